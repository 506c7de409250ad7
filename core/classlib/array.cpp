/*
 * Keeps fixed-size elements back to back in one byte buffer, whose size is the capacity, while
 * count_ says how many elements are in use. Add, SetAt past the end and SortedInsert all go
 * through InsertAt, which asks Resize for room. Reset, CopyRaw and Resize catch a failed buffer
 * allocation and keep the old buffer, so a refused insertion shows only in an unchanged count. The
 * subclasses set their element size through Reset and add typed reads, and some replace the
 * comparison that the binary search uses.
 */
#include "core/classlib/array.h"

#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"
#include "core/classlib/text_array.h"
#include "core/classlib/unaligned.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace core {

namespace {

// The largest buffer an array may ask for; larger requests (an absurd index)
// are refused instead of attempted.
constexpr long long kMaxBytes = INT_MAX / 2;

template <typename T>
int Compare3(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

cArray::cArray() { Reset(4); }

cArray::~cArray() = default;

// The new buffer is built before the swap, so a failed allocation leaves the old one in place.
// Count and element size change either way; the old bytes may then remain behind the count, which
// is why InsertAt refills gap elements itself.
void cArray::Reset(int size)
{
    try {
        std::vector<std::uint8_t> fresh(16, fill_);
        data_.swap(fresh);
    } catch (const std::bad_alloc&) {
        // keep the old buffer; the array still works
    }
    count_ = 0;
    elementSize_ = size;
}

// All or nothing: the copy is made first, and when it fails the count, element size and fill byte
// stay as they were, still matching the old buffer.
void cArray::CopyRaw(const cArray& other)
{
    if (this == &other) return;
    try {
        std::vector<std::uint8_t> copy(other.data_);
        data_.swap(copy);
    } catch (const std::bad_alloc&) {
        return;
    }
    count_ = other.count_;
    elementSize_ = other.elementSize_;
    fill_ = other.fill_;
}

// The type code stands for the element layout. cArray and cUintArray both report 3, so they can
// copy from each other.
void cArray::CopyFrom(const cArray& other)
{
    if (TypeCode() != other.TypeCode()) return;
    CopyRaw(other);
}

void cArray::Clear() { Reset(4); }

// InsertAt returns the count whether or not it inserted, so success is read from the count having
// grown.
int cArray::Add(const void* element)
{
    const int before = count_;
    InsertAt(element, count_);
    return count_ > before ? count_ - 1 : -1;
}

// Integer sizes are loaded as values because a byte comparison would misorder them on a
// little-endian machine: 256 is stored as 00 01 and would sort before 1, stored as 01 00. Other
// sizes have plain byte order.
int cArray::CompareForSearch(const void* element, const void* key) const
{
    switch (elementSize_) {
    case 1: return Compare3(LoadUnaligned<std::uint8_t>(element), LoadUnaligned<std::uint8_t>(key));
    case 2: return Compare3(LoadUnaligned<std::uint16_t>(element), LoadUnaligned<std::uint16_t>(key));
    case 4: return Compare3(LoadUnaligned<std::uint32_t>(element), LoadUnaligned<std::uint32_t>(key));
    case 8: return Compare3(LoadUnaligned<std::uint64_t>(element), LoadUnaligned<std::uint64_t>(key));
    default: {
        const int r = std::memcmp(element, key, static_cast<std::size_t>(elementSize_));
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    }
}

int cArray::BinarySearch(const void* key, int* notFound) const
{
    // A null key searches zero elements: insertion index 0 with *notFound = 1, or -1 without the
    // flag.
    const int count = key ? count_ : 0;
    return SearchSorted(
        count, [&](int i) { return CompareForSearch(ElementBytes(i), key); }, notFound, false);
}

int cArray::Find(const void* key, int start) const
{
    if (!key) return -1;
    for (int i = start < 0 ? 0 : start; i < count_; ++i)
        if (std::memcmp(ElementBytes(i), key, static_cast<std::size_t>(elementSize_)) == 0) return i;
    return -1;
}

int cArray::FindOrdered(const void*, int, int, const cAssortment*) const { return -1; }

int cArray::FindKeyword(const void*, int, int, char, const cAssortment*) const { return -1; }

int cArray::DecrementAbove(std::uint32_t, std::uint32_t) { return 0; }

int cArray::InsertAt(const void* element, int index)
{
    if (index < 0 || !element || data_.empty()) return count_;
    const int size = elementSize_;
    // Copy first: the element may live in this array's own buffer.
    std::uint8_t value[64];
    std::vector<std::uint8_t> big;
    std::uint8_t* copy = value;
    if (size > static_cast<int>(sizeof value)) {
        big.assign(static_cast<const std::uint8_t*>(element), static_cast<const std::uint8_t*>(element) + size);
        copy = big.data();
    } else {
        std::memcpy(value, element, static_cast<std::size_t>(size));
    }
    // An index past the end also counts the gap: with 3 elements and index 5, added is 5 - 3 + 1 =
    // 3, two gap elements plus the new one. The 64-bit arithmetic keeps a huge index from
    // overflowing before the size limit is tested.
    const long long added = index > count_ ? static_cast<long long>(index) - count_ + 1 : 1;
    const long long neededBytes = (static_cast<long long>(count_) + added) * size;
    if (neededBytes > kMaxBytes) return count_;
    // Example: 16 bytes full with four 4-byte elements. Appending gives 4 + 1 - 1 >= 4, so Resize
    // is asked for 20 bytes and makes the buffer 32.
    if (count_ + added - 1 >= Capacity() / size) Resize(static_cast<int>(Capacity() + added * size));
    if (neededBytes > Capacity()) return count_;  // no room could be made
    if (index < count_) {
        std::memmove(ElementBytes(index + 1), ElementBytes(index), static_cast<std::size_t>(count_ - index) * size);
    } else {
        // Gap elements always read as the fill byte, whatever the buffer held before.
        std::memset(ElementBytes(count_), fill_, static_cast<std::size_t>(index - count_) * size);
    }
    std::memcpy(ElementBytes(index), copy, static_cast<std::size_t>(size));
    count_ += static_cast<int>(added);
    return count_;
}

void cArray::RemoveAt(int index)
{
    if (index < 0 || index >= count_) return;
    std::memmove(ElementBytes(index), ElementBytes(index + 1),
                 static_cast<std::size_t>(count_ - index - 1) * elementSize_);
    --count_;
    // The freed slot returns to the fill byte; the capacity is not reduced.
    std::memset(ElementBytes(count_), fill_, static_cast<std::size_t>(elementSize_));
}

int cArray::SetAt(const void* element, int index)
{
    if (index < 0 || !element) return count_;
    if (index >= count_) return InsertAt(element, index);
    // memmove, since the element may point into this same buffer.
    std::memmove(ElementBytes(index), element, static_cast<std::size_t>(elementSize_));
    return count_;
}

const void* cArray::GetAt(int index) const
{
    if (index < 0 || index >= count_) return nullptr;
    return ElementBytes(index);
}

cArray& cArray::Assign(const cArray& other)
{
    CopyFrom(other);
    return *this;
}

int cArray::TypeCode() const { return 3; }

int cArray::SortedInsert(const void* element)
{
    int notFound = 0;
    // Passing the flag makes the search return an insertion index instead of -1. When an equal
    // element is found, the new one goes in front of it.
    const int index = BinarySearch(element, &notFound);
    InsertAt(element, index);
    return index;
}

// Capacities stay powers of two from 16 up. Growth ends strictly above the request, so 16 bytes
// asked of a 16-byte buffer give 32; shrinking halves while the request is below half, so 20 asked
// of 64 give 32.
void cArray::Resize(int bytes)
{
    if (data_.empty() || bytes < 0 || bytes > kMaxBytes) return;
    long long cap = static_cast<long long>(data_.size());
    while (cap <= bytes) cap *= 2;
    while (bytes < cap / 2) cap /= 2;
    // A request of 0 halves the capacity down to 1 before this raises it to 16.
    if (cap < 16) cap = 16;
    // Never shrink below the elements in use.
    if (cap == static_cast<long long>(data_.size()) || cap < static_cast<long long>(count_) * elementSize_) return;
    try {
        data_.resize(static_cast<std::size_t>(cap), fill_);
    } catch (const std::bad_alloc&) {
        // the array keeps its old buffer
    }
}

// Each class with its own type overrides this, because CloneAs creates exactly the class it is
// given.
cArray* cArray::Clone() const { return CloneAs(*this); }

// The array comes from new and belongs to the caller, who must expect null for an unknown code.
cArray* NewArrayForType(int typeCode)
{
    switch (typeCode) {
    case 0: return new cTextArray;
    case 1: return new cByteArray;
    case 2: return new cWordArray;
    case 3: return new cUintArray;
    case 4: return new cTableArray;
    case 5: return new cMultitudeArray;
    case 6: return new cPointArray;
    case 7: return new cWTextArray;
    case 8: return new cGUIDArray;
    case 9: return new cDoubleArray;
    case 10: return new cIUnknownArray;
    case 11:
    case 12: return new cArrayArray;
    default: return nullptr;
    }
}

// --- fixed element types ---------------------------------------------------

cByteArray::cByteArray() { Reset(1); }
// The override is needed because the base Clear would set the element size to 4; the other fixed
// types do the same with their sizes.
void cByteArray::Clear() { Reset(1); }
cArray* cByteArray::Clone() const { return CloneAs(*this); }
std::uint8_t cByteArray::GetByte(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<std::uint8_t>(p) : 0;
}

cWordArray::cWordArray() { Reset(2); }
void cWordArray::Clear() { Reset(2); }
cArray* cWordArray::Clone() const { return CloneAs(*this); }
std::uint16_t cWordArray::GetWord(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<std::uint16_t>(p) : 0;
}

int cUintArray::Find(const void* key, int start) const
{
    if (!key) return -1;
    const auto value = LoadUnaligned<std::uint32_t>(key);
    for (int i = start < 0 ? 0 : start; i < Count(); ++i)
        if (LoadUnaligned<std::uint32_t>(ElementBytes(i)) == value) return i;
    return -1;
}

// Searches in the order's sequence and returns the position k, not the row. If the order maps 0 to
// row 2 and 1 to row 0, a value held only in row 0 gives 1. The count argument is ignored.
int cUintArray::FindOrdered(const void* key, int start, int, const cAssortment* order) const
{
    if (!order || !key) return Find(key, start);
    const auto value = LoadUnaligned<std::uint32_t>(key);
    const int end = std::max(Count(), order->Size());  // the order may cover more rows than this column
    for (int k = start < 0 ? 0 : start; k < end; ++k) {
        const void* p = GetAt(order->Map(k));
        // A row without a cell in this column gives null and matches nothing, not even the value
        // 0.
        if (p && LoadUnaligned<std::uint32_t>(p) == value) return k;
    }
    return -1;
}

int cUintArray::FindKeyword(const void*, int, int, char, const cAssortment*) const { return -1; }

// Elements equal to value stay: 2, 5, 9 with value 5 and amount 1 become 2, 5, 8. As only larger
// elements are lowered, an amount up to value + 1 cannot wrap below zero.
int cUintArray::DecrementAbove(std::uint32_t value, std::uint32_t amount)
{
    for (int i = 0; i < Count(); ++i) {
        auto v = LoadUnaligned<std::uint32_t>(ElementBytes(i));
        if (v > value) {
            v -= amount;
            std::memcpy(ElementBytes(i), &v, sizeof v);
        }
    }
    return Count();
}

cArray* cUintArray::Clone() const { return CloneAs(*this); }

std::uint32_t cUintArray::GetValue(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<std::uint32_t>(p) : 0;
}

cPointArray::cPointArray() { Reset(8); }
void cPointArray::Clear() { Reset(8); }
cArray* cPointArray::Clone() const { return CloneAs(*this); }
cPoint cPointArray::GetPoint(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<cPoint>(p) : cPoint{};
}

cDoubleArray::cDoubleArray() { Reset(8); }
void cDoubleArray::Clear() { Reset(8); }
cArray* cDoubleArray::Clone() const { return CloneAs(*this); }
double cDoubleArray::GetDouble(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<double>(p) : 0.0;
}
// The base would compare 8-byte elements as unsigned integers, and the sign bit would then place
// negative numbers after positive ones.
int cDoubleArray::CompareForSearch(const void* element, const void* key) const
{
    return Compare3(LoadUnaligned<double>(element), LoadUnaligned<double>(key));
}

cGUIDArray::cGUIDArray() { Reset(16); }
void cGUIDArray::Clear() { Reset(16); }
cArray* cGUIDArray::Clone() const { return CloneAs(*this); }
Guid cGUIDArray::GetGuid(int i) const
{
    const void* p = GetAt(i);
    return p ? LoadUnaligned<Guid>(p) : Guid{};
}
int cGUIDArray::CompareForSearch(const void* element, const void* key) const
{
    const int r = std::memcmp(element, key, 16);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}
// Needs the elements ascending by bytes 8..15. Sorting by the whole GUID ensures that only while
// the first 8 bytes are the same in all elements. With several equal tails, whichever the halving
// meets first is returned.
int cGUIDArray::BinarySearchTail(const void* key8, int* notFound) const
{
    const int count = key8 ? Count() : 0;
    return SearchSorted(
        count,
        [&](int i) {
            const int r = std::memcmp(ElementBytes(i) + 8, key8, 8);
            return r < 0 ? -1 : (r > 0 ? 1 : 0);
        },
        notFound, false);
}

}  // namespace core
