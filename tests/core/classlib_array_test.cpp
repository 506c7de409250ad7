/*
 * Exercises the growable arrays through their base class cArray and through their typed accessors.
 * Values() and Texts() turn an array into a std::vector, so that a test can compare whole contents
 * after a series of inserts and removals. Counted and Watched play elements with a lifetime: one
 * counts references, the other deletions, and the ownership tests read these counts step by step.
 * Raw elements go in by address, while text arrays take the characters themselves.
 */
#include "core/classlib/array.h"
#include "core/classlib/multitude.h"
#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"
#include "core/classlib/table.h"
#include "core/classlib/text_array.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace core;

namespace {

std::vector<std::uint32_t> Values(const cUintArray& a)
{
    std::vector<std::uint32_t> out;
    for (int i = 0; i < a.Count(); ++i) out.push_back(a.GetValue(i));
    return out;
}

std::vector<std::string> Texts(const cTextArray& a)
{
    std::vector<std::string> out;
    // An entry without text gives a null pointer, from which no std::string may be built; the
    // marker keeps it apart from an empty text.
    for (int i = 0; i < a.Count(); ++i) out.push_back(a.Text(i) ? a.Text(i) : "<none>");
    return out;
}

// An interface that counts its references.
class Counted : public IUnknown {
public:
    std::uint32_t AddRef() override { return ++refs; }
    // Does not delete the object at zero, so a test can keep it on the stack and still read refs
    // after the last release.
    std::uint32_t Release() override { return --refs; }
    // Starts at one: the reference its creator holds and can hand over to an array.
    int refs = 1;
};

// A table that reports its destruction.
class Watched : public cTable {
public:
    // The counter must outlive the table, since the destructor writes to it.
    explicit Watched(int* deaths) : deaths_(deaths) {}
    ~Watched() override { ++*deaths_; }

private:
    int* deaths_;
};

}  // namespace

TEST(ClasslibArray, TypeCodesAndElementSizes)
{
    struct Case {
        std::unique_ptr<cArray> array;
        int code;
        int size;
    };
    std::vector<Case> cases;
    cases.push_back({std::make_unique<cArray>(), 3, 4});
    cases.push_back({std::make_unique<cByteArray>(), 1, 1});
    cases.push_back({std::make_unique<cWordArray>(), 2, 2});
    cases.push_back({std::make_unique<cUintArray>(), 3, 4});
    cases.push_back({std::make_unique<cPointArray>(), 6, 8});
    cases.push_back({std::make_unique<cDoubleArray>(), 9, 8});
    cases.push_back({std::make_unique<cGUIDArray>(), 8, 16});
    cases.push_back({std::make_unique<cTextArray>(), 0, 4});
    cases.push_back({std::make_unique<cWTextArray>(), 7, 4});
    // The four classes from here on hold pointers, so their 8 bytes assume a 64-bit build.
    cases.push_back({std::make_unique<cTableArray>(), 4, 8});
    cases.push_back({std::make_unique<cMultitudeArray>(), 5, 8});
    cases.push_back({std::make_unique<cIUnknownArray>(), 10, 8});
    // Code 12 is the array class's own; a table column of arrays (schema type A) reports 11.
    cases.push_back({std::make_unique<cArrayArray>(), 12, 8});
    for (auto& c : cases) {
        EXPECT_EQ(c.array->TypeCode(), c.code);
        EXPECT_EQ(c.array->ElementSize(), c.size) << c.code;
        // Capacity counts bytes, not elements, so it is 16 for one-byte and sixteen-byte elements
        // alike.
        EXPECT_EQ(c.array->Capacity(), 16) << c.code;
        // Clear keeps the class's element size.
        c.array->Clear();
        EXPECT_EQ(c.array->ElementSize(), c.size) << c.code;
    }
}

