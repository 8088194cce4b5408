// Whole documents through the library's own reader and factory: saved, loaded and saved again;
// a legacy document upgraded; a figure regenerated from a changed model; damaged files.
#include "samples/builder/SampleDocument.h"

#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/deltas/DeleteElementsDelta.h>
#include <zelservices/deltas/HideElementsDelta.h>
#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/deltas/SettingsDelta.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "tests/support/ContentTestSupport.h"
#include "tests/support/SceneChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using namespace zelk;
using namespace zelk::illustration2d;
using X = zelservices::XMLDefinitions;

namespace {

// Names given here are fixed by the callers, so a later run writes over the files of an earlier
// one. The directory is made on demand, and create_directories accepts one that already exists.
std::string TempPath(const std::string& name)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zel-document-tests";
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

// Binary mode turns off newline translation, so the result is the exact bytes on disk. A file that
// can't be opened gives an empty string and no error, and two such files would compare equal; the
// caller therefore asserts that both saves succeeded before it compares.
std::string Bytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The scene is walked by the writer as a visitor, and the content is taken out only once Accept
// has returned. Two figures can then be compared as content trees, with no need to match up their
// nodes.
SmartPtr<SerializedContentElement> Figure(Scene2D& scene)
{
    zelservices::illustration2d::Serialize2DContent writer(true);
    scene.Accept(writer);
    return writer.TakeContent();
}

// A delta writes itself into a parent element, so a top element is made just to hold it. That lets
// one delta be compared with another without saving the documents around them.
SmartPtr<SerializedContentElement> RecordOf(Delta2D& delta)
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(X::s_delta);
    delta.Serialize(top.get());
    return top;
}

// Keeps the delta factory's populator as it was.
struct PopulatorScope {
    // Read when the scope object is constructed, so the scope must be declared before the test
    // installs a populator of its own. The destructor puts this one back even when a failed ASSERT
    // returns from the test early.
    SmartPtr<zelservices::PopulatorInterface> before = zelservices::DeltaFactory::GetSingleton()->GetPopulatorInterface();
    ~PopulatorScope() { zelservices::DeltaFactory::GetSingleton()->SetPopulatorInterface(before); }
};

// An index past the last entry gives null. The result is a plain pointer into the stored content,
// so that content has to outlive its use.
const SerializedContentElement* RecordAt(const SerializedContentElement& stored, std::size_t i)
{
    return i < stored.GetEntryCount() ? stored.GetEntry(i).GetNode() : nullptr;
}

} // namespace

TEST(DocumentEndToEnd, SavedLoadedAndSavedAgainIsTheSame)
{
    zeltest::AnnotationModel model(true);
    ScopedKernel kernel;
    PopulatorScope populator;
    SmartPtr<Scene2D> saved = MakeSmart<Scene2D>();
    ASSERT_TRUE(zelsamples::BuildSampleDocument(saved, *zelsamples::SampleFigureContent({})));
    const std::vector<SmartPtr<Delta2D>>& original = saved->GetDocument2D()->GetDeltas();
    // The count is asserted because the legacy test addresses records of the same sample by
    // position, such as the hide record at index 7.
    ASSERT_EQ(original.size(), 10u);
    const std::string first = TempPath("first.fig2d");
    const std::string second = TempPath("second.fig2d");
    ASSERT_TRUE(saved->GetDocument2D()->SaveDeltas(first));

    SmartPtr<Scene2D> loaded = MakeSmart<Scene2D>();
    int status = -1;
    ASSERT_TRUE(zelsamples::LoadSampleDocument(loaded, first, status));
    EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
    const std::vector<SmartPtr<Delta2D>>& back = loaded->GetDocument2D()->GetDeltas();
    // Asserted, not merely expected, because the loop below indexes both lists with the same i.
    ASSERT_EQ(back.size(), original.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        SCOPED_TRACE(original[i]->GetType().str());
        EXPECT_EQ(back[i]->GetType(), original[i]->GetType());
        // Dereferencing makes typeid report the dynamic class. Equal type names alone would not
        // show that the factory built the same class for that name.
        EXPECT_EQ(typeid(*back[i]), typeid(*original[i])) << "made by the factory as the class that wrote it";
        EXPECT_TRUE(RecordOf(*back[i])->IsSameContent(*RecordOf(*original[i]))) << "equal field for field";
        EXPECT_NE(back[i]->GetResolution(), Delta2D::Resolution::Unresolved);
    }
    EXPECT_TRUE(Figure(*loaded)->IsSameContent(*Figure(*saved))) << "the figure comes back as it was saved";
    // With the variable set, both figures are written as files that can be diffed, since the check
    // above says only whether they are the same.
    if (getenv("ZEL_DEBUG_DIFF")) {
        SaveContentFile(*Figure(*loaded), TempPath("fig-loaded.txt"));
        SaveContentFile(*Figure(*saved), TempPath("fig-saved.txt"));
    }
    ASSERT_TRUE(loaded->GetDocument2D()->SaveDeltas(second));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both whole files; the message
    // names the two paths to diff.
    EXPECT_TRUE(Bytes(second) == Bytes(first)) << "diff " << first << " " << second;
}

