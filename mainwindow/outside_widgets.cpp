#include "mainwindow/outside_widgets.h"

#include "mainwindow/form_registry.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLayout>
#include <QSpacerItem>
#include <QScreen>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <QWindow>

#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace mainwindow {

namespace {

// What a title bar takes beside its caption: the window's icon, its
// buttons (minimise, maximise, close) and the spaces between them.
constexpr int kTitleBarBesideCaption = 140;

// A question's answer from the button that closed it (Escape and the
// frame's close give the negative one).
bridge::BoxAnswer answerOf(const bridge::BoxRequest& r, int button)
{
    if (r.okCancel) return button == QMessageBox::Ok ? bridge::BoxAnswer::Ok : bridge::BoxAnswer::Cancel;
    return button == QMessageBox::Yes ? bridge::BoxAnswer::Yes : bridge::BoxAnswer::No;
}

// The marks of a window that holds the input while shown and of a widget
// that is reachable whatever holds it.
constexpr char kHoldsInput[] = "voldraHoldsInput";
constexpr char kReachable[] = "voldraReachableUnderBoxes";

// The buttons of the other boxes and questions standing, on the screen.
std::vector<QRect> buttonsStanding(const QWidget& except)
{
    std::vector<QRect> out;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &except || !w->isVisible()) continue;
        if (!qobject_cast<const QMessageBox*>(w) && !w->property(kHoldsInput).toBool()) continue;
        for (const QAbstractButton* b : w->findChildren<QAbstractButton*>())
            if (b->isVisible()) out.emplace_back(b->mapToGlobal(QPoint(0, 0)), b->size());
    }
    return out;
}

// The main window's alarm box, its counters above it and the row of
// buttons under it ("Show", "Tide"), on the screen; empty when `owner`
// shows none.
QRect alarmBoxAndButtons(const QWidget* owner)
{
    QRect out;
    if (!owner) return out;
    for (const char* name : {"AlarmCounters", "Notice", "MainPanelButtons"})
        if (const auto* w = owner->findChild<QWidget*>(QString::fromLatin1(name)); w && w->isVisible())
            out |= QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    return out;
}

// Where the box goes with its buttons under the pointer, inside the screen,
// and never over the buttons of a box or question standing already: the
// older one stays answerable where it can be seen.  The window manager's
// frame is not known yet: room is kept for a title bar above or below.
void placeButtonsUnderPointer(QMessageBox& box)
{
    const auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons) return;
    const QPoint pointer = QCursor::pos();
    const QPoint centre = buttons->geometry().center();
    QRect area(QPoint(0, 0), box.size());
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) area = screen->availableGeometry();
    const auto inside = [&](QPoint topLeft) {
        topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - box.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - box.height())));
        return topLeft;
    };
    constexpr int kFrame = 32;  // a title bar and a border, either way
    const auto covered = [&](QPoint topLeft, const QRect& buttonsThere) {
        const QRect there = QRect(topLeft, box.size()).adjusted(-6, -kFrame, 6, kFrame);
        return there.intersects(buttonsThere.adjusted(-2, -2, 2, 2));
    };
    const std::vector<QRect> older = buttonsStanding(box);
    const auto clear = [&](QPoint topLeft) {
        return std::none_of(older.begin(), older.end(), [&](const QRect& b) { return covered(topLeft, b); });
    };
    const QPoint wanted = inside(pointer - centre);
    QPoint topLeft = wanted;
    if (!clear(wanted)) {
        // Below, above, right of or left of the buttons it would cover.
        std::vector<QPoint> tries;
        for (const QRect& b : older) {
            tries.push_back(inside({wanted.x(), b.bottom() + kFrame + 4}));
            tries.push_back(inside({wanted.x(), b.top() - kFrame - 4 - box.height()}));
            tries.push_back(inside({b.right() + 10, wanted.y()}));
            tries.push_back(inside({b.left() - 10 - box.width(), wanted.y()}));
        }
        const auto free = std::find_if(tries.begin(), tries.end(), clear);
        if (free != tries.end()) topLeft = *free;
    }
    // Never over the main window's alarm box nor its buttons under it (the
    // pointer may rest on it, the alarms just acknowledged): left of it.
    if (const QRect alarmBox = alarmBoxAndButtons(box.parentWidget()); !alarmBox.isEmpty()) {
        const QRect frame = QRect(topLeft, box.frameGeometry().size()).adjusted(-8, -40, 8, 8);
        if (frame.intersects(alarmBox))
            topLeft.setX(std::max(area.left(), alarmBox.left() - 8 - box.frameGeometry().width()));
    }
    box.move(topLeft);
    // Its buttons under the pointer, wherever it went.
    if (topLeft != wanted) QCursor::setPos(topLeft + centre);
}

