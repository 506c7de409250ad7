/*
 * Keeps a table as a list of typed columns, each owning one cell array, so a row is just the same
 * index in every array. The table calls that change cells take the table's lock, look up the
 * column, pass the address of the value to its array, and then bring the shared row count up to
 * date. Columns may differ in length, and the row count follows the longest one. A column is
 * itself a table object: the one-argument searches find nothing on a plain table and do their work
 * in the column's versions, which remember the last hit for the "next" calls.
 */
#include "core/classlib/table.h"

#include "core/classlib/owning_array.h"
#include "core/classlib/row.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace core {

namespace {

// The column type of a schema type word; -1 for an unknown word.
int SchemaType(const cText& word)
{
    const auto first = static_cast<char>(FoldCase(static_cast<unsigned char>(word.CharAt(0))));
    const auto second = static_cast<char>(FoldCase(static_cast<unsigned char>(word.CharAt(1))));
    // Only the first two letters decide, so "uint" gives a 32-bit column but "unsigned", with its
    // N, an interface column. W gives wide text only when T follows; any other W word is a 16-bit
    // column.
    switch (first) {
    case 'A': return kColArray;
    case 'B': return kColByte;
    case 'D': return kColDouble;
    case 'G': return kColGuid;
    case 'M': return kColMultitude;
    case 'P': return kColPoint;
    case 'T': return (second != '\0' && second != 'E') ? kColTable : kColText;
    case 'U': return second == 'N' ? kColInterface : kColUint;
    case 'W': return second == 'T' ? kColWideText : kColWord;
    default: return -1;
    }
}

// Cells of these types are pointers to objects the table owns, which is why SetValue checks that
// the very pointer it was given arrived.
bool IsOwningType(int type) { return type == kColTable || type == kColMultitude || type == kColArray; }

}  // namespace

// --- cTable -------------------------------------------------------------------

cTable::cTable() = default;

cTable::~cTable() = default;

// The new column starts without cells even when the table already has rows, so the first append to
// it lands at index 0. Returns the new index, or -1 when building the column throws.
int cTable::AddColumn(int type, const char* name, const char* title, std::int32_t number)
{
    try {
        columns_.push_back(std::make_unique<cTableColumn>(type, name, title, number));
    } catch (...) {
        return -1;
    }
    return static_cast<int>(columns_.size()) - 1;
}

// Entries are split by semicolons and their fields by commas: type, name, title, number.
// "uint,id,Key,3;text,city" makes a 32-bit column "id" titled "Key" with number 3, then a text
// column titled "city" like its name. The columns are added to those already there. The result is
// 0 only for a null schema; skipped entries still give 1.
int cTable::DefineFromSchema(const char* schema)
{
    if (!schema) return 0;
    cText entries(schema);
    entries.SetDelimiters(";");
    const int count = entries.TokenCount();
    for (int e = 0; e < count; ++e) {
        cText entry = entries.NextToken(1);
        entry.SetDelimiters(",");
        const cText typeWord = entry.NextToken(1);
        const cText name = entry.NextToken(1);
        const cText title = entry.NextToken(1);
        const cText number = entry.NextToken(1);
        const int type = SchemaType(typeWord);
        // A skipped entry leaves no gap: the columns after it get an index one lower than their
        // place in the schema.
        if (type < 0 || name.IsEmpty()) continue;
        AddColumn(type, name.c_str(), title.IsEmpty() ? name.c_str() : title.c_str(), number.ToInt());
    }
    return 1;
}

int cTable::ColumnCount() const { return static_cast<int>(columns_.size()); }

int cTable::FindValue(const void*) { return -1; }
int cTable::FindUint(std::uint32_t, const cAssortment*) { return -1; }
int cTable::FindTable(const cTable*) { return -1; }
int cTable::FindKeyword(const char*, char, const cAssortment*) { return -1; }
int cTable::FindFirst(const void*) { return -1; }
int cTable::FindNext(const void*) { return -1; }
int cTable::FindPrefixFirst(const char*, const cAssortment*) { return -1; }
int cTable::FindPrefixNext(const char*, const cAssortment*) { return -1; }

