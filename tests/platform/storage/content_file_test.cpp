// The content file encoding: lossless round trips of every value type and of awkward
// values, entry order, deep trees, the outline, and the faults reported for bad input.
#include <zelservices/platform/storage/ContentFile.h>

#include <zelservices/platform/storage/ContentOutline.h>
#include "tests/platform/storage/content_file_cases.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>

using namespace zelk;

namespace {

using Builder = std::function<void(SerializedContentElement&)>;

// The returned pointer owns the tree that the builder filled in through the reference. Builders
// can leave nodes open, since the tree is handed on as it stands when the builder returns.
SmartPtr<SerializedContentElement> Build(const Builder& build)
{
    auto top = SerializedContentElement::CreateTopElement("top");
    build(*top);
    return top;
}

// Saves as text, loads back, and checks the tree is the same and that writing it again gives
// the same text.
void ExpectRoundTrip(const SerializedContentElement& top)
{
    // Two checks are needed: IsSameContent compares the trees, while the second write shows that
    // the loaded tree encodes to the same bytes. The ASSERT lines come before the dereference and
    // return from this helper only, so a caller's loop goes on to its next case.
    const std::string text = WriteContentText(top);
    SmartPtr<SerializedContentElement> loaded;
    const ContentLoadResult result = LoadContentText(text, loaded);
    ASSERT_TRUE(result) << result.line << ": " << result.description << "\n" << text.substr(0, 2000);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->IsSameContent(top)) << text.substr(0, 2000);
    EXPECT_EQ(WriteContentText(*loaded), text);
}

// Building from bits gives NaNs with a chosen sign and payload, and the exact edges of the
// subnormal range, which no plain literal can express.
double DoubleFromBits(std::uint64_t bits) { return std::bit_cast<double>(bits); }
float FloatFromBits(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// The size is passed on its own because a string made from a bare char pointer would stop at the
// first NUL.
std::string Bytes(const char* data, std::size_t size) { return std::string(data, size); }

std::string TempPath(const std::string& name) { return testing::TempDir() + "content_file_test_" + name; }

} // namespace

