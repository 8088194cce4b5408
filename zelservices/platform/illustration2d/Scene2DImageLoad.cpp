// Scene2D::LoadImage: reads a stamp's image file, named by stored content, from inside the
// host's image folder on the kernel's queue.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <zelservices/platform/services/Events.h>
#include <zelservices/platform/services/Image.h>
#include <zelservices/platform/services/Kernel.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zelk::illustration2d {
namespace {

namespace fs = std::filesystem;

// Larger files are not taken for stamp images.
constexpr std::uintmax_t kMaxImageFileSize = std::uintmax_t(256) << 20;

// The canonical path of name inside folder, or empty when the name may not be read: empty,
// absolute, with a ".." or root component, missing, not a regular file, or resolving (through
// symlinks) to a place outside the canonical folder.
fs::path ResolveInside(const std::string& folder, const std::string& name)
{
    if (folder.empty() || name.empty())
        return {};
    const fs::path relative(name);
    if (relative.is_absolute() || relative.has_root_path())
        return {};
    for (const fs::path& part : relative) {
        if (part == "..")
            return {};
    }
    std::error_code error;
    const fs::path base = fs::canonical(fs::path(folder), error);
    if (error)
        return {};
    const fs::path target = fs::canonical(base / relative, error);
    if (error)
        return {};
    // Component by component, so that "/img" does not pass for a folder holding "/images".
    auto b = base.begin();
    auto t = target.begin();
    for (; b != base.end(); ++b, ++t) {
        if (t == target.end() || *b != *t)
            return {};
    }
    if (t == target.end())
        return {};
    if (!fs::is_regular_file(target, error) || error)
        return {};
    return target;
}

// The file's bytes; false when it cannot be read whole or is too large.
bool ReadFile(const fs::path& path, std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxImageFileSize)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(static_cast<std::size_t>(size));
    if (size != 0 && !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return false;
    // A file that grew since its size was taken is not read in part.
    return in.peek() == std::char_traits<char>::eof();
}

bool LoadStampImage(const SmartPtr<Stamp2D>& stamp, const std::string& folder)
{
    if (!stamp)
        return false;
    const fs::path path = ResolveInside(folder, stamp->GetImageFilename().str());
    if (path.empty())
        return false;
    std::vector<std::uint8_t> bytes;
    if (!ReadFile(path, bytes))
        return false;
    SmartPtr<zelk::Image> image(new zelk::Image);
    image->SetImageData(MakeSmart<zelimg::Image>(std::move(bytes)));
    stamp->SetImage(image);
    return true;
}

void Finish(AsyncEvent* event, bool loaded)
{
    if (!event)
        return;
    if (loaded)
        event->Complete();
    else
        event->CompleteWithError(BaseAsyncEvent::EVENT_FAILED);
}

} // namespace

bool Scene2D::LoadImage(const SmartPtr<Stamp2D>& stamp, AsyncEvent* event)
{
    Kernel* kernel = Kernel::GetKernel();
    if (!kernel) {
        Finish(event, false);
        return false;
    }
    // An event that a SmartPtr holds is kept alive until the task has run.
    SmartPtr<AsyncEvent> keep;
    if (event && event->GetReferenceCount() > 0)
        keep = SmartPtr<AsyncEvent>(event);
    kernel->Post([stamp, folder = m_image_folder, event, keep] { Finish(event, LoadStampImage(stamp, folder)); });
    return true;
}

} // namespace zelk::illustration2d
