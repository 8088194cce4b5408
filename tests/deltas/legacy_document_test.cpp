// A legacy document: population content in the legacy layout and a hide record without a
// content version that names a whole annotation. Loading it rebuilds the figure in the current
// layout, rewrites the hide record into the annotation's elements, and the next save holds
// current content only.
#include "DeltaTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/PopulatorInterface.h>
#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "../support/ContentTestSupport.h"

#include <gtest/gtest.h>

using namespace zeltest;
using zelk::SerializedContentElement;
using X = zelservices::XMLDefinitions;

namespace {

// A populator that has nothing to do: stored content rebuilds the figure.
class IdlePopulator : public zelservices::PopulatorInterface {
public:
    void Populate(const SmartPtr<Document2D>&, zelk::AsyncEvent* event) override { event->Complete(); }
};

// The factory holds a populator for one scope.
class FactoryPopulator {
public:
    FactoryPopulator() : m_before(zelservices::DeltaFactory::GetSingleton()->GetPopulatorInterface())
    {
        zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(MakeSmart<IdlePopulator>());
    }
    ~FactoryPopulator() { zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(m_before); }

private:
    SmartPtr<zelservices::PopulatorInterface> m_before;
};

SmartPtr<SerializedContentElement> StoredLegacyDocument(const SerializedContentElement& content, const char* annotation)
{
    auto top = SerializedContentElement::CreateTopElement(Document2D::DocumentNodeName);
    SerializedContentElement* population = top->StartContent(X::s_delta);
    population->AddProperty(X::s_delta2d_type, X::s_populate_document);
    population->AddProperty(X::s_use_current_view, true);
    population->AddChild(content.Copy());
    population->StartContent(X::s_save_illu_settings)->EndContent();
    population->EndContent();
    SerializedContentElement* hide = top->StartContent(X::s_delta);
    hide->AddProperty(X::s_delta2d_type, X::s_hide_elements);
    zelservices::ElementIdentity identity;
    identity.SetType(Element2D::AnnotationTypeBit);
    identity.SetAnnoIDPath(annotation);
    identity.Serialize(hide);
    hide->AddProperty(X::s_hide, true);
    hide->EndContent();
    top->EndContent();
    return top;
}

// The bundled legacy figure, stored as a legacy document whose hide record names one
// annotation, loaded into a new scene under the current annotation model.
class LegacyDocument : public ::testing::Test {
protected:
    // Loads the document; the load's event completed once by then.
    void Load(const char* annotationPath)
    {
        SmartPtr<SerializedContentElement> legacy;
        ASSERT_TRUE(zelk::LoadContentFile(std::string(ZEL_SOURCE_DIR) + "/samples/legacy.fig", legacy));
        const auto stored = StoredLegacyDocument(*legacy, annotationPath);
        auto reader = MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(
            zelservices::DeltaFactory::GetSingleton());
        auto event = MakeSmart<CountingEvent>();
        ASSERT_TRUE(document->LoadDeltas(stored.get(), *reader, event.get()));
        kernel->RunPending();
        ASSERT_EQ(event->completions, 1);
        last = event->last;
    }

    AnnotationModel current{true};
    FactoryPopulator populator;
    zelk::ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    zelk::BaseAsyncEvent::EventStatus last = zelk::BaseAsyncEvent::EVENT_COMPLETED;
};

TEST_F(LegacyDocument, LoadsIntoTheCurrentLayoutAndHidesTheAnnotationsElements)
{
    ASSERT_NO_FATAL_FAILURE(Load("/anno/callout-1"));
    EXPECT_EQ(last, zelk::BaseAsyncEvent::EVENT_COMPLETED);

    const auto reports = document->ReportDeltas();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].type, X::s_populate_document);
    EXPECT_EQ(reports[1].type, X::s_hide_elements);
    EXPECT_EQ(reports[1].resolution, Delta2D::Resolution::Resolved);
    // The callout of that path and what it is made of are hidden; the other annotations are not.
    std::size_t hiddenOfPath = 0, elementsOfPath = 0, hiddenOthers = 0;
    for (const auto& element : document->GetTree()->GetElementsByClassName(Element2D::HiddenClassName))
        (element->GetAnnotationIDPath() == zelk::Symbol("/anno/callout-1") ? hiddenOfPath : hiddenOthers) += 1;
    std::vector<SmartPtr<Element2D>> all;
    zelk::illustration2d::GatherElementsVisitor gather(all, 0);
    document->GetTree()->Accept(gather);
    for (const auto& element : all)
        elementsOfPath += element->GetAnnotationIDPath() == zelk::Symbol("/anno/callout-1");
    EXPECT_GT(hiddenOfPath, 0u);
    EXPECT_EQ(hiddenOfPath, elementsOfPath);
    EXPECT_EQ(hiddenOthers, 0u);
    EXPECT_EQ(reports[1].delta->GetContentVersion(), zelk::illustration2d::Figure2DContentVersion::X30);

    // Saved: current-layout content and a current hide record naming the callout's elements.
    auto saved = document->SerializeDeltas();
    ASSERT_EQ(saved->GetEntryCount(), 2u);
    const SerializedContentElement* content = saved->GetEntry(0).GetNode()->FindChild(X::s_populated_content);
    ASSERT_NE(content, nullptr);
    ASSERT_NE(content->FindProperty(X::s_content_version), nullptr);
    EXPECT_EQ(content->FindProperty(X::s_content_version)->Get<std::int32_t>(), 1);
    const SerializedContentElement* hide = saved->GetEntry(1).GetNode();
    EXPECT_EQ(hide->FindProperty(X::s_content_version)->Get<std::int32_t>(), 1);
    std::size_t identities = 0;
    for (std::size_t i = 0; i < hide->GetEntryCount(); ++i)
        identities += hide->GetEntry(i).IsNode() && hide->GetEntry(i).GetName() == X::s_identity;
    EXPECT_EQ(identities, elementsOfPath);
}

TEST_F(LegacyDocument, AnAnnotationThatIsNotThereLeavesTheHideUnresolvedAndSavedAgain)
{
    ASSERT_NO_FATAL_FAILURE(Load("/anno/gone"));
    EXPECT_EQ(document->GetUnresolvedDeltas().size(), 1u);
    EXPECT_TRUE(document->GetTree()->GetElementsByClassName(Element2D::HiddenClassName).empty());
    auto saved = document->SerializeDeltas();
    ASSERT_EQ(saved->GetEntryCount(), 2u);
    EXPECT_EQ(Outline(*saved->GetEntry(1).GetNode()), "content_version|delta2d_type|[pending_annotations]|hide");
}

} // namespace
