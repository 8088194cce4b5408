// "fig2d render FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX]": draws a stored figure with cairo.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/render/FigureLoading.h"
#include "tools/render/FigureRenderer.h"

#include <zelservices/platform/services/Kernel.h>

#include <charconv>
#include <ostream>

namespace fig2d {
namespace {

int Render(const Arguments& args, std::ostream& out, std::ostream& err)
{
    std::string input, output;
    int width = 1200;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-o" && i + 1 < args.size()) {
            output = args[++i];
        } else if (arg == "--width" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), width);
            if (ec != std::errc() || end != text.data() + text.size() || width < 1 || width > zelrender::kMaxPixels) {
                err << "fig2d: --width takes a pixel count from 1 to " << zelrender::kMaxPixels << ", not \"" << text
                    << "\"\n";
                return kExitUsage;
            }
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            err << "usage: fig2d render FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX]\n";
            return kExitUsage;
        }
    }
    zelrender::OutputFormat format;
    if (input.empty() || output.empty()) {
        err << "usage: fig2d render FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX]\n";
        return kExitUsage;
    }
    if (!zelrender::FormatFromPath(output, format)) {
        err << "fig2d: the output must end in .svg, .png or .pdf: " << output << '\n';
        return kExitUsage;
    }
    if (!CheckOutput(output, {input}, err))
        return kExitFailure;
    zelk::ScopedKernel kernel;
    LoadedFigure figure;
    if (!LoadFigure(input, figure, err))
        return kExitFailure;
    zelrender::DrawList list = zelrender::CollectDrawList(figure.scene);
    zelrender::PictureFrame frame = zelrender::FrameFor(list, width);
    std::string error;
    if (!zelrender::Render(list, frame, format, output, error)) {
        err << "fig2d: " << error << '\n';
        return kExitFailure;
    }
    out << output << ": " << frame.width << " x " << frame.height << " pixels, " << list.pieces.size()
        << " elements drawn\n";
    return kExitOk;
}

const Registration s_render_commands{
    {"render", "", "FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX]",
     "draw a stored document or figure content (hidden elements left out)", 3, 5, Render},
};

} // namespace
} // namespace fig2d