TEST(ClasslibArray, GrowthDoublesCapacity)
{
    cUintArray a;
    std::vector<int> capacities;
    for (std::uint32_t i = 0; i < 9; ++i) {
        a.AddValue(i);
        capacities.push_back(a.Capacity());
    }
    // 16 bytes hold four 4-byte values; the fifth forces 32, and the ninth, needing 36 bytes,
    // forces 64.
    EXPECT_EQ(capacities, (std::vector<int>{16, 16, 16, 16, 32, 32, 32, 32, 64}));
    EXPECT_EQ(a.GetValue(8), 8u);
    EXPECT_EQ(a.GetAt(9), nullptr);
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_EQ(a.GetValue(-1), 0u);

    // Asking for less room never drops elements in use.
    a.Resize(0);
    EXPECT_EQ(a.Capacity(), 64);
    EXPECT_EQ(a.Count(), 9);
    cUintArray small;
    small.AddValue(1);
    small.Resize(100);
    // The request is in bytes and is rounded up to a doubling of 16: 100 gives 128, 20 gives 32.
    EXPECT_EQ(small.Capacity(), 128);
    small.Resize(20);
    EXPECT_EQ(small.Capacity(), 32);
    EXPECT_EQ(small.GetValue(0), 1u);
}

TEST(ClasslibArray, InsertBeyondEndFillsGapWithFillByte)
{
    cByteArray bytes;
    const std::uint8_t v = 7;
    // InsertAt returns the new element count, not the index: five gap entries and the value make
    // 6.
    EXPECT_EQ(bytes.InsertAt(&v, 5), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bytes.GetByte(i), 0) << i;
    EXPECT_EQ(bytes.GetByte(5), 7);

    // The gap reads as fill bytes even where removed elements lay before.
    cUintArray values;
    for (std::uint32_t i = 1; i <= 4; ++i) values.AddValue(i * 100);
    values.RemoveAt(3);
    values.RemoveAt(2);
    const std::uint32_t x = 9;
    values.InsertAt(&x, 4);
    // 300 and 400 lay in slots 2 and 3 before; the gap must overwrite them with zeros.
    EXPECT_EQ(Values(values), (std::vector<std::uint32_t>{100, 200, 0, 0, 9}));

    // Text arrays: entries without text, new array or cleared one alike.
    for (bool cleared : {false, true}) {
        cTextArray texts;
        if (cleared) texts.Clear();
        EXPECT_EQ(texts.InsertAt("five", 5), 6);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(texts.GetAt(i), nullptr) << i << " cleared=" << cleared;
        EXPECT_STREQ(texts.Text(5), "five");
    }

    // A refused insert returns the unchanged count, so the result is not negative on failure.
    EXPECT_EQ(bytes.InsertAt(&v, -1), 6);
    EXPECT_EQ(bytes.InsertAt(&v, 1 << 30), 6);  // absurd index: refused
}

TEST(ClasslibArray, SortedInsertAndSearch)
{
    cUintArray a;
    for (std::uint32_t v : {1u, 5u, 9u}) a.AddValue(v);
    const std::uint32_t five = 5;
    EXPECT_EQ(a.SortedInsert(&five), 1);
    EXPECT_EQ(Values(a), (std::vector<std::uint32_t>{1, 5, 5, 9}));

    int notFound = -1;
    const std::uint32_t seven = 7;
    // With a flag to report the miss, the result is the insertion index: 7 belongs at 3, between 5
    // and 9. Without one, a miss gives -1.
    EXPECT_EQ(a.BinarySearch(&seven, &notFound), 3);
    EXPECT_EQ(notFound, 1);
    EXPECT_EQ(a.BinarySearch(&seven, nullptr), -1);
    const std::uint32_t nine = 9;
    EXPECT_EQ(a.BinarySearch(&nine, &notFound), 3);
    EXPECT_EQ(notFound, 0);
    // The second argument is the index to start from, so the equal value at 1 is passed over.
    EXPECT_EQ(a.Find(&five, 2), 2);

    cDoubleArray d;
    for (double v : {0.5, -2.0, 3.25, 1.0}) d.SortedInsert(&v);
    EXPECT_EQ(d.GetDouble(0), -2.0);
    EXPECT_EQ(d.GetDouble(3), 3.25);

    // Byte arrays search their own width, not four bytes at a time.
    cByteArray b;
    // Bytes sort as unsigned, giving 3, 7, 9, 200; as a signed byte 200 would be -56 and come
    // first.
    for (std::uint8_t v : {9, 3, 200, 7}) b.SortedInsert(&v);
    EXPECT_EQ(b.GetByte(0), 3);
    EXPECT_EQ(b.GetByte(3), 200);

    cGUIDArray g;
    Guid k1{}, k2{};
    k1.data4[7] = 2;
    k2.data1 = 1;
    // k1 sorts ahead of k2 because data1 counts before data4: 0 against 1.
    g.SortedInsert(&k2);
    g.SortedInsert(&k1);
    EXPECT_EQ(g.GetGuid(0), k1);
    EXPECT_EQ(g.BinarySearchTail(k1.data4, &notFound), 0);
    EXPECT_EQ(notFound, 0);

    cUintArray order;
    for (std::uint32_t v : {4u, 1u, 7u, 2u}) order.AddValue(v);
    // Only values greater than 2 drop by 1, so 2 itself stays. The result 4 is the element count;
    // just two values changed.
    EXPECT_EQ(order.DecrementAbove(2, 1), 4);
    EXPECT_EQ(Values(order), (std::vector<std::uint32_t>{3, 1, 6, 2}));
}

