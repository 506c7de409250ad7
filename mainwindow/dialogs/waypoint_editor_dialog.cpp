/*
 * Shows the waypoint table model in an editable grid and hands each edit back to it. An edit calls
 * the model with a context built afresh by ctx(); the result goes to report(), which shows its
 * message, emits the change signals and refills the grid through refresh(). Refilling writes to
 * the same widgets whose change signals start edits, so filling_ mutes those handlers meanwhile.
 * The row methods called from outside count waypoints from 1, while the grid and the model count
 * from 0.
 */
#include "mainwindow/dialogs/waypoint_editor_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace dialogs {
namespace {

// Widths in pixels by column index, in step with kTitles. A new column needs an entry in both: a
// missing width would silently be 0 and a missing title a null pointer.
const int kColumnWidths[routes::kWaypointColumns] = {26, 26, 111, 108, 63, 54, 60, 66, 65, 52, 73, 47, 62, 2};
const char* const kTitles[routes::kWaypointColumns] = {"wp",   "GC",   "Lat.", "Lon.", "Dist.", "Course", "Speed",
                                                       "Lane", "Turn", "ROT",  "ETA",  "Delay", "Note",   ""};

QDoubleSpinBox* makeSpin(QWidget* parent, double lo, double hi, int decimals, double step)
{
    auto* s = new QDoubleSpinBox(parent);
    // The limits are set while the box still has Qt's two default decimals, which is enough for a
    // limit such as 0.01.
    s->setRange(lo, hi);
    s->setDecimals(decimals);
    s->setSingleStep(step);
    return s;
}

}  // namespace