// The frames of the other boxes and questions standing, on the screen, with
// room for a title bar and borders where the window manager has not told
// its frame yet.
std::vector<QRect> framesStanding(const QWidget& except, int title, int border)
{
    std::vector<QRect> out;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &except || !w->isVisible()) continue;
        if (!qobject_cast<const QMessageBox*>(w) && !w->property(kHoldsInput).toBool()) continue;
        out.push_back(w->frameGeometry() | w->geometry().adjusted(-border, -title, border, border));
    }
    return out;
}

// Where a box of news goes: where the window system puts a dialog (centred
// over the window it belongs to), unless it would cover a box or question
// standing already (its text as its buttons) or the alarm box with its
// buttons; then the free place on the screen nearest to it, beside, below
// or above the older ones, left of the alarm box.  Where none is free, the
// one that covers least of the boxes and never the alarm box.  The pointer
// stays where it is: news takes no keys.
void placeClearOfBoxes(QMessageBox& box)
{
    constexpr int kTitle = 32, kBorder = 6, kGap = 4;
    const QSize size = box.size();
    const QWidget* owner = box.parentWidget() ? box.parentWidget()->window() : nullptr;
    const QScreen* screen = owner ? owner->screen() : box.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const auto inside = [&](QPoint topLeft) {
        topLeft.setX(std::clamp(topLeft.x(), area.left() + kBorder,
                                std::max(area.left() + kBorder, area.right() - 2 * kBorder - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top() + kTitle,
                                std::max(area.top() + kTitle, area.bottom() - kTitle - kBorder - size.height())));
        return topLeft;
    };
    // Its frame around its inside, or below and right of the place asked
    // (a window manager puts either there): room for both.
    const auto framed = [&](QPoint topLeft) {
        return QRect(topLeft, size).adjusted(-kBorder, -kTitle, 2 * kBorder, kTitle + kBorder);
    };
    const QRect over = owner ? owner->geometry() : area;
    const QPoint wanted = inside(over.center() - QPoint(size.width() / 2, size.height() / 2));
    const std::vector<QRect> older = framesStanding(box, kTitle, kBorder);
    const QRect alarmBox = alarmBoxAndButtons(owner);
    const auto onAlarmBox = [&](QPoint at) { return !alarmBox.isEmpty() && framed(at).intersects(alarmBox); };
    const auto overlap = [&](QPoint at) {
        long long sum = 0;
        const QRect there = framed(at);
        for (const QRect& o : older)
            if (const QRect common = there.intersected(o); !common.isEmpty())
                sum += qint64(common.width()) * common.height();
        return sum;
    };
    // Where the window system puts it, when that is free: it does so itself.
    if (!onAlarmBox(wanted) && overlap(wanted) == 0) return;
    // The places beside each thing to keep clear of, both ways, and
    // their combinations (below one and left of another).
    std::vector<int> xs{wanted.x()}, ys{wanted.y()};
    std::vector<QRect> keepOff = older;
    if (!alarmBox.isEmpty()) keepOff.push_back(alarmBox);
    for (const QRect& o : keepOff) {
        xs.push_back(o.left() - 1 - kGap - 2 * kBorder - size.width());
        xs.push_back(o.right() + 1 + kGap + kBorder);
        ys.push_back(o.top() - 1 - kGap - kTitle - kBorder - size.height());
        ys.push_back(o.bottom() + 1 + kGap + kTitle);
    }
    std::optional<QPoint> best;
    std::tuple<bool, long long, long long> bestCost;
    for (const int x : xs)
        for (const int y : ys) {
            const QPoint at = inside({x, y});
            const QPoint away = at - wanted;
            const std::tuple<bool, long long, long long> cost{
                onAlarmBox(at), overlap(at), qint64(away.x()) * away.x() + qint64(away.y()) * away.y()};
            if (!best || cost < bestCost) {
                best = at;
                bestCost = cost;
            }
        }
    if (best) box.move(*best);
}

// The box at least as wide as its caption needs in a window manager's title
// bar: the caption in the bold face title bars use, and the window's icon
// and buttons beside it (a box sizes itself by its text, and a short text
// left a long caption cut short in the middle).
void keepCaptionWhole(QMessageBox& box, const QString& caption)
{
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid || caption.isEmpty()) return;
    // The window system adds the program's name after a dash.
    QString title = caption;
    if (const QString program = QGuiApplication::applicationDisplayName(); !program.isEmpty() && caption != program)
        title += QStringLiteral(" \u2014 ") + program;
    QFont bold = box.font();
    bold.setBold(true);
    const int width = QFontMetrics(bold).horizontalAdvance(title) + kTitleBarBesideCaption;
    const int limit = box.screen() ? box.screen()->availableGeometry().width() * 3 / 4 : width;
    grid->addItem(new QSpacerItem(std::min(width, limit), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

// Places the box once it has its final size, as it shows: a question (a
// box that holds the input) with its buttons under the pointer, a box of
// news clear of the boxes standing and of the alarm box.
class PlaceOnShow final : public QObject {
public:
    PlaceOnShow(QMessageBox* box, bool question) : QObject(box), question_(question) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* box = qobject_cast<QMessageBox*>(watched)) {
                if (question_)
                    placeButtonsUnderPointer(*box);
                else
                    placeClearOfBoxes(*box);
            }
        return false;
    }

private:
    bool question_;
};

// The navigator's own input: buttons, wheel, keys and their shortcuts.
bool navigatorInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

bool aQuestionStands()
{
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->property(kHoldsInput).toBool()) return true;
    return false;
}

