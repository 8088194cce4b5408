// The structural checks that every reading of hostile figure content must pass: one tree under
// the document's root, groups and their members inside it, settings of their keys' types, ids
// not handed out twice, the caller's event completed once and nothing left alive afterwards.
// Shared by the hostile content tests and the fuzzing harnesses.
#pragma once

#include <zelservices/content/Deserialize2DContent.h>
#include <zelservices/content/Serialize2DContent.h>
#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Annotation.h>
#include <zelservices/platform/services/Kernel.h>
#include <zelservices/platform/services/Sbom.h>

#include "tests/support/ContentTestSupport.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

namespace zeltest {

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::illustration2d::Deserialize2DContent;
using zelservices::illustration2d::Serialize2DContent;

// The first thing wrong with the scene's structure, or "".
inline std::string Inconsistency(Scene2D& scene, const SmartPtr<Root2D>& originalRoot)
{
    Document2D& document = *scene.GetDocument2D();
    if (document.GetTree() != originalRoot)
        return "the document's root was replaced";
    if (originalRoot->GetParent())
        return "the root has a parent";
    std::vector<Node2D*> nodes{originalRoot.get()};
    std::unordered_set<const void*> seen;
    while (!nodes.empty()) {
        Node2D* node = nodes.back();
        nodes.pop_back();
        if (!seen.insert(node).second)
            return "a node is reached twice in the tree";
        for (const SmartPtr<Node2D>& child : node->GetChildren()) {
            if (!child)
                return "an empty child";
            if (child->GetParent() != node)
                return "a child whose parent link is another node";
            nodes.push_back(child.get());
        }
    }
    std::vector<Group2D*> groups{document.GetGroups().get()};
    std::unordered_set<const void*> groupsSeen;
    while (!groups.empty()) {
        Group2D* group = groups.back();
        groups.pop_back();
        if (!groupsSeen.insert(group).second)
            return "a group is reached twice from the container";
        for (const SmartPtr<GroupMember2D>& member : group->GetMembers()) {
            if (!member || !member->IsOwnedBy(group))
                return "a member that does not know its group";
            if (auto* inner = dynamic_cast<Group2D*>(member.get()))
                groups.push_back(inner);
        }
    }
    std::size_t annoSets = 0;
    for (const void* node : seen)
        if (dynamic_cast<const AnnoSet2D*>(static_cast<const Node2D*>(node)))
            ++annoSets;
    if (annoSets != 1 || !document.GetAnnoSet() || document.GetAnnoSet()->GetParent() != originalRoot.get())
        return std::to_string(annoSets) + " annotation sets, or none directly under the root";
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements);
    scene.Accept(gather);
    auto inTree = [&seen](const void* element) { return seen.count(element) != 0; };
    auto settingsFit = [](const Settings2D& settings) {
        for (const SmartPtr<Setting2D>& setting : settings.GetSettings())
            if (setting->GetValue() &&
                setting->GetValue()->GetValueKeyType() != BaseSettingValue2D::GetKeyType(setting->GetKey()))
                return false;
        return true;
    };
    for (const SmartPtr<Element2D>& element : elements) {
        if (!inTree(static_cast<Node2D*>(element.get())))
            continue;
        for (const Group2D* owner : element->GetOwners())
            if (!owner->HasMember(element.get()))
                return "an element owned by a group that does not hold it";
        if (!settingsFit(*element))
            return "a setting of " + element->GetTypeName().str() + " holds a value its key does not take";
        if (auto* annotation = dynamic_cast<Annotation2DX30*>(element.get())) {
            for (const SmartPtr<Element2D>& associated : annotation->GetAssociatedElements())
                if (!inTree(static_cast<Node2D*>(associated.get())))
                    return "an associated element outside the document's tree";
            if (auto* inset = dynamic_cast<Inset2D*>(annotation)) {
                for (const SmartPtr<GroupMember2D>& member : inset->GetContent()->GetMembers()) {
                    auto* node = dynamic_cast<Node2D*>(member.get());
                    if (!node || !inTree(node))
                        return "inset content outside the document's tree";
                }
            }
        }
    }
    unsigned highest = 0;
    for (const SmartPtr<Element2D>& element : elements)
        if (inTree(static_cast<Node2D*>(element.get())))
            highest = std::max(highest, element->GetId());
    // The next id is above every id in use, or stays at the largest one.
    if (document.GetNextElementId() <= highest && document.GetNextElementId() != std::numeric_limits<std::uint32_t>::max())
        return "the next element id " + std::to_string(document.GetNextElementId()) + " is in use";
    for (const void* group : groupsSeen) {
        const Group2D* g = static_cast<const Group2D*>(group);
        if (!settingsFit(*g))
            return "a setting of a group holds a value its key does not take";
        for (const SmartPtr<GroupMember2D>& member : g->GetMembers()) {
            if (dynamic_cast<Group2D*>(member.get()))
                continue;
            auto* node = dynamic_cast<Node2D*>(member.get());
            if (!node || !inTree(node))
                return "a group member outside the document's tree";
        }
    }
    return "";
}

