/*
 * Fills a two-column grid with acronyms and their descriptions each time the window is shown. The
 * showEvent handler calls FormShow, which places the window from the host's measurements, empties
 * the grid and then asks the host for the list. The host is held by reference and must outlive the
 * window. ManagerInt1Host answers from a chart manager it does not own.
 */
#include "catalogue/forms/int1_dictionary.h"

#include "platform/fonts.h"

#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace catalogue {

namespace {

// Every cell framed in the system's grey-text colour.
class FramedCells final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cell is painted first, so that its background does not cover the frame.
        QStyledItemDelegate::paint(painter, option, index);
        // The view uses one painter for many cells; save and restore keep this pen out of the next
        // cell.
        painter->save();
        painter->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
        // With a one-pixel pen drawRect reaches one pixel past the rectangle. A cell covering
        // columns 0 to 71 gets lines at -1 and 72, just outside its content, and neighbours one
        // pixel apart share a line.
        painter->drawRect(option.rect.adjusted(-1, -1, 0, 0));
        painter->restore();
    }
};

}  // namespace

bool ManagerInt1Host::acronyms(std::vector<chart::TMapAcronym>& out)
{
    // A missing manager gives false before any call is made; otherwise a non-zero return counts as
    // success.
    return manager_ && manager_->GetAcronyms(&out) != 0;
}

Int1Dictionary::Int1Dictionary(IInt1DictionaryHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      host_(host),
      grid_(new QTableWidget(this))
{
    setObjectName(QStringLiteral("Int1Dic"));
    setWindowTitle(QStringLiteral("INT-1 Dictionary"));
    setFont(platform::narrowFormFont(15));
    resize(319, 486);
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->setColumnCount(2);
    grid_->setRowCount(0);
    grid_->setColumnWidth(0, 73);
    grid_->setColumnWidth(1, 233);
    // The heading row stays in view while the list scrolls.
    grid_->horizontalHeader()->setFixedHeight(24);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setDefaultSectionSize(24);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // setItemDelegate does not take ownership, so the grid is also made the delegate's parent.
    grid_->setItemDelegate(new FramedCells(grid_));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(grid_);
}

void Int1Dictionary::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void Int1Dictionary::FormShow()
{
    // Lines up the lower right corner: with a chart panel 1200 wide and a main window 900 high, a
    // 319 by 486 window goes to 881, 414.
    move(host_.chartPanelWidth() - width(), host_.mainWindowHeight() - height());
    grid_->clearContents();
    grid_->setRowCount(0);
    grid_->setHorizontalHeaderLabels({QStringLiteral("INT-1"), QStringLiteral("Describtion")});
    std::vector<chart::TMapAcronym> list;
    // The old rows are already gone, so a failed request leaves the headings over an empty grid.
    if (!host_.acronyms(list)) return;
    // Rows must exist before setItem is called, or the items would not be placed.
    grid_->setRowCount(static_cast<int>(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) {
        const int row = static_cast<int>(i);
        grid_->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(list[i].acronym)));
        auto* description = new QTableWidgetItem(QString::fromStdString(list[i].description));
        // The tooltip gives the whole description where the column is too narrow for it.
        description->setToolTip(description->text());
        grid_->setItem(row, 1, description);
    }
}

}  // namespace catalogue
