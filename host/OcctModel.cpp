/*
 * Reads a STEP, IGES or BREP file into a flat list of placed parts, lets one part be found, moved
 * or removed, and writes the model out in one of those formats. The data behind the list is held
 * in one of two ways: an XCAF document for STEP, a single top shape for the other two. The part
 * list is derived from it, so an edit changes the document or the top shape and then collects the
 * parts again; indexes and references into the lists hold only until then. For STEP a second list
 * runs parallel to the parts and keeps the labels that lead to each. Writing passes through a
 * stream buffer into an output file that is committed last.
 */
#include "host/OcctModel.h"

#include "host/ChildProcess.h"

#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepGProp.hxx>
#include <BRepTools.hxx>
#include <BRepTools_ReShape.hxx>
#include <BRep_Builder.hxx>
#include <Bnd_Box.hxx>
#include <GProp_GProps.hxx>
#include <IGESControl_Controller.hxx>
#include <IGESControl_Reader.hxx>
#include <IGESControl_Writer.hxx>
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
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Iterator.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_Location.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <zelservices/platform/storage/OutputFile.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <ostream>
#include <streambuf>
#include <unistd.h>

namespace zelhost {
namespace {

// Largest model file read, so that a hostile file cannot exhaust memory before parsing starts.
constexpr std::uintmax_t kMaxModelBytes = std::uintmax_t(2) << 30;

// The gap, as a fraction of the model's size, across which faces read from IGES are sewn.
constexpr double kSewingTolerance = 1e-5;

enum class Sniffed { Step, Iges, Brep, Other };

// An IGES file's first line: 80 columns, the start section's letter "S" in column 73 and its
// sequence number 1 in columns 74 to 80.
bool IsIgesStart(std::string_view head)
{
    const std::size_t end = head.find_first_of("\r\n");
    // The position of the first line break is the length of the first line, so this demands at
    // least 80 columns and also keeps the fixed indexes below within the text.
    if (end == std::string_view::npos || end < 80)
        return false;
    // Columns 74 to 80 must be six blanks or zeros and then a 1: "      1" and "0000001" pass,
    // while "     11" fails because its first other character is at index 5, not 6.
    const std::string_view sequence = head.substr(73, 7);
    return head[72] == 'S' && sequence.find_first_not_of(" 0") == 6 && sequence[6] == '1';
}

// What the file's first bytes say it is (the extension is not trusted).
Sniffed SniffFormat(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // At most 127 bytes are read, enough for an 80-column line and its line break. A shorter file
    // is no error here: gcount gives what was read, and an empty file ends as Other.
    char head[128] = {};
    in.read(head, sizeof head - 1);
    const std::string text(head, static_cast<std::size_t>(in.gcount()));
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return Sniffed::Other;
    // STEP and BREP files may begin with white space, so their keywords are looked for after it.
    // The IGES test gets the text unstripped, because its marks sit in fixed columns counted from
    // the start of the file.
    const std::string_view lead = std::string_view(text).substr(start);
    if (lead.starts_with("ISO-10303-21"))
        return Sniffed::Step;
    if (lead.starts_with("DBRep_DrawableShape") || lead.starts_with("CASCADE Topology"))
        return Sniffed::Brep;
    if (IsIgesStart(text))
        return Sniffed::Iges;
    return Sniffed::Other;
}

// The label's name as UTF-8, or an empty string when the label carries no name attribute; callers
// test for empty to make up a name of their own.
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
    // A slash inside a name would look like one more level of the id path, so "a/b" becomes "a_b".
    // Two names that differ only in this way give the same segment.
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name.empty() ? std::string("unnamed") : name;
}

// A shape that draws: a solid, a shell or a face.
bool HoldsSurface(const TopoDS_Shape& shape)
{
    // The search stops at the first face found, so a shape of wires or points alone, or a null
    // shape, gives false.
    return !shape.IsNull() && TopExp_Explorer(shape, TopAbs_FACE).More();
}

// The faces of the shape that lie in no shell, grouped into sets connected through shared edges,
// in the order of their first faces.
std::vector<TopoDS_Compound> ConnectedFaceSets(const TopoDS_Shape& top)
{
    // The map numbers the faces from 1 and holds a face met twice only once. Passing TopAbs_SHELL
    // as the type to avoid leaves out the faces that belong to a shell.
    TopTools_IndexedMapOfShape faces;
    for (TopExp_Explorer it(top, TopAbs_FACE, TopAbs_SHELL); it.More(); it.Next())
        faces.Add(it.Current());
    // A union-find forest over the face numbers: each face starts as its own root, and slot 0
    // stays unused because the map counts from 1.
    std::vector<int> parent(static_cast<std::size_t>(faces.Extent()) + 1);
    for (std::size_t i = 0; i < parent.size(); ++i)
        parent[i] = static_cast<int>(i);
    auto root = [&](int f) {
        // Each step also points the face at its grandparent, which shortens the chains as they are
        // walked and keeps later look-ups quick.
        while (parent[static_cast<std::size_t>(f)] != f)
            f = parent[static_cast<std::size_t>(f)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(f)])];
        return f;
    };
    TopTools_IndexedDataMapOfShapeListOfShape edge_faces;
    for (int f = 1; f <= faces.Extent(); ++f)
        TopExp::MapShapesAndUniqueAncestors(faces(f), TopAbs_EDGE, TopAbs_FACE, edge_faces);
    // All faces on one edge are merged into the set of the first of them. With faces 2 and 5 on an
    // edge, the root of 5 is hung under the root of 2; an edge with a single face merges nothing.
    for (int e = 1; e <= edge_faces.Extent(); ++e) {
        int first = 0;
        for (const TopoDS_Shape& face : edge_faces(e)) {
            const int f = faces.FindIndex(face);
            if (f == 0)
                continue;
            if (first == 0)
                first = f;
            else
                parent[static_cast<std::size_t>(root(f))] = root(first);
        }
    }
    BRep_Builder builder;
    std::vector<TopoDS_Compound> sets;
    std::map<int, std::size_t> set_of_root;
    for (int f = 1; f <= faces.Extent(); ++f) {
        // The index offered is the one a new set would get, and it is used only when this root has
        // not been met before. With faces 1 and 3 joined and 2 apart, face 1 opens set 0, face 2
        // opens set 1, and face 3 goes to set 0.
        const auto [at, added] = set_of_root.emplace(root(f), sets.size());
        if (added) {
            sets.emplace_back();
            builder.MakeCompound(sets.back());
        }
        builder.Add(sets[at->second], faces(f));
    }
    return sets;
}

} // namespace

