// The output checks every fig2d command that writes a file makes, and how it says a write failed.
#include "tools/fig2d/Commands.h"

#include <ostream>

namespace fig2d {

bool CheckOutput(const std::string& path, const std::vector<std::string>& inputs, std::ostream& err)
{
    return Written(zelk::CheckOutputFile(path, inputs), err);
}

bool Written(const zelk::OutputFileResult& result, std::ostream& err)
{
    if (!result)
        err << "fig2d: " << result.description << '\n';
    return static_cast<bool>(result);
}

} // namespace fig2d
