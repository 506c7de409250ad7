/*
 * Shows the symbol, selection and line bars over the chart and turns clicks on their buttons into
 * calls on the program's MarinerTools. A click goes through run() to a tools handler, and sync()
 * then reads the tools and the settings back into visibility, pressed buttons, icons and
 * positions. The same sync() runs on a 100 ms tick, so changes made elsewhere show up too, and a
 * stored snapshot lets it return early when nothing differs. bindMarinerBars() creates the bars,
 * gives them their callbacks, and connects the symbol dialog, the point list and the object list.
 */
#include "mainwindow/bars/mariner_bars.h"

#include "mainwindow/dialogs/object_picker_dialog.h"
#include "mainwindow/dialogs/symbol_dialog.h"
#include "mainwindow/dialogs/report_viewer.h"
#include "mainwindow/main_window.h"
#include "mainwindow/overlays/own_ship_overlay.h"
#include "mainwindow/pages/voyage_forms.h"

#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"
#include "bridge/presentation/toolbar_actions.h"

#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QToolButton>

#include <cmath>
#include <filesystem>

namespace mainwindow {

namespace {

constexpr int kIcon = 30;  // pixels of a symbol image
constexpr int kColumns = 3;
constexpr int kSelectionColumns = 5;

// The index is the colour code minus one, here and in the two arrays below: entry 0 answers to
// code 1, entry 5 to code 6. The click handlers, the icons and sync() rely on this order.
const char* const kSymbolColourNames[6] = {"btnSyRed",   "btnSyBlue",    "btnSyGreen",
                                           "btnSyNinfo", "btnSyMagenta", "btnSyBlack"};
const char* const kLineColourNames[6] = {"btnLiRed",    "btnLiBlue",    "btnLiGreen",
                                         "btnLiYellow", "btnLiMagenta", "btnLiBlack"};
const char* const kColourTexts[6] = {"Red", "Blue", "Green", "Yellow", "Magenta", "Black"};
// The line bar's kinds in the order of `line_tool`.
const char* const kLineToolNames[7] = {"btnLine",    "btnPoly",     "btnCircle",  "btnRect",
                                       "btnPosLine", "btnCurrent1", "btnCurrent2"};
// Indexed by line kind like the names above. Kinds 0 to 3 go to LiTool() and 4 to 6 to
// LiSpecial(), so a kind that changes places here also changes its handler.
const char* const kLineToolTexts[7] = {
    "Line", "Polyline", "Circle", "Rectangle", "Position line", "Current (predicted)", "Current (actual)"};

// The frame is a child of `area`, which therefore deletes it. It is filled with its own background
// because it lies over the chart, and it stays hidden until sync() finds the matching flag set in
// the tools.
QFrame* makeBar(QWidget* area, const char* name)
{
    auto* bar = new QFrame(area);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setFrameShape(QFrame::StyledPanel);
    bar->setFrameShadow(QFrame::Raised);
    bar->setAutoFillBackground(true);
    auto* grid = new QGridLayout(bar);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setSpacing(2);
    bar->hide();
    return bar;
}

// The unchecked cast holds because makeBar() gives its bars a QGridLayout; a bar with another
// layout must not be passed here.
QGridLayout* gridOf(QWidget* bar) { return static_cast<QGridLayout*>(bar->layout()); }

// A square of a colour code's colour with a dark rim.
QIcon colourIcon(const ObjectPaintStyle& style, int code)
{
    QPixmap pm(kIcon - 8, kIcon - 8);
    const bridge::OverlayColourTable& table = style.colours ? *style.colours : fallbackOverlayColours();
    pm.fill(bridge::fromColorRef(table.byCode(code)));
    QPainter p(&pm);
    p.setPen(Qt::darkGray);
    // A one-pixel outline is drawn one pixel beyond the right and bottom of its rectangle, so the
    // rectangle is reduced by one to keep the whole rim inside the 22 by 22 picture.
    p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
    return QIcon(pm);
}

QIcon symbolIcon(const ObjectPaintStyle& style, int code, int colour)
{
    QPixmap pm(kIcon, kIcon);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Works on a copy with the size fixed at 1.0, so that a symbol size carried by the style does
    // not change how the symbol fits the 30 pixel button.
    ObjectPaintStyle s = style;
    s.symbolSize = 1.0;
    paintMarinerSymbol(p, code, colour, QPoint(kIcon / 2, kIcon / 2), s);
    return QIcon(pm);
}

// The picture of a line kind in the line colour.
QIcon lineToolIcon(int tool, const QColor& colour)
{
    QPixmap pm(kIcon, kIcon);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour, 2));
    const QRectF box(5, 7, kIcon - 10, kIcon - 14);
    switch (tool) {
    case 0: p.drawLine(QPointF(4, kIcon - 6), QPointF(kIcon - 4, 6)); break;
    case 1: {
        const QPointF pts[] = {{4, 22}, {11, 8}, {19, 18}, {26, 6}, {26, 24}};
        // drawPolygon joins the last point to the first, so the five points give a closed outline.
        p.drawPolygon(pts, 5);
        break;
    }
    case 2: p.drawEllipse(QRectF(5, 5, kIcon - 10, kIcon - 10)); break;
    case 3: p.drawRoundedRect(box, 4, 4); break;
    case 4:
        p.drawLine(QPointF(3, 20), QPointF(kIcon - 3, 10));
        p.drawLine(QPointF(3, 24), QPointF(7, 20));  // the bearing tick
        break;
    default: {
        // A current arrow: dashed shaft for the predicted, solid for the actual current.
        QPen pen(colour, 2);
        if (tool == 5) pen.setStyle(Qt::DashLine);
        p.setPen(pen);
        // The shaft ends at (23, 7), inside the head triangle (26, 4), (17, 7), (23, 13), so that
        // the two join without a gap.
        p.drawLine(QPointF(4, kIcon - 6), QPointF(kIcon - 7, 7));
        p.setPen(QPen(colour, 2));
        QPainterPath head;
        head.moveTo(kIcon - 4, 4);
        head.lineTo(kIcon - 13, 7);
        head.lineTo(kIcon - 7, 13);
        head.closeSubpath();
        p.fillPath(head, colour);
        break;
    }
    }
    return QIcon(pm);
}

}  // namespace

