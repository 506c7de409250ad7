// The object-class dictionary: our "ManUpdate.htm" against gdal-data's S-57
// tables, the parser's handling of the page, and the value specifications.
#include "chartengine/dictionary.h"
#include "manualupdates/dictionary_parser.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace manualupdates;
using chartengine::Variant;

namespace {

// Checks the dictionary from three sides: the page's entries against the S-57 tables, the parser
// against small hand-written pages, and the value specifications against made-up rows. The first
// test walks the parsed tree and looks up each entry's class, attributes and values; the other two
// do without the S-57 tables. The value checks are static and work on a row alone, while the
// lookups depend on the last page parsed, as a new parse replaces the tree.
std::string dictionaryFile() { return std::string(VOLDRA_SOURCE_DIR) + "/manualupdates/data/ManUpdate.htm"; }

// Builds a row shaped like one of the page's: acronym, key mark and value specification, which
// value() counts from 1. The specification is therefore value(3).
DictRow specRow(const std::string& spec, const std::string& key = "")
{
    DictRow r;
    r.name = "x";
    r.values = {"ATTR", key, spec};
    return r;
}

// Visits a row before the rows nested under it; a null child table ends the descent. The same f is
// handed down, so a counter in it carries through the whole walk.
template <class F>
void forEachEntry(const DictTable* t, F&& f)
{
    if (!t) return;
    for (const auto& row : t->rows) {
        f(row);
        forEachEntry(row.child.get(), f);
    }
}

}  // namespace

TEST(ObjectClassDictionary, OurPageAgreesWithGdalData)
{
    const auto dict = chartengine::S57Dictionary::shared();
    ASSERT_TRUE(dict) << "gdal-data's S-57 tables";
    // The attributes each class may carry, from s57objectclasses.csv.
    std::map<std::string, std::set<std::string>> allowed;
    std::ifstream csv(chartengine::S57Dictionary::defaultFolder() + "/s57objectclasses.csv");
    ASSERT_TRUE(csv);
    for (std::string line; std::getline(csv, line);) {
        const auto f = chartengine::splitCsvLine(line);
        if (f.size() < 6) continue;
        // Fields 3 to 5 hold three attribute lists separated by semicolons; f[2] is the class
        // acronym. The lists are merged, since the check asks just whether a class may carry an
        // attribute at all.
        for (int i = 3; i <= 5; ++i) {
            std::stringstream list(f[static_cast<std::size_t>(i)]);
            for (std::string a; std::getline(list, a, ';');)
                if (!a.empty()) allowed[f[2]].insert(a);
        }
    }

    cHtmlParser p;
    ASSERT_TRUE(p.Parse(dictionaryFile()));
    ASSERT_TRUE(p.Root());
    std::vector<std::string> groups;
    for (const auto& row : p.Root()->rows) groups.push_back(row.name);
    EXPECT_EQ(groups,
              (std::vector<std::string>{"Buoys", "Beacons", "Lights", "Topmarks", "Dangers", "Restricted areas",
                                        "Mariner's objects"}));
    int classes = 0;
    // An ASSERT in the lambda returns from the lambda alone: the rest of that entry is dropped and
    // the walk goes on with the next.
    forEachEntry(p.Root(), [&](const DictRow& entry) {
        if (!entry.table) return;
        ++classes;
        const auto& rows = entry.table->rows;
        ASSERT_FALSE(rows.empty()) << entry.name;
        ASSERT_EQ(rows[0].name, "acronim") << entry.name;
        const std::string cls = rows[0].value(1);
        EXPECT_GE(dict->classCode(cls), 0) << entry.name << ": " << cls;
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::string acr = rows[i].value(1);
            const std::int32_t code = dict->attributeCode(acr);
            ASSERT_GE(code, 0) << entry.name << ": " << acr;
            EXPECT_TRUE(allowed[cls].count(acr)) << cls << " does not carry " << acr;
            const char type = dict->attributeType(code);
            const auto values = cHtmlParser::ValuesOf(rows[i]);
            // Enumerated (E) and list (L) attributes need values on the page, and each value needs
            // a text in the dictionary, since the value lists show that text. Other types must
            // list none.
            if (type == 'E' || type == 'L') {
                EXPECT_FALSE(values.empty()) << entry.name << ": " << acr << " offers no values";
                for (auto v : values)
                    EXPECT_FALSE(dict->expectedValueText(code, static_cast<std::int32_t>(v)).empty())
                        << entry.name << ": " << acr << " value " << v;
            } else {
                EXPECT_TRUE(values.empty()) << entry.name << ": " << acr << " is not enumerated";
            }
        }
    });
    // Without a lower bound, a page whose tables were lost would pass, because the lambda skips
    // entries that have none.
    EXPECT_GE(classes, 20);

    // Lookups on the page.
    const ClassRef buoy = p.FindClass("boylat");
    ASSERT_TRUE(buoy.found());
    EXPECT_EQ(buoy.entry().name, "Port hand lateral buoy");
    const ClassRef byName = p.FindClassByName("  preferred CHANNEL buoy ");
    ASSERT_TRUE(byName.found());
    EXPECT_EQ(byName.entry().table->rows[1].value(3), "3,4");
    // Searching the child table keeps the result to this buoy's components. Layer 3 follows from
    // group 1, class 2, component 3.
    const ClassRef light = p.FindClass("LIGHTS", buoy.entry().child.get());
    ASSERT_TRUE(light.found()) << "a buoy's components are nested under it";
    EXPECT_EQ(light.entry().layer, 3);
    EXPECT_FALSE(p.FindClass("DEPARE").found());
}

