/*
 * Tests cRow, a cursor that reads and writes the cells of a cTable it does not own. SetValues
 * appends to one column and returns the row written, SetCell overwrites a given cell, and getters
 * read the cursor's row. SetOrder puts a sorted list of rows between cursor and table: First, Next
 * and MoveTo then count positions in that list, while CurrentRow still names the table row.
 * Finders move the cursor to their hit, and DeleteRow has to keep the list in step with the table.
 */
#include "core/classlib/multitude.h"
#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"
#include "core/classlib/table.h"
#include "core/classlib/text_array.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace core;

namespace {

// The table rows a cursor visits with First() and Next().
std::vector<int> Walk(cRow& r)
{
    // Collects table rows, not positions, so with an order set the result is the order itself.
    std::vector<int> rows;
    for (bool ok = r.First(); ok; ok = r.Next()) rows.push_back(r.CurrentRow());
    return rows;
}

// Release never deletes the object, which lets the tests keep it on the stack and read the count
// at the end.
class RowCounted : public IUnknown {
public:
    std::uint32_t AddRef() override { return ++refs; }
    std::uint32_t Release() override { return --refs; }
    int refs = 1;
};

}  // namespace

TEST(ClasslibRow, CursorOnEmptyAndFreshTable)
{
    cTable t;
    t.DefineFromSchema("T,a;T,b");
    cRow r(&t);
    EXPECT_FALSE(r.First());
    EXPECT_EQ(r.CurrentRow(), -1);
    EXPECT_FALSE(r.Last());
    // The first append creates row 0 and leaves the cursor on it.
    EXPECT_EQ(r.SetValues(0, "x"), 0);
    EXPECT_EQ(r.RowCount(), 1);
    EXPECT_EQ(r.CurrentRow(), 0);
    // A refused move leaves the cursor where it was.
    EXPECT_FALSE(r.MoveTo(-1));
    EXPECT_FALSE(r.MoveTo(1));
    EXPECT_EQ(r.CurrentRow(), 0);

    // A cursor without a table answers with failure or neutral values; type 3 is also what cTable
    // reports for a column it does not have.
    cRow none;
    EXPECT_EQ(none.SetValues(0, "x"), -1);
    EXPECT_EQ(none.ColumnType(0), 3);
    EXPECT_TRUE(none.GetAsText(0).IsEmpty());
    EXPECT_FALSE(none.First());
    EXPECT_EQ(none.FindByKey("a"), -1);
}

