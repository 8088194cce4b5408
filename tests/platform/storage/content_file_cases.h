// Malformed content files shared by the loader's tests and the fig2d tool's tests: each
// with the status and line the loader must report.
#pragma once

#include <zelservices/platform/storage/ContentFile.h>

#include <string>
#include <vector>

namespace contentfilecases {

struct MalformedCase {
    const char* name;
    // A std::string and not a C string, because the UTF-16 row holds NUL bytes; that row passes
    // its length of 22 explicitly so the text isn't cut at the first one.
    std::string text;
    zelk::ContentLoadStatus status;
    std::uint64_t line;
    // Looked for anywhere in the description, so an empty string matches whatever is reported and
    // such a row checks just the status and the line.
    const char* description; // a part of the expected description
    // Filled by position: bytes, then depth, then entries. Values left out keep their defaults, so
    // the depth row {1 << 30, 3} leaves the entry limit alone, and the size row gives 100 bytes
    // with ample depth.
    zelk::ContentFileLimits limits = {};
};

// The first lines of every case: the declaration, the document element and the top node.
inline std::string Head() { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"1\">\n<n k=\"top\">\n"; }
inline std::string Tail() { return "</n>\n</content>\n"; }
// A document whose top node holds the given lines, starting at line 4.
inline std::string Doc(const std::string& body) { return Head() + body + Tail(); }

// The line numbers depend on Head being exactly three lines long, and the truncated and too big
// rows on its length in bytes as well. Changing the head or the body of such a row means working
// out its expected values again.
inline std::vector<MalformedCase> MalformedCases()
{
    using S = zelk::ContentLoadStatus;
    std::vector<MalformedCase> cases = {
        {"doctype", "<?xml version=\"1.0\"?>\n<!DOCTYPE content>\n<content version=\"1\"><n k=\"t\"/></content>\n",
         S::Refused, 2, "DOCTYPE"},
        // The classic expansion attack: refused at its DOCTYPE, before any entity is defined.
        {"entity declaration",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE content [\n<!ENTITY lol \"lol\">\n<!ENTITY lol2 \"&lol;&lol;\">\n]>\n"
         "<content version=\"1\"><n k=\"t\"><s k=\"a\" v=\"&lol2;\"/></n></content>\n",
         S::Refused, 2, "DOCTYPE"},
        {"undeclared entity reference", Doc("<s k=\"a\" v=\"&boom;\"/>\n"), S::MalformedXml, 4, "undefined entity"},
        {"unknown tag", Doc("<i32 k=\"a\" v=\"1\"/>\n<i31 k=\"b\" v=\"1\"/>\n"), S::UnknownTag, 5, "<i31>"},
        {"bad number", Doc("<i32 k=\"a\" v=\"12x\"/>\n"), S::BadNumber, 4, "bad number for i32: \"12x\""},
        {"empty number", Doc("<d k=\"a\" v=\"\"/>\n"), S::BadNumber, 4, "bad number for d"},
        {"number with a plus sign", Doc("<u32 k=\"a\" v=\"+1\"/>\n"), S::BadNumber, 4, "bad number for u32"},
        {"bare nan carries no bits", Doc("<d k=\"a\" v=\"nan\"/>\n"), S::BadNumber, 4, "bad number for d"},
        {"nan bits that are not a NaN", Doc("<d k=\"a\" v=\"nan:3ff0000000000000\"/>\n"), S::BadNumber, 4, "bad number"},
        {"short nan bits", Doc("<f k=\"a\" v=\"nan:7fc0000\"/>\n"), S::BadNumber, 4, "bad number for f"},
        {"int out of range", Doc("<i32 k=\"a\" v=\"99999999999\"/>\n"), S::OutOfRange, 4,
         "number out of range for i32: 99999999999"},
        {"int8 below its range", Doc("<b k=\"x\" v=\"0\"/>\n<i8 k=\"a\" v=\"-129\"/>\n"), S::OutOfRange, 5, "for i8: -129"},
        {"uint8 above its range", Doc("<u8 k=\"a\" v=\"256\"/>\n"), S::OutOfRange, 4, "for u8: 256"},
        {"negative unsigned", Doc("<u64 k=\"a\" v=\"-1\"/>\n"), S::OutOfRange, 4, "for u64: -1"},
        {"uint64 above its range", Doc("<u64 k=\"a\" v=\"18446744073709551616\"/>\n"), S::OutOfRange, 4, "for u64"},
        {"float above its range", Doc("<f k=\"a\" v=\"1e39\"/>\n"), S::OutOfRange, 4, "for f: 1e39"},
        {"double below its range", Doc("<d k=\"a\" v=\"1e-400\"/>\n"), S::OutOfRange, 4, "for d: 1e-400"},
        {"coordinate out of range", Doc("<p2 k=\"a\" v=\"1 1e999\"/>\n"), S::OutOfRange, 4, "for p2: 1e999"},
        {"image width out of range", Doc("<img k=\"a\" w=\"4294967296\" h=\"1\" v=\"\"/>\n"), S::OutOfRange, 4, "for img"},
        {"missing value", Doc("<i32 k=\"a\"/>\n"), S::MissingValue, 4, "missing attribute v on <i32>"},
        {"missing name", Doc("<i32 v=\"1\"/>\n"), S::MissingValue, 4, "missing attribute k on <i32>"},
        {"node without a name", Doc("<n>\n</n>\n"), S::MissingValue, 4, "missing attribute k on <n>"},
        {"image without height", Doc("<img k=\"a\" w=\"1\" v=\"\"/>\n"), S::MissingValue, 4, "missing attribute h"},
        {"no top node", "<content version=\"1\">\n</content>\n", S::MissingValue, 2, "no top node"},
        {"no version", "<content>\n<n k=\"t\"/>\n</content>\n", S::MissingValue, 1, "version"},
        {"wrong element in a symbol list", Doc("<sl k=\"f\"><e v=\"a\"/><i32 k=\"a\" v=\"1\"/></sl>\n"),
         S::MisplacedElement, 4, "only <e>"},
        {"element inside a value", Doc("<i32 k=\"a\" v=\"1\">\n<n k=\"b\"/>\n</i32>\n"), S::MisplacedElement, 5,
         "inside the value <i32>"},
        {"item outside a symbol list", Doc("<e v=\"a\"/>\n"), S::MisplacedElement, 4, "<e>"},
        {"property outside any node", "<content version=\"1\">\n<i32 k=\"a\" v=\"1\"/>\n<n k=\"t\"/>\n</content>\n",
         S::MisplacedElement, 2, "outside any node"},
        {"property after the top node", "<content version=\"1\">\n<n k=\"t\"/>\n<b k=\"a\" v=\"1\"/>\n</content>\n",
         S::MisplacedElement, 3, "outside any node"},
        {"second top node", "<content version=\"1\">\n<n k=\"t\"/>\n<n k=\"u\"/>\n</content>\n", S::MisplacedElement, 3,
         "second top node"},
        {"document element is a node", "<n k=\"t\">\n</n>\n", S::MisplacedElement, 1, "must be <content>"},
        {"unsupported version", "<content version=\"2\">\n<n k=\"t\"/>\n</content>\n", S::UnsupportedVersion, 1, "\"2\""},
        {"unknown attribute", Doc("<i32 k=\"a\" v=\"1\" unit=\"mm\"/>\n"), S::UnknownAttribute, 4, "unit"},
        {"text between elements", Doc("<i32 k=\"a\" v=\"1\"/>\nstray words\n"), S::UnexpectedText, 5, "stray words"},
        {"bool that is not 0 or 1", Doc("<b k=\"a\" v=\"true\"/>\n"), S::BadValue, 4, "bad value for b"},
        {"bad escape", Doc("<s k=\"a\" v=\"C:\\temp\"/>\n"), S::BadValue, 4, "bad escape"},
        {"escape cut short", Doc("<s k=\"a\" v=\"ab\\x4\"/>\n"), S::BadValue, 4, "bad escape"},
        {"bad base64", Doc("<img k=\"a\" w=\"1\" h=\"1\" v=\"AA=A\"/>\n"), S::BadValue, 4, "base64"},
        {"base64 with stray low bits", Doc("<img k=\"a\" w=\"1\" h=\"1\" v=\"AB==\"/>\n"), S::BadValue, 4, "base64"},
        {"too few coordinates", Doc("<p3 k=\"a\" v=\"1 2\"/>\n"), S::BadValue, 4, "too few numbers for p3"},
        {"too many coordinates", Doc("<p2 k=\"a\" v=\"1 2 3\"/>\n"), S::BadValue, 4, "too many numbers for p2"},
        {"odd point list", Doc("<pl k=\"a\" v=\"1 2 3\"/>\n"), S::BadValue, 4, "odd count"},
        {"double space in a point list", Doc("<pl k=\"a\" v=\"1  2 3\"/>\n"), S::BadNumber, 4, "bad number for pl"},
        {"null image with data", Doc("<img k=\"a\" null=\"1\" v=\"\"/>\n"), S::BadValue, 4, "null"},
        {"too deep", Doc("<n k=\"a\">\n<n k=\"b\">\n<n k=\"c\"/>\n</n>\n</n>\n"), S::TooDeep, 6, "limit of 3",
         {std::uint64_t(1) << 30, 3}},
        // The top node, a and b fill the limit; c is one too many.
        {"too many entries", Doc("<s k=\"a\" v=\"1\"/>\n<n k=\"b\"/>\n<s k=\"c\" v=\"1\"/>\n"), S::TooManyEntries, 6,
         "limit of 3", {std::uint64_t(1) << 30, 4'000'000, 3}},
        {"too big", Doc("<s k=\"a\" v=\"0123456789\"/>\n<s k=\"b\" v=\"0123456789\"/>\n"), S::TooBig, 5,
         "limit of 100 bytes", {100, 4'000'000}},
        {"truncated", Doc("<i32 k=\"a\" v=\"1\"/>\n<d k=\"b\" v=\"1.5\"/>\n").substr(0, 105), S::MalformedXml, 5, ""},
        {"truncated after the top node", Head() + "</n>\n", S::MalformedXml, 5, "no element found"},
        {"trailing garbage", Doc("") + "<n k=\"x\"/>\n", S::MalformedXml, 6, "junk after document element"},
        {"empty file", "", S::MalformedXml, 1, "no element found"},
        // The value runs on into the next line, where its '<' is the fault.
        {"unclosed attribute", Doc("<s k=\"a\" v=\"abc/>\n"), S::MalformedXml, 5, ""},
        {"invalid UTF-8 in the file", Doc("<s k=\"a\" v=\"\xff\"/>\n"), S::MalformedXml, 4, "not well-formed"},
        // The format is UTF-8, whatever a declaration says.
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<content version=\"1\"><n k=\"t\"/></content>\n",
         S::MalformedXml, 1, "encoding \"ISO-8859-1\""},
        {"UTF-16 declared", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<content version=\"1\"><n k=\"t\"/></content>\n",
         S::MalformedXml, 1, "the format is UTF-8"},
        {"UTF-16 bytes", std::string("\xff\xfe<\0c\0o\0n\0t\0e\0n\0t\0/\0>\0", 22), S::MalformedXml, 1, ""},
        {"Latin-1 byte undeclared", Doc("<s k=\"a\" v=\"caf\xe9\"/>\n"), S::MalformedXml, 4, ""},
        {"forbidden character reference", Doc("<s k=\"a\" v=\"&#0;\"/>\n"), S::MalformedXml, 4, ""},
    };
    // The rows own their texts, so a caller may keep or change the table without affecting the
    // next call, which builds a new one.
    return cases;
}

} // namespace contentfilecases