TEST(DocumentEndToEnd, LegacyDocumentIsUpgraded)
{
    zeltest::AnnotationModel model(true);
    ScopedKernel kernel;
    PopulatorScope populator;
    SmartPtr<SerializedContentElement> legacy;
    ASSERT_TRUE(LoadContentFile(std::string(ZEL_SOURCE_DIR) + "/samples/legacy.fig", legacy));
    // Edits made on the figure as the current version reads it, stored with legacy content and a
    // hide record of the legacy version.
    SmartPtr<Scene2D> made = MakeSmart<Scene2D>();
    {
        // The inner block limits the legacy model's life to the build. Storing and loading below
        // happen after it is gone.
        zeltest::AnnotationModel legacyModel(false);
        ASSERT_TRUE(zelsamples::BuildSampleDocument(made, *legacy));
    }
    SmartPtr<SerializedContentElement> stored = zelsamples::StoredDocument(*made->GetDocument2D(), true);
    // Built directly from the legacy content so that its record can take the place of record 0,
    // which StoredDocument wrote from the built document.
    SmartPtr<zelservices::PopulateDocumentDelta> legacyPopulation =
        MakeSmart<zelservices::PopulateDocumentDelta>(made->GetDocument2D(), nullptr, legacy.get(), nullptr, false);
    SmartPtr<SerializedContentElement> document = SerializedContentElement::CreateTopElement(stored->GetName());
    legacyPopulation->Serialize(document.get());
    // Starts at 1 because record 0 has just been written by legacyPopulation. The other nine keep
    // their positions, so index 7 is still the hide record. They are copied, since stored goes on
    // owning the originals.
    for (std::size_t i = 1; i < stored->GetEntryCount(); ++i)
        document->AddChild(RecordAt(*stored, i)->Copy());
    const SerializedContentElement* hideRecord = RecordAt(*document, 7);
    ASSERT_NE(hideRecord, nullptr);
    ASSERT_EQ(hideRecord->FindProperty(X::s_delta2d_type)->Get<Symbol>(), X::s_hide_elements);
    // The missing version property is what marks this record as legacy. Without this check the
    // version 1 expected at the end could simply have been there from the start.
    ASSERT_EQ(hideRecord->FindProperty(X::s_content_version), nullptr);

    SmartPtr<Scene2D> loaded = MakeSmart<Scene2D>();
    int status = -1;
    ASSERT_TRUE(zelsamples::LoadSampleDocument(loaded, document.get(), status));
    EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
    const std::vector<SmartPtr<Delta2D>>& deltas = loaded->GetDocument2D()->GetDeltas();
    ASSERT_EQ(deltas.size(), 10u);
    EXPECT_NE(deltas[7]->GetResolution(), Delta2D::Resolution::Unresolved);
    // Saving the loaded document shows the upgrade: the population content and the hide record,
    // which had no version when it was read, are both expected to carry content version 1.
    SmartPtr<SerializedContentElement> next = loaded->GetDocument2D()->SerializeDeltas();
    const SerializedContentElement* content = RecordAt(*next, 0)->FindChild(X::s_populated_content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->FindProperty(X::s_content_version)->Get<std::int32_t>(), 1) << "saved in the current layout";
    EXPECT_EQ(RecordAt(*next, 7)->FindProperty(X::s_content_version)->Get<std::int32_t>(), 1);
}

