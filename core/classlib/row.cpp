/*
 * Gives typed access to a cTable through a cursor. Typed writes first turn the value into a Cell
 * of the column's type and then hand its address to the table; reads get the cell's address and
 * type in a callback. An optional order maps positions to row numbers: First, Next and Last walk
 * positions, while reads use the row number in currentRow_. Searches hold the table's lock while
 * the column is searched and give it up before the cursor moves.
 */
#include "core/classlib/row.h"

#include "core/classlib/multitude.h"
#include "core/classlib/owning_array.h"
#include "core/classlib/text_array.h"
#include "core/classlib/unaligned.h"
#include "core/classlib/wide.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <vector>

namespace core {

namespace {

bool IsIntegerType(int t) { return t == kColByte || t == kColWord || t == kColUint; }

// atol with the value clamped to the 32-bit range instead of overflowing.
std::int32_t TextToLong(const char* text)
{
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    // "3000000000" gives 2147483647; text that does not start with a number gives 0.
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// The caller must have checked the type with IsIntegerType, as any other type is read as four
// bytes. The result is zero-extended, so a stored 0xFFFFFFFF comes back as 4294967295 and not as
// -1.
std::uint64_t IntegerCell(const void* p, int type)
{
    switch (type) {
    case kColByte: return LoadUnaligned<std::uint8_t>(p);
    case kColWord: return LoadUnaligned<std::uint16_t>(p);
    default: return LoadUnaligned<std::uint32_t>(p);
    }
}

}  // namespace

// --- cAssortment -----------------------------------------------------------------

cAssortment::~cAssortment() = default;

int cAssortment::Map(int position) const
{
    // A position beyond the order maps to itself. With an order of three rows, a fourth row added
    // later is reached at position 3.
    if (!order_ || position < 0 || position >= order_->Count()) return position;
    return static_cast<int>(order_->GetValue(position));
}

// The inverse of Map. A negative result means that the order does not hold the row, which
// MoveToRow handles.
int cAssortment::IndexOf(int row) const
{
    if (!order_) return row;
    const auto value = static_cast<std::uint32_t>(row);
    return order_->Find(&value, 0);
}

void cAssortment::Build(const cArray* cells)
{
    // The old order goes first, so missing cells or a type that cannot be ordered leave none, and
    // Map then returns each position unchanged.
    order_.reset();
    if (!cells) return;
    const int type = cells->TypeCode();
    const bool orderable = type == kColText || type == kColWideText || (type == kColUint && cells->ElementSize() == 4);
    if (!orderable) return;
    std::unique_ptr<cArray> sorted(NewArrayForType(type));
    auto order = std::make_unique<cUintArray>();
    static const char emptyText[1] = "";
    static const char16_t emptyWide[1] = u"";
    for (int i = 0; i < cells->Count(); ++i) {
        const void* cell = cells->GetAt(i);
        if (!cell) cell = type == kColWideText ? static_cast<const void*>(emptyWide) : emptyText;
        // Two arrays grow in step: sorted takes the cell, and order takes its row number at the
        // same index. If the cells "b", "a", "c" go in at 0, 0 and 2, order becomes 0, then 1 0,
        // then 1 0 2.
        const int index = sorted->SortedInsert(cell);
        const auto row = static_cast<std::uint32_t>(i);
        order->InsertAt(&row, index);
    }
    order_ = std::move(order);
}

// Must go with the deletion of the same row in the table, because the rows behind it move up by
// one. Removing row 0 from the order 2 0 1 leaves 2 1, which has to become 1 0.
void cAssortment::RemoveRow(int row)
{
    if (!order_ || row < 0) return;
    const auto value = static_cast<std::uint32_t>(row);
    const int pos = order_->Find(&value, 0);
    if (pos >= 0) order_->RemoveAt(pos);
    order_->DecrementAbove(value, 1);
}

// --- cell values -------------------------------------------------------------------

struct cRow::Cell {
    int type = -1;  // the column type the value is stored as; -1: no value
    // Holds any value that is not a text; the largest is the 16-byte Guid. Object columns keep the
    // pointer itself here.
    std::uint8_t bytes[16] = {};
    std::string text;
    std::u16string wide;