TEST(ClasslibRow, TypedCellsOfEveryColumnType)
{
    cTable t;
    // The columns follow the order of the type codes, so each column's index here equals its type
    // code, 0 to 11.
    t.DefineFromSchema("T,t;B,b;W,w;U,u;Tb,tb;M,m;P,p;Wt,wt;G,g;D,d;Un,un;A,a");
    ASSERT_EQ(t.ColumnCount(), 12);
    cRow r(&t);
    Guid guid{};
    Guid::FromString("{01234567-89AB-CDEF-0123-456789ABCDEF}", &guid);
    // Declared after t and so destroyed before it; the columns must be removed at the end of the
    // test, while this object still exists to take the release.
    RowCounted unknown;
    auto* sub = new cTable;
    auto* multi = new cMultitude;
    auto* arr = new cByteArray;

    EXPECT_EQ(r.SetValues(0, "text"), 0);
    EXPECT_EQ(r.SetValues(1, std::uint8_t{200}), 0);
    EXPECT_EQ(r.SetValues(2, std::uint16_t{60000}), 0);
    EXPECT_EQ(r.SetValues(3, std::uint32_t{0xFFFFFFFF}), 0);
    // The table takes over sub, multi and arr, so the test never deletes them.
    EXPECT_EQ(r.SetValues(4, sub), 0);
    EXPECT_EQ(r.SetValues(5, multi), 0);
    EXPECT_EQ(r.SetValues(6, cPoint{-5, 7}), 0);
    EXPECT_EQ(r.SetValues(7, u"wide \u00E9"), 0);
    EXPECT_EQ(r.SetValues(8, guid), 0);
    EXPECT_EQ(r.SetValues(9, 0.5), 0);
    EXPECT_EQ(r.SetValues(10, static_cast<IUnknown*>(&unknown)), 0);
    EXPECT_EQ(r.SetValues(11, static_cast<cArray*>(arr)), 0);
    ASSERT_TRUE(r.First());

    EXPECT_EQ(r.GetText(0).str(), "text");
    EXPECT_EQ(r.GetByte(1), 200);
    EXPECT_EQ(r.GetWord(2), 60000);
    EXPECT_EQ(r.GetUint(3), 0xFFFFFFFFu);
    EXPECT_EQ(r.GetTable(4), sub);
    EXPECT_EQ(r.GetMultitude(5), multi);
    EXPECT_EQ(r.GetPoint(6), (cPoint{-5, 7}));
    EXPECT_EQ(r.GetWideText(7).value(), u"wide \u00E9");
    EXPECT_EQ(r.GetGuid(8), guid);
    EXPECT_EQ(r.GetDouble(9), 0.5);
    EXPECT_EQ(r.GetInterface(10), &unknown);
    EXPECT_EQ(r.GetArray(11), arr);

    // 0xFFFFFFFF prints as "-1" because 32-bit cells are written as signed numbers. A point has no
    // text form and gives an empty text.
    const std::vector<std::string> texts = {
        "text", "200", "60000", "-1", "", "", "", "wide \xE9", "{01234567-89AB-CDEF-0123-456789ABCDEF}", "0.5", "", ""};
    for (int c = 0; c < 12; ++c) {
        if (c == 4 || c == 5 || c == 10 || c == 11)
            EXPECT_FALSE(r.GetAsText(c).IsEmpty()) << c;  // the stored pointer value
        else
            EXPECT_EQ(r.GetAsText(c).str(), texts[static_cast<std::size_t>(c)]) << c;
    }

    // Getters of another type give neutral values instead of reading past the cell.
    EXPECT_EQ(r.GetUint(1), 200u);  // numbers convert between widths
    // Here the same cell counts as unsigned, unlike in its text form.
    EXPECT_EQ(r.GetDouble(3), 4294967295.0);
    EXPECT_EQ(r.GetTable(0), nullptr);
    EXPECT_EQ(r.GetGuid(0), Guid{});
    EXPECT_FALSE(r.GetWideText(0).has_value());
    EXPECT_TRUE(r.GetText(1).IsEmpty());
    EXPECT_EQ(r.GetByte(99), 0);

    // Setters of another type convert numbers and refuse the rest.
    EXPECT_EQ(r.SetValues(9, std::uint32_t{3}), 1);
    // Row 0 of this column holds 0.5, so reading 3.0 shows that the append moved the cursor to row
    // 1.
    EXPECT_EQ(r.GetDouble(9), 3.0);
    // Only the low byte is stored: 0x1FF becomes 0xFF.
    EXPECT_EQ(r.SetValues(1, std::uint32_t{0x1FF}), 1);
    EXPECT_EQ(r.GetByte(1), 0xFF);
    // SetValues does not parse text for a number column; SetValuesText does.
    EXPECT_EQ(r.SetValues(3, "12"), -1);
    EXPECT_EQ(r.SetValues(4, 1.5), -1);
    EXPECT_EQ(r.SetValues(1, sub), -1);  // a table pointer into a byte column
    // The column owns its tables, and holding one twice would delete it twice.
    EXPECT_EQ(r.SetValues(4, sub), -1);  // the same table twice: refused

    // The interface column hands its reference back when the table goes.
    t.RemoveColumn(-1);
    EXPECT_EQ(unknown.refs, 0);
}