// Silences Open CASCADE's default messenger and sets up the IGES controller. The initialiser of
// the function's static runs once per process, so it can be called before each read and write; its
// effect is on the whole process, not on one model.
void QuietOcctMessages()
{
    static const bool quiet = [] {
        Message::DefaultMessenger()->ChangePrinters().Clear();
        Interface_Static::SetIVal("write.step.verbose", 0);
        Interface_Static::SetIVal("read.step.verbose", 0);
        IGESControl_Controller::Init();
        return true;
    }();
    (void)quiet;
}

// Describes a shape by its counts of distinct faces, edges and vertices and by its edge length to
// six significant digits; a plain box begins "F6E12V8L". None of these changes when the shape is
// moved or turned, so a part keeps its fingerprint across a placement. Different shapes can share
// one, which is why callers add an ordinal.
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

namespace {

const char* FormatName(ModelFormat format)
{
    switch (format) {
    case ModelFormat::Step: return "STEP";
    case ModelFormat::Iges: return "IGES";
    case ModelFormat::Brep: return "BREP";
    }
    return "model";
}

// Why the path is not a file that can be read, or empty when it is one.
std::string UnreadableBecause(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    // A missing file is let through here, so that the switch below reports it in its own words;
    // other errors give the system's text.
    if (error && error != std::errc::no_such_file_or_directory)
        return error.message();
    // The type is settled before anything is opened, since opening a named pipe for reading could
    // block until a writer appears.
    switch (status.type()) {
    case std::filesystem::file_type::not_found: return "no such file";
    case std::filesystem::file_type::directory: return "is a directory";
    case std::filesystem::file_type::regular: break;
    default: return "not a regular file";
    }
    if (std::filesystem::file_size(path, error) > kMaxModelBytes)
        return "the file is too large";
    if (error)
        return error.message();
    // Opening the file is the real test of permission, which its status does not show. The
    // descriptor is closed at once; the readers open the path themselves.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    return std::string();
}

// Calls f for each shape of the top shape that makes the part: the part itself, or each face of
// a face set (a compound of faces made when the model was read).
template <class F> void ForEachPlacedShape(const TopoDS_Shape& part, F f)
{
    // A face set's compound is made by ConnectedFaceSets and does not occur in the top shape, so a
    // replacement or removal has to name its faces one by one. Solids and shells occur there as
    // they are.
    if (part.ShapeType() != TopAbs_COMPOUND) {
        f(part);
        return;
    }
    for (TopoDS_Iterator it(part); it.More(); it.Next())
        f(it.Value());
}

} // namespace

