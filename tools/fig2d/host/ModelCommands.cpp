// The "model" commands of fig2d: revisions of a STEP, IGES or BREP model for trying regeneration
// (parts moved, rotated or removed).
#include "tools/fig2d/Arguments.h"
#include "tools/fig2d/Commands.h"

#include "host/HiddenLineRemoval.h"
#include "host/OcctModel.h"
#include "host/ViewProjection.h"

#include <BRepBndLib.hxx>
#include <Bnd_Box.hxx>
#include <gp_Ax1.hxx>
#include <gp_Trsf.hxx>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <ostream>

namespace fig2d {
namespace {

using zelhost::OcctModel;

constexpr const char* kEditUsage =
    "usage: fig2d model edit MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT\n";

// One requested edit, filled in stages by RunEdit: argument parsing sets kind, part and value, a
// second pass over the model as read sets id_path and transform, and a third applies it. A removal
// has no value and leaves transform at the identity.
struct Edit {
    enum class Kind { Move, Rotate, Remove } kind;
    std::string part;
    std::string value;
    std::string id_path; // the part, resolved in the model as read
    gp_Trsf transform;
};

// "x,30", "y,-90" or "z,45": a rotation about the part's centre.
bool ParseRotation(const std::string& text, gp_Dir& axis, double& degrees)
{
    // The shortest valid text is a letter, the comma and one digit. The length test comes first so
    // that text[1] and the number starting at offset 2 are in range.
    if (text.size() < 3 || text[1] != ',')
        return false;
    switch (text[0]) {
    case 'x': axis = gp_Dir(1, 0, 0); break;
    case 'y': axis = gp_Dir(0, 1, 0); break;
    case 'z': axis = gp_Dir(0, 0, 1); break;
    default: return false;
    }
    const char* end = text.data() + text.size();
    // from_chars takes a leading minus but no plus sign or blanks, and the end test rejects
    // trailing text: "y,-90" gives -90, "y,90deg" fails. It also reads "inf" and "nan", which
    // isfinite turns away.
    const auto result = std::from_chars(text.data() + 2, end, degrees);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(degrees);
}

// The middle of the axis-aligned bounding box, not a centre of mass: a part reaching from x = 10
// to x = 30 has its centre at x = 20. A shape without geometry leaves the box void, and since Get
// raises an exception on a void box, the origin is returned instead.
gp_Pnt Centre(const TopoDS_Shape& shape)
{
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid())
        return gp_Pnt(0, 0, 0);
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    return gp_Pnt((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2);
}

// Reads the model; false after saying why.
bool ReadModel(const std::string& path, OcctModel& model, std::ostream& err)
{
    std::string message;
    if (model.Read(path, message))
        return true;
    err << "fig2d: " << message << '\n';
    return false;
}

// The part's present index, or -1 if no part has this id path.
int FindById(const OcctModel& model, const std::string& idPath)
{
    for (std::size_t i = 0; i < model.GetParts().size(); ++i)
        if (model.GetParts()[i].id_path == idPath)
            return static_cast<int>(i);
    return -1;
}

int RunEdit(const Arguments& args, std::ostream& out, std::ostream& err)
{
    EditArguments parsed;
    if (!ParseEditArguments(args, {{"--move", 2}, {"--rotate", 2}, {"--remove", 1}}, kEditUsage, parsed, err))
        return kExitUsage;
    const std::string& input = parsed.input;
    const std::string& output = parsed.output;
    std::vector<Edit> edits;
    for (const std::vector<std::string>& option : parsed.options) {
        if (option[0] == "--remove")
            edits.push_back({Edit::Kind::Remove, option[1], {}, {}, {}});
        else
            edits.push_back({option[0] == "--move" ? Edit::Kind::Move : Edit::Kind::Rotate, option[1], option[2], {}, {}});
    }
    if (input.empty() || output.empty()) {
        err << kEditUsage;
        return kExitUsage;
    }
    zelhost::ModelFormat format;
    if (!zelhost::ModelFormatFromPath(output, format)) {
        err << "fig2d: cannot write \"" << output << "\": a model is written as STEP (.step, .stp), IGES (.iges, .igs) or BREP (.brep)\n";
        return kExitUsage;
    }
    if (!CheckOutput(output, {input}, err))
        return kExitFailure;
    OcctModel model;
    if (!ReadModel(input, model, err))
        return kExitFailure;
    std::string message;
    // Parts are named in the model as read: numbers do not shift as earlier edits remove parts.
    for (Edit& edit : edits) {
        const int index = model.FindPart(edit.part, message);
        if (index < 0) {
            err << "fig2d: " << message << '\n';
            return kExitFailure;
        }
        const zelhost::ModelPart& part = model.GetParts()[static_cast<std::size_t>(index)];
        edit.id_path = part.id_path;
        if (edit.kind == Edit::Kind::Move) {
            double dx, dy, dz;
            if (!zelhost::ParseTriple(edit.value, dx, dy, dz)) {
                err << "fig2d: --move takes dx,dy,dz (three numbers), not \"" << edit.value << "\"\n";
                return kExitUsage;
            }
            edit.transform.SetTranslation(gp_Vec(dx, dy, dz));
        } else if (edit.kind == Edit::Kind::Rotate) {
            gp_Dir axis;
            double degrees = 0;
            if (!ParseRotation(edit.value, axis, degrees)) {
                err << "fig2d: --rotate takes axis,deg (axis x, y or z), not \"" << edit.value << "\"\n";
                return kExitUsage;
            }
            edit.transform.SetRotation(gp_Ax1(Centre(part.shape), axis), degrees * M_PI / 180);
        }
    }
    int moved = 0, rotated = 0, removed = 0;
    for (const Edit& edit : edits) {
        const int index = FindById(model, edit.id_path);
        if (index < 0) {
            err << "fig2d: part \"" << edit.part << "\" was removed by an earlier edit\n";
            return kExitFailure;
        }
        switch (edit.kind) {
        case Edit::Kind::Move: model.TransformPart(index, edit.transform), ++moved; break;
        case Edit::Kind::Rotate: model.TransformPart(index, edit.transform), ++rotated; break;
        case Edit::Kind::Remove: model.RemovePart(index), ++removed; break;
        }
    }
    if (!model.Write(output, message)) {
        err << "fig2d: " << message << '\n';
        return kExitFailure;
    }
    out << "wrote " << output << ": " << model.GetParts().size() << " parts (" << moved << " moved, " << rotated
        << " rotated, " << removed << " removed)";
    if (format != model.GetFormat())
        out << ", as "
            << (format == zelhost::ModelFormat::Step ? "STEP" : format == zelhost::ModelFormat::Iges ? "IGES" : "BREP")
            << (format != zelhost::ModelFormat::Step && model.GetFormat() == zelhost::ModelFormat::Step
                    ? " (part names and assemblies are not kept)"
                    : "");
    out << '\n';
    return kExitOk;
}

int Parts(const Arguments& args, std::ostream& out, std::ostream& err)
{
    OcctModel model;
    if (!ReadModel(args[0], model, err))
        return kExitFailure;
    for (std::size_t i = 0; i < model.GetParts().size(); ++i)
        out << i + 1 << '\t' << model.GetParts()[i].name << '\t' << model.GetParts()[i].id_path << '\n';
    return kExitOk;
}

constexpr const char* kGridUsage = "usage: fig2d model grid MODEL K -o OUT.step\n";
constexpr int kMostGridCopies = 64;

// K x K copies of a model as one STEP assembly of named copies sharing the parts' products: a large
// assembly made from real data.
int Grid(const Arguments& args, std::ostream& out, std::ostream& err)
{
    std::string input, count, output;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            output = args[++i];
        } else if (!arg.empty() && arg[0] != '-' && (input.empty() || count.empty())) {
            (input.empty() ? input : count) = arg;
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << kGridUsage;
            return kExitUsage;
        }
    }
    if (input.empty() || count.empty() || output.empty()) {
        err << kGridUsage;
        return kExitUsage;
    }
    int copies = 0;
    const char* end = count.data() + count.size();
    const auto parsed = std::from_chars(count.data(), end, copies);
    if (parsed.ec != std::errc() || parsed.ptr != end || copies < 1 || copies > kMostGridCopies) {
        err << "fig2d: K takes a whole number of copies a side from 1 to " << kMostGridCopies << ", not \"" << count
            << "\"\n";
        return kExitUsage;
    }
    zelhost::ModelFormat format;
    if (!zelhost::ModelFormatFromPath(output, format) || format != zelhost::ModelFormat::Step) {
        err << "fig2d: cannot write \"" << output << "\": a grid is written as a STEP assembly (.step, .stp)\n";
        return kExitUsage;
    }
    if (!CheckOutput(output, {input}, err))
        return kExitFailure;
    OcctModel model;
    if (!ReadModel(input, model, err))
        return kExitFailure;
    std::string message;
    std::string name = std::filesystem::path(input).stem().string();
    if (name.empty())
        name = "model";
    OcctModel grid;
    if (!grid.SetGrid(model, copies, name)) {
        err << "fig2d: \"" << input << "\" has no part to copy\n";
        return kExitFailure;
    }
    if (!grid.Write(output, message)) {
        err << "fig2d: " << message << '\n';
        return kExitFailure;
    }
    out << "wrote " << output << ": " << copies << " x " << copies << " copies of " << name << ", "
        << grid.GetParts().size() << " parts\n";
    return kExitOk;
}

