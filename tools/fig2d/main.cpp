// fig2d: command-line tools for figure content; dispatches "fig2d <group> <command> ..." to
// the commands registered in the table of Commands.h.
#include "tools/fig2d/Commands.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <new>

namespace fig2d {

// The table is a local static, built on the first call. Registration objects in other source files
// run during static initialization in no fixed order between files, and a plain global might not
// exist yet when they add to it.
std::vector<Command>& CommandTable()
{
    static std::vector<Command> table;
    return table;
}

Registration::Registration(std::initializer_list<Command> commands)
{
    CommandTable().insert(CommandTable().end(), commands.begin(), commands.end());
}

namespace {

// An empty name or synopsis is skipped together with its blank. Both are dereferenced, so neither
// may be null.
void UsageLine(std::ostream& out, const Command& command)
{
    out << "usage: fig2d " << command.group;
    if (*command.name)
        out << ' ' << command.name;
    if (*command.synopsis)
        out << ' ' << command.synopsis;
    out << '\n';
}

void Usage(std::ostream& out)
{
    out << "usage: fig2d <group> <command> [arguments]\n";
    std::vector<const Command*> sorted;
    for (const Command& command : CommandTable())
        if (!command.internal)
            sorted.push_back(&command);
    std::sort(sorted.begin(), sorted.end(), [](const Command* a, const Command* b) {
        const int group = std::strcmp(a->group, b->group);
        return group != 0 ? group < 0 : std::strcmp(a->name, b->name) < 0;
    });
    for (const Command* command : sorted) {
        std::string line = std::string("  fig2d ") + command->group;
        if (*command->name)
            line += std::string(" ") + command->name;
        if (*command->synopsis)
            line += std::string(" ") + command->synopsis;
        line.resize(std::max<std::size_t>(line.size() + 2, 32), ' ');
        out << line << command->summary << '\n';
    }
}

} // namespace
} // namespace fig2d

int main(int argc, char** argv)
{
    using namespace fig2d;
    std::ios::sync_with_stdio(false);
    if (argc == 2 && (std::strcmp(argv[1], "help") == 0 || std::strcmp(argv[1], "--help") == 0 ||
                      std::strcmp(argv[1], "-h") == 0)) {
        Usage(std::cout);
        return kExitOk;
    }
    if (argc < 2) {
        Usage(std::cerr);
        return kExitUsage;
    }
    for (const Command& command : CommandTable()) {
        // A command with an empty name is named by its group alone ("fig2d render FILE").
        const bool groupOnly = *command.name == '\0';
        if (std::strcmp(command.group, argv[1]) != 0 || (!groupOnly && (argc < 3 || std::strcmp(command.name, argv[2]) != 0)))
            continue;
        const Arguments args(argv + (groupOnly ? 2 : 3), argv + argc);
        if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
            UsageLine(std::cout, command);
            std::cout << command.summary << '\n';
            if (command.details)
                std::cout << command.details;
            return kExitOk;
        }
        if (args.size() < command.min_args || args.size() > command.max_args) {
            UsageLine(std::cerr, command);
            return kExitUsage;
        }
        int status = kExitFailure;
        try {
            status = command.run(args, std::cout, std::cerr);
        } catch (const std::bad_alloc&) {
            // Unwinding drops any output being written, so that the old file stays whole.
            std::cerr << "fig2d: out of memory\n";
            return kExitFailure;
        }
        std::cout.flush();
        if (!std::cout && status == kExitOk) {
            std::cerr << "fig2d: cannot write the output\n";
            return kExitFailure;
        }
        return status;
    }
    std::cerr << "fig2d: unknown command \"" << argv[1] << (argc >= 3 ? " " : "") << (argc >= 3 ? argv[2] : "")
              << "\"\n";
    Usage(std::cerr);
    return kExitUsage;
}
