// String tables and the localiser: the shipped operation names, host tables and languages,
// search folders, the table format's faults and missing keys.
#include <zelservices/platform/services/Localizer.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using zelk::Localizer;
using zelk::StringTableResult;

namespace {

// The part before the colon is a folder path and the part after it the table's own name;
// ShippedOperationNames shows that a slash in place of the colon names the same table.
constexpr const char* kTable = "zelplugins/marlinstartup:marlinAppStrings";

// Added tables and the language are static state of Localizer, shared by the tests of one process.
// The destructor restores them also when a failed ASSERT leaves the test early, so declare this
// guard before the first change.
struct ResetTables {
    ~ResetTables() { Localizer::ResetToShippedTables(); }
};

} // namespace

TEST(Localizer, ShippedOperationNames)
{
    Localizer localizer(kTable);
    const std::pair<const char*, const char*> names[] = {
        {"OpStep2DDeleteElements", "Delete"}, {"OpStep2DHide", "Hide"},          {"OpStep2DShow", "Show"},
        {"OpStep2DIsolate", "Isolate"},       {"OpStep2DShowAll", "Show All"}, {"OpStep2DBackgroundColor", "Background Colour"},
    };
    // ReturnKey makes a failed lookup visible: a missing "OpStep2DHide" would come back as
    // "OpStep2DHide", which differs from the expected "Hide".
    for (auto [key, text] : names)
        EXPECT_EQ(localizer.LocalizeMessage(key, Localizer::ReturnKey), text) << key;
    // The same table named with a slash.
    EXPECT_EQ(Localizer("zelplugins/marlinstartup/marlinAppStrings").LocalizeMessage("OpStep2DHide", Localizer::ReturnKey),
              "Hide");
}