// The column's cells must already be in the order BinarySearch expects, since nothing here sorts
// or checks them.
int cTable::FindSorted(int column, const void* key)
{
    cTableColumn* col = Column(column);
    if (!col || !col->Cells() || !key) return -1;
    // Starts as "not found", and the index counts as a hit only once the search has cleared the
    // flag.
    int notFound = 1;
    const int index = col->Cells()->BinarySearch(key, &notFound);
    return notFound ? -1 : index;
}

cText cTable::ColumnName(int i) const
{
    const cTableColumn* col = Column(i);
    return col ? col->name_ : cText();
}

cText cTable::ColumnTitle(int i) const
{
    const cTableColumn* col = Column(i);
    return col ? col->title_ : cText();
}

cText cTable::Name() const { return name_; }
cText cTable::Title() const { return title_; }

void cTable::SetName(const char* name, const char* title)
{
    name_.Assign(name ? name : "");
    title_.Assign(title ? title : (name ? name : ""));
}

int cTable::ColumnType(int i) const
{
    const cTableColumn* col = Column(i);
    // A bad index reads as a 32-bit column, not as an error, so check the index first where the
    // difference matters.
    return col ? col->Type() : kColUint;
}

// Columns with 3, 5 and 2 cells give 5 rows. Takes no lock; the callers already hold it.
void cTable::RecountRows()
{
    int rows = 0;
    for (const auto& col : columns_) rows = std::max(rows, col->CellCount());
    rowCount_ = rows;
}

// Copies columns and cells but not the name and title, which end up empty; Clone adds them
// afterwards. A null source empties the table and returns false.
bool cTable::CopyFrom(const cTable* source)
{
    // Must come before the locking below, which would otherwise be given the same lock twice.
    if (source == this) return true;
    if (!source) {
        std::lock_guard guard(lock_);
        RemoveColumnsUnlocked(-1);
        return false;
    }
    // The copy is built in full before the old columns go: the source may
    // be held (directly or deeper) by one of them and die with them.
    std::vector<std::unique_ptr<cTableColumn>> fresh;
    int rows = 0;
    bool ok = true;
    {
        // Taking both locks in one step keeps two threads that copy a pair of tables in opposite
        // directions from blocking each other.
        std::scoped_lock guard(lock_, source->lock_);
        try {
            for (const auto& src : source->columns_) {
                auto col =
                    std::make_unique<cTableColumn>(src->Type(), src->name_.c_str(), src->title_.c_str(), src->number_);
                if (!col->data_ || !src->data_) throw std::runtime_error("column without cells");
                col->data_->Assign(*src->data_);
                col->rowCount_ = src->rowCount_.load();
                fresh.push_back(std::move(col));
            }
        } catch (const std::exception&) {
            fresh.clear();
            ok = false;
        }
        rows = source->rowCount_.load();
    }
    std::vector<std::unique_ptr<cTableColumn>> old;
    {
        std::lock_guard guard(lock_);
        // The old columns go in either case, so a failed copy leaves the table empty, not as it
        // was.
        old.swap(columns_);
        name_.Assign("");
        title_.Assign("");
        if (ok) columns_ = std::move(fresh);
        rowCount_ = ok ? rows : 0;
        if (!ok) RecountRows();
    }
    old.clear();  // outside the lock: may delete the source
    return ok;
}

// The result of the copy is dropped here; call CopyFrom where a failure has to be noticed.
cTable& cTable::Assign(const cTable& source)
{
    CopyFrom(&source);
    return *this;
}

void cTable::ClearRows()
{
    std::lock_guard guard(lock_);
    for (auto& col : columns_) col->ClearRows();
    rowCount_ = 0;
}

// The caller holds the lock. -1 drops all columns along with the name and title; any other index
// out of range removes nothing. The columns behind a removed one move down by one index, and the
// row count falls if the longest column went.
void cTable::RemoveColumnsUnlocked(int i)
{
    if (i == -1) {
        columns_.clear();
        name_.Assign("");
        title_.Assign("");
    } else if (i >= 0 && i < ColumnCount()) {
        columns_.erase(columns_.begin() + i);
    }
    RecountRows();
}

// Because -1 means all columns, a failed AddColumn result must not be passed on to this call.
void cTable::RemoveColumn(int i)
{
    std::lock_guard guard(lock_);
    RemoveColumnsUnlocked(i);
}

