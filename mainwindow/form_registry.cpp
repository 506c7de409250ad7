#include "mainwindow/form_registry.h"

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMargins>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#endif

namespace mainwindow {

namespace {

struct KnownForm {
    const char* name;
    const char* role;
};

// The auxiliary forms in the order the program entry creates them.
const KnownForm kForms[] = {
    {"SymbDlg", "mariner symbol dialog"},
    {"ArpaDlg", "target dialog"},
    {"TrackDlg", "past-track dialog"},
    {"DbObj", "record database form"},
    {"QueryDlg", "object query and edit dialog"},
    {"PositionDlg", "position dialog"},
    {"SimDlg", "simulated-target dialog"},
    {"SarDlg", "search-pattern dialog"},
    {"WpDlg", "waypoint editor"},
    {"TideWin", "tide window"},
    {"CM93Inspector", "chart object inspector"},
    {"AisDbDlg", "AIS database dialog"},
    {"ReplayDlg", "replay dialog"},
    {"UpdateMsgDlg", "chart update progress dialog"},
    {"DlgFileEdit", "report viewer"},
    {"SetupPort", "NMEA data input grid"},
    {"AlarmDlg", "anti-grounding alerts dialog"},
    {"DockingForm", "conning panel"},
    {"Legend", "chart legend"},
    {"MarCalc", "marine calculator"},
    {"ListDlg", "point list editor"},
    {"FormMU", "manual chart update form"},
    {"FormMUModifiedBy", "manual update respondent dialog"},
    {"FormMUMessage", "manual update message dialog"},
    {"FormCC", "chart library form"},
    {"FormCCErrorReport", "chart import error report"},
    {"FormCCNewDBName", "new chart database name dialog"},
    {"Int1Dic", "INT-1 symbol dictionary"},
    {"AlarmList", "alarm list window"},
    {"APForm", "autopilot panel"},
    {"RadarDlg", "radar overlay correction dialog"},
    {"ObjPic", "object picture viewer"},
    {"DlgCopy", "copy/replace question dialog"},
};

bool setCaptionOf(QWidget* w, const QString& text)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
    else
        w->setWindowTitle(text);
    return true;
}

QString captionOf(const QWidget* w)
{
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    return w->windowTitle();
}

class ShowHook final : public QObject {
public:
    ShowHook(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show) action_();
        return false;
    }

private:
    std::function<void()> action_;
};

}  // namespace

void callOnShow(QWidget* widget, std::function<void()> action)
{
    if (widget) new ShowHook(widget, std::move(action));
}

