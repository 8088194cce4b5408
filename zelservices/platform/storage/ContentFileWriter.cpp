// Writing trees in the content file encoding: a streaming writer behind the file, stream and
// text forms.
#include <zelservices/platform/storage/ContentFile.h>

#include <zelservices/platform/storage/ContentFileCodec.h>
#include <zelservices/platform/storage/ContentValueText.h>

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
    Writer(Sink sink, void* context) : m_sink(sink), m_context(context)
    {
        if (m_sink)
            m_out.reserve(kFlushAt + 4096);
    }

    // Writes the whole document; false when the sink refused data.
    bool Write(const SerializedContentElement& top)
    {
        m_out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<content version=\"";
        m_out += kFormatVersion;
        m_out += "\">\n";
        struct Frame {
            const SerializedContentElement* node;
            std::size_t next;
        };
        std::vector<Frame> stack;
        auto open = [this, &stack](const SerializedContentElement& node) {
            m_out += "<n k=\"";
            AppendEscaped(m_out, node.GetName().view());
            if (node.GetEntryCount() == 0) {
                m_out += "\"/>\n";
                return;
            }
            m_out += "\">\n";
            stack.push_back({&node, 0});
        };
        open(top);
        while (!stack.empty() && m_ok) {
            Frame& frame = stack.back();
            if (frame.next == frame.node->GetEntryCount()) {
                m_out += "</n>\n";
                stack.pop_back();
                continue;
            }
            const ContentEntry& entry = frame.node->GetEntry(frame.next++);
            if (const SerializedContentElement* child = entry.GetNode())
                open(*child);
            else
                Property(entry);
            if (m_sink && m_out.size() >= kFlushAt)
                Flush();
        }
        m_out += "</content>\n";
        if (m_sink)
            Flush();
        return m_ok;
    }

    std::string TakeText() { return std::move(m_out); }

private:
    static constexpr std::size_t kFlushAt = 1 << 16;

    void Flush()
    {
        if (m_ok && !m_out.empty())
            m_ok = m_sink(m_context, m_out.data(), m_out.size());
        m_out.clear();
    }

    template <class T> void Numbers(const T& first) { AppendNumber(m_out, first); }
    template <class T, class... Rest> void Numbers(const T& first, const Rest&... rest)
    {
        AppendNumber(m_out, first);
        m_out += ' ';
        Numbers(rest...);
    }

    void Property(const ContentEntry& entry)
    {
        using T = ContentValueType;
        const T type = entry.GetType();
        m_out += '<';
        m_out += TagOf(type);
        m_out += " k=\"";
        AppendEscaped(m_out, entry.GetName().view());
        m_out += '"';
        switch (type) {
        case T::Symbol:
            m_out += " v=\"";
            AppendEscaped(m_out, entry.Get<Symbol>().view());
            break;
        case T::Bool:
            m_out += entry.Get<bool>() ? " v=\"1" : " v=\"0";
            break;
#define ZEL_SCALAR(tag, type)                                                                      \
    case T::tag:                                                                                   \
        m_out += " v=\"";                                                                          \
        AppendNumber(m_out, entry.Get<type>());                                                    \
        break;
            ZEL_SCALAR(Int8, std::int8_t)
            ZEL_SCALAR(UInt8, std::uint8_t)
            ZEL_SCALAR(Int16, std::int16_t)
            ZEL_SCALAR(UInt16, std::uint16_t)
            ZEL_SCALAR(Int32, std::int32_t)
            ZEL_SCALAR(UInt32, std::uint32_t)
            ZEL_SCALAR(Int64, std::int64_t)
            ZEL_SCALAR(UInt64, std::uint64_t)
            ZEL_SCALAR(Float, float)
            ZEL_SCALAR(Double, double)
#undef ZEL_SCALAR
        case T::Color: {
            const Color& c = entry.Get<Color>();
            m_out += " v=\"";
            Numbers(c.r, c.g, c.b, c.a);
            break;
        }
        case T::DPoint2D: {
            const DPoint2D& p = entry.Get<DPoint2D>();
            m_out += " v=\"";
            Numbers(p.x, p.y);
            break;
        }
        case T::DVec3: {
            const DVec3& v = entry.Get<DVec3>();
            m_out += " v=\"";
            Numbers(v.x, v.y, v.z);
            break;
        }
        case T::DPoint3D: {
            const DPoint3D& p = entry.Get<DPoint3D>();
            m_out += " v=\"";
            Numbers(p.x, p.y, p.z);
            break;
        }
        case T::FVec3: {
            const FVec3& v = entry.Get<FVec3>();
            m_out += " v=\"";
            Numbers(v.x, v.y, v.z);
            break;
        }
        case T::Location: {
            const Location& l = entry.Get<Location>();
            m_out += " v=\"";
            for (const FVec3& row : l.rotation.rows) {
                Numbers(row.x, row.y, row.z);
                m_out += ' ';
            }
            Numbers(l.position.x, l.position.y, l.position.z);
            break;
        }
        case T::Image: {
            const ImagePtr& image = entry.Get<ImagePtr>();
            if (!image) {
                m_out += " null=\"1\"/>\n";
                return;
            }
            m_out += " w=\"";
            AppendNumber(m_out, image->GetWidth());
            m_out += "\" h=\"";
            AppendNumber(m_out, image->GetHeight());
            m_out += "\" v=\"";
            AppendBase64(m_out, image->GetBytes());
            break;
        }
        case T::PointList: {
            const PointList& points = entry.Get<PointList>();
            m_out += " v=\"";
            for (std::size_t i = 0; i < points.size(); ++i) {
                if (i)
                    m_out += ' ';
                Numbers(points[i].x, points[i].y);
            }
            break;
        }
        case T::SymbolList: {
            const SymbolList& symbols = entry.Get<SymbolList>();
            if (symbols.empty()) {
                m_out += "/>\n";
                return;
            }
            m_out += '>';
            for (const Symbol& s : symbols) {
                m_out += "<e v=\"";
                AppendEscaped(m_out, s.view());
                m_out += "\"/>";
            }
            m_out += "</sl>\n";
            return;
        }
        case T::Node:
            return;
        }
        m_out += "\"/>\n";
    }

    Sink m_sink;
    void* m_context;
    std::string m_out;
    bool m_ok = true;
};

} // namespace

OutputFileResult SaveContentFile(const SerializedContentElement& top, const std::string& path)
{
    OutputFile file;
    if (OutputFileResult opened = file.Open(path); !opened)
        return opened;
    auto sink = [](void* context, const char* data, std::size_t size) {
        return static_cast<OutputFile*>(context)->Write(data, size);
    };
    try {
        Writer writer(sink, &file);
        writer.Write(top);
    } catch (const std::bad_alloc&) {
        file.Fail(OutputFileStatus::OutOfMemory, "out of memory");
    }
    return file.Commit();
}

void WriteContent(const SerializedContentElement& top, std::ostream& out)
{
    auto sink = [](void* context, const char* data, std::size_t size) {
        auto& stream = *static_cast<std::ostream*>(context);
        stream.write(data, static_cast<std::streamsize>(size));
        return static_cast<bool>(stream);
    };
    Writer writer(sink, &out);
    writer.Write(top);
}

std::string WriteContentText(const SerializedContentElement& top)
{
    Writer writer(nullptr, nullptr);
    writer.Write(top);
    return writer.TakeText();
}

} // namespace zelk
