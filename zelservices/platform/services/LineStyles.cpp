#include <zelservices/platform/services/LineStyles.h>

#include <algorithm>
#include <cmath>

namespace zelk {

NamedLineStyleCollection& NamedLineStyleCollection::GetSingleton()
{
    static NamedLineStyleCollection collection;
    return collection;
}

NamedLineStyleCollection::NamedLineStyleCollection()
{
    auto add = [this](const char* name, std::vector<double> dashes) {
        m_styles.emplace_back(MakeSmart<NamedLineStyle>(Symbol(name), std::move(dashes)));
    };
    add("Solid", {});
    add("Hidden", {2.0, 1.0});
    add("Center", {6.0, 1.0, 1.0, 1.0});
    add("Phantom", {6.0, 1.0, 1.0, 1.0, 1.0, 1.0});
    add("Dotted", {0.4, 0.8});
    add("Dashed", {3.0, 1.5});
}

ConstSmartPtr<NamedLineStyle> NamedLineStyleCollection::Find(int index) const
{
    std::lock_guard lock(m_mutex);
    if (index < 0 || static_cast<std::size_t>(index) >= m_styles.size())
        return {};
    return m_styles[static_cast<std::size_t>(index)];
}

int NamedLineStyleCollection::FindIndex(const Symbol& name) const
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_styles.size(); ++i)
        if (m_styles[i]->GetName() == name)
            return static_cast<int>(i);
    return -1;
}

int NamedLineStyleCollection::Add(const Symbol& name, const std::vector<double>& dashes)
{
    if (std::any_of(dashes.begin(), dashes.end(), [](double d) { return !std::isfinite(d) || d < 0; }))
        return -1;
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_styles.size(); ++i)
        if (m_styles[i]->GetName() == name)
            return static_cast<int>(i);
    m_styles.emplace_back(MakeSmart<NamedLineStyle>(name, dashes));
    return static_cast<int>(m_styles.size() - 1);
}

int NamedLineStyleCollection::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_styles.size());
}

} // namespace zelk
