// The "content" commands of fig2d: write the sample figure as figure content, and read a
// content file into a new scene and report what it holds.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/Printing.h"

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/content/XMLDefinitions.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include "samples/builder/SampleFigure.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <filesystem>
#include <map>
#include <ostream>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

// Largest figure write-sample builds, in elements.
constexpr std::size_t kMaxSampleElements = 50'000'000;

bool ParseCount(const std::string& text, std::size_t& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

} // namespace

bool ParseWriteSampleArguments(const Arguments& args, const char* usage, zelsamples::SampleFigureOptions& options,
                               std::string& path, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--legacy") {
            options.legacy = true;
        } else if (arg == "--elements" && i + 1 < args.size()) {
            if (!ParseCount(args[++i], options.elements) || options.elements > kMaxSampleElements) {
                err << "fig2d: --elements takes a count from 0 to " << kMaxSampleElements << ", not \"" << args[i]
                    << "\"\n";
                return false;
            }
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            path = args[++i];
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << usage << '\n';
            return false;
        }
    }
    if (path.empty()) {
        err << usage << '\n';
        return false;
    }
    return true;
}

bool WriteSampleStampImage(const std::string& path, std::ostream& err)
{
    const std::filesystem::path image =
        std::filesystem::absolute(path).parent_path() / zelsamples::kSampleStampImageFile;
    const std::vector<std::uint8_t>& bytes = zelsamples::SampleStampPng();
    return Written(WriteOutputFile(image.string(),
                                   std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())),
                   err);
}

namespace {

int WriteSample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelsamples::SampleFigureOptions options;
    std::string path;
    if (!ParseWriteSampleArguments(args, "usage: fig2d content write-sample [--elements N] [--legacy] -o FILE", options,
                                   path, err))
        return kExitUsage;
    if (!CheckOutput(path, {}, err))
        return kExitFailure;

    // The switch decides the layout: the writer made while it is on writes the current one.
    SetX30Annotations(!options.legacy);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::SampleFigureSummary summary;
    zelsamples::BuildSampleFigure(scene, options, &summary);
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> top = writer->TakeContent();
    if (!top) {
        err << "fig2d: the sample figure could not be written\n";
        return kExitFailure;
    }
    if (!Written(SaveContentFile(*top, path), err))
        return kExitFailure;
    if (!WriteSampleStampImage(path, err))
        return kExitFailure;

    const ContentEntry* version = top->FindProperty(XMLDefinitions::s_content_version);
    out << "wrote " << path << ": content version "
        << (version && version->GetType() == ContentValueType::Int32 ? version->Get<std::int32_t>() : -1) << ", "
        << summary.elements << " elements (" << summary.temporary << " temporary, not stored), " << summary.groups
        << " groups, " << summary.annotations << " annotations, highest element id " << summary.highest_id << '\n';
    out << "wrote "
        << (std::filesystem::absolute(path).parent_path() / zelsamples::kSampleStampImageFile).string()
        << " (the stamps' image)\n";
    return kExitOk;
}


// What a read scene holds.
struct SceneCounts {
    std::map<std::string, std::size_t> by_class; // elements by type name
    std::size_t elements = 0;
    std::size_t groups = 0;           // groups of the document's container, at any depth
    std::size_t content_groups = 0;   // insets whose content group has members
    std::size_t content_members = 0;  // members of those content groups
    std::size_t annotations = 0;      // annotation elements, current and legacy
    std::size_t instances = 0;        // SBOM instance elements
    std::size_t instances_found = 0;  // of which show a 3D instance
    std::size_t stamps = 0;
    std::size_t stamps_with_image = 0;
    std::uint64_t layer_bits = 0;     // union of the elements' layer masks
    unsigned highest_id = 0;
};

