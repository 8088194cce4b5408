// What a document offers a population: save settings, the emptying before a population, the
// hidden-line-removal switch and the pixel-to-millimetre transform.
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;

// Fills a document with one of each thing a population leaves behind, calls BeginPopulation once,
// and checks which parts are emptied and which stay. The second test sets and reads back the
// values a document keeps for a population.
TEST(DocumentPopulation, BeginPopulationEmptiesTheFigureAndKeepsTheFrame)
{
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    const SmartPtr<Document2D>& document = scene->GetDocument2D();
    SmartPtr<Polyline2D> line = MakeSmart<Polyline2D>();
    // Uses up an id, so that the counter standing at 1 afterwards shows a reset.
    line->ReinstateId(document->TakeNextElementId());
    document->GetTree()->AppendChild(line);
    SmartPtr<Callout2D> callout = MakeSmart<Callout2D>();
    callout->AddAssociatedElement(line);
    document->GetAnnoSet()->AppendChild(callout);
    document->GetGroups()->AddMember(line);
    document->GetTree()->AddSetting(
        Setting2D::CreateSetting2D(BaseSettingValue2D::BackgroundColorKey, MakeSmart<SettingValue2D<Color>>(Color()), 1, true));
    SmartPtr<zelk::Annotation> object = MakeSmart<zelk::Annotation>(ConstStrings::zelCallout2D, 1);
    object->SetScene(scene.get());
    scene->GetAnnoSet()->AddAnnotationToSet(object, nullptr);
    document->GetCaption()->SetActive(true);
    // Held to show that the set is emptied in place and not replaced by a new one.
    const SmartPtr<AnnoSet2D> annoSet = document->GetAnnoSet();

    document->BeginPopulation();
    EXPECT_EQ(document->GetPopulationCount(), 1u);
    // The annotation set, the caption and the page border remain; the line is gone.
    EXPECT_EQ(document->GetTree()->GetChildren().size(), 3u);
    EXPECT_EQ(document->GetAnnoSet(), annoSet);
    EXPECT_TRUE(annoSet->GetChildren().empty());
    // The callout outlives the emptying through the local pointer, so its link to the line has to
    // be cut explicitly.
    EXPECT_TRUE(callout->GetAssociatedElements().empty());
    EXPECT_EQ(document->GetGroups()->GetMemberCount(), 0u);
    EXPECT_EQ(document->GetTree()->GetSettingCount(), 0u);
    EXPECT_EQ(document->GetNextElementId(), 1u);
    EXPECT_TRUE(scene->GetAnnoSet()->GetAnnotations().empty());
    // The annotation is also still held here, and must not keep pointing at the scene that let it
    // go.
    EXPECT_EQ(object->GetScene(), nullptr);
    EXPECT_TRUE(document->GetCaption()->IsActive());
    EXPECT_EQ(document->GetLayers().size(), 7u);
}

TEST(DocumentPopulation, SettingsSwitchAndTransform)
{
    SmartPtr<Document2D> document = MakeSmart<Document2D>();
    EXPECT_FALSE(document->GetSaveIlluSettings());
    SmartPtr<SaveIlluSettings> settings = MakeSmart<SaveIlluSettings>();
    document->SetSaveIlluSettings(settings);
    document->SetSaveIlluSettings(nullptr);
    EXPECT_EQ(document->GetSaveIlluSettings(), settings) << "an empty pointer is ignored";
    EXPECT_FALSE(document->RunningHLR());
    document->SetRunningHLR(true);
    EXPECT_TRUE(document->RunningHLR());
    EXPECT_EQ(document->Get3dpixelTo2DmmXform(), DMat33::IDENTITY);
    // A quarter millimetre for each pixel: 100 pixels become 25 mm.
    document->Set3dpixelTo2DmmXform(DMat33::Scale(0.25, 0.25));
    EXPECT_EQ(document->Get3dpixelTo2DmmXform(), DMat33::Scale(0.25, 0.25));
}