// Clears the model first, so that a failed read leaves no parts of the previous one. The cheap
// checks on the path and the first bytes come before any parser runs, and the format found there,
// not the extension, chooses the reader.
bool OcctModel::Read(const std::string& path, std::string& message)
{
    m_parts.clear();
    m_step_paths.clear();
    m_document.Nullify();
    m_top.Nullify();
    if (const std::string cause = UnreadableBecause(path); !cause.empty()) {
        message = "cannot read \"" + path + "\": " + cause;
        return false;
    }
    QuietOcctMessages();
    const Sniffed sniffed = SniffFormat(path);
    if (sniffed == Sniffed::Other) {
        message = "\"" + path + "\" is not a STEP, IGES or BREP model";
        return false;
    }
    const ModelFormat format = sniffed == Sniffed::Step   ? ModelFormat::Step
                               : sniffed == Sniffed::Iges ? ModelFormat::Iges
                                                          : ModelFormat::Brep;
    // With a time limit the file is first read on trial in a child process, so that a crash or an
    // endless parse ends there and becomes a message. With a limit of zero or less this step is
    // left out.
    if (m_read_time_limit > 0) {
        const ChildResult child =
            RunInChild([&](std::string& out) { return ReadHere(path, format, out); }, m_read_time_limit);
        switch (child.outcome) {
        case ChildOutcome::Crashed:
            message = "cannot read \"" + path + "\": the " + FormatName(format) + " reader crashed on it (signal " +
                      std::to_string(child.signal) + ")";
            return false;
        case ChildOutcome::TimedOut:
            message = "cannot read \"" + path + "\": reading it took longer than " + FormatSeconds(m_read_time_limit);
            return false;
        case ChildOutcome::Failed:
            message = child.output.empty() ? "cannot read \"" + path + "\"" : child.output;
            return false;
        // A successful trial hands back no model, only its outcome and text, so the file is read
        // again below in this process. When no child could be had, that read is the first one and
        // runs without a limit.
        case ChildOutcome::Succeeded:
        case ChildOutcome::NoChild: break;
        }
    }
    const bool read = ReadHere(path, format, message);
    // A read can fail after part of the model was stored, for instance a STEP file that transfers
    // but holds no surface. Everything is cleared again so that false goes with an empty model.
    if (!read) {
        m_parts.clear();
        m_step_paths.clear();
        m_document.Nullify();
        m_top.Nullify();
    }
    return read;
}

// Runs the reader for the format and turns both Open CASCADE's failures and standard exceptions
// into a message. It serves the trial in the child as well as the real read, so a file without any
// part is refused here, for both.
bool OcctModel::ReadHere(const std::string& path, ModelFormat format, std::string& message)
{
    bool read = false;
    try {
        switch (format) {
        case ModelFormat::Step: read = ReadStep(path, message); break;
        case ModelFormat::Iges: read = ReadIges(path, message); break;
        case ModelFormat::Brep: read = ReadBrep(path, message); break;
        }
    } catch (const Standard_Failure& failure) {
        message = "cannot read \"" + path + "\": " + (failure.GetMessageString() ? failure.GetMessageString() : "");
        read = false;
    } catch (const std::exception& failure) {
        message = "cannot read \"" + path + "\": " + failure.what();
        read = false;
    }
    if (read && m_parts.empty()) {
        message = "\"" + path + "\" holds no solid, shell or face";
        read = false;
    }
    return read;
}

// Takes a shape made in memory as a BREP model. The document and the label paths are dropped,
// since they belong to STEP models only.
void OcctModel::SetBrepShape(const TopoDS_Shape& shape)
{
    m_format = ModelFormat::Brep;
    m_document.Nullify();
    m_step_paths.clear();
    m_top = shape;
    CollectBrepParts();
}