TEST(ObjectClassDictionary, ParserFollowsThePageStructure)
{
    cHtmlParser p;
    p.ParseText("");
    EXPECT_EQ(p.Root(), nullptr);
    p.ParseText("<p>no list here</p>\n<table><tr><td>acronim<td>BOYLAT</table>\n");
    EXPECT_EQ(p.Root(), nullptr) << "tables without an item are dropped";

    p.ParseText(
        "<UL>\n"
        "<LI>Upper\n"
        "<Li class=\"x\">Mixed\n"
        "<link rel=x>Linked\n"
        "<table><tbody><tr><td>acronim<td>AAAAAA</table>\n"
        "<table><tr><td>acronim<td>BBBBBB\n"
        "<tr><th>Colour<td>COLOUR<td>+<td>1-13<td>extra</table>\n"
        "<li>Parent\n"
        "<ul><li>Child one</ul>\n"
        "<table><tr><td>acronim<td>CCCCCC </table>\n"
        "<ul><li>Child two</ul>\n"
        "<ul>\n"
        "</ul>\n"
        "<li>Last\n"
        "</ul>\n");
    ASSERT_TRUE(p.Root());
    const auto& rows = p.Root()->rows;
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].name, "Upper");
    EXPECT_EQ(rows[1].name, "Mixed");
    EXPECT_EQ(rows[2].name, "Linked") << "a link tag counts as an item";
    ASSERT_TRUE(rows[2].table);
    EXPECT_EQ(rows[2].table->rows[0].value(1), "BBBBBB") << "the second table replaces the first";
    // The first row has one cell after its name and the second has four, so the table counts 4 and
    // value(4) of the short row reads as empty.
    EXPECT_EQ(rows[2].table->valueColumns, 4u) << "the widest row adds a column";
    EXPECT_EQ(rows[2].table->rows[0].value(4), "");
    EXPECT_EQ(rows[2].table->rows[1].name, "Colour") << "th counts as a cell";
    EXPECT_TRUE(cHtmlParser::IsKeyAttribute(rows[2].table->rows[1]));
    EXPECT_EQ(rows[2].layer, 1);
    ASSERT_TRUE(rows[3].child);
    ASSERT_EQ(rows[3].child->rows.size(), 2u) << "a second nested list adds to the same child table";
    EXPECT_EQ(rows[3].child->rows[1].layer, 2);
    ASSERT_TRUE(rows[3].table) << "a table after the nested list belongs to the item";
    // FindClass compares the acronym with its blanks, while FindClassByName, as used above,
    // ignores blanks around the name.
    EXPECT_FALSE(p.FindClass("CCCCCC").found()) << "the trailing blank stays in the acronym";
    EXPECT_TRUE(p.FindClass("CCCCCC ").found());
    EXPECT_EQ(rows[4].name, "Last");
    EXPECT_FALSE(p.FindClass("AAAAAA").found());

    // A list that follows no item drops its items and leaves the levels alone.
    p.ParseText("<ul>\n<ul><li>Lost</ul>\n<li>Kept\n</ul>\n");
    ASSERT_TRUE(p.Root());
    ASSERT_EQ(p.Root()->rows.size(), 1u);
    EXPECT_EQ(p.Root()->rows[0].name, "Kept");

    // A line of 1,100 characters is read as pieces of 1,023 and 77: a tag
    // cut at the split is lost.
    std::string line = "<ul><li>" + std::string(1023 - 8 - 2, 'a') + "<li>b<li>c</ul>";
    // The opening tags take 8 characters and the letters 1,013, so the next tag starts at offset
    // 1,021. The first piece ends in "<l" and the second begins with "i>b"; neither half is a tag,
    // which leaves the long item and c.
    p.ParseText(line + "\n");
    ASSERT_TRUE(p.Root());
    ASSERT_EQ(p.Root()->rows.size(), 2u);
    EXPECT_EQ(p.Root()->rows[1].name, "c");

    EXPECT_FALSE(p.Parse("/no/such/ManUpdate.htm"));
    // A file that cannot be read also clears the tree of the page parsed before.
    EXPECT_EQ(p.Root(), nullptr);
}

