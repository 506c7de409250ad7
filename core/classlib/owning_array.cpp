/*
 * Supplies the delete and copy steps of the owning arrays here, where cTable and cMultitude are
 * complete types, so that delete runs their destructors.
 */
#include "core/classlib/owning_array.h"

#include "core/classlib/multitude.h"
#include "core/classlib/table.h"

namespace core {

void TablePolicy::Release(cTable* p) { delete p; }
cTable* TablePolicy::Duplicate(const cTable* p) { return p->Clone(); }

void MultitudePolicy::Release(cMultitude* p) { delete p; }
cMultitude* MultitudePolicy::Duplicate(const cMultitude* p) { return new cMultitude(*p); }

void ArrayPolicy::Release(cArray* p) { delete p; }
// Clone is virtual, so the copy is made by the element's own array class.
cArray* ArrayPolicy::Duplicate(const cArray* p) { return p->Clone(); }

cArray* cTableArray::Clone() const { return CloneAs(*this); }
cArray* cMultitudeArray::Clone() const { return CloneAs(*this); }
cArray* cArrayArray::Clone() const { return CloneAs(*this); }
cArray* cIUnknownArray::Clone() const { return CloneAs(*this); }

}  // namespace core
