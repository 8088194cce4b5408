// Looking at a picture as a person would: headless Chromium takes a screenshot of a file, and
// its pixels are read back with cairo.
#pragma once

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>

namespace zeltest {

// The first of the programs that is on the PATH, or empty.
inline std::string FindProgram(std::initializer_list<const char*> names)
{
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/usr/bin:/bin";
    for (const char* name : names) {
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const std::size_t end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
            if (::access(candidate.c_str(), X_OK) == 0)
                return candidate.string();
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    return {};
}

inline std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Chromium's screenshot of the file at that window size, with its profile and log in work;
// false when it fails.
inline bool ChromiumScreenshot(const std::string& chromium, const std::filesystem::path& file, int width, int height,
                               const std::filesystem::path& png, const std::filesystem::path& work)
{
    const std::filesystem::path profile = work / ("profile-" + png.stem().string());
    const std::string command =
        ShellQuoted(chromium) +
        " --headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update"
        " --disable-sync --hide-scrollbars --user-data-dir=" +
        ShellQuoted(profile.string()) + (::geteuid() == 0 ? " --no-sandbox" : "") +
        " --window-size=" + std::to_string(width) + "," + std::to_string(height) +
        " --screenshot=" + ShellQuoted(png.string()) + " " + ShellQuoted("file://" + file.string()) + " >" +
        ShellQuoted((work / "chromium.log").string()) + " 2>&1";
    return std::system(command.c_str()) == 0 && std::filesystem::exists(png);
}

// The pixels of a PNG file.
struct Pixels {
    std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface{nullptr, cairo_surface_destroy};
    int width = 0, height = 0;

    bool Load(const std::filesystem::path& png)
    {
        surface.reset(cairo_image_surface_create_from_png(png.c_str()));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return false;
        cairo_surface_flush(surface.get());
        width = cairo_image_surface_get_width(surface.get());
        height = cairo_image_surface_get_height(surface.get());
        return true;
    }
    // Red, green, blue of a pixel (alpha ignored: the screenshot is opaque).
    void At(int x, int y, int& r, int& g, int& b) const
    {
        const unsigned char* row =
            cairo_image_surface_get_data(surface.get()) + y * cairo_image_surface_get_stride(surface.get());
        const std::uint32_t argb = reinterpret_cast<const std::uint32_t*>(row)[x];
        r = (argb >> 16) & 0xff;
        g = (argb >> 8) & 0xff;
        b = argb & 0xff;
    }
    // Whether the pixel is (nearly) white.
    bool IsBlank(int x, int y) const
    {
        int r, g, b;
        At(x, y, r, g, b);
        return r > 245 && g > 245 && b > 245;
    }
    // Pixels of the box drawn in one picture and blank in the other (both of the same size).
    std::size_t ChangedIn(const Pixels& other, int x0, int y0, int x1, int y1) const
    {
        std::size_t changed = 0;
        for (int y = std::max(0, y0); y < std::min({height, other.height, y1}); ++y)
            for (int x = std::max(0, x0); x < std::min({width, other.width, x1}); ++x)
                changed += IsBlank(x, y) != other.IsBlank(x, y);
        return changed;
    }
    // Drawn pixels in the box [x0, x1) × [y0, y1), clipped to the picture.
    std::size_t DrawnIn(int x0, int y0, int x1, int y1) const
    {
        std::size_t drawn = 0;
        for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
                drawn += !IsBlank(x, y);
        return drawn;
    }
};

} // namespace zeltest
