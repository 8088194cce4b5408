// Documents and scenes: the initial tree and layers, element ids, annotation elements, the
// conversion of annotation objects, posted events, and teardown that frees everything.
#include <zelservices/platform/illustration2d/Document2D.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/Loader.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;

namespace {

// Restores the annotation model switch at the end of a test.
struct X30Switch {
    // m_old is filled in the initializer list, before the body changes the switch, so it holds the
    // value from before this object. Nested switches unwind in reverse: an inner one set to false
    // inside an outer one set to true puts back true, and the outer one then puts back what the
    // test started with.
    explicit X30Switch(bool on) : m_old(X30Annotations()) { SetX30Annotations(on); }
    ~X30Switch() { SetX30Annotations(m_old); }
    bool m_old;
};

// Geometry and title are the same for each call, so annotations differ only in type and path. The
// conversion test reads position (4, 5) and anchor (1, 1) back from the converted element; change
// them here and there together.
SmartPtr<zelk::Annotation> MakeAnnotation(const Symbol& type, const char* path)
{
    auto a = MakeSmart<zelannotations::Annotation>(type);
    a->SetPath(Symbol(path));
    a->SetPosition({4, 5});
    a->SetAnchorPositions({{1, 1}});
    a->SetBorder({{0, 0}, {2, 2}});
    a->SetTitle(Symbol("t"));
    return a;
}

// The elements of the document whose identity equals wanted.
std::vector<SmartPtr<Element2D>> FindEqual(Document2D& doc, const Identity2D& wanted)
{
    struct Finder : BaseElementVisitor {
        explicit Finder(const Identity2D& w) : BaseElementVisitor(false), wanted(w) {}
        bool Visit(const SmartPtr<Element2D>& e) override
        {
            // A fresh identity for each element, so that nothing filled in for the previous one
            // can leak into this comparison.
            Identity2D id;
            e->FillIdentity(id);
            // This is a match against a pattern and not a field by field equality: a wanted type
            // of AllTypes is expected to match an element that has a single type bit.
            if (wanted == id)
                found.push_back(e);
            // The result is the same for a hit and a miss, so a hit does not end the walk. Callers
            // need this to notice two elements with the same identity.
            return true;
        }
        // Held by reference, which works because the finder is a local that does not outlive the
        // caller's argument.
        const Identity2D& wanted;
        std::vector<SmartPtr<Element2D>> found;
    } finder(wanted);
    doc.Accept(finder);
    return finder.found;
}

} // namespace

TEST(Document2D, InitialState)
{
    auto doc = MakeSmart<Document2D>();
    EXPECT_EQ(doc->GetTree()->GetDocument(), doc.get());
    // The three fixed children come in a set order, annotation set, caption, page border, and the
    // checks below address them by index.
    ASSERT_EQ(doc->GetTree()->GetChildCount(), 3u);
    EXPECT_EQ(doc->GetTree()->GetChild(0), doc->GetAnnoSet());
    EXPECT_EQ(doc->GetTree()->GetChild(1), doc->GetCaption());
    EXPECT_EQ(doc->GetTree()->GetChild(2), doc->GetPageBorder());
    EXPECT_EQ(doc->GetGroups()->GetMemberCount(), 0u);
    auto background = doc->FindLayer(Symbol("Annotation Background"));
    auto inset = doc->FindLayer(Symbol("Annotation Inset"));
    ASSERT_TRUE(background);
    ASSERT_TRUE(inset);
    // The index selects the layer's bit in an element's mask, so two layers with one index could
    // not be told apart.
    EXPECT_NE(background->GetIndex(), inset->GetIndex());
    EXPECT_FALSE(doc->FindLayer(Symbol("Nope")));
    // Adding a name that already exists hands back the existing layer and makes no second one.
    EXPECT_EQ(doc->AddLayer(Symbol("Annotation Inset")), inset);

    auto line = MakeSmart<Polyline2D>();
    EXPECT_TRUE(line->AddToLayer(inset));
    // The one is widened to 64 bits before the shift; a plain int would overflow for indexes of 31
    // and up.
    EXPECT_EQ(line->GetLayersMask(), std::uint64_t(1) << inset->GetIndex());
    EXPECT_FALSE(line->AddToLayer(nullptr));

    // GetNextElementId only looks, so the take that follows still returns 1.
    EXPECT_EQ(doc->GetNextElementId(), 1u);
    EXPECT_EQ(doc->TakeNextElementId(), 1u);
    // The argument is the last id already used, not the next one to give out: resetting to 41
    // makes the next id 42.
    doc->ResetNextElementId(41);
    EXPECT_EQ(doc->TakeNextElementId(), 42u);
    EXPECT_EQ(doc->GetNextElementId(), 43u);
    // Ids do not wrap to 0 (no id) at the top of their range.
    doc->ResetNextElementId(0xFFFFFFFFu);
    // Adding one to the last used id would give 0 here. The counter stays at the maximum instead,
    // so the take returns it and the next id is still the same value.
    EXPECT_EQ(doc->TakeNextElementId(), 0xFFFFFFFFu);
    EXPECT_EQ(doc->GetNextElementId(), 0xFFFFFFFFu);
}