TEST(ClasslibArray, TextPoolSortsRemovesAndSearches)
{
    cTextArray t;
    t.SortedInsert("Beta");
    // The order ignores case; by plain byte value "B" (66) would come ahead of "a" (97).
    t.SortedInsert("alpha");
    EXPECT_EQ(Texts(t), (std::vector<std::string>{"alpha", "Beta"}));
    int notFound = -1;
    EXPECT_EQ(t.BinarySearch("ALPHA", &notFound), 0);
    EXPECT_EQ(notFound, 0);
    EXPECT_EQ(t.BinarySearch("gamma", nullptr), 2);  // insertion index in any case

    cTextArray r;
    r.Add("first");
    r.Add("second");
    r.Add("third");
    const int used = r.PoolUsed();
    r.RemoveAt(0);
    EXPECT_EQ(Texts(r), (std::vector<std::string>{"second", "third"}));
    // "first" takes five characters and a terminator, and removal gives these 6 bytes back to the
    // pool.
    EXPECT_EQ(r.PoolUsed(), used - 6);

    // Replacing a text by another text of the same array.
    r.SetAt(r.Text(1), 0);
    EXPECT_EQ(Texts(r), (std::vector<std::string>{"third", "third"}));
    // The source points into the array's own pool, which may have to grow for the new entry; the
    // text must still arrive whole.
    r.Add(r.Text(0));
    EXPECT_EQ(r.Count(), 3);
    EXPECT_STREQ(r.Text(2), "third");

    cTextArray f;
    for (const char* s : {"BUOYLAT", "buoy", "LIGHTS info", "Lights"}) f.Add(s);
    // Find compares whole texts without case, so "BUOYLAT" is no match; FindOrdered below accepts
    // a matching start.
    EXPECT_EQ(f.Find("BUOY", 0), 1);
    EXPECT_EQ(f.Find("nothing", 0), -1);
    EXPECT_EQ(f.FindOrdered("bu", 0, -1, nullptr), 0);
    EXPECT_EQ(f.FindOrdered("bu", 1, -1, nullptr), 1);
    EXPECT_EQ(f.FindOrdered("buoyx", 0, -1, nullptr), -1);
    // "LIGHTS info" matches although the delimiter is a comma: a space ends a keyword too.
    EXPECT_EQ(f.FindKeyword("lights", 0, 6, ',', nullptr), 2);

    // A large pool keeps every text readable after growth.
    cTextArray big;
    for (int i = 0; i < 500; ++i) big.Add(std::to_string(i).c_str());
    EXPECT_STREQ(big.Text(499), "499");
    EXPECT_GE(big.PoolCapacity(), big.PoolUsed());

    cWTextArray w;
    w.Add(u"\u00E9t\u00E9");
    w.SortedInsert(u"Abc");
    EXPECT_EQ(std::u16string(w.Text(0)), u"Abc");
    // Ignoring case covers letters beyond ASCII as well.
    EXPECT_EQ(w.Find(u"\u00C9T\u00C9", 0), 1);
    EXPECT_EQ(w.FindOrdered(u"A", 0, -1, nullptr), -1);
}

