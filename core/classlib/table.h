// cTable: the in-memory table of the class library, a list of typed columns
// (cTableColumn) whose cells live in arrays of the cArray family.  A table is
// defined from a schema text or column by column, filled and read through the
// row cursor cRow, copied whole, and guarded by its own lock.
//
// Schema text: entries separated by ';', fields by ','.  Field 1 is the type
// (A array, B byte, D double, G GUID, M multitude, P point, T text or Tb
// table, U 32-bit or Un interface, W word or Wt wide text; matched on its
// first one or two letters, any case), field 2 the name, field 3 the title
// (default: the name) and field 4 a number (default 0).  Unknown types and
// entries without a name are skipped.
//
// Locking: the cell operations (ClearRows, RemoveColumn, DeleteRow,
// AppendValue, SetValue, InsertValue, GetValue, CopyFrom, ReadValue) hold the
// lock for the whole operation.  Columns are set up before a table is shared.
// GetValue hands back a pointer into the column that is valid only until the
// column changes; another thread reads cells with ReadValue (or the typed
// getters of cRow), which work on the cell while the lock is held.
//
// Cells of table, multitude and array columns own their objects: appending a
// pointer hands it to the table (when the call fails the caller keeps it).
#pragma once

#include "core/classlib/array.h"
#include "core/classlib/text.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace core {

class cAssortment;
class cTableColumn;

// Column type codes.
enum ColumnTypeCode : int {
    kColText = 0,
    kColByte = 1,
    kColWord = 2,
    kColUint = 3,
    kColTable = 4,
    kColMultitude = 5,
    kColPoint = 6,
    kColWideText = 7,
    kColGuid = 8,
    kColDouble = 9,
    kColInterface = 10,
    kColArray = 11,
};

class cTable : public cObject {
public:
    cTable();
    ~cTable() override;
    cTable(const cTable&) = delete;
    cTable& operator=(const cTable&) = delete;

    // Appends a column; its index.  A null title takes the name.
    virtual int AddColumn(int type, const char* name, const char* title = nullptr, std::int32_t number = 0);
    // 1, or 0 for a null schema.
    virtual int DefineFromSchema(const char* schema);
    virtual int ColumnCount() const;
    // Searches of a column (a plain table gives -1 for all of them).
    virtual int FindValue(const void* key);
    virtual int FindUint(std::uint32_t value, const cAssortment* order);
    virtual int FindTable(const cTable* table);
    virtual int FindKeyword(const char* text, char terminator, const cAssortment* order);
    virtual int FindFirst(const void* key);
    virtual int FindNext(const void* key);
    virtual int FindPrefixFirst(const char* text, const cAssortment* order);
    virtual int FindPrefixNext(const char* text, const cAssortment* order);
    // Binary search of the key in a column's cells; -1 when absent.
    virtual int FindSorted(int column, const void* key);
    virtual cText ColumnName(int i) const;
    virtual cText ColumnTitle(int i) const;
    virtual cText Name() const;
    virtual cText Title() const;
    virtual void SetName(const char* name, const char* title = nullptr);
    // The column's type code; 3 when out of range.
    virtual int ColumnType(int i) const;
    virtual void RecountRows();
    // Replaces this table's columns and cells by copies of the source's.
    // Objects held by table, multitude and array cells are copied too, so the
    // copy and the source never share them.  False for a null source.
    virtual bool CopyFrom(const cTable* source);
    virtual cTable& Assign(const cTable& source);
    virtual void ClearRows();
    // Deletes column i, or every column for -1 (then name and title too).
    virtual void RemoveColumn(int i);
    virtual void DeleteRow(int row);
    // Cell operations; values are passed by address (texts as the text itself).
    virtual int AppendValue(int column, const void* value, int* rowCount = nullptr);
    virtual bool SetValue(int column, int row, const void* value, int* rowCount = nullptr);
    virtual bool InsertValue(int column, int row, const void* value, int* rowCount = nullptr);
    virtual const void* GetValue(int column, int row);
    // A new table of the same kind holding a copy of this one.
    virtual cTable* Clone() const;

    int RowCount() const { return rowCount_.load(); }
    std::int32_t Number() const { return number_; }
    void SetNumber(std::int32_t n) { number_ = n; }
    cTableColumn* Column(int i) const;
    int FoundRow() const { return foundRow_; }
    int FindPosition() const { return findPos_; }
    std::recursive_mutex& Lock() const { return lock_; }

    // Calls f(cell pointer, column type) while the table's lock is held; false
    // (f not called) when there is no such cell.  The pointer must not be kept.
    template <typename F>
    bool ReadValue(int column, int row, F&& f) const
    {
        std::lock_guard guard(lock_);
        const void* cell = CellAt(column, row);
        if (!cell) return false;
        f(cell, ColumnType(column));
        return true;
    }

protected:
    const void* CellAt(int column, int row) const;
    // Deletes the columns without taking the lock.
    void RemoveColumnsUnlocked(int i);

    std::unique_ptr<cArray> data_;  // the cells of a column; null for a plain table
    cText name_;
    cText title_;
    std::int32_t number_ = 0;
    std::atomic<int> rowCount_{0};
    std::vector<std::unique_ptr<cTableColumn>> columns_;
    int foundRow_ = -1;
    cText searchText_;
    int findPos_ = -1;
    mutable std::recursive_mutex lock_;
};

class cTableColumn : public cTable {
public:
    cTableColumn(int type, const char* name, const char* title = nullptr, std::int32_t number = 0);

    int Type() const { return type_; }
    cArray* Cells() const { return data_.get(); }
    int CellCount() const { return data_ ? data_->Count() : 0; }

    int FindValue(const void* key) override;
    int FindUint(std::uint32_t value, const cAssortment* order) override;
    int FindTable(const cTable* table) override;
    int FindKeyword(const char* text, char terminator, const cAssortment* order) override;
    int FindFirst(const void* key) override;
    int FindNext(const void* key) override;
    // Text columns: the first row (position in the order, when given) whose
    // cell starts with the text, case-insensitively.  Other columns take a
    // text of digits and look for an equal 32-bit cell.  The next search
    // starts after the found row and wraps around to the first row.
    int FindPrefixFirst(const char* text, const cAssortment* order) override;
    int FindPrefixNext(const char* text, const cAssortment* order) override;
    int FindSorted(int column, const void* key) override;
    cText ColumnName(int i) const override;
    cText ColumnTitle(int i) const override;
    void ClearRows() override;
    cTable* Clone() const override;

    int FindInterface(const IUnknown* pointer) const;
    int FindGuid(const Guid& key) const;

private:
    int PrefixSearch(const char* text, int start, const cAssortment* order) const;

    int type_;
};

}  // namespace core