// The dialogs that hold the input now and are no box of `boxes` (a file
// dialog, a dialog shown modally, a box such a dialog asks), each after the
// windows it stands over.
std::vector<QWidget*> heldDialogs(const std::vector<QPointer<QMessageBox>>& boxes)
{
    std::vector<std::pair<int, QWidget*>> held;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible() || !w->property(kHoldsInput).toBool()) continue;
        if (std::any_of(boxes.begin(), boxes.end(), [w](const QPointer<QMessageBox>& b) { return b == w; })) continue;
        int depth = 0;
        for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) ++depth;
        held.emplace_back(depth, w);
    }
    std::stable_sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<QWidget*> out;
    for (const auto& h : held) out.push_back(h.second);
    return out;
}

// A form of the window manager's top layer (a window kept on top that is no
// box, list, menu or tip).
bool formOnTop(const QWidget* w)
{
    if (!w || !w->isWindow() || !w->isVisible() || qobject_cast<const QMessageBox*>(w)) return false;
    const Qt::WindowType type = w->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// The widget a file dialog is opened for: `parent` where its window is a
// form of the top layer, else the form the navigator works in (the active
// window), else `parent`.  A window manager keeps a dialog in the layer of
// the window it is transient for, above that window: a dialog of the main
// window would open under the forms.
QWidget* dialogOwner(QWidget* parent)
{
    if (parent && formOnTop(parent->window())) return parent;
    if (QWidget* active = QApplication::activeWindow(); formOnTop(active) && !active->property(kHoldsInput).toBool())
        return active;
    return parent;
}

// Where the main window shows its alarm box, the alarm counters above it
// and the buttons under it, on the screen (empty when not shown).
QRect alarmBoxOnScreen()
{
    QRect box;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget()) box |= alarmBoxAndButtons(w);
    return box;
}

