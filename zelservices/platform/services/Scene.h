// zelk::Scene: the kernel services' scene, holding its annotation set and the table entry that
// records its annotation state.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>
#include <zelservices/platform/services/View.h>

#include <cstddef>
#include <string>
#include <vector>

namespace zelk {

// The entry of a scene's annotation set in the annotation table.
class ZEL_EXPORT AnnoSetTableEntry : public RefCounted {
public:
    AnnoSetTableEntry() = default;
    AnnoSetTableEntry(const Symbol& name, const Symbol& path) : m_name(name), m_path(path) {}

    // The annotation set's name and the path of the file that holds it.
    const Symbol& GetName() const { return m_name; }
    const Symbol& GetPath() const { return m_path; }
    void SetNameAndPath(const Symbol& name, const Symbol& path);
    // "name (path)"; the name alone when there is no path, "(path)" when there is no name.
    std::string GetNameAndPath() const;

    // Whether the annotations are out of sync with the scene's content.
    bool GetOutOfSync() const { return m_out_of_sync; }
    void SetOutOfSync(bool outOfSync) { m_out_of_sync = outOfSync; }

private:
    Symbol m_name;
    Symbol m_path;
    bool m_out_of_sync = false;
};

// The services' scene: its annotation set and the record of its annotation state.
class ZEL_EXPORT Scene : public RefCounted {
public:
    Scene() = default;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // The scene's annotation set (shared), or empty when it has none.
    const SmartPtr<AnnoSet>& GetAnnoSet() const { return m_anno_set; }
    void SetAnnoSet(const SmartPtr<AnnoSet>& annoSet) { m_anno_set = annoSet; }
    // The annotation table entry (shared), or empty.
    const SmartPtr<AnnoSetTableEntry>& GetAnnotationSetTableEntry() const { return m_table_entry; }
    void SetAnnotationSetTableEntry(const SmartPtr<AnnoSetTableEntry>& entry) { m_table_entry = entry; }

    // The view of that index (shared), or empty.
    SmartPtr<View> GetView(std::size_t index) const;
    // Appends a view (shared); answers its index. An empty view is not added (answers the count).
    std::size_t AddView(const SmartPtr<View>& view);
    std::size_t GetViewCount() const { return m_views.size(); }

    // Told by an annotation of the scene that it was hidden or shown; the default does nothing.
    virtual void OnAnnotationVisibilityChanged(const Annotation& annotation);

protected:
    ~Scene() override;

private:
    SmartPtr<AnnoSet> m_anno_set;
    SmartPtr<AnnoSetTableEntry> m_table_entry;
    std::vector<SmartPtr<View>> m_views;
};

} // namespace zelk
