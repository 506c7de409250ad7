// cRow: the cursor through which callers fill, search and read a cTable,
// with a current row and, optionally, a row order (cAssortment) that walks
// the rows in the order of one column's values.
//
// Positions are cursor positions: table rows in the natural order, positions
// in the row order once SetOrder() made one.  The typed setters and getters
// check the column's type: numbers are converted between the byte, word,
// 32-bit and double columns, any other mismatch is refused (-1, false, 0).
// Getters copy the cell while the table's lock is held, so a cursor on
// another thread than the table's writer reads whole values.
//
// The class library is kept whole, with its tests: the programs use part of
// it (searches such as FindWhere and FindByKey, and typed getters such as
// GetUint and GetText, have no caller in them yet), and the rest is its
// interface for the code that comes.
#pragma once

#include "core/classlib/array.h"
#include "core/classlib/table.h"
#include "core/classlib/text.h"

#include <memory>
#include <optional>
#include <string>

namespace core {

class cMultitude;

// Table rows in the order of one column's values.
class cAssortment : public cObject {
public:
    cAssortment() = default;
    ~cAssortment() override;

    // The row at that position, or the position itself without an order or beyond it.
    virtual int Map(int position) const;
    // The position of the row in the order (-1 when absent), or the row itself
    // without an order.
    virtual int IndexOf(int row) const;

    // Orders the rows by the cells: text (case-insensitive), wide-text and
    // 32-bit cells give an order, any other kind leaves the natural order.
    void Build(const cArray* cells);
    // Removes the entry of a deleted row and renumbers the rows behind it.
    void RemoveRow(int row);
    bool HasOrder() const { return order_ != nullptr; }
    int Size() const { return order_ ? order_->Count() : 0; }

private:
    std::unique_ptr<cUintArray> order_;
};

class cRow : public cObject {
public:
    explicit cRow(cTable* table = nullptr);
    ~cRow() override;
    cRow(const cRow&) = delete;
    cRow& operator=(const cRow&) = delete;

    // Takes the table (not owned); no current row, natural order.
    void Attach(cTable* table);

    // Appends a cell to the column and moves to it; the new index or -1.
    virtual int SetValues(int column, const void* value);
    int SetValues(int column, std::uint8_t value);
    int SetValues(int column, std::uint16_t value);
    int SetValues(int column, std::uint32_t value);
    int SetValues(int column, const char* text);
    int SetValues(int column, const char16_t* text);
    int SetValues(int column, cTable* table);          // the table takes ownership
    int SetValues(int column, IUnknown* unknown);      // the reference is handed over
    int SetValues(int column, cMultitude* multitude);  // the table takes ownership
    int SetValues(int column, const cPoint& point);
    int SetValues(int column, const Guid& guid);
    int SetValues(int column, double value);
    int SetValues(int column, cArray* array);  // the table takes ownership
    // Converts the text by the column's type (see ConvertText).
    virtual int SetValuesText(int column, const char* text);

    // Sets the cell at a cursor position; true when stored.
    virtual bool SetCell(int column, int row, const void* value);
    bool SetCell(int column, int row, std::uint8_t value);
    bool SetCell(int column, int row, std::uint16_t value);
    bool SetCell(int column, int row, std::uint32_t value);
    bool SetCell(int column, int row, const char* text);
    bool SetCell(int column, int row, const char16_t* text);
    bool SetCell(int column, int row, cTable* table);
    bool SetCell(int column, int row, IUnknown* unknown);
    bool SetCell(int column, int row, cMultitude* multitude);
    bool SetCell(int column, int row, const cPoint& point);
    bool SetCell(int column, int row, const Guid& guid);
    bool SetCell(int column, int row, double value);
    bool SetCell(int column, int row, cArray* array);
    virtual bool SetCellText(int column, int row, const char* text);

    // Inserts a cell at the current row; true when inserted.
    virtual bool InsertCell(int column, const void* value);
    bool InsertCell(int column, std::uint8_t value);
    bool InsertCell(int column, std::uint16_t value);
    bool InsertCell(int column, std::uint32_t value);
    bool InsertCell(int column, const char* text);
    bool InsertCell(int column, const char16_t* text);
    bool InsertCell(int column, cTable* table);
    bool InsertCell(int column, IUnknown* unknown);
    bool InsertCell(int column, cMultitude* multitude);
    bool InsertCell(int column, const cPoint& point);
    bool InsertCell(int column, const Guid& guid);
    bool InsertCell(int column, double value);
    bool InsertCell(int column, cArray* array);
    virtual bool InsertCellText(int column, const char* text);