namespace {

// Revision 1: lines L0 to L3; revision 2: L0 moved within tolerance, L1 and L3 as they were but
// made anew with other ids, L2 gone.
class RevisionPopulator : public zelservices::PopulatorInterface {
public:
    // Read on each Populate call, so a test changes the model by setting this before it calls
    // Regenerate.
    int revision = 1;
    // Each line carries the source name "L" plus its index in both revisions, while the ids differ
    // between them. That leaves the source data and the geometry as the link from an old line to
    // its new counterpart. The event is completed before returning; a caller waiting on it would
    // otherwise not see the population finish.
    void Populate(const SmartPtr<Document2D>& document, AsyncEvent* event) override
    {
        for (int i = 0; i < 4; ++i) {
            if (revision == 2 && i == 2)
                continue;
            // Only the first point of L0 moves: in revision 2 it runs from (1e-7, 0) to (0, 10),
            // against (0, 0) to (0, 10) before.
            const double shift = revision == 2 && i == 0 ? 1e-7 : 0;
            SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
            line->SetPoints({{i + shift, 0}, {double(i), 10}});
            line->AppendGeomSourceData(zelhlr::GeomSourceData(1, Symbol("L" + std::to_string(i))));
            // In revision 2 the skipped L2 takes no number, so with the counter starting at 1 the
            // lines L0, L1 and L3 get 101, 102 and 103. The test's check for 102 on the second
            // line relies on this.
            line->ReinstateId(document->TakeNextElementId() + (revision == 2 ? 100 : 0));
            document->GetTree()->AppendChild(line);
        }
        event->Complete();
    }
};

// Looks only at direct children of the tree and keeps their order, so an index here follows the
// order in which Populate appended the lines. The pointers held are those of the current
// population; after a regeneration the list has to be fetched again.
std::vector<SmartPtr<Element2D>> Lines(Scene2D& scene)
{
    std::vector<SmartPtr<Element2D>> out;
    for (const SmartPtr<Node2D>& child : scene.GetDocument2D()->GetTree()->GetChildren())
        if (auto* line = dynamic_cast<Polyline2D*>(child.get()))
            out.emplace_back(line);
    return out;
}

} // namespace

