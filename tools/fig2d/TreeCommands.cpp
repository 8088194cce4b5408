// The "tree" commands of fig2d: check and outline content files.
#include "tools/fig2d/Commands.h"

#include <zelservices/platform/storage/ContentOutline.h>

#include <ostream>

namespace fig2d {

namespace {

bool Loaded(const std::string& path, const zelk::ContentLoadResult& result, std::ostream& err)
{
    if (result)
        return true;
    err << path << ':';
    if (result.line != 0)
        err << result.line << ':';
    err << ' ' << result.description << '\n';
    return false;
}

} // namespace

bool LoadTree(const std::string& path, zelk::SmartPtr<zelk::SerializedContentElement>& out, std::ostream& err)
{
    return Loaded(path, zelk::LoadContentFile(path, out), err);
}

bool VisitTree(const std::string& path, zelk::SerializedContentVisitor& visitor, std::ostream& err)
{
    return Loaded(path, zelk::VisitContentFile(path, visitor), err);
}

namespace {

int Dump(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelk::SmartPtr<zelk::SerializedContentElement> top;
    if (!LoadTree(args[0], top, err))
        return kExitFailure;
    // Reached after the whole file has loaded, so a faulty file leaves nothing on out.
    zelk::WriteContentOutline(*top, out);
    return kExitOk;
}

int Check(const Arguments& args, std::ostream& out, std::ostream& err)
{
    zelk::SmartPtr<zelk::SerializedContentElement> top;
    // Loading is the whole check: the tree is not used afterwards, and a fault has already been
    // written to err by LoadTree.
    if (!LoadTree(args[0], top, err))
        return kExitFailure;
    out << "ok\n";
    return kExitOk;
}

const Registration s_tree_commands{
    {"tree", "dump", "FILE", "print the tree of a content file as an outline", 1, 1, &Dump},
    {"tree", "check", "FILE", "say \"ok\", or name the first fault of a content file and its line", 1, 1, &Check},
};

} // namespace
} // namespace fig2d