    // The address points into this Cell, so the Cell must live until the table call that uses it
    // has returned.
    const void* Ptr() const
    {
        if (type == kColText) return text.c_str();
        if (type == kColWideText) return wide.c_str();
        return bytes;
    }
    template <typename T>
    static Cell Of(int type, const T& v)
    {
        // The type code and T must agree in size, since readers pick the width from the code: a
        // byte for kColByte, a pointer for the object types.
        static_assert(sizeof(T) <= sizeof(bytes));
        Cell c;
        c.type = type;
        std::memcpy(c.bytes, &v, sizeof v);
        return c;
    }
    static Cell Text(const char* t)
    {
        Cell c;
        c.type = kColText;
        // A null text is stored as an empty one. It still counts as a value, unlike a Cell of type
        // -1.
        c.text = t ? t : "";
        return c;
    }
    static Cell Wide(const char16_t* t)
    {
        Cell c;
        c.type = kColWideText;
        c.wide = t ? t : u"";
        return c;
    }
};

// Returns a Cell of type -1 when the column cannot take the value. Append, Store and Insert refuse
// such a Cell, so the overloads below can pass the result straight on without a test.
cRow::Cell cRow::Convert(int column, const Cell& from) const
{
    if (!table_ || column < 0 || column >= table_->ColumnCount() || from.type < 0) return {};
    const int to = table_->ColumnType(column);
    // Pointers get through by this line alone, so a cTable pointer can reach a table column but
    // never an array, interface or number column.
    if (from.type == to) return from;
    if (IsIntegerType(from.type) && (IsIntegerType(to) || to == kColDouble)) {
        // A narrower column keeps the low bits: 300 from a word becomes 44 in a byte column.
        // Doubles are not turned into integers.
        const std::uint64_t v = IntegerCell(from.bytes, from.type);
        switch (to) {
        case kColByte: return Cell::Of(to, static_cast<std::uint8_t>(v));
        case kColWord: return Cell::Of(to, static_cast<std::uint16_t>(v));
        case kColUint: return Cell::Of(to, static_cast<std::uint32_t>(v));
        default: return Cell::Of(to, static_cast<double>(v));
        }
    }
    if (from.type == kColText && to == kColWideText) return Cell::Wide(AnsiToWide(from.text).c_str());
    if (from.type == kColWideText && to == kColText) return Cell::Text(WideToAnsi(from.wide).c_str());
    return {};
}

// Unlike Convert, this parses the text for the column's type. "12" is accepted for a kColUint
// column here, while Convert would refuse a text for it.
cRow::Cell cRow::ConvertText(int column, const char* text) const
{
    if (!table_ || column < 0 || column >= table_->ColumnCount()) return {};
    if (!text) text = "";
    const int to = table_->ColumnType(column);
    switch (to) {
    case kColText: return Cell::Text(text);
    case kColWideText: return Cell::Wide(AnsiToWide(text).c_str());
    case kColGuid: {
        Guid g;
        // A malformed id gives no value, whereas the number columns below take unreadable text as
        // 0.
        if (!Guid::FromString(text, &g)) return {};
        return Cell::Of(to, g);
    }
    case kColDouble: return Cell::Of(to, std::strtod(text, nullptr));
    // Clamping comes first and the cut to the column's width second, so "300" is stored as 44 and
    // "-1" as 255.
    case kColByte: return Cell::Of(to, static_cast<std::uint8_t>(TextToLong(text)));
    case kColWord: return Cell::Of(to, static_cast<std::uint16_t>(TextToLong(text)));
    case kColUint: return Cell::Of(to, static_cast<std::uint32_t>(TextToLong(text)));
    default:
        // Object, point and unknown columns take no text: a number written
        // into an owning column would later be deleted as an object.
        return {};
    }
}

int cRow::Append(int column, const Cell& cell)
{
    if (!table_ || cell.type < 0) return -1;
    const int index = table_->AppendValue(column, cell.Ptr(), &rowCount_);
    // The cursor follows the value to the index the table reports; a refused value leaves it where
    // it was.
    if (index >= 0) MoveTo(index);
    return index;
}

bool cRow::Store(int column, int row, const Cell& cell)
{
    if (!table_ || cell.type < 0) return false;
    // With an order set, the caller's row is a position in that order and is translated before the
    // table sees it.
    const int target = order_ ? order_->Map(row) : row;
    return table_->SetValue(column, target, cell.Ptr(), &rowCount_);
}

bool cRow::Insert(int column, const Cell& cell)
{
    if (!table_ || cell.type < 0) return false;
    // currentRow_ is already a row number of the table, so it is not mapped again.
    return table_->InsertValue(column, currentRow_, cell.Ptr(), &rowCount_);
}

// --- cRow ----------------------------------------------------------------------------

cRow::cRow(cTable* table)
{
    // Attach must come first, because First needs the table. With no table or no rows, First fails
    // and currentRow_ stays -1.
    Attach(table);
    First();
}

cRow::~cRow() = default;

void cRow::Attach(cTable* table)
{
    // The order holds row numbers of the previous table and would mean nothing for the new one.
    order_.reset();
    currentRow_ = -1;
    position_ = -1;
    table_ = table;
    rowCount_ = table ? table->RowCount() : 0;
}

// Takes the address of a value already in the column's stored form; no conversion or type check is
// made here.
int cRow::SetValues(int column, const void* value)
{
    if (!table_) return -1;
    const int index = table_->AppendValue(column, value, &rowCount_);
    if (index >= 0) MoveTo(index);
    return index;
}

// In these overloads the C++ argument type chooses the type code, and Convert fits it to the
// column. A value that does not fit gives -1 and adds nothing.
int cRow::SetValues(int column, std::uint8_t v) { return Append(column, Convert(column, Cell::Of(kColByte, v))); }
int cRow::SetValues(int column, std::uint16_t v) { return Append(column, Convert(column, Cell::Of(kColWord, v))); }
int cRow::SetValues(int column, std::uint32_t v) { return Append(column, Convert(column, Cell::Of(kColUint, v))); }
int cRow::SetValues(int column, const char* t) { return Append(column, Convert(column, Cell::Text(t))); }
int cRow::SetValues(int column, const char16_t* t) { return Append(column, Convert(column, Cell::Wide(t))); }
// If the column is not a table column, the pointer is not stored and the object remains the
// caller's.
int cRow::SetValues(int column, cTable* p) { return Append(column, Convert(column, Cell::Of(kColTable, p))); }
int cRow::SetValues(int column, IUnknown* p) { return Append(column, Convert(column, Cell::Of(kColInterface, p))); }
int cRow::SetValues(int column, cMultitude* p) { return Append(column, Convert(column, Cell::Of(kColMultitude, p))); }
int cRow::SetValues(int column, const cPoint& v) { return Append(column, Convert(column, Cell::Of(kColPoint, v))); }
int cRow::SetValues(int column, const Guid& v) { return Append(column, Convert(column, Cell::Of(kColGuid, v))); }
int cRow::SetValues(int column, double v) { return Append(column, Convert(column, Cell::Of(kColDouble, v))); }
int cRow::SetValues(int column, cArray* p) { return Append(column, Convert(column, Cell::Of(kColArray, p))); }

// Use this for text that has to be parsed; SetValues with a text fits text columns only.
int cRow::SetValuesText(int column, const char* text) { return Append(column, ConvertText(column, text)); }

bool cRow::SetCell(int column, int row, const void* value)
{
    if (!table_) return false;
    // The row is a position here too when an order is set, as in Store.
    const int target = order_ ? order_->Map(row) : row;
    return table_->SetValue(column, target, value, &rowCount_);
}

// These mirror the SetValues overloads but overwrite an existing cell and leave the cursor alone.
bool cRow::SetCell(int c, int r, std::uint8_t v) { return Store(c, r, Convert(c, Cell::Of(kColByte, v))); }
bool cRow::SetCell(int c, int r, std::uint16_t v) { return Store(c, r, Convert(c, Cell::Of(kColWord, v))); }
bool cRow::SetCell(int c, int r, std::uint32_t v) { return Store(c, r, Convert(c, Cell::Of(kColUint, v))); }
bool cRow::SetCell(int c, int r, const char* t) { return Store(c, r, Convert(c, Cell::Text(t))); }
bool cRow::SetCell(int c, int r, const char16_t* t) { return Store(c, r, Convert(c, Cell::Wide(t))); }
bool cRow::SetCell(int c, int r, cTable* p) { return Store(c, r, Convert(c, Cell::Of(kColTable, p))); }
bool cRow::SetCell(int c, int r, IUnknown* p) { return Store(c, r, Convert(c, Cell::Of(kColInterface, p))); }
bool cRow::SetCell(int c, int r, cMultitude* p) { return Store(c, r, Convert(c, Cell::Of(kColMultitude, p))); }
bool cRow::SetCell(int c, int r, const cPoint& v) { return Store(c, r, Convert(c, Cell::Of(kColPoint, v))); }
bool cRow::SetCell(int c, int r, const Guid& v) { return Store(c, r, Convert(c, Cell::Of(kColGuid, v))); }
bool cRow::SetCell(int c, int r, double v) { return Store(c, r, Convert(c, Cell::Of(kColDouble, v))); }
bool cRow::SetCell(int c, int r, cArray* p) { return Store(c, r, Convert(c, Cell::Of(kColArray, p))); }

bool cRow::SetCellText(int column, int row, const char* text) { return Store(column, row, ConvertText(column, text)); }

bool cRow::InsertCell(int column, const void* value)
{
    if (!table_) return false;
    // The value goes in at the cursor's row, so a successful move has to come before this call.
    return table_->InsertValue(column, currentRow_, value, &rowCount_);
}

bool cRow::InsertCell(int c, std::uint8_t v) { return Insert(c, Convert(c, Cell::Of(kColByte, v))); }
bool cRow::InsertCell(int c, std::uint16_t v) { return Insert(c, Convert(c, Cell::Of(kColWord, v))); }
bool cRow::InsertCell(int c, std::uint32_t v) { return Insert(c, Convert(c, Cell::Of(kColUint, v))); }
bool cRow::InsertCell(int c, const char* t) { return Insert(c, Convert(c, Cell::Text(t))); }
bool cRow::InsertCell(int c, const char16_t* t) { return Insert(c, Convert(c, Cell::Wide(t))); }
bool cRow::InsertCell(int c, cTable* p) { return Insert(c, Convert(c, Cell::Of(kColTable, p))); }
bool cRow::InsertCell(int c, IUnknown* p) { return Insert(c, Convert(c, Cell::Of(kColInterface, p))); }
bool cRow::InsertCell(int c, cMultitude* p) { return Insert(c, Convert(c, Cell::Of(kColMultitude, p))); }
bool cRow::InsertCell(int c, const cPoint& v) { return Insert(c, Convert(c, Cell::Of(kColPoint, v))); }
bool cRow::InsertCell(int c, const Guid& v) { return Insert(c, Convert(c, Cell::Of(kColGuid, v))); }
bool cRow::InsertCell(int c, double v) { return Insert(c, Convert(c, Cell::Of(kColDouble, v))); }
bool cRow::InsertCell(int c, cArray* p) { return Insert(c, Convert(c, Cell::Of(kColArray, p))); }

bool cRow::InsertCellText(int column, const char* text) { return Insert(column, ConvertText(column, text)); }

void cRow::DeleteRow()
{
    if (!table_ || currentRow_ < 0) return;
    {
        std::lock_guard guard(table_->Lock());
        // Another cRow on the same table may have removed rows since the last move, so the row is
        // tested again. The test, the deletion and the repair of the order share one lock, which
        // keeps the row number valid throughout.
        if (currentRow_ < table_->RowCount()) {
            table_->DeleteRow(currentRow_);
            if (order_) order_->RemoveRow(currentRow_);
        }
    }
    // No row is current now. Since position_ is -1, the next call of Next goes to position 0.
    currentRow_ = -1;
    position_ = -1;
    rowCount_ = table_->RowCount();
}

int cRow::FindPrefixFirst(int column, const char* text)
{
    // Returns the column's result without moving the cursor.
    return InColumn(column, [&](cTableColumn* col) { return col->FindPrefixFirst(text, order_.get()); });
}

int cRow::FindPrefixNext(int column, const char* text)
{
    return InColumn(column, [&](cTableColumn* col) { return col->FindPrefixNext(text, order_.get()); });
}

// Without a table, or for a point column, the text stays empty. FindWhere and FindByKey compare
// against this form, so a change of format changes what they match.
cText cRow::GetAsText(int column) const
{
    cText out;
    if (!table_) return out;
    table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
        switch (type) {
        case kColText: out.Assign(static_cast<const char*>(p)); break;
        case kColByte: out.Format("%u", static_cast<unsigned>(LoadUnaligned<std::uint8_t>(p))); break;
        case kColWord: out.Format("%u", static_cast<unsigned>(LoadUnaligned<std::uint16_t>(p))); break;
        // Printed as signed: 4294967295 appears as -1 here, although GetUint returns 4294967295.
        case kColUint: out.Format("%d", LoadUnaligned<std::int32_t>(p)); break;
        case kColTable:
        case kColMultitude:
        case kColInterface:
        case kColArray: out.Format("%lld", static_cast<long long>(LoadUnaligned<std::intptr_t>(p))); break;
        case kColWideText: out.Assign(WideToAnsi(static_cast<const char16_t*>(p)).c_str()); break;
        case kColGuid: out.Assign(LoadUnaligned<Guid>(p).ToString().c_str()); break;
        // Six significant digits are kept, so 1234567 reads as 1.23457e+06.
        case kColDouble: out.Format("%g", LoadUnaligned<double>(p)); break;
        default: break;
        }
    });
    return out;
}