TEST(ObjectClassDictionary, AllowedValues)
{
    struct Case {
        std::string spec;
        std::vector<std::pair<std::int64_t, bool>> values;  // integer value, allowed
        bool emptyAllowed;
        std::vector<std::uint32_t> list;
    };
    // "1-10#0" is a range with the default 0 after the #: 0 passes though it lies outside the
    // range, 11 fails, and the list leaves 0 out. In "1, 3" the blank ends the reading after 1, so
    // 3 fails. "2.5-4#0" reads its lower bound as 2 and gives 2, 3, 4. A bare "#0" sets no limit,
    // so 99 passes.
    const std::vector<Case> cases = {
        {"1-10#0", {{0, true}, {1, true}, {10, true}, {11, false}}, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"1,3,5", {{3, true}, {4, false}}, false, {1, 3, 5}},
        {"1, 3", {{1, true}, {3, false}}, false, {1}},
        {"", {{0, true}, {12345, true}}, true, {}},
        {"7", {{7, true}, {8, false}}, false, {7}},
        {"#0", {{0, true}, {99, true}}, true, {}},
        {"2.5-4#0", {{2, true}, {4, true}, {5, false}}, true, {2, 3, 4}},
    };
    for (const auto& c : cases) {
        const DictRow row = specRow(c.spec);
        for (const auto& [v, allowed] : c.values)
            EXPECT_EQ(cHtmlParser::IsValueAllowed(row, Variant::integer(chartengine::VT_I4, v)), allowed)
                << c.spec << " value " << v;
        EXPECT_EQ(cHtmlParser::IsValueAllowed(row, Variant{}), c.emptyAllowed) << c.spec;
        EXPECT_TRUE(cHtmlParser::IsValueAllowed(row, Variant::utf8("text"))) << c.spec;
        EXPECT_EQ(cHtmlParser::ValuesOf(row), c.list) << c.spec;
    }
    std::uint32_t a = 0, b = 0, n = 0;
    // A lone number is no range but counts as its own default; "1-5" has no default.
    EXPECT_FALSE(cHtmlParser::GetValueRange(specRow("7"), a, b));
    EXPECT_TRUE(cHtmlParser::GetDefaultValue(specRow("7"), n));
    EXPECT_EQ(n, 7u);
    EXPECT_FALSE(cHtmlParser::GetDefaultValue(specRow("1-5"), n));
    std::vector<std::uint32_t> list;
    EXPECT_FALSE(cHtmlParser::GetValueList(specRow("x,1"), list));
    // An enumerated list value is judged by its first element.
    const DictRow colour = specRow("1-13#0");
    // 3 lies in 1 to 13 and decides; the 99 after it is not looked at. 14 fails, and 0 passes
    // through the default.
    EXPECT_TRUE(cHtmlParser::IsValueAllowed(colour, Variant::arrayOf<std::uint8_t>(chartengine::VT_UI1, {3, 99})));
    EXPECT_FALSE(cHtmlParser::IsValueAllowed(colour, Variant::arrayOf<std::uint8_t>(chartengine::VT_UI1, {14})));
    EXPECT_TRUE(cHtmlParser::IsValueAllowed(colour, Variant::arrayOf<std::uint8_t>(chartengine::VT_UI1, {0})));
    // A huge range offers at most 1,000 values.
    EXPECT_EQ(cHtmlParser::ValuesOf(specRow("1-4000000000")).size(), kMaxValueList);
    EXPECT_TRUE(cHtmlParser::IsKeyAttribute(specRow("", "  +")));
    EXPECT_FALSE(cHtmlParser::IsKeyAttribute(specRow("", " ")));
}
