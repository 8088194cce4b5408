// "fig2d render FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX | --dpi N]": draws a stored figure on
// its page: SVG written from the render information, PNG and PDF with cairo.
#include "tools/fig2d/Commands.h"
#include "tools/fig2d/render/FigureLoading.h"
#include "tools/render/FigureRenderer.h"

#include <zelservices/platform/services/Kernel.h>

#include <algorithm>
#include <charconv>
#include <ostream>

namespace fig2d {
namespace {

constexpr const char* kRenderUsage = "usage: fig2d render FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX | --dpi N]\n";

int Render(const Arguments& args, std::ostream& out, std::ostream& err)
{
    std::string input, output;
    int width = 1200;
    double dpi = 0;
    bool widthGiven = false;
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
            widthGiven = true;
        } else if (arg == "--dpi" && i + 1 < args.size()) {
            const std::string& text = args[++i];
            auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
            if (ec != std::errc() || end != text.data() + text.size() || !(dpi >= 1) || !(dpi <= 2400)) {
                err << "fig2d: --dpi takes dots per inch from 1 to 2400, not \"" << text << "\"\n";
                return kExitUsage;
            }
        } else if (input.empty() && !arg.empty() && arg[0] != '-') {
            input = arg;
        } else {
            err << kRenderUsage;
            return kExitUsage;
        }
    }
    zelrender::OutputFormat format;
    if (input.empty() || output.empty()) {
        err << kRenderUsage;
        return kExitUsage;
    }
    if (widthGiven && dpi > 0) {
        err << "fig2d: give the picture's size by --width or by --dpi, not both\n";
        return kExitUsage;
    }
    if (!zelrender::FormatFromPath(output, format)) {
        err << "fig2d: the output must end in .svg, .png or .pdf: " << output << '\n';
        return kExitUsage;
    }
    zelk::ScopedKernel kernel;
    LoadedFigure figure;
    if (!LoadFigure(input, figure, err))
        return kExitFailure;
    const zelrender::DrawList list = zelrender::CollectDrawList(figure.scene);
    // A PDF page is the paper in points; a picture has the page's proportions at the size asked.
    const zelrender::PictureFrame frame = format == zelrender::OutputFormat::Pdf ? zelrender::FrameForPdf(list)
                                          : dpi > 0                              ? zelrender::FrameForDpi(list, dpi)
                                                                                 : zelrender::FrameFor(list, width);
    std::string error;
    if (!zelrender::Render(list, frame, format, output, error)) {
        err << "fig2d: " << error << '\n';
        return kExitFailure;
    }
    out << output << ": " << frame.width << " x " << frame.height
        << (format == zelrender::OutputFormat::Pdf ? " points" : " pixels") << ", page " << list.paper.width << " x "
        << list.paper.height << " mm at " << zelrender::ScaleName(list.framing.scale) << ", "
        << std::count_if(list.pieces.begin(), list.pieces.end(),
                         [&](const zelrender::Piece& piece) { return zelrender::Drawn(list, piece); })
        << " elements drawn\n";
    return kExitOk;
}

const Registration s_render_commands{
    {"render", "", "FILE -o OUT.svg|OUT.png|OUT.pdf [--width PX | --dpi N]",
     "draw a stored document or figure content on its page (hidden elements left out)", 3, 5, Render},
};

} // namespace
} // namespace fig2d
