// Images: the image library's encoded image data and the kernel's image object that holds it.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/MemoryPool.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstdint>
#include <vector>

namespace zelimg {

// Encoded image bytes (a PNG or JPEG file's content, say) with the pixel size when known.
class ZEL_EXPORT Image : public zelk::RefCounted {
public:
    Image() = default;
    Image(std::vector<std::uint8_t> bytes, std::uint32_t width = 0, std::uint32_t height = 0)
        : m_bytes(std::move(bytes)), m_width(width), m_height(height)
    {
    }
    const std::vector<std::uint8_t>& GetBytes() const { return m_bytes; }
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    bool operator==(const Image& o) const
    {
        return m_width == o.m_width && m_height == o.m_height && m_bytes == o.m_bytes;
    }

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
};

} // namespace zelimg

namespace zelk {

// The kernel's image object: shares the image library's data.
class ZEL_EXPORT Image : public RefCounted, public MemoryPoolAllocated {
public:
    using MemoryPoolAllocated::operator new;
    using MemoryPoolAllocated::operator delete;
    // Shares the data; an empty pointer clears it.
    void SetImageData(const SmartPtr<zelimg::Image>& data) { m_data = data; }
    const SmartPtr<zelimg::Image>& GetImageData() const { return m_data; }

private:
    SmartPtr<zelimg::Image> m_data;
};

} // namespace zelk
