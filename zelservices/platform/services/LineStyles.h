// Named line styles: the dash patterns that line-style indices of settings stand for.
#pragma once

#include <zelservices/platform/services/Export.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <mutex>
#include <vector>

namespace zelk {

// A line style: a name and a dash pattern (dash and gap lengths in millimetres, repeating;
// empty for a solid line). Not changed once made.
class ZEL_EXPORT NamedLineStyle : public RefCounted {
public:
    NamedLineStyle(const Symbol& name, std::vector<double> dashes) : m_name(name), m_dashes(std::move(dashes)) {}
    const Symbol& GetName() const { return m_name; }
    const std::vector<double>& GetDashes() const { return m_dashes; }

private:
    Symbol m_name;
    std::vector<double> m_dashes;
};

// The process's line styles by index. Indices 0 to 5 are the standard styles: "Solid", "Hidden",
// "Center", "Phantom", "Dotted" and "Dashed"; a host adds its own after them.
class ZEL_EXPORT NamedLineStyleCollection {
public:
    static constexpr int SolidStyle = 0;
    static constexpr int HiddenStyle = 1;
    static constexpr int CenterStyle = 2;
    static constexpr int PhantomStyle = 3;
    static constexpr int DottedStyle = 4;
    static constexpr int DashedStyle = 5;

    static NamedLineStyleCollection& GetSingleton();

    // The style of that index, or empty for an index no style has.
    ConstSmartPtr<NamedLineStyle> Find(int index) const;
    // The index of the style of that name, or -1.
    int FindIndex(const Symbol& name) const;
    // Adds a style and answers its index; a name already taken answers that style's index and
    // changes nothing. Negative or non-finite dash lengths are refused (answers -1).
    int Add(const Symbol& name, const std::vector<double>& dashes);
    int GetCount() const;

private:
    NamedLineStyleCollection();
    mutable std::mutex m_mutex;
    std::vector<ConstSmartPtr<NamedLineStyle>> m_styles;
};

} // namespace zelk
