/*
 * Stores texts of either character width back to back in one pool, while the cArray base holds a
 * byte offset into that pool for each element. InsertAt puts a text at the end of the pool and
 * RemoveAt closes the gap and corrects the offsets, so a text has its own place that no other
 * element shares. Add, SetAt and SortedInsert build on these two, and the searches read through
 * Text. poolUsed_ and the offsets count bytes but pool_ counts characters, hence the divisions by
 * sizeof(CharT).
 */
#include "core/classlib/text_array.h"

#include <algorithm>

#include "core/classlib/row.h"
#include "core/classlib/fold.h"
#include "core/classlib/text.h"

#include <climits>
#include <cstring>
#include <new>

namespace core {

namespace {

constexpr int kPoolMinimum = 256;
// Keeps offsets and capacity within int: doubling from 256 for at most 1073741823 needed bytes
// ends at 1073741824 at the latest.
constexpr long long kMaxPoolBytes = INT_MAX / 2;

template <typename CharT>
std::size_t Length(const CharT* s)
{
    std::size_t n = 0;
    while (s[n]) ++n;
    return n;
}

}  // namespace

template <typename CharT, int Code>
cBasicTextArray<CharT, Code>::cBasicTextArray()
{
    // Every element that is created without a text reads as -1 (no text),
    // also in the first buffer of a new array.
    SetFillByte(0xFF);
    Reset(4);
    ResetPool();
}

// Swaps in a fresh pool of 256 bytes, which is 128 wide characters. If that allocation fails the
// old pool stays as storage, and poolUsed_ = 0 makes its texts unreachable.
template <typename CharT, int Code>
void cBasicTextArray<CharT, Code>::ResetPool()
{
    try {
        std::vector<CharT> fresh(kPoolMinimum / sizeof(CharT), CharT(0));
        pool_.swap(fresh);
    } catch (const std::bad_alloc&) {}
    poolUsed_ = 0;
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::Compare(const CharT* a, const CharT* b)
{
    static const CharT empty[1] = {0};
    return CompareFolded(a ? a : empty, b ? b : empty);
}

template <typename CharT, int Code>
std::int32_t cBasicTextArray<CharT, Code>::OffsetAt(int index) const
{
    // The qualified call is required: this class's own GetAt calls OffsetAt, so an unqualified
    // call would recurse without end.
    const void* p = cArray::GetAt(index);
    if (!p) return -1;
    std::int32_t off;
    std::memcpy(&off, p, sizeof off);
    return off;
}

template <typename CharT, int Code>
void cBasicTextArray<CharT, Code>::CopyFrom(const cArray& other)
{
    // The equal type code is what justifies the cast below.
    if (this == &other || other.TypeCode() != Code) return;
    const auto& src = static_cast<const cBasicTextArray&>(other);
    try {
        // Copied before CopyRaw, so a failed allocation here leaves this array as it was. The
        // offsets stay valid in the copy because the pool is taken over whole.
        std::vector<CharT> pool(src.pool_);
        CopyRaw(other);
        pool_.swap(pool);
        poolUsed_ = src.poolUsed_;
    } catch (const std::bad_alloc&) {}
}

template <typename CharT, int Code>
void cBasicTextArray<CharT, Code>::Clear()
{
    Reset(4);
    ResetPool();
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::Add(const void* text)
{
    const int before = Count();
    InsertAt(text, Count());
    // InsertAt returns the count even when it refuses, so only a grown count proves success.
    return Count() > before ? Count() - 1 : -1;
}

// Needs the elements sorted by the same case-insensitive Compare; an element without a text ranks
// as an empty one.
template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::BinarySearch(const void* text, int* notFound) const
{
    const auto* key = static_cast<const CharT*>(text);
    return SearchSorted(
        Count(), [&](int i) { return Compare(Text(i), key); }, notFound, true);
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::Find(const void* text, int start) const
{
    const auto* key = static_cast<const CharT*>(text);
    for (int i = start < 0 ? 0 : start; i < Count(); ++i) {
        const CharT* t = Text(i);
        // Compare treats null as empty, so without the test for t a search for "" would also hit
        // elements that have no text.
        if (t && Compare(t, key) == 0) return i;
    }
    return -1;
}

template <typename CharT, int Code>
template <typename Match>
int cBasicTextArray<CharT, Code>::ScanOrdered(int start, const cAssortment* order, Match match) const
{
    // Through an order every position of the order is scanned: the order
    // covers the table's rows, and this column may be shorter.
    const int end = order ? std::max(Count(), order->Size()) : Count();
    for (int k = start < 0 ? 0 : start; k < end; ++k) {
        const CharT* t = Text(order ? order->Map(k) : k);
        // Text gives null for a row beyond this column, and such positions are passed over. The
        // result is the position k, not the element index behind it.
        if (t && match(t)) return k;
    }
    return -1;
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::FindOrdered(const void* text, int start, int count, const cAssortment* order) const
{
    const auto* key = static_cast<const CharT*>(text);
    // Wide arrays do not support this search and answer -1, as FindKeyword does.
    if (Code == 7 || !key) return -1;
    const long n = count < 0 ? static_cast<long>(Length(key)) : count;
    return ScanOrdered(start, order, [&](const CharT* t) { return CompareFolded(t, key, n, true) == 0; });
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::FindKeyword(const void* text, int start, int count, char terminator,
                                              const cAssortment* order) const
{
    const auto* key = static_cast<const CharT*>(text);
    if (Code == 7 || !key) return -1;
    const long n = count < 0 ? static_cast<long>(Length(key)) : count;
    return ScanOrdered(start, order, [&](const CharT* t) {
        if (CompareFolded(key, t, n, true) != 0) return false;
        // The match above means t has at least n characters, so t[n] is at worst its closing NUL.
        // With '\0' as terminator a cell that equals the key therefore matches too.
        const CharT next = t[n < 0 ? 0 : n];
        return next == CharT(' ') || next == static_cast<CharT>(static_cast<unsigned char>(terminator));
    });
}

// Returns the element count; an unchanged count means that nothing was inserted.
template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::InsertAt(const void* text, int index)
{
    if (index < 0) return Count();
    // Copy first: the text may live in this array's own pool.
    const auto* src = static_cast<const CharT*>(text);
    std::basic_string<CharT> copy = src ? std::basic_string<CharT>(src) : std::basic_string<CharT>();
    const long long bytes = static_cast<long long>(copy.size() + 1) * sizeof(CharT);
    const long long needed = poolUsed_ + bytes;
    if (needed > kMaxPoolBytes) return Count();
    // With 250 bytes used, a 9-character 8-bit text takes 10 with its NUL; 260 exceeds 256, so the
    // capacity doubles to 512.
    if (needed > PoolCapacity()) {
        long long cap = PoolCapacity() < kPoolMinimum ? kPoolMinimum : PoolCapacity();
        while (cap <= needed) cap *= 2;
        try {
            pool_.resize(static_cast<std::size_t>(cap / sizeof(CharT)), CharT(0));
        } catch (const std::bad_alloc&) {
            return Count();
        }
    }
    const std::int32_t offset = poolUsed_;
    const int before = Count();
    cArray::InsertAt(&offset, index);
    // The base did not take the element. poolUsed_ has not moved yet, so the pool keeps no trace
    // of the text.
    if (Count() == before) return before;
    std::memcpy(pool_.data() + offset / sizeof(CharT), copy.c_str(), static_cast<std::size_t>(bytes));
    poolUsed_ += static_cast<int>(bytes);
    return Count();
}

// For 8-bit texts "ab", "cde", "f" at offsets 0, 3, 7 with 9 bytes used, removing "cde" (offset 3,
// size 4) moves 2 bytes from 7 down to 3, leaves 5 in use and changes offset 7 to 3.
template <typename CharT, int Code>
void cBasicTextArray<CharT, Code>::RemoveAt(int index)
{
    if (index < 0 || index >= Count()) return;
    // Must be read before the element goes, since afterwards index refers to the next one.
    const std::int32_t off = OffsetAt(index);
    cArray::RemoveAt(index);
    if (off < 0 || off >= poolUsed_) return;
    const CharT* t = pool_.data() + off / sizeof(CharT);
    const auto size = static_cast<std::int32_t>((Length(t) + 1) * sizeof(CharT));
    // The texts behind the removed one move down over it; their offsets follow.
    auto* base = reinterpret_cast<std::uint8_t*>(pool_.data());
    std::memmove(base + off, base + off + size, static_cast<std::size_t>(poolUsed_ - off - size));
    poolUsed_ -= size;
    std::memset(base + poolUsed_, 0, static_cast<std::size_t>(size));
    // Pool order need not follow element order, so all elements are checked; an offset of -1 is
    // never greater than off and stays.
    for (int i = 0; i < Count(); ++i) {
        std::int32_t o = OffsetAt(i);
        if (o > off) {
            o -= size;
            std::memcpy(ElementBytes(i), &o, sizeof o);
        }
    }
}

template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::SetAt(const void* text, int index)
{
    if (index < 0) return Count();
    const auto* src = static_cast<const CharT*>(text);
    // The text may lie in this pool, which RemoveAt shifts, so it is copied first.
    const std::basic_string<CharT> copy = src ? std::basic_string<CharT>(src) : std::basic_string<CharT>();
    // Does nothing for an index past the end, so the call then only inserts.
    RemoveAt(index);
    return InsertAt(copy.c_str(), index);
}

// The pointer leads into the pool and is good only until the array changes, because growth may
// reallocate the pool and removal moves texts.
template <typename CharT, int Code>
const void* cBasicTextArray<CharT, Code>::GetAt(int index) const
{
    const std::int32_t off = OffsetAt(index);
    if (off < 0 || off >= poolUsed_) return nullptr;
    return pool_.data() + off / sizeof(CharT);
}

// Keeps a sorted array sorted. notFound is not consulted, so a text equal to an existing one is
// inserted as well.
template <typename CharT, int Code>
int cBasicTextArray<CharT, Code>::SortedInsert(const void* text)
{
    int notFound = 0;
    const int index = BinarySearch(text, &notFound);
    InsertAt(text, index);
    return index;
}

template <typename CharT, int Code>
cArray* cBasicTextArray<CharT, Code>::Clone() const
{
    return CloneAs(*this);
}

// The header declares these two instantiations extern and the member bodies are only here, so a
// further character type needs a line in both places.
template class cBasicTextArray<char, 0>;
template class cBasicTextArray<char16_t, 7>;

// Overridden so that CloneAs is given the derived type and not the template base.
cArray* cTextArray::Clone() const { return CloneAs(*this); }

cArray* cWTextArray::Clone() const { return CloneAs(*this); }

}  // namespace core
