/*
 * Tests cTable, a set of typed columns that each keep their own length. DefineFromSchema builds
 * the columns from a text, after which cells are written by address through the table or by value
 * through a cRow. Columns() reduces a table to type, name, title and number, so schema parsing and
 * copying can be checked by one comparison. Searches run on a column, on the table or through a
 * row order, and some of them remember their last hit for a following call. The last test lets one
 * thread fill a table while another reads it.
 */
#include "core/classlib/multitude.h"
#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"
#include "core/classlib/table.h"
#include "core/classlib/text_array.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace core;

namespace {

struct ColumnInfo {
    int type;
    std::string name;
    std::string title;
    int number;
    // The defaulted comparison takes in all four fields, so a new field is compared without
    // further work.
    friend bool operator==(const ColumnInfo&, const ColumnInfo&) = default;
};

std::vector<ColumnInfo> Columns(const cTable& t)
{
    std::vector<ColumnInfo> out;
    for (int i = 0; i < t.ColumnCount(); ++i)
        out.push_back({t.ColumnType(i), t.ColumnName(i).str(), t.ColumnTitle(i).str(), t.Column(i)->Number()});
    return out;
}

// GoogleTest finds this by argument-dependent lookup and uses it to print readable columns when a
// comparison fails; it must stay in the namespace of ColumnInfo.
void PrintTo(const ColumnInfo& c, std::ostream* os)
{
    *os << "{" << c.type << "," << c.name << "," << c.title << "," << c.number << "}";
}

}  // namespace

TEST(ClasslibTable, SchemaTexts)
{
    struct Case {
        const char* schema;
        std::vector<ColumnInfo> columns;
    };
    // An entry reads type, name, title, number. A missing title falls back to the name and a
    // missing number to 0; type words ignore case, and an unknown type drops its own entry only.
    const Case cases[] = {
        {"T,sample", {{0, "sample", "sample", 0}}},
        {"T,name;B,layer;Tb,child;Tb,table",
         {{0, "name", "name", 0}, {1, "layer", "layer", 0}, {4, "child", "child", 0}, {4, "table", "table", 0}}},
        {"G,guids;T,name", {{8, "guids", "guids", 0}, {0, "name", "name", 0}}},
        {"T,Acronym,Object class,6", {{0, "Acronym", "Object class", 6}}},
        {"X,unknown;T,kept", {{0, "kept", "kept", 0}}},
        {"Text,a;Table,b;Un,c;Wt,d;Word,e;U,f;uN,g;wT,h",
         {{0, "a", "a", 0},
          {4, "b", "b", 0},
          {10, "c", "c", 0},
          {7, "d", "d", 0},
          {2, "e", "e", 0},
          {3, "f", "f", 0},
          {10, "g", "g", 0},
          {7, "h", "h", 0}}},
        {"A,arr;D,dbl;M,multi;P,pt;Byte,b;Double,d",
         {{11, "arr", "arr", 0},
          {9, "dbl", "dbl", 0},
          {5, "multi", "multi", 0},
          {6, "pt", "pt", 0},
          {1, "b", "b", 0},
          {9, "d", "d", 0}}},
        {"T;;B,,;;U,n,,", {{3, "n", "n", 0}}},  // entries without a name vanish
        {"", {}},
    };
    for (const auto& c : cases) {
        cTable t;
        // The result is 1 even for an empty schema or skipped entries; only a null schema gives 0.
        EXPECT_EQ(t.DefineFromSchema(c.schema), 1) << c.schema;
        EXPECT_EQ(Columns(t), c.columns) << c.schema;
    }
    cTable t;
    EXPECT_EQ(t.DefineFromSchema(nullptr), 0);
    EXPECT_EQ(t.ColumnType(0), 3);
    EXPECT_EQ(t.ColumnType(-1), 3);
    EXPECT_TRUE(t.ColumnName(5).IsEmpty());
}

