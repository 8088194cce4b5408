// Reading trees in the content file encoding: expat in streaming mode builds the tree as it
// parses, within the caller's limits.
#include <zelservices/platform/storage/ContentFile.h>

#include <zelservices/platform/storage/ContentFileCodec.h>
#include <zelservices/platform/storage/ContentValueText.h>

#include <expat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <ostream>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>


namespace zelk {
namespace {

using namespace contentfile;

// A short, printable rendering of input text for an error description.
std::string Quote(std::string_view text)
{
    // Counts input bytes, not output: a byte shown as \xHH takes four characters. Line breaks are
    // escaped too, which keeps a description on one line.
    constexpr std::size_t kMax = 48;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kMax; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHexUpper[c >> 4];
            out += kHexUpper[c & 0xF];
        }
    }
    if (text.size() > kMax)
        out += "...";
    return out;
}

// Interns names and values through a direct-mapped cache keyed by their bytes: the same few
// names recur on every line, and the global table takes a lock. The key is the table's own hash,
// computed once by the reader as it scans the text.
class SymbolCache {
public:
    // The number of slots must be a power of two, because slots - 1 serves as the index mask: 1024
    // slots give the mask 1023.
    explicit SymbolCache(std::size_t slots) : m_slots(slots), m_mask(slots - 1) {}

    // The hash must be the one the symbol table computes for exactly these bytes, since it is
    // handed on to the Symbol constructor unchecked.
    Symbol Get(std::string_view text, std::size_t hash)
    {
        // Long texts go straight to the table, so they do not push short, recurring ones out of
        // their slots.
        if (text.size() > kLongest)
            return Symbol(text, hash);
        // Folds higher bits of the hash into the low ones that the mask keeps.
        Slot& slot = m_slots[(hash ^ (hash >> 29)) & m_mask];
        // Equal hashes do not prove equal text, so the bytes are compared too. This also covers an
        // unused slot, whose hash of 0 could match that of a real text.
        if (slot.hash == hash && slot.symbol.view() == text)
            return slot.symbol;
        // A text that lands on an occupied slot replaces its content. The symbol is built before
        // the hash is stored, so an exception while building leaves the old pair intact.
        slot.symbol = Symbol(text, hash);
        slot.hash = hash;
        return slot.symbol;
    }

private:
    static constexpr std::size_t kLongest = 96;
    struct Slot {
        std::size_t hash = 0;
        Symbol symbol;
    };
    std::vector<Slot> m_slots;
    std::size_t m_mask;
};

// A filter between the file and the parser for deeply nested input. The parser keeps well over
// a hundred bytes for every element left open, so a file of nodes nested millions deep would
// take many times its size before its depth is even checked. The filter hands the parser each
// node start tag "<n ...>" closed on the spot ("<n .../>") and each node end tag "</n>" as an
// empty marker element "<n/>"; the loader keeps the nesting itself (a few bytes a level) and
// learns from the filter, by their offsets in the filtered text, which tags those were.
// Everything else passes unchanged, so the parser still checks the whole text; the filter only
// needs to follow the syntax of well-formed text, since the parser stops at the first fault.
class Flattener {
public:
    enum class Mark : std::uint8_t { Open, Close };
    struct Rewritten {
        std::uint64_t offset; // of the tag's '<' in the filtered text
        Mark mark;
    };
    // A change of the filtered text's columns against the file's: delta bytes more before offset
    // on that line.
    struct Shift {
        std::uint64_t line;
        std::uint64_t offset;
        int delta;
    };

    // Filters in[0, size) into out, which has room for size + size / 3 + 8 bytes (every
    // insertion follows at least three bytes of its tag); answers the bytes written. At the end
    // (final) a tag start held back is written as it came.
    std::size_t Filter(const char* in, std::size_t size, char* out, bool final)
    {
        char* o = out;
        auto emit = [&](char c) { *o++ = c; };
        auto place = [&] { return m_written + static_cast<std::uint64_t>(o - out); };
        for (std::size_t i = 0; i < size; ++i) {
            const char c = in[i];
            switch (m_state) {
            case State::Text:
                if (c == '<') {
                    m_tag = place();
                    m_state = State::Lt;
                }
                emit(c);
                break;
            case State::Lt:
                if (c == '/') {
                    m_state = State::LtSlash; // held back
                    break;
                }
                emit(c);
                m_state = c == 'n' ? State::LtN : c == '!' ? State::Bang : c == '?' ? State::Pi : State::Tag;
                m_run = 0;
                break;
            case State::LtN:
                if (IsNameChar(c)) {
                    m_state = State::Tag;
                    emit(c);
                    break;
                }
                m_state = State::NodeTag;
                [[fallthrough]];
            case State::NodeTag:
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_after_quote = State::NodeTag;
                    m_state = State::Quote;
                } else if (c == '/') {
                    m_state = State::NodeTagSlash;
                } else if (c == '>') {
                    m_shifts.push_back({m_line, place(), 1});
                    emit('/');
                    m_rewritten.push_back({m_tag, Mark::Open});
                    m_state = State::Text;
                }
                emit(c);
                break;
            case State::NodeTagSlash:
                emit(c);
                m_state = c == '>' ? State::Text : State::NodeTag;
                break;
            case State::LtSlash:
                if (c == 'n') {
                    m_state = State::LtSlashN;
                    break;
                }
                emit('/');
                emit(c);
                m_state = State::Tag;
                break;
            case State::LtSlashN:
                if (IsNameChar(c)) {
                    emit('/');
                    emit('n');
                    emit(c);
                    m_state = State::Tag;
                    break;
                }
                // "</n" ends a node: "<n" and then, before its '>', the '/' taken out here.
                emit('n');
                m_slash_line = m_line;
                m_slash_offset = place();
                m_rewritten.push_back({m_tag, Mark::Close});
                m_state = State::EndTag;
                [[fallthrough]];
            case State::EndTag:
                if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    emit(c);
                    break;
                }
                // At its '>' the '/' goes back in; before anything else too, where it makes the
                // tag as malformed as it was, at the same place.
                if (m_slash_line != m_line) {
                    m_shifts.push_back({m_slash_line, m_slash_offset, -1});
                    m_shifts.push_back({m_line, place(), 1});
                }
                emit('/');
                emit(c);
                m_state = c == '>' ? State::Text : State::Opaque;
                break;
            case State::Tag:
                if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_after_quote = State::Tag;
                    m_state = State::Quote;
                } else if (c == '>') {
                    m_state = State::Text;
                }
                emit(c);
                break;
            case State::Quote:
                if (c == m_quote)
                    m_state = m_after_quote;
                emit(c);
                break;
            case State::Bang:
                // "<!--" a comment, "<![CDATA[" a section; anything else (a DOCTYPE) the parser
                // refuses, and the filter passes the rest through as it is.
                m_state = c == '-' ? State::Comment : c == '[' ? State::CData : State::Opaque;
                m_run = 0;
                emit(c);
                break;
            case State::Comment:
            case State::CData:
            case State::Pi: {
                const char closer = m_state == State::Comment ? '-' : m_state == State::CData ? ']' : '?';
                const unsigned needed = m_state == State::Pi ? 1 : 2;
                if (c == '>' && m_run >= needed)
                    m_state = State::Text;
                m_run = c == closer ? m_run + 1 : 0;
                emit(c);
                break;
            }
            case State::Opaque:
                emit(c);
                break;
            }
            // Lines as the parser counts them: LF, CR and CR LF each end one.
            if (c == '\n') {
                if (!m_after_cr)
                    ++m_line;
                m_after_cr = false;
            } else {
                m_after_cr = c == '\r';
                if (m_after_cr)
                    ++m_line;
            }
        }
        if (final) {
            if (m_state == State::LtSlash) {
                emit('/');
            } else if (m_state == State::LtSlashN) {
                emit('/');
                emit('n');
            }
            m_state = State::Opaque;
        }
        const std::size_t written = static_cast<std::size_t>(o - out);
        m_written += written;
        return written;
    }

    // Whether the tag starting at that offset of the filtered text is one the filter rewrote;
    // if so, which. Asked in the order of the text.
    bool TakeRewritten(std::uint64_t offset, Mark& mark)
    {
        while (!m_rewritten.empty() && m_rewritten.front().offset < offset)
            m_rewritten.pop_front();
        if (m_rewritten.empty() || m_rewritten.front().offset != offset)
            return false;
        mark = m_rewritten.front().mark;
        m_rewritten.pop_front();
        return true;
    }

    // The file's column for a column of the filtered text at that line and offset.
    std::uint64_t FileColumn(std::uint64_t line, std::uint64_t offset, std::uint64_t column) const
    {
        long long shift = 0;
        for (const Shift& s : m_shifts)
            if (s.line == line && s.offset < offset)
                shift += s.delta;
        return static_cast<std::uint64_t>(static_cast<long long>(column) - shift);
    }

    // Forgets the column shifts of lines before that one, which no fault can point at any more.
    void ForgetLinesBefore(std::uint64_t line)
    {
        while (!m_shifts.empty() && m_shifts.front().line < line)
            m_shifts.pop_front();
    }

