// Stored documents made of the setting, deletion and hiding deltas: every record type saved to
// a file and read back gives an equal delta, a second save is byte-identical, and damaged files
// leave one consistent document whose next save keeps every record it could not use.
#include "DeltaTestSupport.h"

#include <zelservices/deltas/Delta2DSerializedContentVisitor.h>
#include <zelservices/deltas/DeltaFactory.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/storage/ContentFile.h>

#include "../support/ContentTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

using namespace zeltest;
using zelk::SerializedContentElement;
using K = BaseSettingValue2D;

namespace {

std::string TempPath(const char *name) { return std::string(ZEL_BINARY_DIR) + "/" + name; }

std::string ReadFileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A document with one delta of every type of these tests, each naming lines of the figure.
struct EditedFigure : LineFigure {
    EditedFigure() : LineFigure(6)
    {
        const auto &doc = document();
        const Settings style{IntSetting(K::LineStyleKey, 3), DoubleSetting(K::LineWidthKey, 0.35)};
        const Settings caption{Setting2D::CreateSetting2D(
            K::CaptionSettingsKey,
            MakeSmart<SettingValue2D<zelk::illustration2d::CaptionSettings>>(zelk::illustration2d::CaptionSettings(
                zelk::illustration::IdentifyByTitle, zelk::illustration::AlignRight, 2.5f, 300)),
            2, true)};
        const Settings page{DoubleSetting(K::PageWidthKey, 210), DoubleSetting(K::PageHeightKey, 297)};
        deltas = {
            MakeSmart<zelservices::BackgroundColorDelta>(doc, zelk::Color(0.25f, 0.5f, 0.75f, 1), true, K::UserLevel),
            MakeSmart<zelservices::SettingsDelta>(doc, Pick({0, 1}), style,
                                                  Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT),
            MakeSmart<zelservices::CaptionDelta>(doc, true, Pick({2}), caption, 0),
            MakeSmart<zelservices::PageBorderDelta>(doc, false, Pick({3}), style, 0),
            MakeSmart<zelservices::PageSizeDelta>(doc, page, 0),
            MakeSmart<zelservices::HideElementsDelta>(doc, Elements{}, false),
            MakeSmart<zelservices::HideElementsDelta>(doc, Pick({4}), true),
            MakeSmart<zelservices::DeleteElementsDelta>(doc, Pick({5})),
        };
        // GoogleTest does not allow its fatal assertions in a constructor, so a failure is
        // recorded with the delta's type and the remaining deltas are still tried.
        for (const auto &delta : deltas)
            EXPECT_TRUE(doc->AddAndApplyDelta(delta, true)) << delta->GetType().str();
    }
    // In the order the document holds them, so that entry i here can be compared with entry i of a
    // loaded document.
    std::vector<SmartPtr<Delta2D>> deltas;
};

// The fields of a delta, as text, through the accessors of its class.
std::string Fields(const Delta2D &delta)
{
    std::string text = delta.GetType().str();
    // Each identity is written to an element of its own and the texts are joined in list order, so
    // number and order count in the comparison.
    auto identities = [](const Identities &list) {
        std::string t;
        for (const auto &identity : list) {
            auto record = SerializedContentElement::CreateTopElement("i");
            static_cast<const zelservices::ElementIdentity &>(*identity).Serialize(record.get());
            t += zelk::WriteContentText(*record);
        }
        return t;
    };
    auto settings = [](const Settings &list) {
        auto record = SerializedContentElement::CreateTopElement("s");
        for (const auto &setting : list)
            setting->Serialize(record.get());
        return zelk::WriteContentText(*record);
    };
    // The settings cast comes first and writes event, identities and settings; the casts inside it
    // add just the state, so a page border delta that is off ends in "|off".
    if (auto *s = dynamic_cast<const zelservices::SettingsDelta *>(&delta)) {
        text += "|event " + std::to_string(s->GetEventType()) + "|" + identities(s->GetIdentities()) +
                settings(s->GetSettings());
        if (auto *c = dynamic_cast<const zelservices::CaptionDelta *>(&delta))
            text += c->IsActive() ? "|on" : "|off";
        if (auto *p = dynamic_cast<const zelservices::PageBorderDelta *>(&delta))
            text += p->IsActive() ? "|on" : "|off";
    } else if (auto *h = dynamic_cast<const zelservices::HideElementsDelta *>(&delta)) {
        // Show-all is marked, as "|show all|" against "|show|"; without the mark it would read
        // like a show with an empty identity list.
        text += std::string(h->IsHide() ? "|hide" : "|show") + (h->IsShowAll() ? " all|" : "|") +
                identities(h->GetIdentities());
    } else if (auto *d = dynamic_cast<const zelservices::DeleteElementsDelta *>(&delta)) {
        text += "|" + identities(d->GetIdentities());
    } else if (auto *b = dynamic_cast<const zelservices::BackgroundColorDelta *>(&delta)) {
        SmartPtr<Setting2D> setting;
        b->GetSetting2D(setting);
        text += "|" + settings({setting});
    }
    return text;
}

// Loads into a second figure of the same six lines, so that the stored identities have matching
// lines to find, then saves from there and compares the two files.
TEST(StoredDocument, EveryRecordReadsBackAsAnEqualDeltaAndSavesAgainByteForByte)
{
    EditedFigure figure;
    // Reset, so that each delta names its targets by identity as a loaded one does.
    for (const auto &delta : figure.deltas)
        delta->Reset();
    const std::string first = TempPath("stored_document_1.xml");
    const std::string second = TempPath("stored_document_2.xml");
    ASSERT_TRUE(figure.document()->SaveDeltas(first));

    LineFigure loaded(6);
    RecordReader reader;
    auto event = MakeSmart<CountingEvent>();
    ASSERT_TRUE(loaded.document()->LoadDeltas(first, reader, event.get()));
    EXPECT_EQ(event->completions, 1);
    const auto &deltas = loaded.document()->GetDeltas();
    ASSERT_EQ(deltas.size(), figure.deltas.size());
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        SCOPED_TRACE(figure.deltas[i]->GetType().str());
        // Another pointer to the same delta, so Reset changes the one the loaded document holds.
        SmartPtr<Delta2D> copy = deltas[i];
        copy->Reset();
        std::string expected = Fields(*figure.deltas[i]);
        // Not stored: the background colour level, which the reader supplies.
        if (dynamic_cast<zelservices::BackgroundColorDelta *>(copy.get()))
            expected.clear();
        if (!expected.empty()) {
            EXPECT_EQ(Fields(*copy), expected);
        }
        // The Reset above took back the outcome of loading, hence NotVerified. The test with the
        // library's reader asks before its Reset and expects Resolved.
        EXPECT_EQ(loaded.document()->ReportDeltas()[i].resolution, Delta2D::Resolution::NotVerified);
    }
    // Both saves follow a Reset of their deltas, so the two files are written from deltas in the
    // same state.
    ASSERT_TRUE(loaded.document()->SaveDeltas(second));
    SmartPtr<SerializedContentElement> a, b;
    ASSERT_TRUE(zelk::LoadContentFile(first, a));
    ASSERT_TRUE(zelk::LoadContentFile(second, b));
    EXPECT_EQ(zelk::WriteContentText(*a), zelk::WriteContentText(*b));
    // The loaded deltas were applied to the loaded figure.
    EXPECT_TRUE(loaded.lines[4]->IsHidden());
    // The deleted line is out of the tree but still held in the figure's list, so it can be asked
    // for its parent. Reset dropped what the deltas had found, not what they had done to the
    // lines.
    EXPECT_EQ(loaded.lines[5]->GetParent(), nullptr);
    EXPECT_TRUE(loaded.document()->GetCaption()->IsActive());
    std::remove(first.c_str());
    std::remove(second.c_str());
}

