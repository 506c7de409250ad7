// Copies from an object the target itself owns (a table copied from its
// own child table, an array of arrays from one of its arrays), and searches
// through a row order when the searched column is shorter than others.
#include <gtest/gtest.h>

#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"
#include "core/classlib/table.h"
#include "core/classlib/text_array.h"

namespace core {
namespace {

TEST(ClasslibOwnedCopy, TableCopiedFromItsOwnChildTable)
{
    cTable parent;
    parent.DefineFromSchema("T,name;Tb,child");
    cRow r(&parent);
    r.SetValues(0, "top");
    auto* child = new cTable;
    child->DefineFromSchema("T,inner;U,code");
    cRow cr(child);
    cr.SetValues(0, "deep");
    cr.SetCell(1, 0, std::uint32_t(42));
    auto* grandChild = new cTable;
    grandChild->DefineFromSchema("T,leaf");
    grandChild->AppendValue(0, "leaf text");
    r.SetCell(1, 0, child);

    // The parent becomes a copy of its own child (a tree of tables walked
    // down in place).
    ASSERT_TRUE(parent.CopyFrom(child));
    EXPECT_EQ(parent.ColumnCount(), 2);
    cRow after(&parent);
    EXPECT_EQ(after.GetText(0).str(), "deep");
    EXPECT_EQ(after.GetUint(1), 42u);
    delete grandChild;

    // And through Assign, two levels down.
    cTable top;
    top.DefineFromSchema("Tb,child");
    auto* middle = new cTable;
    middle->DefineFromSchema("Tb,child");
    auto* leaf = new cTable;
    leaf->DefineFromSchema("T,word");
    leaf->AppendValue(0, "bottom");
    cRow(middle).SetValues(0, leaf);
    cRow(&top).SetValues(0, middle);
    top.Assign(*leaf);
    EXPECT_EQ(cRow(&top).GetText(0).str(), "bottom");
}

TEST(ClasslibOwnedCopy, ArrayOfArraysCopiedFromItsOwnElement)
{
    cArrayArray outer;
    auto* inner = new cArrayArray;
    auto* words = new cTextArray;
    words->Add("kept");
    inner->AddObject(words);
    outer.AddObject(inner);
    outer.CopyFrom(*inner);
    ASSERT_EQ(outer.Count(), 1);
    const cArray* copied = outer.GetObject(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(static_cast<const char*>(copied->GetAt(0)), "kept");
}

TEST(ClasslibOwnedCopy, SearchesThroughAnOrderReachAShortColumn)
{
    // The name column has more rows than the note column; ordered by name,
    // the rows with notes come late in the order.
    cTable t;
    t.DefineFromSchema("T,name;T,note;U,code");
    cRow r(&t);
    for (const char* name : {"zulu", "yankee", "alpha", "bravo", "charlie", "delta"}) r.SetValues(0, name);
    r.SetCell(1, 0, "light house");
    r.SetCell(1, 1, "LIGHT,vessel");
    r.SetCell(2, 0, std::uint32_t(7));
    r.SetOrder(0);  // alpha, bravo, charlie, delta, yankee, zulu
    EXPECT_EQ(t.Column(1)->CellCount(), 2);
    EXPECT_EQ(r.FindPrefixFirst(1, "light"), 4);  // the position of "yankee" in the order
    EXPECT_EQ(r.FindPrefixNext(1, "light"), 5);
    ASSERT_TRUE(r.FindKeyword(1, "light", ','));
    EXPECT_EQ(r.GetText(0).str(), "yankee");
    ASSERT_TRUE(r.FindText(1, "light house"));
    EXPECT_EQ(r.GetText(0).str(), "zulu");
    ASSERT_TRUE(r.FindInt(2, 7));
    EXPECT_EQ(r.GetText(0).str(), "zulu");
}

}  // namespace
}  // namespace core