private:
    enum class State : std::uint8_t {
        Text, Lt, LtN, NodeTag, NodeTagSlash, LtSlash, LtSlashN, EndTag, Tag, Quote, Bang, Comment, CData, Pi,
        Opaque
    };
    static bool IsNameChar(char c)
    {
        return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '=' && c != '"' &&
               c != '\'' && c != '<';
    }

    State m_state = State::Text;
    State m_after_quote = State::Text;
    char m_quote = 0;
    unsigned m_run = 0;
    bool m_after_cr = false;
    std::uint64_t m_line = 1;
    std::uint64_t m_written = 0;
    std::uint64_t m_tag = 0;
    std::uint64_t m_slash_line = 0;
    std::uint64_t m_slash_offset = 0;
    std::deque<Rewritten> m_rewritten;
    std::deque<Shift> m_shifts;
};

// Where the loader puts what it reads: a tree, or a visitor told of it as it is read. Each pass
// over the input begins with Begin; a failed load ends with Discard.
class ContentSink {
public:
    virtual ~ContentSink() = default;
    virtual void Begin() = 0;
    virtual void StartNode(const Symbol& name) = 0;
#define ZEL_PROPERTY(tag, type) virtual void Property(const Symbol& name, type&& value) = 0;
    ZEL_CONTENT_VALUE_TYPES(ZEL_PROPERTY)
#undef ZEL_PROPERTY
    virtual void EndNode() = 0;
    virtual void Discard() = 0;
};

// Builds the tree: a node's entries are gathered aside and the node made when it ends, in one
// allocation with them.
class TreeSink final : public ContentSink {
public:
    void Begin() override { Discard(); }
    void StartNode(const Symbol& name) override { m_nodes.push_back({name, m_entries.size()}); }
#define ZEL_PROPERTY(tag, type)                                                                    \
    void Property(const Symbol& name, type&& value) override                                       \
    {                                                                                              \
        m_entries.push_back(ContentEntry::MakeProperty<type>(name, std::move(value)));             \
    }
    ZEL_CONTENT_VALUE_TYPES(ZEL_PROPERTY)
#undef ZEL_PROPERTY
    void Entry(ContentEntry&& entry) { m_entries.push_back(std::move(entry)); }
    void EndNode() override
    {
        Frame frame = std::move(m_nodes.back());
        m_nodes.pop_back();
        SmartPtr<SerializedContentElement> node =
            SerializedContentElement::CreateWithEntries(frame.name, m_entries, frame.first);
        if (m_nodes.empty())
            m_top = std::move(node);
        else
            m_entries.push_back(ContentEntry::MakeNode(node.get()));
    }
    void Discard() override
    {
        m_nodes.clear();
        m_entries.clear();
        m_top.reset();
    }
    // The top node, once it ended.
    SmartPtr<SerializedContentElement> TakeTop() { return std::move(m_top); }

private:
    struct Frame {
        Symbol name;
        std::size_t first; // index of the node's first entry in m_entries
    };
    std::vector<Frame> m_nodes;
    std::vector<ContentEntry> m_entries;
    SmartPtr<SerializedContentElement> m_top;
};

// Reports what is read to a visitor as it is read, as a visit of the loaded tree would, holding
// only the names of the nodes open: a node the visitor skips is read past, and one whose
// StartElement reads the node (ReadsNode) is built whole and handed over at its end. A long point
// list is not reported while the parser holds the text it came from, which is as long again: from
// there on the reports wait in order until the input is read (Finish). A second pass over the same
// input (read again flattened) repeats the first pass's events, which are not reported twice.
class VisitingSink final : public ContentSink {
public:
    explicit VisitingSink(SerializedContentVisitor& visitor) : m_visitor(visitor) {}

