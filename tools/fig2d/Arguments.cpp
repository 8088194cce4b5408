/*
 * Reads the arguments once from left to right, trying each against the command's options, then
 * "-o", then the one input; the first that fits none ends the reading with false, while parsed
 * keeps what was read before it.
 */
#include "tools/fig2d/Arguments.h"

#include <algorithm>
#include <ostream>

namespace fig2d {

bool ParseEditArguments(const Arguments& args, std::initializer_list<OptionSpec> options, const char* usage,
                        EditArguments& parsed, std::ostream& err)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const OptionSpec* option = std::find_if(options.begin(), options.end(),
                                                [&](const OptionSpec& spec) { return arg == spec.name; });
        // The values are taken whatever they look like, even with a leading '-'. A two-value
        // option at i = 0 needs three arguments: 0 + 2 < 3.
        if (option != options.end() && i + option->values < args.size()) {
            parsed.options.emplace_back(args.begin() + static_cast<std::ptrdiff_t>(i),
                                        args.begin() + static_cast<std::ptrdiff_t>(i + option->values + 1));
            i += option->values;
        } else if (arg == "-o" && i + 1 < args.size() && !args[i + 1].empty()) {
            parsed.output = args[++i];
        } else if (parsed.input.empty() && !arg.empty() && arg[0] != '-') {
            parsed.input = arg;
        } else {
            err << "fig2d: unexpected argument \"" << arg << "\"\n" << usage;
            return false;
        }
    }
    return true;
}

} // namespace fig2d
