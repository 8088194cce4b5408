// The subcommand table of the fig2d tool: each group of subcommands lives in its own file
// and enters its commands into the table when the program starts.
#pragma once

#include <zelservices/platform/storage/ContentFile.h>

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <vector>

namespace zelsamples {
struct SampleFigureOptions;
}

namespace fig2d {

// Exit codes of every subcommand.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1; // the input is bad or the work failed
constexpr int kExitUsage = 2;   // the command line is wrong

using Arguments = std::vector<std::string>;

// One subcommand: "fig2d <group> <name> <arguments>".
struct Command {
    const char* group;     // first word, e.g. "tree"
    const char* name;      // second word, e.g. "dump"
    const char* synopsis;  // its arguments for the usage line, e.g. "FILE"
    const char* summary;   // one line on what it does
    std::size_t min_args;  // fewest arguments after the name
    std::size_t max_args;  // most arguments after the name
    int (*run)(const Arguments& args, std::ostream& out, std::ostream& err);
    // What "--help" adds after the summary (what each option takes, its units), or null.
    const char* details = nullptr;
    // Run by fig2d itself, not by people: left out of the usage.
    bool internal = false;
};

// Every registered command, in registration order.
std::vector<Command>& CommandTable();

// Enters commands into the table; a file defines one static Registration for its group.
struct Registration {
    Registration(std::initializer_list<Command> commands);
};

// Loads a content file; on failure writes "PATH:LINE: fault" (no line when the fault has no
// place) to err and answers false.
bool LoadTree(const std::string& path, zelk::SmartPtr<zelk::SerializedContentElement>& out, std::ostream& err);
// Reads a content file into the visitor as it is read (VisitContentFile), with the same message as
// LoadTree when it fails.
bool VisitTree(const std::string& path, zelk::SerializedContentVisitor& visitor, std::ostream& err);

// Reads the arguments of a write-sample command, "[--elements N] [--legacy] -o FILE"; on a
// fault writes it and the usage line to err and answers false.
bool ParseWriteSampleArguments(const Arguments& args, const char* usage, zelsamples::SampleFigureOptions& options,
                               std::string& path, std::ostream& err);

// Whether the command may write path, one of whose inputs it must not be (CheckOutputFile):
// checked before the work, so that a refused output costs nothing; false after saying why.
bool CheckOutput(const std::string& path, const std::vector<std::string>& inputs, std::ostream& err);
// Whether a write went well; false after saying what failed ("fig2d: cannot write ...").
bool Written(const zelk::OutputFileResult& result, std::ostream& err);

// Writes the sample stamp image beside the file at path; on failure says so on err and answers false.
bool WriteSampleStampImage(const std::string& path, std::ostream& err);

} // namespace fig2d
