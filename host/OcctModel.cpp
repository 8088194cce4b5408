#include "host/OcctModel.h"

#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Static.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <STEPCAFControl_Writer.hxx>
#include <STEPControl_StepModelType.hxx>
#include <STEPControl_Writer.hxx>
#include <StepData_Protocol.hxx>
#include <StepData_StepModel.hxx>
#include <StepData_StepWriter.hxx>
#include <TopoDS_Compound.hxx>
#include <XSControl_WorkSession.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TCollection_ExtendedString.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_Location.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <zelservices/platform/storage/OutputFile.h>

#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <ostream>
#include <streambuf>

namespace zelhost {
namespace {

// Largest model file read, so that a hostile file cannot exhaust memory before parsing starts.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t(2) << 30;

enum class Sniffed { Step, Brep, Other };

// What the file's first bytes say it is (the extension is not trusted).
Sniffed SniffFormat(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head - 1);
    const std::string text(head, static_cast<std::size_t>(in.gcount()));
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return Sniffed::Other;
    const std::string_view lead = std::string_view(text).substr(start);
    if (lead.starts_with("ISO-10303-21"))
        return Sniffed::Step;
    if (lead.starts_with("DBRep_DrawableShape") || lead.starts_with("CASCADE Topology"))
        return Sniffed::Brep;
    return Sniffed::Other;
}

std::string LabelName(const TDF_Label& label)
{
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name))
        return std::string();
    return TCollection_AsciiString(name->Get()).ToCString();
}

// An id path segment: the name with the separator replaced.
std::string Segment(std::string name)
{
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name.empty() ? std::string("unnamed") : name;
}

bool HoldsSolid(const TopoDS_Shape& shape)
{
    return !shape.IsNull() && TopExp_Explorer(shape, TopAbs_SOLID).More();
}

enum class Probe { Read, NotRead, Crashed, TimedOut, NoChild };

