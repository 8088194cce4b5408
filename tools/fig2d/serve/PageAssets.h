// The editor's page, its style and its script, built into the tool: nothing is read from disk
// or fetched from the network when a page is served.
#pragma once

#include <string_view>
#include <vector>

namespace fig2d::serve {

struct PageAsset {
    const char* path; // as the browser asks for it, e.g. "/editor.js"
    std::string_view content;
    const char* type; // its media type
};

const std::vector<PageAsset>& PageAssets();

} // namespace fig2d::serve