// Places a dialog that holds the input, once it has its size, where it
// covers neither the alarm box nor another window of the program (its own
// form, the other forms, the boxes): centred over the main window, else
// beside, below or above the form it was opened from, inside the screen.
// Where no such place is free, the place that covers least of them and
// never the alarm box.  The other windows are taken with their frames as
// the window manager put them; the dialog's own frame is not known yet: room
// is kept for a title bar and borders around its inside.
void placeClearOfWindows(QWidget& dialog)
{
    const QScreen* screen = dialog.screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    constexpr int kTitle = 32, kBorder = 6, kGap = 4;
    const QSize size = dialog.size();
    const auto framed = [&](QPoint topLeft) {
        return QRect(topLeft, size).adjusted(-kBorder, -kTitle, kBorder, kBorder);
    };
    const auto inside = [&](QPoint topLeft) {
        topLeft.setX(std::clamp(topLeft.x(), area.left() + kBorder,
                                std::max(area.left() + kBorder, area.right() - kBorder - size.width())));
        topLeft.setY(std::clamp(topLeft.y(), area.top() + kTitle,
                                std::max(area.top() + kTitle, area.bottom() - kBorder - size.height())));
        return topLeft;
    };
    std::vector<QRect> others;
    QWidget* owner = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == &dialog || !w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) continue;
        if (!w->parentWidget() && !qobject_cast<QMessageBox*>(w)) {
            if (!owner) owner = w;  // the main window: the dialog may stand over its chart
            continue;
        }
        others.push_back(formFrame(*w));
    }
    const QRect alarmBox = alarmBoxOnScreen();
    const QWidget* form = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    std::vector<QPoint> tries;
    tries.push_back(inside(dialog.geometry().topLeft()));
    if (owner) tries.push_back(inside(owner->geometry().center() - QPoint(size.width() / 2, size.height() / 2)));
    if (form && form != owner) {
        const QRect f = formFrame(*form);
        tries.push_back(inside({f.right() + 1 + kGap + kBorder, f.top() + kTitle}));
        tries.push_back(inside({f.left() - kGap - kBorder - size.width(), f.top() + kTitle}));
        tries.push_back(inside({f.left() + kBorder, f.bottom() + 1 + kGap + kTitle}));
        tries.push_back(inside({f.left() + kBorder, f.top() - kGap - kBorder - size.height()}));
    }
    const auto covered = [&](QPoint topLeft) {
        const QRect there = framed(topLeft);
        long long overlap = 0;
        for (const QRect& o : others) {
            const QRect common = there.intersected(o);
            if (!common.isEmpty()) overlap += qint64(common.width()) * common.height();
        }
        return overlap;
    };
    std::optional<QPoint> best;
    long long least = 0;
    for (const QPoint& at : tries) {
        if (!alarmBox.isEmpty() && framed(at).intersects(alarmBox)) continue;
        const long long c = covered(at);
        if (!best || c < least) {
            best = at;
            least = c;
        }
        if (c == 0) break;
    }
    if (!best) {
        // Left of the alarm box, where nothing else is free.
        QPoint at = tries.front();
        if (!alarmBox.isEmpty()) at.setX(std::max(area.left(), alarmBox.left() - kGap - kBorder - size.width()));
        best = at;
    }
    // The inside of the window where it was reckoned: a window's move()
    // asks the window manager for its frame's corner there, and the frame
    // would reach a title bar lower than reckoned.
    if (*best != dialog.geometry().topLeft()) dialog.setGeometry(QRect(*best, size));
}

// Places a dialog that holds the input as it shows, once it has its size.
class PlaceClearOnShow final : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) placeClearOfWindows(*w);
        return false;
    }
};

// The program's main window: the first shown top-level window that owns
// none and is no box.
QWidget* ownerWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->parentWidget() && !qobject_cast<QMessageBox*>(w) && w->windowType() == Qt::Window)
            return w;
    return nullptr;
}

}  // namespace

void keepReachableUnderBoxes(QWidget* widget)
{
    if (widget) widget->setProperty(kReachable, true);
}

void holdInputWhileShown(QWidget* window, bool on)
{
    if (window) window->setProperty(kHoldsInput, on);
}