// Gives the image number shown on, and sent by, the symbol button `tag`. Without customised images
// the button keeps the image of its own number; a tag out of range gives 0.
int SymbolButtonImage(const core::SetupRec& setup, int tag)
{
    if (tag < 0 || tag >= core::kSymbolButtons) return 0;
    // Customised: an image chosen for one of the thirteen buttons the
    // selection bar sets (tags 4..16).  The first four entries are set at
    // every start and belong to the fixed symbols, never to these buttons.
    bool customised = false;
    for (int t = 4; t < core::kSymbolButtons; ++t) customised = customised || setup.symb_imsge[std::size_t(t)] != 0;
    if (!customised) return tag;
    // Once one of the thirteen entries is set, the stored value counts for the other buttons as
    // well, zero included. With only entry 7 set to 12, tag 7 gives 12 and tag 8 gives image 0,
    // not 8. A stored value of 50 or more lies outside the fifty images and falls back to the tag.
    const int image = setup.symb_imsge[std::size_t(tag)];
    return image < 50 ? image : tag;
}

// `area` becomes the parent and so owns this object as well as the bars, while `tools` and `setup`
// are kept by reference and must outlive it. The bars have to be built before sync(), which uses
// their buttons without null checks. The callbacks are still empty at this point, so the first
// icons use the fallback colours.
MarinerBars::MarinerBars(bridge::MarinerTools& tools, core::SetupRec& setup, QWidget* area)
    : QObject(area), tools_(tools), setup_(setup), area_(area)
{
    buildSymbolBar();
    buildSelectionBar();
    buildLineBar();
    // No real snapshot equals an array full of -1, because sync() leaves the last six of its 24
    // entries at zero. This forces the first sync() to do its full work.
    lastState_.fill(-1);
    sync();
}

