// Writing trees in the content file encoding: a streaming writer behind the file, stream and
// text forms.
#include <zelservices/platform/storage/ContentFile.h>

#include <zelservices/platform/storage/ContentFileCodec.h>
#include <zelservices/platform/storage/ContentValueText.h>

#include <memory>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace zelk {
namespace {

using namespace contentfile;

// Writes the encoding into a buffer that is handed to a sink whenever it grows large; with no
// sink the buffer is the whole text.
class Writer {
public:
    using Sink = bool (*)(void* context, const char* data, std::size_t size);
    // The context is kept as a bare pointer and given back to the sink on each call, so it must
    // outlive the writer. The reserve leaves 4096 bytes above the flush limit, because the size is
    // checked after a piece is appended and the buffer can run past it.
    Writer(Sink sink, void* context) : m_sink(sink), m_context(context)
    {
        if (m_sink)
            m_out.reserve(kFlushAt + 4096);
    }

    // Writes the whole document; false when the sink refused data.
    bool Write(const SerializedContentElement& top)
    {
        Begin();
        Node(top);
        return End();
    }

    // The document piece by piece: Begin, then nodes started, entries and nodes ended, then End.
    void Begin()
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"";
        m_out += kFormatVersion;
        m_out += "\">\n";
    }
    // The tag is left at an unfinished k="... attribute, since only the next call shows whether
    // the node has content. Starting a child first completes the tag of its parent.
    void StartNode(const Symbol& name)
    {
        CloseStart();
        m_out += "<n k=\"";
        AppendEscaped(m_out, name.view());
        // Closed as "/>" if the node ends before any entry comes.
        m_start_open = true;
    }
    void EndNode()
    {
        if (m_start_open)
            m_out += "\"/>\n";
        else
            m_out += "</n>\n";
        // Once a child has ended, the parent has content, so its own end must take the "</n>"
        // branch. Leaving the flag set would end the parent with "/>" instead.
        m_start_open = false;
        Flushed();
    }
    // A property, or a child node with everything below it.
    void Entry(const ContentEntry& entry)
    {
        // No CloseStart is needed on this path: Node calls StartNode, which completes the parent's
        // tag.
        if (const SerializedContentElement* child = entry.GetNode()) {
            Node(*child);
            return;
        }
        CloseStart();
        Property(entry);
        Flushed();
    }
    // Without a sink the buffer is left alone for TakeText. With one, the remainder goes out here,
    // so text below the flush limit reaches the sink only if End is called.
    bool End()
    {
        m_out += "</content>\n";
        if (m_sink)
            Flush();
        return m_ok;
    }

    // Empties the writer, so it is meant to be called once, after End.
    std::string TakeText() { return std::move(m_out); }

    // A node with everything below it.
    void Node(const SerializedContentElement& top)
    {
        // An explicit stack replaces recursion, so deeply nested content uses heap memory and not
        // the call stack. Each frame holds a pointer into the tree, which must not change during
        // the walk.
        struct Frame {
            const SerializedContentElement* node;
            std::size_t next;
        };
        std::vector<Frame> stack;
        // A node without entries is started and ended at once, giving <n k="a"/>, and never gets a
        // frame.
        auto open = [this, &stack](const SerializedContentElement& node) {
            StartNode(node.GetName());
            if (node.GetEntryCount() == 0)
                EndNode();
            else
                stack.push_back({&node, 0});
        };
        open(top);
        // A refusal by the sink ends the walk early, leaving open nodes unclosed, since no later
        // text would be delivered.
        while (!stack.empty() && m_ok) {
            Frame& frame = stack.back();
            if (frame.next == frame.node->GetEntryCount()) {
                EndNode();
                stack.pop_back();
                continue;
            }
            // The index moves on before open is called, because open may grow the vector and leave
            // the frame reference dangling.
            const ContentEntry& entry = frame.node->GetEntry(frame.next++);
            if (const SerializedContentElement* child = entry.GetNode())
                open(*child);
            else
                Entry(entry);
        }
    }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;

    void CloseStart()
    {
        if (m_start_open)
            m_out += "\">\n";
        m_start_open = false;
    }

    // Hands the text to the sink once it grew large.
    void Flushed()
    {
        if (m_sink && m_out.size() >= kFlushAt)
            Flush();
    }

    // A refusal is permanent: m_ok stays false and later text is dropped. The buffer is cleared
    // either way, so it does not pile up after a failure.
    void Flush()
    {
        if (m_ok && !m_out.empty())
            m_ok = m_sink(m_context, m_out.data(), m_out.size());
        m_out.clear();
    }

    template <class T> void Numbers(const T& first) { AppendNumber(m_out, first); }
    // Peels off one number per call and puts a space after all but the last, so 1, 2, 3 becomes "1
    // 2 3".
    template <class T, class... Rest> void Numbers(const T& first, const Rest&... rest)
    {
        AppendNumber(m_out, first);
        m_out += ' ';
        Numbers(rest...);
    }

    void Property(const ContentEntry& entry)
    {
        m_out += '<';
        m_out += TagOf(entry.GetType());
        m_out += " k=\"";
        AppendEscaped(m_out, entry.GetName().view());
        m_out += '"';
        // When Value answers false its last attribute still lacks the closing quote, which is
        // added here together with "/>".
        bool closed = false;
        VisitContentValue(entry, [&](const auto& value) { closed = Value(value); });
        if (!closed)
            m_out += "\"/>\n";
    }