std::string FormatSeconds(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Runs read(message) in a child process with its output discarded and waits at most seconds
// for it; a message the child's read gave back comes through a pipe. The child leaves with
// _exit, so that nothing of this process (buffers, exit handlers, the leak checker) runs twice.
template <class Reader> Probe ProbeInChild(Reader read, double seconds, int& signal, std::string& message)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return Probe::NoChild;
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return Probe::NoChild;
    }
    if (child == 0) {
        ::close(channel[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
        }
        bool ok = false;
        std::string said;
        try {
            ok = read(said);
        } catch (...) {
            ok = false;
        }
        for (std::size_t written = 0; written < said.size();) {
            const ssize_t n = ::write(channel[1], said.data() + written, said.size() - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        ::_exit(ok ? 0 : 3);
    }
    ::close(channel[1]);
    // The message is short; the pipe holds it until the child has gone.
    auto collect = [&] {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
            message.append(buffer, static_cast<std::size_t>(n));
        ::close(channel[0]);
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto pause = std::chrono::microseconds(200);
    int status = 0;
    while (true) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            break;
        if (done < 0 && errno != EINTR) {
            ::close(channel[0]);
            return Probe::NoChild;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            ::close(channel[0]);
            return Probe::TimedOut;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(20'000));
    }
    collect();
    if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
        return Probe::Crashed;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Probe::Read : Probe::NotRead;
}

} // namespace

void QuietOcctMessages()
{
    static const bool quiet = [] {
        Message::DefaultMessenger()->ChangePrinters().Clear();
        Interface_Static::SetIVal("write.step.verbose", 0);
        Interface_Static::SetIVal("read.step.verbose", 0);
        return true;
    }();
    (void)quiet;
}

std::string SolidFingerprint(const TopoDS_Shape& solid)
{
    TopTools_IndexedMapOfShape faces, edges, vertices;
    TopExp::MapShapes(solid, TopAbs_FACE, faces);
    TopExp::MapShapes(solid, TopAbs_EDGE, edges);
    TopExp::MapShapes(solid, TopAbs_VERTEX, vertices);
    GProp_GProps props;
    BRepGProp::LinearProperties(solid, props);
    char text[96];
    std::snprintf(text, sizeof text, "F%dE%dV%dL%.6g", faces.Extent(), edges.Extent(), vertices.Extent(), props.Mass());
    return text;
}

OcctModel::OcctModel() = default;
OcctModel::~OcctModel() = default;
OcctModel::OcctModel(OcctModel&&) noexcept = default;
OcctModel& OcctModel::operator=(OcctModel&&) noexcept = default;

bool OcctModel::Read(const std::string& path, std::string& message)
{
    m_parts.clear();
    m_step_paths.clear();
    m_document.Nullify();
    m_top.Nullify();
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        message = "cannot read \"" + path + "\": no such file";
        return false;
    }
    if (std::filesystem::file_size(path, error) > kMaxModelBytes) {
        message = "cannot read \"" + path + "\": the file is too large";
        return false;
    }
    QuietOcctMessages();
    const Sniffed format = SniffFormat(path);
    if (format == Sniffed::Other) {
        message = "\"" + path + "\" is not a STEP or BREP model";
        return false;
    }
    const bool step = format == Sniffed::Step;
    if (m_read_time_limit > 0) {
        int signal = 0;
        std::string said;
        switch (ProbeInChild([&](std::string& out) { return ReadHere(path, step, out); }, m_read_time_limit, signal,
                             said)) {
        case Probe::Crashed:
            message = "cannot read \"" + path + "\": the " + (step ? "STEP" : "BREP") +
                      " reader crashed on it (signal " + std::to_string(signal) + ")";
            return false;
        case Probe::TimedOut:
            message = "cannot read \"" + path + "\": reading it took longer than " + FormatSeconds(m_read_time_limit);
            return false;
        case Probe::NotRead:
            message = said.empty() ? "cannot read \"" + path + "\"" : said;
            return false;
        case Probe::Read:
        case Probe::NoChild: break;
        }
    }
    const bool read = ReadHere(path, step, message);
    if (!read) {
        m_parts.clear();
        m_step_paths.clear();
        m_document.Nullify();
        m_top.Nullify();
    }
    return read;
}

bool OcctModel::ReadHere(const std::string& path, bool step, std::string& message)
{
    bool read = false;
    try {
        read = step ? ReadStep(path, message) : ReadBrep(path, message);
    } catch (const Standard_Failure& failure) {
        message = "cannot read \"" + path + "\": " + (failure.GetMessageString() ? failure.GetMessageString() : "");
        read = false;
    } catch (const std::exception& failure) {
        message = "cannot read \"" + path + "\": " + failure.what();
        read = false;
    }
    if (read && m_parts.empty()) {
        message = "\"" + path + "\" holds no solid";
        read = false;
    }
    return read;
}

void OcctModel::SetBrepShape(const TopoDS_Shape& shape)
{
    m_format = ModelFormat::Brep;
    m_document.Nullify();
    m_step_paths.clear();
    m_top = shape;
    CollectBrepParts();
}

bool OcctModel::ReadBrep(const std::string& path, std::string& message)
{
    m_format = ModelFormat::Brep;
    BRep_Builder builder;
    TopoDS_Shape shape;
    bool read = false;
    try {
        read = BRepTools::Read(shape, path.c_str(), builder);
    } catch (const Standard_Failure&) {
        read = false;
    }
    if (!read || shape.IsNull()) {
        message = "cannot read \"" + path + "\": not a readable BREP model";
        return false;
    }
    m_top = shape;
    CollectBrepParts();
    return true;
}

void OcctModel::CollectBrepParts()
{
    m_parts.clear();
    // Equal solids (same fingerprint) are told apart by their order in the file.
    std::map<std::string, int> seen;
    int number = 0;
    for (TopExp_Explorer it(m_top, TopAbs_SOLID); it.More(); it.Next()) {
        ++number;
        const std::string fingerprint = SolidFingerprint(it.Current());
        const int ordinal = ++seen[fingerprint];
        ModelPart part;
        part.name = "Solid " + std::to_string(number);
        part.id_path = "/solid-" + fingerprint + ":" + std::to_string(ordinal);
        part.shape = it.Current();
        m_parts.push_back(std::move(part));
    }
}

bool OcctModel::ReadStep(const std::string& path, std::string& message)
{
    m_format = ModelFormat::Step;
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    reader.SetNameMode(true);
    reader.SetColorMode(false);
    reader.SetLayerMode(false);
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
        message = "cannot read \"" + path + "\": the STEP file does not parse";
        return false;
    }
    if (!reader.Transfer(document)) {
        message = "cannot read \"" + path + "\": the STEP file holds nothing that can be transferred";
        return false;
    }
    m_document = document;
    CollectStepParts();
    return true;
}

void OcctModel::CollectStepParts()
{
    m_parts.clear();
    m_step_paths.clear();
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(m_document->Main());
    TDF_LabelSequence free;
    tool->GetFreeShapes(free);

    struct Pending {
        TDF_Label shape_label;            // the product (an assembly or a simple shape)
        std::vector<TDF_Label> path;      // free label, then the components down to here
        std::string id_path;
        TopLoc_Location location;         // the placement of the product in model space
    };
    // Segment names of siblings: a component keeps its own name when it is unique among them,
    // otherwise its product's name with its order among the components of that product. An
    // unnamed component is given that name, so that a revision written from this document
    // names it the same way even when a sibling before it was removed.
    auto segments = [](const std::vector<TDF_Label>& labels, const std::vector<TDF_Label>& products) {
        std::map<std::string, int> own_count, product_seen;
        std::vector<std::string> own(labels.size()), out(labels.size());
        for (std::size_t i = 0; i < labels.size(); ++i) {
            own[i] = LabelName(labels[i]);
            // "=>[0:1:1:3]" is the name the STEP reader makes up for an unnamed instance.
            if (own[i].rfind("=>[", 0) == 0)
                own[i].clear();
            ++own_count[own[i]];
        }
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const bool component = labels[i] != products[i];
            if (!own[i].empty() && own_count[own[i]] == 1 && component) {
                out[i] = Segment(own[i]);
                continue;
            }
            const std::string product = Segment(LabelName(products[i]));
            out[i] = product + ":" + std::to_string(++product_seen[product]);
            if (component && own[i].empty())
                TDataStd_Name::Set(labels[i], TCollection_ExtendedString(out[i].c_str(), true));
        }
        return out;
    };

    std::vector<Pending> stack;
    {
        std::vector<TDF_Label> labels, products;
        for (int i = 1; i <= free.Length(); ++i) {
            labels.push_back(free(i));
            products.push_back(free(i));
        }
        const std::vector<std::string> names = segments(labels, products);
        for (std::size_t i = labels.size(); i-- > 0;)
            stack.push_back({labels[i], {labels[i]}, "/" + names[i], TopLoc_Location()});
    }
    while (!stack.empty()) {
        Pending item = std::move(stack.back());
        stack.pop_back();
        if (XCAFDoc_ShapeTool::IsAssembly(item.shape_label)) {
            TDF_LabelSequence components;
            XCAFDoc_ShapeTool::GetComponents(item.shape_label, components);
            std::vector<TDF_Label> labels, products;
            for (int i = 1; i <= components.Length(); ++i) {
                TDF_Label referred;
                if (!XCAFDoc_ShapeTool::GetReferredShape(components(i), referred))
                    continue;
                labels.push_back(components(i));
                products.push_back(referred);
            }
            const std::vector<std::string> names = segments(labels, products);
            for (std::size_t i = labels.size(); i-- > 0;) {
                Pending child;
                child.shape_label = products[i];
                child.path = item.path;
                child.path.push_back(labels[i]);
                child.id_path = item.id_path + "/" + names[i];
                child.location = item.location * XCAFDoc_ShapeTool::GetLocation(labels[i]);
                stack.push_back(std::move(child));
            }
            continue;
        }
        TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(item.shape_label);
        if (!HoldsSolid(shape))
            continue;
        ModelPart part;
        part.name = LabelName(item.shape_label);
        if (part.name.empty())
            part.name = "Part " + std::to_string(m_parts.size() + 1);
        part.id_path = item.id_path;
        part.shape = shape.Moved(item.location);
        m_parts.push_back(std::move(part));
        m_step_paths.push_back(std::move(item.path));
    }
}