MarinerBars::~MarinerBars() = default;

QToolButton* MarinerBars::addButton(QWidget* bar, const char* name, const QString& text, bool checkable)
{
    auto* b = new QToolButton(bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setText(text);
    b->setToolTip(text);
    b->setCheckable(checkable);
    b->setIconSize(QSize(kIcon, kIcon));
    b->setFocusPolicy(Qt::NoFocus);  // the chart keeps the keys
    return b;
}

// Common path of the bars' button clicks: the handler changes the tools, the bars are brought in
// line, and then listeners are told. Qt has already toggled a checkable button by the time of the
// click, even if the handler changes nothing. Without clearing the snapshot, sync() would see no
// difference and leave that button in the wrong position.
void MarinerBars::run(const std::function<void()>& handler)
{
    handler();
    lastState_.fill(-1);  // a button toggled by the click shows the tools again
    sync();
    emit toolsChanged();
}

void MarinerBars::buildSymbolBar()
{
    symbolBar_ = makeBar(area_, "SymbBar");
    QGridLayout* grid = gridOf(symbolBar_);
    int row = 0;
    // Puts a button across the three columns and moves on to the next row, so the order of the
    // calls is the order from top to bottom.
    const auto wide = [&](QToolButton* b) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(b, row++, 0, 1, kColumns);
    };
    // Capturing this reference by reference binds the slots to the MarinerTools object itself, not
    // to the local name, so they stay valid after the function returns for as long as the tools
    // exist.
    bridge::MarinerTools& t = tools_;
    QToolButton* del = addButton(symbolBar_, "btnSyDel", QStringLiteral("Delete"), true);
    QToolButton* edit = addButton(symbolBar_, "btnSyEdit", QStringLiteral("Change / Move symbol"), true);
    QToolButton* draw = addButton(symbolBar_, "btnSyDraw", QStringLiteral("New symbol"), true);
    QToolButton* ok = addButton(symbolBar_, "btnSyOk", QStringLiteral("Finish"), true);
    for (QToolButton* b : {del, edit, draw, ok}) wide(b);
    connect(del, &QToolButton::clicked, this, [this, &t] { run([&t] { t.sy_delExecute(); }); });
    connect(edit, &QToolButton::clicked, this, [this, &t] { run([&t] { t.sy_editExecute(); }); });
    connect(draw, &QToolButton::clicked, this, [this, &t] { run([&t] { t.sy_drawExecute(); }); });
    connect(ok, &QToolButton::clicked, this, [this, &t] { run([&t] { t.SyOkExecute(); }); });

    // The four fixed symbols, then the thirteen that the selection bar customises.
    for (int i = 0; i < 17; ++i) {
        // The object names count from 1 while the tag counts from 0: "SyBtn1" has tag 0 and
        // "SyBtn17" has tag 16.
        const QByteArray name = "SyBtn" + QByteArray::number(i + 1);
        QToolButton* b = addButton(symbolBar_, name.constData(), QString(), true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setProperty("tag", i);
        symbolButtons_[std::size_t(i)] = b;
        grid->addWidget(b, row + i / kColumns, i % kColumns);
        if (i < 4) {
            b->setToolTip(i == 0 ? QStringLiteral("Event mark") : QStringLiteral("Symbol %1").arg(50 + i));
            connect(b, &QToolButton::clicked, this, [this, &t, i] { run([&t, i] { t.SyBtnFixed(i + 1); }); });
        } else {
            // The image is looked up at the click rather than here, so a button customised later
            // sends its new image without being connected again.
            connect(b, &QToolButton::clicked, this,
                    [this, &t, i] { run([this, &t, i] { t.SyExecute(i, SymbolButtonImage(setup_, i)); }); });
        }
    }
    // Rounds up to whole rows: 17 buttons in 3 columns take (17 + 2) / 3 = 6 rows. They fill rows
    // 4 to 9, the selection button takes row 10 and the colours begin at row 11.
    row += (17 + kColumns - 1) / kColumns;
    QToolButton* sel = addButton(symbolBar_, "SymbSelBtn", QStringLiteral("Open symbol selection"), true);
    sel->setText(QStringLiteral("Selection..."));
    wide(sel);
    connect(sel, &QToolButton::clicked, this, [this, &t] { run([&t] { t.SyChange(); }); });
    for (int c = 0; c < 6; ++c) {
        QToolButton* b = addButton(symbolBar_, kSymbolColourNames[c], QString::fromLatin1(kColourTexts[c]), true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        symbolColours_[std::size_t(c)] = b;
        grid->addWidget(b, row + c / kColumns, c % kColumns);
        connect(b, &QToolButton::clicked, this, [this, &t, c] { run([&t, c] { t.SyColour(c + 1); }); });
    }
}

void MarinerBars::buildSelectionBar()
{
    selectionBar_ = makeBar(area_, "SymbSelection");
    QGridLayout* grid = gridOf(selectionBar_);
    for (int i = 0; i < 50; ++i) {
        const QByteArray name = "SymbToolBtn" + QByteArray::number(i);
        // These buttons are not checkable: a click hands the image number to the tools, and the
        // outcome shows on the symbol bar through sync().
        QToolButton* b = addButton(selectionBar_, name.constData(), QString(), false);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setToolTip(QStringLiteral("Symbol %1").arg(bridge::SymbolCodeOfImage(i)));
        imageButtons_[std::size_t(i)] = b;
        grid->addWidget(b, i / kSelectionColumns, i % kSelectionColumns);
        connect(b, &QToolButton::clicked, this, [this, i] { run([this, i] { tools_.SymbToolBtnClick(i); }); });
    }
}

void MarinerBars::buildLineBar()
{
    lineBar_ = makeBar(area_, "LineBar");
    QGridLayout* grid = gridOf(lineBar_);
    int row = 0;
    bridge::MarinerTools& t = tools_;
    QToolButton* list = addButton(lineBar_, "btnLiList", QStringLiteral("Point list"), true);
    QToolButton* del = addButton(lineBar_, "btnLiDel", QStringLiteral("Delete"), true);
    QToolButton* edit = addButton(lineBar_, "btnLiEdit", QStringLiteral("Edit"), true);
    QToolButton* draw = addButton(lineBar_, "btnLiDraw", QStringLiteral("Draw new"), true);
    QToolButton* ok = addButton(lineBar_, "btnLiOk", QStringLiteral("Finish"), true);
    for (QToolButton* b : {list, del, edit, draw, ok}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        grid->addWidget(b, row++, 0, 1, kColumns);
    }
    // Unlike the other buttons, this one passes its new checked state on, so the tools learn
    // whether the list is wanted or not.
    connect(list, &QToolButton::clicked, this, [this, &t](bool down) { run([&t, down] { t.btnLiListClick(down); }); });
    connect(del, &QToolButton::clicked, this, [this, &t] { run([&t] { t.LiDdelExecute(); }); });
    connect(edit, &QToolButton::clicked, this, [this, &t] { run([&t] { t.LiEditExecute(); }); });
    connect(draw, &QToolButton::clicked, this, [this, &t] { run([&t] { t.LiDrawExecute(); }); });
    connect(ok, &QToolButton::clicked, this, [this, &t] { run([&t] { t.LiOkExecute(); }); });
    // The special kinds first (as on the bar), then the shapes.
    const int order[7] = {4, 5, 6, 0, 1, 2, 3};
    for (int k = 0; k < 7; ++k) {
        const int tool = order[k];
        QToolButton* b = addButton(lineBar_, kLineToolNames[tool], QString::fromLatin1(kLineToolTexts[tool]), true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        // Stored by kind, not by place on the bar, so sync() and redrawIcons() can use `line_tool`
        // values directly as the index.
        lineTools_[std::size_t(tool)] = b;
        grid->addWidget(b, row + k / kColumns, k % kColumns);
        connect(b, &QToolButton::clicked, this,
                [this, &t, tool] { run([&t, tool] { tool >= 4 ? t.LiSpecial(tool) : t.LiTool(tool); }); });
    }
    // Seven kinds in three columns take three rows; the colours follow below them.
    row += 3;
    for (int c = 0; c < 6; ++c) {
        QToolButton* b = addButton(lineBar_, kLineColourNames[c], QString::fromLatin1(kColourTexts[c]), true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        lineColours_[std::size_t(c)] = b;
        grid->addWidget(b, row + c / kColumns, c % kColumns);
        connect(b, &QToolButton::clicked, this, [this, &t, c] { run([&t, c] { t.LiColour(c + 1); }); });
    }
}

// Looks the button up by object name, bar after bar, and gives null for an unknown name. The names
// must stay unique across the three bars, since the first match wins.
QAbstractButton* MarinerBars::button(const QString& name) const
{
    for (QFrame* bar : {symbolBar_, selectionBar_, lineBar_})
        if (auto* b = bar->findChild<QAbstractButton*>(name)) return b;
    return nullptr;
}

// Folds what the icons depend on into one number that can be compared cheaply: the two colours,
// the image of each symbol button, the six table colours and the presentation mode. Whatever else
// comes to influence an icon must be added here, or redrawIcons() will keep the old pictures.
int MarinerBars::iconKeyNow() const
{
    const ObjectPaintStyle style = iconStyle ? iconStyle() : ObjectPaintStyle{};
    const bridge::OverlayColourTable& table = style.colours ? *style.colours : fallbackOverlayColours();
    std::size_t key = setup_.symb_colour * 131u + setup_.line_colour;
    // The factor 53 is larger than the highest image number, 49, so an image moved from one button
    // to another changes the key. The unsigned arithmetic may wrap around, which is well defined.
    for (int tag = 0; tag < core::kSymbolButtons; ++tag) key = key * 53u + std::size_t(SymbolButtonImage(setup_, tag));
    for (int code = 1; code <= 6; ++code) key = key * 16777619u + table.byCode(code);
    key = key * 31u + std::size_t(style.presMode);
    // Clearing the upper bits keeps the key from being negative when it is stored as an int in the
    // snapshot.
    return int(key & 0x7fffffff);
}

void MarinerBars::redrawIcons()
{
    // Redrawn only when the colour, an image or the scheme's colours changed.
    const int key = iconKeyNow();
    if (key == iconKey_) return;
    iconKey_ = key;
    const ObjectPaintStyle style = iconStyle ? iconStyle() : ObjectPaintStyle{};
    const bridge::OverlayColourTable& table = style.colours ? *style.colours : fallbackOverlayColours();

    // A setting outside 1 to 6 is drawn as code 1. The setting itself is not corrected.
    const int colour = setup_.symb_colour >= 1 && setup_.symb_colour <= 6 ? setup_.symb_colour : 1;
    for (int i = 0; i < 17; ++i) {
        QToolButton* b = symbolButtons_[std::size_t(i)];
        // The fixed symbols have codes 50 to 53 and keep colour code 4 whatever symbol colour is
        // chosen; the buttons after them follow the chosen colour.
        if (i < 4)
            b->setIcon(symbolIcon(style, 50 + i, 4));
        else
            b->setIcon(symbolIcon(style, bridge::SymbolCodeOfImage(SymbolButtonImage(setup_, i)), colour));
    }
    for (int i = 0; i < 50; ++i)
        imageButtons_[std::size_t(i)]->setIcon(symbolIcon(style, bridge::SymbolCodeOfImage(i), colour));
    for (int c = 0; c < 6; ++c) {
        symbolColours_[std::size_t(c)]->setIcon(colourIcon(style, c + 1));
        lineColours_[std::size_t(c)]->setIcon(colourIcon(style, c + 1));
    }
    const int lineColour = setup_.line_colour >= 1 && setup_.line_colour <= 6 ? setup_.line_colour : 1;
    const QColor lc = bridge::fromColorRef(table.byCode(lineColour));
    for (int tool = 0; tool < 7; ++tool) lineTools_[std::size_t(tool)]->setIcon(lineToolIcon(tool, lc));
}

// Must run after the visibility has been set, because the selection bar stands to the right of a
// visible symbol bar and at the left edge otherwise. The symbol bar and the line bar share the top
// left corner; if both are visible the line bar, raised last, lies on top.
void MarinerBars::placeBars()
{
    symbolBar_->adjustSize();
    symbolBar_->move(0, 0);
    selectionBar_->adjustSize();
    selectionBar_->move(symbolBar_->isVisible() ? symbolBar_->width() : 0, 0);
    lineBar_->adjustSize();
    lineBar_->move(0, 0);
    for (QFrame* bar : {symbolBar_, selectionBar_, lineBar_})
        if (bar->isVisible()) bar->raise();
}

void MarinerBars::watchSymbolDialog(QWidget* dialog)
{
    symbolDialog_ = dialog;
    dialog->installEventFilter(this);
}

// Showing the dialog turns the mariner objects on and asks for a redraw; hiding it calls the
// callback, if one is set. The events are passed on, not consumed, so the dialog behaves as usual.
bool MarinerBars::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == symbolDialog_ && event->type() == QEvent::Show) {
        tools_.symbolButton = true;
        tools_.ChartRedrawReq = true;
    }
    if (watched == symbolDialog_ && event->type() == QEvent::Hide && symbolDialogHidden) symbolDialogHidden();
    return QObject::eventFilter(watched, event);
}

// Carries state one way, from the tools and settings to the widgets. It may be called at any rate,
// since it returns early when the snapshot is unchanged. A new value that affects the bars has to
// enter the snapshot, or a change in it alone goes unnoticed.
void MarinerBars::sync()
{
    const bridge::MarinerTools& t = tools_;
    const bridge::ObjectEditModes& m = t.modes();
    // Nothing to do while neither the tools nor the colours changed.
    const std::array<int, 24> state = {t.symbolBarShown,  t.selectionBarShown, t.lineBarShown,   t.pointListShown,
                                       t.fixedSymbolDown, m.ObjectEditMode,    m.RouteEditState, m.LineKind,
                                       m.SymbolDrawMode,  m.SymbolMoveMode,    setup_.symb_btn,  setup_.symb_colour,
                                       setup_.symb_tool,  setup_.line_colour,  setup_.line_tool, iconKeyNow(),
                                       area_->width(),    area_->height()};
    if (state == lastState_) return;
    // Stored before the widgets are touched, so a nested call with the same state returns at once.
    lastState_ = state;
    redrawIcons();
    symbolBar_->setVisible(t.symbolBarShown);
    // The selection bar depends on the symbol bar: its flag alone does not show it.
    selectionBar_->setVisible(t.symbolBarShown && t.selectionBarShown);
    lineBar_->setVisible(t.lineBarShown);
    const bool editing = m.ObjectEditMode != 0;
    const auto down = [this](const char* name, bool on) {
        // setChecked() does not emit clicked(), so updating the buttons here does not run the
        // tools' handlers again.
        if (QAbstractButton* b = button(QString::fromLatin1(name))) b->setChecked(on);
    };
    down("btnSyDel", editing && m.RouteEditState == 5);
    down("btnSyEdit", editing && m.RouteEditState == 0 && m.SymbolMoveMode != 0);
    down("btnSyDraw", editing && m.RouteEditState == 0 && m.SymbolDrawMode != 0);
    down("btnSyOk", false);  // "Finish" always goes up again
    down("SymbSelBtn", t.selectionBarShown);
    for (int i = 0; i < 17; ++i) {
        // A fixed symbol takes precedence. With fixedSymbolDown at 2 only tag 1 is down; with it
        // at 0 and symb_btn at 9 only tag 9 is down, and a symb_btn below 4 presses none.
        const bool chosen = i < 4 ? t.fixedSymbolDown == i + 1 : t.fixedSymbolDown == 0 && setup_.symb_btn == i;
        symbolButtons_[std::size_t(i)]->setChecked(chosen);
    }
    for (int c = 0; c < 6; ++c) {
        symbolColours_[std::size_t(c)]->setChecked(setup_.symb_colour == c + 1);
        lineColours_[std::size_t(c)]->setChecked(setup_.line_colour == c + 1);
    }
    for (int tool = 0; tool < 7; ++tool) lineTools_[std::size_t(tool)]->setChecked(setup_.line_tool == tool);
    down("btnLiDel", editing && m.RouteEditState == 3);
    down("btnLiEdit", editing && m.LineKind == 3);
    down("btnLiDraw", editing && m.LineKind == 2);
    down("btnLiOk", false);
    down("btnLiList", t.pointListShown);
    tools_.ArrangePanelsReq = false;  // the bars stand over the chart: nothing to lay out
    placeBars();
    // The second condition lets one more call through after the list was switched off, which hides
    // it. After that the callback rests until the list is shown again.
    if (showPointList && (t.pointListShown || pointListWasShown_)) {
        // The point list stands at the top of the chart, right of the line bar.
        const QPoint at = area_->mapToGlobal(QPoint(lineBar_->isVisible() ? lineBar_->width() : 0, 0));
        showPointList(t.pointListShown, at);
    }
    pointListWasShown_ = t.pointListShown;
}

namespace {

// "Select important line": the object list ("DbObj") lists the stored lines;
// the one chosen becomes the selected object.  The list of the window is
// used when one is registered, else one is made for it.
dialogs::ObjectPickerDialog* objectList(MainWindow& window, bridge::MainProgram& program)
{
    IForm* form = window.forms().existing(QStringLiteral("DbObj"));
    // A form registered under this name whose widget is not a picker dialog counts as absent; a
    // new list then takes its place in the registry.
    auto* list = form ? qobject_cast<dialogs::ObjectPickerDialog*>(form->widget()) : nullptr;
    if (list) return list;
    routes::ObjectPicker* picker = program.routes().picker();
    if (!picker) return nullptr;  // no record database
    list = new dialogs::ObjectPickerDialog(*picker, &window);
    list->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    list->hide();
    window.forms().replace(QStringLiteral("DbObj"), std::make_unique<WidgetForm>(QStringLiteral("DbObj"), list));
    return list;
}

// Opens the list for lines and takes over a single choice. Without a record database there is no
// list and nothing happens.
void chooseImportantLine(MainWindow& window, bridge::MainProgram& program)
{
    dialogs::ObjectPickerDialog* list = objectList(window, program);
    if (!list) return;
    bridge::MainProgram* p = &program;
    // One choice of this listing (others may use the same list for routes).
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = QObject::connect(list, &dialogs::ObjectPickerDialog::chosen, &window,
                             [p, once](const routes::PickerOutcome& outcome) {
                                 QObject::disconnect(*once);
                                 bridge::MarinerTools& tools = p->storedObjects().tools();
                                 // An id of 0 means that nothing was selected, and the earlier
                                 // selection stays.
                                 if (outcome.selectedDbId != 0) tools.modes().SelectedDbId = outcome.selectedDbId;
                                 if (outcome.chartRedrawReq) p->requests().ChartRedrawReq = true;
                             });
    list->retourButton().setEnabled(false);
    list->pick(records::KindLine);
}

}  // namespace

// Connects the bars to the window and the program, and returns bars that belong to the chart area.
// `window` and `program` are captured as plain pointers in the callbacks, so both must stay alive
// as long as these can be called.
MarinerBars* bindMarinerBars(MainWindow& window, bridge::MainProgram& program)
{
    QWidget* area = window.findChild<QWidget*>(QStringLiteral("MapPanel"));
    if (!area) area = window.canvas();
    bridge::StoredObjectsRuntime& stored = program.storedObjects();
    bridge::MarinerTools& tools = stored.tools();
    auto* bars = new MarinerBars(tools, program.settings(), area);
    bridge::MainProgram* p = &program;
    // Asked again at each key calculation, so a new scheme or presentation mode reaches the icons
    // with the next sync().
    bars->iconStyle = [p] {
        ObjectPaintStyle style;
        style.colours = &p->colours().table();
        style.presMode = p->settings().pres_mode;
        return style;
    };
    MainWindow* w = &window;
    bars->showPointList = [w](bool shown, QPoint topLeft) {
        IForm* f = w->forms().existing(QStringLiteral("ListDlg"));
        if (!f) return;
        QWidget* widget = f->widget();
        if (shown && widget) {
            QRect r = f->formGeometry();
            const QWidget* parent = widget->isWindow() ? nullptr : widget->parentWidget();
            // The position arrives in screen coordinates. A window of its own takes it as it is; a
            // widget inside a parent needs it converted to that parent's coordinates.
            r.moveTopLeft(parent ? parent->mapFromGlobal(topLeft) : topLeft);
            f->setFormGeometry(r);
        }
        f->setFormVisible(shown);
    };

    // The object list is made with the other forms once the record database is open.
    auto listHook = std::make_shared<QMetaObject::Connection>();
    *listHook = QObject::connect(&program, &bridge::MainProgram::chartPictureChanged, &window, [w, p, listHook] {
        if (objectList(*w, *p)) QObject::disconnect(*listHook);
    });

    // The "Mariner Objects" dialog under its global name: the tool bar's
    // SymbolBtn shows it.
    auto* dialog = new dialogs::SymbolDialog(tools, program.settings(), &window);
    dialog->setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    window.forms().replace(QStringLiteral("SymbDlg"), std::make_unique<WidgetForm>(QStringLiteral("SymbDlg"), dialog));
    // Writes the points of a line to log/line.txt under the program folder and opens the file in
    // the report viewer. It returns false without an object store, after a failed write, which is
    // also logged, or when there is no viewer.
    dialog->printLine = [p, w](std::int32_t id) {
        bridge::StoredObjects* objects = p->storedObjects().objects();
        if (!objects) return false;
        const std::filesystem::path file = std::filesystem::path(p->folder().root().toStdString()) / "log" / "line.txt";
        std::error_code ec;
        // The overload with an error code does not throw when the folder cannot be made; the code
        // is not examined, and the result of PrintLine() decides.
        std::filesystem::create_directories(file.parent_path(), ec);
        const std::int64_t now = bridge::ProgramNowUtc(p->clock());
        const int offset = bridge::ProgramZoneMinutes(p->settings());
        if (!objects->PrintLine(id, file, now, offset)) {
            emit p->logLine(
                QStringLiteral("<SymbDlg::btnPrintClick> the point list of line %1 could not be written").arg(id));
            return false;
        }
        dialogs::ReportViewer* viewer = w->voyageForms().reportViewer();
        if (!viewer) return false;
        viewer->showReport(QString::fromStdString(file.string()), true, false);
        viewer->resize(305, 300);
        return true;
    };
    QObject::connect(dialog, &dialogs::SymbolDialog::toolsChanged, bars, [bars, p, w, &tools] {
        bars->sync();
        // The request is cleared before the list opens, so one request opens it once.
        if (tools.pickerRequested) {
            tools.pickerRequested = false;
            chooseImportantLine(*w, *p);
        }
    });
    // Passes a redraw wanted by the tools on to the program's own requests after each click on the
    // bars. The flag in the tools is left as it is.
    QObject::connect(bars, &MarinerBars::toolsChanged, &window, [p] {
        if (p->storedObjects().tools().ChartRedrawReq) p->requests().ChartRedrawReq = true;
    });
    // The tool bar's SymbolBtn shows the dialog and presses the button: the
    // mariner objects are drawn again (its "Hide" stopped them).
    bars->watchSymbolDialog(dialog);
    bars->symbolDialogHidden = [p] {
        if (auto& update = p->toolbar().host().updateDataCopyChoices) update();
    };

    // The chart mouse and the keys change the same tools: the bars follow
    // them in the 100 ms tick.
    QPointer<MarinerBars> guard(bars);
    program.scheduler().addHandler(bridge::Tick::Ms100, "mariner bars", [guard] {
        if (guard) guard->sync();
    });
    return bars;
}

}  // namespace mainwindow