bool heldByBox(const QWidget* target)
{
    if (!target) return false;
    // The boxes themselves, a question's own window and the windows it
    // opens (its lists, menus and boxes).  A popup of no window (a line
    // edit's completions, as a file dialog's name field shows them) opened
    // from the navigator's own typing, which only a window not held takes.
    for (const QWidget* window = target->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (qobject_cast<const QMessageBox*>(window) || window->property(kHoldsInput).toBool()) return false;
        if (window->windowType() == Qt::Popup && !window->parentWidget()) return false;
    }
    for (const QWidget* w = target; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (w->property(kReachable).toBool()) return false;
    return aQuestionStands();
}

bool answersQuestions(const QWidget* target)
{
    for (const QWidget* w = target; w; w = w->parentWidget())
        if (qobject_cast<const QMessageBox*>(w) || (w->isWindow() && w->property(kHoldsInput).toBool())) return true;
    return false;
}

int waitForAnswer(QDialog& dialog)
{
    QPointer<QDialog> shown(&dialog);
    int result = QDialog::Rejected;
    QEventLoop wait;
    QObject::connect(&dialog, &QDialog::finished, &wait, [&wait, &result](int r) {
        result = r;
        wait.quit();
    });
    QObject::connect(&dialog, &QObject::destroyed, &wait, &QEventLoop::quit);
    dialog.setWindowModality(Qt::NonModal);
    holdInputWhileShown(&dialog);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    wait.exec(QEventLoop::DialogExec);
    if (shown) holdInputWhileShown(shown, false);
    return result;
}

namespace {

// The file dialog of the program's own widgets (the same under every
// desktop), waited for as a question.  Made on the heap: its parent may go
// while it stands (the program switched off), taking it along.
QString chooseWith(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                   const std::function<void(QFileDialog&)>& kind)
{
    // Opened for the form the navigator works in, so that it stands above
    // that form and in its layer, in front of the other forms (it is
    // raised with the boxes when the navigator clicks elsewhere), and
    // placed clear of them.
    QPointer<QFileDialog> dialog = new QFileDialog(dialogOwner(parent), caption, folder, filter);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->installEventFilter(new PlaceClearOnShow(dialog));
    kind(*dialog);
    const bool accepted = waitForAnswer(*dialog) == QDialog::Accepted;
    if (!dialog) return {};
    const QStringList chosen = accepted ? dialog->selectedFiles() : QStringList();
    delete dialog.data();
    return chosen.isEmpty() ? QString() : chosen.front();
}

}  // namespace

QString chooseOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
{
    return chooseWith(parent, caption, folder, filter, [](QFileDialog& d) {
        d.setAcceptMode(QFileDialog::AcceptOpen);
        d.setFileMode(QFileDialog::ExistingFile);
    });
}

QString chooseSaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                       bool confirmOverwrite)
{
    return chooseWith(parent, caption, path, filter, [confirmOverwrite](QFileDialog& d) {
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setFileMode(QFileDialog::AnyFile);
        d.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
    });
}

QString chooseFolder(QWidget* parent, const QString& caption, const QString& folder)
{
    return chooseWith(parent, caption, folder, {}, [](QFileDialog& d) {
        d.setFileMode(QFileDialog::Directory);
        d.setOption(QFileDialog::ShowDirsOnly);
    });
}

WidgetMessageBoxes::WidgetMessageBoxes()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // A window manager takes a new window (or another one raised) some time
    // after the program showed it, and may stack it as it takes it: the
    // boxes are raised again for a while after each change.
    keepFront_.setInterval(kFrontRoundMs);
    connect(&keepFront_, &QTimer::timeout, this, [this] {
        raiseBoxes(false);
        if (--frontRounds_ <= 0) keepFront_.stop();
    });
}

WidgetMessageBoxes::~WidgetMessageBoxes()
{
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Boxes still open when the program ends go with it.
    open_.clear();
    for (const QPointer<QMessageBox>& box : std::exchange(boxes_, {})) delete box.data();
}

std::vector<QMessageBox*> WidgetMessageBoxes::shown() const
{
    std::vector<QMessageBox*> out;
    for (const QPointer<QMessageBox>& box : boxes_)
        if (box && box->isVisible()) out.push_back(box);
    return out;
}

void WidgetMessageBoxes::forget(QMessageBox* box)
{
    std::erase_if(boxes_, [box](const QPointer<QMessageBox>& b) { return !b || b == box; });
    std::erase_if(open_, [box](const auto& entry) { return !entry.second || entry.second == box; });
}

bool WidgetMessageBoxes::dropHeldInput(QObject* watched, QEvent* event)
{
    bool held = false;
    if (watched->isWidgetType())
        held = heldByBox(static_cast<QWidget*>(watched));
    else if (event->type() == QEvent::Shortcut)
        held = aQuestionStands();  // an action's shortcut: the boxes' buttons take theirs as widgets
    if (!held) return false;
    // The navigator sees what holds the click: the boxes in front, the
    // newest question taking the keys.
    if (event->type() == QEvent::MouseButtonPress && !frontQueued_) {
        frontQueued_ = true;
        QMetaObject::invokeMethod(this, &WidgetMessageBoxes::toFront, Qt::QueuedConnection);
    }
    return true;
}