TEST(ClasslibTable, CellsAndRowCount)
{
    cTable t;
    t.DefineFromSchema("T,name;U,value");
    int rows = -1;
    const std::uint32_t v = 42;
    // Returns the row written in that column, while rows receives the row count of the whole
    // table.
    EXPECT_EQ(t.AppendValue(1, &v, &rows), 0);
    EXPECT_EQ(t.AppendValue(1, &v, &rows), 1);
    EXPECT_EQ(rows, 2);
    // The row count is that of the longest column; column 0 is still empty.
    EXPECT_EQ(t.RowCount(), 2);
    EXPECT_EQ(t.GetValue(0, 1), nullptr);  // column 0 is shorter
    EXPECT_NE(t.GetValue(1, 1), nullptr);
    EXPECT_EQ(t.GetValue(2, 0), nullptr);
    EXPECT_EQ(t.AppendValue(7, &v, &rows), -1);

    // Writing past the end extends the column: column 0 grows from no cells to four, with "late"
    // in row 3.
    EXPECT_TRUE(t.SetValue(0, 3, "late", &rows));
    EXPECT_EQ(rows, 4);
    EXPECT_STREQ(static_cast<const char*>(t.GetValue(0, 3)), "late");
    // Column 1 grows from two cells to three, still fewer than column 0's four, so the row count
    // stays.
    EXPECT_TRUE(t.InsertValue(1, 0, &v, &rows));
    EXPECT_EQ(rows, 4);
    EXPECT_FALSE(t.SetValue(0, -1, "x", &rows));

    cTable three;
    three.DefineFromSchema("T,a");
    for (const char* s : {"x", "y", "z"}) three.AppendValue(0, s);
    three.DeleteRow(3);
    EXPECT_EQ(three.RowCount(), 3);
    three.DeleteRow(2);
    EXPECT_EQ(three.RowCount(), 2);
    // For DeleteRow -1 is just out of range and does nothing, whereas RemoveColumn(-1) below
    // removes all columns.
    three.DeleteRow(-1);
    EXPECT_EQ(three.RowCount(), 2);

    three.SetName("tab", nullptr);
    // A null title makes the name serve as title.
    EXPECT_EQ(three.Title().str(), "tab");
    three.RemoveColumn(-1);
    EXPECT_EQ(three.ColumnCount(), 0);
    EXPECT_EQ(three.RowCount(), 0);
    EXPECT_TRUE(three.Name().IsEmpty());
    EXPECT_TRUE(three.Title().IsEmpty());

    // Drops the cells but keeps the columns, so the table can be filled again without a schema.
    t.ClearRows();
    EXPECT_EQ(t.RowCount(), 0);
    EXPECT_EQ(t.ColumnCount(), 2);
}

TEST(ClasslibTable, PrefixSearchWrapsAround)
{
    cTable t;
    t.DefineFromSchema("T,name;U,code");
    const char* names[] = {"Buoy", "beacon", "Light", "BUOYAGE"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        t.AppendValue(0, names[i]);
        const std::uint32_t code = 100 + i;
        t.AppendValue(1, &code);
    }
    cTableColumn* col = t.Column(0);
    EXPECT_EQ(col->FindPrefixFirst("bu", nullptr), 0);
    // Continues behind the last hit, row 0, and passes over "beacon" and "Light".
    EXPECT_EQ(col->FindPrefixNext("bu", nullptr), 3);
    EXPECT_EQ(col->FindPrefixNext("bu", nullptr), 0);  // wrapped
    EXPECT_EQ(col->FoundRow(), 0);
    // An empty prefix matches nothing rather than everything.
    EXPECT_EQ(col->FindPrefixFirst("", nullptr), -1);
    EXPECT_EQ(col->FindPrefixFirst("zz", nullptr), -1);
    EXPECT_EQ(col->FindPrefixNext("zz", nullptr), -1);

    cTableColumn* codes = t.Column(1);
    // In a number column the search text has to be a number: "1x" is refused, and so is a value
    // too large for 32 bits.
    EXPECT_EQ(codes->FindPrefixFirst("102", nullptr), 2);
    EXPECT_EQ(codes->FindPrefixNext("102", nullptr), 2);  // the only match, again
    EXPECT_EQ(codes->FindPrefixFirst("1x", nullptr), -1);
    EXPECT_EQ(codes->FindPrefixFirst("99999999999999", nullptr), -1);

    // Through a row order the results are positions in that order.
    cRow row(&t);
    row.SetOrder(0);  // beacon, Buoy, BUOYAGE, Light
    // Position 1 is "Buoy" in table row 0; the next hit, "BUOYAGE" in row 3, is position 2, and
    // then the search wraps.
    EXPECT_EQ(row.FindPrefixFirst(0, "bu"), 1);
    EXPECT_EQ(row.FindPrefixNext(0, "bu"), 2);
    EXPECT_EQ(row.FindPrefixNext(0, "bu"), 1);
}

TEST(ClasslibTable, ColumnSearches)
{
    cTable t;
    t.DefineFromSchema("T,name;G,id;Un,unk;Tb,sub");
    cRow r(&t);
    Guid g1{}, g2{};
    g1.data1 = 1;
    g2.data1 = 2;
    r.SetValues(0, "a");
    r.SetValues(0, "B");
    r.SetValues(0, "a");
    r.SetValues(1, g1);
    r.SetValues(1, g2);
    auto* sub = new cTable;
    r.SetValues(3, sub);

    cTableColumn* names = t.Column(0);
    EXPECT_EQ(names->FindValue("b"), 1);
    EXPECT_EQ(names->FindFirst("A"), 0);
    EXPECT_EQ(names->FindNext("A"), 2);
    // Unlike FindPrefixNext this search does not wrap, and once exhausted it keeps giving -1.
    EXPECT_EQ(names->FindNext("A"), -1);
    EXPECT_EQ(names->FindNext("A"), -1);
    EXPECT_EQ(t.Column(1)->FindGuid(g2), 1);
    EXPECT_EQ(t.Column(1)->FindSorted(1, &g2), 1);
    EXPECT_EQ(t.Column(3)->FindTable(sub), 0);
    EXPECT_EQ(t.Column(0)->FindTable(sub), -1);
    EXPECT_EQ(t.Column(0)->ColumnName(0).str(), "Column");

    cTable sorted;
    sorted.DefineFromSchema("U,key");
    // The values go in ascending, as FindSorted requires; it does not sort them itself.
    for (std::uint32_t v : {3u, 8u, 20u}) sorted.AppendValue(0, &v);
    const std::uint32_t eight = 8, nine = 9;
    EXPECT_EQ(sorted.FindSorted(0, &eight), 1);
    // A missing key gives -1, not the place where it would belong.
    EXPECT_EQ(sorted.FindSorted(0, &nine), -1);
    EXPECT_EQ(sorted.FindSorted(4, &eight), -1);
}