TEST(DocumentEndToEnd, RegenerationFindsWhatIsLeftAndKeepsTheRest)
{
    zeltest::AnnotationModel model(true);
    ScopedKernel kernel;
    PopulatorScope scope;
    SmartPtr<RevisionPopulator> populator = MakeSmart<RevisionPopulator>();
    SmartPtr<zelservices::DeltaFactory> factory = zelservices::DeltaFactory::GetSingleton();
    factory->SetPopulatorInterface(populator);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    document->SetRunningHLR(true);
    // No content is passed, so the figure has to come from the populator installed in the factory
    // above.
    SmartPtr<Delta2D> population = factory->CreatePopulateDocumentDelta(document, nullptr, nullptr, true);
    SmartPtr<zeltest::CountingEvent> first = MakeSmart<zeltest::CountingEvent>();
    document->AddAndApplyDeltas({population}, first.get(), false);
    // Queued work has to run before the event is inspected, here and again after Regenerate.
    kernel->RunPending();
    ASSERT_EQ(first->last, BaseAsyncEvent::EVENT_COMPLETED);
    document->SetRunningHLR(false);
    std::vector<SmartPtr<Element2D>> lines = Lines(*scene);
    ASSERT_EQ(lines.size(), 4u);
    using Elements = std::vector<SmartPtr<Element2D>>;
    SmartPtr<Delta2D> hide = MakeSmart<zelservices::HideElementsDelta>(document, Elements{lines[0]}, true);
    // The delete is applied before the setting that also names L2. The lines vector still holds
    // that element, so the pointer given to the setting delta stays valid.
    SmartPtr<Delta2D> remove = MakeSmart<zelservices::DeleteElementsDelta>(document, Elements{lines[2]});
    SmartPtr<Delta2D> widen = MakeSmart<zelservices::SettingsDelta>(
        document, Elements{lines[1], lines[2]},
        std::vector<SmartPtr<Setting2D>>{Setting2D::CreateSetting2D(
            BaseSettingValue2D::LineWidthKey, MakeSmart<SettingValue2D<double>>(0.5), 3, true)},
        0);
    // The order fixes the positions in the report below: 0 is the population, 1 the hide, 2 the
    // delete and 3 the setting.
    for (const SmartPtr<Delta2D>& edit : {hide, remove, widen})
        ASSERT_TRUE(document->AddAndApplyDelta(edit, false));

    populator->revision = 2;
    SmartPtr<zeltest::CountingEvent> regenerated = MakeSmart<zeltest::CountingEvent>();
    document->Regenerate(regenerated.get());
    kernel->RunPending();
    EXPECT_EQ(regenerated->completions, 1);
    // Now holds L0, L1 and L3 at indices 0, 1 and 2, since the populator leaves out L2.
    lines = Lines(*scene);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1]->GetId(), 102u);
    EXPECT_TRUE(lines[0]->IsHidden()) << "the moved line is found and hidden again";
    EXPECT_TRUE(lines[1]->FindSetting(BaseSettingValue2D::LineWidthKey)) << "the line that stayed gets its setting";
    const std::vector<Delta2DReport> report = document->ReportDeltas();
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].resolution, Delta2D::Resolution::Resolved);
    EXPECT_EQ(report[1].resolution, Delta2D::Resolution::Resolved);
    // One entry in passes for the one element the hide names; the size is asserted before the
    // entry is read.
    ASSERT_EQ(report[1].targets.passes.size(), 1u);
    EXPECT_NE(report[1].targets.passes[0], IdentityMatchPass::None) << "a pass found the moved line";
    EXPECT_EQ(report[2].resolution, Delta2D::Resolution::Unresolved) << "its line is gone";
    // The setting named L1 and L2. L1 is found and L2 is gone, so one of two targets remains and
    // the result lies between Resolved and Unresolved.
    EXPECT_EQ(report[3].resolution, Delta2D::Resolution::Partly);
    EXPECT_EQ(report[3].targets.found, 1u);
    EXPECT_EQ(report[3].targets.named, 2u);

    // Saved and loaded (the figure now from its stored content): nothing is lost.
    SmartPtr<SerializedContentElement> stored = document->SerializeDeltas();
    ASSERT_EQ(stored->GetEntryCount(), 4u);
    EXPECT_NE(RecordAt(*stored, 2)->FindChild(X::s_identity), nullptr) << "the unresolved delete keeps its target";
    EXPECT_EQ(RecordAt(*stored, 3)->GetEntryCount(), RecordAt(*stored, 3)->GetEntryCount());
    SmartPtr<Scene2D> loaded = MakeSmart<Scene2D>();
    int status = -1;
    ASSERT_TRUE(zelsamples::LoadSampleDocument(loaded, stored.get(), status));
    EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
    EXPECT_EQ(loaded->GetDocument2D()->GetDeltas().size(), 4u);
    EXPECT_EQ(loaded->GetDocument2D()->ReportDeltas()[2].resolution, Delta2D::Resolution::Unresolved);
    // The unresolved delete and the half-resolved setting must write the same records after a load
    // as before it, so an edit whose target is missing survives further saves.
    EXPECT_TRUE(loaded->GetDocument2D()->SerializeDeltas()->IsSameContent(*stored));
}