struct Fixture {
    SmartPtr<zelk::illustration::SbomTree> sbom;
    std::string images;   // the scene's image folder
    std::string loadable; // a file in it: every stamp of current content naming it gets its image
};

// A stamp of current content that names the loadable file and was left without its image.
inline std::string UnloadedStamp(Scene2D& scene, const Fixture& fixture)
{
    if (fixture.loadable.empty())
        return "";
    std::vector<SmartPtr<Element2D>> elements;
    GatherElementsVisitor gather(elements);
    scene.Accept(gather);
    for (const SmartPtr<Element2D>& element : elements)
        if (auto* stamp = dynamic_cast<Stamp2D*>(element.get()))
            if (stamp->GetImageFilename().str() == fixture.loadable && !stamp->GetImage())
                return "a stamp naming " + fixture.loadable + " never got its image";
    return "";
}

// Reads the content into a fresh scene with the switch set as given, drains the kernel's queue,
// writes and walks the scene and drops it; answers the first fault seen, or "".
// A check of the read scene of a particular case; answers the fault, or "".
using SceneCheck = std::function<std::string(Scene2D&)>;

inline std::string ReadAndDrop(const SerializedContentElement& content, bool x30, const Fixture& fixture,
                               const SceneCheck& check = {})
{
    SetX30Annotations(x30);
    const std::size_t nodesBefore = Node2D::GetLiveCount();
    const std::size_t groupsBefore = Group2D::GetLiveCount();
    const std::size_t annotationsBefore = zelk::Annotation::GetLiveCount();
    std::string fault;
    int completions = 0;
    {
        ScopedKernel kernel;
        SmartPtr<CountingEvent> done = MakeSmart<CountingEvent>();
        {
            SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
            scene->SetSbomTree(fixture.sbom);
            scene->SetImageFolder(fixture.images);
            const SmartPtr<Root2D> root = scene->GetDocument2D()->GetTree();
            bool current = false;
            {
                Deserialize2DContent front(scene, Kernel2D::GetSingleton()->GetKernelFactory(), done.get());
                content.Visit(front);
                current = front.IsCurrentVersion();
            }
            kernel->RunPending();
            if (current)
                fault = UnloadedStamp(*scene, fixture);
            SmartPtr<Serialize2DContent> writer = MakeSmart<Serialize2DContent>(true);
            scene->Accept(*writer);
            if (fault.empty() && !writer->TakeContent())
                fault = "the scene could not be written";
            if (fault.empty())
                fault = Inconsistency(*scene, root);
            if (fault.empty() && check)
                fault = check(*scene);
        }
        kernel->RunPending();
        completions = done->completions;
        if (fault.empty() && kernel->GetManagedCount() != 0)
            fault = std::to_string(kernel->GetManagedCount()) + " events still kept by the kernel";
    }
    SetX30Annotations(false);
    if (!fault.empty())
        return fault;
    // Content without a root fails the event: it completes once whatever the content held.
    if (completions != 1)
        return "the caller's event completed " + std::to_string(completions) + " times";
    if (Node2D::GetLiveCount() != nodesBefore)
        return "nodes left alive: " + std::to_string(Node2D::GetLiveCount() - nodesBefore);
    if (Group2D::GetLiveCount() != groupsBefore)
        return "groups left alive: " + std::to_string(Group2D::GetLiveCount() - groupsBefore);
    if (zelk::Annotation::GetLiveCount() != annotationsBefore)
        return "annotation objects left alive: " + std::to_string(zelk::Annotation::GetLiveCount() - annotationsBefore);
    return "";
}

} // namespace zeltest