    void Begin() override
    {
        m_repeated = m_events;
        m_events = 0;
    }
    void StartNode(const Symbol& name) override
    {
        if (Repeated())
            return;
        if (m_waiting)
            m_waits.push_back({Event::Start, name});
        else
            Start(name);
    }
#define ZEL_PROPERTY(tag, type)                                                                    \
    void Property(const Symbol& name, type&& value) override                                       \
    {                                                                                              \
        if (Repeated() || (m_skipped_depth > 0 && !m_waiting))                                     \
            return;                                                                                \
        Property(ContentEntry::MakeProperty<type>(name, std::move(value)));                        \
    }
    ZEL_CONTENT_VALUE_TYPES(ZEL_PROPERTY)
#undef ZEL_PROPERTY
    void EndNode() override
    {
        if (Repeated())
            return;
        if (m_waiting)
            m_waits.push_back({Event::End, Symbol()});
        else
            End();
    }
    // Nothing is dropped: a load that fails to be read again flattened repeats what was read, and
    // after any other fault the caller drops the sink, and what the visitor made of it.
    void Discard() override {}
    // Reports what waited, once the input was read whole and the parser is gone.
    void Finish()
    {
        m_waiting = false;
        m_finishing = true;
        std::size_t next = 0;
        for (const Waiting& wait : m_waits) {
            switch (wait.event) {
            case Event::Start:
                Start(wait.name);
                break;
            case Event::Property: {
                // Given up once reported, so that a long list is not held twice.
                ContentEntry entry = std::move(m_waiting_entries[next]);
                m_waiting_entries[next++] = ContentEntry::MakeProperty(Symbol(), false);
                Property(std::move(entry));
                break;
            }
            case Event::End:
                End();
                break;
            }
        }
        m_waits.clear();
        m_waiting_entries.clear();
    }

private:
    // Passes on every report but the first StartElement: the walk of a node built whole, whose
    // start was reported already.
    class AfterStart final : public SerializedContentVisitor {
    public:
        explicit AfterStart(SerializedContentVisitor& visitor) : m_visitor(visitor) {}
        bool StartElement(const Symbol& name, const SerializedContentElement* node) override
        {
            if (!m_started) {
                m_started = true;
                return true;
            }
            return m_visitor.StartElement(name, node);
        }
        bool EndElement(const Symbol& name) override { return m_visitor.EndElement(name); }
#define ZEL_FORWARD(tag, type)                                                                     \
    void Visit(const Symbol& name, const type& value) override { m_visitor.Visit(name, value); }
        ZEL_CONTENT_VALUE_TYPES(ZEL_FORWARD)
#undef ZEL_FORWARD

    private:
        SerializedContentVisitor& m_visitor;
        bool m_started = false;
    };

    enum class Event : std::uint8_t { Start, Property, End };
    struct Waiting {
        Event event;
        Symbol name; // of a node started
    };
    // Point lists this long (16 bytes a point, some 8 bytes of text) wait for the end of the input.
    static constexpr std::size_t kLongPointList = std::size_t(1) << 16;

    bool Repeated() { return m_events++ < m_repeated; }

    void Start(const Symbol& name)
    {
        if (m_whole_depth > 0) {
            ++m_whole_depth;
            m_whole.StartNode(name);
        } else if (m_skipped_depth > 0) {
            ++m_skipped_depth;
        } else if (m_visitor.ReadsNode(name)) {
            m_whole.Begin();
            m_whole.StartNode(name);
            m_whole_depth = 1;
        } else if (Enter(name, nullptr)) {
            m_open.push_back(name);
        } else {
            m_skipped_depth = 1;
        }
    }

    void Property(ContentEntry&& entry)
    {
        if (m_waiting) {
            m_waits.push_back({Event::Property, Symbol()});
            m_waiting_entries.push_back(std::move(entry));
        } else if (m_skipped_depth > 0) {
        } else if (m_whole_depth > 0) {
            m_whole.Entry(std::move(entry));
        } else if (!m_finishing && entry.GetType() == ContentValueType::PointList &&
                   entry.Get<PointList>().size() >= kLongPointList) {
            m_waiting = true;
            Property(std::move(entry));
        } else {
            entry.Dispatch(m_visitor);
        }
    }

    void End()
    {
        if (m_whole_depth > 0) {
            m_whole.EndNode();
            if (--m_whole_depth == 0)
                ReportWhole(m_whole.TakeTop());
        } else if (m_skipped_depth > 0) {
            --m_skipped_depth;
        } else {
            const Symbol name = std::move(m_open.back());
            m_open.pop_back();
            m_visitor.EndElement(name);
        }
    }

    // Reports a node's start; the top node is entered whatever the answer.
    bool Enter(const Symbol& name, const SerializedContentElement* node)
    {
        const bool top = !m_top_started;
        m_top_started = true;
        return m_visitor.StartElement(name, node) || top;
    }

    void ReportWhole(const SmartPtr<SerializedContentElement>& node)
    {
        if (!Enter(node->GetName(), node.get()))
            return;
        AfterStart rest(m_visitor);
        node->Visit(rest);
    }

    SerializedContentVisitor& m_visitor;
    std::vector<Symbol> m_open;        // the nodes entered and not ended
    std::uint64_t m_skipped_depth = 0; // levels inside a node the visitor skips
    std::uint64_t m_whole_depth = 0;   // levels inside a node built whole
    TreeSink m_whole;
    bool m_top_started = false;
    bool m_waiting = false;   // reports wait for the end of the input
    bool m_finishing = false; // the reports that waited are made
    std::vector<Waiting> m_waits;
    std::vector<ContentEntry> m_waiting_entries; // the properties of m_waits, in order
    std::uint64_t m_events = 0;   // events of this pass
    std::uint64_t m_repeated = 0; // events of the pass before, which this pass repeats
};

class Loader {
public:
    // With flatten, the text goes through a Flattener; otherwise, with canFlatten, the load stops
    // once nodes nest deeper than kFlattenDepth (WantsFlattening), for the caller to read the
    // input again flattened.
    Loader(const ContentFileLimits& limits, ContentSink& sink, bool flatten, bool canFlatten)
        : m_limits(limits), m_sink(sink), m_can_flatten(canFlatten && !flatten)
    {
        if (flatten)
            m_flattener = std::make_unique<Flattener>();
        // The format is UTF-8: the parser reads the bytes as such whatever the declaration says,
        // and a declaration naming another encoding is refused.
        m_parser = XML_ParserCreate("UTF-8");
        if (!m_parser)
            return;
        XML_SetXmlDeclHandler(m_parser, &Loader::OnDeclaration);
        XML_SetUserData(m_parser, this);
        XML_SetElementHandler(m_parser, &Loader::OnStart, &Loader::OnEnd);
        XML_SetCharacterDataHandler(m_parser, &Loader::OnText);
        XML_SetStartDoctypeDeclHandler(m_parser, &Loader::OnDoctype);
        XML_SetEntityDeclHandler(m_parser, &Loader::OnEntity);
        XML_SetExternalEntityRefHandler(m_parser, &Loader::OnExternalEntity);
        XML_SetParamEntityParsing(m_parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }
    ~Loader()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
    }
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Feeds the parser from read(buffer, size), which answers the bytes it stored, 0 at the
    // end, or a negative number when reading failed.
    template <class Read> ContentLoadResult Run(Read&& read)
    {
        m_sink.Begin();
        if (!m_parser)
            return Failure(ContentLoadStatus::OutOfMemory, "out of memory");
        // Expat rescans an unfinished token from its start on every call; when a call makes no
        // progress (a long value), the next chunk doubles, so that a long token costs linear time.
        constexpr std::size_t kChunk = 1 << 17;
        constexpr std::size_t kLargestChunk = 1 << 28;
        std::size_t chunk = kChunk;
        std::uint64_t total = 0;
        for (;;) {
            // Reading one byte past the limit tells a file that is exactly at it from a longer one.
            const std::uint64_t room = m_limits.max_bytes - total;
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, room + (room < UINT64_MAX)));
            void* buffer = nullptr;
            if (m_flattener) {
                // Left uninitialised: a long value's chunk is large, and read fills what it uses.
                if (m_raw_size < want) {
                    m_raw.reset(new char[want]);
                    m_raw_size = want;
                }
                buffer = m_raw.get();
            } else {
                buffer = XML_GetBuffer(m_parser, static_cast<int>(want));
                if (!buffer)
                    return Failure(ContentLoadStatus::OutOfMemory, "out of memory");
            }
            const long long got = read(static_cast<char*>(buffer), want);
            if (got < 0)
                return Failure(ContentLoadStatus::CannotRead, std::string("cannot read: ") + std::strerror(errno));
            const auto count = static_cast<std::uint64_t>(got);
            if (count > room) {
                if (!Parse(buffer, room, false))
                    return m_result;
                return Fail(ContentLoadStatus::TooBig,
                            "input larger than the limit of " + std::to_string(m_limits.max_bytes) + " bytes");
            }
            // The parser honours a byte order mark over the encoding it was given.
            if (total == 0 && count >= 2 && IsUtf16Mark(static_cast<const unsigned char*>(buffer)))
                return Fail(ContentLoadStatus::MalformedXml, "a UTF-16 byte order mark; the format is UTF-8");
            total += count;
            const std::uint64_t events = m_events;
            if (!Parse(buffer, count, count == 0))
                return m_result;
            if (count == 0)
                break;
            chunk = m_events == events ? std::min(chunk * 2, kLargestChunk) : kChunk;
        }
        if (!m_top_ended)
            return Fail(ContentLoadStatus::MissingValue, "no top node in <content>");
        return m_result;
    }

    // Sets a fault that has no place in the text, leaving line and column at 0. It neither stops
    // the parser nor sets m_failed, so the caller must return straight away. LoadContentFile uses
    // it before Run for a file that does not open.
    ContentLoadResult Failure(ContentLoadStatus status, std::string description)
    {
        m_result.status = status;
        m_result.description = std::move(description);
        return m_result;
    }