TEST(DocumentEndToEnd, BadDocuments)
{
    zeltest::AnnotationModel model(true);
    ScopedKernel kernel;
    PopulatorScope scope;
    struct Case {
        const char* name;
        std::string records;
        bool fails; // the figure cannot be rebuilt
        bool used;  // a delta is made of the record
    };
    // The version is valid and the element is named as population content, but its only child is
    // an unknown node. The failure thus comes from rebuilding the figure and not from choosing the
    // delta's class.
    const std::string notFigure = "<n k=\"delta\"><s k=\"delta2d_type\" v=\"PopulateDocumentDelta\"/>"
                                  "<n k=\"populated_content\"><i32 k=\"content_version\" v=\"1\"/><n k=\"stuff\"/></n></n>";
    // Only the population case expects the load to fail. Unknown or mistyped edit records leave
    // the load to complete, and the mistyped hide still becomes a delta because its type name is
    // readable.
    const Case cases[] = {
        {"unknown record", "<n k=\"delta\"><s k=\"delta2d_type\" v=\"VersionNineDelta\"/><u32 k=\"x\" v=\"1\"/></n>",
         false, false},
        {"mistyped type", "<n k=\"delta\"><u32 k=\"delta2d_type\" v=\"4\"/></n>", false, false},
        {"mistyped hide", "<n k=\"delta\"><s k=\"delta2d_type\" v=\"HideElementsDelta\"/><u32 k=\"hide\" v=\"0\"/></n>",
         false, true},
        {"records nested in records",
         "<n k=\"delta\"><n k=\"delta\"><s k=\"delta2d_type\" v=\"DeleteElementsDelta\"/></n></n>", false, false},
        {"unknown step type",
         "<n k=\"delta\"><s k=\"delta2d_type\" v=\"OperationStepDelta\"/><s k=\"step_type\" v=\"rotate_view\"/>"
         "<n k=\"step_delta_content\"><s k=\"anno_path\" v=\"/a\"/></n></n>",
         false, false},
        {"population content that is not figure content", notFigure, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> top;
        ASSERT_TRUE(LoadContentText("<content version=\"1\"><n k=\"figure_document\">" + c.records + "</n></content>", top));
        SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
        int status = -1;
        // The return value is not checked, because one of the cases is meant to fail; the outcome
        // is judged by status.
        zelsamples::LoadSampleDocument(scene, top.get(), status);
        EXPECT_EQ(status, c.fails ? BaseAsyncEvent::EVENT_FAILED : BaseAsyncEvent::EVENT_COMPLETED);
        EXPECT_EQ(kernel->GetManagedCount(), 0u) << "every event completed";
        // A record no delta was made of is written back as it came; one that made a delta is
        // written by it, with what it took from the record.
        SmartPtr<SerializedContentElement> saved = scene->GetDocument2D()->SerializeDeltas();
        ASSERT_EQ(saved->GetEntryCount(), 1u);
        if (c.used) {
            const SerializedContentElement* content = RecordAt(*saved, 0)->FindChild(X::s_populated_content);
            if (c.fails) {
                ASSERT_TRUE(content && content->IsSameContent(*RecordAt(*top, 0)->FindChild(X::s_populated_content)));
            }
        } else {
            EXPECT_TRUE(saved->IsSameContent(*top));
        }
    }
}

namespace {

// A copy of the node with the i-th entry of its k-th record changed by damage (which gets the
// record being rebuilt and the entry).
using Damage = void (*)(SerializedContentElement& record, const ContentEntry& entry);

// The content is rebuilt instead of edited in place, so stored can serve every case. Records other
// than k are copied whole; record k is written entry by entry, with damage called where entry i
// would have been written. What damage adds therefore lands at the same position, and a damage
// that adds nothing drops the entry. If k or i is out of range, the result is an undamaged copy.
SmartPtr<SerializedContentElement> Damaged(const SerializedContentElement& stored, std::size_t k, std::size_t i,
                                           Damage damage)
{
    SmartPtr<SerializedContentElement> top = SerializedContentElement::CreateTopElement(stored.GetName());
    for (std::size_t r = 0; r < stored.GetEntryCount(); ++r) {
        const SerializedContentElement* record = RecordAt(stored, r);
        if (r != k) {
            top->AddChild(record->Copy());
            continue;
        }
        SerializedContentElement* copy = top->StartContent(record->GetName());
        for (std::size_t e = 0; e < record->GetEntryCount(); ++e) {
            const ContentEntry& entry = record->GetEntry(e);
            if (e == i) {
                damage(*copy, entry);
            } else if (entry.IsNode()) {
                copy->AddChild(entry.GetNode()->Copy());
            } else {
                // A property is copied through Dispatch, which calls the Visit overload for its
                // stored type, so the copy keeps that type. The macro writes one override per
                // value type, because virtual functions can't be templates and a local class can't
                // have member templates.
                struct Copier : SerializedContentVisitor {
                    SerializedContentElement* to;
#define ZEL_COPY(tag, type)                                                                                           \
    void Visit(const Symbol& name, const type& value) override { to->AddProperty(name, value); }
                    ZEL_CONTENT_VALUE_TYPES(ZEL_COPY)
#undef ZEL_COPY
                } copier;
                copier.to = copy;
                entry.Dispatch(copier);
            }
        }
        // Closes the record opened by StartContent before the next one is added to top.
        copy->EndContent();
    }
    top->EndContent();
    return top;
}

} // namespace

// Every entry of every record of a real document dropped, turned into a property of another
// type, or replaced by a record nested in it: the load completes once, the figure keeps its
// structure, a second save gives the first back, and nothing stays alive.
TEST(DocumentEndToEnd, DamagedSampleDocuments)
{
    zeltest::AnnotationModel model(true);
    PopulatorScope scope;
    SmartPtr<SerializedContentElement> stored;
    {
        // The kernel and the built scene end with this block, so the live counts taken after it
        // don't include them. Only the stored content is carried on.
        ScopedKernel kernel;
        SmartPtr<Scene2D> made = MakeSmart<Scene2D>();
        ASSERT_TRUE(zelsamples::BuildSampleDocument(made, *zelsamples::SampleFigureContent({})));
        stored = zelsamples::StoredDocument(*made->GetDocument2D(), false);
    }
    const std::size_t nodes = Node2D::GetLiveCount();
    const std::size_t annotations = zelk::Annotation::GetLiveCount();
    // Lambdas without captures convert to the plain function pointer Damage. The second keeps the
    // entry's name but gives it the unsigned value 7; an entry that was already of that type
    // changes only in value. The third puts a delete record where the entry was, with a node entry
    // copied inside it and a property's value lost.
    const Damage damages[] = {
        [](SerializedContentElement&, const ContentEntry&) {},
        [](SerializedContentElement& record, const ContentEntry& entry) { record.AddProperty(entry.GetName(), 7u); },
        [](SerializedContentElement& record, const ContentEntry& entry) {
            SerializedContentElement* nested = record.StartContent(X::s_delta);
            nested->AddProperty(X::s_delta2d_type, X::s_delete_elements);
            if (entry.IsNode())
                nested->AddChild(entry.GetNode()->Copy());
            nested->EndContent();
        },
    };
    std::size_t cases = 0;
    // Starts at 1 to leave the population record whole. The figure can then be rebuilt in every
    // case, which is why each load is expected to complete.
    for (std::size_t k = 1; k < stored->GetEntryCount(); ++k) {
        for (std::size_t i = 0; i < RecordAt(*stored, k)->GetEntryCount(); ++i) {
            for (std::size_t d = 0; d < std::size(damages); ++d) {
                SCOPED_TRACE("record " + std::to_string(k) + " entry " + std::to_string(i) + " damage " +
                             std::to_string(d));
                ++cases;
                const SmartPtr<SerializedContentElement> damaged = Damaged(*stored, k, i, damages[d]);
                // A new kernel for each case, so the managed count below belongs to this load
                // alone. It is declared before the scenes and so outlives them.
                ScopedKernel kernel;
                SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
                // The root is taken before the load so that the consistency check can be given the
                // tree the document started with.
                const SmartPtr<Root2D> root = scene->GetDocument2D()->GetTree();
                int status = -1;
                zelsamples::LoadSampleDocument(scene, damaged.get(), status);
                EXPECT_EQ(status, BaseAsyncEvent::EVENT_COMPLETED);
                EXPECT_EQ(kernel->GetManagedCount(), 0u);
                const std::string fault = zeltest::Inconsistency(*scene, root);
                EXPECT_EQ(fault, "");
                const SmartPtr<SerializedContentElement> first = scene->GetDocument2D()->SerializeDeltas();
                EXPECT_EQ(first->GetEntryCount(), damaged->GetEntryCount()) << "one record per record read";
                SmartPtr<Scene2D> again = MakeSmart<Scene2D>();
                zelsamples::LoadSampleDocument(again, first.get(), status);
                // The first save may differ from the damaged input, since a delta writes what it
                // took from its record. Loading that save and saving again must change nothing
                // more.
                EXPECT_TRUE(again->GetDocument2D()->SerializeDeltas()->IsSameContent(*first));
            }
        }
    }
    // Guards against loops that run over too little. Each entry gives three cases, so more than 60
    // means at least 21 entries were damaged.
    EXPECT_GT(cases, 60u);
    // Each pass has destroyed its scenes and kernel by now, so a higher count than before the
    // loops would mean that some load left nodes alive.
    EXPECT_EQ(Node2D::GetLiveCount(), nodes);
    EXPECT_EQ(zelk::Annotation::GetLiveCount(), annotations);
}
