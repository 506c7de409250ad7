// cArray: the growable array of fixed-size elements of the class library,
// and the family of arrays with a fixed element type.
//
// Elements are handled by pointer: the operations take the address of an
// element value and copy element-size bytes from it.  Every class carries a
// type code (TypeCode()) that the tables use to pick a column's cell array:
//   0 text, 1 byte, 2 word, 3 32-bit, 4 table, 5 multitude, 6 point,
//   7 wide text, 8 GUID, 9 double, 10 interface, 12 array.
// Invalid indexes make the operations do nothing and return a neutral value.
#pragma once

#include "core/classlib/object.h"

#include <cstdint>
#include <vector>

namespace core {

class cAssortment;

class cArray : public cObject {
public:
    cArray();
    ~cArray() override;
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    // Copies element size, fill byte, contents and count.  Arrays of another
    // type code are refused (nothing changes).
    virtual void CopyFrom(const cArray& other);
    // 16 bytes of fill bytes, count 0, the class's element size.
    virtual void Clear();
    // Appends; the new element's index, -1 when nothing was added.
    virtual int Add(const void* element);
    // Binary search over ascending elements.  Found: the index, *notFound = 0.
    // Not found: *notFound = 1 and the insertion index, or -1 when notFound
    // is null.
    virtual int BinarySearch(const void* key, int* notFound) const;
    // First index >= start whose element equals the key; -1.
    virtual int Find(const void* key, int start) const;
    virtual int FindOrdered(const void* key, int start, int count, const cAssortment* order) const;
    virtual int FindKeyword(const void* key, int start, int count, char terminator, const cAssortment* order) const;
    virtual int DecrementAbove(std::uint32_t value, std::uint32_t amount);
    // Inserts at index; an index beyond the end also creates the gap elements,
    // which hold the fill byte.  Returns the count.
    virtual int InsertAt(const void* element, int index);
    virtual void RemoveAt(int index);
    // Overwrites an element, or inserts when index >= count; returns the count.
    virtual int SetAt(const void* element, int index);
    // The element, null outside 0..count-1.  Valid until the array changes.
    virtual const void* GetAt(int index) const;
    virtual cArray& Assign(const cArray& other);
    virtual int TypeCode() const;
    // Inserts at the position of the binary search; returns that index.
    virtual int SortedInsert(const void* element);
    virtual void Resize(int bytes);
    // A new array of the same class holding a copy of this one's elements
    // (owning arrays copy the objects they hold).
    virtual cArray* Clone() const;

    int Count() const { return count_; }
    int Capacity() const { return static_cast<int>(data_.size()); }
    int ElementSize() const { return elementSize_; }
    std::uint8_t FillByte() const { return fill_; }

protected:
    // Empties the array to a 16-byte buffer of fill bytes with elements of `size` bytes.
    void Reset(int size);
    void SetFillByte(std::uint8_t fill) { fill_ = fill; }
    // Compares an element with a key for the binary search: <0, 0, >0.  The
    // base compares unsigned integers of the element size.
    virtual int CompareForSearch(const void* element, const void* key) const;
    const std::uint8_t* ElementBytes(int index) const
    {
        return data_.data() + static_cast<std::size_t>(index) * elementSize_;
    }
    std::uint8_t* ElementBytes(int index) { return data_.data() + static_cast<std::size_t>(index) * elementSize_; }
    // Copies the raw buffer, count and sizes of another array of the same kind.
    void CopyRaw(const cArray& other);

    // A new A holding a copy of self (CopyFrom of A).
    template <typename A>
    static cArray* CloneAs(const A& self)
    {
        auto* copy = new A;
        copy->CopyFrom(self);
        return copy;
    }

    // Binary search over `count` ascending elements; compare(i) compares
    // element i with the key (<0, 0, >0).  Found: the index, *notFound = 0.
    // Not found: *notFound = 1 and the insertion index; without notFound the
    // insertion index when insertionWithoutFlag, else -1.
    template <typename Compare>
    static int SearchSorted(int count, Compare compare, int* notFound, bool insertionWithoutFlag)
    {
        int lo = 0;
        int hi = count - 1;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const int c = compare(mid);
            if (c == 0) {
                if (notFound) *notFound = 0;
                return mid;
            }
            if (c < 0)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        if (notFound)
            *notFound = 1;
        else if (!insertionWithoutFlag)
            return -1;
        return lo;
    }

private:
    std::vector<std::uint8_t> data_;  // size() is the capacity in bytes
    int count_ = 0;
    int elementSize_ = 4;
    std::uint8_t fill_ = 0;
};

// Creates an empty array of the class that a type code names (3: cUintArray,
// 11 or 12: cArrayArray); null for codes without a class.
cArray* NewArrayForType(int typeCode);

class cByteArray : public cArray {
public:
    cByteArray();
    void Clear() override;
    int TypeCode() const override { return 1; }
    cArray* Clone() const override;
    std::uint8_t GetByte(int i) const;
};

class cWordArray : public cArray {
public:
    cWordArray();
    void Clear() override;
    int TypeCode() const override { return 2; }
    cArray* Clone() const override;
    std::uint16_t GetWord(int i) const;
};

class cUintArray : public cArray {
public:
    cUintArray() = default;
    int Find(const void* key, int start) const override;
    // With an order: the first position k >= start whose element order(k)
    // equals the value; without one: Find().
    int FindOrdered(const void* key, int start, int count, const cAssortment* order) const override;
    int FindKeyword(const void* key, int start, int count, char terminator, const cAssortment* order) const override;
    // Lowers every element greater than value by amount; returns the count.
    int DecrementAbove(std::uint32_t value, std::uint32_t amount) override;
    cArray* Clone() const override;
    std::uint32_t GetValue(int i) const;
    int AddValue(std::uint32_t v) { return Add(&v); }
};

class cPointArray : public cArray {
public:
    cPointArray();
    void Clear() override;
    int TypeCode() const override { return 6; }
    cArray* Clone() const override;
    cPoint GetPoint(int i) const;
};

class cDoubleArray : public cArray {
public:
    cDoubleArray();
    void Clear() override;
    int TypeCode() const override { return 9; }
    cArray* Clone() const override;
    double GetDouble(int i) const;

protected:
    int CompareForSearch(const void* element, const void* key) const override;
};

class cGUIDArray : public cArray {
public:
    cGUIDArray();
    void Clear() override;
    int TypeCode() const override { return 8; }
    cArray* Clone() const override;
    // Binary search comparing bytes 8..15 of each element with an 8-byte key.
    int BinarySearchTail(const void* key8, int* notFound) const;
    Guid GetGuid(int i) const;

protected:
    int CompareForSearch(const void* element, const void* key) const override;
};

}  // namespace core