// Counts each element as the walk meets it, so that counting holds no list of the elements.
class CountingVisitor : public BaseElementVisitor {
public:
    explicit CountingVisitor(SceneCounts& counts) : BaseElementVisitor(false), m_counts(counts) {}
    using BaseElementVisitor::Visit;
    bool Visit(const SmartPtr<Element2D>& element) override
    {
        if (element)
            Count(*element);
        return true;
    }

private:
    void Count(const Element2D& element)
    {
        SceneCounts& counts = m_counts;
        ++counts.elements;
        ++counts.by_class[element.GetTypeName().str()];
        counts.layer_bits |= element.GetLayersMask();
        counts.highest_id = std::max(counts.highest_id, element.GetId());
        if (dynamic_cast<const Annotation2D*>(&element) || dynamic_cast<const Annotation2DX30*>(&element))
            ++counts.annotations;
        if (const auto* inset = dynamic_cast<const Inset2D*>(&element); inset && inset->GetContent()->GetMemberCount() != 0) {
            ++counts.content_groups;
            counts.content_members += inset->GetContent()->GetMemberCount();
        }
        if (const auto* instance = dynamic_cast<const SbomInstance2D*>(&element)) {
            ++counts.instances;
            if (instance->GetInstance())
                ++counts.instances_found;
        }
        if (const auto* stamp = dynamic_cast<const Stamp2D*>(&element)) {
            ++counts.stamps;
            if (stamp->GetImage())
                ++counts.stamps_with_image;
        }
    }

    SceneCounts& m_counts;
};

SceneCounts Count(Scene2D& scene)
{
    SceneCounts counts;
    CountingVisitor counting(counts);
    scene.Accept(counting);
    // The group tree, without recursion.
    std::vector<const Group2D*> work{scene.GetDocument2D()->GetGroups().get()};
    while (!work.empty()) {
        const Group2D* group = work.back();
        work.pop_back();
        for (const SmartPtr<GroupMember2D>& member : group->GetMembers()) {
            if (const auto* inner = dynamic_cast<const Group2D*>(member.get())) {
                ++counts.groups;
                work.push_back(inner);
            }
        }
    }
    return counts;
}

std::string LayerNames(const Document2D& document, std::uint64_t bits)
{
    std::string out;
    for (unsigned index = 0; index < Layer2D::kMaxLayers; ++index) {
        if ((bits & (std::uint64_t(1) << index)) == 0)
            continue;
        if (!out.empty())
            out += ", ";
        SmartPtr<Layer2D> layer = document.GetLayer(index);
        out += layer ? layer->GetName().str() : "unnamed bit " + std::to_string(index);
    }
    return out;
}

// Passes a walk on to the content front only when its top node is figure content, and notes what
// the top node's first "content_version" property holds, as the front does not say.
class FigureGate : public SerializedContentVisitor {
public:
    void SetFront(SerializedContentVisitor& front) { m_front = &front; }
    bool IsFigure() const { return m_figure; }
    const Symbol& GetTopName() const { return m_top_name; }
    // Whether the top node's first property of that name holds a 32-bit integer, and that value.
    bool HasVersion() const { return m_version_type == ContentValueType::Int32; }
    std::int32_t GetVersion() const { return m_version; }

    bool StartElement(const Symbol& name, const SerializedContentElement* node) override
    {
        if (m_depth == 0) {
            m_top_name = name;
            m_figure = name == XMLDefinitions::s_populated_content;
        }
        const bool entered = m_figure && m_front->StartElement(name, node);
        if (entered || m_depth == 0)
            ++m_depth;
        return entered;
    }
    bool EndElement(const Symbol& name) override
    {
        --m_depth;
        return m_figure ? m_front->EndElement(name) : true;
    }
    bool ReadsNode(const Symbol& name) const override { return m_depth > 0 && m_figure && m_front->ReadsNode(name); }
#define ZEL_FORWARD(tag, type)                                                                     \
    void Visit(const Symbol& name, const type& value) override                                     \
    {                                                                                              \
        if (Note(name, ContentValueType::tag))                                                     \
            NoteValue(value);                                                                      \
        if (m_figure)                                                                              \
            m_front->Visit(name, value);                                                           \
    }
    ZEL_CONTENT_VALUE_TYPES(ZEL_FORWARD)
#undef ZEL_FORWARD

private:
    void NoteValue(const std::int32_t& value) { m_version = value; }
    template <class T> void NoteValue(const T&) {}

