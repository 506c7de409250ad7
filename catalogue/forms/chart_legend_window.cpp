/*
 * Shows the legend of the loaded datasets, one tab each, and has the host highlight the dataset
 * whose tab is open. Showing the window runs UpdateDataSets, which rebuilds the tabs from data_
 * and ends in FillGrid; a tab change by the user goes to FillGrid directly. FillGrid writes the
 * values and picks the highlight, and hiding the window clears it. After a change of data_,
 * UpdateDataSets has to run again, since the tabs and datasets_ are brought up to date only there.
 */
#include "catalogue/forms/chart_legend_window.h"

#include "platform/fonts.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace catalogue {

namespace {

// The default cell drawing, then a frame one pixel outside the cell in the
// grey-text colour.
class FramedCells final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(p, option, index);
        p->save();
        p->setPen(option.palette.color(QPalette::Disabled, QPalette::Text));
        p->setBrush(Qt::NoBrush);
        // drawRect puts its right and bottom lines at x + width and y + height, so only left and
        // top are moved: a cell over pixels 10 to 109 gets lines at 9 and 110.
        p->drawRect(option.rect.adjusted(-1, -1, 0, 0));
        p->restore();
    }
};

QFont legendFont() { return platform::narrowFormFont(15); }

}  // namespace

ChartLegendWindow::ChartLegendWindow(ILegendHost& host, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint),
      host_(host),
      tcDataSet_(new QTabBar(this)),
      grid_(new QTableWidget(kLegendRows, 2, this))
{
    setObjectName(QStringLiteral("Legend"));
    setWindowTitle(QStringLiteral("Chart legend"));
    setFont(legendFont());
    tcDataSet_->setObjectName(QStringLiteral("tcDataSet"));
    tcDataSet_->setExpanding(false);
    tcDataSet_->setUsesScrollButtons(true);
    tcDataSet_->setMinimumHeight(22);
    grid_->setObjectName(QStringLiteral("Grid"));
    grid_->horizontalHeader()->setVisible(false);
    grid_->verticalHeader()->setVisible(false);
    grid_->verticalHeader()->setDefaultSectionSize(24);
    grid_->setColumnWidth(0, 123);
    grid_->setColumnWidth(1, 233);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setFocusPolicy(Qt::NoFocus);
    grid_->setShowGrid(false);
    grid_->setWordWrap(false);
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted.
    grid_->setItemDelegate(new FramedCells(grid_));
    const auto& titles = legendRowTitles();
    // Every cell gets its item here, once; FillGrid relies on this and uses item(r, 1) without a
    // null test.
    for (int r = 0; r < kLegendRows; ++r) {
        grid_->setItem(r, 0, new QTableWidgetItem(QString::fromLatin1(titles[std::size_t(r)])));
        grid_->setItem(r, 1, new QTableWidgetItem);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tcDataSet_);
    layout->addWidget(grid_);
    // With both scroll bars off, the grid must fit as it is: the columns take 123 + 233 = 356 of
    // the 360 pixels.
    setFixedSize(360, 506);
    connect(tcDataSet_, &QTabBar::currentChanged, this, [this](int tab) {
        if (!filling_) FillGrid(tab);
    });
}

void ChartLegendWindow::UpdateDataSets()
{
    // Removing and adding tabs emits currentChanged. Without the flag FillGrid would run on a
    // half-built tab bar and could move the highlight; the call at the end fills the grid once,
    // even if the current tab stays the same.
    filling_ = true;
    while (tcDataSet_->count() > 0) tcDataSet_->removeTab(0);
    for (const TMapLegendData& d : data_) tcDataSet_->addTab(QString::fromStdString(legendTabText(d.fileName)));
    datasets_ = int(data_.size());
    const int tab = legendCurrentTab(data_);
    if (tab < tcDataSet_->count()) tcDataSet_->setCurrentIndex(tab);
    filling_ = false;
    FillGrid(tab);
}

void ChartLegendWindow::FillGrid(int tab)
{
    if (data_.empty()) {
        for (int r = 0; r < kLegendRows; ++r) {
            grid_->item(r, 1)->setText(QString());
            grid_->item(r, 1)->setToolTip(QString());
        }
        return;
    }
    // An index outside the list, such as the -1 a tab bar reports when it has no tabs, falls back
    // to the first dataset.
    if (tab < 0 || std::size_t(tab) >= data_.size()) tab = 0;
    const TMapLegendData& d = data_[std::size_t(tab)];
    const auto values = legendValues(d);
    // Measured in the grid's own font. In a column of 233 pixels a text 229 wide gets no hint, one
    // of 230 does.
    const QFontMetrics metrics(grid_->font());
    for (int r = 0; r < kLegendRows; ++r) {
        QTableWidgetItem* item = grid_->item(r, 1);
        const QString text = QString::fromStdString(values[std::size_t(r)]);
        item->setText(text);
        // A text wider than its column is shown whole as the cell's hint.
        item->setToolTip(metrics.horizontalAdvance(text) + 4 > grid_->columnWidth(1) ? text : QString());
    }
    // A single dataset needs no highlight to tell it from others.
    if (datasets_ < 2)
        highlight(std::nullopt);
    else
        highlight(d.id);
}

void ChartLegendWindow::highlight(const std::optional<DatasetId>& id)
{
    // Only a change of the highlighted dataset needs a new chart picture.
    if (id == highlighted_) return;
    // Stored before the host is called, so a nested call with the same id returns at the test
    // above.
    highlighted_ = id;
    // The pointer leads into the caller's optional, which may be a temporary, so it holds only
    // during this call; null means no highlight.
    host_.highlightDataset(id ? &*id : nullptr);
    host_.requestChartRedraw();
}

void ChartLegendWindow::showEvent(QShowEvent* event)
{
    // A chart panel 1000 wide and a main window 800 high give the position 640, 294.
    move(host_.chartPanelWidth() - width(), host_.mainWindowHeight() - height());
    setWindowTitle(QStringLiteral("Chart legend,  preslib. ver. ") +
                   QString::fromStdString(host_.presentationVersion()));
    // Also brings back the highlight that hideEvent took away.
    UpdateDataSets();
    QWidget::showEvent(event);
}

void ChartLegendWindow::hideEvent(QHideEvent* event)
{
    // Escape, F4 and the close button all end here, so the button and the highlight are reset in
    // one place.
    host_.releaseLegendButton();
    highlight(std::nullopt);
    QWidget::hideEvent(event);
}

void ChartLegendWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F4) {
        hide();
        return;
    }
    // Other keys go on to the host, so they still reach it while the legend has the focus.
    host_.forwardKey(event->key(), event->modifiers());
}

}  // namespace catalogue