TEST(ContentFileRoundTrip, EveryValueTypeAndAwkwardValuesSurvive)
{
    using L8 = std::numeric_limits<std::int8_t>;
    using U8 = std::numeric_limits<std::uint8_t>;
    using L16 = std::numeric_limits<std::int16_t>;
    using U16 = std::numeric_limits<std::uint16_t>;
    using L32 = std::numeric_limits<std::int32_t>;
    using U32 = std::numeric_limits<std::uint32_t>;
    using L64 = std::numeric_limits<std::int64_t>;
    using U64 = std::numeric_limits<std::uint64_t>;
    using D = std::numeric_limits<double>;
    using F = std::numeric_limits<float>;
    // Holds each byte value from 0 to 255 once, in rising order. The builders below capture it by
    // reference, so it has to outlive the loop that runs them.
    std::string all_bytes;
    for (int i = 0; i < 256; ++i)
        all_bytes += static_cast<char>(i);
    const std::vector<std::uint8_t> all_byte_values(all_bytes.begin(), all_bytes.end());

    struct Case {
        const char* name;
        Builder build;
    };
    // The builders run only in the loop at the end of the test, one fresh tree for each case.
    // Within a case many entries share one name, so type, value and position are what tell them
    // apart.
    const Case cases[] = {
        {"empty symbol", [](auto& n) { n.AddProperty("s", Symbol()); }},
        {"markup characters", [](auto& n) { n.AddProperty("s", "a\"b'c<d>e&f&amp;g]]>"); }},
        {"white space that attributes would normalise", [](auto& n) { n.AddProperty("s", " \n\t\r\r\n  x  "); }},
        {"NUL bytes", [](auto& n) { n.AddProperty("s", Bytes("\0a\0", 3)); }},
        {"backslashes that look like escapes", [](auto& n) { n.AddProperty("s", "C:\\x41\\\\ \\"); }},
        {"non-ASCII text", [](auto& n) { n.AddProperty("s", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\x85"); }},
        // Overlong, surrogate, beyond U+10FFFF, U+FFFE/U+FFFF, lone and cut-short sequences.
        {"invalid UTF-8",
         [](auto& n) { n.AddProperty("s", "\xc0\xaf|\xed\xa0\x80|\xf4\x90\x80\x80|\xef\xbf\xbe|\xef\xbf\xbf|\x80|\xff|\xe2\x82"); }},
        {"every byte", [&](auto& n) { n.AddProperty("s", all_bytes); }},
        {"awkward names", [&](auto& n) {
             // Names take the same awkward bytes as values do: all 256 bytes, no bytes at all,
             // markup with a NUL and a newline inside, and a lone 0xFF that is not valid UTF-8.
             n.AddProperty(Symbol(all_bytes), 1);
             n.AddProperty(Symbol(), 2);
             n.StartContent(Bytes("<\"&\0\n", 5))->AddProperty(Symbol("\xff"), true);
         }},
        {"bools", [](auto& n) {
             n.AddProperty("t", true);
             n.AddProperty("f", false);
         }},
        {"integer limits", [](auto& n) {
             n.AddProperty("a", L8::min()), n.AddProperty("b", L8::max()), n.AddProperty("c", U8::max());
             n.AddProperty("d", L16::min()), n.AddProperty("e", L16::max()), n.AddProperty("f", U16::max());
             n.AddProperty("g", L32::min()), n.AddProperty("h", L32::max()), n.AddProperty("i", U32::max());
             n.AddProperty("j", L64::min()), n.AddProperty("k", L64::max()), n.AddProperty("l", U64::max());
             // Both entries are named "zero" and hold 0, so only the value type distinguishes
             // them; a round trip that lost the integer width or sign would show here.
             n.AddProperty("zero", std::uint8_t(0)), n.AddProperty("zero", std::int64_t(0));
         }},
        {"doubles", [](auto& n) {
             // The bit patterns are a signalling NaN with the smallest payload, a negative quiet
             // NaN with a payload, and the largest subnormal. A NaN differs from itself under ==,
             // so the case passes only if IsSameContent treats a reloaded NaN as the same value.
             for (double v : {0.0, -0.0, 0.1, 1.0 / 3, -2.5e-300, 1e300, D::max(), D::lowest(), D::min(), D::denorm_min(),
                              -D::denorm_min(), D::epsilon(), D::infinity(), -D::infinity(), D::quiet_NaN(),
                              -D::quiet_NaN(), DoubleFromBits(0x7ff0000000000001), DoubleFromBits(0xfff8dead00beef01),
                              DoubleFromBits(0x000fffffffffffff)})
                 n.AddProperty("d", v);
         }},
        {"floats", [](auto& n) {
             // The float counterparts: a signalling NaN, a negative quiet NaN with a payload, and
             // the largest subnormal. Values such as 0.1f must come back as the same float after
             // passing through decimal text.
             for (float v : {0.0f, -0.0f, 0.1f, 1.0f / 3, F::max(), F::lowest(), F::min(), F::denorm_min(),
                             -F::denorm_min(), F::infinity(), -F::infinity(), F::quiet_NaN(), FloatFromBits(0x7f800001),
                             FloatFromBits(0xffc12345), FloatFromBits(0x007fffff)})
                 n.AddProperty("f", v);
         }},
        {"colour", [](auto& n) {
             // The four channels mix an inexact decimal, a negative zero, a NaN and the smallest
             // subnormal, so a colour is held to the same exactness as single floats.
             n.AddProperty("c", Color(0.1f, -0.0f, F::quiet_NaN(), F::denorm_min()));
             n.AddProperty("c", Color::WHITE);
         }},
        {"points and vectors", [](auto& n) {
             n.AddProperty("p2", DPoint2D(-0.0, D::denorm_min()));
             n.AddProperty("v3", DVec3(1e-310, -D::infinity(), DoubleFromBits(0x7ff4000000000000)));
             n.AddProperty("p3", DPoint3D(D::max(), 1.0 / 7, -3));
             n.AddProperty("fv3", FVec3(F::max(), -0.0f, FloatFromBits(0x7fa00000)));
         }},
        {"location", [](auto& n) {
             // Rows 0 and 2 get awkward floats, and row 1 stays as the default constructor left
             // it. The position is in doubles, so one value mixes both precisions.
             FMat33 rotation;
             rotation.SetRow(0, FVec3(0.5f, -0.0f, F::denorm_min()));
             rotation.SetRow(2, FVec3(F::quiet_NaN(), 1e30f, -1));
             n.AddProperty("loc", Location(rotation, DPoint3D(1.0 / 3, -D::denorm_min(), 1e300)));
             n.AddProperty("loc", Location::IDENTITY);
         }},
        {"images", [&](auto& n) {
             // An image without bytes and a null image pointer are separate inputs, and the loader
             // has to cope with both.
             n.AddProperty("empty", ImagePtr(new zelimg::Image()));
             n.AddProperty("none", ImagePtr());
             // Base64 turns 3 bytes into 4 characters, so sizes 1 to 5 end in two, one, no, two
             // and one padding characters. Sizes 4 and 5 also have a full group before the padded
             // one.
             for (std::size_t size = 1; size <= 5; ++size) // every padding of base64
                 n.AddProperty("short", ImagePtr(new zelimg::Image(std::vector<std::uint8_t>(size, 0xA5), 7, 3)));
             // The width is the largest 32-bit value and the height is 0, neither of which fits
             // the 256 bytes: the dimensions are carried as given, not checked against the data.
             n.AddProperty("all bytes", ImagePtr(new zelimg::Image(all_byte_values, U32::max(), 0)));
         }},
        {"point lists", [](auto& n) {
             n.AddProperty("empty", PointList());
             n.AddProperty("one", PointList{{1, 2}});
             // 1e-320 is subnormal, and it sits in a list with a NaN, an infinity and a negative
             // zero, so list elements need the same exact number text as single values.
             n.AddProperty("many", PointList{{-0.0, D::quiet_NaN()}, {D::infinity(), 1e-320}, {0.1, 0.2}});
         }},
        {"symbol lists", [&](auto& n) {
             // A list with no symbols and a list with one empty symbol must stay apart. The
             // encoding can do this because each symbol has an element of its own: no element
             // against one with an empty value.
             n.AddProperty("empty", SymbolList());
             n.AddProperty("one empty", SymbolList{Symbol()});
             n.AddProperty("awkward", SymbolList{"a b", Bytes("\0", 1), "\"<&>", "\xff\xfe", all_bytes, ""});
         }},
        {"empty nodes", [](auto& n) {
             n.StartContent("empty")->EndContent();
             // Only the inner node is ended here; its unnamed parent stays open. The writer must
             // still close both in the text.
             n.StartContent("")->StartContent("inner")->EndContent();
         }},
    };
    for (const Case& c : cases) {
        // The checks sit in a shared helper, so without the trace a failure would point at the
        // helper and not say which case it came from.
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(*Build(c.build));
    }
}

TEST(ContentFileRoundTrip, RandomBytesInSymbolsAndNamesSurvive)
{
    // The seed is fixed and the output of mt19937 is set by the C++ standard, so every run tests
    // the same names and a failure can be repeated.
    std::mt19937 random(20240601);
    auto top = SerializedContentElement::CreateTopElement("top");
    for (int i = 0; i < 300; ++i) {
        // Lengths run from 0 to 11, so some of the 300 names are likely to be empty and to repeat,
        // which is allowed for properties.
        std::string bytes(random() % 12, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random() % 256);
        // The value doubles the name around a bar, so a byte sequence cut short at the end of the
        // name is followed by an ordinary character in the value.
        top->AddProperty(Symbol(bytes), Symbol(bytes + "|" + bytes));
    }
    ExpectRoundTrip(*top);
}

// Properties and child nodes share one ordered list of entries, and names may repeat. The test
// interleaves them, because storing properties apart from children, or by name, would lose the
// order that the outline at the end spells out.
TEST(ContentFileRoundTrip, EntryOrderRepeatedNamesAndPropertiesAfterChildrenSurvive)
{
    auto top = SerializedContentElement::CreateTopElement("figure");
    top->AddProperty("a", 1);
    SerializedContentElement* child = top->StartContent("x");
    child->AddProperty("b", true);
    child->EndContent();
    top->AddProperty("a", 2);
    // This second "x" is not ended, unlike the first. The next property still lands on the top
    // node, since entries go to the node whose pointer is used.
    top->StartContent("x")->AddProperty("b", false);
    top->AddProperty("after", Symbol("children"));
    top->StartContent("empty");
    top->AddProperty("a", 3);

    const std::string text = WriteContentText(*top);
    SmartPtr<SerializedContentElement> loaded;
    // This has to be an ASSERT: the next line dereferences the tree, which a failed load leaves
    // null.
    ASSERT_TRUE(LoadContentText(text, loaded));
    EXPECT_TRUE(loaded->IsSameContent(*top));
    EXPECT_EQ(ContentOutlineText(*loaded), "figure:\n"
                                           "  a: Int32 = 1\n"
                                           "  x:\n"
                                           "    b: Bool = true\n"
                                           "  a: Int32 = 2\n"
                                           "  x:\n"
                                           "    b: Bool = false\n"
                                           "  after: Symbol = \"children\"\n"
                                           "  empty:\n"
                                           "  a: Int32 = 3\n");
}

// Pins the exact bytes. The round trip tests would still pass if writer and reader changed
// together, yet files saved earlier might then no longer load.
TEST(ContentFileRoundTrip, TheTextIsTheDocumentedEncoding)
{
    auto top = SerializedContentElement::CreateTopElement("top");
    top->AddProperty("id", std::uint32_t(7));
    SerializedContentElement* poly = top->StartContent("polyline");
    poly->AddProperty("points", PointList{{0, 0.5}, {-1, 2e-9}});
    poly->AddProperty("functions", SymbolList{"a", "b\\"});
    poly->AddProperty("name", Symbol(Bytes("x\0<\n", 4)));
    top->StartContent("empty");
    // The name's four bytes show the two layers of escaping: NUL becomes \x00 and the newline
    // \x0A, written with backslashes, while < becomes the XML entity. A real backslash is doubled
    // so that it cannot be taken for an escape. Points are flattened to x y x y, and a node
    // without entries closes itself.
    EXPECT_EQ(WriteContentText(*top), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                      "<content version=\"1\">\n"
                                      "<n k=\"top\">\n"
                                      "<u32 k=\"id\" v=\"7\"/>\n"
                                      "<n k=\"polyline\">\n"
                                      "<pl k=\"points\" v=\"0 0.5 -1 2e-09\"/>\n"
                                      "<sl k=\"functions\"><e v=\"a\"/><e v=\"b\\\\\"/></sl>\n"
                                      "<s k=\"name\" v=\"x\\x00&lt;\\x0A\"/>\n"
                                      "</n>\n"
                                      "<n k=\"empty\"/>\n"
                                      "</n>\n"
                                      "</content>\n");
}

// At this depth a walk that used one call frame per level could exhaust the stack. That applies to
// saving, loading, comparing and printing, and also to the release of both trees when the test
// ends.
TEST(ContentFileRoundTrip, AMillionDeepTreeIsSavedLoadedAndPrinted)
{
    constexpr int kDepth = 1000000;
    auto top = SerializedContentElement::CreateTopElement("n");
    SerializedContentElement* node = top.get();
    // Counting starts at 1 because the top node is the first level: 999999 children below it make
    // 1000000 nested nodes.
    for (int i = 1; i < kDepth; ++i)
        node = node->StartContent("n");
    node->AddProperty("leaf", 7);

    const std::string path = TempPath("deep.xml");
    ASSERT_TRUE(SaveContentFile(*top, path));
    SmartPtr<SerializedContentElement> loaded;
    const ContentLoadResult result = LoadContentFile(path, loaded);
    ASSERT_TRUE(result) << result.line << ": " << result.description;
    EXPECT_TRUE(loaded->IsSameContent(*top));

    std::ostringstream outline;
    WriteContentOutline(*loaded, outline);
    const std::string text = outline.str();
    // The outline stops indenting after kOutlineIndentLevels levels of two spaces and puts the
    // true depth in parentheses instead. With full indentation the million lines would average
    // about a million spaces each, some 10^12 bytes.
    const std::string indent(2 * kOutlineIndentLevels, ' ');
    // The search starts at the character before the final newline, so it finds the newline that
    // ends the line before; one past that is where the last line begins.
    const std::size_t last_line = text.rfind('\n', text.size() - 2) + 1;
    EXPECT_EQ(text.substr(last_line), indent + "(1000000) leaf: Int32 = 7\n");

    ContentFileLimits limits;
    // The property on the deepest node adds no level, so the depth is exactly kDepth and a limit
    // one lower must refuse the file.
    limits.max_depth = kDepth - 1;
    EXPECT_EQ(LoadContentFile(path, loaded, limits).status, ContentLoadStatus::TooDeep);
    std::remove(path.c_str());
}

namespace {

// Loads the text through a pipe, which the loader reads once as it comes: it never filters
// deeply nested input, and so says what the parser alone makes of it.
ContentLoadResult LoadThroughPipe(const std::string& text, SmartPtr<SerializedContentElement>& out)
{
    // The process id keeps test processes that run at the same time from sharing a pipe. Any
    // leftover of that name is removed first, because mkfifo fails if the path exists.
    const std::string fifo = TempPath("pipe-" + std::to_string(::getpid()));
    std::remove(fifo.c_str());
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        // ASSERT cannot be used here, as it returns without a value and this function returns a
        // result. ADD_FAILURE records the failure and the default result ends the call.
        ADD_FAILURE() << "mkfifo";
        return {};
    }
    // Opening a pipe blocks until the other end is opened as well, and a long text fills it before
    // it is read, so writing and loading need separate threads. The join below comes before the
    // captured locals go out of scope.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << text; });
    ContentLoadResult result = LoadContentFile(fifo, out);
    writer.join();
    std::remove(fifo.c_str());
    return result;
}

// Compares two loads of one text and does not ask whether they succeed: a fault must match in
// status, wording, line and column, and a success must match in its tree. The text load is the one
// that may be filtered.
void ExpectSameLoad(const std::string& text)
{
    SmartPtr<SerializedContentElement> filtered, plain;
    const ContentLoadResult a = LoadContentText(text, filtered);
    const ContentLoadResult b = LoadThroughPipe(text, plain);
    EXPECT_EQ(a.status, b.status) << a.description << " / " << b.description;
    EXPECT_EQ(a.description, b.description);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.column, b.column);
    // Once both pointers are known to be null or set together, testing one of them is enough
    // before dereferencing both.
    ASSERT_EQ(filtered != nullptr, plain != nullptr);
    if (filtered) {
        EXPECT_TRUE(filtered->IsSameContent(*plain));
    }
}

} // namespace

// Nodes nested deeper than figures nest are read through a filter that keeps the parser from
// holding every open node: the tree, the verdict and its place are those of the plain parse.
TEST(ContentFileLoad, DeepNestingReadsAsThePlainParserReadsIt)
{
    using contentfilecases::Head;
    const std::string opens = [] {
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "<n k=\"d\">\n";
        return text;
    }();
    const std::string closes = [] {
        std::string text;
        for (int i = 0; i < 1500; ++i)
            text += "</n>\n";
        return text;
    }();
    // Every malformed case, deep inside such a nesting.
    for (const contentfilecases::MalformedCase& c : contentfilecases::MalformedCases()) {
        SCOPED_TRACE(c.name);
        // A case that does not begin with the usual head has no known place where the nesting
        // could go in, so it is left out.
        if (c.text.rfind(Head(), 0) != 0)
            continue;
        std::string body = c.text.substr(Head().size());
        // The 16 characters are the 5 of the node's end tag and the 11 of the document's, newlines
        // included. The closing tags are inserted only when the text really ends that way; a case
        // cut short keeps its 1500 nodes open.
        const std::size_t end = body.rfind("</n>\n</content>\n");
        if (end != std::string::npos && end + 16 == body.size())
            body.insert(end, closes);
        // Only the text of the case is used. Its own limits, expected status and line belong to
        // the shallow form, so here the two loads are judged against each other.
        ExpectSameLoad(Head() + opens + body);
    }
    // Forms the filter must follow, each on its own lines and all on one line.
    const std::string leaf = "<i32 k=\"x\" v=\"1\"/>";
    // Each form is put inside 1500 open nodes, and its end tag is then repeated 1500 times.
    // Several are malformed on purpose, since the fault must also be reported alike.
    const struct {
        const char* name;
        std::string inner; // at the deepest place
        std::string close; // each node's end tag
    } forms[] = {
        {"plain", leaf, "</n>"},
        {"end tags with space", leaf, "</n >"},
        {"end tags across lines", leaf, "</n\n>"},
        {"end tags across CR LF", leaf, "</n\r\n>"},
        {"comment, PI and empty CDATA", "<!-- </n> <n k=\"c\"> -->" + leaf + "<?pi </n>?><![CDATA[ ]]>", "</n>"},
        {"a '>' and '</n>' in a value", "<s k=\"a\" v=\"x>y &lt;/n&gt; '</n>'\"/>", "</n>"},
        {"single quotes", "<n k='q' >" + leaf + "</n>", "</n>"},
        {"empty nodes", "<n k=\"e\"/><n k=\"f\" />", "</n>"},
        {"a value left open", "<s k=\"a\" v=\"b\">", "</n>"},
        {"a node closed by the document's end tag", leaf, "</content>"},
        {"a value closing a node", "<s k=\"a\" v=\"b\"></s></s>", "</n>"},
        {"an unknown tag", "<nx k=\"a\"/>", "</n>"},
        {"an unknown end tag", leaf + "</nx>", "</n>"},
        {"bad attribute", "<n k=\"a\" k=\"b\">", "</n>"},
        {"text", "words", "</n>"},
        {"multibyte characters before a fault", "<s k=\"\xc3\xa9\" v=\"\xe4\xb8\xad\"/><bad/>", "</n>"},
        {"a DOCTYPE inside", "<!DOCTYPE x>", "</n>"},
        {"a node end with an attribute", leaf, "</n k=\"a\">"},
        {"truncated", leaf, ""},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        for (const char* separator : {"\n", ""}) {
            SCOPED_TRACE(*separator ? "own lines" : "one line");
            std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">";
            for (int i = 0; i < 1500; ++i)
                text += std::string("<n k=\"d\">") + separator;
            text += form.inner + separator;
            // An empty end tag stands for a cut-off text: no node is closed, and the document's
            // end tag is left out below as well.
            for (int i = 0; i < 1500 && !form.close.empty(); ++i)
                text += form.close + separator;
            if (!form.close.empty())
                text += "</content>\n";
            ExpectSameLoad(text);
            ExpectSameLoad("\xef\xbb\xbf" + text); // after a byte order mark
        }
    }
}

// Each limit admits a tree exactly at it and refuses one more.
TEST(ContentFileLimitsTest, EachLimitHoldsExactly)
{
    // The deepest node is b at level 3. The two properties count as entries but not as levels,
    // which gives the totals used for the limits.
    auto top = SerializedContentElement::CreateTopElement("top");
    SerializedContentElement* inner = top->StartContent("a")->StartContent("b");
    inner->AddProperty("x", 1);
    top->AddProperty("y", 2.5);
    const std::string text = WriteContentText(*top);
    constexpr std::uint64_t kEntries = 5; // top, a, b, x, y
    constexpr std::uint64_t kDepth = 3;
    struct Case {
        const char* name;
        ContentFileLimits limits;
        ContentLoadStatus status;
    };
    // The limits are given in the order bytes, depth, entries. Each failing case lowers one of
    // them by one and leaves the others exactly at the tree's size, so only the lowered one can
    // cause the refusal.
    const Case cases[] = {
        {"all at the tree's size", {text.size(), kDepth, kEntries}, ContentLoadStatus::Ok},
        {"one byte less", {text.size() - 1, kDepth, kEntries}, ContentLoadStatus::TooBig},
        {"one level less", {text.size(), kDepth - 1, kEntries}, ContentLoadStatus::TooDeep},
        {"one entry less", {text.size(), kDepth, kEntries - 1}, ContentLoadStatus::TooManyEntries},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<SerializedContentElement> loaded;
        const ContentLoadResult result = LoadContentText(text, loaded, c.limits);
        EXPECT_EQ(result.status, c.status) << result.description;
        EXPECT_EQ(static_cast<bool>(loaded), c.status == ContentLoadStatus::Ok);
    }
}

TEST(ContentFileEncoding, UTF8IsReadHoweverItIsNamed)
{
    // The heads cover a lower-case encoding name, no encoding, a leading byte order mark, and no
    // XML declaration at all. The two bytes of the accented letter must come back unchanged each
    // time.
    for (const char* head : {"<?xml version=\"1.0\" encoding=\"utf-8\"?>", "<?xml version=\"1.0\"?>",
                             "\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?>", ""}) {
        SCOPED_TRACE(head);
        SmartPtr<SerializedContentElement> loaded;
        const std::string text = std::string(head) + "<content version=\"1\"><n k=\"t\"><s k=\"a\" v=\"caf\xc3\xa9\"/></n></content>";
        const ContentLoadResult result = LoadContentText(text, loaded);
        ASSERT_TRUE(result) << result.description;
        EXPECT_EQ(loaded->GetEntry(0).Get<Symbol>().str(), "caf\xc3\xa9");
    }
}

TEST(ContentFileRoundTrip, ALargeImageLoads)
{
    // 6 << 20 is 6291456 bytes, which base64 turns into 8388608 characters in a single value.
    // Random bytes from a fixed seed keep the content varied yet the same in each run.
    std::vector<std::uint8_t> bytes(6 << 20);
    std::mt19937 random(7);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    auto top = SerializedContentElement::CreateTopElement("stamp");
    top->AddProperty("image_data", ImagePtr(new zelimg::Image(std::move(bytes), 1024, 768)));
    ExpectRoundTrip(*top);
}

TEST(ContentFileSave, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    const std::string dir = TempPath("save_dir");
    // Files left by an earlier run would upset the count of directory entries below, so the
    // directory starts empty.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    const std::string path = dir + "/figure.xml";
    ASSERT_TRUE(SaveContentFile(*Build([](auto& n) { n.AddProperty("v", 1); }), path));
    auto second = Build([](auto& n) { n.AddProperty("v", 2); });
    ASSERT_TRUE(SaveContentFile(*second, path));
    SmartPtr<SerializedContentElement> loaded;
    ASSERT_TRUE(LoadContentFile(path, loaded));
    EXPECT_TRUE(loaded->IsSameContent(*second));
    // Exactly one entry after two saves shows both that the second replaced the first and that no
    // helper file stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);

    // The parent directory does not exist; the save must report failure through its return value
    // and not count as done.
    EXPECT_FALSE(SaveContentFile(*second, dir + "/missing/figure.xml"));
    std::filesystem::remove_all(dir);
}

TEST(ContentFileSave, WriteContentToAStreamGivesTheSameText)
{
    auto top = Build([](auto& n) {
        // An entry with a five-digit number takes 23 bytes, and the whole text comes to about 449
        // kB, so joins between successive chunks of output are tested too.
        for (int i = 0; i < 20000; ++i) // more than one buffer of output
            n.AddProperty("i", i);
    });
    std::ostringstream out;
    WriteContent(*top, out);
    EXPECT_EQ(out.str(), WriteContentText(*top));
}

TEST(ContentFileLoad, MalformedInputNamesTheFaultAndItsLine)
{
    for (const auto& c : contentfilecases::MalformedCases()) {
        SCOPED_TRACE(c.name);
        // The pointer starts with a tree in it, so the test can tell a load that clears it on
        // failure from one that just leaves it alone.
        SmartPtr<SerializedContentElement> out = SerializedContentElement::CreateTopElement("stale");
        const ContentLoadResult result = LoadContentText(c.text, out, c.limits);
        EXPECT_FALSE(result);
        EXPECT_FALSE(out) << "a failed load must not hand out a tree";
        EXPECT_EQ(result.status, c.status) << ContentLoadStatusName(result.status) << ": " << result.description;
        EXPECT_EQ(result.line, c.line) << result.description;
        // The case gives only a part of the description, so the wording around it may change. The
        // message must also stay on one line.
        EXPECT_NE(result.description.find(c.description), std::string::npos) << result.description;
        EXPECT_EQ(result.description.find('\n'), std::string::npos);
    }
}

TEST(ContentFileLoad, TheSizeLimitCountsEveryByte)
{
    const std::string text = WriteContentText(*Build([](auto& n) { n.AddProperty("a", 1); }));
    SmartPtr<SerializedContentElement> out;
    // Only the byte and depth limits are given, so the entry limit keeps its default. A text of
    // exactly the limit is accepted, and one byte over is refused.
    EXPECT_TRUE(LoadContentText(text, out, {text.size(), 10}));
    EXPECT_EQ(LoadContentText(text, out, {text.size() - 1, 10}).status, ContentLoadStatus::TooBig);
}

TEST(ContentFileLoad, EveryPrefixOfAValidFileFailsCleanly)
{
    // Mixes a backslash escape, a nested node, a point list, a symbol list and an image, so the
    // cuts fall inside each of these forms.
    auto top = Build([](auto& n) {
        n.AddProperty("s", "a\\b");
        n.StartContent("c")->AddProperty("pl", PointList{{1, 2}});
        n.AddProperty("sl", SymbolList{"x"});
        n.AddProperty("img", ImagePtr(new zelimg::Image({1, 2, 3, 4}, 2, 2)));
    });
    const std::string text = WriteContentText(*top);
    // The text ends in "</content>\n": only the last byte may go.
    for (std::size_t size = 0; size + 1 < text.size(); ++size) {
        SmartPtr<SerializedContentElement> out;
        const ContentLoadResult result = LoadContentText(std::string_view(text).substr(0, size), out);
        EXPECT_FALSE(result) << size;
        EXPECT_FALSE(out);
        // Even the empty prefix has to report a place, and lines count from 1.
        EXPECT_GE(result.line, 1u);
    }
}

TEST(ContentFileLoad, DamagedFilesNeverYieldAPartialTree)
{
    auto top = Build([](auto& n) {
        n.AddProperty("s", Bytes("a\\b\0", 4));
        SerializedContentElement* c = n.StartContent("c");
        c->AddProperty("pl", PointList{{1, 2}, {3, -0.0}});
        c->AddProperty("loc", Location::IDENTITY);
        n.AddProperty("sl", SymbolList{"x", "y"});
        n.AddProperty("img", ImagePtr(new zelimg::Image({1, 2, 3, 4}, 2, 2)));
        n.AddProperty("d", std::numeric_limits<double>::quiet_NaN());
    });
    const std::string text = WriteContentText(*top);
    // Mostly characters that mean something to the format, such as markup, quotes, escapes, digits
    // and letters of tag names, plus one byte that is invalid in UTF-8. Such edits reach deeper
    // into the reader than random bytes would.
    const std::string alphabet = "<>/=\"' &;#x0123456789abcdefnkv-.\\\n\xff";
    std::mt19937 random(99);
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = text;
        for (int edits = 1 + static_cast<int>(random() % 3); edits > 0; --edits) {
            // The text cannot become empty, which the remainder relies on: three edits remove at
            // most 12 bytes in all.
            const std::size_t at = random() % damaged.size();
            switch (random() % 3) {
            case 0: damaged[at] = alphabet[random() % alphabet.size()]; break;
            case 1: damaged.erase(at, 1 + random() % 4); break;
            default: damaged.insert(at, 1, alphabet[random() % alphabet.size()]); break;
            }
        }
        SmartPtr<SerializedContentElement> out;
        const ContentLoadResult result = LoadContentText(damaged, out);
        // Damage can leave a valid file, for example when one digit replaces another. The tree
        // then rightly differs from the original, so it is compared with its own reload.
        if (result) {
            // Whatever was read is a whole tree that saves and loads again as itself.
            ASSERT_TRUE(out);
            SmartPtr<SerializedContentElement> again;
            ASSERT_TRUE(LoadContentText(WriteContentText(*out), again));
            EXPECT_TRUE(again->IsSameContent(*out));
        } else {
            EXPECT_FALSE(out);
            EXPECT_GE(result.line, 1u) << result.description;
            EXPECT_FALSE(result.description.empty());
        }
    }
}

