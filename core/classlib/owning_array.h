// Arrays of object pointers.  cTableArray, cMultitudeArray and cArrayArray
// own the objects whose pointers they hold: removing, replacing or clearing
// an element deletes its object, and so does the destructor.  cIUnknownArray
// holds one reference per interface and releases it instead.
//
// An element value of 0 or -1 (all bits set) means "no object".  Copies
// (CopyFrom, Assign, Clone) copy the objects themselves, so that every object
// has exactly one owner; interface arrays add a reference instead.  An owning
// array refuses to take a pointer it already holds.
#pragma once

#include "core/classlib/array.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace core {

class cTable;
class cMultitude;

// Pointer-sized element holding an object pointer; 0 and -1 hold no object.
inline bool IsObjectPointer(const void* p)
{
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return v != 0 && v != UINTPTR_MAX;
}

template <typename T, int Code, typename Policy>
class cOwningArray : public cArray {
public:
    cOwningArray() { Reset(sizeof(void*)); }
    ~cOwningArray() override { ReleaseAll(); }

    void CopyFrom(const cArray& other) override
    {
        if (this == &other || other.TypeCode() != Code) return;
        // The copies are made before our objects are released: `other` may
        // be one of them, or be held by one, and go with them.
        std::vector<T*> copies;
        copies.reserve(std::size_t(other.Count()));
        for (int i = 0; i < other.Count(); ++i) {
            const void* e = other.GetAt(i);
            T* p = e ? Load(e) : nullptr;
            T* copy = p;  // 0 and -1 stay as they are
            if (IsObjectPointer(p)) {
                try {
                    copy = Policy::Duplicate(p);
                } catch (const std::exception&) {
                    copy = nullptr;
                }
            }
            copies.push_back(copy);
        }
        ReleaseAll();
        for (T* copy : copies) cArray::InsertAt(&copy, Count());
    }
    void Clear() override { RemoveAt(-1); }
    int InsertAt(const void* element, int index) override
    {
        if (!element || index < 0) return Count();
        if (Policy::kUnique && Holds(Load(element))) return Count();
        return cArray::InsertAt(element, index);
    }
    // -1 releases every object and clears the array.
    void RemoveAt(int index) override
    {
        if (index == -1) {
            ReleaseAll();
            Reset(sizeof(void*));
            return;
        }
        if (index < 0 || index >= Count()) return;
        T* old = Object(index);
        cArray::RemoveAt(index);
        ReleaseOne(old);
    }
    int SetAt(const void* element, int index) override
    {
        if (!element || index < 0) return Count();
        if (index >= Count()) return InsertAt(element, index);
        T* old = Object(index);
        T* now = Load(element);
        if (old == now) return Count();  // storing the same object again changes nothing
        if (Policy::kUnique && Holds(now)) return Count();
        std::memcpy(ElementBytes(index), &now, sizeof now);
        ReleaseOne(old);
        return Count();
    }
    int TypeCode() const override { return Code; }
    cArray* Clone() const override = 0;

    // The object of element i, null for 0, -1 or an index out of range.
    T* GetObject(int i) const
    {
        T* p = Object(i);
        return IsObjectPointer(p) ? p : nullptr;
    }
    // Takes ownership of p; -1 (and p stays the caller's) when refused.
    int AddObject(T* p) { return Add(&p); }

protected:
    T* Object(int i) const
    {
        const void* e = cArray::GetAt(i);
        return e ? Load(e) : nullptr;
    }

private:
    static T* Load(const void* e)
    {
        T* p;
        std::memcpy(&p, e, sizeof p);
        return p;
    }
    bool Holds(T* p) const
    {
        if (!IsObjectPointer(p)) return false;
        for (int i = 0; i < Count(); ++i)
            if (Object(i) == p) return true;
        return false;
    }
    static void ReleaseOne(T* p)
    {
        if (!IsObjectPointer(p)) return;
        try {
            Policy::Release(p);
        } catch (...) {}
    }
    void ReleaseAll()
    {
        // Take the elements out first so that a destructor that looks back at
        // this array sees it already empty.
        std::vector<T*> objects;
        for (int i = 0; i < Count(); ++i)
            if (IsObjectPointer(Object(i))) objects.push_back(Object(i));
        Reset(sizeof(void*));
        for (T* p : objects) ReleaseOne(p);
    }
};

struct TablePolicy {
    static constexpr bool kUnique = true;
    static void Release(cTable* p);
    static cTable* Duplicate(const cTable* p);
};
struct MultitudePolicy {
    static constexpr bool kUnique = true;
    static void Release(cMultitude* p);
    static cMultitude* Duplicate(const cMultitude* p);
};
struct ArrayPolicy {
    static constexpr bool kUnique = true;
    static void Release(cArray* p);
    static cArray* Duplicate(const cArray* p);
};
struct InterfacePolicy {
    static constexpr bool kUnique = false;
    static void Release(IUnknown* p) { p->Release(); }
    static IUnknown* Duplicate(IUnknown* p)
    {
        p->AddRef();
        return p;
    }
};

class cTableArray final : public cOwningArray<cTable, 4, TablePolicy> {
public:
    cArray* Clone() const override;
};

class cMultitudeArray final : public cOwningArray<cMultitude, 5, MultitudePolicy> {
public:
    cArray* Clone() const override;
};

class cArrayArray final : public cOwningArray<cArray, 12, ArrayPolicy> {
public:
    cArray* Clone() const override;
};

// Interfaces are stored with the reference the caller hands over; copies of
// the array add one reference per interface.
class cIUnknownArray final : public cOwningArray<IUnknown, 10, InterfacePolicy> {
public:
    cArray* Clone() const override;
    IUnknown* GetInterface(int i) const { return GetObject(i); }
};

}  // namespace core