int cRow::ColumnCount() const { return table_ ? table_->ColumnCount() : 0; }

// Asks the table instead of returning rowCount_, which can be out of date after changes made
// through another cRow.
int cRow::RowCount() const { return table_ ? table_->RowCount() : 0; }

bool cRow::MoveTo(int position)
{
    if (position < 0 || !table_) return false;
    // Set before the range test, so a failed move past the end still changes it. With three rows,
    // Next from position 2 leaves position_ at 3 while reads stay on the last row.
    position_ = position;
    rowCount_ = table_->RowCount();
    if (position >= rowCount_) return false;
    const int row = order_ ? order_->Map(position) : position;
    // If the order names a row that the table no longer has, the position itself is used as the
    // row.
    currentRow_ = (row >= 0 && row < rowCount_) ? row : position;
    return true;
}

bool cRow::MoveToRow(int row)
{
    if (row < 0) return false;
    // With the order 2 0 1, row 2 is found at position 0, and MoveTo maps that back to row 2. A
    // row added after the order was built is not in it and uses its own number as position.
    int position = order_ ? order_->IndexOf(row) : row;
    if (position < 0) position = row;
    return MoveTo(position);
}

// IndexOfText searches without the order and gives a row number, hence MoveToRow. FindInt and
// FindKeyword pass the order along and move by position.
bool cRow::FindText(int column, const char* text) { return MoveToRow(IndexOfText(column, text)); }