// Builds a STEP document of copies × copies placements of the source's parts, then collects its
// own parts from that document as a read does. The source must be another model, because this
// one's parts are cleared before the source's are looked at. With fewer than one copy or an empty
// source it returns false and the model stays empty.
bool OcctModel::SetGrid(const OcctModel& source, int copies, const std::string& name)
{
    m_format = ModelFormat::Step;
    m_parts.clear();
    m_step_paths.clear();
    m_top.Nullify();
    m_document.Nullify();
    if (copies < 1 || source.m_parts.empty())
        return false;
    Bnd_Box box;
    for (const ModelPart& part : source.m_parts)
        BRepBndLib::Add(part.shape, box);
    double x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    if (!box.IsVoid())
        box.Get(x0, y0, z0, x1, y1, z1);
    // The largest extent, at least 0.001, sets a gap of a fifth between copies, so the pitch is
    // never zero even for an empty box. A source of 100 × 50 × 20 gets a gap of 20 and pitches of
    // 120 in x and 70 in y.
    const double size = std::max({x1 - x0, y1 - y0, z1 - z0, 1e-3});
    const double pitch_x = (x1 - x0) + size / 5, pitch_y = (y1 - y0) + size / 5;

    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", m_document);
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(m_document->Main());
    auto setName = [](const TDF_Label& label, const std::string& text) {
        TDataStd_Name::Set(label, TCollection_ExtendedString(text.c_str(), true));
    };
    // One product per part shape (identical parts, one shape placed twice, share theirs); each
    // copy an assembly of its own of them placed as in the source, so that a revision can move
    // or remove a part of one copy alone. A part's component is named by its product and its
    // order among that product's ("pin:2"), as the reader names unnamed ones.
    std::map<const void*, TDF_Label> products;
    std::map<std::string, int> seen;
    struct Placed {
        TDF_Label product;
        TopLoc_Location location;
        std::string name;
    };
    std::vector<Placed> placed;
    for (const ModelPart& part : source.m_parts) {
        // The placement is taken off the shape and kept for the component. The key is the
        // underlying TShape, which placements share, so a shape placed twice finds the same
        // product the second time.
        const TopoDS_Shape bare = part.shape.Located(TopLoc_Location());
        TDF_Label& product = products[bare.TShape().get()];
        if (product.IsNull()) {
            // The first false keeps a compound, such as a face set, as one simple product instead
            // of expanding it into an assembly of its members.
            product = tool->AddShape(bare, false, false);
            setName(product, part.name);
        }
        const std::string segment = Segment(part.name);
        // The count runs per segment, not per product, so two different products both called "pin"
        // still give "pin:1" and "pin:2", distinct within the copy.
        placed.push_back({product, part.shape.Location(), segment + ":" + std::to_string(++seen[segment])});
    }
    const TDF_Label grid = tool->NewShape();
    setName(grid, name + " grid " + std::to_string(copies) + "x" + std::to_string(copies));
    for (int row = 0; row < copies; ++row) {
        for (int column = 0; column < copies; ++column) {
            const std::string copy = name + " " + std::to_string(row + 1) + "," + std::to_string(column + 1);
            const TDF_Label unit = tool->NewShape();
            setName(unit, copy);
            // The copy's offset is in its parts' placements, not in the copy's: the STEP writer
            // names an instance only where it first meets its placed shape.
            gp_Trsf move;
            // The copy's shift stands on the left of the part's own placement below, so a part is
            // placed as in the source first and then moved along the model's axes.
            move.SetTranslation(gp_Vec(column * pitch_x, row * pitch_y, 0));
            for (const Placed& part : placed)
                setName(tool->AddComponent(unit, part.product, TopLoc_Location(move) * part.location), part.name);
            setName(tool->AddComponent(grid, unit, TopLoc_Location()), copy);
        }
    }
    // The assemblies' compounds are rebuilt from the components just added before the parts are
    // collected from the document.
    tool->UpdateAssemblies();
    CollectStepParts();
    return !m_parts.empty();
}

