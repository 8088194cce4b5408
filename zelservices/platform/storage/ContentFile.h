// File storage of serialized content trees: a lossless XML encoding (docs/file-format.md),
// its writer, and a streaming loader that reports what is wrong with bad input and where.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/storage/OutputFile.h>

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace zelk {

// Bounds on what a load accepts; input beyond them is refused, not truncated.
struct ZEL_EXPORT ContentFileLimits {
    std::uint64_t max_bytes = std::uint64_t(1) << 30; // largest input, in bytes
    std::uint64_t max_depth = 4'000'000;              // deepest node nesting; the top node is depth 1
    // Most nodes and properties, the top node included: a tree of empty nodes takes many times
    // its file's size in memory, which the byte limit alone does not bound.
    std::uint64_t max_entries = std::uint64_t(1) << 25;
};

enum class ContentLoadStatus : std::uint8_t {
    Ok,
    CannotRead,         // the file cannot be opened or read
    TooBig,             // the input is longer than ContentFileLimits::max_bytes
    TooDeep,            // nodes nest deeper than ContentFileLimits::max_depth
    TooManyEntries,     // more nodes and properties than ContentFileLimits::max_entries
    MalformedXml,       // not well-formed XML: syntax, truncation, trailing garbage, encoding
    Refused,            // a DOCTYPE, entity declaration or external entity
    UnsupportedVersion, // the document's format version is not one this loader reads
    UnknownTag,         // an element that names no value type
    MisplacedElement,   // a known element where it cannot stand (a property outside any node, say)
    UnexpectedText,     // text other than white space between elements
    UnknownAttribute,   // an attribute the element does not take
    MissingValue,       // a required attribute, or the top node, is absent
    BadNumber,          // a number that does not parse
    OutOfRange,         // a number that does not fit its type
    BadValue,           // a value of the wrong form: a bool, an escape, base64, a count of numbers
    OutOfMemory,        // memory ran out while building the tree
};

// The short name of a status ("ok", "out of range", ...).
ZEL_EXPORT const char* ContentLoadStatusName(ContentLoadStatus status);

// The outcome of a load: true when the tree was built; otherwise the fault and its place.
struct ZEL_EXPORT ContentLoadResult {
    ContentLoadStatus status = ContentLoadStatus::Ok;
    std::uint64_t line = 0;   // 1-based line of the fault; 0 when it has no place in the text
    std::uint64_t column = 0; // 1-based column of the fault; 0 when it has no place in the text
    std::string description;  // one line naming the fault, e.g. "number out of range for i32: 300"
    explicit operator bool() const { return status == ContentLoadStatus::Ok; }
};

// Reads a content file. On success out holds the new top node; on failure out is empty and
// nothing of the partial tree is kept.
ZEL_EXPORT ContentLoadResult LoadContentFile(const std::string& path, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits = {});
// Reads content from text in memory, as LoadContentFile.
ZEL_EXPORT ContentLoadResult LoadContentText(std::string_view text, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits = {});

// Reads a content file and reports it to the visitor as it is read, as a visit of the tree that
// LoadContentFile makes would report it (the same calls, in the same order), without holding the
// tree: the visitor's StartElement is handed no node, except for the nodes its ReadsNode asks for,
// which are built whole first; point lists go to its Take. The result is the one LoadContentFile
// gives. On failure the visitor was told of part of the content, which the caller throws away.
ZEL_EXPORT ContentLoadResult VisitContentFile(const std::string& path, SerializedContentVisitor& visitor,
                                              const ContentFileLimits& limits = {});
// Reads content from text in memory, as VisitContentFile.
ZEL_EXPORT ContentLoadResult VisitContentText(std::string_view text, SerializedContentVisitor& visitor,
                                              const ContentFileLimits& limits = {});

// Writes the encoding of a tree as it is made, in order, without the tree being held: the text is
// the one WriteContent gives for the same tree. The document ends with Finish; what is written
// goes to the output file (which the caller commits) or the stream as it grows.
class ZEL_EXPORT ContentStreamWriter {
public:
    explicit ContentStreamWriter(OutputFile& file);
    explicit ContentStreamWriter(std::ostream& out);
    ~ContentStreamWriter();
    ContentStreamWriter(const ContentStreamWriter&) = delete;
    ContentStreamWriter& operator=(const ContentStreamWriter&) = delete;

    // Opens a node; the entries written next are its own until EndNode.
    void StartNode(const Symbol& name);
    void EndNode();
    // A property, or a child node with everything below it.
    void WriteEntry(const ContentEntry& entry);
    template <class T> void WriteProperty(const Symbol& name, const T& value)
    {
        WriteEntry(ContentEntry::MakeProperty<T>(name, value));
    }
    // A node with everything below it.
    void WriteNode(const SerializedContentElement& node);
    // Ends the document; false when anything could not be written (or the stream failed).
    bool Finish();

private:
    struct Text;
    std::unique_ptr<Text> m_text;
};

// Writes the tree to path as OutputFile does (a temporary in the target's folder renamed over it,
// the mode kept, links written through), so a failed save leaves any old file whole. Answers the
// fault, naming the file and its cause, when anything could not be written.
ZEL_EXPORT OutputFileResult SaveContentFile(const SerializedContentElement& top, const std::string& path);
// Writes the encoding of the tree to a stream; the stream's state tells whether it went well.
ZEL_EXPORT void WriteContent(const SerializedContentElement& top, std::ostream& out);
// The encoding of the tree as text.
ZEL_EXPORT std::string WriteContentText(const SerializedContentElement& top);

} // namespace zelk