// A save writes record by record, the identities of held elements as they are made: the file is
// the text of the document's tree, with its deltas holding elements, naming them by identity, and
// read back from a file.
TEST(StoredDocument, ASavedFileIsTheTextOfTheDocumentsTree)
{
    EditedFigure figure;
    const std::string path = TempPath("stored_document_saved.xml");
    auto expectSavedAsTree = [&path](const Document2D &document) {
        ASSERT_TRUE(document.SaveDeltas(path));
        SmartPtr<SerializedContentElement> tree = document.SerializeDeltas();
        EXPECT_EQ(ReadFileText(path), zelk::WriteContentText(*tree));
    };
    {
        SCOPED_TRACE("holding their elements");
        expectSavedAsTree(*figure.document());
    }
    for (const auto &delta : figure.deltas)
        delta->Reset();
    {
        SCOPED_TRACE("naming them by identity");
        expectSavedAsTree(*figure.document());
    }
    LineFigure loaded(6);
    RecordReader reader;
    ASSERT_TRUE(loaded.document()->LoadDeltas(path, reader, nullptr));
    {
        SCOPED_TRACE("read back");
        expectSavedAsTree(*loaded.document());
    }
    std::remove(path.c_str());
}

// Held lines and paths of every shape a save writes from the elements themselves: one source
// for the whole line (named once per segment), one per segment, none, two points, and a line out
// of the figure that keeps the instance path it had; the file is the text of the tree.
TEST(StoredDocument, HeldLinesAreSavedAsTheirIdentityRecords)
{
    LineFigure figure(2);
    const SmartPtr<zelk::illustration2d::Node2D> root = figure.document()->GetTree();
    auto line = [&root](std::vector<zelk::DPoint2D> points, std::vector<zelhlr::GeomSourceData> sources) {
        auto made = MakeSmart<Polyline2D>();
        made->SetPoints(points);
        made->SetGeomSourceData(sources);
        made->SetAnnotationIDPath(zelk::Symbol("anno/1"));
        root->AppendChild(made);
        return SmartPtr<Element2D>(made);
    };
    const zelhlr::GeomSourceData edge(1, zelk::Symbol("edge-1")), face(2, zelk::Symbol("face-2"));
    std::vector<zelk::DPoint2D> many;
    for (int i = 0; i < 40; ++i)
        many.push_back({i * 0.5, (i % 7) * 1.25});
    auto path = MakeSmart<zelk::illustration2d::BezierPath2D>();
    path->SetPoints({{0, 0}, {1, 1}, {2, 0}, {3, 1}});
    path->SetGeomSourceData({edge, face});
    root->AppendChild(path);
    auto instance = MakeSmart<zelk::illustration2d::SbomInstance2D>(
        MakeSmart<zelk::illustration::SbomInstance>(zelk::Symbol("asm/part-1")));
    root->AppendChild(instance);
    const SmartPtr<Polyline2D> inInstance = AddLine(instance, many, "E1");
    const Elements held = {SmartPtr<Element2D>(inInstance),
                           line(many, {edge}),
                           line(many, {edge, face, edge}),
                           line({{0, 0}, {5, 5}}, {edge}),
                           line({{1, 1}, {2, 2}, {3, 1}}, {}),
                           SmartPtr<Element2D>(path),
                           figure.lines[0]};
    auto hide = MakeSmart<zelservices::HideElementsDelta>(figure.document(), held, true);
    ASSERT_TRUE(figure.document()->AddAndApplyDelta(hide, true));
    const std::string path1 = TempPath("stored_document_lines.xml");
    ASSERT_TRUE(figure.document()->SaveDeltas(path1));
    EXPECT_EQ(ReadFileText(path1), zelk::WriteContentText(*figure.document()->SerializeDeltas()));
    // Out of the figure, a held line is named by what was remembered while it was there.
    instance->RemoveChild(held[0]);
    root->RemoveChild(held[1]);
    ASSERT_TRUE(figure.document()->SaveDeltas(path1));
    const std::string saved = ReadFileText(path1);
    EXPECT_EQ(saved, zelk::WriteContentText(*figure.document()->SerializeDeltas()));
    EXPECT_NE(saved.find("<s k=\"sbom_id_path\" v=\"asm/part-1\"/>"), std::string::npos);
    std::remove(path1.c_str());
}