// Reads the shape from the stream and then checks that nothing foreign follows it. The top shape
// is set only once both have passed.
bool OcctModel::ReadBrep(const std::string& path, std::string& message)
{
    m_format = ModelFormat::Brep;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        message = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    BRep_Builder builder;
    TopoDS_Shape shape;
    bool read = false;
    try {
        BRepTools::Read(shape, in, builder);
        read = !in.fail() && !shape.IsNull();
    } catch (const Standard_Failure&) {
        read = false;
    }
    if (!read) {
        message = "cannot read \"" + path + "\": not a readable BREP model";
        return false;
    }
    // The shape ends the file, but for one number Open CASCADE's Draw writes after the shapes
    // it saves; anything else after it is a damaged or foreign file.
    in >> std::ws;
    // At most ten digits are taken as that one number. After "12" the stream must end; in "12 34"
    // the second number remains and the file is refused, as is an eleventh digit.
    if (std::isdigit(in.peek())) {
        std::string number;
        while (number.size() < 10 && std::isdigit(in.peek()))
            number.push_back(static_cast<char>(in.get()));
        in >> std::ws;
    }
    if (in.peek() != std::char_traits<char>::eof()) {
        const std::streamoff at = in.tellg();
        message = "cannot read \"" + path + "\": data after the shape";
        // tellg gives -1 when the stream cannot tell its position; the message then goes without
        // the byte.
        if (at >= 0)
            message += " (from byte " + std::to_string(at) + ")";
        return false;
    }
    m_top = shape;
    CollectBrepParts();
    return true;
}

bool OcctModel::ReadIges(const std::string& path, std::string& message)
{
    m_format = ModelFormat::Iges;
    IGESControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
        message = "cannot read \"" + path + "\": the IGES file does not parse";
        return false;
    }
    reader.TransferRoots();
    const TopoDS_Shape shape = reader.OneShape();
    if (shape.IsNull()) {
        message = "cannot read \"" + path + "\": the IGES file holds nothing that can be transferred";
        return false;
    }
    // IGES keeps each surface with a boundary of its own; sewn along the edges they share, the
    // faces of a body make the shells whose smooth seams are not drawn.
    m_top = shape;
    // Sewing runs only if some face lies outside a shell; a file whose faces are all in shells
    // keeps its shape as transferred.
    if (TopExp_Explorer(shape, TopAbs_FACE, TopAbs_SHELL).More()) {
        Bnd_Box box;
        BRepBndLib::Add(shape, box);
        // The box's diagonal scales the tolerance, so that it suits small and large models alike:
        // a diagonal of 1000 gives 0.01. An empty box counts as size 1. If sewing gives no shape,
        // the unsewn one set above stays.
        const double size = box.IsVoid() ? 1 : std::sqrt(box.SquareExtent());
        BRepBuilderAPI_Sewing sewing(kSewingTolerance * size);
        sewing.Add(shape);
        sewing.Perform();
        if (!sewing.SewedShape().IsNull())
            m_top = sewing.SewedShape();
    }
    CollectBrepParts();
    return true;
}

// Lists the parts of the top shape: solids first, then shells outside solids, then sets of loose
// faces. Names number each kind from 1 ("Solid 1", "Shell 1"), while a part's index runs through
// all kinds.
void OcctModel::CollectBrepParts()
{
    m_parts.clear();
    // Equal parts (same kind and fingerprint) are told apart by their order in the file.
    std::map<std::string, int> seen;
    auto add = [&](const TopoDS_Shape& shape, const char* name, const char* kind, int number) {
        const std::string fingerprint = SolidFingerprint(shape);
        // A solid placed twice is visited twice and has one fingerprint, so its id paths end in
        // ":1" and ":2". The ordinal follows the order of visiting, so taking out the first of two
        // twins makes the other ":1".
        const int ordinal = ++seen[std::string(kind) + fingerprint];
        ModelPart part;
        part.name = std::string(name) + " " + std::to_string(number);
        part.id_path.append("/").append(kind).append("-").append(fingerprint).append(":").append(std::to_string(ordinal));
        part.shape = shape;
        m_parts.push_back(std::move(part));
    };
    int number = 0;
    for (TopExp_Explorer it(m_top, TopAbs_SOLID); it.More(); it.Next())
        add(it.Current(), "Solid", "solid", ++number);
    // Surfaces that bound no solid: each shell a part, and each set of faces joined by edges.
    number = 0;
    for (TopExp_Explorer it(m_top, TopAbs_SHELL, TopAbs_SOLID); it.More(); it.Next())
        add(it.Current(), "Shell", "shell", ++number);
    number = 0;
    for (const TopoDS_Compound& faces : ConnectedFaceSets(m_top))
        add(faces, "Faces", "faces", ++number);
}

