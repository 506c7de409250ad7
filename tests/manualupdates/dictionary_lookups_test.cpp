// The dictionary's lookups on our ManUpdate.htm and the engine's S-57
// dictionary: matching an object to its entry, a new object's attributes,
// value lists and the object-type tree.
#include "chartengine/dictionary.h"
#include "manualupdates/dictionary_parser.h"
#include "test_paths.h"

#include <gtest/gtest.h>

using namespace manualupdates;
using namespace manualupdates::IntGeoObject;
using namespace chartengine;

namespace {

// Drives the parser's lookups on the real page: an object or an entry name goes in, and an entry,
// default attributes, a value list or a tree comes out. The fixture parses the page afresh for
// each test, while the dictionary is a shared object that turns acronyms into numeric codes. The
// page decides which entries, values and defaults belong to those codes. The parser keeps the
// match count of its last class lookup, so that count has to be read before the next one.
class DictionaryLookups : public ::testing::Test {
protected:
    void SetUp() override
    {
        dict_ = S57Dictionary::shared();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use dict_
        // and the parsed page without checking them again.
        ASSERT_TRUE(dict_);
        ASSERT_TRUE(parser_.Parse(std::string(VOLDRA_SOURCE_DIR) + "/manualupdates/data/ManUpdate.htm"));
    }
    std::int32_t attr(const char* a) const { return dict_->attributeCode(a); }

    std::shared_ptr<const S57Dictionary> dict_;
    cHtmlParser parser_;
};

}  // namespace

TEST_F(DictionaryLookups, MatchesAnObjectByItsKeyAttributes)
{
    CFeatureEntry buoy;
    buoy.classCode = dict_->classCode("BOYLAT");
    // CATLAM 2 fits the starboard entry. The port entry comes first on the page but carries 1, as
    // the defaults test below shows.
    buoy.attributes.Set(attr("CATLAM"), Variant::integer(VT_UI1, 2));
    std::string name;
    const DictTable* table = parser_.MatchClass(name, buoy, dict_.get());
    ASSERT_TRUE(table);
    EXPECT_EQ(name, "Starboard hand lateral buoy") << "the entry whose key value fits, over the first";
    EXPECT_EQ(parser_.BestMatchCount(), 1);
    buoy.attributes.Put(attr("CATLAM"), Variant::integer(VT_UI1, 4));
    parser_.MatchClass(name, buoy, dict_.get());
    EXPECT_EQ(name, "Preferred channel buoy");
    // Without the key attribute the first entry of the class stands in.
    CFeatureEntry bare;
    bare.classCode = dict_->classCode("BOYLAT");
    ASSERT_TRUE(parser_.MatchClass(name, bare, dict_.get()));
    EXPECT_EQ(name, "Port hand lateral buoy");
    // -1 marks the fallback: no key attribute matched, unlike the 1 counted for the starboard buoy
    // above.
    EXPECT_EQ(parser_.BestMatchCount(), -1);
    // A class the page lacks has no entry, so it cannot be edited.
    CFeatureEntry depth;
    depth.classCode = dict_->classCode("DEPARE");
    EXPECT_FALSE(parser_.MatchClass(name, depth, dict_.get()));
    EXPECT_EQ(name, "");
    // The components of a buoy are found among its nested entries.
    CFeatureEntry light;
    light.classCode = dict_->classCode("LIGHTS");
    light.attributes.Set(attr("COLOUR"), Variant::arrayOf<std::uint8_t>(VT_UI1, {3}));
    ASSERT_TRUE(parser_.MatchSubclass(name, "Starboard hand lateral buoy", light, dict_.get()));
    EXPECT_EQ(name, "Light");
    EXPECT_FALSE(parser_.MatchSubclass(name, "Wreck", light, dict_.get())) << "a wreck has no components";
}

TEST_F(DictionaryLookups, NewObjectsStartWithTheClassAttributes)
{
    CFeatureEntry f;
    // Set before the call to show that filling in defaults leaves attributes already present
    // alone; InitFeatureAttributes further down starts from an empty list instead.
    f.attributes.Set(attr("OBJNAM"), Variant::utf8("kept"));
    ASSERT_TRUE(parser_.InitFeatureDefaults("Port hand lateral buoy", "", f, dict_.get()));
    EXPECT_EQ(f.classCode, dict_->classCode("BOYLAT"));
    EXPECT_EQ(f.attributes.Find(attr("CATLAM"))->value, Variant::integer(VT_UI1, 1)) << "the default, as a byte";
    EXPECT_EQ(f.attributes.Find(attr("COLOUR"))->value, Variant::arrayOf<std::uint8_t>(VT_UI1, {0}))
        << "a list that may stay empty: one element 0";
    EXPECT_EQ(f.attributes.Find(attr("BOYSHP"))->value, Variant::integer(VT_UI1, 0)) << "#0 is its default";
    EXPECT_EQ(f.attributes.Find(attr("OBJNAM"))->value, Variant::utf8("kept"));
    EXPECT_EQ(f.attributes.Find(attr("INFORM")), nullptr) << "no default, not key, not empty-allowed";

    CFeatureEntry light;
    ASSERT_TRUE(parser_.InitFeatureDefaults("Port hand lateral buoy", "Light", light, dict_.get()));
    EXPECT_EQ(light.classCode, dict_->classCode("LIGHTS"));
    EXPECT_EQ(light.attributes.Find(attr("COLOUR"))->value, Variant::arrayOf<std::uint8_t>(VT_UI1, {0}))
        << "a key attribute starts empty";

    CFeatureEntry all;
    ASSERT_TRUE(parser_.InitFeatureAttributes("Wreck", "", all, dict_.get()));
    EXPECT_EQ(all.classCode, dict_->classCode("WRECKS"));
    EXPECT_EQ(all.attributes.Count(), 7);
    for (const auto& a : all.attributes) EXPECT_TRUE(a->value.isEmpty());
    EXPECT_FALSE(parser_.InitFeatureAttributes("No such thing", "", all, dict_.get()));
    EXPECT_EQ(all.attributes.Count(), 0) << "cleared even when the entry is missing";
    EXPECT_FALSE(parser_.InitFeatureDefaults("Buoys", "", all, dict_.get())) << "a group has no table";

    const DictTable* table = nullptr;
    // Both names are in lower case although the page writes "Port hand lateral buoy", so the
    // comparison ignores case. The table found here also gives the nullptr check after the next
    // call its meaning: a miss resets the pointer.
    EXPECT_TRUE(parser_.SelectAttributeTable(table, "port hand lateral buoy", "topmark"));
    EXPECT_FALSE(parser_.SelectAttributeTable(table, "Port hand lateral buoy", "Wreck"));
    EXPECT_EQ(table, nullptr);
}

