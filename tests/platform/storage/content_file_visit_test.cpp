// Reading a content file straight into a visitor: the visitor hears what a visit of the loaded
// tree tells it, in the same order, for skipped nodes, nodes read whole, deep nesting read again
// through the filter and long point lists; a fault is the one the tree loader reports.
#include <zelservices/platform/storage/ContentFile.h>

#include "tests/platform/storage/content_file_cases.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

using namespace zelk;

namespace {

// Writes down every report, with the node handed over for the names it reads whole.
class Recorder : public SerializedContentVisitor {
public:
    // The two sets are independent: skipped decides what StartElement answers, whole decides what
    // ReadsNode answers. A name in neither set is entered and reported entry by entry.
    Recorder(std::set<std::string> skipped, std::set<std::string> whole)
        : m_skipped(std::move(skipped)), m_whole(std::move(whole))
    {
    }
    // Holds one line per report in order of arrival, so two readings can be compared by comparing
    // their logs.
    std::vector<std::string> log;

    bool StartElement(const Symbol& name, const SerializedContentElement* node) override
    {
        std::string line = "start " + name.str();
        // The node pointer counts only for names asked for whole. For other names it is left out
        // of the line, so a reading that hands over a node and one that does not still log the
        // same text.
        if (m_whole.count(name.str()))
            line += node ? " whole, " + std::to_string(node->GetEntryCount()) + " entries" : " without its node";
        log.push_back(line);
        // The line is already in the log at this point, so the start of a skipped node is recorded
        // even though its contents are refused.
        return !m_skipped.count(name.str());
    }
    bool EndElement(const Symbol& name) override
    {
        log.push_back("end " + name.str());
        return true;
    }
    bool ReadsNode(const Symbol& name) const override { return m_whole.count(name.str()) != 0; }
    void Visit(const Symbol& name, const std::int32_t& value) override
    {
        log.push_back("i32 " + name.str() + " " + std::to_string(value));
    }
    void Visit(const Symbol& name, const Symbol& value) override { log.push_back("s " + name.str() + " " + value.str()); }
    void Visit(const Symbol& name, const PointList& value) override
    {
        // Reduces a list to its size and one weighted sum, which keeps the log short for 70000
        // points. The factor 3 makes x and y count differently: "1 2 3 4" gives (1 + 6) + (3 + 12)
        // = 22, while the same points with swapped coordinates would give 18.
        double sum = 0;
        for (const DPoint2D& p : value)
            sum += p.x + 3 * p.y;
        log.push_back("pl " + name.str() + " " + std::to_string(value.size()) + " " + std::to_string(sum));
    }
    void Visit(const Symbol& name, const DPoint2D& value) override
    {
        log.push_back("p2 " + name.str() + " " + std::to_string(value.x) + " " + std::to_string(value.y));
    }

private:
    std::set<std::string> m_skipped;
    std::set<std::string> m_whole;
};

// Builds the value text of a point list by counting: point i has x = i % 97 and y = i / 97, so
// point 100 is "3 1" and the last of 70000 is "62 721". The separator goes before every pair but
// the first, and a count of 0 gives an empty text.
std::string Points(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? " " : "") + std::to_string(i % 97) + " " + std::to_string(i / 97);
    return text;
}

// Wraps inner in depth nodes whose names cycle through d0, d1 and d2, so a filter can pick a level
// by name. Each node has a "level" entry before its contents and an "after" entry behind them, so
// reports are expected on the way down and again on the way up. With depth 4 the names are d0, d1,
// d2, d0, and inner sits in the last one.
std::string Nest(const std::string& inner, int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n k=\"d" + std::to_string(i % 3) + "\">\n<i32 k=\"level\" v=\"" + std::to_string(i) + "\"/>\n";
    text += inner;
    for (int i = 0; i < depth; ++i)
        text += "<s k=\"after\" v=\"x\"/>\n</n>\n";
    return text;
}

// A visit of the tree the loader makes, and a reading into the visitor as the text is read.
void ExpectSameReports(const std::string& text, const std::set<std::string>& skipped,
                       const std::set<std::string>& whole)
{
    SmartPtr<SerializedContentElement> tree;
    const ContentLoadResult loaded = LoadContentText(text, tree);
    Recorder fromTree(skipped, whole);
    // A load that fails may leave no tree. The results are still compared below, so this case must
    // not end the function.
    if (tree)
        tree->Visit(fromTree);
    // A second recorder with the same sets, so any difference between the logs comes from the
    // reading and not from the filter.
    Recorder streamed(skipped, whole);
    const ContentLoadResult read = VisitContentText(text, streamed);
    EXPECT_EQ(read.status, loaded.status) << read.description << " / " << loaded.description;
    EXPECT_EQ(read.description, loaded.description);
    EXPECT_EQ(read.line, loaded.line);
    EXPECT_EQ(read.column, loaded.column);
    // After a fault only the results are compared. The streamed reading may already have reported
    // what came before the fault, so its log need not match that of a tree that was not loaded.
    if (!loaded)
        return;
    // The sizes must agree before the loop indexes both logs. A failed ASSERT returns from this
    // function only, so the caller goes on with its next filter.
    ASSERT_EQ(streamed.log.size(), fromTree.log.size());
    for (std::size_t i = 0; i < fromTree.log.size(); ++i)
        ASSERT_EQ(streamed.log[i], fromTree.log[i]) << "report " << i;
}

} // namespace