// The rows behind the deleted one move up by one, so a row order built earlier has to be
// renumbered too, as cAssortment::RemoveRow does.
void cTable::DeleteRow(int row)
{
    std::lock_guard guard(lock_);
    if (row < 0 || row >= rowCount_) return;
    for (auto& col : columns_) {
        try {
            if (col->data_) col->data_->RemoveAt(row);
        } catch (...) {
            break;
        }
    }
    RecountRows();
}

// Extends this one column only; a full row takes one append per column. With columns of 3 and 5
// cells, appending to the first returns index 3 and the row count stays 5. On failure rowCount is
// left untouched.
int cTable::AppendValue(int column, const void* value, int* rowCount)
{
    std::lock_guard guard(lock_);
    cTableColumn* col = Column(column);
    if (!col || !col->data_ || !value) return -1;
    int index = -1;
    try {
        index = col->data_->Add(value);
    } catch (...) {
        return -1;
    }
    if (index < 0) return -1;
    rowCount_ = std::max(rowCount_.load(), index + 1);
    if (rowCount) *rowCount = rowCount_;
    return index;
}

bool cTable::SetValue(int column, int row, const void* value, int* rowCount)
{
    std::lock_guard guard(lock_);
    cTableColumn* col = Column(column);
    if (!col || !col->data_ || !value || row < 0) return false;
    cArray* cells = col->data_.get();
    try {
        cells->SetAt(value, row);
    } catch (...) {
        return false;
    }
    // Success is judged from the array afterwards. For owning types the slot must also hold the
    // same pointer, so true tells the caller that the table has it.
    bool stored = row < cells->Count();
    if (stored && IsOwningType(col->Type())) stored = std::memcmp(cells->GetAt(row), value, sizeof(void*)) == 0;
    rowCount_ = std::max(rowCount_.load(), cells->Count());
    if (rowCount) *rowCount = rowCount_;
    return stored;
}

// Only this column shifts, so inserting a whole row takes one insert at the same index in each
// column.
bool cTable::InsertValue(int column, int row, const void* value, int* rowCount)
{
    std::lock_guard guard(lock_);
    cTableColumn* col = Column(column);
    if (!col || !col->data_ || !value || row < 0) return false;
    cArray* cells = col->data_.get();
    const int before = cells->Count();
    try {
        // An exception is swallowed here because the comparison of cell counts below decides the
        // result.
        cells->InsertAt(value, row);
    } catch (...) {}
    rowCount_ = std::max(rowCount_.load(), cells->Count());
    if (rowCount) *rowCount = rowCount_;
    return cells->Count() > before;
}

// The lock is released on return and does not cover reading through the pointer.
const void* cTable::GetValue(int column, int row)
{
    std::lock_guard guard(lock_);
    return CellAt(column, row);
}

// Takes no lock, so a caller that holds it can find a cell and copy it before letting go.
const void* cTable::CellAt(int column, int row) const
{
    const cTableColumn* col = Column(column);
    if (!col || !col->data_) return nullptr;
    return col->data_->GetAt(row);
}

cTable* cTable::Clone() const
{
    auto* copy = new cTable;
    if (!copy->CopyFrom(this)) {
        delete copy;
        return nullptr;
    }
    // Locked only now because CopyFrom takes this table's lock itself.
    std::lock_guard guard(lock_);
    copy->name_ = name_;
    copy->title_ = title_;
    copy->number_ = number_;
    return copy;
}

// Returns null for a bad index, which the callers test for. Columns are held by pointer, so the
// result stays valid when AddColumn grows the list, but not once the column is removed or replaced
// by CopyFrom.
cTableColumn* cTable::Column(int i) const
{
    if (i < 0 || i >= ColumnCount()) return nullptr;
    return columns_[static_cast<std::size_t>(i)].get();
}

// --- cTableColumn ---------------------------------------------------------------

cTableColumn::cTableColumn(int type, const char* name, const char* title, std::int32_t number) : type_(type)
{
    // The range test relies on the type constants running without a gap from kColText to
    // kColArray. Any other type gets a plain cArray, so data_ is set in every case.
    cArray* cells = (type >= kColText && type <= kColArray) ? NewArrayForType(type) : nullptr;
    data_.reset(cells ? cells : new cArray);
    name_.Assign(name ? name : "");
    title_.Assign(title ? title : name_.c_str());
    number_ = number;
}