namespace {

#if QT_CONFIG(xcb)
// The program's connection to the X server; none on another window system.
xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t xcbAtom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// The frame the window manager put around the window, as it told on the X
// server (_NET_FRAME_EXTENTS); none where it told nothing yet.
std::optional<QMargins> serverFrameMargins(const QWidget& w)
{
    if (!w.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    xcb_connection_t* c = x11Connection();
    if (!c) return std::nullopt;
    static const xcb_atom_t extents = xcbAtom(c, "_NET_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w.internalWinId()), extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (!reply) return std::nullopt;
    std::optional<QMargins> out;
    if (reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        // Left, right, top, bottom, in the server's pixels.
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        const qreal ratio = w.devicePixelRatioF() > 0 ? w.devicePixelRatioF() : 1.0;
        out = QMargins(qRound(v[0] / ratio), qRound(v[2] / ratio), qRound(v[1] / ratio), qRound(v[3] / ratio));
    }
    std::free(reply);
    return out;
}
#endif

// The frame around a window: what the window manager told on the X server
// where it did (Qt keeps the frame it found first until the window moves,
// and that may be none at all, or a frame the window manager changed since);
// Qt's record of it elsewhere.
QMargins platformFrameMargins(const QWidget& w)
{
#if QT_CONFIG(xcb)
    if (const std::optional<QMargins> told = serverFrameMargins(w)) return *told;
#endif
    const QWindow* handle = w.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

// A window the window manager puts a title bar and borders around.
bool decorated(const QWidget& w)
{
    const Qt::WindowType type = w.windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    return !(w.windowFlags() & (Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint));
}

}  // namespace

// The title bar and borders around a window, asked of the window system each
// time: QWidget's own record of them (frameGeometry(), pos()) is brought up
// to date only when the window moves or is resized, so a window manager that
// frames a window where it stands (it does not move its inside) leaves that
// record at no frame at all, and a form placed by it would end with its title
// bar over the tool bar.  A window the window manager has not framed yet (just
// shown, on a busy machine) is given the frame of the window it belongs to:
// the frame it is about to get.
QMargins formFrameMargins(const QWidget& form)
{
    const QMargins own = platformFrameMargins(form);
    if (!own.isNull() || !decorated(form) || !form.parentWidget()) return own;
    return platformFrameMargins(*form.parentWidget()->window());
}

QRect formFrame(const QWidget& form)
{
    if (!form.isWindow()) return form.geometry();
    return form.geometry().marginsAdded(formFrameMargins(form));
}

bool formFramed(const QWidget& form) { return form.isWindow() && !platformFrameMargins(form).isNull(); }

namespace {

// Sizes the window on the X server to `size` where the server has it at
// another size.  A window resized while its window manager frames it may
// keep the size it had before (the manager takes the size it found when it
// began to frame it), and Qt's record keeps the size asked for: no event
// tells of the difference, so a form placed by Qt's record would stand
// wider on the screen than placed, over the form beside it.
void keepServerSize(QWidget& form, const QSize& size)
{
#if QT_CONFIG(xcb)
    if (!form.testAttribute(Qt::WA_WState_Created) || !form.isVisible() || !formFramed(form)) return;
    xcb_connection_t* c = x11Connection();
    if (!c) return;
    const auto id = xcb_window_t(form.internalWinId());
    xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
    if (!reply) return;
    const qreal ratio = form.devicePixelRatioF();
    const std::uint32_t wanted[] = {std::uint32_t(qRound(size.width() * ratio)),
                                    std::uint32_t(qRound(size.height() * ratio))};
    const bool differs = reply->width != wanted[0] || reply->height != wanted[1];
    std::free(reply);
    if (!differs || wanted[0] == 0 || wanted[1] == 0) return;
    xcb_configure_window(c, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, wanted);
    xcb_flush(c);
#else
    Q_UNUSED(form);
    Q_UNUSED(size);
#endif
}

}  // namespace

void setFormFrame(QWidget& form, const QRect& frame)
{
    setFormFrame(form, frame, form.isWindow() ? formFrameMargins(form) : QMargins());
}

void setFormFrame(QWidget& form, const QRect& frame, const QMargins& margins)
{
    if (!form.isWindow()) {
        form.setGeometry(frame);
        return;
    }
    // The inside of the window where the frame leaves it: a window's own
    // move() would take the frame from QWidget's record of it.
    const QRect inner = frame.marginsRemoved(margins);
    if (inner != form.geometry())
        form.setGeometry(inner);
    else
        keepServerSize(form, inner.size());
}

std::optional<bool> maximisedOnServer(const QWidget& window)
{
#if QT_CONFIG(xcb)
    if (!window.testAttribute(Qt::WA_WState_Created)) return std::nullopt;
    xcb_connection_t* c = x11Connection();
    if (!c) return std::nullopt;
    static const xcb_atom_t state = xcbAtom(c, "_NET_WM_STATE");
    static const xcb_atom_t vert = xcbAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
    static const xcb_atom_t horz = xcbAtom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
    if (state == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window.internalWinId()), state, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (!reply) return std::nullopt;
    bool v = false, h = false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
    const int count = reply->format == 32 ? xcb_get_property_value_length(reply) / 4 : 0;
    for (int k = 0; k < count; ++k) {
        v = v || atoms[k] == vert;
        h = h || atoms[k] == horz;
    }
    std::free(reply);
    return v && h;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

bool WidgetForm::setChildCaption(const QString& child, const QString& text)
{
    QWidget* w = widget_->findChild<QWidget*>(child);
    return w && setCaptionOf(w, text);
}

QString WidgetForm::childCaption(const QString& child) const
{
    const QWidget* w = widget_->findChild<QWidget*>(child);
    return w ? captionOf(w) : QString();
}

FormRegistry::~FormRegistry() = default;

const QStringList& FormRegistry::knownNames()
{
    static const QStringList names = [] {
        QStringList out;
        for (const auto& f : kForms) out << QString::fromLatin1(f.name);
        return out;
    }();
    return names;
}

QString FormRegistry::roleOf(const QString& name)
{
    for (const auto& f : kForms)
        if (name == QLatin1String(f.name)) return QString::fromLatin1(f.role);
    return {};
}

bool FormRegistry::isKnown(const QString& name) const { return real_.count(name) > 0 || knownNames().contains(name); }

IForm* FormRegistry::existing(const QString& name) const
{
    auto it = real_.find(name);
    return it != real_.end() ? it->second.get() : nullptr;
}

void FormRegistry::replace(const QString& name, std::unique_ptr<IForm> form)
{
    IForm* made = form.get();
    real_[name] = std::move(form);
    if (made && registered) registered(*made);
}

}  // namespace mainwindow