// Loads the file into a fresh XCAF document, which becomes the model's own only after the transfer
// has succeeded.
bool OcctModel::ReadStep(const std::string& path, std::string& message)
{
    m_format = ModelFormat::Step;
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    STEPCAFControl_Reader reader;
    // Product and instance names are needed, because part names and id paths are built from them;
    // colours and layers are not used here and are left unread.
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

// Walks the document's assemblies from the free shapes down and lists each simple shape with a
// surface once per placement. Entry i of the parts and entry i of the label paths describe the
// same instance. The walk may also write names into the document, for components that have none.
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
        // Three components of product P named "a", "b" and "b" become "a", "P:1" and "P:2": "a" is
        // unique and keeps its name, and it does not use up a number of P.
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
            // Free shapes are passed as their own products, so they are not components: they get
            // the numbered form even when their name is unique, as in "/Gear:1", and their label
            // is not renamed.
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
        // Pushed from last to first, so that the stack gives them back in document order; the
        // components below are pushed the same way.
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
                // A component that refers to no product is left out of both lists, which must stay
                // parallel for the naming and for the loop below.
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
                // The placement of the assembly goes on the left: the component's own placement
                // acts first, then those of the assemblies above it, up to model space.
                child.location = item.location * XCAFDoc_ShapeTool::GetLocation(labels[i]);
                stack.push_back(std::move(child));
            }
            continue;
        }
        // The product's shape is in its own coordinates, and the gathered placement moves it to
        // model space below. A free simple shape has an identity placement here and stays where it
        // is.
        TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(item.shape_label);
        if (!HoldsSurface(shape))
            continue;
        ModelPart part;
        // The name is the product's, so the instances of one product all carry it; the id path is
        // what tells them apart.
        part.name = LabelName(item.shape_label);
        if (part.name.empty())
            part.name = "Part " + std::to_string(m_parts.size() + 1);
        part.id_path = item.id_path;
        part.shape = shape.Moved(item.location);
        m_parts.push_back(std::move(part));
        m_step_paths.push_back(std::move(item.path));
    }
}

// Finds a part by name, id path or number and returns its index from 0, or -1 with a message.
// Names go before numbers: a part called "3" is found by that name even if it is not the third.
int OcctModel::FindPart(const std::string& nameOrNumber, std::string& message) const
{
    int number = 0;
    const char* end = nameOrNumber.data() + nameOrNumber.size();
    const auto parsed = std::from_chars(nameOrNumber.data(), end, number);
    // The whole text must be a number that fits an int. "12" is; "12a" and a number too large are
    // not, and count as names.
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

// Moves a part by a transformation given in model space and collects the parts again. An index out
// of range returns false and changes nothing.
bool OcctModel::TransformPart(int index, const gp_Trsf& transform)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_parts.size())
        return false;
    const TopLoc_Location move(transform);
    if (m_format != ModelFormat::Step) {
        // The replacements are only recorded at first; Apply then builds a new top shape from
        // them.
        Handle(BRepTools_ReShape) reshape = new BRepTools_ReShape();
        ForEachPlacedShape(m_parts[index].shape,
                           [&](const TopoDS_Shape& shape) { reshape->Replace(shape, shape.Moved(move)); });
        m_top = reshape->Apply(m_top);
        CollectBrepParts();
        return true;
    }
    const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(m_document->Main());
    const std::vector<TDF_Label>& path = m_step_paths[index];
    // The path holds just the free label, so there is no component whose placement could change,
    // and the shape itself is moved.
    if (path.size() == 1) {
        tool->SetShape(path[0], XCAFDoc_ShapeTool::GetShape(path[0]).Moved(move));
    } else {
        // The component's own placement P⁻¹·T·P·L, so that the part moves by T in model space
        // while the assemblies above it stay where they are.
        TopLoc_Location above;
        // Gathers the placements between the free label, which has none, and the component itself.
        // For a path of root, sub-assembly and pin, only the sub-assembly's is taken.
        for (std::size_t i = 1; i + 1 < path.size(); ++i)
            above = above * XCAFDoc_ShapeTool::GetLocation(path[i]);
        const TDF_Label& component = path.back();
        // With the assembly above at x = 100, the part at 5 within it and a move of 10, the new
        // placement is -100 + 10 + 100 + 5 = 15, which puts the part at 115 in model space instead
        // of 105.
        const TopLoc_Location placed = above.Inverted() * move * above * XCAFDoc_ShapeTool::GetLocation(component);
        XCAFDoc_Location::Set(component, placed);
        tool->UpdateAssemblies();
    }
    // This rebuilds the list of label paths, so the references taken from it above must not be
    // used afterwards.
    CollectStepParts();
    return true;
}