WaypointEditorDialog::WaypointEditorDialog(routes::WaypointTable& table,
                                           std::function<routes::WaypointTableContext()> context, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), table_(table), context_(std::move(context))
{
    setObjectName("TWpDlg");
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    grid_ = new QTableWidget(0, routes::kWaypointColumns, this);
    grid_->setObjectName("Grid");
    for (int c = 0; c < routes::kWaypointColumns; ++c) {
        grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(kTitles[c]));
        grid_->setColumnWidth(c, kColumnWidths[c]);
    }
    // Dragging a column changes only its visual position. Cells keep their logical index, so the
    // routes::Col constants stay right.
    grid_->horizontalHeader()->setSectionsMovable(true);
    grid_->horizontalHeader()->setStretchLastSection(false);
    // The note takes the width left over, so its entry in kColumnWidths does not last. Stretching
    // the last section would not serve, as the last titled column is followed by an untitled one.
    grid_->horizontalHeader()->setSectionResizeMode(routes::ColNote, QHeaderView::Stretch);
    grid_->setColumnHidden(routes::ColSymbolCode, true);
    grid_->verticalHeader()->setVisible(false);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both filters are needed: key presses arrive at the table itself, wheel events at its
    // viewport.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    top->addWidget(grid_, 1);

    auto* bar = new QHBoxLayout;
    const auto caption = [](const char* name, const char* text, QWidget* parent) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(name);
        return l;
    };
    auto* box = new QGroupBox("Default", this);
    box->setObjectName("gbDefault");
    auto* boxLayout = new QHBoxLayout(box);
    edSpd_ = makeSpin(box, 0.1, 50.0, 1, 0.1);
    edIdx_ = makeSpin(box, 0.01, 1.0, 2, 0.01);
    edTurn_ = makeSpin(box, 0.01, 1.0, 2, 0.01);
    boxLayout->addWidget(caption("txSpd", "Spd.", box));
    boxLayout->addWidget(edSpd_);
    boxLayout->addWidget(caption("txLane", "Lane", box));
    boxLayout->addWidget(edIdx_);
    boxLayout->addWidget(caption("txTurn", "Turn", box));
    boxLayout->addWidget(edTurn_);
    bar->addWidget(box);
    bar->addWidget(caption("txZone", "Zone", this));
    edEta_ = new QSpinBox(this);
    edEta_->setRange(-12, 12);
    edEta_->setSuffix(" h.");
    bar->addWidget(edEta_);
    ckEditWp_ = new QCheckBox(" Edit wayp.", this);
    ckEditWp_->setObjectName("ckEditWp");
    ckShowLanes_ = new QCheckBox("Lane", this);
    ckShowLanes_->setChecked(true);
    ckShowInfo_ = new QCheckBox("Info", this);
    ckShowInfo_->setChecked(true);
    bar->addWidget(ckEditWp_);
    bar->addWidget(ckShowLanes_);
    bar->addWidget(ckShowInfo_);
    btnKbd_ = new QPushButton("Keyboard", this);
    btnX_ = new QPushButton("X", this);
    btnX_->hide();
    bar->addWidget(btnKbd_);
    bar->addWidget(btnX_);
    message_ = new QLabel(this);
    message_->setStyleSheet("color: #b00000");
    bar->addWidget(message_, 1);
    top->addLayout(bar);
    keyboard1_ = new OnScreenKeyboard(OnScreenKeyboard::Layout::English, this);
    keyboard2_ = new OnScreenKeyboard(OnScreenKeyboard::Layout::Norwegian, this);
    for (auto* k : {keyboard1_, keyboard2_}) {
        k->hide();
        k->setReceiver([this](const QString& text, int key) { typeIntoGrid(text, key); });
        top->addWidget(k);
    }

    // Raised by code as well as by typing: without the filling_ check, each setText() or colour
    // change in refresh() would come back as an edit and start another refresh().
    connect(grid_, &QTableWidget::cellChanged, this, [this](int row, int column) {
        if (filling_) { return; }
        // A cell without an item (one never filled) has nothing to apply.
        if (const QTableWidgetItem* item = grid_->item(row, column)) { applyCell(row + 1, column, item->text()); }
    });
    connect(grid_, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (column == routes::ColLegSymbol) { toggleLeg(row + 1); }
    });
    connect(ckEditWp_, &QCheckBox::toggled, this, [this](bool on) {
        // Refilled first, so the cells already have their new editable flags when the listeners
        // hear of the change.
        refresh();
        emit editModeToggled(on);
    });
    connect(ckShowLanes_, &QCheckBox::toggled, this, &WaypointEditorDialog::showLanesChanged);
    connect(ckShowInfo_, &QCheckBox::toggled, this, &WaypointEditorDialog::showInfoChanged);
    for (auto* s : {edSpd_, edIdx_, edTurn_}) {
        connect(s, &QDoubleSpinBox::valueChanged, this, [this] {
            if (!filling_) { applyDefaults(); }
        });
    }
    connect(edEta_, &QSpinBox::valueChanged, this, [this](int v) {
        // A negative value brings its own minus sign: 3 shows as "+3 h.", -3 as "-3 h." and 0 as
        // "+0 h.".
        edEta_->setPrefix(v < 0 ? "" : "+");
        if (filling_) { return; }
        emit zoneChanged(v);
        refresh();
        table_.WpTableHoldOff = 2;
    });
    // The box starts at 0 without a valueChanged signal, so its first prefix is set by hand.
    edEta_->setPrefix("+");
    connect(btnKbd_, &QPushButton::clicked, this, [this] { btnKbdClick(false); });
    connect(btnX_, &QPushButton::clicked, this, &WaypointEditorDialog::btnXClick);
    resize(920, 260);
}

// Starts from the caller's context, or a default one when no function was given. The edit mode and
// the zone are then overwritten from the widgets, so values the caller puts in those two fields
// have no effect.
routes::WaypointTableContext WaypointEditorDialog::ctx() const
{
    routes::WaypointTableContext c = context_ ? context_() : routes::WaypointTableContext{};
    c.editWaypoints = ckEditWp_->isChecked();
    c.zoneHours = edEta_->value();
    return c;
}

bool WaypointEditorDialog::cellEditing() const
{
    // A cell in edit, or a value being typed into the defaults.
    QWidget* focus = QApplication::focusWidget();
    // Focus on the grid itself means only that a cell is current, not that its editor is open.
    if (!focus || focus == grid_ || !isAncestorOf(focus)) return false;
    // The spin box test looks at the parent too, in case the focus is on the line edit inside the
    // box. It matches the zone box as well as the three defaults.
    return grid_->isAncestorOf(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
        qobject_cast<QAbstractSpinBox*>(focus->parentWidget());
}

void WaypointEditorDialog::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The items hold copies of the palette's colours, so a new scheme shows only after a refill. A
    // hidden window can wait, as showEvent() refills it.
    if (event->type() == QEvent::PaletteChange && isVisible()) refresh();
}

void WaypointEditorDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh();
}

// Loads the route into the model first, because the defaults, rows and caption read below come
// from that load. Existing items are rewritten in place, which lets the current cell survive a
// refill and be stepped again by the next turn of the wheel.
void WaypointEditorDialog::refresh()
{
    filling_ = true;
    const auto c = ctx();
    // Without a route (none chosen, or the route was left) the table is
    // empty and the title tells no route's totals.
    const bool routeShown = table_.LoadRoute(true, c);
    const routes::R_typ& route = table_.route();
    // The route keeps its defaults as scaled whole numbers: a DefSpeed10 of 125 shows as 12.5, a
    // DefLane100 of 25 as 0.25. applyDefaults() does the reverse.
    edSpd_->setValue(route.DefSpeed10 * 0.1);
    edIdx_->setValue(route.DefLane100 * 0.01);
    edTurn_->setValue(route.DefTurn100 * 0.01);
    const auto& rows = table_.rows();
    grid_->setRowCount(int(rows.size()));
    const QColor grey(128, 128, 128);
    for (int r = 0; r < int(rows.size()); ++r) {
        const auto& row = rows[std::size_t(r)];
        for (int col = 0; col < routes::kWaypointColumns; ++col) {
            auto* item = grid_->item(r, col);
            // Rows just added by setRowCount() have no items yet.
            if (item == nullptr) {
                item = new QTableWidgetItem;
                grid_->setItem(r, col, item);
            }
            item->setText(QString::fromStdString(row.cells[std::size_t(col)]));
            // Built anew at each refill, since whether a cell can be edited depends on the edit
            // check box as well as on its row and column.
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (table_.cellEditable(r, col, c.editWaypoints)) { flags |= Qt::ItemIsEditable; }
            item->setFlags(flags);
            const bool isDefault = (col == routes::ColSpeed && row.look.defaultSpeed) ||
                (col == routes::ColLane && row.look.defaultLane) || (col == routes::ColTurn && row.look.defaultTurn) ||
                (col == routes::ColDelay && row.look.zeroDelay);
            // The scheme's window colours (dark at night), default values greyed.
            item->setForeground(isDefault ? grey : palette().color(QPalette::Text));
            QColor back = palette().color(QPalette::Base);
            if (col == routes::ColEta && row.look.fixedEta) { back = QColor(255, 220, 160); }
            if (col == routes::ColTurn && row.look.unsailableTurn) { back = QColor(255, 170, 170); }
            item->setBackground(back);
        }
    }
    setWindowTitle(routeShown ? QString::fromStdString(table_.caption()) : QStringLiteral("WP list"));
    filling_ = false;
    // Emitted only after filling_ is cleared, so that a slot which changes a cell or a default is
    // not ignored.
    if (table_.takeTurnWarning()) { emit turnWarning(); }
}

// The common end of every edit. Listeners are told before the grid is refilled, and a list change
// is announced only for an accepted edit. The refill also follows a refusal, replacing the
// rejected text in the cell with the model's value; the message stays until the next result.
void WaypointEditorDialog::report(const routes::EditResult& r)
{
    message_->setText(QString::fromStdString(r.message));
    if (r.ok()) { emit routeChanged(); }
    if (r.ok() && r.listChanged) { emit routeListChanged(); }
    refresh();
}

// Row 1 is the first waypoint and goes to the model as index 0. The column is passed on unchanged.
bool WaypointEditorDialog::applyCell(int row, int column, const QString& text)
{
    const auto r = table_.ApplyCellEdit(row - 1, column, text.toStdString(), ctx());
    report(r);
    table_.WpTableHoldOff = 1;
    return r.ok();
}

bool WaypointEditorDialog::insertAtRow(int row)
{
    const auto r = table_.InsertWaypoint(row - 1, ctx());
    report(r);
    return r.ok();
}

bool WaypointEditorDialog::deleteRow(int row)
{
    const auto r = table_.DeleteWaypoint(row - 1, ctx());
    report(r);
    return r.ok();
}

bool WaypointEditorDialog::toggleLeg(int row)
{
    const auto r = table_.ToggleLegType(row - 1, ctx());
    report(r);
    return r.ok();
}