// The document's own call returns an Annotation2D directly. The choice of a newer element type is
// tested through Scene2D::AddAnnotation below.
TEST(Document2D, AddAnnotationMakesLegacyElement)
{
    auto doc = MakeSmart<Document2D>();
    auto object = MakeAnnotation(ConstStrings::zelCallout2D, "/a/1");
    SmartPtr<Annotation2D> element = doc->AddAnnotation(object);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->GetAnnotation(), object);
    EXPECT_EQ(element->GetParent(), doc->GetAnnoSet().get());
    // The new element gets the first id, 1, so the annotation set, caption and page border made
    // with the document have not used any.
    EXPECT_EQ(element->GetId(), 1u);
    Identity2D id;
    element->FillIdentity(id);
    EXPECT_EQ(id.GetAnnoIDPath(), Symbol("/a/1"));
    EXPECT_FALSE(doc->AddAnnotation(nullptr));
}

// Runs one annotation of each type through the scene and checks the type bit, the parent and that
// exactly one element can be found by its path. The paths differ per case because all the elements
// pile up in one document.
TEST(Scene2D, AddAnnotationConvertsWhenX30IsOn)
{
    X30Switch on(true);
    auto scene = MakeSmart<Scene2D>();
    auto doc = scene->GetDocument2D();
    struct Case {
        const char* name;
        Symbol type;
        const char* path;
        unsigned bit;
    };
    const Case cases[] = {
        {"callout", ConstStrings::zelCallout2D, "/c", Element2D::CalloutTypeBit},
        {"inset", ConstStrings::zelInset2D, "/i", Element2D::InsetTypeBit},
        {"symbol", ConstStrings::zelSymbol2D, "/s", Element2D::SymbolTypeBit},
        {"flattened 3D symbol", ConstStrings::zelSymbol3DFlattened, "/f", Element2D::SymbolTypeBit},
        {"stamp", ConstStrings::zelStamp2D, "/st", Element2D::StampTypeBit},
        // A type with no current element stays a legacy annotation element.
        {"other", Symbol("other"), "/o", Element2D::AnnotationTypeBit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmartPtr<Element2D> made = scene->AddAnnotation(MakeAnnotation(c.type, c.path));
        ASSERT_TRUE(made);
        EXPECT_EQ(made->GetTypeBit(), c.bit);
        EXPECT_EQ(made->GetParent(), doc->GetAnnoSet().get());
        Identity2D wanted;
        // With all type bits set, the path alone decides the match, so a second element of another
        // type for the same annotation would make the count 2.
        wanted.SetType(Element2D::AllTypes);
        wanted.SetAnnoIDPath(Symbol(c.path));
        auto found = FindEqual(*doc, wanted);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], made);
    }
    // The lambda is called on the spot to build the identity. Indexing with [0] relies on the loop
    // above, whose assertions have already ended the test if no element was found for /c.
    auto callout = DynamicPointerCast<Callout2D>(FindEqual(*doc, [] {
                                                     Identity2D w;
                                                     w.SetType(Element2D::CalloutTypeBit);
                                                     w.SetAnnoIDPath(Symbol("/c"));
                                                     return w;
                                                 }())[0]);
    ASSERT_TRUE(callout);
    EXPECT_EQ(callout->GetIDPath(), Symbol("/c"));
    EXPECT_EQ(callout->GetPosition(), DPoint2D(4, 5));
    EXPECT_EQ(callout->GetAnchorPositions(), (std::vector<DPoint2D>{{1, 1}}));

    // Overrides the outer switch for the rest of the test. The same callout type that gave a
    // Callout2D above must now give a legacy element.
    X30Switch off(false);
    SmartPtr<Element2D> legacy = scene->AddAnnotation(MakeAnnotation(ConstStrings::zelCallout2D, "/legacy"));
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->GetTypeBit(), Element2D::AnnotationTypeBit);
}

