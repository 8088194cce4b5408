// The structural elements of a document's tree: the root, the annotation set, the caption and
// the page border.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Element2D.h>

namespace zelk::illustration2d {

class Document2D;

// The top of a document's element tree; knows its document (not owned).
class ZEL_EXPORT Root2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Root2D() = default;

    // The document whose tree this is, or null for a root outside any document.
    Document2D* GetDocument() const { return m_document; }
    // The first child (in walk order, below it too when recursive) whose type bit shares a bit
    // with typeBit; empty when there is none.
    SmartPtr<Element2D> GetUniqueChild(unsigned typeBit, bool recursive) const;

    unsigned GetTypeBit() const override { return RootTypeBit; }
    Symbol GetTypeName() const override;

private:
    friend class Document2D;
    Document2D* m_document = nullptr;
};

// The container of a document's annotation elements, a child of the root from the start.
class ZEL_EXPORT AnnoSet2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    AnnoSet2D() = default;
    unsigned GetTypeBit() const override { return AnnoSetTypeBit; }
    Symbol GetTypeName() const override;
};

// The figure caption: shown when active. Not stored in figure content.
class ZEL_EXPORT Caption2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    Caption2D() = default;
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // When active: the caption text at its place on the page; nothing without text.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return CaptionTypeBit; }
    Symbol GetTypeName() const override;

private:
    bool m_active = false;
};

// The frame around the page: shown when active. Not stored in figure content.
class ZEL_EXPORT PageBorder2D : public Element2D {
    ZEL_NODE_VISITOR_DISPATCH
public:
    PageBorder2D() = default;
    bool IsActive() const { return m_active; }
    void SetActive(bool active) { m_active = active; }
    // When active: the frame inside the page margin.
    void BuildEntities(zel2d::EntityList& entities, const ConstSmartPtr<zel2d::Attributes>& attributes) const override;
    unsigned GetTypeBit() const override { return PageBorderTypeBit; }
    Symbol GetTypeName() const override;

private:
    bool m_active = false;
};

} // namespace zelk::illustration2d