TEST(ClasslibRow, TextConversionByColumnType)
{
    cTable t;
    t.DefineFromSchema("D,d;B,b;W,w;U,u;G,g;Wt,wt;T,t;Tb,tb;P,p");
    cRow r(&t);
    EXPECT_EQ(r.SetValuesText(0, "12"), 0);
    EXPECT_EQ(r.GetDouble(0), 12.0);
    EXPECT_EQ(r.SetValuesText(1, "300"), 0);  // stored in the byte's width
    // 300 - 256 leaves 44.
    EXPECT_EQ(r.GetByte(1), 300 % 256);
    EXPECT_EQ(r.SetValuesText(2, "65535"), 0);
    EXPECT_EQ(r.GetWord(2), 65535);
    EXPECT_EQ(r.SetValuesText(3, "-2"), 0);
    EXPECT_EQ(r.GetAsText(3).str(), "-2");
    EXPECT_EQ(r.SetValuesText(4, "{00000000-0000-0000-0000-0000000000AB}"), 0);
    EXPECT_EQ(r.GetGuid(4).data4[7], 0xAB);
    EXPECT_EQ(r.SetValuesText(4, "not a guid"), -1);
    EXPECT_EQ(r.SetValuesText(5, "caf\xE9"), 0);
    EXPECT_EQ(r.GetWideText(5).value(), u"caf\u00E9");
    // A null text is accepted and still adds a row, which reads as empty.
    EXPECT_EQ(r.SetValuesText(6, nullptr), 0);
    EXPECT_EQ(r.SetValuesText(7, "12345"), -1);  // never a number as a table pointer
    EXPECT_EQ(r.SetValuesText(8, "1"), -1);

    r.MoveTo(0);
    EXPECT_TRUE(r.SetCellText(0, 0, "2.5"));
    EXPECT_EQ(r.GetDouble(0), 2.5);
    EXPECT_FALSE(r.SetCellText(7, 0, "1"));
    EXPECT_TRUE(r.SetCellText(6, 0, nullptr));
    EXPECT_TRUE(r.GetText(6).IsEmpty());
    // Inserts at the cursor's row, so the empty text moves down to row 1 and the cursor reads
    // "ins".
    EXPECT_TRUE(r.InsertCellText(6, "ins"));
    EXPECT_EQ(r.GetText(6).str(), "ins");
}

