/*
 * Fills a grid with one row per sensor slot and lets the user change two position settings, which
 * go straight into the shared NMEA settings with no confirming step. The descriptive columns are
 * written at each showing, while Update renews the status column and the enabling of the position
 * choice. On showing, the order is grid, Update, controls, size and then place, since later steps
 * read what earlier ones set. OK, Escape and the title bar's close button all end in hideEvent,
 * which tells the main window.
 */
#include "mainwindow/dialogs/sensor_status_dialog.h"

#include "mainwindow/dialogs/grid_cells.h"
#include "platform/cp1252.h"
#include "sensors/sensor_status.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>

namespace dialogs {

using namespace sensors;

SensorStatusDialog::SensorStatusDialog(NmeaContext& nmea, IMainFrame& frame, std::function<void()> releaseButton,
                                       QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                  Qt::WindowCloseButtonHint),
      nmea_(nmea),
      frame_(frame),
      releaseButton_(std::move(releaseButton)),
      grid_(new QTableWidget(this)),
      cbPos_(new QComboBox(this)),
      ckBoth_(new QCheckBox(QStringLiteral("Display both primary and secondary position"), this)),
      button1_(new QPushButton(QStringLiteral("OK"), this)),
      tx1_(new QLabel(QStringLiteral("Use"), this)),
      tx2_(new QLabel(QStringLiteral("as primary position"), this))
{
    setObjectName(QStringLiteral("SetupPort"));
    setWindowTitle(QStringLiteral("Nmea data inputs"));
    setFont(dialogFont());
    grid_->setObjectName(QStringLiteral("SensorGrid"));
    setUpStringGrid(*grid_, {102, 61, 45, 148, 61}, 24, true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->horizontalHeader()->setSectionsMovable(false);
    grid_->setItemDelegate(new GridCellDelegate(QPalette::Mid, false, grid_));
    grid_->setHorizontalHeaderLabels({QStringLiteral("sensor"), QStringLiteral("port"), QStringLiteral("id"),
                                      QStringLiteral("describtion"), QStringLiteral("status")});
    grid_->setRowCount(kStatusSlots);
    // The size is 421 by 388: the five column widths add up to 417, plus 4, and sixteen times 24
    // is 384, plus 4. The vertical scroll bar is off, so a change of widths, row height or slot
    // count has to be repeated here or cells are cut off.
    grid_->setFixedSize(102 + 61 + 45 + 148 + 61 + 4, 16 * 24 + 4);
    cbPos_->setObjectName(QStringLiteral("cbPos"));
    cbPos_->addItems({QStringLiteral("Position 1"), QStringLiteral("Position 2"), QStringLiteral("Dead recon")});
    ckBoth_->setObjectName(QStringLiteral("ckBoth"));
    button1_->setObjectName(QStringLiteral("Button1"));
    tx1_->setObjectName(QStringLiteral("tx1"));
    tx2_->setObjectName(QStringLiteral("tx2"));

    auto* layout = new QGridLayout(this);
    layout->addWidget(grid_, 0, 0, 1, 4);
    layout->addWidget(tx1_, 1, 0);
    layout->addWidget(cbPos_, 1, 1);
    layout->addWidget(tx2_, 1, 2);
    layout->addWidget(ckBoth_, 2, 0, 1, 3);
    layout->addWidget(button1_, 2, 3);

    // Index 1 stores 1 and any other index stores 0. The signal also comes when showEvent sets the
    // index, and without the filling_ test merely opening the dialog could overwrite the setting.
    connect(cbPos_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!filling_) nmea_.settings.ship_pos_swap = index == 1 ? 1 : 0;
    });
    // clicked comes from the user and not from setChecked, so loading the box in showEvent needs
    // no guard.
    connect(ckBoth_, &QCheckBox::clicked, this, [this](bool on) { setBothPositionsShown(nmea_.settings, on); });
    connect(button1_, &QPushButton::clicked, this, &QWidget::hide);
}

void SensorStatusDialog::setTexts(const QString& caption, const QString& ownIp, const QString& use,
                                  const QString& asPrimary, const QString& both)
{
    setWindowTitle(caption + QStringLiteral(" (own IP:") + ownIp + QStringLiteral(")"));
    tx1_->setText(use);
    tx2_->setText(asPrimary);
    ckBoth_->setText(both);
}

void SensorStatusDialog::fillGrid()
{
    for (int slot = 0; slot < kStatusSlots; ++slot) {
        const SensorStatusRow row = sensorStatusRow(nmea_.settings, slot, nmea_.SensorTimeout[std::size_t(slot)]);
        setCellText(*grid_, slot, 0, QString::fromLatin1(row.name.c_str()));
        setCellText(*grid_, slot, 1, QString::fromLatin1(row.port.c_str()));
        setCellText(*grid_, slot, 2, QString::fromLatin1(row.id.c_str()));
        setCellText(*grid_, slot, 3, platform::fromCp1252(row.description));
        // QTableWidget::item gives null for a cell that has no item, so column 0 must have been
        // written above first.
        grid_->item(slot, 0)->setBackground(palette().color(QPalette::Button));
    }
}

void SensorStatusDialog::Update()
{
    for (int slot = 0; slot < kStatusSlots; ++slot)
        setCellText(*grid_, slot, 4,
                    QString::fromLatin1(sensorStatusText(nmea_.SensorTimeout[std::size_t(slot)]).c_str()));
    cbPos_->setEnabled(
        primaryPositionChoiceEnabled(nmea_.SensorTimeout[CounterPosition1], nmea_.SensorTimeout[CounterPosition2]));
}

void SensorStatusDialog::showEvent(QShowEvent* event)
{
    fillGrid();
    // Must run before the preselection below, which reads whether Update left cbPos_ enabled.
    Update();
    ckBoth_->setChecked(nmea_.settings.ship_pos2_show != 0);
    filling_ = true;
    cbPos_->setCurrentIndex(
        primaryPositionPreselect(cbPos_->isEnabled(), nmea_.settings.ship_pos_swap != 0, nmea_.Pos1InUse));
    filling_ = false;
    // The move below uses width() and height(), so the final size is settled first. A chart panel
    // 1000 wide and a dialog 430 wide give x = 570, which puts the right edges together.
    adjustSize();
    const MainFrameGeometry g = frame_.geometry();
    move(g.chartPanelWidth - width(), g.mainHeight - height());
    QWidget::showEvent(event);
}

void SensorStatusDialog::hideEvent(QHideEvent* event)
{
    if (releaseButton_) releaseButton_();
    QWidget::hideEvent(event);
}

void SensorStatusDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    // QWidget's own handling is not called: keys other than Escape go to the main frame, so its
    // shortcuts still work while this window has the focus.
    frame_.forwardKey(event->key(), event->modifiers());
}

}  // namespace dialogs
