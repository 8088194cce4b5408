/*
 * Keeps the process-wide annotation switch and the kernel singleton through which callers reach
 * the element factory. The creation methods are virtual and mostly just wrap MakeSmart, so a host
 * can install a subclass that substitutes its own types. Callers ask Kernel2D for the factory and
 * create through it, and a factory installed later affects only those who fetch it afterwards.
 */
#include <zelservices/platform/illustration2d/Kernel2D.h>

#include <atomic>

namespace zelk::illustration2d {

namespace {
// Relaxed access is enough because the flag announces no other data; a reader learns only whether
// it is on.
std::atomic<bool> s_x30_annotations{false};
}

bool X30Annotations() { return s_x30_annotations.load(std::memory_order_relaxed); }

void SetX30Annotations(bool on) { s_x30_annotations.store(on, std::memory_order_relaxed); }

SmartPtr<Polyline2D> BaseKernelFactory::CreatePolyline2D() { return MakeSmart<Polyline2D>(); }
SmartPtr<BezierPath2D> BaseKernelFactory::CreateBezierPath2D() { return MakeSmart<BezierPath2D>(); }
SmartPtr<EllipticalArc2D> BaseKernelFactory::CreateEllipticalArc2D() { return MakeSmart<EllipticalArc2D>(); }
SmartPtr<Text2D> BaseKernelFactory::CreateText2D() { return MakeSmart<Text2D>(); }
SmartPtr<Label2D> BaseKernelFactory::CreateLabel2D() { return MakeSmart<Label2D>(); }
SmartPtr<Callout2D> BaseKernelFactory::CreateCallout2D() { return MakeSmart<Callout2D>(); }
SmartPtr<Centerline2D> BaseKernelFactory::CreateCenterline2D() { return MakeSmart<Centerline2D>(); }
SmartPtr<Inset2D> BaseKernelFactory::CreateInset2D() { return MakeSmart<Inset2D>(); }
SmartPtr<Symbol2D> BaseKernelFactory::CreateSymbol2D() { return MakeSmart<Symbol2D>(); }
SmartPtr<Stamp2D> BaseKernelFactory::CreateStamp2D() { return MakeSmart<Stamp2D>(); }

SmartPtr<SbomInstance2D>
BaseKernelFactory::CreateSbomInstance2D(const SmartPtr<zelk::illustration::SbomInstance>& instance)
{
    return MakeSmart<SbomInstance2D>(instance);
}

SmartPtr<Annotation2D> BaseKernelFactory::CreateAnnotation2D(const SmartPtr<zelk::Annotation>& annotation)
{
    return MakeSmart<Annotation2D>(annotation);
}

SmartPtr<AnnoSet2D> BaseKernelFactory::CreateAnnoSet2D() { return MakeSmart<AnnoSet2D>(); }
SmartPtr<Caption2D> BaseKernelFactory::CreateCaption2D() { return MakeSmart<Caption2D>(); }
SmartPtr<PageBorder2D> BaseKernelFactory::CreatePageBorder2D() { return MakeSmart<PageBorder2D>(); }
SmartPtr<Root2D> BaseKernelFactory::CreateRoot2D() { return MakeSmart<Root2D>(); }

SmartPtr<Group2D> BaseKernelFactory::CreateGroup2D(const SmartPtr<Group2D>& parent)
{
    auto group = MakeSmart<Group2D>();
    // With no parent, nothing in the tree holds the group, and it lives only as long as the
    // caller's pointer.
    if (parent)
        parent->AddMember(group);
    return group;
}

SmartPtr<Setting2D> BaseKernelFactory::CreateColorSetting(unsigned key, const Color& color, unsigned level,
                                                          bool inheritable)
{
    return Setting2D::CreateSetting2D(key, MakeSmart<SettingValue2D<Color>>(color), level, inheritable);
}

// Starting with a factory, and never storing an empty one later, is what lets GetKernelFactory
// answer without a check.
Kernel2D::Kernel2D() : m_factory(MakeSmart<BaseKernelFactory>()) {}

Kernel2D* Kernel2D::GetSingleton()
{
    // Built on the first call; the language guarantees a single construction even when threads
    // race to it.
    static Kernel2D kernel;
    return &kernel;
}

SmartPtr<BaseKernelFactory> Kernel2D::GetKernelFactory() const { return m_factory; }

void Kernel2D::SetKernelFactory(const SmartPtr<BaseKernelFactory>& factory)
{
    // Only the kernel's reference is replaced, so code still holding the previous factory can go
    // on using it.
    m_factory = factory ? factory : MakeSmart<BaseKernelFactory>();
}

} // namespace zelk::illustration2d