TEST(ContentFileLoad, UnreadableFilesAreReportedWithoutAPlace)
{
    SmartPtr<SerializedContentElement> out;
    ContentLoadResult result = LoadContentFile(TempPath("does_not_exist.xml"), out);
    EXPECT_EQ(result.status, ContentLoadStatus::CannotRead);
    EXPECT_EQ(result.line, 0u);
    // A directory exists but cannot be read as a file, so it must give the same status as a
    // missing path.
    result = LoadContentFile(testing::TempDir(), out);
    EXPECT_EQ(result.status, ContentLoadStatus::CannotRead);
}

TEST(ContentFileLoad, HandWrittenFormsThatTheWriterDoesNotUseAreRead)
{
    // The reader takes more spellings than the writer uses: single quotes, character references, a
    // separate end tag, a capital exponent, a minus on an unsigned zero, leading zeros and either
    // case in hex escapes.
    const std::string text = contentfilecases::Doc("<!-- a comment -->\n"
                                                   "<s k='single quotes' v='&#9;&#x41;&gt;'></s>\n"
                                                   "<d k=\"exponent\" v=\"1E3\"/>\n"
                                                   "<d k=\"infinity\" v=\"-infinity\"/>\n"
                                                   "<u8 k=\"negative zero\" v=\"-0\"/>\n"
                                                   "<i16 k=\"leading zeros\" v=\"-007\"/>\n"
                                                   "<s k=\"escape case\" v=\"\\xff\\xFF\"/>\n");
    SmartPtr<SerializedContentElement> out;
    const ContentLoadResult result = LoadContentText(text, out);
    ASSERT_TRUE(result) << result.line << ": " << result.description;
    // The outline prints the values and not their spelling, so 1E3 shows as 1000, -007 as -7, and
    // both escapes as the same byte.
    EXPECT_EQ(ContentOutlineText(*out), "top:\n"
                                        "  \"single quotes\": Symbol = \"\\tA>\"\n"
                                        "  exponent: Double = 1000\n"
                                        "  infinity: Double = -inf\n"
                                        "  \"negative zero\": UInt8 = 0\n"
                                        "  \"leading zeros\": Int16 = -7\n"
                                        "  \"escape case\": Symbol = \"\\xFF\\xFF\"\n");
}