int OcctModel::FindPart(const std::string& nameOrNumber, std::string& message) const
{
    int number = 0;
    const char* end = nameOrNumber.data() + nameOrNumber.size();
    const auto parsed = std::from_chars(nameOrNumber.data(), end, number);
    const bool numeric = !nameOrNumber.empty() && parsed.ec == std::errc() && parsed.ptr == end;
    int found = -1;
    int matches = 0;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        if (m_parts[i].name == nameOrNumber || m_parts[i].id_path == nameOrNumber) {
            if (found < 0)
                found = static_cast<int>(i);
            ++matches;
        }
    }
    if (matches == 1)
        return found;
    if (matches > 1) {
        message = std::to_string(matches) + " parts are named \"" + nameOrNumber + "\"; name one by its number";
        return -1;
    }
    if (numeric) {
        if (number >= 1 && static_cast<std::size_t>(number) <= m_parts.size())
            return number - 1;
        message = "the model has no part number " + nameOrNumber + " (it has " + std::to_string(m_parts.size()) +
                  " parts)";
        return -1;
    }
    message = "the model has no part named \"" + nameOrNumber + "\"";
    return -1;
}

bool OcctModel::TransformPart(int index, const gp_Trsf& transform)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_parts.size())
        return false;
    const TopLoc_Location move(transform);
    if (m_format == ModelFormat::Brep) {
        Handle(BRepTools_ReShape) reshape = new BRepTools_ReShape();
        reshape->Replace(m_parts[index].shape, m_parts[index].shape.Moved(move));
        m_top = reshape->Apply(m_top);
        CollectBrepParts();
        return true;
    }
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(m_document->Main());
    const std::vector<TDF_Label>& path = m_step_paths[index];
    if (path.size() == 1) {
        tool->SetShape(path[0], XCAFDoc_ShapeTool::GetShape(path[0]).Moved(move));
    } else {
        // The component's own placement P⁻¹·T·P·L, so that the part moves by T in model space
        // while the assemblies above it stay where they are.
        TopLoc_Location above;
        for (std::size_t i = 1; i + 1 < path.size(); ++i)
            above = above * XCAFDoc_ShapeTool::GetLocation(path[i]);
        const TDF_Label& component = path.back();
        const TopLoc_Location placed = above.Inverted() * move * above * XCAFDoc_ShapeTool::GetLocation(component);
        XCAFDoc_Location::Set(component, placed);
        tool->UpdateAssemblies();
    }
    CollectStepParts();
    return true;
}

