// The cell drawing shared by the dialogs' grids: a solid fill in the item's
// background colour, a frame one pixel outside the cell in a system colour,
// and the text two pixels right of and below the cell's corner.  Selection
// is not painted unless the grid asks for it (the alarm list keeps its
// colours on the current row).
#pragma once

#include <QFont>
#include <QStyledItemDelegate>
#include <QTableWidget>

namespace dialogs {

class GridCellDelegate final : public QStyledItemDelegate {
public:
    // frameRole: the palette role of the frame (button shadow or grey text).
    GridCellDelegate(QPalette::ColorRole frameRole, bool paintSelection, QObject* parent = nullptr)
        : QStyledItemDelegate(parent), frameRole_(frameRole), paintSelection_(paintSelection)
    {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QPalette::ColorRole frameRole_;
    bool paintSelection_;
};

// A string grid: fixed column widths, rows of the given height, no row
// header, whole-row selection, read-only cells.
void setUpStringGrid(QTableWidget& grid, std::initializer_list<int> columnWidths, int rowHeight, bool header);

// The form font of the auxiliary windows.
QFont dialogFont();

// The text of a cell, empty for a cell without an item.
QString cellText(const QTableWidget& grid, int row, int column);
// Sets a cell's text, creating its item.
void setCellText(QTableWidget& grid, int row, int column, const QString& text);

}  // namespace dialogs
