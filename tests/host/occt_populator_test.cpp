// The populator as the population delta drives it: the work runs on the kernel's queue, the
// figure lands in the document's scene in its 3D-pixel units, and every failure completes the
// event with EVENT_FAILED and a message, leaving the scene as it was.
#include "host/OcctPopulator.h"
#include "tests/support/ContentTestSupport.h"
#include "tests/host/HostTestSupport.h"

#include <BRepTools.hxx>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace zelhost;
using namespace zelk;
using namespace zelk::illustration2d;

// Runs a populator over real model files in a scratch folder and checks what the event, the
// message and the scene show afterwards. SetUp writes one good model and several faulty ones, and
// Make builds a populator for one of them and a view. Populate only queues the work; RunPending on
// the kernel carries it out, so a test must call both, in that order, before it looks at an
// outcome.
class Populator : public testing::Test {
protected:
    void SetUp() override
    {
        // A cube with 10 mm edges shows a 10 by 10 square from the front, the default view, which
        // the extents test relies on.
        ASSERT_TRUE(BRepTools::Write(zeltest::Box(0, 0, 0, 10, 10, 10), m_dir.File("box.brep").c_str()));
        std::ofstream(m_dir.File("words.brep")) << "nothing to see\n";
        BRep_Builder builder;
        TopoDS_Compound empty;
        // A default-constructed compound is a null shape; MakeCompound turns it into a real one
        // without children, which can be written and read back.
        builder.MakeCompound(empty);
        ASSERT_TRUE(BRepTools::Write(empty, m_dir.File("empty.brep").c_str()));
        ASSERT_TRUE(zeltest::WriteBenchAssembly(m_dir.File("bench.step")));
        std::ifstream in(m_dir.File("bench.step"), std::ios::binary);
        const std::string step(std::istreambuf_iterator<char>(in), {});
        // The first half still starts like a STEP file but lacks its end, so it fails in parsing
        // and not as an unknown format.
        std::ofstream(m_dir.File("truncated.step"), std::ios::binary) << step.substr(0, step.size() / 2);
    }

    SmartPtr<OcctPopulator> Make(const std::string& file, const std::string& view = "front")
    {
        PopulateOptions options;
        options.view.view = view;
        return MakeSmart<OcctPopulator>(m_dir.File(file), options);
    }

    // Declared first, so the kernel is built before the scene and the event and destroyed after
    // them.
    ScopedKernel m_kernel;
    zeltest::ScratchDir m_dir{"populator"};
    SmartPtr<Scene2D> m_scene = MakeSmart<Scene2D>();
    SmartPtr<zeltest::CountingEvent> m_event = MakeSmart<zeltest::CountingEvent>();
};

TEST_F(Populator, PopulatesTheSceneOnTheKernelsQueue)
{
    // With a scale of 1, a figure left in millimetres would pass unnoticed; at 0.25 it would
    // measure 10 where 40 is expected.
    m_scene->GetDocument2D()->Set3dpixelTo2DmmXform(DMat33::Scale(0.25, 0.25));
    const SmartPtr<OcctPopulator> populator = Make("box.brep");
    populator->Populate(m_scene->GetDocument2D(), m_event.get());
    // Work done inside Populate itself, not on the queue, would show up here.
    EXPECT_EQ(m_event->completions, 0);
    EXPECT_TRUE(zeltest::PopulatedElements(*m_scene).empty());

    m_kernel->RunPending();
    EXPECT_EQ(m_event->completions, 1);
    EXPECT_EQ(m_event->last, BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_TRUE(populator->GetMessage().empty());
    ASSERT_EQ(populator->GetParts().size(), 1u);
    const std::vector<SmartPtr<Element2D>> elements = zeltest::PopulatedElements(*m_scene);
    ASSERT_FALSE(elements.empty());
    // 10 mm at 0.25 mm per pixel.
    const DBox2D box = elements[0]->GetExtents();
    EXPECT_NEAR(box.max.x - box.min.x, 40, 1e-9);
    EXPECT_NEAR(box.max.y - box.min.y, 40, 1e-9);
}

// An event on the caller's stack, held by no SmartPtr: the queued population completes it and
// leaves it to its owner (a reference taken and dropped by the task would free it).
TEST_F(Populator, AnEventNothingHoldsIsCompletedAndLeftToItsOwner)
{
    zeltest::CountingEvent event;
    const SmartPtr<OcctPopulator> populator = Make("box.brep");
    populator->Populate(m_scene->GetDocument2D(), &event);
    m_kernel->RunPending();
    EXPECT_EQ(event.completions, 1);
    EXPECT_EQ(event.last, BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_EQ(event.GetReferenceCount(), 0);
    EXPECT_FALSE(zeltest::PopulatedElements(*m_scene).empty());
}

TEST_F(Populator, FailuresCompleteTheEventWithAMessage)
{
    struct Case {
        const char* name;
        std::string file;
        std::string view;
        std::string message;
    };
    // Each row has a single fault: the file rows ask for a valid view, and the view row uses the
    // good box.
    const Case cases[] = {
        {"not a model", "words.brep", "front", "\"" + m_dir.File("words.brep") + "\" is not a STEP, IGES or BREP model"},
        {"no file", "none.brep", "front", "cannot read \"" + m_dir.File("none.brep") + "\": no such file"},
        {"empty compound", "empty.brep", "front", "\"" + m_dir.File("empty.brep") + "\" holds no solid, shell or face"},
        {"truncated STEP", "truncated.step", "front",
         "cannot read \"" + m_dir.File("truncated.step") + "\": the STEP file does not parse"},
        {"unknown view", "box.brep", "aerial",
         "unknown view \"aerial\" (the views are front, back, top, bottom, left, right, iso)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new event for each case, since completions accumulate and a shared one would count 2
        // in the second case.
        const SmartPtr<zeltest::CountingEvent> event = MakeSmart<zeltest::CountingEvent>();
        const SmartPtr<OcctPopulator> populator = Make(c.file, c.view);
        populator->Populate(m_scene->GetDocument2D(), event.get());
        m_kernel->RunPending();
        EXPECT_EQ(event->completions, 1);
        EXPECT_EQ(event->last, BaseAsyncEvent::EVENT_FAILED);
        EXPECT_EQ(populator->GetMessage(), c.message);
        EXPECT_EQ(event->GetStatusMessage(), c.message);
        EXPECT_TRUE(zeltest::PopulatedElements(*m_scene).empty());
    }
}

TEST_F(Populator, ADocumentWithoutSceneFails)
{
    const SmartPtr<OcctPopulator> populator = Make("box.brep");
    // The temporary pointer is released when this statement ends, before RunPending, so the queued
    // work cannot count on the caller to keep the document alive.
    populator->Populate(MakeSmart<Document2D>(), m_event.get());
    m_kernel->RunPending();
    EXPECT_EQ(m_event->last, BaseAsyncEvent::EVENT_FAILED);
    EXPECT_EQ(populator->GetMessage(), "the document has no scene to populate");
}

} // namespace