bool OcctModel::RemovePart(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_parts.size())
        return false;
    if (m_format == ModelFormat::Brep) {
        Handle(BRepTools_ReShape) reshape = new BRepTools_ReShape();
        reshape->Remove(m_parts[index].shape);
        m_top = reshape->Apply(m_top);
        CollectBrepParts();
        return true;
    }
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(m_document->Main());
    const std::vector<TDF_Label>& path = m_step_paths[index];
    if (path.size() == 1) {
        tool->RemoveShape(path[0]);
    } else {
        TDF_Label product;
        XCAFDoc_ShapeTool::GetReferredShape(path.back(), product);
        tool->RemoveComponent(path.back());
        // A product no instance uses any more would be written as a model of its own.
        TDF_LabelSequence users;
        if (!product.IsNull() && XCAFDoc_ShapeTool::GetUsers(product, users) == 0)
            tool->RemoveShape(product);
        tool->UpdateAssemblies();
    }
    CollectStepParts();
    return true;
}

namespace {

// A stream into an output file's temporary; the output keeps the cause of a failed write.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(zelk::OutputFile& output) : m_output(output) { setp(m_buffer, m_buffer + sizeof m_buffer); }
    ~OutputBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override
    {
        if (sync() != 0)
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
        setp(m_buffer, m_buffer + sizeof m_buffer);
        return size == 0 || m_output.Write(m_buffer, size) ? 0 : -1;
    }

private:
    zelk::OutputFile& m_output;
    char m_buffer[1 << 16];
};