TEST_F(DictionaryLookups, ValueListsOfferTheAllowedValues)
{
    ValueBox box;
    // -1 stands for no current value, so the item "not defined" is selected. It takes index 0,
    // which puts value 1 at index 1 and, with the values 1 to 5, accounts for six items.
    ASSERT_TRUE(parser_.FillValueList("Wreck", "", "CATWRK", box, -1, dict_.get()));
    // "not defined" first and selected; then 0 (the default) and 1..5.
    ASSERT_GE(box.items.size(), 6u);
    EXPECT_EQ(box.items[0], (ValueItem{"not defined", -1}));
    EXPECT_EQ(box.items[1].text, dict_->expectedValueText(attr("CATWRK"), 1));
    EXPECT_EQ(box.items.back().text, dict_->expectedValueText(attr("CATWRK"), 5));
    EXPECT_EQ(box.selected, 0);
    ValueBox list;
    // Outside combo mode the "not defined" item carries 0 instead of -1.
    list.combo = false;
    ASSERT_TRUE(parser_.FillValueList("Wreck", "", "CATWRK", list, 3, dict_.get()));
    EXPECT_EQ(list.items[0], (ValueItem{"not defined", 0}));
    // selected is an index into items, not a value, so the chosen value 3 is checked through the
    // item's data.
    EXPECT_EQ(list.items[static_cast<std::size_t>(list.selected)].data, 3);
    EXPECT_FALSE(parser_.FillValueList("Wreck", "", "BOYSHP", box, -1, dict_.get()));
    EXPECT_TRUE(box.items.empty());
    ValueBox single;
    ASSERT_TRUE(parser_.FillValueList("North cardinal buoy", "", "CATCAM", single, -1, dict_.get()));
    // With a single permitted value there is no "not defined" item, and the value is selected
    // although -1 was passed.
    ASSERT_EQ(single.items.size(), 1u);
    EXPECT_EQ(single.items[0].data, 1);
    EXPECT_EQ(single.selected, 0);

    Variant v = Variant::utf8("x");
    const std::uint16_t two[] = {7, 9};
    MakeSafeArrayVariant(v, two, 2, 2, VT_ARRAY | VT_UI2);
    EXPECT_EQ(v, Variant::arrayOf<std::uint16_t>(VT_UI2, {7, 9}));
    // v holds the array from the call before, so the empty result shows that null data clears the
    // variant.
    MakeSafeArrayVariant(v, nullptr, 2, 2, VT_ARRAY | VT_UI2);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(AttributeVarType(dict_.get(), attr("CATWRK")), VT_UI1);
    EXPECT_EQ(AttributeVarType(dict_.get(), attr("COLOUR")), VT_ARRAY | VT_UI1);
    EXPECT_EQ(AttributeVarType(dict_.get(), attr("VALSOU")), VT_R8);
    EXPECT_EQ(AttributeVarType(dict_.get(), attr("OBJNAM")), VT_BSTR);
}

TEST_F(DictionaryLookups, ObjectTypeTreeShowsGroupsAndClasses)
{
    std::vector<std::unique_ptr<TMUTreeItem>> roots;
    parser_.BuildObjectTypeTree(roots);
    ASSERT_EQ(roots.size(), 7u);
    EXPECT_EQ(roots[0]->text, "Buoys");
    EXPECT_EQ(roots[0]->kind, 0);
    ASSERT_FALSE(roots[0]->children.empty());
    const TMUTreeItem& port = *roots[0]->children[0];
    EXPECT_EQ(port.text, "Port hand lateral buoy");
    EXPECT_EQ(port.kind, 2);
    EXPECT_TRUE(port.children.empty()) << "a class's components are not shown";
    ASSERT_TRUE(port.table);
    // Row 0 of a table holds the class acronym; value(1) is the first cell after the row's name.
    EXPECT_EQ(port.table->rows[0].value(1), "BOYLAT");
    cHtmlParser empty;
    std::vector<std::unique_ptr<TMUTreeItem>> none;
    empty.BuildObjectTypeTree(none);
    EXPECT_TRUE(none.empty());
}