bool cRow::FindInt(int column, std::uint32_t value)
{
    const int position = IndexOfInt(column, value);
    return position >= 0 && MoveTo(position);
}

bool cRow::FindKeyword(int column, const char* text, char terminator)
{
    // Without a terminator the whole cell has to match, so the plain text search is used.
    if (terminator == '\0') return FindText(column, text);
    const int position = IndexOfKeyword(column, text, terminator);
    return position >= 0 && MoveTo(position);
}

bool cRow::First() { return MoveTo(0); }
bool cRow::Next() { return MoveTo(position_ + 1); }
// For an empty table this asks for position -1, which MoveTo refuses without changing anything.
bool cRow::Last() { return MoveTo(RowCount() - 1); }

template <typename F>
int cRow::InColumn(int column, F search) const
{
    if (!table_ || !table_->Column(column)) return -1;
    // The lock lasts until the search has returned, so the callable must not keep the column
    // pointer for later use.
    std::lock_guard guard(table_->Lock());
    return search(table_->Column(column));
}

int cRow::IndexOfText(int column, const char* text) const
{
    if (!table_ || !table_->Column(column)) return -1;
    // The key must have the form the column stores, such as a parsed Guid for a Guid column. Text
    // that cannot be parsed that way is reported as not found.
    const Cell key = ConvertText(column, text);
    if (key.type < 0) return -1;
    std::lock_guard guard(table_->Lock());
    return table_->Column(column)->FindValue(key.Ptr());
}

