/*
 * Takes seven characters starting with '#' as hex and anything else as three numbers, and assigns
 * colour only once the whole text has been accepted.
 */
#include "tools/fig2d/ColourText.h"

#include <charconv>
#include <cmath>

namespace fig2d {

bool ParseColour(const std::string& text, zelk::Color& colour)
{
    const char* p = text.data();
    const char* end = p + text.size();
    if (text.size() == 7 && text[0] == '#') {
        unsigned rgb = 0;
        const auto [last, ec] = std::from_chars(p + 1, end, rgb, 16);
        if (ec != std::errc() || last != end)
            return false;
        // "#ff8000" gives 255/255 = 1, 128/255 = about 0.502 and 0.
        colour = zelk::Color(((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f);
        return true;
    }
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        const auto [last, ec] = std::from_chars(p, end, parts[i]);
        // The range is tested in negated form so that "nan", which from_chars reads as a number,
        // is refused too.
        if (ec != std::errc() || !(parts[i] >= 0 && parts[i] <= 1))
            return false;
        p = last;
        if (i < 2) {
            if (p == end || *p != ',')
                return false;
            ++p;
        }
    }
    if (p != end)
        return false;
    colour = zelk::Color(float(parts[0]), float(parts[1]), float(parts[2]));
    return true;
}

} // namespace fig2d