// The same through the library's reader and factory, which make every record type of these
// deltas; line styles are kept as stored in test mode.
TEST(StoredDocument, TheLibrarysReaderGivesEqualDeltasAndTheSameBytes)
{
    const bool testing = zelk::illustration2d::Kernel2D::s_testing;
    zelk::illustration2d::Kernel2D::s_testing = true;
    EditedFigure figure;
    for (const auto& delta : figure.deltas)
        delta->Reset();
    const std::string first = TempPath("stored_document_reader_1.xml");
    const std::string second = TempPath("stored_document_reader_2.xml");
    ASSERT_TRUE(figure.document()->SaveDeltas(first));
    LineFigure loaded(6);
    auto reader = MakeSmart<zelservices::illustration2d::Delta2DSerializedContentVisitor>(
        zelservices::DeltaFactory::GetSingleton());
    auto event = MakeSmart<CountingEvent>();
    ASSERT_TRUE(loaded.document()->LoadDeltas(first, *reader, event.get()));
    EXPECT_EQ(event->completions, 1);
    const auto& deltas = loaded.document()->GetDeltas();
    ASSERT_EQ(deltas.size(), figure.deltas.size());
    for (std::size_t i = 0; i < deltas.size(); ++i) {
        SCOPED_TRACE(figure.deltas[i]->GetType().str());
        // Has to be read before Reset, which sets the resolution back.
        EXPECT_EQ(deltas[i]->GetResolution(), Delta2D::Resolution::Resolved);
        SmartPtr<Delta2D> copy = deltas[i];
        copy->Reset();
        // The page size record keeps the root's identity, which the reader drops; the background
        // colour's level is not stored.
        if (!dynamic_cast<zelservices::BackgroundColorDelta*>(copy.get())) {
            EXPECT_EQ(Fields(*copy), Fields(*figure.deltas[i]));
        }
    }
    ASSERT_TRUE(loaded.document()->SaveDeltas(second));
    SmartPtr<SerializedContentElement> a, b;
    ASSERT_TRUE(zelk::LoadContentFile(first, a));
    ASSERT_TRUE(zelk::LoadContentFile(second, b));
    EXPECT_EQ(zelk::WriteContentText(*a), zelk::WriteContentText(*b));
    std::remove(first.c_str());
    std::remove(second.c_str());
    zelk::illustration2d::Kernel2D::s_testing = testing;
}