    // Deletes the current row from the table and the row order.
    virtual void DeleteRow();
    virtual int FindPrefixFirst(int column, const char* text);
    virtual int FindPrefixNext(int column, const char* text);
    // The cell of the current row as text, by the column's type.
    virtual cText GetAsText(int column) const;
    virtual int ColumnCount() const;
    virtual int RowCount() const;
    virtual bool MoveTo(int position);
    virtual bool FindText(int column, const char* text);
    virtual bool FindInt(int column, std::uint32_t value);
    virtual bool FindKeyword(int column, const char* text, char terminator);
    virtual bool First();
    virtual bool Next();
    virtual bool Last();
    // Row (natural order) of the first cell equal to the text, case-insensitively.
    virtual int IndexOfText(int column, const char* text) const;
    // Position of the first 32-bit cell equal to the value.
    virtual int IndexOfInt(int column, std::uint32_t value) const;
    virtual int IndexOfTable(int column, const cTable* table) const;
    virtual int IndexOfValue(int column, IUnknown* unknown) const;
    virtual int IndexOfValue(int column, const Guid& guid) const;
    virtual int IndexOfKeyword(int column, const char* text, char terminator) const;
    // The row whose column cell equals key (by address) and, when otherColumn
    // is not -1 and text is given, whose otherColumn reads as text; -1.
    virtual int FindWhere(int column, const void* key, int otherColumn, const char* text);
    // keys "k1;k2;..": the row whose first columns read as the keys in any
    // letter case; -1.
    virtual int FindByKey(const char* keys);
    virtual int FindNext(int column, const void* key);
    virtual void RemoveColumn(int i);

    // Typed getters of the cell at (column, current row); 0, empty or null
    // when there is no such cell or the column holds another type.
    std::uint8_t GetByte(int column) const;
    std::uint16_t GetWord(int column) const;
    std::uint32_t GetUint(int column) const;
    cText GetText(int column) const;
    std::optional<std::u16string> GetWideText(int column) const;
    cTable* GetTable(int column) const;
    IUnknown* GetInterface(int column) const;
    cMultitude* GetMultitude(int column) const;
    cPoint GetPoint(int column) const;
    Guid GetGuid(int column) const;
    double GetDouble(int column) const;
    cArray* GetArray(int column) const;

    int CurrentRow() const { return currentRow_; }
    int Position() const { return position_; }
    // Orders the cursor by the column's cells; an invalid column leaves the natural order.
    virtual void SetOrder(int column);
    const cAssortment* Order() const { return order_.get(); }
    virtual int ColumnIndex(const char* name) const;
    virtual int ColumnIndexByTitle(const char* title) const;
    virtual cText ColumnName(int i) const;
    virtual cText ColumnTitle(int i) const;
    virtual void ClearTable();
    virtual int ColumnType(int i) const;
    virtual std::int32_t ColumnNumber(int i) const;
    virtual bool SetColumnNumber(int i, std::int32_t value);
    cTable* Table() const { return table_; }

private:
    // A cell value in the form a column of the given type stores, built from
    // a typed argument or a text.  Empty when the type does not fit.
    struct Cell;
    Cell Convert(int column, const Cell& from) const;
    Cell ConvertText(int column, const char* text) const;
    int Append(int column, const Cell& cell);
    bool Store(int column, int row, const Cell& cell);
    bool Insert(int column, const Cell& cell);
    // Runs a search of the column under the table's lock; -1 without the column.
    template <typename F>
    int InColumn(int column, F search) const;
    // Moves to a table row found in the natural order.
    bool MoveToRow(int row);
    template <typename T>
    T ReadNumber(int column) const;
    template <typename T>
    T* ReadPointer(int column, int type) const;

    std::unique_ptr<cAssortment> order_;
    int currentRow_ = -1;
    int position_ = -1;
    int rowCount_ = 0;
    cTable* table_ = nullptr;
};

}  // namespace core
