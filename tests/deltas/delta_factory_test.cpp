// The delta factory: its table of step delta factories and its populator.
#include <zelservices/deltas/DeltaFactory.h>

#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <gtest/gtest.h>

using namespace zelk;
using namespace zelk::illustration2d;
using zelservices::DeltaFactory;
using zelservices::StepDeltaFactory;

namespace {

// Has to be a type for which the library enters no factory, because the first checks expect an
// empty place in the table.
const Symbol kTestStep("test_step_type");

// A step of the test type, and a factory of it that says which instance made the delta.
class TestStep : public OperationStep {
public:
    Symbol Type() const override { return kTestStep; }
    void Undo() override {}
    void Redo() override {}
};

// Carries the number of the factory that made it, so a test can tell which of two factories for
// the same type was called.
class MarkerDelta : public Delta2D {
public:
    explicit MarkerDelta(int maker) : Delta2D(ElementAction, nullptr), m_maker(maker) {}
    Symbol GetType() const override { return Symbol("marker"); }
    int m_maker;

protected:
    bool _Verify() override { return true; }
    void _Reset() override {}
    void _Serialize(SerializedContentElement*) override {}
};

// An instance enters the table when constructed and leaves it when destroyed, so the scopes in the
// test decide what the table holds. The id must not be 0, which MakerOf returns for a missing
// delta.
class TestFactory : public StepDeltaFactory {
public:
    explicit TestFactory(int id) : StepDeltaFactory(kTestStep), m_id(id) {}
    // Neither overload looks at its arguments, so even null content gives a delta. A null result
    // from DeltaFactory therefore means that no factory was found.
    SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>&, const SerializedContentElement*) override
    {
        return MakeSmart<MarkerDelta>(m_id);
    }
    SmartPtr<Delta2D> CreateDeltaForStep(const SmartPtr<Document2D>&, SmartPtr<OperationStep>) override
    {
        return MakeSmart<MarkerDelta>(m_id);
    }
    int m_id;
};

// Casts to a reference, so a delta of another class throws std::bad_cast and fails the test
// instead of passing as 0.
int MakerOf(const SmartPtr<Delta2D>& delta) { return delta ? dynamic_cast<MarkerDelta&>(*delta).m_maker : 0; }

// Finishes at once without adding anything. It uses the event unchecked and so needs one.
class NullPopulator : public zelservices::PopulatorInterface {
public:
    void Populate(const SmartPtr<Document2D>&, AsyncEvent* event) override { event->Complete(); }
};

} // namespace

TEST(DeltaFactory, StepFactoriesReplaceAndLeaveTheTable)
{
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    SmartPtr<Document2D> document = MakeSmart<Document2D>();
    SmartPtr<OperationStep> step = MakeSmart<TestStep>();
    EXPECT_FALSE(factory->CreateDeltaForStep(document, step)) << "no factory for the type";
    EXPECT_FALSE(factory->CreateDeltaForStep(document, kTestStep, nullptr));
    EXPECT_FALSE(factory->CreateDeltaForStep(document, SmartPtr<OperationStep>()));
    {
        TestFactory first(1);
        EXPECT_EQ(MakerOf(factory->CreateDeltaForStep(document, step)), 1);
        {
            TestFactory second(2);
            EXPECT_EQ(MakerOf(factory->CreateDeltaForStep(document, step)), 2) << "the second replaces the first";
            EXPECT_EQ(MakerOf(factory->CreateDeltaForStep(document, kTestStep, nullptr)), 2);
            first = second; // assignment moves no entry
            // Compares addresses, since the assignment has also copied the id 2 into first and the
            // number could no longer tell the two apart.
            EXPECT_EQ(factory->FindStepDeltaFactory(kTestStep), &second);
        }
        // The destroyed factory left the table; the replaced one is not brought back.
        EXPECT_EQ(factory->FindStepDeltaFactory(kTestStep), nullptr);
        EXPECT_FALSE(factory->CreateDeltaForStep(document, step));
    }
    EXPECT_EQ(factory->FindStepDeltaFactory(kTestStep), nullptr) << "a factory replaced earlier removes nothing";
}

TEST(DeltaFactory, PopulationNeedsAPopulator)
{
    SmartPtr<DeltaFactory> factory = DeltaFactory::GetSingleton();
    // The factory is shared by the whole process, so its populator is kept here and put back at
    // the end for the other tests.
    const SmartPtr<zelservices::PopulatorInterface> before = factory->GetPopulatorInterface();
    SmartPtr<Scene2D> scene = MakeSmart<Scene2D>();
    // Makes the outcome independent of a populator that was set earlier.
    factory->SetPopulatorInterface(nullptr);
    EXPECT_FALSE(factory->CreatePopulateDocumentDelta(scene->GetDocument2D(), nullptr, nullptr, false));
    SmartPtr<zelservices::PopulatorInterface> populator = MakeSmart<NullPopulator>();
    factory->SetPopulatorInterface(populator);
    // The final true comes back from GetUseCurrentView below.
    SmartPtr<Delta2D> delta = factory->CreatePopulateDocumentDelta(scene->GetDocument2D(), nullptr, nullptr, true);
    auto* population = dynamic_cast<zelservices::PopulateDocumentDelta*>(delta.get());
    ASSERT_NE(population, nullptr);
    EXPECT_EQ(population->GetPopulator(), populator);
    EXPECT_TRUE(population->GetUseCurrentView());
    factory->SetPopulatorInterface(nullptr);
    EXPECT_FALSE(factory->CreatePopulateDocumentDelta(scene->GetDocument2D(), nullptr, nullptr, false));
    factory->SetPopulatorInterface(before);
}
