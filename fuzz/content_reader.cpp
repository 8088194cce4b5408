// Fuzzing the content readers: any tree the loader accepts is read through the reader front in
// both annotation modes, written again and dropped, and must leave the figure's structure whole
// (the checks of the hostile content tests).
#include <zelservices/platform/storage/ContentFile.h>

#include "fuzz/FuzzSupport.h"
#include "samples/builder/SampleFigure.h"
#include "tests/support/SceneChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// An image folder holding the sample stamp, made once per process and removed at its exit (the
// name is kept for the life of the process, past the destruction of static objects).
const std::string& ImageFolder()
{
    static const std::string* folder = [] {
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("zel-fuzz-images-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream file(dir / zelsamples::kSampleStampImageFile, std::ios::binary | std::ios::trunc);
        const std::vector<std::uint8_t>& png = zelsamples::SampleStampPng();
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(ImageFolder(), ignored);
        });
        return new std::string(dir.string());
    }();
    return *folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const zeltest::Fixture fixture{zelsamples::BuildSampleSbomTree({}), ImageFolder(),
                                          zelsamples::kSampleStampImageFile};
    const auto tree = zelfuzz::LoadInput(data, size);
    if (!tree)
        return 0;
    for (bool x30 : {false, true}) {
        const std::string fault = zeltest::ReadAndDrop(*tree, x30, fixture);
        if (!fault.empty())
            zelfuzz::Fault((x30 ? "current annotation model: " : "legacy annotation model: ") + fault);
    }
    return 0;
}