// Writes the STEP model a writer has transferred, as the writer's own Write does to a file name.
bool PrintStep(STEPControl_Writer& writer, std::ostream& out)
{
    const Handle(StepData_StepModel) model = writer.Model();
    const Handle(StepData_Protocol) protocol = Handle(StepData_Protocol)::DownCast(writer.WS()->Protocol());
    if (model.IsNull() || protocol.IsNull())
        return false;
    StepData_StepWriter step(model);
    step.SendModel(protocol);
    return step.Print(out) && out.flush();
}

} // namespace

bool ModelFormatFromPath(const std::string& path, ModelFormat& format)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".step" || extension == ".stp")
        format = ModelFormat::Step;
    else if (extension == ".brep")
        format = ModelFormat::Brep;
    else
        return false;
    return true;
}

bool OcctModel::Write(const std::string& path, std::string& message) const
{
    ModelFormat format = m_format;
    ModelFormatFromPath(path, format);
    zelk::OutputFile output;
    if (const zelk::OutputFileResult opened = output.Open(path); !opened) {
        message = opened.description;
        return false;
    }
    QuietOcctMessages();
    bool written = false;
    std::string cause = "the model could not be written";
    try {
        OutputBuffer buffer(output);
        std::ostream out(&buffer);
        if (format == ModelFormat::Brep) {
            TopoDS_Shape shape = m_top;
            if (m_format == ModelFormat::Step) {
                // The parts placed in model space, as the figure sees them.
                TopoDS_Compound compound;
                BRep_Builder builder;
                builder.MakeCompound(compound);
                for (const ModelPart& part : m_parts)
                    builder.Add(compound, part.shape);
                shape = compound;
            }
            BRepTools::Write(shape, out);
            written = static_cast<bool>(out.flush());
        } else if (m_format == ModelFormat::Step) {
            STEPCAFControl_Writer writer;
            writer.SetNameMode(true);
            written = writer.Transfer(m_document, STEPControl_AsIs) && PrintStep(writer.ChangeWriter(), out);
        } else {
            // Each solid a product of its own named as its part, so that the parts read back are these.
            Handle(TDocStd_Document) document;
            XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
            const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
            for (const ModelPart& part : m_parts)
                TDataStd_Name::Set(tool->AddShape(part.shape, false, false),
                                   TCollection_ExtendedString(part.name.c_str(), true));
            STEPCAFControl_Writer writer;
            writer.SetNameMode(true);
            written = writer.Transfer(document, STEPControl_AsIs) && PrintStep(writer.ChangeWriter(), out);
            XCAFApp_Application::GetApplication()->Close(document);
        }
    } catch (const Standard_Failure& failure) {
        written = false;
        if (failure.GetMessageString() && *failure.GetMessageString())
            cause = failure.GetMessageString();
    } catch (const std::bad_alloc&) {
        output.Fail(zelk::OutputFileStatus::OutOfMemory, "out of memory");
    }
    if (!written)
        output.Fail(zelk::OutputFileStatus::Failed, cause);
    const zelk::OutputFileResult result = output.Commit();
    if (!result)
        message = result.description;
    return static_cast<bool>(result);
}

} // namespace zelhost
