// Identity records: what ElementIdentity writes, and what reading a record gives back.
#include <zelservices/content/ElementIdentity.h>
#include <zelservices/content/XMLDefinitions.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace zelk;
using zelhlr::GeomSourceData;
using zelk::illustration2d::Identity2D;
using zelservices::ElementIdentity;
using zelservices::IdentityContentVisitor;
using zelservices::XMLDefinitions;

namespace {

// "<node|", "name=value|", ">node|" for the value types of identity records.
class TraceVisitor : public SerializedContentVisitor {
public:
    using SerializedContentVisitor::Visit;
    // The overrides below would hide the base class's other Visit overloads by name lookup; this
    // declaration keeps them callable on a TraceVisitor.
    bool StartElement(const Symbol& name, const SerializedContentElement*) override
    {
        out << "<" << name.view() << "|";
        return true;
    }
    bool EndElement(const Symbol& name) override
    {
        out << ">" << name.view() << "|";
        return true;
    }
    void Visit(const Symbol& name, const std::uint32_t& v) override { out << name.view() << "=" << v << "|"; }
    void Visit(const Symbol& name, const Symbol& v) override { out << name.view() << "='" << v.view() << "'|"; }
    void Visit(const Symbol& name, const DPoint2D& v) override
    {
        // Default stream formatting prints whole doubles without a decimal point, so DPoint2D(1,
        // 2) shows up as "(1,2)" in the expected strings.
        out << name.view() << "=(" << v.x << "," << v.y << ")|";
    }
    std::ostringstream out;
};

// A fresh visitor per call keeps one trace out of the next. The node itself is part of the trace,
// which is why each expected string opens with "<delta|" and closes with ">delta|".
std::string Trace(const SerializedContentElement& node)
{
    TraceVisitor v;
    node.Visit(v);
    return v.out.str();
}

// The lists are taken by value so that the case table can pass braced lists directly, {} standing
// for no entries.
SmartPtr<ElementIdentity> MakeIdentity(unsigned type, const char* sbom, const char* anno, std::vector<DPoint2D> points,
                                       std::vector<GeomSourceData> sources)
{
    SmartPtr<ElementIdentity> id(new ElementIdentity);
    id->SetType(type);
    id->SetSbomIDPath(sbom);
    id->SetAnnoIDPath(anno);
    id->SetPoints(points);
    id->SetSourceReference(sources);
    return id;
}

// Reading starts from a newly constructed identity, so whatever the record lacks keeps its initial
// value. The tests on incomplete and foreign records rely on that.
SmartPtr<ElementIdentity> ReadBack(const SerializedContentElement* record)
{
    SmartPtr<ElementIdentity> read(new ElementIdentity);
    read->Deserialize(record);
    return read;
}

} // namespace

