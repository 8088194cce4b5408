#include <zelservices/platform/services/Scene.h>

namespace zelk {

Scene::~Scene()
{
    if (m_anno_set)
        for (const auto& annotation : m_anno_set->GetAnnotations())
            if (annotation->GetScene() == this)
                annotation->SetScene(nullptr);
}

} // namespace zelk
