/*
 * Turns floating-point numbers and value type tags into text. Both floating overloads forward to
 * one template and differ only in the unsigned type that holds the raw bits of a NaN.
 */
#include <zelservices/platform/storage/ContentValueText.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zelk {
namespace {

// NaN payloads and signs are kept by writing the raw bits; decimal text cannot carry them.
template <class F, class Bits> void AppendFloating(std::string& out, F value)
{
    if (std::isnan(value)) {
        Bits bits;
        std::memcpy(&bits, &value, sizeof bits);
        static constexpr char kHex[] = "0123456789abcdef";
        out += "nan:";
        // Highest digit first: a float starts at shift 28 and gives eight digits, so the bits
        // 0x7fc00000 become nan:7fc00000.
        for (int shift = static_cast<int>(sizeof bits * 8) - 4; shift >= 0; shift -= 4)
            out += kHex[(bits >> shift) & 0xF];
        return;
    }
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // to_chars has room for every value.
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

} // namespace

void AppendNumber(std::string& out, double value) { AppendFloating<double, std::uint64_t>(out, value); }

void AppendNumber(std::string& out, float value) { AppendFloating<float, std::uint32_t>(out, value); }

const char* ContentValueTypeName(ContentValueType type)
{
    switch (type) {
#define ZEL_NAME(tag, type)                                                                        \
    case ContentValueType::tag:                                                                    \
        return #tag;
        ZEL_CONTENT_VALUE_TYPES(ZEL_NAME)
#undef ZEL_NAME
    case ContentValueType::Node:
        return "Node";
    }
    // Reached only by a value outside the listed tags.
    return "Node";
}

} // namespace zelk
