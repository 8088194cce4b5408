// The one reader of fig2d's command lines of edits: options that take a fixed number of values,
// kept in the order given, "-o OUTPUT", and up to one input.
#pragma once

#include "tools/fig2d/Commands.h"

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace fig2d {

// An option of a command: its name ("--hide") and how many values follow it.
struct OptionSpec {
    const char* name;
    std::size_t values;
};

// A command line as read: each option given, in order, as its name followed by its values; the
// output after "-o"; the input (the one argument that is neither, and does not start with '-').
struct EditArguments {
    std::vector<std::vector<std::string>> options;
    std::string output;
    std::string input;
};

// Reads args against the command's options. An option without all its values, an empty output,
// a second input or an unknown option is unexpected: false after writing "fig2d: unexpected
// argument" and the usage to err. Input and output may still be missing on success.
bool ParseEditArguments(const Arguments& args, std::initializer_list<OptionSpec> options, const char* usage,
                        EditArguments& parsed, std::ostream& err);

} // namespace fig2d