bool WidgetMessageBoxes::eventFilter(QObject* watched, QEvent* event)
{
    if (navigatorInput(event->type())) return dropHeldInput(watched, event);
    const QEvent::Type type = event->type();
    // A dialog about to show modally (its own `exec`, a box a file dialog
    // asks): modal for no window, holding the input as a question does,
    // so that the alarm box takes its clicks.  The show event comes before
    // the window system is asked to show the window.
    if (type == QEvent::Show)
        if (auto* dialog = qobject_cast<QDialog*>(watched);
            dialog && dialog->isWindow() && dialog->windowModality() != Qt::NonModal) {
            dialog->setWindowModality(Qt::NonModal);
            holdInputWhileShown(dialog);
        }
    // Another window of the program shown, raised or activated while a box
    // or a dialog holding the input is open: they go in front of it again,
    // once it is up.  Never for a window that answers questions itself (its
    // own raise would raise it again, without end) nor for a popup (a list,
    // a menu), which would close as its dialog is activated again.
    if ((type == QEvent::Show || type == QEvent::WindowActivate || type == QEvent::ZOrderChange) && !frontQueued_ &&
        (!boxes_.empty() || aQuestionStands())) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && !qobject_cast<QMessageBox*>(widget) && !answersQuestions(widget) &&
            widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip) {
            frontQueued_ = true;
            QMetaObject::invokeMethod(this, &WidgetMessageBoxes::toFront, Qt::QueuedConnection);
        }
    }
    return false;
}

void WidgetMessageBoxes::toFront()
{
    frontQueued_ = false;
    raiseBoxes(true);
    frontRounds_ = kFrontRounds;
    if (!boxes_.empty() || aQuestionStands()) keepFront_.start();
}

void WidgetMessageBoxes::raiseBoxes(bool activate)
{
    // All come in front; the newest question takes the keys.  A box of news
    // leaves them where the navigator put them.  The dialogs that hold the
    // input (a file dialog) come first, the boxes in front of them.  They
    // are raised within the layer the window manager keeps them in (a
    // dialog that of the form it was opened for), never put into another:
    // a window taken out of its layer and put back stands under the others
    // for a moment, where a click meant for it goes to them.
    QWidget* last = nullptr;
    QWidget* question = nullptr;
    for (QWidget* dialog : heldDialogs(boxes_)) {
        dialog->raise();
        last = question = dialog;
    }
    for (const QPointer<QMessageBox>& box : boxes_) {
        if (!box || !box->isVisible()) continue;
        // In the window manager's top layer, as the forms are: a window
        // manager may leave a modal box out of it when it takes the box.
        if (QWindow* w = box->windowHandle(); w && activate) {
            w->setFlags(w->flags() & ~Qt::WindowStaysOnTopHint);
            w->setFlags(w->flags() | Qt::WindowStaysOnTopHint);
        }
        box->raise();
        last = box;
        if (box->property(kHoldsInput).toBool()) question = box;
    }
    if (question && activate) question->activateWindow();
    if (!last) keepFront_.stop();
}

