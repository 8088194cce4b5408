/*
 * Manages a scene's views and its link to annotations, and formats the table entry's name and
 * path.
 */
#include <zelservices/platform/services/Scene.h>

namespace zelk {

Scene::~Scene()
{
    // The shared annotation set can outlive the scene, so annotations still pointing here are
    // detached. Those already given to another scene keep it.
    if (m_anno_set)
        for (const auto& annotation : m_anno_set->GetAnnotations())
            if (annotation->GetScene() == this)
                annotation->SetScene(nullptr);
}

} // namespace zelk

namespace zelk {

void AnnoSetTableEntry::SetNameAndPath(const Symbol& name, const Symbol& path)
{
    m_name = name;
    m_path = path;
}

std::string AnnoSetTableEntry::GetNameAndPath() const
{
    // Name "A" with path "b" gives "A (b)".
    if (m_path.empty())
        return m_name.str();
    std::string text = m_name.str();
    if (!text.empty())
        text += ' ';
    text += '(';
    text += m_path.view();
    text += ')';
    return text;
}

SmartPtr<View> Scene::GetView(std::size_t index) const
{
    return index < m_views.size() ? m_views[index] : SmartPtr<View>();
}

std::size_t Scene::AddView(const SmartPtr<View>& view)
{
    if (!view)
        return m_views.size();
    m_views.push_back(view);
    return m_views.size() - 1;
}

void Scene::OnAnnotationVisibilityChanged(const Annotation&) {}

} // namespace zelk