    // Whether this is the top node's first property of the version's name; its type is noted.
    bool Note(const Symbol& name, ContentValueType type)
    {
        if (m_depth != 1 || m_version_noted || name != XMLDefinitions::s_content_version)
            return false;
        m_version_noted = true;
        m_version_type = type;
        return true;
    }

    SerializedContentVisitor* m_front = nullptr;
    Symbol m_top_name;
    bool m_figure = false;
    std::size_t m_depth = 0; // nodes entered and not ended
    bool m_version_noted = false;
    ContentValueType m_version_type = ContentValueType::Node;
    std::int32_t m_version = 0;
};

int Read(const Arguments& args, std::ostream& out, std::ostream& err)
{
#if defined(__GLIBC__)
    // Small blocks freed go straight back into the heap's free runs instead of per-size lists, so
    // that the scene can take the room the tree gives up as it is read.
    mallopt(M_MXFAST, 0);
#endif
    const std::string& path = args[0];
    // The host runs with the current annotation model, so legacy annotations are converted.
    SetX30Annotations(true);
    ScopedKernel kernel;
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    scene->SetImageFolder(std::filesystem::absolute(path).parent_path().string());
    SmartPtr<AsyncEvent> done = MakeSmart<AsyncEvent>();
    bool current = false;
    FigureGate gate;
    {
        // The figure is built as the file is read, so that neither the tree nor the text of a
        // large figure is held with the figure; what was built of a file that fails is dropped.
        Deserialize2DContent front(scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
        gate.SetFront(front);
        if (!VisitTree(path, gate, err))
            return kExitFailure;
        if (!gate.IsFigure()) {
            err << path << ": not figure content (the top node is \"" << gate.GetTopName().view() << "\")\n";
            return kExitFailure;
        }
        current = front.IsCurrentVersion();
        WarnOfUnknownContentVersion(path, front.GetContentVersionRead(), err);
    }
    const bool hasVersion = gate.HasVersion();
    const std::int32_t version = gate.GetVersion();
    kernel->RunPending();

    out << "content version: ";
    if (hasVersion)
        out << version;
    else
        out << "none";
    out << (current ? " (the current layout)" : " (read as the legacy layout)") << '\n';
    out << "reading complete: ";
    if (!done->IsComplete())
        out << "no\n";
    else if (done->GetEventStatus() == BaseAsyncEvent::EVENT_COMPLETED)
        out << "yes\n";
    else
        out << "with failures (status " << done->GetEventStatus() << ")\n";

    const SceneCounts counts = Count(*scene);
    const Document2D& document = *scene->GetDocument2D();
    out << "elements: " << counts.elements << '\n';
    for (const auto& [name, count] : counts.by_class)
        out << "  " << name << ": " << count << '\n';
    out << "groups: " << counts.groups << " (inset content groups: " << counts.content_groups << ", holding "
        << counts.content_members << " elements)\n";
    out << "layers: " << std::popcount(counts.layer_bits) << " in use (" << LayerNames(document, counts.layer_bits)
        << "); " << document.GetLayers().size() << " in the document\n";
    const SmartPtr<AnnoSet>& set = scene->GetAnnoSet();
    out << "annotations: " << counts.annotations << " elements, " << (set ? set->GetAnnotations().size() : 0)
        << " objects in the scene's set\n";
    // A new scene knows no bill of material, so no instance finds its 3D instance.
    out << "sbom instances: " << counts.instances << " (" << counts.instances_found
        << " with their 3D instance; the scene has no bill of material)\n";
    out << "stamps with an image: " << counts.stamps_with_image << " of " << counts.stamps
        << '\n';
    out << "highest element id: " << counts.highest_id << '\n';
    return kExitOk;
}

const Registration s_content_commands{
    {"content", "read", "FILE", "read figure content into a new scene and count what it holds", 1, 1, &Read},
    {"content", "write-sample", "[--elements N] [--legacy] -o FILE",
     "write the sample figure (legacy layout with --legacy) and its stamp image beside it", 2, 5, &WriteSample},
};

} // namespace
} // namespace fig2d