TEST(ElementIdentityRecord, WritesTheRecordAndReadsItBack)
{
    struct Case {
        const char* name;
        SmartPtr<ElementIdentity> identity;
        const char* trace;
    };
    const Case cases[] = {
        // only the three scalar properties
        {"no points no sources", MakeIdentity(4, "/a/b", "anno1", {}, {}),
         "<delta|<identity|type_bit=4|sbom_id_path='/a/b'|anno_id_path='anno1'|>identity|>delta|"},
        // empty paths are written, not left out
        {"empty paths", MakeIdentity(0, "", "", {}, {}),
         "<delta|<identity|type_bit=0|sbom_id_path=''|anno_id_path=''|>identity|>delta|"},
        {"points and sources in order",
         MakeIdentity(8, "/p", "", {{0, 0}, {1, 0}, {1, 2}}, {GeomSourceData(3, "e2"), GeomSourceData(1, "e1")}),
         "<delta|<identity|type_bit=8|sbom_id_path='/p'|anno_id_path=''|point_list_entry=(0,0)|"
         "point_list_entry=(1,0)|point_list_entry=(1,2)|<geom_source_data_entry|geom_data_type=3|"
         "geom_data_id='e2'|>geom_source_data_entry|<geom_source_data_entry|geom_data_type=1|geom_data_id='e1'|"
         ">geom_source_data_entry|>identity|>delta|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = SerializedContentElement::CreateTopElement("delta");
        c.identity->Serialize(parent.get());
        // Comparing the whole string pins the order as well as the values: type, both paths, the
        // points, then one child node for each source. It also shows that nothing else was written
        // into the parent.
        EXPECT_EQ(Trace(*parent), c.trace);
        const SerializedContentElement* record = parent->FindChild(XMLDefinitions::s_identity);
        // An assertion, because the next lines dereference the record. A null one ends the test,
        // so the cases after it do not run either.
        ASSERT_NE(record, nullptr);
        EXPECT_FALSE(record->IsOpen());
        SmartPtr<ElementIdentity> read = ReadBack(record);
        EXPECT_TRUE(*read == *c.identity);
        // Sources and points are compared on their own too, so that a failure names the part that
        // differs and does not depend on what operator== covers.
        EXPECT_EQ(read->GetSourceReference(), c.identity->GetSourceReference());
        EXPECT_EQ(read->GetPoints(), c.identity->GetPoints());
    }
}

TEST(ElementIdentityRecord, EntriesLackingAPropertyTakeThePreviousEntrysValue)
{
    auto record = SerializedContentElement::CreateTopElement("identity");
    SerializedContentElement* first = record->StartContent("geom_source_data_entry");
    first->AddProperty("geom_data_id", Symbol("e1")); // no type: 0
    SerializedContentElement* second = record->StartContent("geom_source_data_entry");
    second->AddProperty("geom_data_type", 5u); // no id: the first entry's
    SerializedContentElement* third = record->StartContent("geom_source_data_entry");
    third->AddProperty("geom_data_id", Symbol("e3")); // no type: the second entry's
    SmartPtr<ElementIdentity> read = ReadBack(record.get());
    // The values carry over from node to node: the first entry sets e1 over type 0, the second
    // sets 5 and keeps e1, the third sets e3 and keeps 5. Resetting the working entry between
    // nodes would give (5, "") and (0, "e3") instead.
    const std::vector<GeomSourceData> expected{GeomSourceData(0, "e1"), GeomSourceData(5, "e1"),
                                               GeomSourceData(5, "e3")};
    EXPECT_EQ(read->GetSourceReference(), expected);
}

TEST(ElementIdentityRecord, UnknownChildrenAndForeignValuesAreIgnored)
{
    auto record = SerializedContentElement::CreateTopElement("identity");
    record->AddProperty("type_bit", 2u);
    // The name merely begins with "type_bit" and comes later, so a reader matching by prefix would
    // end with 9 instead of 2.
    record->AddProperty("type_bit_extra", 9u);
    record->AddProperty("sbom_id_path", 17); // an int, not a Symbol
    record->AddProperty("point_list_entry", DPoint2D(1, 1));
    // The names inside this node are ones the reader knows, but one level too deep: neither the 9,
    // the point (9,9) nor the "hidden" source may reach the identity.
    SerializedContentElement* other = record->StartContent("other");
    other->AddProperty("type_bit", 9u);
    other->AddProperty("point_list_entry", DPoint2D(9, 9));
    other->StartContent("geom_source_data_entry")->AddProperty("geom_data_id", Symbol("hidden"));
    // Placed after the foreign child to show that reading goes on once that child has been passed
    // over.
    record->AddProperty("anno_id_path", Symbol("a"));
    SmartPtr<ElementIdentity> read = ReadBack(record.get());
    EXPECT_EQ(read->GetType(), 2u);
    EXPECT_EQ(read->GetSbomIDPath(), Symbol());
    EXPECT_EQ(read->GetAnnoIDPath(), Symbol("a"));
    EXPECT_EQ(read->GetPoints(), std::vector<DPoint2D>{DPoint2D(1, 1)});
    EXPECT_TRUE(read->GetSourceReference().empty());
}

TEST(ElementIdentityRecord, PointsAndSourcesComeOnlyWithTheEndOfAnIdentityNode)
{
    // A visitor started on a node of another name reads its scalars but never sees an
    // "identity" end.
    auto node = SerializedContentElement::CreateTopElement("not_identity");
    node->AddProperty("type_bit", 3u);
    node->AddProperty("point_list_entry", DPoint2D(1, 2));
    SmartPtr<Identity2D> target(new ElementIdentity);
    IdentityContentVisitor visitor(target);
    // The type reaches the target during the visit itself, while the point is held back by the
    // visitor, as the two expectations show.
    node->Visit(visitor);
    EXPECT_EQ(target->GetType(), 3u);
    EXPECT_TRUE(target->GetPoints().empty());
}

TEST(ElementIdentityRecord, NullArgumentsDoNothing)
{
    SmartPtr<ElementIdentity> id = MakeIdentity(1, "s", "a", {{1, 1}}, {});
    id->Serialize(nullptr);
    // The values set above must survive, so a null record may not clear the identity first.
    id->Deserialize(nullptr);
    EXPECT_EQ(id->GetType(), 1u);
    EXPECT_EQ(id->GetPoints().size(), 1u);
    // Braces are needed here: with parentheses the line would declare a function, not a visitor.
    IdentityContentVisitor empty{SmartPtr<Identity2D>()};
    auto record = SerializedContentElement::CreateTopElement("identity");
    record->AddProperty("type_bit", 2u);
    record->Visit(empty); // nothing to fill, nothing breaks
}
