// zelk::Scene: the kernel services' scene, holding its annotation set and the table entry that
// records its annotation state.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/RefCounted.h>
#include <zelservices/platform/services/SmartPtr.h>

namespace zelk {

// The entry of a scene's annotation set in the annotation table.
class ZEL_EXPORT AnnoSetTableEntry : public RefCounted {
public:
    // Whether the annotations are out of sync with the scene's content.
    bool GetOutOfSync() const { return m_out_of_sync; }
    void SetOutOfSync(bool outOfSync) { m_out_of_sync = outOfSync; }

private:
    bool m_out_of_sync = false;
};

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

protected:
    ~Scene() override;

private:
    SmartPtr<AnnoSet> m_anno_set;
    SmartPtr<AnnoSetTableEntry> m_table_entry;
};

} // namespace zelk