TEST(ClasslibRow, OrderWalkDeleteAndRenumber)
{
    cTable t;
    t.DefineFromSchema("T,name;U,n");
    cRow r(&t);
    const char* names[] = {"b", "A", "c"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        r.SetValues(0, names[i]);
        r.SetCell(1, static_cast<int>(i), std::uint32_t{30 - i});
    }
    r.SetOrder(0);
    // Sorted without case: "A" is row 1, "b" row 0 and "c" row 2.
    EXPECT_EQ(Walk(r), (std::vector<int>{1, 0, 2}));

    // Delete "A" (row 1): the order names the remaining rows 0 and 1.
    ASSERT_TRUE(r.FindText(0, "a"));
    EXPECT_EQ(r.CurrentRow(), 1);
    r.DeleteRow();
    // After a deletion the cursor stands on no row until it is moved again.
    EXPECT_EQ(r.CurrentRow(), -1);
    EXPECT_EQ(t.RowCount(), 2);
    EXPECT_EQ(Walk(r), (std::vector<int>{0, 1}));
    EXPECT_EQ(r.Order()->Size(), 2);
    r.First();
    EXPECT_EQ(r.GetText(0).str(), "b");

    // Order by a 32-bit column, equal values ahead of earlier equals.
    cTable u;
    u.DefineFromSchema("U,v");
    cRow ur(&u);
    for (std::uint32_t v : {5u, 1u, 5u, 3u}) ur.SetValues(0, v);
    ur.SetOrder(0);
    // Value 1 is row 1 and value 3 is row 3; of the two fives, the later row 2 comes ahead of row
    // 0.
    EXPECT_EQ(Walk(ur), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(ur.IndexOfInt(0, 3), 1);  // a position in the order
    EXPECT_TRUE(ur.FindInt(0, 3));
    // FindInt lands on position 1 of the order, but CurrentRow gives the table row there.
    EXPECT_EQ(ur.CurrentRow(), 3);

    // Deleting the last row and a middle row renumbers what follows.
    ASSERT_TRUE(ur.MoveTo(3));  // row 0 (value 5)
    // Table row 0 goes, so the entries 1, 3, 2 that remain each drop by one to 0, 2, 1.
    ur.DeleteRow();
    EXPECT_EQ(Walk(ur), (std::vector<int>{0, 2, 1}));
    // A column that does not exist removes the order, and the walk is back to table rows.
    ur.SetOrder(9);
    EXPECT_EQ(ur.Order(), nullptr);
    EXPECT_EQ(Walk(ur), (std::vector<int>{0, 1, 2}));

    // A non-orderable column keeps the natural order.
    cTable d;
    d.DefineFromSchema("D,x");
    cRow dr(&d);
    for (double v : {3.0, 1.0}) dr.SetValues(0, v);
    dr.SetOrder(0);
    EXPECT_EQ(Walk(dr), (std::vector<int>{0, 1}));

    // SetCell through the order writes the row at that position.
    ur.SetOrder(0);  // values 1, 5, 3 in rows 0..2 -> order 0, 2, 1
    EXPECT_TRUE(ur.SetCell(0, 2, std::uint32_t{9}));
    // Position 2 is table row 1, so its 5 became 9.
    EXPECT_EQ(ur.MoveTo(2) ? ur.GetUint(0) : 0u, 9u);
    EXPECT_EQ(ur.CurrentRow(), 1);
}

TEST(ClasslibRow, FindersWithAndWithoutOrder)
{
    cTable t;
    t.DefineFromSchema("T,name;T,kind;U,code");
    cRow r(&t);
    struct Entry {
        const char* name;
        const char* kind;
        std::uint32_t code;
    };
    const Entry entries[] = {
        {"buoy", "lateral", 1}, {"Light", "major", 2}, {"BUOY", "cardinal", 3}, {"light", "minor", 4}};
    for (const auto& e : entries) {
        const int row = r.SetValues(0, e.name);
        r.SetCell(1, row, e.kind);
        r.SetCell(2, row, e.code);
    }
    // A key lists values for the columns from the left, split at semicolons and compared without
    // case; row 0 fails on "lateral", so row 2 matches.
    EXPECT_EQ(r.FindByKey("Buoy;CARDINAL"), 2);
    EXPECT_EQ(r.CurrentRow(), 2);
    EXPECT_EQ(r.FindByKey("light"), 1);
    // A number column takes part through its text, here code 4.
    EXPECT_EQ(r.FindByKey("light;minor;4"), 3);
    EXPECT_EQ(r.FindByKey("light;none"), -1);
    EXPECT_EQ(r.FindByKey("a;b;c;d"), -1);  // more keys than columns
    EXPECT_EQ(r.FindByKey(""), -1);

    EXPECT_EQ(r.FindWhere(0, "BUOY", 1, "Cardinal"), 2);
    // Column -1 switches the second condition off, so "x" is ignored.
    EXPECT_EQ(r.FindWhere(0, "buoy", -1, "x"), 0);
    // Continues behind row 0, where the last search ended.
    EXPECT_EQ(r.FindNext(0, "buoy"), 2);
    EXPECT_EQ(r.CurrentRow(), 2);
    EXPECT_EQ(r.FindWhere(0, "buoy", 7, "x"), -1);
    EXPECT_EQ(r.FindWhere(0, "wreck", -1, nullptr), -1);
    EXPECT_EQ(r.FindNext(0, "buoy"), -1);  // the last search found nothing

    cTable k;
    k.DefineFromSchema("T,words");
    cRow kr(&k);
    for (const char* s : {"LIGHTS,flare", "lights on", "LIGHTSHIP"}) kr.SetValues(0, s);
    EXPECT_TRUE(kr.FindKeyword(0, "lights", ','));
    EXPECT_EQ(kr.CurrentRow(), 0);
    // With a semicolon as delimiter the comma no longer ends the word, so "LIGHTS,flare" drops
    // out; the space in "lights on" still does.
    EXPECT_EQ(kr.IndexOfKeyword(0, "lights", ';'), 1);
    EXPECT_FALSE(kr.FindKeyword(0, "lights", '\0'));  // plain text compare
    EXPECT_TRUE(kr.FindKeyword(0, "lightship", '\0'));

    // With an order, finders land on the row they found.
    r.SetOrder(0);  // BUOY, buoy, Light, light (by the binary search)
    ASSERT_TRUE(r.FindText(0, "LIGHT"));
    EXPECT_EQ(r.GetText(0).str(), "Light");
    EXPECT_EQ(r.FindWhere(0, "buoy", 1, "lateral"), 0);
    EXPECT_EQ(r.GetText(1).str(), "lateral");
    // The order is sorted by name, yet a search in the code column must reach its row too.
    ASSERT_TRUE(r.FindInt(2, 4));
    EXPECT_EQ(r.GetText(1).str(), "minor");

    EXPECT_EQ(r.ColumnIndex("kind"), 1);
    // Column names are matched with case, unlike cell texts.
    EXPECT_EQ(r.ColumnIndex("KIND"), -1);
    // The schema gives no title, so the name serves as title.
    EXPECT_EQ(r.ColumnIndexByTitle("code"), 2);
    EXPECT_EQ(r.ColumnName(0).str(), "name");
    EXPECT_TRUE(r.SetColumnNumber(2, 12));
    EXPECT_EQ(r.ColumnNumber(2), 12);
    EXPECT_FALSE(r.SetColumnNumber(5, 1));
    EXPECT_EQ(r.ColumnNumber(5), 0);
    r.ClearTable();
    EXPECT_EQ(r.RowCount(), 0);
}

TEST(ClasslibRow, InsertCellAndLookupsByValue)
{
    cTable t;
    t.DefineFromSchema("U,v;G,g;Un,i;Tb,t");
    cRow r(&t);
    r.SetValues(0, std::uint32_t{1});
    r.SetValues(0, std::uint32_t{3});
    ASSERT_TRUE(r.MoveTo(1));
    // Inserts at the cursor's row 1, pushing 3 down and giving 1, 2, 3.
    EXPECT_TRUE(r.InsertCell(0, std::uint32_t{2}));
    r.First();
    EXPECT_EQ(r.GetUint(0), 1u);
    r.Next();
    EXPECT_EQ(r.GetUint(0), 2u);
    EXPECT_FALSE(r.InsertCell(0, "no"));

    Guid a{}, b{};
    a.data2 = 1;
    b.data2 = 2;
    r.SetValues(1, a);
    r.SetValues(1, b);
    EXPECT_EQ(r.IndexOfValue(1, b), 1);
    // Both are destroyed before t, so their references have to be handed back by the column
    // removal below.
    RowCounted x, y;
    r.SetValues(2, static_cast<IUnknown*>(&x));
    r.SetValues(2, static_cast<IUnknown*>(&y));
    EXPECT_EQ(r.IndexOfValue(2, static_cast<IUnknown*>(&y)), 1);
    auto* child = new cTable;
    r.SetValues(3, child);
    // Row 0 although the first column has three cells: appending goes by the length of the column
    // itself.
    EXPECT_EQ(r.IndexOfTable(3, child), 0);
    t.RemoveColumn(-1);
    EXPECT_EQ(x.refs + y.refs, 0);
}