TEST(Localizer, MissingKeysAndTables)
{
    struct Case {
        const char* table;
        const char* key;
        Localizer::ActionOnFailure action;
        const char* expected;
    };
    // A failed lookup gives the key itself or an empty string, as the action asks. The null key
    // has no text to hand back, so even ReturnKey gives an empty string.
    const Case cases[] = {
        {kTable, "NoSuchKey", Localizer::ReturnKey, "NoSuchKey"},
        {kTable, "NoSuchKey", Localizer::ReturnEmpty, ""},
        {"no/such:table", "OpStep2DHide", Localizer::ReturnKey, "OpStep2DHide"},
        // A name that would leave the table folders is never looked up.
        {"../../etc:passwd", "root", Localizer::ReturnKey, "root"},
        {kTable, nullptr, Localizer::ReturnKey, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        EXPECT_EQ(Localizer(c.table).LocalizeMessage(c.key, c.action), c.expected);
    }
}

TEST(Localizer, HostTablesLanguagesAndFolders)
{
    ResetTables reset;
    ASSERT_TRUE(Localizer::AddTable(kTable, "de", "# Deutsch\nOpStep2DHide = Ausblenden\n"));
    // Made while the language is still English and used through the changes below, which shows
    // that the language is looked up at each call and not fixed at construction.
    Localizer localizer(kTable);
    EXPECT_EQ(localizer.LocalizeMessage("OpStep2DHide", Localizer::ReturnKey), "Hide");
    ASSERT_TRUE(Localizer::SetLanguage("de"));
    EXPECT_EQ(localizer.LocalizeMessage("OpStep2DHide", Localizer::ReturnKey), "Ausblenden");
    // A key the language lacks falls back to English.
    EXPECT_EQ(localizer.LocalizeMessage("OpStep2DShow", Localizer::ReturnKey), "Show");
    // A refused language name leaves the current one in force, here "de".
    EXPECT_FALSE(Localizer::SetLanguage("../x"));
    EXPECT_EQ(Localizer::GetLanguage(), "de");

    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path folder = fs::temp_directory_path() / ("zel-strings-" + std::to_string(::getpid()));
    fs::create_directories(folder / "host" / "app");
    // The table "host/app:texts" in language "de" is the file host/app/texts.de.strings under a
    // search folder. The file holds the escapes \s and \n as two characters each, which are read
    // as a space and a line break; the last newline just ends the line. The temporary stream
    // closes at the end of the statement, so the text is on disk before the lookup.
    std::ofstream(folder / "host" / "app" / "texts.de.strings") << "greeting = Guten\\sTag\\n\n";
    Localizer::AddSearchFolder(folder.string());
    EXPECT_EQ(Localizer("host/app:texts").LocalizeMessage("greeting", Localizer::ReturnEmpty), "Guten Tag\n");
    fs::remove_all(folder);

    // Reset by hand here, ahead of the guard, to check that a localizer made earlier goes back to
    // the shipped text.
    Localizer::ResetToShippedTables();
    EXPECT_EQ(Localizer::GetLanguage(), "en");
    EXPECT_EQ(localizer.LocalizeMessage("OpStep2DHide", Localizer::ReturnKey), "Hide");
}

TEST(Localizer, MalformedTableText)
{
    ResetTables reset;
    struct Case {
        const char* name;
        const char* table;
        const char* text;
        StringTableResult::Status status;
        // Counted from 1; 0 where no line is at fault, as for Ok and for a bad table name.
        std::size_t line;
    };
    const Case cases[] = {
        {"no equals sign", "t:a", "a = 1\nbroken\nb = 2\n", StringTableResult::MalformedLine, 2},
        {"empty key", "t:b", "= text\n", StringTableResult::MalformedLine, 1},
        {"unknown escape", "t:c", "a = \\q\n", StringTableResult::MalformedLine, 1},
        {"bad table name", "a//b", "a = 1\n", StringTableResult::BadTableName, 0},
        {"crlf and comments", "t:d", "# c\r\n\r\na = 1\r\n", StringTableResult::Ok, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringTableResult result = Localizer::AddTable(c.table, "en", c.text);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.description.empty(), c.status == StringTableResult::Ok);
    }
    // Lines before the fault are kept; none after it.
    EXPECT_EQ(Localizer("t:a").LocalizeMessage("a", Localizer::ReturnEmpty), "1");
    EXPECT_EQ(Localizer("t:a").LocalizeMessage("b", Localizer::ReturnEmpty), "");
    // The value is "1" without the carriage return, so CRLF line ends do not leak into texts.
    EXPECT_EQ(Localizer("t:d").LocalizeMessage("a", Localizer::ReturnEmpty), "1");
    EXPECT_EQ(Localizer::AddTableFile("t:e", "en", "/nonexistent/file.strings").status, StringTableResult::CannotRead);
}

TEST(Localizer, HostileTableTextLeavesOnlyWellFormedEntries)
{
    ResetTables reset;
    // Seeded random texts over a small alphabet rich in the format's special characters.
    const char alphabet[] = "ab =\\#\r\n\tns\0\x80\xff";
    // A fixed seed gives the same texts in each run, so a failing round can be repeated.
    unsigned seed = 12345;
    // The unsigned product wraps by definition; bits 16 to 30 of the new seed are returned, a
    // number from 0 to 32767.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t length = next() % 80;
        // Minus 1 leaves out the literal's closing NUL, while the NUL written inside the alphabet
        // can still be drawn.
        for (std::size_t i = 0; i < length; ++i)
            text += alphabet[next() % (sizeof alphabet - 1)];
        // A table of its own for each round, so that an entry from an earlier text cannot answer
        // the lookup below.
        const std::string table = "hostile:t" + std::to_string(round);
        StringTableResult result = Localizer::AddTable(table, "en", text);
        ASSERT_TRUE(result.status == StringTableResult::Ok || result.status == StringTableResult::MalformedLine);
        if (result.status == StringTableResult::MalformedLine) {
            ASSERT_GE(result.line, 1u);
            ASSERT_FALSE(result.description.empty());
        }
        // Whatever a key's text, it holds no NUL byte.
        std::string found = Localizer(table).LocalizeMessage("a", Localizer::ReturnEmpty);
        ASSERT_EQ(found.find('\0'), std::string::npos);
    }
}
