// Text arrays: each element is the offset of its text in the array's own
// text pool (-1: no text).  cTextArray keeps 8-bit texts, cWTextArray wide
// (UTF-16) texts.  Searches and sorting compare case-insensitively through
// the library's case table (for wide texts: on the characters below 256).
#pragma once

#include "core/classlib/array.h"

#include <string>
#include <string_view>
#include <vector>

namespace core {

template <typename CharT, int Code>
class cBasicTextArray : public cArray {
public:
    using Char = CharT;

    cBasicTextArray();
    // The text arguments are NUL-terminated strings of CharT, passed as the
    // element pointer; a null text is stored as an empty text.
    void CopyFrom(const cArray& other) override;
    void Clear() override;
    int Add(const void* text) override;
    // Not found: the insertion index in any case (*notFound = 1 when given).
    int BinarySearch(const void* text, int* notFound) const override;
    int Find(const void* text, int start) const override;
    // Prefix search over count characters (-1: the whole text); with an order
    // position k looks at element order(k) and k is returned.
    int FindOrdered(const void* text, int start, int count, const cAssortment* order) const override;
    int FindKeyword(const void* text, int start, int count, char terminator, const cAssortment* order) const override;
    int InsertAt(const void* text, int index) override;
    void RemoveAt(int index) override;
    int SetAt(const void* text, int index) override;
    // The text, null for an element without text or an index out of range.
    const void* GetAt(int index) const override;
    int TypeCode() const override { return Code; }
    int SortedInsert(const void* text) override;
    cArray* Clone() const override;

    const CharT* Text(int index) const { return static_cast<const CharT*>(GetAt(index)); }
    int PoolUsed() const { return poolUsed_; }
    int PoolCapacity() const { return static_cast<int>(pool_.size() * sizeof(CharT)); }

private:
    static int Compare(const CharT* a, const CharT* b);
    // The first position k >= start whose text (element order(k)) matches.
    template <typename Match>
    int ScanOrdered(int start, const cAssortment* order, Match match) const;
    void ResetPool();
    std::int32_t OffsetAt(int index) const;

    std::vector<CharT> pool_;  // size() is the capacity in characters
    int poolUsed_ = 0;         // bytes in use
};

class cTextArray : public cBasicTextArray<char, 0> {
public:
    cArray* Clone() const override;
    int AddText(const char* text) { return Add(text); }
};

class cWTextArray : public cBasicTextArray<char16_t, 7> {
public:
    cArray* Clone() const override;
};

extern template class cBasicTextArray<char, 0>;
extern template class cBasicTextArray<char16_t, 7>;

}  // namespace core
