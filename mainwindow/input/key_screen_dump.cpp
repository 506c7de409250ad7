/*
 * Saves a picture of the screen when Ctrl+Print Screen is pressed. On X11 the key is grabbed on
 * the root window, so the press arrives whichever program has the focus, as a native event that
 * the filter turns into a call of the stored function. The binder owns the hot key, the grabber
 * and the screen dump, and its callback runs the dump and keeps the result. The dump must exist
 * before the key is registered, and the key must be released before the dump goes.
 */
#include "mainwindow/input/key_screen_dump.h"

#include "bridge/program/main_program.h"
#include "bridge/program/program_clock.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <array>

#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace mainwindow {

namespace {

#if QT_CONFIG(xcb)
constexpr std::uint32_t kPrintKeysym = 0xFF61;  // XK_Print
constexpr std::uint16_t kControlMask = XCB_MOD_MASK_CONTROL;
// Ctrl alone, and with Caps Lock and Num Lock (Mod2) in every combination.
constexpr std::array<std::uint16_t, 4> kModifiers = {kControlMask, kControlMask | XCB_MOD_MASK_LOCK,
                                                     kControlMask | XCB_MOD_MASK_2,
                                                     kControlMask | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

xcb_connection_t* x11Connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

// The first key code that carries the Print keysym.
unsigned printKeycode(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Key codes run from 8 to 255 at most, which makes 248 and fits the 8-bit count of the
    // request.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count)), nullptr);
    // 0 can stand for "not found" because X key codes start at 8.
    if (!reply) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    // The table has one row of `per` symbols for each key code, starting at min_keycode: with a
    // minimum of 8, row 99 is key code 107.
    const int per = reply->keysyms_per_keycode;
    unsigned found = 0;
    for (int k = 0; k < count && !found; ++k)
        for (int j = 0; j < per; ++j)
            if (syms[k * per + j] == kPrintKeysym) {
                found = unsigned(setup->min_keycode + k);
                break;
            }
    // The symbols lie inside the reply, so it is freed after the search.
    free(reply);
    return found;
}
#endif

}  // namespace

QImage ScreenGrabber::grabScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    if (X11HotKey::available()) return screen->grabWindow(0).toImage();
    // Without a window system's screen: the program's own windows where they stand.
    const QRect area = screen->geometry();
    QImage picture(area.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    // Positions are taken relative to the screen's corner: a window at (1930, 50) on a screen that
    // starts at (1920, 0) is drawn at (10, 50).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized())
            painter.drawPixmap(w->geometry().topLeft() - area.topLeft(), w->grab());
    return picture;
}

bool X11HotKey::available()
{
#if QT_CONFIG(xcb)
    return QGuiApplication::platformName() == QLatin1String("xcb") && x11Connection() != nullptr;
#else
    return false;
#endif
}

// The grabs belong to the X connection, which outlives this object, so they are given back here.
X11HotKey::~X11HotKey() { unregisterHotKey(); }

bool X11HotKey::registerHotKey(std::function<void()> pressed)
{
#if QT_CONFIG(xcb)
    // A second registration replaces the first one and its function.
    unregisterHotKey();
    xcb_connection_t* c = x11Connection();
    if (!c) return false;
    keycode_ = printKeycode(c);
    if (keycode_ == 0) return false;
    const xcb_window_t root = rootWindow(c);
    bool ok = true;
    // X matches the modifiers of a grab exactly, so a grab for Ctrl alone would miss the key while
    // Num Lock is on. Waiting for each reply shows at once whether the server refused.
    for (std::uint16_t mods : kModifiers) {
        xcb_generic_error_t* error = xcb_request_check(
            c,
            xcb_grab_key_checked(c, 1, root, mods, xcb_keycode_t(keycode_), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            ok = false;  // another program holds the key
            free(error);
        }
    }
    if (!ok) {
        // All or nothing: one refusal gives back the combinations already grabbed. Ungrabbing one
        // that failed has no effect.
        for (std::uint16_t mods : kModifiers) xcb_ungrab_key(c, xcb_keycode_t(keycode_), root, mods);
        xcb_flush(c);
        return false;
    }
    pressed_ = std::move(pressed);
    grabbed_ = true;
    qApp->installNativeEventFilter(this);
    return true;
#else
    (void)pressed;
    return false;
#endif
}

void X11HotKey::unregisterHotKey()
{
#if QT_CONFIG(xcb)
    // Makes repeated calls harmless, such as the binder's call followed by the destructor's.
    if (!grabbed_) return;
    grabbed_ = false;
    if (qApp) qApp->removeNativeEventFilter(this);
    if (xcb_connection_t* c = x11Connection()) {
        const xcb_window_t root = rootWindow(c);
        for (std::uint16_t mods : kModifiers) xcb_ungrab_key(c, xcb_keycode_t(keycode_), root, mods);
        xcb_flush(c);
    }
    pressed_ = nullptr;
#endif
}

bool X11HotKey::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
#if QT_CONFIG(xcb)
    if (!grabbed_ || type != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, so it is masked off before the type is
    // compared.
    if ((event->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    const auto* key = static_cast<const xcb_key_press_event_t*>(message);
    // Tests just the Ctrl bit, so the lock keys make no difference here.
    if (key->detail != keycode_ || !(key->state & kControlMask)) return false;
    if (pressed_) pressed_();
    return true;
#else
    (void)type;
    (void)message;
    return false;
#endif
}

ScreenDumpBinder::ScreenDumpBinder(bridge::MainProgram& program, QObject* parent,
                                   std::unique_ptr<bridge::IHotKey> hotKey,
                                   std::unique_ptr<bridge::IScreenGrabber> grabber)
    : QObject(parent), program_(program), hotKey_(std::move(hotKey)), grabber_(std::move(grabber))
{
    if (!hotKey_) {
        if (X11HotKey::available())
            hotKey_ = std::make_unique<X11HotKey>();
        else
            hotKey_ = std::make_unique<FakeHotKey>();
    }
    // Must come before the dump is built, which is given a reference to the grabber.
    if (!grabber_) grabber_ = std::make_unique<ScreenGrabber>();
    bridge::MainProgram* p = &program_;
    dump_ = std::make_unique<bridge::ScreenDump>(program_.folder().root(), *grabber_, program_.clock(),
                                                 [p](const QString& line) { emit p->logLine(line); });
    // Named by the program's local time, as its reports.
    dump_->zoneMinutes = [p] { return bridge::ProgramZoneMinutes(p->settings()); };
    // Registered last, because a press uses dump_ at once. A failure is logged and the binder
    // lives on without the key.
    registered_ = hotKey_->registerHotKey([this] { last_ = dump_->SaveScreenshot(); });
    if (!registered_)
        emit program_.logLine(QStringLiteral("<ScreenDump> the hot key Ctrl+Print Screen is not available"));
}

ScreenDumpBinder::~ScreenDumpBinder()
{
    // Done before the members are destroyed, since the key's callback uses dump_.
    if (hotKey_) hotKey_->unregisterHotKey();
}

}  // namespace mainwindow