const Registration s_model_commands{
    {"model", "edit", "MODEL [--move PART dx,dy,dz] [--rotate PART axis,deg] [--remove PART] -o OUT",
     "write a revision of a STEP, IGES or BREP model: parts moved, rotated or removed", 3, 64, &RunEdit,
     "  PART                 a part by its number in \"fig2d model parts\" or by its id path\n"
     "  --move PART dx,dy,dz moves the part by dx, dy and dz along the model's x, y and z axes, in the\n"
     "                       model's length unit (millimetres for STEP and IGES models, as read)\n"
     "  --rotate PART axis,deg\n"
     "                       rotates the part by deg degrees about the line parallel to the model's\n"
     "                       x, y or z axis through the centre of the part's bounding box (right-handed:\n"
     "                       counter-clockwise as seen with the axis pointing at the viewer)\n"
     "  --remove PART        leaves the part out\n"
     "  edits apply in order; parts are named as in the model read\n"},
    {"model", "grid", "MODEL K -o OUT.step",
     "write K x K copies of a model side by side as one STEP assembly with named instances (a large test assembly)",
     4, 4, &Grid,
     "  K                    copies a side, 1 to 64; the copies lie on a grid in the model's x-y plane, a\n"
     "                       fifth of the model's size apart, named \"NAME row,column\" after the model's file\n"},
    {"model", "parts", "MODEL", "list a model's parts: number, name and id path", 1, 1, &Parts},
    {zelhost::kHlrWorkerCommand, "", "", "remove hidden lines for another fig2d process (its work on descriptor 3)", 0,
     0, [](const Arguments&, std::ostream&, std::ostream&) -> int { zelhost::RunHlrWorker(); }, nullptr, true},
};

} // namespace
} // namespace fig2d