int cTableColumn::FindValue(const void* key) { return data_->Find(key, 0); }

int cTableColumn::FindUint(std::uint32_t value, const cAssortment* order)
{
    // The key is the address of a 32-bit value, so it may only be compared with cells of that
    // type.
    if (type_ != kColUint) return -1;
    return data_->FindOrdered(&value, 0, -1, order);
}

int cTableColumn::FindTable(const cTable* table)
{
    if (type_ != kColTable) return -1;
    // The cells are pointers, so the key is the address of the pointer, not the table it points
    // to.
    return data_->Find(&table, 0);
}

int cTableColumn::FindKeyword(const char* text, char terminator, const cAssortment* order)
{
    if (!text) return -1;
    return data_->FindKeyword(text, 0, static_cast<int>(std::strlen(text)), terminator, order);
}

int cTableColumn::FindFirst(const void* key)
{
    findPos_ = data_->Find(key, 0);
    return findPos_;
}

// Does not wrap: with cells 7, 3, 7, a search for 7 gives 0, then 2, then -1, and stays at -1
// until FindFirst runs again.
int cTableColumn::FindNext(const void* key)
{
    if (findPos_ == -1) return -1;
    findPos_ = data_->Find(key, findPos_ + 1);
    return findPos_;
}

int cTableColumn::PrefixSearch(const char* text, int start, const cAssortment* order) const
{
    if (type_ == kColText) return data_->FindOrdered(text, start, -1, order);
    // strtoull alone would accept leading blanks or a sign and stop quietly at the first letter.
    if (!IsDigits(text)) return -1;
    // Overflow is reported through errno, which success does not reset, so it is cleared first.
    // The range test then refuses numbers that fit 64 bits but not 32, such as 4294967296.
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE || v > UINT32_MAX) return -1;
    const auto value = static_cast<std::uint32_t>(v);
    return data_->FindOrdered(&value, start, -1, order);
}

int cTableColumn::FindPrefixFirst(const char* text, const cAssortment* order)
{
    if (!text || !*text) {
        // Forgetting the last hit makes the next FindPrefixNext start at the first row.
        foundRow_ = -1;
        return -1;
    }
    foundRow_ = PrefixSearch(text, 0, order);
    searchText_.Assign(text);
    return foundRow_;
}

// Goes on from the last hit even if the text has changed. With matches at 1 and 4 in natural
// order, calls after the hit at 1 give 4, then 1 again. Without a last hit the search already
// began at 0, so a second pass would be pointless.
int cTableColumn::FindPrefixNext(const char* text, const cAssortment* order)
{
    if (!text || !*text) return -1;
    int found = PrefixSearch(text, foundRow_ + 1, order);
    if (found == -1 && foundRow_ != -1) found = PrefixSearch(text, 0, order);  // wrap around to the first row
    foundRow_ = found;
    searchText_.Assign(text);
    return found;
}

// Ignores the column number and, unlike the table's version, searches from the first cell, so the
// cells need no order. The key is the address of an interface pointer or of a Guid, depending on
// the column's type.
int cTableColumn::FindSorted(int, const void* key)
{
    if (!key) return -1;
    if (type_ == kColInterface) return FindInterface(*static_cast<IUnknown* const*>(key));
    if (type_ == kColGuid) return FindGuid(*static_cast<const Guid*>(key));
    return -1;
}

// A fixed word, not name_; the table's ColumnName reads name_ directly.
cText cTableColumn::ColumnName(int) const { return cText("Column"); }
cText cTableColumn::ColumnTitle(int) const { return cText("Column"); }

void cTableColumn::ClearRows()
{
    data_->Clear();
    rowCount_ = 0;
}

// The caller owns the copy. The positions of running searches are not carried over.
cTable* cTableColumn::Clone() const
{
    auto* copy = new cTableColumn(type_, name_.c_str(), title_.c_str(), number_);
    copy->data_->Assign(*data_);
    copy->rowCount_ = rowCount_.load();
    return copy;
}

int cTableColumn::FindInterface(const IUnknown* pointer) const
{
    if (type_ != kColInterface) return -1;
    return data_->Find(&pointer, 0);
}

int cTableColumn::FindGuid(const Guid& key) const
{
    if (type_ != kColGuid) return -1;
    return data_->Find(&key, 0);
}

}  // namespace core