TEST(ContentOutline, ShowsEveryValueType)
{
    auto top = SerializedContentElement::CreateTopElement("top");
    // The 11 bytes include a two-byte UTF-8 letter and a lone 0xFF. The outline keeps the valid
    // letter as it is and shows the invalid byte, NUL and DEL as hex escapes.
    top->AddProperty("s", Symbol(Bytes("q\"\\\n\t\r\0\x7f\xc3\xa9\xff", 11)));
    top->AddProperty("b", false);
    top->AddProperty("i8", std::int8_t(-8));
    top->AddProperty("u8", std::uint8_t(200));
    top->AddProperty("i16", std::int16_t(-16));
    top->AddProperty("u16", std::uint16_t(16));
    top->AddProperty("i64", std::int64_t(-64));
    top->AddProperty("u64", std::uint64_t(64));
    top->AddProperty("f", 0.1f);
    // A NaN is printed with its bits in hex, as its sign and payload would otherwise not show; the
    // leading f of the expected text includes the sign bit.
    top->AddProperty("d", -std::numeric_limits<double>::quiet_NaN());
    top->AddProperty("c", Color(1, 0.5f, 0, 1));
    top->AddProperty("p2", DPoint2D(1, -0.0));
    top->AddProperty("v3", DVec3(1, 2, 3));
    top->AddProperty("p3", DPoint3D(4, 5, 6));
    top->AddProperty("fv3", FVec3(7, 8, 9));
    top->AddProperty("loc", Location::IDENTITY);
    top->AddProperty("img", ImagePtr(new zelimg::Image({1, 2, 3}, 4, 5)));
    top->AddProperty("none", ImagePtr());
    top->AddProperty("pl", PointList{{1, 2}, {3, 4}});
    top->AddProperty("sl", SymbolList{"a", ""});
    // Names that are empty or contain a space are printed in quotes, while plain ones stay bare.
    top->StartContent("with space")->StartContent("");
    EXPECT_EQ(ContentOutlineText(*top),
              "top:\n"
              "  s: Symbol = \"q\\\"\\\\\\n\\t\\r\\x00\\x7F\xc3\xa9\\xFF\"\n"
              "  b: Bool = false\n"
              "  i8: Int8 = -8\n"
              "  u8: UInt8 = 200\n"
              "  i16: Int16 = -16\n"
              "  u16: UInt16 = 16\n"
              "  i64: Int64 = -64\n"
              "  u64: UInt64 = 64\n"
              "  f: Float = 0.1\n"
              "  d: Double = nan:fff8000000000000\n"
              "  c: Color = (1, 0.5, 0, 1)\n"
              "  p2: DPoint2D = (1, -0)\n"
              "  v3: DVec3 = (1, 2, 3)\n"
              "  p3: DPoint3D = (4, 5, 6)\n"
              "  fv3: FVec3 = (7, 8, 9)\n"
              "  loc: Location = rotation ((1, 0, 0), (0, 1, 0), (0, 0, 1)) position (0, 0, 0)\n"
              "  img: Image = 4x5, 3 bytes\n"
              "  none: Image = none\n"
              "  pl: PointList = [(1, 2), (3, 4)]\n"
              "  sl: SymbolList = [\"a\", \"\"]\n"
              "  \"with space\":\n"
              "    \"\":\n");
}
