// Text forms of content values shared by the content file and the outline: integers,
// shortest round-trip decimals, NaNs with every bit, and the names of the value types.
#pragma once

#include <zelservices/platform/services/SerializedContent.h>

#include <charconv>
#include <concepts>
#include <string>
#include <tuple>
#include <type_traits>

namespace zelk {

// Appends the decimal form of an integer.
template <class I>
    requires(std::integral<I> && !std::same_as<I, bool>)
void AppendNumber(std::string& out, I value)
{
    char buf[24];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}

// Appends the shortest decimal that reads back to the same value ("-0", "5e-324" included);
// infinities as "inf" and "-inf"; a NaN as "nan:" and its bits in 16 lowercase hex digits.
void AppendNumber(std::string& out, double value);
// The same for a float; a NaN's bits take 8 hex digits.
void AppendNumber(std::string& out, float value);

// Calls visit(value) with the entry's value in its own type; nothing for a child-node entry. The
// one walk over the value types that every text form shares.
template <class Visit> void VisitContentValue(const ContentEntry& entry, Visit&& visit)
{
    switch (entry.GetType()) {
#define ZEL_VISIT_VALUE(tag, type)                                                                 \
    case ContentValueType::tag:                                                                    \
        visit(entry.Get<type>());                                                                  \
        return;
        ZEL_CONTENT_VALUE_TYPES(ZEL_VISIT_VALUE)
#undef ZEL_VISIT_VALUE
    case ContentValueType::Node:
        return;
    }
}

// The numbers of a composite value in their stored order, as references: a colour's red, green,
// blue and alpha; the coordinates of a point or a vector.
inline auto NumbersOf(const Color& c) { return std::tie(c.r, c.g, c.b, c.a); }
inline auto NumbersOf(const DPoint2D& p) { return std::tie(p.x, p.y); }
inline auto NumbersOf(const DVec3& v) { return std::tie(v.x, v.y, v.z); }
inline auto NumbersOf(const DPoint3D& p) { return std::tie(p.x, p.y, p.z); }
inline auto NumbersOf(const FVec3& v) { return std::tie(v.x, v.y, v.z); }

// A value type whose numbers NumbersOf gives.
template <class V>
concept NumberTuple = requires(const V& v) { NumbersOf(v); };

// The name of a value type as the type list spells it ("Int32", "PointList"); "Node" for a
// child-node entry.
const char* ContentValueTypeName(ContentValueType type);

} // namespace zelk