TEST(Scene2D, PostedEventsAndLinks)
{
    auto scene = MakeSmart<Scene2D>();
    EXPECT_EQ(scene->GetDocument2D()->GetScene2D(), scene.get());
    EXPECT_TRUE(scene->GetAnnoSet());
    scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT);
    scene->PostEventType(Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT);
    EXPECT_EQ(scene->GetPostedEvents(),
              (std::vector<unsigned char>{Scene2D::ILLUSTRATION2D_VIEW_VISIBILITY_CHANGED_EVENT,
                                          Scene2D::ILLUSTRATION2D_VIEW_CONTENT_CHANGED_EVENT}));
    // A second owner for the document, so that it outlives the scene when the scene is reset at
    // the end.
    SmartPtr<Document2D> kept = scene->GetDocument2D();
    auto tree = MakeSmart<illustration::SbomTree>();
    auto instance = MakeSmart<illustration::SbomInstance>(Symbol("/p"));
    EXPECT_TRUE(tree->AddInstance(instance));
    // Paths are unique in the tree: a different instance with the path /p is refused, and the
    // lookup below still finds the first.
    EXPECT_FALSE(tree->AddInstance(MakeSmart<illustration::SbomInstance>(Symbol("/p"))));
    scene->SetSbomTree(tree);
    EXPECT_EQ(scene->GetSbomTree()->FindInstance(Symbol("/p")), instance);
    EXPECT_FALSE(scene->GetSbomTree()->FindInstance(Symbol("/q")));
    auto element = Kernel2D::GetSingleton()->GetKernelFactory()->CreateSbomInstance2D(instance);
    // Added in reverse order on purpose: the check that /w1 comes first shows that the welded
    // paths are kept sorted and not in order of insertion.
    element->AddWeldedIDPath(Symbol("/w2"));
    element->AddWeldedIDPath(Symbol("/w1"));
    kept->GetTree()->AppendChild(element);
    EXPECT_EQ(kept->GetSbomInstanceByIDPath(Symbol("/p")), element);
    EXPECT_EQ(*element->GetWeldedIDPaths().begin(), Symbol("/w1"));
    // A welded path counts as an instance of the element, next to its own path /p.
    EXPECT_TRUE(element->ContainsInstanceID(Symbol("/w2")));
    EXPECT_TRUE(MakeSmart<SbomInstance2D>()->GetIDPath().empty());
    scene.reset();
    // The link from document to scene does not own the scene and is cleared when the scene goes,
    // so a document held by the host has no dangling pointer.
    EXPECT_EQ(kept->GetScene2D(), nullptr);
}

TEST(Document2D, TeardownFreesCrossLinkedElements)
{
    X30Switch on(true);
    // Baselines are taken instead of expecting zero, since objects made outside this test may
    // still be alive.
    const std::size_t nodes = Node2D::GetLiveCount();
    const std::size_t groups = Group2D::GetLiveCount();
    const std::size_t annotations = zelk::Annotation::GetLiveCount();
    {
        auto scene = MakeSmart<Scene2D>();
        auto doc = scene->GetDocument2D();
        auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
        auto inset = DynamicPointerCast<Inset2D>(scene->AddAnnotation(MakeAnnotation(ConstStrings::zelInset2D, "/i")));
        auto callout = DynamicPointerCast<Callout2D>(scene->AddAnnotation(MakeAnnotation(ConstStrings::zelCallout2D, "/c")));
        ASSERT_TRUE(inset && callout);
        // Links that point up and sideways: the callout is associated with itself and with the
        // inset, which holds the callout and its own parent in its content.
        callout->AddAssociatedElement(callout);
        callout->AddAssociatedElement(inset);
        inset->AddContent(callout);
        inset->AddContent(doc->GetAnnoSet());
        inset->AppendChild(factory->CreatePolyline2D());
        // The callout has no parent in the tree and also links to itself, so a teardown that
        // walked only the tree would miss it and the self link would keep it alive.
        auto loose = factory->CreateCallout2D(); // reachable only through a group
        loose->AddAssociatedElement(loose);
        factory->CreateGroup2D(doc->GetGroups())->AddMember(loose);
        doc->AddAnnotation(MakeAnnotation(ConstStrings::zelSymbol2D, "/s"));
        scene->GetAnnoSet()->AddAnnotationToSet(MakeAnnotation(ConstStrings::zelSymbol2D, "/s2"), nullptr);
        // Guards the final comparison: if the counters did not move while the document exists,
        // equal counts afterwards would prove nothing.
        EXPECT_GT(Node2D::GetLiveCount(), nodes);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), nodes);
    EXPECT_EQ(Group2D::GetLiveCount(), groups);
    EXPECT_EQ(zelk::Annotation::GetLiveCount(), annotations);
}