int cRow::IndexOfInt(int column, std::uint32_t value) const
{
    return InColumn(column, [&](cTableColumn* col) { return col->FindUint(value, order_.get()); });
}

int cRow::IndexOfTable(int column, const cTable* table) const
{
    return InColumn(column, [&](cTableColumn* col) { return col->FindTable(table); });
}

int cRow::IndexOfValue(int column, IUnknown* unknown) const
{
    // The cell stores the pointer itself, so the search gets the address of the pointer, just as
    // it gets the address of the Guid below.
    return InColumn(column, [&](cTableColumn* col) { return col->FindSorted(column, &unknown); });
}

int cRow::IndexOfValue(int column, const Guid& guid) const
{
    return InColumn(column, [&](cTableColumn* col) { return col->FindSorted(column, &guid); });
}

int cRow::IndexOfKeyword(int column, const char* text, char terminator) const
{
    return InColumn(column, [&](cTableColumn* col) { return col->FindKeyword(text, terminator, order_.get()); });
}

int cRow::FindWhere(int column, const void* key, int otherColumn, const char* text)
{
    if (!table_ || !table_->Column(column) || !key) return -1;
    // An otherColumn of -1 or a null text means that there is no second condition, and the first
    // match is returned.
    if (otherColumn != -1 && text && !table_->Column(otherColumn)) return -1;
    cTableColumn* col = table_->Column(column);
    int row;
    {
        std::lock_guard guard(table_->Lock());
        row = col->FindFirst(key);
    }
    if (row < 0 || !MoveToRow(row)) return -1;
    if (otherColumn == -1 || !text) return row;
    // The test reads the cursor's row, so each candidate must be moved to before it. When the
    // candidates run out, the result is -1 and the cursor stays on the last one tried.
    while (!GetAsText(otherColumn).EqualsNoCase(text)) {
        {
            std::lock_guard guard(table_->Lock());
            row = col->FindNext(key);
        }
        if (row < 0 || !MoveToRow(row)) return -1;
    }
    return row;
}