// Sends all three defaults whichever box changed. Rounding matters: 0.29 * 100 gives 28.999... in
// floating point, which a plain cast would store as 28 instead of 29. The refill in report() sets
// the boxes again, but filling_ keeps that from calling back here.
void WaypointEditorDialog::applyDefaults()
{
    const auto r = table_.SetDefaults(static_cast<std::int16_t>(std::lround(edSpd_->value() * 10)),
                                      static_cast<std::int16_t>(std::lround(edIdx_->value() * 100)),
                                      static_cast<std::int16_t>(std::lround(edTurn_->value() * 100)), ctx());
    report(r);
    table_.WpTableHoldOff = 2;
}

void WaypointEditorDialog::btnKbdClick(bool norwegian)
{
    keyboard1_->setVisible(!norwegian);
    keyboard2_->setVisible(norwegian);
    btnX_->show();
}

void WaypointEditorDialog::btnXClick()
{
    keyboard1_->hide();
    keyboard2_->hide();
    btnX_->hide();
}

OnScreenKeyboard* WaypointEditorDialog::visibleKeyboard()
{
    // isHidden() tells whether the keyboard itself was put away, so the answer holds even while
    // the whole dialog is not shown; isVisible() would then be false for both.
    if (!keyboard1_->isHidden()) { return keyboard1_; }
    if (!keyboard2_->isHidden()) { return keyboard2_; }
    return nullptr;
}

// Receives each key of either on-screen keyboard and plays it into the current cell's line edit,
// opening one if needed. Without a current, editable cell the key is dropped.
void WaypointEditorDialog::typeIntoGrid(const QString& text, int key)
{
    auto* item = grid_->currentItem();
    if (item == nullptr || !(item->flags() & Qt::ItemIsEditable)) { return; }
    auto* editor = grid_->findChild<QLineEdit*>();
    if (editor == nullptr || !editor->isVisible()) {
        grid_->editItem(item);
        editor = grid_->findChild<QLineEdit*>();
        // A freshly opened editor holds the old cell text. It is cleared so that the first key
        // starts a new value instead of adding to the old one.
        if (editor != nullptr) { editor->clear(); }
    }
    if (editor == nullptr) { return; }
    if (key == Qt::Key_Backspace) {
        editor->backspace();
    } else if (key == Qt::Key_Return) {
        // Row, column and text are read before setFocus(), because taking the focus from the
        // editor can close it and refill the grid.
        const int row = grid_->currentRow(), col = grid_->currentColumn();
        const QString t = editor->text();
        grid_->setFocus();
        applyCell(row + 1, col, t);
    } else {
        editor->insert(text);
    }
}

void WaypointEditorDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Only hidden, so the zone and the check boxes keep their state until the window is shown
        // again.
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

// False leaves the wheel event to scroll the table: for other columns, without a current cell, or
// when the model says the cell is not editable. Any other refusal is reported and still returns
// true, so the table does not scroll.
bool WaypointEditorDialog::stepCurrentCell(bool up)
{
    const int column = grid_->currentColumn();
    if (column != routes::ColSpeed && column != routes::ColLane && column != routes::ColTurn &&
        column != routes::ColDelay)
        return false;
    const auto r = table_.StepCell(grid_->currentRow(), column, up, ctx());
    if (r.outcome == routes::EditOutcome::NotEditable) return false;
    report(r);
    table_.WpTableHoldOff = 1;
    return true;
}

bool WaypointEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The wheel steps the current cell's speed, lane, turn radius or delay;
    // elsewhere it scrolls the table.
    if (watched == grid_->viewport() && event->type() == QEvent::Wheel) {
        // Only the sign counts, so one event makes one step however large its delta. A purely
        // horizontal turn gives 0 and goes on to the table.
        const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (delta != 0 && stepCurrentCell(delta > 0)) return true;
    }
    if (watched == grid_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int row = grid_->currentRow() + 1;
        // In the columns before the latitude, Insert and Delete are left to the table's own
        // handling.
        if (key->key() == Qt::Key_Insert && grid_->currentColumn() >= routes::ColLat) {
            insertAtRow(row);
            return true;
        }
        if (key->key() == Qt::Key_Delete && grid_->currentColumn() >= routes::ColLat) {
            deleteRow(row);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace dialogs