// Every stored record becomes a kept record, whatever it holds.
class KeepingReader : public zelk::illustration2d::DeserializerInterface {
public:
    // Turns each entry that is a record into one delta, in file order, and passes over the other
    // entries. The damaged-file test pairs deltas and records by position, so a dropped or moved
    // delta would break it. A null element gives an empty list, which is still handed on, as that
    // call is the one that gets the event.
    void Deserialize(const SmartPtr<Document2D> &document, const SerializedContentElement *element,
                     zelk::AsyncEvent *event) override
    {
        std::vector<SmartPtr<Delta2D>> deltas;
        for (std::size_t i = 0; element && i < element->GetEntryCount(); ++i)
            if (const SerializedContentElement *record = element->GetEntry(i).GetNode())
                deltas.push_back(RecordReader::Read(document, *record));
        document->AddAndApplyDeltas(deltas, event, false);
    }
};

TEST(StoredDocument, DamagedFilesLeaveOneConsistentDocumentAndLoseNoRecord)
{
    EditedFigure figure;
    const std::string text = zelk::WriteContentText(*figure.document()->SerializeDeltas());
    std::mt19937 random(7);
    const std::string tokens[] = {"<n k=\"delta\">",
                                  "</n>",
                                  "<s k=\"delta2d_type\" v=\"HideElementsDelta\"/>",
                                  "<b k=\"hide\" v=\"0\"/>",
                                  "<n k=\"identity\">",
                                  "<u32 k=\"key\" v=\"99\"/>",
                                  "<i32 k=\"value\" v=\"-1\"/>",
                                  "<s k=\"delta2d_type\" v=\"Nobody\"/>"};
    const std::size_t nodesBefore = zelk::illustration2d::Node2D::GetLiveCount();
    int loadedCount = 0;
    for (int round = 0; round < 600; ++round) {
        std::string mutant = text;
        const int edits = 1 + int(random() % 2);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % (mutant.size() + 1);
            switch (random() % 3) {
            case 0: mutant.insert(at, tokens[random() % std::size(tokens)]); break;
            case 1: mutant.erase(at, random() % 40); break;
            default:
                if (at < mutant.size())
                    mutant[at] = char(' ' + random() % 90);
            }
        }
        SCOPED_TRACE(round);
        SmartPtr<SerializedContentElement> top;
        if (!zelk::LoadContentText(mutant, top))
            continue;
        LineFigure loaded(6);
        KeepingReader reader;
        auto event = MakeSmart<CountingEvent>();
        const auto result = loaded.document()->LoadDeltasFromTree(top.get(), reader, event.get());
        EXPECT_EQ(event->completions, 1);
        if (!result) {
            EXPECT_EQ(event->last, zelk::BaseAsyncEvent::EVENT_FAILED);
            EXPECT_TRUE(loaded.document()->GetDeltas().empty());
            continue;
        }
        ++loadedCount;
        // One delta per record, each once in the list; a record no delta was made for comes
        // back whole in its place.
        std::size_t records = 0;
        for (std::size_t i = 0; i < top->GetEntryCount(); ++i)
            records += top->GetEntry(i).IsNode();
        const auto &deltas = loaded.document()->GetDeltas();
        EXPECT_EQ(deltas.size(), records);
        EXPECT_EQ(std::set<SmartPtr<Delta2D>>(deltas.begin(), deltas.end()).size(), deltas.size());
        auto saved = loaded.document()->SerializeDeltas();
        std::size_t node = 0;
        for (std::size_t i = 0; i < top->GetEntryCount(); ++i) {
            const SerializedContentElement *record = top->GetEntry(i).GetNode();
            if (!record)
                continue;
            const auto &delta = deltas[node++];
            if (auto *kept = dynamic_cast<zelk::illustration2d::KeptRecordDelta2D *>(delta.get())) {
                EXPECT_TRUE(kept->GetRecord()->IsSameContent(*record));
            }
        }
        // The tree stays one tree: every line is below the root or out of it, none twice.
        std::set<const zelk::illustration2d::Node2D *> seen;
        for (const auto &line : loaded.lines)
            if (line->GetParent()) {
                EXPECT_TRUE(seen.insert(line.get()).second);
            }
        (void)saved;
    }
    EXPECT_GT(loadedCount, 20);
    EXPECT_EQ(zelk::illustration2d::Node2D::GetLiveCount(), nodesBefore);
}

} // namespace
