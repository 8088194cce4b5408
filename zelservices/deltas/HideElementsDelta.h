// HideElementsDelta: the delta that hides elements of a document, shows them again, or shows
// every hidden element; records made for legacy content are rewritten to name the elements of
// their annotations.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/deltas/DeltaTargetRecord.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Element2D.h>
#include <zelservices/platform/illustration2d/Identity2D.h>
#include <zelservices/platform/services/ReferenceList.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <vector>

namespace zelservices {

// Hides or shows elements (or shows every hidden one), naming them by identity when stored.
class ZEL_EXPORT HideElementsDelta : public zelk::illustration2d::Delta2D {
public:
    using Document2D = zelk::illustration2d::Document2D;
    using Element2D = zelk::illustration2d::Element2D;
    using Identity2D = zelk::illustration2d::Identity2D;
    using ElementList = std::vector<zelk::SmartPtr<Element2D>>;
    using IdentityList = std::vector<zelk::SmartPtr<Identity2D>>;

    // Hides (hide true) or shows the elements (shared); an empty list with hide false shows
    // every hidden element.
    HideElementsDelta(const zelk::SmartPtr<Document2D>& document, const ElementList& elements, bool hide);
    // The same, taking the list over: a caller that built a list for the delta saves counting a
    // second reference on each element.
    HideElementsDelta(const zelk::SmartPtr<Document2D>& document, ElementList&& elements, bool hide);
    // The same with targets named by identity (shared), found by verification.
    HideElementsDelta(const zelk::SmartPtr<Document2D>& document, const IdentityList& identities, bool hide);
    HideElementsDelta(const HideElementsDelta& other);
    HideElementsDelta& operator=(const HideElementsDelta& other);

    const ElementList& GetElements() const { return m_elements; }
    const IdentityList& GetIdentities() const { return m_identities; }
    bool IsHide() const { return m_hide; }
    bool IsShowAll() const { return m_show_all; }
    // Legacy annotation identities whose annotation was not found yet.
    const IdentityList& GetPendingAnnotations() const { return m_pending_annotations; }
    // Gives back the pending annotations a stored record kept (shared): each is looked for again
    // at every verification, as before the record was written. A delta that names annotations is
    // not a show of every hidden element.
    void AddPendingAnnotations(const IdentityList& annotations);

    zelk::Symbol GetType() const override;
    // The visibility event; true.
    bool GetPostCompletionEventType(unsigned char& eventType) const override;
    zelk::illustration2d::Delta2DTargets GetTargets() const override;
    // Settings, visibility and deletion keep the identities of the elements left.
    bool KeepsIdentities() const override { return true; }
    // Its identities while it holds no elements, and once a legacy record has been rewritten.
    bool GetPendingLookup(zelk::illustration2d::Delta2DPendingLookup& lookup) override;

protected:
    ~HideElementsDelta() override;

    // Hides or shows the elements held; show all shows every hidden element of the document but
    // those with the shadow function. Answers true.
    bool _Apply() override;
    bool _Verify() override;
    // Back to identities only: those of the held elements, then those not found.
    void _Reset() override;
    // A record whose legacy rewrite has not run yet keeps "content_version" 0, so that reading
    // it back runs the rewrite; annotations the rewrite did not find yet go into a
    // "pending_annotations" child, looked for again when the record is read back.
    void _Serialize(zelk::SerializedContentElement* parent) override;
    // The same record, its identities written as they are made.
    void _Write(zelk::ContentStreamWriter& out) override;

private:
    // Makes the record into a tree node or a writer.
    template <class Record> void WriteRecord(Record parent);
    // Rewrites identities of legacy content: an annotation's identity becomes those of the
    // elements the annotation is made of now.
    void FixX29AnnotationIdentities();
    // Appends to identities those of the elements of each pending annotation found below the
    // root; the annotations not found stay pending.
    void ExpandPendingAnnotations();

    // Dropped fetching ahead: a delta over a large figure may hold most of its elements.
    zelk::ReferenceList<Element2D> m_elements;
    IdentityList m_identities;
    bool m_hide;
    bool m_show_all;
    IdentityList m_pending_annotations;
    DeltaTargetRecord m_record;
};

} // namespace zelservices
