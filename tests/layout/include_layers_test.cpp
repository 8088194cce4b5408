// The library's folders are layers that only point down: this reads every #include line of the
// library and fails, naming the file and the line, when one reaches a layer above its own or
// reaches a library header other than as <zelservices/...>.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The folders below zelservices/, lowest first, and the layers each may include besides its own.
struct Layer {
    const char* folder;
    std::vector<const char*> may_include;
};

const std::vector<Layer>& Layers()
{
    static const std::vector<Layer> layers = {
        {"platform/services", {}},
        {"platform/storage", {"platform/services"}},
        {"platform/illustration2d", {"platform/services", "platform/storage"}},
        {"identity", {"platform/services", "platform/storage", "platform/illustration2d"}},
        {"content", {"platform/services", "platform/storage", "platform/illustration2d", "identity"}},
        {"visitors",
         {"platform/services", "platform/storage", "platform/illustration2d", "content", "identity"}},
        {"deltas",
         {"platform/services", "platform/storage", "platform/illustration2d", "content", "identity",
          "visitors"}},
        {"operations",
         {"platform/services", "platform/storage", "platform/illustration2d", "content", "identity",
          "visitors", "deltas"}},
    };
    return layers;
}

// The layer a path below zelservices/ lies in; none for a path outside every layer.
std::optional<std::string> LayerOf(const std::string& path)
{
    for (const Layer& layer : Layers()) {
        const std::string prefix = std::string(layer.folder) + "/";
        if (path.compare(0, prefix.size(), prefix) == 0)
            return layer.folder;
    }
    return std::nullopt;
}

bool MayInclude(const std::string& from, const std::string& to)
{
    if (from == to)
        return true;
    for (const Layer& layer : Layers())
        if (from == layer.folder)
            return std::any_of(layer.may_include.begin(), layer.may_include.end(),
                               [&](const char* allowed) { return to == allowed; });
    return false;
}

struct Fault {
    std::string where; // file:line
    std::string what;
};

// An include line's opening mark ('<' or '"') and the path after it, read as the preprocessor
// reads it: blanks may stand around the '#' and before the path.
bool ParseInclude(const std::string& line, char& open, std::string& target)
{
    std::size_t at = 0;
    auto skipBlanks = [&] {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
    };
    skipBlanks();
    if (at == line.size() || line[at] != '#')
        return false;
    ++at;
    skipBlanks();
    static const std::string include = "include";
    if (line.compare(at, include.size(), include) != 0)
        return false;
    at += include.size();
    skipBlanks();
    if (at == line.size() || (line[at] != '<' && line[at] != '"'))
        return false;
    open = line[at++];
    const std::size_t end = line.find_first_of(">\"", at);
    if (end == std::string::npos || end == at)
        return false;
    target = line.substr(at, end - at);
    return true;
}

// The faults of one file of the library, given by its path below zelservices/.
std::vector<Fault> FaultsOf(const fs::path& file, const std::string& relative)
{
    std::vector<Fault> faults;
    const auto layer = LayerOf(relative);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        char open = 0;
        std::string target;
        if (!ParseInclude(line, open, target))
            continue;
        const std::string where = "zelservices/" + relative + ":" + std::to_string(number);
        if (open == '"') {
            faults.push_back({where, "includes \"" + target + "\"; library headers are included as <zelservices/...>"});
            continue;
        }
        const std::string prefix = "zelservices/";
        if (target.compare(0, prefix.size(), prefix) != 0)
            continue; // the standard library or the XML parser
        const auto target_layer = LayerOf(target.substr(prefix.size()));
        if (!layer || !target_layer) {
            faults.push_back({where, "includes <" + target + ">, outside the library's layers"});
            continue;
        }
        if (!MayInclude(*layer, *target_layer))
            faults.push_back({where, "includes <" + target + ">: " + *layer + " may not include " + *target_layer});
    }
    return faults;
}

std::vector<Fault> FaultsOfTree(const fs::path& root)
{
    std::vector<Fault> faults;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        const std::string relative = fs::relative(entry.path(), root).generic_string();
        auto file_faults = FaultsOf(entry.path(), relative);
        if (!LayerOf(relative))
            file_faults.push_back({"zelservices/" + relative, "lies outside the library's layers"});
        faults.insert(faults.end(), file_faults.begin(), file_faults.end());
    }
    std::sort(faults.begin(), faults.end(), [](const Fault& a, const Fault& b) { return a.where < b.where; });
    return faults;
}

std::string Report(const std::vector<Fault>& faults)
{
    std::string out;
    for (const Fault& fault : faults)
        out += fault.where + ": " + fault.what + "\n";
    return out;
}

TEST(IncludeLayers, EveryIncludeOfTheLibraryPointsDown)
{
    const auto faults = FaultsOfTree(fs::path(ZEL_SOURCE_DIR) / "zelservices");
    EXPECT_TRUE(faults.empty()) << Report(faults);
}

// The checker itself, on a small tree written here: each row one include line and whether it
// is a fault.
TEST(IncludeLayers, TheCheckNamesTheFileAndLineOfEachUpwardInclude)
{
    struct Case {
        const char* name;
        const char* file;
        const char* include;
        bool fault;
    };
    const Case cases[] = {
        {"down from storage to services", "platform/storage/A.h", "<zelservices/platform/services/Symbol.h>", false},
        {"services up to storage", "platform/services/A.h", "<zelservices/platform/storage/ContentFile.h>", true},
        {"storage up to the document model", "platform/storage/A.cpp", "<zelservices/platform/illustration2d/Node2D.h>", true},
        {"platform up to content", "platform/illustration2d/A.h", "<zelservices/content/XMLDefinitions.h>", true},
        {"content up to deltas", "content/A.cpp", "<zelservices/deltas/Delta.h>", true},
        {"deltas down to identity", "deltas/A.cpp", "<zelservices/identity/IdentityMatch.h>", false},
        {"identity up to content", "identity/A.cpp", "<zelservices/content/ElementIdentity.h>", true},
        {"visitors up to operations", "visitors/A.h", "<zelservices/operations/Step.h>", true},
        {"a quoted library path", "content/A.cpp", "\"platform/Symbol.h\"", true},
        {"the library reaching the host", "deltas/A.cpp", "<zelservices/host/Populator.h>", true},
        {"the standard library", "platform/services/A.h", "<vector>", false},
    };
    const fs::path root = fs::path(testing::TempDir()) / "include_layers";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories((root / c.file).parent_path());
        std::ofstream(root / c.file) << "// a file\n#pragma once\n\n#include " << c.include << "\n";
        const auto faults = FaultsOfTree(root);
        if (!c.fault) {
            EXPECT_TRUE(faults.empty()) << Report(faults);
            continue;
        }
        ASSERT_EQ(faults.size(), 1u) << Report(faults);
        EXPECT_EQ(faults[0].where, std::string("zelservices/") + c.file + ":4");
    }
    fs::remove_all(root);
}

} // namespace