// Takes a part out of the top shape or the document and collects the rest again, which shifts the
// indexes after it. Removing the last part succeeds too and leaves an empty list.
bool OcctModel::RemovePart(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_parts.size())
        return false;
    if (m_format != ModelFormat::Step) {
        Handle(BRepTools_ReShape) reshape = new BRepTools_ReShape();
        ForEachPlacedShape(m_parts[index].shape, [&](const TopoDS_Shape& shape) { reshape->Remove(shape); });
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
        // The product is looked up while the component still exists, since the component's label
        // is what refers to it.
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
    // Hands over what is still buffered, but a failure here cannot be returned; writers therefore
    // flush the stream first and test the result.
    ~OutputBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override
    {
        // The full buffer is written out first, then the character that did not fit starts the
        // emptied one. Returning eof on a failed write puts the stream in a bad state, which the
        // writers' checks see.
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
        // The size is taken before setp resets the write position. The buffer counts as empty even
        // if the write fails, so the same bytes are not sent twice.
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
    // The flush pushes the last buffered bytes to the output, so that a write failing only there
    // still makes the result false.
    return step.Print(out) && out.flush();
}

} // namespace

// Chooses the format by the extension, in any letter case. For an unknown extension it returns
// false and leaves the format as it was, which Write relies on.
bool ModelFormatFromPath(const std::string& path, ModelFormat& format)
{
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".step" || extension == ".stp")
        format = ModelFormat::Step;
    else if (extension == ".brep")
        format = ModelFormat::Brep;
    else if (extension == ".iges" || extension == ".igs")
        format = ModelFormat::Iges;
    else
        return false;
    return true;
}

// Writes the model in the format the path's extension names, or in its own format for any other
// extension. The outcome is what the output file's Commit reports, and a failed writer is made
// known to that file before it.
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
        // The buffer and stream live inside the try block, so the buffer's last bytes reach the
        // output before Commit below, also when an exception leaves the block.
        OutputBuffer buffer(output);
        std::ostream out(&buffer);
        // The parts placed in model space, as the figure sees them, for a format other than the
        // model's own.
        auto placedParts = [this] {
            TopoDS_Compound compound;
            BRep_Builder builder;
            builder.MakeCompound(compound);
            for (const ModelPart& part : m_parts)
                builder.Add(compound, part.shape);
            return compound;
        };
        // A STEP model has no top shape, so its placed parts are gathered into a compound; the
        // other formats write the top shape itself.
        const TopoDS_Shape shape = m_format == ModelFormat::Step ? TopoDS_Shape(placedParts()) : m_top;
        if (format == ModelFormat::Brep) {
            BRepTools::Write(shape, out);
            written = static_cast<bool>(out.flush());
        } else if (format == ModelFormat::Iges) {
            // Mode 1 writes boundary representation entities, which keep the faces of a body
            // together, where mode 0 would write separate faces.
            IGESControl_Writer writer("MM", 1);
            written = writer.AddShape(shape) && writer.Write(out) && out.flush();
        } else if (m_format == ModelFormat::Step) {
            // The document itself is transferred, so assemblies, placements and names go out as
            // they are, including the names given to unnamed components when the parts were
            // collected.
            STEPCAFControl_Writer writer;
            writer.SetNameMode(true);
            written = writer.Transfer(m_document, STEPControl_AsIs) && PrintStep(writer.ChangeWriter(), out);
        } else {
            // Each part a product of its own named as its part, so that the parts read back are these.
            Handle(TDocStd_Document) document;
            XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
            const Handle(XCAFDoc_ShapeTool) tool = XCAFDoc_DocumentTool::ShapeTool(document->Main());
            // The shapes are added with their placement in model space and not as assemblies, so a
            // set of faces stays one product.
            for (const ModelPart& part : m_parts)
                TDataStd_Name::Set(tool->AddShape(part.shape, false, false),
                                   TCollection_ExtendedString(part.name.c_str(), true));
            STEPCAFControl_Writer writer;
            writer.SetNameMode(true);
            written = writer.Transfer(document, STEPControl_AsIs) && PrintStep(writer.ChangeWriter(), out);
            // The application keeps the documents it has made open, so this temporary one is
            // closed once it is written.
            XCAFApp_Application::GetApplication()->Close(document);
        }
    } catch (const Standard_Failure& failure) {
        written = false;
        // Open CASCADE's text replaces the general cause only when there is one, so the message is
        // not left empty.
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
