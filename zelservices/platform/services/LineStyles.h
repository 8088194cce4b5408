// Named line styles of the kernel services: the world's collection of styles, the handles that
// keep a style in use, and the holder that maps stored style indices onto the collection.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

namespace zelk {

class Scene;

// One named line style: its index in its collection, its name and dash pattern (in millimetres,
// on and off in turn; empty for a solid line), and how many handles keep it in use.
class ZEL_EXPORT NamedLineStyle : public RefCounted {
public:
    NamedLineStyle(int index, const Symbol& name, std::vector<double> dashes)
        : m_index(index), m_name(name), m_dashes(std::move(dashes))
    {
    }
    int GetIndex() const { return m_index; }
    const Symbol& GetName() const { return m_name; }
    const std::vector<double>& GetDashes() const { return m_dashes; }
    // How many NamedLineStyleIndex handles keep the style in use.
    int GetUseCount() const;

private:
    friend class NamedLineStyleIndex;
    int m_index;
    Symbol m_name;
    std::vector<double> m_dashes;
    mutable std::mutex m_mutex;
    int m_uses = 0;
};

// A handle that keeps one style in use for as long as it lives; copies of the SmartPtr share it.
class ZEL_EXPORT NamedLineStyleIndex : public RefCounted {
public:
    // Keeps the style (shared) in use; an empty style makes a handle that keeps nothing.
    explicit NamedLineStyleIndex(const SmartPtr<NamedLineStyle>& style);
    NamedLineStyleIndex(const NamedLineStyleIndex&) = delete;
    NamedLineStyleIndex& operator=(const NamedLineStyleIndex&) = delete;

    // The style's index, or -1 for a handle that keeps nothing.
    int GetIndex() const { return m_style ? m_style->GetIndex() : -1; }
    const SmartPtr<NamedLineStyle>& GetStyle() const { return m_style; }

protected:
    ~NamedLineStyleIndex() override;

private:
    SmartPtr<NamedLineStyle> m_style;
};

// The styles a process knows, by index. Index 0 is the solid line and is always there.
class ZEL_EXPORT NamedLineStyleCollection : public RefCounted {
public:
    // A collection of the standard styles: 0 "Solid", 1 "Dashed", 2 "Dotted", 3 "Dash Dot",
    // 4 "Phantom", 5 "Hidden".
    NamedLineStyleCollection();

    // The style of that index (shared), or empty.
    SmartPtr<NamedLineStyle> GetStyle(int index) const;
    // The style of that name (shared), or empty.
    SmartPtr<NamedLineStyle> FindStyle(const Symbol& name) const;
    // Adds a style under the next free index and answers it; the style of that name when there
    // is one already; empty for an empty name.
    SmartPtr<NamedLineStyle> AddStyle(const Symbol& name, const std::vector<double>& dashes);
    // A new handle that keeps the style in use (empty for an empty style or one of another
    // collection).
    ConstSmartPtr<NamedLineStyleIndex> UseStyle(const SmartPtr<NamedLineStyle>& style) const;
    std::size_t GetStyleCount() const;

protected:
    ~NamedLineStyleCollection() override = default;

private:
    mutable std::mutex m_mutex;
    std::vector<SmartPtr<NamedLineStyle>> m_styles;
};

// The process's world of shared resources; here, its line styles.
class ZEL_EXPORT World {
public:
    // The world (never null).
    static World* GetWorld();
    // The line style collection (shared). fresh true replaces it first with a new collection of
    // the standard styles (handles on the old one keep their styles alive).
    SmartPtr<NamedLineStyleCollection> GetLineStyleCollection(bool fresh);

private:
    World();
    std::mutex m_mutex;
    SmartPtr<NamedLineStyleCollection> m_line_styles;
};

// Maps the line-style indices of stored content onto the world's collection while one store is
// read: an index the collection knows is kept and that style is held in use until the holder
// goes; one it does not know becomes the solid line, 0. The same stored index always maps to the
// same answer for one holder.
class ZEL_EXPORT NamedLineStyleHolder {
public:
    NamedLineStyleHolder() = default;
    NamedLineStyleHolder(const NamedLineStyleHolder&) = default;
    NamedLineStyleHolder& operator=(const NamedLineStyleHolder&) = default;

    // The index to use for a stored index in that scene (the scene is not used by this kernel's
    // single collection; it may be empty).
    int UpdateLineStyle(const SmartPtr<Scene>& scene, int storedIndex);
    // The styles held in use so far.
    std::size_t GetHeldCount() const { return m_held.size(); }

private:
    std::map<int, int> m_mapped;
    std::vector<ConstSmartPtr<NamedLineStyleIndex>> m_held;
};

} // namespace zelk
