/*
 * Keeps the process's line styles and counts who uses them. A holder passes each stored index to
 * the world's current collection, which finds the style and hands out a handle; the handle raises
 * the style's use count when made and lowers it when destroyed. Styles, collections and the world
 * each guard their own state with a mutex, while a holder has none and needs outside locking if
 * threads share it.
 */
#include <zelservices/platform/services/LineStyles.h>

#include <zelservices/platform/services/Scene.h>

namespace zelk {

int NamedLineStyle::GetUseCount() const
{
    std::lock_guard lock(m_mutex);
    return m_uses;
}

NamedLineStyleIndex::NamedLineStyleIndex(const SmartPtr<NamedLineStyle> &style) : m_style(style)
{
    if (m_style) {
        std::lock_guard lock(m_style->m_mutex);
        ++m_style->m_uses;
    }
}

NamedLineStyleIndex::~NamedLineStyleIndex()
{
    if (m_style) {
        std::lock_guard lock(m_style->m_mutex);
        --m_style->m_uses;
    }
}

NamedLineStyleCollection::NamedLineStyleCollection()
{
    // A style's position in this table becomes its index, which stored content refers to, so
    // reordering or inserting entries would change what existing indices mean.
    const struct {
        const char *name;
        std::vector<double> dashes;
    } standard[] = {{"Solid", {}},
                    {"Dashed", {3.0, 1.5}},
                    {"Dotted", {0.5, 1.0}},
                    {"Dash Dot", {3.0, 1.0, 0.5, 1.0}},
                    {"Phantom", {6.0, 1.0, 1.0, 1.0, 1.0, 1.0}},
                    {"Hidden", {2.0, 1.0}}};
    // The size before each push is the new style's index, which keeps index and vector position
    // equal, as GetStyle requires.
    for (const auto &style : standard)
        m_styles.push_back(
            MakeSmart<NamedLineStyle>(static_cast<int>(m_styles.size()), Symbol(style.name), style.dashes));
}

SmartPtr<NamedLineStyle> NamedLineStyleCollection::GetStyle(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_styles.size())
        return {};
    return m_styles[static_cast<std::size_t>(index)];
}

SmartPtr<NamedLineStyle> NamedLineStyleCollection::FindStyle(const Symbol &name) const
{
    std::lock_guard lock(m_mutex);
    for (const auto &style : m_styles)
        if (style->GetName() == name)
            return style;
    return {};
}

SmartPtr<NamedLineStyle> NamedLineStyleCollection::AddStyle(const Symbol &name, const std::vector<double> &dashes)
{
    if (name.empty())
        return {};
    if (SmartPtr<NamedLineStyle> existing = FindStyle(name))
        return existing;
    std::lock_guard lock(m_mutex);
    m_styles.push_back(MakeSmart<NamedLineStyle>(static_cast<int>(m_styles.size()), name, dashes));
    return m_styles.back();
}

ConstSmartPtr<NamedLineStyleIndex> NamedLineStyleCollection::UseStyle(const SmartPtr<NamedLineStyle> &style) const
{
    // Compares the pointer found at the style's index, not its name, so a style from a replaced
    // collection is refused even when an equal one sits at that index.
    if (!style || GetStyle(style->GetIndex()) != style)
        return {};
    return ConstSmartPtr<NamedLineStyleIndex>(MakeSmart<NamedLineStyleIndex>(style));
}

std::size_t NamedLineStyleCollection::GetStyleCount() const
{
    std::lock_guard lock(m_mutex);
    return m_styles.size();
}

World::World() : m_line_styles(MakeSmart<NamedLineStyleCollection>()) {}

World *World::GetWorld()
{
    // Built on the first call; the language makes that initialization happen once even when
    // threads race to it.
    static World world;
    return &world;
}

SmartPtr<NamedLineStyleCollection> World::GetLineStyleCollection(bool fresh)
{
    std::lock_guard lock(m_mutex);
    if (fresh)
        m_line_styles = MakeSmart<NamedLineStyleCollection>();
    return m_line_styles;
}

int NamedLineStyleHolder::UpdateLineStyle(const SmartPtr<Scene> &, int storedIndex)
{
    // Answering repeats from the map keeps the mapping stable and takes one handle per stored
    // index, however often it occurs.
    if (auto it = m_mapped.find(storedIndex); it != m_mapped.end())
        return it->second;
    SmartPtr<NamedLineStyleCollection> collection = World::GetWorld()->GetLineStyleCollection(false);
    // An unknown index keeps this 0 and takes no handle: with just the six standard styles, 4 maps
    // to 4 and is held, while 9 maps to 0.
    int index = 0;
    if (SmartPtr<NamedLineStyle> style = collection->GetStyle(storedIndex)) {
        index = storedIndex;
        m_held.push_back(collection->UseStyle(style));
    }
    m_mapped.emplace(storedIndex, index);
    return index;
}

} // namespace zelk
