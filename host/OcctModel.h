// OcctModel: a CAD model read from a STEP file (its assembly structure and names, through the
// XDE document), an IGES file or a BREP file (each solid, each shell outside a solid and each
// connected set of faces outside a shell a part), as a flat list of parts placed in model space;
// parts can be moved, rotated or removed and the model written again.
#pragma once

#include <Standard_Handle.hxx>
#include <TDF_Label.hxx>
#include <TopoDS_Shape.hxx>
#include <gp_Trsf.hxx>

#include <string>
#include <vector>

class TDocStd_Document;

namespace zelhost {

enum class ModelFormat { Step, Brep, Iges };

// One placed instance of a part.
struct ModelPart {
    std::string name;    // the product name (STEP), "Solid N", "Shell N" or "Faces N" (IGES, BREP)
    std::string id_path; // stable across revisions of the model, unique in the model
    TopoDS_Shape shape;  // the part placed in model space
};

class OcctModel {
public:
    OcctModel();
    ~OcctModel();
    OcctModel(OcctModel&&) noexcept;
    OcctModel& operator=(OcctModel&&) noexcept;
    OcctModel(const OcctModel&) = delete;
    OcctModel& operator=(const OcctModel&) = delete;

    // Reads a STEP, IGES or BREP file (told apart by their first bytes; the faces of an IGES
    // file are sewn into shells). Open CASCADE's readers can crash or loop on a hostile file, so
    // the file is first read in a child process that may take at most the read time limit; only
    // a file that child read without crashing is read here. A BREP file with data after its
    // shape is refused. On failure answers false and says why in message, naming the file
    // ("cannot read "F": is a directory", ""F" holds no solid, shell or face"); the model is
    // then empty.
    bool Read(const std::string& path, std::string& message);
    // Seconds the child process may take to read a file (default 120); 0 reads in this process
    // without a child.
    void SetReadTimeLimit(double seconds) { m_read_time_limit = seconds; }
    // Builds a BREP model from a shape made in memory (parts as for a BREP file).
    void SetBrepShape(const TopoDS_Shape& shape);
    // Builds a STEP assembly of copies x copies copies of the source model laid out on a grid in
    // the model's x-y plane, a gap of a fifth of the model's size between them: an assembly named
    // name holding instances "name r,c" (row and column from 1) of one product, the source's parts
    // with their names and placements. False (the model then empty) for no parts or fewer than one copy.
    bool SetGrid(const OcctModel& source, int copies, const std::string& name);

    ModelFormat GetFormat() const { return m_format; }
    const std::vector<ModelPart>& GetParts() const { return m_parts; }

    // The index of the part named by its name or by its number from 1 in the order of the parts;
    // -1 and a message for none, or for a name that several parts share.
    int FindPart(const std::string& nameOrNumber, std::string& message) const;

    // Moves the part by the transform (in model space). False for a bad index.
    bool TransformPart(int index, const gp_Trsf& transform);
    // Removes the part. False for a bad index.
    bool RemovePart(int index);

    // Writes the model in the format the path's extension names (ModelFormatFromPath), in its own
    // format for another, as OutputFile does: the old file stays whole on any failure. STEP kept as
    // STEP keeps its assembly structure and names; a BREP model written as STEP has each solid a
    // product named as its part; a STEP model written as BREP or IGES is one compound of its parts. False
    // with a message naming the file and the cause.
    bool Write(const std::string& path, std::string& message) const;

private:
    bool ReadStep(const std::string& path, std::string& message);
    bool ReadBrep(const std::string& path, std::string& message);
    bool ReadIges(const std::string& path, std::string& message);
    void CollectStepParts();
    void CollectBrepParts();

    // Reads the file in this process, by its sniffed format; false with a message.
    bool ReadHere(const std::string& path, ModelFormat format, std::string& message);

    ModelFormat m_format = ModelFormat::Brep;
    double m_read_time_limit = 120;
    std::vector<ModelPart> m_parts;
    // STEP: the XDE document and, per part, the label whose location places it.
    Handle(TDocStd_Document) m_document;
    std::vector<std::vector<TDF_Label>> m_step_paths; // per part: the labels from a free shape down
    // BREP and IGES: the top shape.
    TopoDS_Shape m_top;
};

// The model format a file name asks for by its extension (".step", ".stp", ".brep", ".iges",
// ".igs", in any case); false for another.
bool ModelFormatFromPath(const std::string& path, ModelFormat& format);

// Open CASCADE reports its readers' and writers' progress and faults on standard output; the host
// says what went wrong in its own messages instead. Idempotent; readers and writers call it.
void QuietOcctMessages();

// Id path helper shared by the tests: the stable fingerprint of a solid ("F6E12V8L120").
std::string SolidFingerprint(const TopoDS_Shape& solid);

} // namespace zelhost