TEST(ClasslibTable, CopyIsDeepAndSelfCopyKeepsTheTable)
{
    cTable source;
    // The last column has its own title and number, so the comparison of Columns() shows that both
    // are copied.
    source.DefineFromSchema("T,name;Tb,child;M,multi;A,arr;D,value,Value,9");
    cRow r(&source);
    r.SetValues(0, "first");
    auto* child = new cTable;
    child->DefineFromSchema("T,inner");
    child->AppendValue(0, "deep");
    // The source owns child, the multitude and arr from here on; the test must not delete them.
    r.SetValues(1, child);
    const int raw[2] = {5, 6};
    r.SetValues(2, new cMultitude(raw, sizeof raw, 2));
    auto* arr = new cUintArray;
    arr->AddValue(77);
    r.SetValues(3, static_cast<cArray*>(arr));
    r.SetValues(4, 0.25);

    auto copy = std::make_unique<cTable>();
    ASSERT_TRUE(copy->CopyFrom(&source));
    EXPECT_EQ(Columns(*copy), Columns(source));
    EXPECT_EQ(copy->RowCount(), 1);

    cRow c(copy.get());
    cTable* copiedChild = c.GetTable(1);
    ASSERT_NE(copiedChild, nullptr);
    // A different address shows that the child table was duplicated, not just its pointer.
    EXPECT_NE(copiedChild, child);
    EXPECT_NE(c.GetMultitude(2), r.GetMultitude(2));
    EXPECT_NE(c.GetArray(3), r.GetArray(3));
    EXPECT_EQ(c.GetDouble(4), 0.25);

    // The copy lives on after the source is gone: nothing is shared.
    source.RemoveColumn(-1);
    // A cursor built on a table with rows reads row 0 without a call of First().
    cRow inner(copiedChild);
    EXPECT_EQ(inner.GetText(0).str(), "deep");
    EXPECT_EQ(c.GetMultitude(2)->Count(), 2);
    EXPECT_EQ(static_cast<cUintArray*>(c.GetArray(3))->GetValue(0), 77u);

    std::unique_ptr<cTable> clone(copiedChild->Clone());
    EXPECT_EQ(clone->ColumnCount(), 1);
    EXPECT_EQ(cRow(clone.get()).GetText(0).str(), "deep");

    // Copying a table onto itself must not clear it before reading; all five columns remain.
    EXPECT_TRUE(copy->CopyFrom(copy.get()));
    EXPECT_EQ(copy->ColumnCount(), 5);
    // A null source reports failure, but the target is emptied all the same.
    EXPECT_FALSE(copy->CopyFrom(nullptr));
    EXPECT_EQ(copy->ColumnCount(), 0);
}

TEST(ClasslibTable, ReaderThreadGetsWholeValuesWhileWriterFills)
{
    cTable t;
    t.DefineFromSchema("T,name;D,value");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            const std::string name = "row" + std::to_string(i);
            // The name goes in ahead of the value, so for a moment the newest row has a name and
            // no number.
            t.AppendValue(0, name.c_str());
            const double v = i;
            t.AppendValue(1, &v);
            // Runs at i = 99, 199 up to 1999, twenty times, so 2000 - 20 = 1980 rows are left at
            // the end.
            if (i % 100 == 99) t.DeleteRow(0);
        }
        done = true;
    });
    cRow reader(&t);
    int reads = 0;
    // Asks for ten reads at least, even if the writer finishes before the reader has started.
    while (!done || reads < 10) {
        if (reader.Last() || reader.First()) {
            const cText text = reader.GetText(0);
            // The row can be deleted between the move and the read, so an empty text is allowed;
            // any other must begin with "row".
            if (!text.IsEmpty()) { EXPECT_EQ(text.str().rfind("row", 0), 0u) << text.str(); }
            ++reads;
        }
    }
    // The join comes before the final count and before t and done, which the writer uses by
    // reference, go out of scope.
    writer.join();
    EXPECT_EQ(t.RowCount(), 1980);
}