int cRow::FindByKey(const char* keys)
{
    if (!keys || !table_) return -1;
    cText all(keys);
    all.SetDelimiters(";");
    std::vector<cText> parts;
    // The list ends at the first empty token. "A;B" gives two keys, compared with columns 0 and 1.
    for (cText key = all.NextToken(1); !key.IsEmpty(); key = all.NextToken(1)) parts.push_back(key);
    if (parts.empty() || ColumnCount() < static_cast<int>(parts.size())) return -1;
    // The first key is looked for in column 0 as that column stores it.
    const Cell first = ConvertText(0, parts[0].c_str());
    if (first.type < 0) return -1;
    cTableColumn* col = table_->Column(0);
    int row;
    {
        std::lock_guard guard(table_->Lock());
        row = col->FindFirst(first.Ptr());
    }
    while (row >= 0 && MoveToRow(row)) {
        bool all_equal = true;
        // Starts at 1 because the column search has already matched the first key.
        for (std::size_t i = 1; i < parts.size() && all_equal; ++i)
            all_equal = GetAsText(static_cast<int>(i)).EqualsNoCase(parts[i].c_str());
        if (all_equal) return row;
        // This guard ends with the loop body, so the lock is free again before MoveToRow runs in
        // the loop condition.
        std::lock_guard guard(table_->Lock());
        row = col->FindNext(first.Ptr());
    }
    return -1;
}

// The key must be in the column's stored form. The result is a row number, not a position, even
// when an order is set.
int cRow::FindNext(int column, const void* key)
{
    if (!table_ || !table_->Column(column)) return -1;
    int row;
    {
        std::lock_guard guard(table_->Lock());
        row = table_->Column(column)->FindNext(key);
    }
    if (row < 0 || !MoveToRow(row)) return -1;
    return row;
}

void cRow::RemoveColumn(int i)
{
    // An order built from this column stays in use, as it holds row numbers and not cells.
    if (table_) table_->RemoveColumn(i);
}

template <typename T>
T cRow::ReadNumber(int column) const
{
    T out{};
    if (!table_) return out;
    table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
        // Integer columns convert to any T, cut to its width. A double column is read for
        // floating-point T alone, so GetUint on it gives 0.
        if (IsIntegerType(type))
            out = static_cast<T>(IntegerCell(p, type));
        else if (type == kColDouble && std::is_floating_point_v<T>)
            out = static_cast<T>(LoadUnaligned<double>(p));
    });
    return out;
}

template <typename T>
T* cRow::ReadPointer(int column, int wanted) const
{
    T* out = nullptr;
    if (!table_) return out;
    table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
        // The type must match exactly, otherwise bytes of another kind would be taken for an
        // address.
        if (type == wanted) {
            T* v = LoadUnaligned<T*>(p);
            // The stored marks 0 and -1 both come back as null. A real object still belongs to the
            // column, and no reference is added for interfaces.
            out = IsObjectPointer(v) ? v : nullptr;
        }
    });
    return out;
}

