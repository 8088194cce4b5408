// The 2D kernel's entry points: the kernel singleton with its element factory, the factory's
// creation operations and the process-wide switch of the current annotation model.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/illustration2d/Annotations2D.h>
#include <zelservices/platform/illustration2d/Elements2D.h>
#include <zelservices/platform/illustration2d/Group2D.h>
#include <zelservices/platform/illustration2d/Root2D.h>
#include <zelservices/platform/illustration2d/SbomInstance2D.h>
#include <zelservices/platform/illustration2d/Settings2D.h>

namespace zelk::illustration2d {

// Whether the current annotation model (X30) is in force; off when a process starts.
ZEL_EXPORT bool X30Annotations();
// Turns the current annotation model on or off for the whole process (the host's switch).
ZEL_EXPORT void SetX30Annotations(bool on);

// Creates the objects of the 2D document model. Every creation answers a new object.
class ZEL_EXPORT BaseKernelFactory : public RefCounted {
public:
    virtual SmartPtr<Polyline2D> CreatePolyline2D();
    virtual SmartPtr<BezierPath2D> CreateBezierPath2D();
    virtual SmartPtr<EllipticalArc2D> CreateEllipticalArc2D();
    virtual SmartPtr<Text2D> CreateText2D();
    virtual SmartPtr<Label2D> CreateLabel2D();
    virtual SmartPtr<Callout2D> CreateCallout2D();
    virtual SmartPtr<Centerline2D> CreateCenterline2D();
    virtual SmartPtr<Inset2D> CreateInset2D();
    virtual SmartPtr<Symbol2D> CreateSymbol2D();
    virtual SmartPtr<Stamp2D> CreateStamp2D();
    // Shares the 3D instance (which may be empty).
    virtual SmartPtr<SbomInstance2D> CreateSbomInstance2D(const SmartPtr<zelk::illustration::SbomInstance>& instance);
    // Shares the annotation object (which may be empty).
    virtual SmartPtr<Annotation2D> CreateAnnotation2D(const SmartPtr<zelk::Annotation>& annotation);
    virtual SmartPtr<AnnoSet2D> CreateAnnoSet2D();
    virtual SmartPtr<Caption2D> CreateCaption2D();
    virtual SmartPtr<PageBorder2D> CreatePageBorder2D();
    virtual SmartPtr<Root2D> CreateRoot2D();
    // A new group; when parent is not empty the group becomes its last member.
    virtual SmartPtr<Group2D> CreateGroup2D(const SmartPtr<Group2D>& parent);
    // A setting of key holding the colour.
    virtual SmartPtr<Setting2D> CreateColorSetting(unsigned key, const Color& color, unsigned level, bool inheritable);
    // Builds the element's render information from (a copy of) the entities, keeps it on the
    // element (Element2D::SetRenderInfo) and answers it; empty for an empty element.
    virtual SmartPtr<RenderInfo2D> CreateRenderInfo(const SmartPtr<Element2D>& element, const zel2d::EntityList& entities);

protected:
    ~BaseKernelFactory() override = default;
};

// The 2D kernel: one per process.
class ZEL_EXPORT Kernel2D {
public:
    // Test mode: kernel behaviour that needs the host (line-style holds and such) is left out.
    static inline bool s_testing = false;

    // The kernel (never null).
    static Kernel2D* GetSingleton();
    // The element factory in use (shared; a BaseKernelFactory unless the host installed another).
    SmartPtr<BaseKernelFactory> GetKernelFactory() const;
    // Installs the host's factory; an empty pointer restores the kernel's own.
    void SetKernelFactory(const SmartPtr<BaseKernelFactory>& factory);

private:
    Kernel2D();
    SmartPtr<BaseKernelFactory> m_factory;
};

} // namespace zelk::illustration2d
