// The setting deltas: what each applies and verifies, what it writes, and what a partial match
// and a reset leave of its targets.
#include "DeltaTestSupport.h"

#include <zelservices/platform/illustration2d/Kernel2D.h>
#include <zelservices/platform/services/LineStyles.h>

#include <gtest/gtest.h>

using namespace zeltest;
using zelk::illustration2d::IdentityMatchPass;
using zelservices::BackgroundColorDelta;
using zelservices::CaptionDelta;
using zelservices::PageBorderDelta;
using zelservices::PageSizeDelta;
using zelservices::SettingsDelta;
using K = BaseSettingValue2D;

namespace {

// Kernel test mode for one scope.
class TestingMode {
public:
    // The initializer stores the old flag before the body overwrites it, so nested scopes each go
    // back to the value they found.
    explicit TestingMode(bool on) : m_before(zelk::illustration2d::Kernel2D::s_testing)
    {
        zelk::illustration2d::Kernel2D::s_testing = on;
    }
    // Restoring in the destructor also covers a fatal assertion, which leaves the test body by an
    // early return.
    ~TestingMode() { zelk::illustration2d::Kernel2D::s_testing = m_before; }

private:
    bool m_before;
};

TEST(SettingDeltas, RecordsHoldTheirPropertiesInOrder)
{
    LineFigure figure(3);
    const auto &doc = figure.document();
    // One setting is enough here, because the outlines show that a setting node is written and
    // where it stands, not what it contains.
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    struct Case {
        const char *name;
        SmartPtr<Delta2D> delta;
        const char *outline;
    };
    // An event type of 2 is passed to the settings, caption and page border deltas alike, but only
    // the settings delta writes delta_event_type. The outlines also fix the order: targets come
    // before settings, and an active flag comes before both.
    const Case cases[] = {
        {"settings from elements", MakeSmart<SettingsDelta>(doc, figure.Pick({0, 2}), settings, 2),
         "delta2d_type|[identity]|[identity]|[setting2d]|delta_event_type"},
        // Fixed: an unresolved delta writes the identities it holds, so it can be verified after loading.
        {"settings from identities", MakeSmart<SettingsDelta>(doc, figure.IdentitiesOf({1}), settings, 0),
         "delta2d_type|[identity]|[setting2d]|delta_event_type"},
        {"caption", MakeSmart<CaptionDelta>(doc, true, figure.Pick({0}), settings, 2),
         "delta2d_type|caption_active|[identity]|[setting2d]"},
        {"page border", MakeSmart<PageBorderDelta>(doc, false, figure.Pick({1}), settings, 2),
         "delta2d_type|page_border_active|[identity]|[setting2d]"},
        {"page size: the root's identity", MakeSmart<PageSizeDelta>(doc, settings, 1),
         "delta2d_type|[identity]|[setting2d]"},
        {"background colour", MakeSmart<BackgroundColorDelta>(doc, zelk::Color(1, 0, 0), true, K::UserLevel),
         "delta2d_type|background_color"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = RecordOf(*c.delta);
        // Fatal on purpose: the lines below read entry 0, which exists only if the delta wrote its
        // record.
        ASSERT_EQ(parent->GetEntryCount(), 1u);
        const zelk::SerializedContentElement *record = parent->GetEntry(0).GetNode();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetName(), zelk::Symbol("delta"));
        EXPECT_EQ(Outline(*record), c.outline);
        EXPECT_EQ(record->FindProperty("delta2d_type")->Get<zelk::Symbol>(), c.delta->GetType());
    }
}

TEST(SettingDeltas, SettingsAreAddedToEveryTargetAndTheEventTypeIsPostedWhenNotZero)
{
    LineFigure figure(3);
    const Settings settings{IntSetting(K::LineStyleKey, 4), DoubleSetting(K::LineWidthKey, 0.7)};
    // The type 2 must be posted once, while 0 must leave the list of posted events empty.
    for (unsigned char eventType : {0, 2}) {
        SCOPED_TRACE(int(eventType));
        // Clears what earlier steps posted, so that the comparison below sees this delta's events
        // alone.
        figure.scene->ClearPostedEvents();
        auto delta = MakeSmart<SettingsDelta>(figure.document(), figure.Pick({0, 2}), settings, eventType);
        ASSERT_TRUE(figure.document()->AddAndApplyDelta(delta, true));
        for (int i : {0, 2}) {
            EXPECT_EQ(figure.lines[std::size_t(i)]->FindSetting(K::LineStyleKey), settings[0]);
            EXPECT_EQ(figure.lines[std::size_t(i)]->FindSetting(K::LineWidthKey), settings[1]);
        }
        // The line between the two picked ones must stay untouched, which shows that the settings
        // go to the targets and not to the whole tree.
        EXPECT_FALSE(figure.lines[1]->FindSetting(K::LineStyleKey));
        EXPECT_EQ(figure.scene->GetPostedEvents(),
                  eventType ? std::vector<unsigned char>{eventType} : std::vector<unsigned char>{});
        // The same lines serve the next pass. Without this, settings left from the first pass
        // could hide a delta that applied nothing.
        for (auto &line : figure.lines)
            line->ClearSettings();
    }
}

TEST(SettingDeltas, VerificationCases)
{
    LineFigure figure(3);
    const auto &doc = figure.document();
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    // The identity is taken while the line is still in the tree. Removing the line afterwards
    // gives an identity that names something real but no longer present.
    auto gone = figure.IdentitiesOf({2});
    figure.document()->GetTree()->RemoveChild(figure.lines[2]);
    struct Case {
        const char *name;
        SmartPtr<Delta2D> delta;
        bool verifies;
        Delta2D::Resolution resolution;
        // The first number counts targets held as elements, the second all targets the delta
        // refers to. Two lines present and one removed give 2 and 3.
        std::size_t found, named;
    };
    // Two identities that can be found and one that cannot, which makes the mixed case: found in
    // part, and not verified on the first call.
    auto partly = figure.IdentitiesOf({0, 1});
    partly.push_back(gone[0]);
    const Case cases[] = {
        {"no settings never verifies", MakeSmart<SettingsDelta>(doc, figure.Pick({0}), Settings{}, 0), false,
         Delta2D::Resolution::Unresolved, 1, 1},
        {"held elements", MakeSmart<SettingsDelta>(doc, figure.Pick({0}), settings, 0), true,
         Delta2D::Resolution::Resolved, 1, 1},
        {"all found", MakeSmart<SettingsDelta>(doc, figure.IdentitiesOf({0, 1}), settings, 0), true,
         Delta2D::Resolution::Resolved, 2, 2},
        {"some found", MakeSmart<SettingsDelta>(doc, partly, settings, 0), false, Delta2D::Resolution::Partly, 2, 3},
        {"none found", MakeSmart<SettingsDelta>(doc, gone, settings, 0), false, Delta2D::Resolution::Unresolved, 0, 1},
        {"no targets", MakeSmart<SettingsDelta>(doc, Identities{}, settings, 0), false, Delta2D::Resolution::Unresolved,
         0, 0},
        {"caption", MakeSmart<CaptionDelta>(doc, true, figure.IdentitiesOf({1}), settings, 0), true,
         Delta2D::Resolution::Resolved, 1, 1},
        {"page size holds the root", MakeSmart<PageSizeDelta>(doc, settings, 0), true, Delta2D::Resolution::Resolved, 1,
         1},
        {"page size without settings", MakeSmart<PageSizeDelta>(doc, Settings{}, 0), false,
         Delta2D::Resolution::Unresolved, 1, 1},
        {"settings delta of no document", MakeSmart<SettingsDelta>(nullptr, figure.IdentitiesOf({0}), settings, 0),
         false, Delta2D::Resolution::Unresolved, 0, 1},
        {"page size of no document", MakeSmart<PageSizeDelta>(nullptr, settings, 0), false,
         Delta2D::Resolution::Unresolved, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Verify has to run first, since it does the search that the resolution and the target
        // counts below report on.
        EXPECT_EQ(c.delta->Verify(), c.verifies);
        EXPECT_EQ(c.delta->GetResolution(), c.resolution);
        const auto targets = c.delta->GetTargets();
        EXPECT_EQ(targets.found, c.found);
        EXPECT_EQ(targets.named, c.named);
        // What a partial match found stays held: the second verification answers true.
        if (c.resolution == Delta2D::Resolution::Partly) {
            EXPECT_TRUE(c.delta->Verify());
            EXPECT_EQ(c.delta->GetResolution(), Delta2D::Resolution::Partly);
        }
    }
}

TEST(SettingDeltas, VerifyForApplySaysWhatADeltaFoundInPartDoes)
{
    LineFigure figure(3);
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    auto named = figure.IdentitiesOf({0, 1, 2});
    figure.document()->GetTree()->RemoveChild(figure.lines[1]);
    struct Case {
        const char *name;
        Identities identities;
        Delta2D::PartlyFound partly;
        bool applies;
        Delta2D::Resolution resolution;
    };
    const Case cases[] = {
        {"found in part, not applied", named, Delta2D::PartlyFound::NotApplied, false, Delta2D::Resolution::Partly},
        {"found in part, applied", named, Delta2D::PartlyFound::Applied, true, Delta2D::Resolution::Partly},
        // Nothing found is no partial match, whatever the mode.
        {"none found", figure.IdentitiesOf({1}), Delta2D::PartlyFound::Applied, false, Delta2D::Resolution::Unresolved},
        {"all found", figure.IdentitiesOf({0, 2}), Delta2D::PartlyFound::NotApplied, true, Delta2D::Resolution::Resolved},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new delta is built for each case. A partial match stays held and lets a second
        // verification answer true, so a delta used again would no longer show what the mode
        // decides.
        auto delta = MakeSmart<SettingsDelta>(figure.document(), c.identities, settings, 0);
        // The two partial cases use the same identities and end in the same resolution; the mode
        // changes only the answer. It has no effect where nothing or everything was found.
        EXPECT_EQ(delta->VerifyForApply(c.partly), c.applies);
        EXPECT_EQ(delta->GetResolution(), c.resolution);
    }
}

TEST(SettingDeltas, APartlyFoundDeltaKeepsTheMissingIdentitiesThroughResetAndSaving)
{
    LineFigure figure(3);
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    Identities identities = figure.IdentitiesOf({0, 1, 2});
    // Kept apart so that the checks below can ask for this very identity object, not for one that
    // merely looks like it.
    const SmartPtr<Identity2D> missing = identities[1];
    figure.document()->GetTree()->RemoveChild(figure.lines[1]);
    auto delta = MakeSmart<CaptionDelta>(figure.document(), true, identities, settings, 0);
    // The answer is false, yet the two elements found are already held. A caller must not read
    // false as meaning that the delta is unchanged.
    EXPECT_FALSE(delta->Verify());
    EXPECT_EQ(delta->GetElements().size(), 2u);
    EXPECT_EQ(delta->GetUnfoundIdentities(), Identities{missing});
    const auto targets = delta->GetTargets();
    // The passes follow the order of the identities given, so the removed line shows as None in
    // the middle, between two exact matches.
    EXPECT_EQ(targets.passes, (std::vector<IdentityMatchPass>{IdentityMatchPass::Exact, IdentityMatchPass::None,
                                                              IdentityMatchPass::Exact}));
    // Written: both found elements and the missing identity.
    auto parent = RecordOf(*delta);
    EXPECT_EQ(Outline(*parent->GetEntry(0).GetNode()),
              "delta2d_type|caption_active|[identity]|[identity]|[identity]|[setting2d]");
    delta->Reset();
    EXPECT_TRUE(delta->GetElements().empty());
    ASSERT_EQ(delta->GetIdentities().size(), 3u);
    // The missing identity was second in the list and is now last, after those made from the two
    // found elements. Code that runs after a reset must not rely on the original positions.
    EXPECT_EQ(delta->GetIdentities()[2], missing);
    // The element comes back: every target is found again.
    figure.document()->GetTree()->AppendChild(figure.lines[1]);
    EXPECT_TRUE(delta->Verify());
    EXPECT_EQ(delta->GetElements().size(), 3u);
}

TEST(SettingDeltas, ResetBringsTargetsBackToIdentitiesButThePageSizeKeepsItsRoot)
{
    LineFigure figure(2);
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    auto settingsDelta = MakeSmart<SettingsDelta>(figure.document(), figure.Pick({0, 1}), settings, 0);
    // Reset turns the held elements into identities. The delta no longer holds the lines
    // themselves and has to search for them at its next verification.
    settingsDelta->Reset();
    EXPECT_TRUE(settingsDelta->GetElements().empty());
    ASSERT_EQ(settingsDelta->GetIdentities().size(), 2u);
    const auto& linePoints = figure.lines[0]->GetPoints();
    // The points are copied into a plain vector for the comparison, so the line's own container
    // need not be of the type the identity uses.
    EXPECT_EQ(settingsDelta->GetIdentities()[0]->GetPoints(), std::vector<zelk::DPoint2D>(linePoints.begin(), linePoints.end()));
    // Written before verifying again: the identities, not nothing.
    EXPECT_EQ(Outline(*RecordOf(*settingsDelta)->GetEntry(0).GetNode()),
              "delta2d_type|[identity]|[identity]|[setting2d]|delta_event_type");

    auto pageSize = MakeSmart<PageSizeDelta>(figure.document(), settings, 0);
    pageSize->Reset();
    // The target is still held as an element after the reset, and it is the tree's root. The page
    // size can therefore verify again without any identity to match.
    ASSERT_EQ(pageSize->GetElements().size(), 1u);
    EXPECT_EQ(pageSize->GetElements()[0].get(), figure.document()->GetTree().get());
    EXPECT_TRUE(pageSize->Verify());
}

TEST(SettingDeltas, CaptionAndPageBorderSetTheirStateAndPageSizeBecomesTheDocumentsOwn)
{
    LineFigure figure(1);
    const auto &doc = figure.document();
    const Settings settings{DoubleSetting(K::PageWidthKey, 210)};
    // The caption is switched on here and off again by a later delta on the same line, so the flag
    // is seen to work both ways and not merely to turn the caption on.
    ASSERT_TRUE(doc->AddAndApplyDelta(MakeSmart<CaptionDelta>(doc, true, figure.Pick({0}), settings, 0), true));
    EXPECT_TRUE(doc->GetCaption()->IsActive());
    ASSERT_TRUE(doc->AddAndApplyDelta(MakeSmart<PageBorderDelta>(doc, true, figure.Pick({0}), settings, 0), true));
    EXPECT_TRUE(doc->GetPageBorder()->IsActive());
    ASSERT_TRUE(doc->AddAndApplyDelta(MakeSmart<CaptionDelta>(doc, false, figure.Pick({0}), settings, 0), true));
    EXPECT_FALSE(doc->GetCaption()->IsActive());

    auto pageSize = MakeSmart<PageSizeDelta>(doc, settings, 0);
    ASSERT_TRUE(doc->AddAndApplyDelta(pageSize, true));
    // The document must name this very delta as its page size, which is what lets the size be
    // changed later through the delta itself.
    EXPECT_EQ(doc->GetPageSizeDelta(), pageSize);
    EXPECT_EQ(doc->GetTree()->FindSetting(K::PageWidthKey), settings[0]);
    // A change of size replaces the settings and applies at once.
    const Settings bigger{DoubleSetting(K::PageWidthKey, 297)};
    pageSize->ModifySettings(bigger);
    EXPECT_EQ(pageSize->GetSettings(), bigger);
    // The root now gives 297 where it gave 210, although the delta was not added to the document a
    // second time: ModifySettings carried the new value there itself.
    EXPECT_EQ(doc->GetTree()->FindSetting(K::PageWidthKey), bigger[0]);
    EXPECT_EQ(pageSize->GetState(), unsigned(Delta2D::AppliedState));
}

TEST(SettingDeltas, PageBorderHoldsItsLineStyleOnlyWhenBuiltFromElementsOutsideTestMode)
{
    LineFigure figure(1);
    auto collection = zelk::World::GetWorld()->GetLineStyleCollection(false);
    auto style = collection->GetStyle(3);
    ASSERT_TRUE(style);
    // The style comes from a collection shared beyond this test, so holds are measured as a
    // difference from this count and not as an absolute number.
    const int usesBefore = style->GetUseCount();
    // Two settings have the line style key, 9 first and 3 last. The hold expected below is the one
    // on style 3.
    const Settings settings{IntSetting(K::LineStyleKey, 9), IntSetting(K::LineStyleKey, 3)};
    struct Case {
        const char *name;
        bool testing;
        bool fromElements;
        // The index of the style the delta should hold, or -1 when it should hold none.
        int held;
    };
    const Case cases[] = {
        {"from elements", false, true, 3},
        {"in test mode", true, true, -1},
        {"from identities", false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Must be in place before the delta is built, because the hold is expected to be there
        // straight after construction.
        TestingMode testing(c.testing);
        SmartPtr<PageBorderDelta> delta =
            c.fromElements ? MakeSmart<PageBorderDelta>(figure.document(), true, figure.Pick({0}), settings, 0)
                           : MakeSmart<PageBorderDelta>(figure.document(), true, figure.IdentitiesOf({0}), settings, 0);
        const auto &held = delta->GetHeldLineStyle();
        EXPECT_EQ(held ? held->GetIndex() : -1, c.held);
        EXPECT_EQ(style->GetUseCount(), usesBefore + (c.held == 3 ? 1 : 0));
        // A copy shares the hold; the style is released with the last of them.
        {
            PageBorderDelta *copy = new PageBorderDelta(*delta);
            SmartPtr<PageBorderDelta> holder(copy);
            EXPECT_EQ(copy->GetHeldLineStyle(), delta->GetHeldLineStyle());
        }
        // The copy is already gone, so this drops the last hold. The count is back at its starting
        // value before the next case, which measures against the same baseline.
        delta.reset();
        EXPECT_EQ(style->GetUseCount(), usesBefore);
    }
}

TEST(SettingDeltas, BackgroundColourReplacesASettingOfLowerOrEqualLevelOnly)
{
    struct Case {
        const char *name;
        // The level of the setting already on the root when the tested delta is applied. A user
        // setting over a document one leaves 1 setting; the other way round leaves 2.
        K::Level existing;
        K::Level incoming;
        std::size_t settingsAfter;
    };
    const Case cases[] = {
        {"higher level replaces", K::DocumentLevel, K::UserLevel, 1},
        {"equal level replaces", K::UserLevel, K::UserLevel, 1},
        {"lower level is added beside", K::UserLevel, K::DocumentLevel, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No lines are needed, because the background colour is set on the root of the tree.
        LineFigure figure(0);
        const auto &root = figure.document()->GetTree();
        auto old = MakeSmart<BackgroundColorDelta>(figure.document(), zelk::Color(0, 1, 0), true, c.existing);
        ASSERT_TRUE(figure.document()->AddAndApplyDelta(old, false));
        auto delta = MakeSmart<BackgroundColorDelta>(figure.document(), zelk::Color(0, 0, 1), true, c.incoming);
        ASSERT_TRUE(figure.document()->AddAndApplyDelta(delta, false));
        EXPECT_EQ(root->GetSettingCount(), c.settingsAfter);
        SmartPtr<Setting2D> mine;
        delta->GetSetting2D(mine);
        // Whether it replaced the old setting or was added beside it, the new setting must stand
        // last in the root's list.
        EXPECT_EQ(root->GetSettings().back(), mine);
        EXPECT_EQ(figure.scene->GetPostedEvents().back(), Scene2D::ILLUSTRATION2D_VIEW_BACKGROUND_COLOR_CHANGED_EVENT);
    }
}

TEST(SettingDeltas, BackgroundColourWithoutASettingChangesAndWritesNothing)
{
    LineFigure figure(0);
    // The third argument is false, so the delta is built without a setting. It still verifies and
    // applies without an error, but the root gains no setting.
    auto delta = MakeSmart<BackgroundColorDelta>(figure.document(), zelk::Color(1, 0, 0), false, K::UserLevel);
    SmartPtr<Setting2D> setting;
    delta->GetSetting2D(setting);
    EXPECT_FALSE(setting);
    EXPECT_TRUE(delta->Verify());
    EXPECT_TRUE(delta->Apply(nullptr));
    EXPECT_EQ(figure.document()->GetTree()->GetSettingCount(), 0u);
    // No record is written at all, not an empty one, so the parent has no entry 0 to read until a
    // setting is given below.
    EXPECT_EQ(RecordOf(*delta)->GetEntryCount(), 0u);
    // A setting of another key type writes opaque black.
    auto other = IntSetting(K::LineStyleKey, 2);
    // The setting replaced here has a line style key and carries no colour, so the record has to
    // fall back to (0, 0, 0) with an alpha of 1.
    delta->SetSetting2D(other);
    auto record = RecordOf(*delta);
    EXPECT_EQ(record->GetEntry(0).GetNode()->FindProperty("background_color")->Get<zelk::Color>(),
              zelk::Color(0, 0, 0, 1));
}

TEST(SettingDeltas, CopiesShareWhatTheyReferTo)
{
    LineFigure figure(2);
    const Settings settings{IntSetting(K::LineStyleKey, 1)};
    auto delta = MakeSmart<CaptionDelta>(figure.document(), false, figure.Pick({1}), settings, 4);
    // The copy must refer to the same elements and settings as the source. The values are picked
    // so that a copy left at its defaults would be noticed, such as an event type of 4.
    SmartPtr<CaptionDelta> copy(new CaptionDelta(*delta));
    EXPECT_EQ(copy->GetElements(), delta->GetElements());
    EXPECT_EQ(copy->GetSettings(), delta->GetSettings());
    EXPECT_EQ(copy->IsActive(), false);
    EXPECT_EQ(copy->GetEventType(), 4);
    EXPECT_EQ(copy->GetNode(), delta->GetNode());
    // Differs from the source in its flag, target, settings and event type, so the checks after
    // the assignment can pass only if the old values were overwritten.
    auto other = MakeSmart<CaptionDelta>(figure.document(), true, figure.Pick({0}), Settings{}, 0);
    *other = *delta;
    EXPECT_EQ(other->GetElements(), delta->GetElements());
    EXPECT_FALSE(other->IsActive());
}

} // namespace
