// Layer2D: a named layer of a document; an element is in it when its layer mask has the
// layer's bit.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstdint>

namespace zelk::illustration2d {

// A named layer; an element is in it when its layer mask has the layer's bit.
class ZEL_EXPORT Layer2D : public RefCounted {
public:
    // Bit indices run from 0 to kMaxLayers - 1.
    static constexpr unsigned kMaxLayers = 64;

    Layer2D(const Symbol& name, unsigned index) : m_name(name), m_index(index) {}

    const Symbol& GetName() const { return m_name; }
    unsigned GetIndex() const { return m_index; }
    // The layer's bit in a layer mask.
    std::uint64_t GetBit() const { return m_index < kMaxLayers ? std::uint64_t(1) << m_index : 0; }

protected:
    ~Layer2D() override = default;

private:
    Symbol m_name;
    unsigned m_index;
};

} // namespace zelk::illustration2d