std::uint8_t cRow::GetByte(int column) const { return ReadNumber<std::uint8_t>(column); }
std::uint16_t cRow::GetWord(int column) const { return ReadNumber<std::uint16_t>(column); }
std::uint32_t cRow::GetUint(int column) const { return ReadNumber<std::uint32_t>(column); }
double cRow::GetDouble(int column) const { return ReadNumber<double>(column); }

cText cRow::GetText(int column) const
{
    cText out;
    if (table_)
        table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
            // Other column types give an empty text here; GetAsText is the one that formats them.
            if (type == kColText) out.Assign(static_cast<const char*>(p));
        });
    return out;
}

std::optional<std::u16string> cRow::GetWideText(int column) const
{
    // No value means a wrong type or no cell, which keeps that apart from a stored empty text.
    std::optional<std::u16string> out;
    if (table_)
        table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
            if (type == kColWideText) out.emplace(static_cast<const char16_t*>(p));
        });
    return out;
}

cTable* cRow::GetTable(int column) const { return ReadPointer<cTable>(column, kColTable); }
IUnknown* cRow::GetInterface(int column) const { return ReadPointer<IUnknown>(column, kColInterface); }
cMultitude* cRow::GetMultitude(int column) const { return ReadPointer<cMultitude>(column, kColMultitude); }
cArray* cRow::GetArray(int column) const { return ReadPointer<cArray>(column, kColArray); }

cPoint cRow::GetPoint(int column) const
{
    cPoint out;
    if (table_)
        table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
            // A mismatch leaves the point at 0, 0, which cannot be told from a stored 0, 0.
            if (type == kColPoint) out = LoadUnaligned<cPoint>(p);
        });
    return out;
}

Guid cRow::GetGuid(int column) const
{
    Guid out;
    if (table_)
        table_->ReadValue(column, currentRow_, [&](const void* p, int type) {
            if (type == kColGuid) out = LoadUnaligned<Guid>(p);
        });
    return out;
}

void cRow::SetOrder(int column)
{
    order_.reset();
    if (!table_ || !table_->Column(column)) return;
    auto order = std::make_unique<cAssortment>();
    {
        std::lock_guard guard(table_->Lock());
        // The order is a snapshot, so later changes to cells do not sort it again.
        order->Build(table_->Column(column)->Cells());
    }
    // The cursor is not moved: reads stay on the same row, while position_ keeps its number from
    // before until the next move.
    order_ = std::move(order);
}

int cRow::ColumnIndex(const char* name) const
{
    if (!table_ || !name) return -1;
    for (int i = 0; i < table_->ColumnCount(); ++i)
        if (std::strcmp(table_->ColumnName(i).c_str(), name) == 0) return i;
    return -1;
}

int cRow::ColumnIndexByTitle(const char* title) const
{
    if (!table_ || !title) return -1;
    for (int i = 0; i < table_->ColumnCount(); ++i)
        if (std::strcmp(table_->ColumnTitle(i).c_str(), title) == 0) return i;
    return -1;
}

cText cRow::ColumnName(int i) const { return table_ ? table_->ColumnName(i) : cText(); }
cText cRow::ColumnTitle(int i) const { return table_ ? table_->ColumnTitle(i) : cText(); }

void cRow::ClearTable()
{
    if (!table_) return;
    try {
        table_->ClearRows();
    } catch (...) {}
    rowCount_ = 0;
}

// Without a table the answer is kColUint, so it does not show that the table is missing.
int cRow::ColumnType(int i) const { return table_ ? table_->ColumnType(i) : kColUint; }

std::int32_t cRow::ColumnNumber(int i) const
{
    const cTableColumn* col = table_ ? table_->Column(i) : nullptr;
    // A missing column also reads as 0; SetColumnNumber tells the two apart by returning false.
    return col ? col->Number() : 0;
}

bool cRow::SetColumnNumber(int i, std::int32_t value)
{
    cTableColumn* col = table_ ? table_->Column(i) : nullptr;
    if (!col) return false;
    col->SetNumber(value);
    return true;
}

}  // namespace core