TEST(ClasslibArray, CopiesAreIndependent)
{
    cTextArray a;
    a.Add("one");
    a.Add("two");
    cTextArray b;
    b.Assign(a);
    a.RemoveAt(0);
    EXPECT_EQ(Texts(b), (std::vector<std::string>{"one", "two"}));

    // Arrays of another kind are not taken over.
    cUintArray u;
    u.AddValue(5);
    // The refused assignment leaves the two texts in place rather than emptying the target.
    b.Assign(u);
    EXPECT_EQ(b.Count(), 2);
    cTableArray tables;
    tables.Assign(u);
    EXPECT_EQ(tables.Count(), 0);

    std::unique_ptr<cArray> clone(a.Clone());
    EXPECT_EQ(clone->TypeCode(), 0);
    EXPECT_STREQ(static_cast<const char*>(clone->GetAt(0)), "two");
}

TEST(ClasslibArray, OwningArraysDeleteOnceAndCopyDeeply)
{
    int deaths = 0;
    {
        cTableArray tables;
        auto* t1 = new Watched(&deaths);
        auto* t2 = new Watched(&deaths);
        auto* t3 = new Watched(&deaths);
        EXPECT_EQ(tables.AddObject(t1), 0);
        EXPECT_EQ(tables.AddObject(t2), 1);
        EXPECT_EQ(tables.AddObject(t1), -1);  // already held: refused
        cTable* none = nullptr;
        tables.Add(&none);
        // Deletes t2, the only table removed so far; t1 and the null entry remain.
        tables.RemoveAt(1);
        EXPECT_EQ(deaths, 1);
        tables.SetAt(&t1, 0);  // same object again: kept, not deleted
        EXPECT_EQ(deaths, 1);
        EXPECT_EQ(tables.GetObject(0), t1);
        // Replacing an entry by another object deletes the old one, here t1.
        tables.SetAt(&t3, 0);
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(tables.GetObject(1), nullptr);

        cTableArray copy;
        copy.Assign(tables);
        ASSERT_EQ(copy.Count(), 2);
        EXPECT_NE(copy.GetObject(0), nullptr);
        EXPECT_NE(copy.GetObject(0), t3);  // its own table
        // Index -1 empties the whole array: t3 is deleted, the null entry is passed over, and the
        // capacity returns to 16.
        tables.RemoveAt(-1);
        EXPECT_EQ(deaths, 3);
        EXPECT_EQ(tables.Count(), 0);
        EXPECT_EQ(tables.Capacity(), 16);
    }
    EXPECT_EQ(deaths, 3);  // the copy held a plain cTable, not a Watched

    cArrayArray arrays;
    auto* inner = new cTextArray;
    inner->Add("kept");
    arrays.AddObject(inner);
    std::unique_ptr<cArray> copy(arrays.Clone());
    // Deletes inner, so the text read below can only come from the clone's own array.
    arrays.Clear();
    auto* copied = static_cast<cArrayArray*>(copy.get())->GetObject(0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->TypeCode(), 0);
    EXPECT_STREQ(static_cast<const char*>(copied->GetAt(0)), "kept");

    cMultitudeArray many;
    const int raw[3] = {1, 2, 3};
    many.AddObject(new cMultitude(raw, sizeof raw, 3));
    cMultitudeArray manyCopy;
    manyCopy.Assign(many);
    EXPECT_NE(manyCopy.GetObject(0), many.GetObject(0));
    EXPECT_EQ(manyCopy.GetObject(0)->Count(), 3);
}

TEST(ClasslibArray, InterfaceArraysHoldOneReferenceEach)
{
    Counted unknown;
    {
        cIUnknownArray a;
        IUnknown* p = &unknown;
        a.Add(&p);  // the caller's reference goes to the array
        {
            cIUnknownArray b;
            b.Assign(a);
            // Assign takes a further reference for b, while Add took over the existing one; b's
            // end brings the count back to 1.
            EXPECT_EQ(unknown.refs, 2);
            EXPECT_EQ(b.GetInterface(0), &unknown);
        }
        EXPECT_EQ(unknown.refs, 1);
        EXPECT_EQ(a.Find(&p, 0), 0);
    }
    EXPECT_EQ(unknown.refs, 0);
}
