// The "content" commands of fig2d: write the sample figure as figure content, and read a
// content file into a new scene and report what it holds.
#include "tools/fig2d/Commands.h"

#include "content/Serialize2DContent.h"
#include "content/XMLDefinitions.h"
#include "platform/Kernel2D.h"
#include "platform/Scene2D.h"
#include "samples/builder/SampleFigure.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace fig2d {
namespace {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::XMLDefinitions;
using zelservices::illustration2d::Serialize2DContent;

// Largest figure write-sample builds, in elements.
constexpr std::size_t kMaxSampleElements = 50'000'000;

bool ParseCount(const std::string& text, std::size_t& out)
{
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end && !text.empty();
}

bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}

int WriteSample(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelsamples::SampleFigureOptions options;
    std::string path;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--legacy") {
            options.legacy = true;
        } else if (arg == "--elements" && i + 1 < args.size()) {
            if (!ParseCount(args[++i], options.elements) || options.elements > kMaxSampleElements) {
                err << "fig2d: --elements takes a count from 0 to " << kMaxSampleElements << ", not \"" << args[i]
                    << "\"\n";
                return kExitUsage;
            }
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            path = args[++i];
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n"
                << "usage: fig2d content write-sample [--elements N] [--legacy] -o FILE\n";
            return kExitUsage;
        }
    }
    if (path.empty()) {
        err << "usage: fig2d content write-sample [--elements N] [--legacy] -o FILE\n";
        return kExitUsage;
    }

    // The switch decides the layout: the writer made while it is on writes the current one.
    SetX30Annotations(!options.legacy);
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    zelsamples::SampleFigureSummary summary;
    zelsamples::BuildSampleFigure(scene, options, &summary);
    SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
    scene->Accept(*writer);
    SmartPtr<SerializedContentElement> top = writer->TakeContent();
    if (!top || !SaveContentFile(*top, path)) {
        err << path << ": cannot write the file\n";
        return kExitFailure;
    }
    const std::filesystem::path image =
        std::filesystem::absolute(path).parent_path() / zelsamples::kSampleStampImageFile;
    if (!WriteFileBytes(image, zelsamples::SampleStampPng())) {
        err << image.string() << ": cannot write the stamp's image\n";
        return kExitFailure;
    }

    const ContentEntry* version = top->FindProperty(XMLDefinitions::s_content_version);
    out << "wrote " << path << ": content version "
        << (version && version->GetType() == ContentValueType::Int32 ? version->Get<std::int32_t>() : -1) << ", "
        << summary.elements << " elements (" << summary.temporary << " temporary, not stored), " << summary.groups
        << " groups, " << summary.annotations << " annotations, highest element id " << summary.highest_id << '\n';
    out << "wrote " << image.string() << " (the stamps' image)\n";
    return kExitOk;
}

const Registration s_content_commands{
    {"content", "write-sample", "[--elements N] [--legacy] -o FILE",
     "write the sample figure (legacy layout with --legacy) and its stamp image beside it", 2, 5, &WriteSample},
};

} // namespace
} // namespace fig2d