TEST(ContentFileVisit, ReportsWhatAVisitOfTheTreeReports)
{
    using contentfilecases::Doc;
    // Combines the cases the filter has to tell apart: a "whole" node inside a "skip" node, a
    // "skip" node inside a "whole" one, and empty nodes of both names. With those names as the
    // filter, the second top-level "whole" node logs 3 entries: q, inner and t.
    const std::string mixed = "<i32 k=\"a\" v=\"1\"/>\n<n k=\"skip\">\n<n k=\"keep\"><i32 k=\"lost\" v=\"2\"/></n>\n"
                              "<n k=\"whole\"><s k=\"w\" v=\"x\"/></n>\n</n>\n"
                              "<n k=\"whole\">\n<p2 k=\"q\" v=\"1 2\"/>\n<n k=\"inner\"><i32 k=\"b\" v=\"3\"/>"
                              "<n k=\"skip\"><i32 k=\"c\" v=\"4\"/></n></n>\n<s k=\"t\" v=\"u\"/>\n</n>\n"
                              "<n k=\"keep\"><n k=\"whole\"/><n k=\"skip\"/><pl k=\"few\" v=\"1 2 3 4\"/></n>\n"
                              "<s k=\"last\" v=\"z\"/>\n";
    const std::string longList = "<pl k=\"points\" v=\"" + Points(70000) + "\"/>\n";
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"nodes skipped, read whole and entered", Doc(mixed)},
        {"a top node without entries", "<?xml version=\"1.0\"?>\n<content version=\"1\"><n k=\"top\"/></content>\n"},
        {"a top node read whole", "<?xml version=\"1.0\"?>\n<content version=\"1\"><n k=\"whole\">" + mixed + "</n></content>\n"},
        {"a skipped top node is entered", "<?xml version=\"1.0\"?>\n<content version=\"1\"><n k=\"skip\">" + mixed + "</n></content>\n"},
        {"deeper than the filter's depth", Doc(Nest(mixed, 1500))},
        {"deeper than the filter's depth inside a node read whole", Doc("<n k=\"whole\">" + Nest(mixed, 1200) + "</n>")},
        {"a long point list and what follows it", Doc(mixed + "<n k=\"keep\">" + longList + mixed + "</n>\n" + mixed)},
        {"long point lists skipped and read whole",
         Doc("<n k=\"skip\">" + longList + "</n><n k=\"whole\">" + longList + "</n>" + mixed)},
        {"a long point list before the nesting passes the filter's depth",
         Doc(Nest(longList + Nest(mixed, 1100), 10))},
        {"a long point list past the filter's depth", Doc(Nest(longList + mixed, 1100))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each document is read with three filters: the names its nodes were made for, no filter
        // at all, and a crossed choice. In the last one "d1" is skipped, so a nested document is
        // left at its second level, while "inner" and "d2" are asked for whole.
        ExpectSameReports(c.text, {"skip"}, {"whole"});
        ExpectSameReports(c.text, {}, {});
        ExpectSameReports(c.text, {"d1", "keep"}, {"inner", "d2"});
    }
}

TEST(ContentFileVisit, FaultsAreTheTreeLoadersAndStopTheReports)
{
    for (const contentfilecases::MalformedCase& c : contentfilecases::MalformedCases()) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> tree;
        // Both readings get the limits of the case, since a fault may depend on them.
        const ContentLoadResult loaded = LoadContentText(c.text, tree, c.limits);
        Recorder streamed({}, {"whole"});
        const ContentLoadResult read = VisitContentText(c.text, streamed, c.limits);
        EXPECT_EQ(read.status, loaded.status);
        EXPECT_EQ(read.description, loaded.description);
        EXPECT_EQ(read.line, loaded.line);
        EXPECT_EQ(read.column, loaded.column);
    }
    // A fault after a long point list: what waited for the end of the input is never reported.
    const std::string text = contentfilecases::Doc("<i32 k=\"a\" v=\"1\"/>\n<pl k=\"p\" v=\"" + Points(70000) +
                                                   "\"/>\n<i32 k=\"b\" v=\"x\"/>\n");
    Recorder streamed({}, {});
    const ContentLoadResult read = VisitContentText(text, streamed);
    EXPECT_EQ(read.status, ContentLoadStatus::BadNumber);
    // The entry before the list was reported, but the list "p" was not, although it is well formed
    // itself: the bad value "x" follows it. No "end top" appears either.
    EXPECT_EQ(streamed.log, (std::vector<std::string>{"start top", "i32 a 1"}));
}

TEST(ContentFileVisit, AFileDeeperThanTheFilterIsReadAgainWithoutReportingTwice)
{
    // The long list sits in the innermost of 2000 nodes, so the depth and the list length are
    // tested together.
    const std::string text = contentfilecases::Doc(Nest("<pl k=\"p\" v=\"" + Points(70000) + "\"/>", 2000));
    const std::string path = testing::TempDir() + "content_file_visit_test_deep.fig";
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the file is loaded.
    std::ofstream(path, std::ios::binary) << text;
    SmartPtr<SerializedContentElement> tree;
    ASSERT_TRUE(LoadContentFile(path, tree));
    // Skipping "d2" cuts the reports at the third level: both logs hold levels 0 and 1 and the
    // start of d2, but never the point list. A start reported twice would make the streamed log
    // longer than the one from the tree.
    Recorder fromTree({"d2"}, {});
    tree->Visit(fromTree);
    Recorder streamed({"d2"}, {});
    const ContentLoadResult read = VisitContentFile(path, streamed);
    // Removed before the checks, so a failing one leaves no file behind, and the path then serves
    // as the missing file below.
    std::remove(path.c_str());
    ASSERT_TRUE(read) << read.description;
    EXPECT_EQ(streamed.log, fromTree.log);

    Recorder missing({}, {});
    EXPECT_EQ(VisitContentFile(path, missing).status, ContentLoadStatus::CannotRead);
    EXPECT_TRUE(missing.log.empty());
}