    // Each writes the value's attributes, leaving the last one open, and answers false; or
    // writes the rest of the element and answers true.
    bool Value(const Symbol& symbol)
    {
        m_out += " v=\"";
        AppendEscaped(m_out, symbol.view());
        return false;
    }
    // As a non-template, this overload wins over the arithmetic one below, which would also accept
    // bool.
    bool Value(bool value)
    {
        m_out += value ? " v=\"1" : " v=\"0";
        return false;
    }
    template <class N>
        requires std::is_arithmetic_v<N>
    bool Value(N number)
    {
        m_out += " v=\"";
        AppendNumber(m_out, number);
        return false;
    }
    template <NumberTuple V> bool Value(const V& value)
    {
        m_out += " v=\"";
        std::apply([this](const auto&... n) { Numbers(n...); }, NumbersOf(value));
        return false;
    }
    // The rotation goes out row by row, followed by the position, all in one space-separated list,
    // so the order alone tells the numbers apart.
    bool Value(const Location& l)
    {
        m_out += " v=\"";
        for (const FVec3& row : l.rotation.rows) {
            Numbers(row.x, row.y, row.z);
            m_out += ' ';
        }
        Numbers(l.position.x, l.position.y, l.position.z);
        return false;
    }
    bool Value(const ImagePtr& image)
    {
        // A null image gets its own attribute and finishes the element, so it stays distinct from
        // an image with no bytes.
        if (!image) {
            m_out += " null=\"1\"/>\n";
            return true;
        }
        m_out += " w=\"";
        AppendNumber(m_out, image->GetWidth());
        m_out += "\" h=\"";
        AppendNumber(m_out, image->GetHeight());
        m_out += "\" v=\"";
        AppendBase64(m_out, image->GetBytes());
        return false;
    }
    // Points are flattened to x y pairs: (1,2) and (3,4) give v="1 2 3 4". An empty list gives
    // v="".
    bool Value(const PointList& points)
    {
        m_out += " v=\"";
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (i)
                m_out += ' ';
            // Flushing in the middle of an attribute is harmless, as the sink receives one
            // continuous run of bytes and the open-tag state lives in m_start_open, not in the
            // buffer.
            Numbers(points[i].x, points[i].y);
            // A long list goes out as it is written, not held whole as text.
            Flushed();
        }
        return false;
    }
    bool Value(const SymbolList& symbols)
    {
        if (symbols.empty()) {
            m_out += "/>\n";
            return true;
        }
        m_out += '>';
        for (const Symbol& s : symbols) {
            m_out += "<e v=\"";
            AppendEscaped(m_out, s.view());
            m_out += "\"/>";
        }
        // The end tag is spelled out here while the start tag comes from TagOf, so the two must
        // agree for symbol lists.
        m_out += "</sl>\n";
        return true;
    }

    Sink m_sink;
    void* m_context;
    std::string m_out;
    bool m_ok = true;
    bool m_start_open = false; // a node's start tag waits for its '>' or "/>"
};

bool ToFile(void* context, const char* data, std::size_t size)
{
    return static_cast<OutputFile*>(context)->Write(data, size);
}

// A stream that has already failed also answers false, which stops the writer at its next flush.
bool ToStream(void* context, const char* data, std::size_t size)
{
    auto& stream = *static_cast<std::ostream*>(context);
    stream.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(stream);
}

} // namespace

// A named member type lets the class hold the writer by pointer while Writer itself stays private
// to this source.
struct ContentStreamWriter::Text : Writer {
    using Writer::Writer;
};

// The header text is buffered at once. The file is held by address and must outlive this object.
ContentStreamWriter::ContentStreamWriter(OutputFile& file) : m_text(std::make_unique<Text>(&ToFile, &file))
{
    m_text->Begin();
}

ContentStreamWriter::ContentStreamWriter(std::ostream& out) : m_text(std::make_unique<Text>(&ToStream, &out))
{
    m_text->Begin();
}

// Defaulted here, where Text is complete, as unique_ptr needs to delete it. It does not call End,
// so Finish must be called to deliver the buffered tail and the closing tag.
ContentStreamWriter::~ContentStreamWriter() = default;

void ContentStreamWriter::StartNode(const Symbol& name) { m_text->StartNode(name); }

void ContentStreamWriter::WriteEntry(const ContentEntry& entry) { m_text->Entry(entry); }

void ContentStreamWriter::WriteNode(const SerializedContentElement& node) { m_text->Node(node); }

void ContentStreamWriter::EndNode() { m_text->EndNode(); }

// Reports a refusal from any earlier flush too, so one check at the end is enough. Call it once,
// after the last node has ended, since each call appends another closing tag.
bool ContentStreamWriter::Finish() { return m_text->End(); }

OutputFileResult SaveContentFile(const SerializedContentElement& top, const std::string& path)
{
    OutputFile file;
    if (OutputFileResult opened = file.Open(path); !opened)
        return opened;
    try {
        Writer writer(&ToFile, &file);
        writer.Write(top);
    } catch (const std::bad_alloc&) {
        // Memory can run out midway, with part of the text already handed to the file, so the
        // failure is recorded on it before Commit is reached.
        file.Fail(OutputFileStatus::OutOfMemory, "out of memory");
    }
    return file.Commit();
}

// Returns nothing: a failed write shows in the state of the stream.
void WriteContent(const SerializedContentElement& top, std::ostream& out)
{
    Writer writer(&ToStream, &out);
    writer.Write(top);
}

std::string WriteContentText(const SerializedContentElement& top)
{
    // With a null sink nothing is ever flushed, so the whole document is held in memory until it
    // is taken.
    Writer writer(nullptr, nullptr);
    writer.Write(top);
    return writer.TakeText();
}

} // namespace zelk
