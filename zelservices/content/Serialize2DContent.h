// Serialize2DContent: the node visitor that writes the content of a 2D scene (groups, element
// tree, annotations, settings) as a "populated_content" serialized content tree.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Figure2DContentVersion.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/NodeVisitor.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/illustration2d/Settings2D.h>
#include <zelservices/platform/services/SmartPtr.h>
#include <zelservices/platform/services/Symbol.h>

#include <atomic>
#include <deque>
#include <map>
#include <utility>

namespace zelservices::illustration2d {

// Construct it with true, let the scene accept it once (Scene2D::Accept), then take the tree
// with TakeContent. A writer is meant for one walk.
class ZEL_EXPORT Serialize2DContent : public zelk::illustration2d::BaseNodeVisitor {
public:
    using BaseNodeVisitor::EndVisit;

    // createTop: make the "populated_content" top node now (the library always passes true).
    // Constructing a writer while X30Annotations() answers true switches every later tree of the
    // process to the current layout.
    explicit Serialize2DContent(bool createTop);
    // Copies every member: the parent stack, the group table and the counter are copied, the top
    // and current nodes are shared with the original.
    Serialize2DContent(const Serialize2DContent& other);
    Serialize2DContent& operator=(const Serialize2DContent& other);
    ~Serialize2DContent() override;

    // The content version that writers put on their top node: X29 until a writer has been
    // constructed while X30Annotations() answered true, X30 from then on.
    static zelk::illustration2d::Figure2DContentVersion GetCurrentContentVersion();

    // Each answers whether the kernel's walk goes on to the node's children.
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::AnnoSet2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Annotation2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::BezierPath2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Callout2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Caption2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Document2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::EllipticalArc2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Group2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Inset2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Label2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::PageBorder2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Polyline2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Root2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::SbomInstance2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Stamp2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Symbol2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Text2D>& node) override;
    bool Visit(const zelk::SmartPtr<zelk::illustration2d::Centerline2D>& node) override;

    // Each writes the node's trailer and closes its node (captions, page borders and documents
    // keep the base's, which does nothing).
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::AnnoSet2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Annotation2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::BezierPath2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Callout2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::EllipticalArc2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Group2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Inset2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Label2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Polyline2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Root2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::SbomInstance2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Stamp2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Symbol2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Text2D>& node) override;
    void EndVisit(const zelk::SmartPtr<zelk::illustration2d::Centerline2D>& node) override;

    // Closes the top node and hands it over (the writer keeps no reference to it) and forgets the
    // groups met; empty when the writer has no top node (made with false, or already taken).
    zelk::SmartPtr<zelk::SerializedContentElement> TakeContent();

    // Stores the id the writer gave the group and whether its "group" node has been written;
    // false (nothing stored) when the group has not been met since construction or TakeContent.
    bool LookupGroup(const zelk::SmartPtr<zelk::illustration2d::Group2D>& group, unsigned& id, bool& written) const;

private:
    using Group2D = zelk::illustration2d::Group2D;
    using GroupEntry = std::pair<unsigned, bool>; // group id, whether its "group" node is written

    // Opens a child node of the current node and makes it current; false (nothing opened) when the
    // writer has no node to write into.
    bool _StartVisit(const zelk::Symbol& name);
    // Writes the element trailer (ids, layers, functions) when node is an element, then the
    // settings, and closes the current node.
    void _EndVisit(const zelk::SmartPtr<zelk::illustration2d::Settings2D>& node);
    // Adds one "group_member_id" per owning group of member, in owner order.
    void _AddToGroups(const zelk::SmartPtr<zelk::illustration2d::GroupMember2D>& member);
    // The group's id; a group not met yet gets the next id and is entered as not written.
    unsigned FindGroupIndex(const zelk::SmartPtr<Group2D>& group);
    void SerializeSettings(const zelk::SmartPtr<zelk::illustration2d::Settings2D>& node);
    void SerializeFunctions(const zelk::SmartPtr<zelk::illustration2d::Element2D>& element);
    void SerializeAssociatedElements(const zelk::SmartPtr<zelk::illustration2d::Annotation2DX30>& annotation);
    void SerializeGeomSources(const zelk::illustration2d::Element2D& element);
    // Form B: memberships, then the trailer and the close.
    void _EndVisitWithGroups(const zelk::SmartPtr<zelk::illustration2d::Element2D>& element);
    // Form C: nothing for a temporary element (its Visit opened no node), else form B.
    void _EndVisitUnlessTemporary(const zelk::SmartPtr<zelk::illustration2d::Element2D>& element);

    bool m_create_top;
    zelk::SmartPtr<zelk::SerializedContentElement> m_top;
    zelk::SmartPtr<zelk::SerializedContentElement> m_current;
    // Nodes above the current one; each is owned by the node below it in the stack (the first by
    // the top node's tree).
    std::deque<zelk::SerializedContentElement*> m_parents;
    unsigned m_group_counter = 0;
    // Holds a reference to every group met until TakeContent.
    std::map<zelk::SmartPtr<Group2D>, GroupEntry> m_groups;

    // Only ever goes from X29 to X30; atomic so that writers on several threads may read it while
    // one sets it.
    static inline std::atomic<zelk::illustration2d::Figure2DContentVersion> s_current_content_version{
        zelk::illustration2d::Figure2DContentVersion::X29};
};

} // namespace zelservices::illustration2d