// What the host still holds of a dropped document stays whole: a subtree keeps its children, and
// only its annotation elements' links are gone; it is freed when the host lets go.
TEST(Document2D, TeardownKeepsWhatTheHostHolds)
{
    X30Switch on(true);
    const std::size_t nodes = Node2D::GetLiveCount();
    auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
    SmartPtr<Polyline2D> kept;
    SmartPtr<Callout2D> inner;
    {
        auto scene = MakeSmart<Scene2D>();
        auto doc = scene->GetDocument2D();
        kept = factory->CreatePolyline2D();
        doc->GetTree()->AppendChild(kept);
        kept->AppendChild(factory->CreatePolyline2D());
        inner = factory->CreateCallout2D();
        kept->AppendChild(inner);
        inner->AddAssociatedElement(kept); // a cycle through the held subtree
        factory->CreateGroup2D(doc->GetGroups())->AddMember(kept);
    }
    ASSERT_EQ(kept->GetChildCount(), 2u);
    // The callout was appended after the polyline, hence index 1.
    EXPECT_EQ(kept->GetChild(1).get(), inner.get());
    EXPECT_EQ(inner->GetParent(), kept.get());
    // The link back to the held polyline is gone. Had it stayed, polyline and callout would own
    // each other and the resets below would free neither.
    EXPECT_TRUE(inner->GetAssociatedElements().empty());
    // The three survivors are the held polyline, its polyline child and the callout.
    EXPECT_EQ(Node2D::GetLiveCount(), nodes + 3);
    // This drops only the test's own handle; the polyline still owns the callout as a child until
    // it is released itself.
    inner.reset();
    kept.reset();
    EXPECT_EQ(Node2D::GetLiveCount(), nodes);
}

// Links that lead out of the tree, to subtrees whose own annotation elements link back into them,
// and inset content in nested groups: all of it is freed with the document.
TEST(Document2D, TeardownFollowsLinksOutOfTheTree)
{
    X30Switch on(true);
    const std::size_t nodes = Node2D::GetLiveCount();
    const std::size_t groups = Group2D::GetLiveCount();
    {
        auto scene = MakeSmart<Scene2D>();
        auto doc = scene->GetDocument2D();
        auto factory = Kernel2D::GetSingleton()->GetKernelFactory();
        auto callout = factory->CreateCallout2D();
        doc->GetTree()->AppendChild(callout);
        // Outside any tree: a polyline holding a callout that is associated with the polyline.
        auto outside = factory->CreatePolyline2D();
        auto back = factory->CreateCallout2D();
        outside->AppendChild(back);
        // Polyline owns callout as a child, and callout owns polyline through the link: a cycle
        // that dropping the local handles cannot free.
        back->AddAssociatedElement(outside);
        // The only way from the document to the outside pair, so teardown has to follow this link
        // and then clear the links of the callout it finds there.
        callout->AddAssociatedElement(outside);
        // An inset whose content holds a group that holds a callout associated with itself.
        auto inset = factory->CreateInset2D();
        doc->GetTree()->AppendChild(inset);
        auto nested = MakeSmart<Group2D>();
        auto loose = factory->CreateCallout2D();
        loose->AddAssociatedElement(loose);
        nested->AddMember(loose);
        inset->GetContent()->AddMember(nested);
        // The inset becomes part of its own content, so a walk through content must also cope with
        // meeting an element again.
        inset->AddContent(inset);
        EXPECT_GT(Node2D::GetLiveCount(), nodes);
    }
    EXPECT_EQ(Node2D::GetLiveCount(), nodes);
    EXPECT_EQ(Group2D::GetLiveCount(), groups);
}