QMessageBox* WidgetMessageBoxes::makeBox(const bridge::BoxRequest& r)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.icon) {
    case bridge::BoxIcon::Information: icon = QMessageBox::Information; break;
    case bridge::BoxIcon::Warning: icon = QMessageBox::Warning; break;
    case bridge::BoxIcon::Error:
    case bridge::BoxIcon::Stop: icon = QMessageBox::Critical; break;
    case bridge::BoxIcon::Question: icon = QMessageBox::Question; break;
    case bridge::BoxIcon::None: break;
    }
    const QString key = r.question ? QString() : r.key;
    if (!key.isEmpty()) {
        if (const auto it = open_.find(key); it != open_.end() && it->second) {
            it->second->setWindowTitle(r.caption);
            it->second->setIcon(icon);
            it->second->setText(r.text);
            QMetaObject::invokeMethod(this, &WidgetMessageBoxes::toFront, Qt::QueuedConnection);
            return nullptr;
        }
    }
    const QMessageBox::StandardButtons buttons = !r.question ? QMessageBox::Ok
        : r.okCancel                                         ? QMessageBox::Ok | QMessageBox::Cancel
                                                             : QMessageBox::Yes | QMessageBox::No;
    auto* box = new QMessageBox(icon, r.caption, r.text, buttons);
    // Transient for the program's window, as its forms are: a window manager
    // stacks a window above the others of its owner only.  Placed by the
    // window system or by its buttons, not over that window's centre.
    if (QWidget* owner = ownerWindow()) box->setParent(owner, box->windowFlags() | Qt::Dialog);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Modal for no window: news holds nothing, a question holds the input
    // of the program's windows but the boxes' and the alarm box's, and
    // every box standing takes its own answer.
    box->setWindowModality(Qt::NonModal);
    holdInputWhileShown(box, r.question || r.fatal);
    boxes_.emplace_back(box);
    if (!key.isEmpty()) open_[key] = box;
    // Forgotten once gone.  A box that goes with its parent says so from its
    // widget's destructor, when it is no message box any more and its guard
    // is not yet cleared: the guards cleared are let go from the event loop.
    connect(
        box, &QObject::destroyed, this, [this] { forget(nullptr); }, Qt::QueuedConnection);
    connect(box, &QDialog::finished, this, [this, box] { forget(box); });
    keepCaptionWhole(*box, r.caption);
    // The pointer was moved to where the question's buttons go: the box is
    // placed with its buttons under it, inside the screen.  A box of news
    // goes where the window system puts it, unless that covers an older box
    // or the alarm box.
    box->installEventFilter(new PlaceOnShow(box, r.question));
    return box;
}

bridge::BoxAnswer WidgetMessageBoxes::show(const bridge::BoxRequest& r)
{
    QMessageBox* box = makeBox(r);
    if (!box) return bridge::BoxAnswer::Ok;  // the open box of its key says it now

    // Waited for only when nothing else may run meanwhile.
    const bool loopRuns = QThread::currentThread()->loopLevel() > 0;
    if (!r.question && !r.fatal && loopRuns) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        toFront();
        return bridge::BoxAnswer::Ok;
    }
    // Waited for in a loop of its own, not the box's modal one: the alarm box
    // and the other boxes take their clicks meanwhile.
    QPointer<QMessageBox> shownBox(box);
    int answer = QMessageBox::No;
    QEventLoop wait;
    connect(box, &QDialog::finished, &wait, [&wait, &answer](int result) {
        answer = result;
        wait.quit();
    });
    connect(box, &QObject::destroyed, &wait, &QEventLoop::quit);
    box->show();
    QMetaObject::invokeMethod(this, &WidgetMessageBoxes::toFront, Qt::QueuedConnection);
    wait.exec(QEventLoop::DialogExec);
    if (shownBox) {
        forget(box);
        delete box;
    }
    if (!r.question) return bridge::BoxAnswer::Ok;
    return answerOf(r, answer);
}

void WidgetMessageBoxes::ask(const bridge::BoxRequest& r, QObject* context,
                             std::function<void(bridge::BoxAnswer)> answered)
{
    // Before the event loop runs nothing else could go on: waited for.
    if (r.fatal || QThread::currentThread()->loopLevel() == 0) {
        const bridge::BoxAnswer answer = show(r);
        if (answered) answered(answer);
        return;
    }
    QMessageBox* box = makeBox(r);
    if (!box) {
        if (answered) answered(bridge::BoxAnswer::Ok);
        return;
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Answered once, when the box is closed by its buttons, Escape or its
    // frame; never when the box goes with the program's end.
    connect(box, &QDialog::finished, context ? context : this, [r, answered](int result) {
        if (!answered) return;
        answered(r.question ? answerOf(r, result) : bridge::BoxAnswer::Ok);
    });
    box->show();
    toFront();
}

void WidgetMessageBoxes::close(const QString& key)
{
    if (const auto it = open_.find(key); it != open_.end() && it->second) it->second->done(QMessageBox::Ok);
}

QPoint CursorPointer::position() const { return QCursor::pos(); }
void CursorPointer::moveTo(QPoint screen) { QCursor::setPos(screen); }

}  // namespace mainwindow
