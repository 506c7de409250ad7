/*
 * Draws and sets up the table widgets that the dialogs use as plain string grids. setUpStringGrid
 * turns off the widget's own grid lines, and GridCellDelegate::paint draws the fill, frame and
 * text of a cell in their place. The dialogs pass colours to the delegate through the background
 * and foreground of the items, which setCellText creates when needed.
 */
#include "mainwindow/dialogs/grid_cells.h"

#include "platform/fonts.h"

#include <QHeaderView>
#include <QPainter>

namespace dialogs {

void GridCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QPalette& pal = option.palette;
    QColor background = pal.color(QPalette::Base);
    QColor text = pal.color(QPalette::Text);
    // An item without a colour of its own falls back to the palette's base and text colours.
    if (const QVariant b = index.data(Qt::BackgroundRole); b.canConvert<QBrush>() && b.isValid())
        background = b.value<QBrush>().color();
    if (const QVariant f = index.data(Qt::ForegroundRole); f.canConvert<QBrush>() && f.isValid())
        text = f.value<QBrush>().color();
    // Comes after the item colours so that the selection overrides them, if the grid wants it
    // painted.
    if (paintSelection_ && (option.state & QStyle::State_Selected)) {
        background = pal.color(QPalette::Highlight);
        text = pal.color(QPalette::HighlightedText);
    }
    painter->save();
    painter->fillRect(option.rect, background);
    painter->setPen(pal.color(frameRole_));
    painter->setBrush(Qt::NoBrush);
    // For a cell at 100, 24 of 66 x 24 pixels the lines run at x 99 and 166 and y 23 and 48, so
    // neighbouring cells share them.
    painter->drawRect(option.rect.adjusted(-1, -1, 0, 0));
    painter->setPen(text);
    painter->setFont(option.font);
    const QRect textRect = option.rect.adjusted(2, 2, -1, -1);
    // Set only after the frame is drawn, as the frame lies outside this rectangle and would be cut
    // off. It keeps long text out of the next cell.
    painter->setClipRect(option.rect);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
    painter->restore();
}

void setUpStringGrid(QTableWidget& grid, std::initializer_list<int> columnWidths, int rowHeight, bool header)
{
    grid.setColumnCount(int(columnWidths.size()));
    int c = 0;
    for (int w : columnWidths) grid.setColumnWidth(c++, w);
    grid.verticalHeader()->setVisible(false);
    grid.verticalHeader()->setDefaultSectionSize(rowHeight);
    grid.verticalHeader()->setMinimumSectionSize(rowHeight);
    grid.horizontalHeader()->setVisible(header);
    // Dragging a header changes only the visual order; column numbers used for items stay the
    // same.
    grid.horizontalHeader()->setSectionsMovable(true);
    grid.horizontalHeader()->setMinimumHeight(rowHeight);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::SingleSelection);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setShowGrid(false);
    grid.setWordWrap(false);
    grid.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QFont dialogFont() { return platform::narrowFormFont(15); }

QString cellText(const QTableWidget& grid, int row, int column)
{
    const QTableWidgetItem* item = grid.item(row, column);
    return item ? item->text() : QString();
}

void setCellText(QTableWidget& grid, int row, int column, const QString& text)
{
    QTableWidgetItem* item = grid.item(row, column);
    // A cell has no item at first, nor after clearContents. An existing item is reused and so
    // keeps its colours; a new one is owned by the grid.
    if (!item) {
        item = new QTableWidgetItem;
        grid.setItem(row, column, item);
    }
    item->setText(text);
}

}  // namespace dialogs