private:
    // The path is Start, Document, InNode, AfterTop, End. From InNode a value goes to InValue and
    // back, and a symbol list to InList, with InItem for each item. InNode stands for every
    // nesting depth; the depth itself is the size of m_nodes.
    enum class Where : std::uint8_t { Start, Document, InNode, InValue, InList, InItem, AfterTop, End };

    // Which attributes an element takes.
    enum : unsigned { kK = 1, kV = 2, kW = 4, kH = 8, kNull = 16, kVersion = 32 };
    // A null pointer means the attribute is absent, while an empty value is a non-null pointer to
    // an empty string. The texts belong to expat and last just for the start callback, so whatever
    // is kept must be converted before it returns.
    struct Attributes {
        const char* k = nullptr;
        const char* v = nullptr;
        const char* w = nullptr;
        const char* h = nullptr;
        const char* null = nullptr;
        const char* version = nullptr;
    };

    // Parses size bytes read into buffer (the parser's own buffer, or the raw one the flattener
    // reads from).
    bool Parse(const void* buffer, std::uint64_t size, bool final)
    {
        std::size_t parsed = static_cast<std::size_t>(size);
        if (m_flattener) {
            const std::size_t room = parsed + parsed / 3 + 8;
            void* filtered = XML_GetBuffer(m_parser, static_cast<int>(room));
            if (!filtered) {
                Failure(ContentLoadStatus::OutOfMemory, "out of memory");
                return false;
            }
            parsed = m_flattener->Filter(static_cast<const char*>(buffer), parsed, static_cast<char*>(filtered), final);
        }
        const bool ok = XML_ParseBuffer(m_parser, static_cast<int>(parsed), final) != XML_STATUS_ERROR;
        if (m_flattener)
            m_flattener->ForgetLinesBefore(XML_GetCurrentLineNumber(m_parser));
        if (ok)
            return true;
        if (!m_failed) {
            const XML_Error code = XML_GetErrorCode(m_parser);
            m_result.status = ContentLoadStatus::MalformedXml;
            m_result.description = XML_ErrorString(code);
            Place();
        }
        return false;
    }

    // Puts the parser's place, as a place in the file, into the result.
    void Place()
    {
        m_result.line = XML_GetCurrentLineNumber(m_parser);
        m_result.column = XML_GetCurrentColumnNumber(m_parser) + 1;
        if (m_flattener)
            m_result.column = m_flattener->FileColumn(m_result.line, static_cast<std::uint64_t>(XML_GetCurrentByteIndex(m_parser)),
                                                      m_result.column);
    }

    // Records the fault at the parser's current place and stops the parse.
    ContentLoadResult Fail(ContentLoadStatus status, std::string description)
    {
        if (m_failed)
            return m_result;
        m_failed = true;
        m_result.status = status;
        m_result.description = std::move(description);
        Place();
        XML_StopParser(m_parser, XML_FALSE);
        m_sink.Discard();
        return m_result;
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        try {
            Flattener::Mark mark;
            if (self->m_flattener &&
                self->m_flattener->TakeRewritten(static_cast<std::uint64_t>(XML_GetCurrentByteIndex(self->m_parser)), mark)) {
                // The parser ends the rewritten tag at once; the loader keeps the nesting.
                self->m_skip_end = true;
                if (mark == Flattener::Mark::Close)
                    self->EndNodeTag();
                else
                    self->Start(name, atts);
                return;
            }
            self->Start(name, atts);
        } catch (...) {
            self->Fail(ContentLoadStatus::OutOfMemory, "out of memory");
        }
    }

    static void XMLCALL OnEnd(void* data, const XML_Char* name)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        if (self->m_skip_end) {
            self->m_skip_end = false;
            return;
        }
        try {
            // Filtered, the parser sees no node open: an end tag other than that of an empty
            // node, while a node is open, is one the parser would have found mismatched.
            if (self->m_flattener && self->m_where == Where::InNode && std::strcmp(name, "n") != 0) {
                self->FailMismatch();
                return;
            }
            self->End();
        } catch (...) {
            self->Fail(ContentLoadStatus::OutOfMemory, "out of memory");
        }
    }

    // No element of the format carries text, so this applies inside values and lists as well as
    // between nodes. Expat may deliver one run of text in several calls; each is checked by
    // itself.
    static void XMLCALL OnText(void* data, const XML_Char* text, int size)
    {
        auto* self = static_cast<Loader*>(data);
        if (self->m_failed)
            return;
        ++self->m_events;
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            if (c != '\n' && c != ' ' && c != '\t' && c != '\r') {
                self->Fail(ContentLoadStatus::UnexpectedText,
                           "text outside any value: \"" + Quote(std::string_view(text + i, static_cast<std::size_t>(size - i))) + "\"");
                return;
            }
        }
    }

    static void XMLCALL OnDeclaration(void* data, const XML_Char*, const XML_Char* encoding, int)
    {
        // encoding is null when the declaration does not name one, which is accepted.
        if (encoding && !IsUtf8Name(encoding))
            static_cast<Loader*>(data)->Fail(ContentLoadStatus::MalformedXml,
                                             "encoding \"" + Quote(encoding) + "\" declared; the format is UTF-8");
    }

    // Reads two bytes, so Run calls it just when the first chunk has at least two.
    static bool IsUtf16Mark(const unsigned char* bytes)
    {
        return (bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE);
    }

    // Ignores case. Both strings must end together, so neither utf nor utf-80 matches.
    static bool IsUtf8Name(const char* name)
    {
        const char* expected = "utf-8";
        for (; *name && *expected; ++name, ++expected)
            if (std::tolower(static_cast<unsigned char>(*name)) != *expected)
                return false;
        return *name == 0 && *expected == 0;
    }

    // Counts one more node or property; false (and the load fails) past the limit.
    bool CountEntry()
    {
        // Called before the entry is built, so a refused one costs no memory. With a limit of 3
        // the third entry passes and the fourth fails.
        if (++m_entry_count <= m_limits.max_entries)
            return true;
        Fail(ContentLoadStatus::TooManyEntries,
             "more nodes and properties than the limit of " + std::to_string(m_limits.max_entries));
        return false;
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        // Entities are declared inside a DOCTYPE, so stopping here keeps entity expansion out of
        // the load altogether.
        static_cast<Loader*>(data)->Fail(ContentLoadStatus::Refused, "DOCTYPE refused");
    }

    static void XMLCALL OnEntity(void* data, const XML_Char* name, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*)
    {
        // Should this run after OnDoctype has failed the load, Fail keeps the earlier fault.
        static_cast<Loader*>(data)->Fail(ContentLoadStatus::Refused, std::string("entity declaration refused: ") + Quote(name));
    }

    static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
    {
        // Expat passes the parser here instead of the user data. The error value makes it give up
        // the parse without anything being fetched.
        return XML_STATUS_ERROR;
    }

    // atts alternates names and values and ends with a null pointer. Expat refuses a repeated
    // attribute itself, so each field is set at most once.
    bool ReadAttributes(const XML_Char** atts, unsigned allowed, const char* tag, Attributes& out)
    {
        for (; *atts; atts += 2) {
            const char* name = atts[0];
            const char* value = atts[1];
            unsigned bit = 0;
            if (name[0] != 0 && name[1] == 0) {
                switch (name[0]) {
                case 'k': bit = kK; out.k = value; break;
                case 'v': bit = kV; out.v = value; break;
                case 'w': bit = kW; out.w = value; break;
                case 'h': bit = kH; out.h = value; break;
                default: break;
                }
            } else if (std::strcmp(name, "null") == 0) {
                bit = kNull;
                out.null = value;
            } else if (std::strcmp(name, "version") == 0) {
                bit = kVersion;
                out.version = value;
            }
            // One test covers two cases: a name the format does not have leaves bit at 0, and a
            // known name may not belong on this element. For w on an i32, the bit is 4 and allowed
            // is 1 | 2 = 3, so the result is 0 and the load fails.
            if ((bit & allowed) == 0) {
                Fail(ContentLoadStatus::UnknownAttribute,
                     "unknown attribute " + Quote(name) + " on <" + tag + ">");
                return false;
            }
        }
        return true;
    }

    // Answers false in every case, so that StartImage can return the call directly.
    bool Missing(const char* attribute, const char* tag)
    {
        Fail(ContentLoadStatus::MissingValue, std::string("missing attribute ") + attribute + " on <" + tag + ">");
        return false;
    }

    // Reads an attribute as a symbol, undoing the \\ and \xHH escapes. The text is scanned once:
    // its end and its hash are found together, and only a text with escapes is read again.
    bool ReadSymbol(const char* text, SymbolCache& cache, Symbol& out)
    {
        // Must arrive at the same hash as Symbol::HashText does for the same bytes. Otherwise a
        // symbol written with escapes and the same one written without them would be looked up
        // differently.
        Symbol::TextHasher hasher;
        const char* p = text;
        for (; *p && *p != '\\'; ++p)
            hasher.Add(static_cast<unsigned char>(*p));
        if (!*p) {
            out = cache.Get(std::string_view(text, static_cast<std::size_t>(p - text)), hasher.Finish());
            return true;
        }
        // p stands on the first backslash, so strlen covers just the part that has not been
        // scanned.
        const std::size_t size = static_cast<std::size_t>(p - text) + std::strlen(p);
        // The scratch string is a member so that its memory serves again for the next escaped
        // text.
        m_scratch.assign(text, static_cast<std::size_t>(p - text));
        for (std::size_t i = m_scratch.size(); i < size; ++i) {
            if (text[i] != '\\') {
                m_scratch += text[i];
                continue;
            }
            if (i + 1 < size && text[i + 1] == '\\') {
                m_scratch += '\\';
                ++i;
                continue;
            }
            // An escape needs three more characters after the backslash. In the four characters
            // \x0A, i is 0 and i + 3 is the last index; \x0 is too short and leaves high at -1.
            const int high = i + 3 < size && text[i + 1] == 'x' ? HexDigit(text[i + 2]) : -1;
            const int low = high >= 0 ? HexDigit(text[i + 3]) : -1;
            if (low < 0) {
                Fail(ContentLoadStatus::BadValue,
                     "bad escape in symbol: \"" + Quote(std::string_view(text + i, size - i)) + "\"");
                return false;
            }
            m_scratch += static_cast<char>(high * 16 + low);
            // Skips the x and the two digits; the loop's own step skips the backslash.
            i += 3;
        }
        // The hash is taken over the decoded bytes, since they are the key of the cache and the
        // table. The length comes from the string, so a decoded zero byte does not cut the symbol
        // short.
        out = cache.Get(m_scratch, Symbol::HashText(m_scratch));
        return true;
    }

    // To be called with a real fault: a value other than Range is reported as a bad number. For
    // i8, the text 300 is out of range and 12x is a bad number.
    void NumberFailure(NumberFault fault, const char* tag, const char* first, const char* last)
    {
        const std::string text = Quote(std::string_view(first, static_cast<std::size_t>(last - first)));
        if (fault == NumberFault::Range)
            Fail(ContentLoadStatus::OutOfRange, std::string("number out of range for ") + tag + ": " + text);
        else
            Fail(ContentLoadStatus::BadNumber, std::string("bad number for ") + tag + ": \"" + text + "\"");
    }

    // Reads the numbers of one value in order; they are separated by single spaces.
    class NumberReader {
    public:
        // Keeps pointers into the attribute text and copies nothing, so it must not outlive the
        // start callback. An empty text is exhausted from the outset: Next fails on it, while Done
        // accepts it, as an empty point list needs.
        NumberReader(Loader& loader, const char* tag, const char* text)
            : m_loader(loader), m_tag(tag), m_text(text), m_p(text), m_end(text + std::strlen(text)),
              m_exhausted(m_p == m_end)
        {
        }
        template <class T> bool Next(T& out)
        {
            if (m_exhausted) {
                m_loader.Fail(ContentLoadStatus::BadValue,
                              std::string("too few numbers for ") + m_tag + ": \"" + Quote(m_text) + "\"");
                return false;
            }
            const char* last = static_cast<const char*>(std::memchr(m_p, ' ', static_cast<std::size_t>(m_end - m_p)));
            if (!last)
                last = m_end;
            const NumberFault fault = ParseNumber(m_p, last, out);
            if (fault != NumberFault::None) {
                m_loader.NumberFailure(fault, m_tag, m_p, last);
                return false;
            }
            // The reader is exhausted when a number runs up to the end, not when a space does. So
            // a trailing space leaves an empty piece behind, which Next refuses as a bad number
            // and Done as one number too many. A double space gives an empty piece in the middle.
            m_exhausted = last == m_end;
            m_p = m_exhausted ? last : last + 1;
            return true;
        }
        // Must follow the last Next, otherwise surplus numbers would go unnoticed.
        bool Done()
        {
            if (!m_exhausted) {
                m_loader.Fail(ContentLoadStatus::BadValue,
                              std::string("too many numbers for ") + m_tag + ": \"" + Quote(m_text) + "\"");
                return false;
            }
            return true;
        }

    private:
        Loader& m_loader;
        const char* m_tag;
        const char* m_text;
        const char* m_p;
        const char* m_end;
        bool m_exhausted;
    };

    template <class T> void Push(const Symbol& name, T value) { m_sink.Property(name, std::move(value)); }

    // T sets the accepted range: for a std::uint8_t, 255 passes, while 256 and -1 are out of
    // range. The entry is pushed after the whole text has parsed.
    template <class T> bool Scalar(const Symbol& name, const char* tag, const char* text)
    {
        T value{};
        const char* last = text + std::strlen(text);
        const NumberFault fault = ParseNumber(text, last, value);
        if (fault != NumberFault::None) {
            NumberFailure(fault, tag, text, last);
            return false;
        }
        Push(name, value);
        return true;
    }

    void Start(const char* tag, const XML_Char** atts)
    {
        const ElementInfo info = Classify(tag);
        // Checked before the state, so an unknown tag is reported as such wherever it stands.
        if (info.kind == ElementKind::Unknown) {
            Fail(ContentLoadStatus::UnknownTag, "unknown element <" + Quote(tag) + ">");
            return;
        }
        // The first switch settles the states that take one kind of child or none. Document,
        // AfterTop and InNode go on to the second switch, which decides by the kind of element.
        switch (m_where) {
        case Where::Start:
            if (info.kind != ElementKind::Content) {
                Fail(ContentLoadStatus::MisplacedElement,
                     std::string("the document element must be <content>, not <") + tag + ">");
                return;
            }
            StartDocument(atts);
            return;
        case Where::Document:
        case Where::AfterTop:
        case Where::InNode:
            break;
        case Where::InValue:
            Fail(ContentLoadStatus::MisplacedElement,
                 std::string("element <") + tag + "> inside the value <" + m_value_tag + ">");
            return;
        case Where::InList:
            if (info.kind == ElementKind::Item) {
                StartItem(atts);
                return;
            }
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> inside <sl>; only <e> may stand there");
            return;
        case Where::InItem:
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> inside <e>");
            return;
        case Where::End:
            Fail(ContentLoadStatus::MisplacedElement, std::string("element <") + tag + "> after the document");
            return;
        }
        switch (info.kind) {
        case ElementKind::Node:
            // Document and InNode both take a node, as the top one and as a child. After the top
            // node is closed there is no place for another.
            if (m_where == Where::AfterTop) {
                Fail(ContentLoadStatus::MisplacedElement, "a second top node in <content>");
                return;
            }
            StartNode(atts);
            return;
        case ElementKind::Value:
            if (m_where != Where::InNode) {
                Fail(ContentLoadStatus::MisplacedElement, std::string("property <") + tag + "> outside any node");
                return;
            }
            // Passes the literal from TagOf instead of the parser's tag text, because m_value_tag
            // keeps the pointer after this callback has returned.
            StartValue(info.type, TagOf(info.type), atts);
            return;
        case ElementKind::Item:
            Fail(ContentLoadStatus::MisplacedElement, "item <e> outside a symbol list <sl>");
            return;
        case ElementKind::Content:
            Fail(ContentLoadStatus::MisplacedElement, "<content> inside the document");
            return;
        case ElementKind::Unknown:
            return;
        }
    }

    void StartDocument(const XML_Char** atts)
    {
        Attributes a;
        if (!ReadAttributes(atts, kVersion, "content", a))
            return;
        if (!a.version) {
            Missing("version", "content");
            return;
        }
        // Compares text, not numbers, so 1.0 or 01 is refused as well.
        if (std::strcmp(a.version, kFormatVersion) != 0) {
            Fail(ContentLoadStatus::UnsupportedVersion, "unsupported format version \"" + Quote(a.version) + "\"");
            return;
        }
        m_where = Where::Document;
    }

    // A node end tag that the flattener rewrote: it ends the innermost element only if that is
    // a node.
    void EndNodeTag()
    {
        if (m_where != Where::InNode) {
            FailMismatch();
            return;
        }
        End();
    }

    // The fault the parser reports for an end tag that does not end the innermost element, at
    // the place it reports it: the tag's name, after "</".
    void FailMismatch()
    {
        Fail(ContentLoadStatus::MalformedXml, XML_ErrorString(XML_ERROR_TAG_MISMATCH));
        m_result.column += 2;
    }

    void StartNode(const XML_Char** atts)
    {
        if (m_depth >= m_limits.max_depth) {
            Fail(ContentLoadStatus::TooDeep, "nodes nested deeper than the limit of " + std::to_string(m_limits.max_depth));
            return;
        }
        if (m_can_flatten && m_depth >= kFlattenDepth) {
            m_wants_flattening = true;
            Fail(ContentLoadStatus::TooDeep, "read again flattened");
            return;
        }
        if (!CountEntry())
            return;
        Attributes a;
        if (!ReadAttributes(atts, kK, "n", a))
            return;
        if (!a.k) {
            Missing("k", "n");
            return;
        }
        Symbol name;
        if (!ReadSymbol(a.k, m_names, name))
            return;
        ++m_depth;
        m_sink.StartNode(name);
        m_where = Where::InNode;
    }

    void StartItem(const XML_Char** atts)
    {
        Attributes a;
        if (!ReadAttributes(atts, kV, "e", a))
            return;
        if (!a.v) {
            Missing("v", "e");
            return;
        }
        Symbol value;
        if (!ReadSymbol(a.v, m_values, value))
            return;
        // Items gather in m_list instead of m_entries, and End turns them into one property when
        // the list closes.
        m_list.push_back(value);
        m_where = Where::InItem;
    }

    void StartValue(ContentValueType type, const char* tag, const XML_Char** atts)
    {
        using T = ContentValueType;
        if (!CountEntry())
            return;
        // An image may carry its size, data or a null mark; a symbol list has its values in child
        // elements and so takes no v.
        const unsigned allowed = type == T::Image ? kK | kV | kW | kH | kNull : type == T::SymbolList ? kK : kK | kV;
        Attributes a;
        if (!ReadAttributes(atts, allowed, tag, a))
            return;
        if (!a.k) {
            Missing("k", tag);
            return;
        }
        Symbol name;
        if (!ReadSymbol(a.k, m_names, name))
            return;
        m_value_tag = tag;
        // The items arrive in later callbacks, so just the name is kept here and the property is
        // pushed in End. Other values are complete in their attributes and are pushed at once.
        if (type == T::SymbolList) {
            m_list_name = name;
            m_list.clear();
            m_where = Where::InList;
            return;
        }
        if (type == T::Image) {
            if (StartImage(name, a))
                m_where = Where::InValue;
            return;
        }
        // Tests for absence alone: an empty v is present and makes, for example, an empty symbol.
        if (!a.v) {
            Missing("v", tag);
            return;
        }
        const char* v = a.v;
        // Stays false on each failing path below, and those paths have already recorded their
        // fault.
        bool ok = false;
        switch (type) {
        case T::Symbol: {
            Symbol value;
            ok = ReadSymbol(v, m_values, value);
            if (ok)
                Push(name, value);
            break;
        }
        case T::Bool:
            // The second character is read just when the first is a digit 0 or 1, so an empty text
            // is not read past its terminator.
            ok = (v[0] == '0' || v[0] == '1') && v[1] == 0;
            if (ok)
                Push(name, v[0] == '1');
            else
                Fail(ContentLoadStatus::BadValue, "bad value for b: \"" + Quote(v) + "\"; expected 0 or 1");
            break;
        case T::Int8: ok = Scalar<std::int8_t>(name, tag, v); break;
        case T::UInt8: ok = Scalar<std::uint8_t>(name, tag, v); break;
        case T::Int16: ok = Scalar<std::int16_t>(name, tag, v); break;
        case T::UInt16: ok = Scalar<std::uint16_t>(name, tag, v); break;
        case T::Int32: ok = Scalar<std::int32_t>(name, tag, v); break;
        case T::UInt32: ok = Scalar<std::uint32_t>(name, tag, v); break;
        case T::Int64: ok = Scalar<std::int64_t>(name, tag, v); break;
        case T::UInt64: ok = Scalar<std::uint64_t>(name, tag, v); break;
        case T::Float: ok = Scalar<float>(name, tag, v); break;
        case T::Double: ok = Scalar<double>(name, tag, v); break;
        case T::Color: {
            NumberReader in(*this, tag, v);
            Color c;
            // The chain stops at the first failure, so the numbers are read in this order and
            // later calls do not run on a faulty text.
            ok = in.Next(c.r) && in.Next(c.g) && in.Next(c.b) && in.Next(c.a) && in.Done();
            if (ok)
                Push(name, c);
            break;
        }
        case T::DPoint2D: {
            NumberReader in(*this, tag, v);
            DPoint2D p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::DVec3: {
            NumberReader in(*this, tag, v);
            DVec3 p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::DPoint3D: {
            NumberReader in(*this, tag, v);
            DPoint3D p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::FVec3: {
            NumberReader in(*this, tag, v);
            FVec3 p;
            ok = in.Next(p.x) && in.Next(p.y) && in.Next(p.z) && in.Done();
            if (ok)
                Push(name, p);
            break;
        }
        case T::Location: {
            NumberReader in(*this, tag, v);
            Location l;
            ok = true;
            // The rotation comes first, row by row, then the position. After a failure the loop
            // still visits the remaining rows, but ok stops it from reading on.
            for (FVec3& row : l.rotation.rows)
                ok = ok && in.Next(row.x) && in.Next(row.y) && in.Next(row.z);
            ok = ok && in.Next(l.position.x) && in.Next(l.position.y) && in.Next(l.position.z) && in.Done();
            if (ok)
                Push(name, l);
            break;
        }
        case T::PointList: {
            const std::size_t size = std::strlen(v);
            // Numbers are separated by single spaces, so there is one more number than spaces: 1 2
            // 3 4 has three spaces, four numbers and two points. Empty text has no numbers and
            // gives an empty list.
            const std::size_t numbers = size == 0 ? 0 : static_cast<std::size_t>(std::count(v, v + size, ' ')) + 1;
            // Checked before parsing, so a half point is reported as an odd count and not as too
            // few numbers.
            if (numbers % 2 != 0) {
                Fail(ContentLoadStatus::BadValue, "odd count of coordinates for pl: \"" + Quote(v) + "\"");
                break;
            }
            PointList points;
            points.reserve(numbers / 2);
            NumberReader in(*this, tag, v);
            ok = true;
            for (std::size_t i = 0; ok && i < numbers / 2; ++i) {
                DPoint2D p;
                ok = in.Next(p.x) && in.Next(p.y);
                // The point is added even when reading it failed; ok is false then, and the whole
                // list is dropped.
                points.push_back(p);
            }
            ok = ok && in.Done();
            if (ok)
                Push(name, std::move(points));
            break;
        }
        // Images and symbol lists have returned above, and a node goes to StartNode, so these
        // cases are here to complete the switch.
        case T::Image:
        case T::SymbolList:
        case T::Node:
            break;
        }
        // An element stands open until its end tag, and no child may appear in it meanwhile.
        if (ok)
            m_where = Where::InValue;
    }

    bool StartImage(const Symbol& name, const Attributes& a)
    {
        // A null image is a property of its own, distinct from an absent one. The mark takes no
        // other value than 1 and excludes size and data.
        if (a.null) {
            if (std::strcmp(a.null, "1") != 0 || a.w || a.h || a.v) {
                Fail(ContentLoadStatus::BadValue, "an <img> with null=\"1\" takes no w, h or v");
                return false;
            }
            Push(name, ImagePtr());
            return true;
        }
        if (!a.w)
            return Missing("w", "img");
        if (!a.h)
            return Missing("h", "img");
        if (!a.v)
            return Missing("v", "img");
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        // Both dimensions go through the same parse, width first; a negative or too large one is
        // reported as out of range for img.
        for (auto [text, out] : {std::pair{a.w, &width}, std::pair{a.h, &height}}) {
            const char* last = text + std::strlen(text);
            const NumberFault fault = ParseInteger(text, last, *out);
            if (fault != NumberFault::None) {
                NumberFailure(fault, "img", text, last);
                return false;
            }
        }
        std::vector<std::uint8_t> bytes;
        if (!DecodeBase64(a.v, bytes)) {
            Fail(ContentLoadStatus::BadValue, "bad base64 in <img>: \"" + Quote(a.v) + "\"");
            return false;
        }
        Push(name, ImagePtr(new zelimg::Image(std::move(bytes), width, height)));
        return true;
    }

    void End()
    {
        switch (m_where) {
        case Where::InValue:
            m_where = Where::InNode;
            return;
        case Where::InItem:
            m_where = Where::InList;
            return;
        case Where::InList:
            Push(m_list_name, SymbolList(m_list.begin(), m_list.end()));
            m_list.clear();
            m_where = Where::InNode;
            return;
        case Where::InNode:
            --m_depth;
            m_sink.EndNode();
            if (m_depth == 0) {
                m_top_ended = true;
                m_where = Where::AfterTop;
            }
            return;
        case Where::Document:
            Fail(ContentLoadStatus::MissingValue, "no top node in <content>");
            return;
        case Where::AfterTop:
            m_where = Where::End;
            return;
        case Where::Start:
        case Where::End:
            return;
        }
    }

public:
    // Nodes nest no deeper than this in figures; deeper input is read again through the flattener.
    static constexpr std::size_t kFlattenDepth = 1024;
    bool WantsFlattening() const { return m_wants_flattening; }

private:
    ContentFileLimits m_limits;
    ContentSink& m_sink;
    bool m_can_flatten;
    bool m_wants_flattening = false;
    bool m_skip_end = false; // the parser's end of a tag the flattener rewrote comes next
    std::unique_ptr<Flattener> m_flattener;
    std::unique_ptr<char[]> m_raw; // what the flattener reads
    std::size_t m_raw_size = 0;
    XML_Parser m_parser = nullptr;
    ContentLoadResult m_result;
    bool m_failed = false;
    std::uint64_t m_events = 0;
    Where m_where = Where::Start;
    std::uint64_t m_depth = 0; // nodes open
    bool m_top_ended = false;
    // Names the open value in the message about a misplaced child; it points to a literal from
    // TagOf.
    const char* m_value_tag = "";
    Symbol m_list_name;
    std::vector<Symbol> m_list;
    std::string m_scratch;
    std::uint64_t m_entry_count = 0;
    // Names and values have separate caches, so that many different values do not displace the
    // recurring names.
    SymbolCache m_names{1024};
    SymbolCache m_values{8192};
};

} // namespace

const char* ContentLoadStatusName(ContentLoadStatus status)
{
    switch (status) {
    case ContentLoadStatus::Ok: return "ok";
    case ContentLoadStatus::CannotRead: return "cannot read";
    case ContentLoadStatus::TooBig: return "too big";
    case ContentLoadStatus::TooDeep: return "too deep";
    case ContentLoadStatus::TooManyEntries: return "too many entries";
    case ContentLoadStatus::MalformedXml: return "malformed XML";
    case ContentLoadStatus::Refused: return "refused";
    case ContentLoadStatus::UnsupportedVersion: return "unsupported version";
    case ContentLoadStatus::UnknownTag: return "unknown tag";
    case ContentLoadStatus::MisplacedElement: return "misplaced element";
    case ContentLoadStatus::UnexpectedText: return "unexpected text";
    case ContentLoadStatus::UnknownAttribute: return "unknown attribute";
    case ContentLoadStatus::MissingValue: return "missing value";
    case ContentLoadStatus::BadNumber: return "bad number";
    case ContentLoadStatus::OutOfRange: return "out of range";
    case ContentLoadStatus::BadValue: return "bad value";
    case ContentLoadStatus::OutOfMemory: return "out of memory";
    }
    // Reached for a number outside the enumerators, so the answer is a valid string in any case.
    return "unknown";
}

namespace {

// The fault of a load that did not begin.
ContentLoadResult Failure(ContentLoadStatus status, std::string description)
{
    ContentLoadResult result;
    result.status = status;
    result.description = std::move(description);
    return result;
}

ContentLoadResult ReadFile(const std::string& path, ContentSink& sink, const ContentFileLimits& limits)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Failure(ContentLoadStatus::CannotRead, std::string("cannot open: ") + std::strerror(errno));
    struct stat info {};
    const bool stated = ::fstat(fd, &info) == 0;
    if (stated && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Failure(ContentLoadStatus::CannotRead, "cannot read: is a directory");
    }
    auto read = [fd](char* buffer, std::size_t size) -> long long {
        for (;;) {
            const ssize_t got = ::read(fd, buffer, size);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    };
    // A regular file can be read again from its start; a pipe is read once, unfiltered.
    const bool rereadable = stated && S_ISREG(info.st_mode);
    ContentLoadResult result;
    bool again = false;
    {
        Loader loader(limits, sink, false, rereadable);
        result = loader.Run(read);
        again = loader.WantsFlattening();
    }
    if (again) {
        if (::lseek(fd, 0, SEEK_SET) == 0) {
            result = Loader(limits, sink, true, false).Run(read);
        } else {
            sink.Discard();
            result = Failure(ContentLoadStatus::CannotRead, std::string("cannot read: ") + std::strerror(errno));
        }
    }
    ::close(fd);
    return result;
}

ContentLoadResult ReadText(std::string_view text, ContentSink& sink, const ContentFileLimits& limits)
{
    std::size_t offset = 0;
    auto read = [&text, &offset](char* buffer, std::size_t size) -> long long {
        const std::size_t n = std::min(size, text.size() - offset);
        std::memcpy(buffer, text.data() + offset, n);
        offset += n;
        return static_cast<long long>(n);
    };
    {
        Loader loader(limits, sink, false, true);
        ContentLoadResult result = loader.Run(read);
        if (!loader.WantsFlattening())
            return result;
    }
    offset = 0;
    return Loader(limits, sink, true, false).Run(read);
}

} // namespace

ContentLoadResult LoadContentFile(const std::string& path, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits)
{
    TreeSink tree;
    const ContentLoadResult result = ReadFile(path, tree, limits);
    out = result ? tree.TakeTop() : nullptr;
    return result;
}

ContentLoadResult LoadContentText(std::string_view text, SmartPtr<SerializedContentElement>& out,
                                  const ContentFileLimits& limits)
{
    TreeSink tree;
    const ContentLoadResult result = ReadText(text, tree, limits);
    out = result ? tree.TakeTop() : nullptr;
    return result;
}

ContentLoadResult VisitContentFile(const std::string& path, SerializedContentVisitor& visitor,
                                   const ContentFileLimits& limits)
{
    VisitingSink sink(visitor);
    const ContentLoadResult result = ReadFile(path, sink, limits);
    if (result)
        sink.Finish();
    return result;
}

ContentLoadResult VisitContentText(std::string_view text, SerializedContentVisitor& visitor,
                                   const ContentFileLimits& limits)
{
    VisitingSink sink(visitor);
    const ContentLoadResult result = ReadText(text, sink, limits);
    if (result)
        sink.Finish();
    return result;
}

} // namespace zelk
