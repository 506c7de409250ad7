/*
 * Swaps a minimised window for a tray icon and back. An event filter on the window notices
 * minimising and queues AppMinimize, which adds the icon and hides the window; AppRestore undoes
 * both. added_ records whether the icon is showing and guards each step against running twice,
 * while enabled_ switches the whole behaviour off. Clicks on the icon go to replaceable callbacks.
 */
#include "apps/Dorvik/tray_icon.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

namespace dorvik {

namespace {

// A small keyboard drawn at run time, for windows and the tray.
QIcon drawnIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x30, 0x40, 0x60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 7, 30, 18), 3, 3);
    p.setBrush(QColor(0xe0, 0xe6, 0xf0));
    // Five keys in two rows: the last one starts at 4 + 4 * 5.2 = 24.8 and ends at 28.8, inside
    // the body's right edge at 31.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 5; ++col) p.drawRect(QRectF(4 + col * 5.2, 10 + row * 5, 4, 3.5));
    p.drawRect(QRectF(8, 20, 16, 3));
    return QIcon(pixmap);
}

}  // namespace

TSystray::TSystray(QWidget* window) : QObject(window), window_(window)
{
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (!enabled_) return;
        switch (reason) {
        case QSystemTrayIcon::Trigger: LeftClick(); break;
        case QSystemTrayIcon::DoubleClick: DblClick(); break;
        case QSystemTrayIcon::Context: RightClick(); break;
        default: break;
        }
    });
    // Double and right click get defaults that the owner may replace; a left click does nothing
    // until OnLeftClick is set.
    OnDblClick = [this] { AppRestore(); };
    OnRightClick = [this] { PopupAtCursor(); };
    window_->installEventFilter(this);
}

TSystray::~TSystray() { DeleteIcon(); }

bool TSystray::available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

QIcon TSystray::GetIconHandle() const
{
    if (!icon_.isNull()) return icon_;
    if (!QApplication::windowIcon().isNull()) return QApplication::windowIcon();
    return drawnIcon();
}

void TSystray::AddIcon()
{
    if (added_) return;
    tray_->setIcon(GetIconHandle());
    tray_->setToolTip(hint_.left(kMaxHint));
    tray_->show();
    added_ = true;
}

void TSystray::ModifyIcon()
{
    // Nothing is lost while no icon shows, because AddIcon reads the current hint and icon.
    if (!added_) return;
    tray_->setIcon(GetIconHandle());
    tray_->setToolTip(hint_.left(kMaxHint));
}

void TSystray::DeleteIcon()
{
    if (!added_) return;
    tray_->hide();
    added_ = false;
}

void TSystray::SetEnabled(bool on)
{
    if (on == enabled_) return;
    // Set before the calls below: AppMinimize needs it true, and when switching off it keeps
    // showMinimized from sending the window back to the tray.
    enabled_ = on;
    if (!window_->isMinimized()) return;
    if (on) {
        AppMinimize();
    } else if (added_) {
        DeleteIcon();
        window_->showMinimized();
    }
}

void TSystray::SetHint(const QString& hint)
{
    hint_ = hint;
    if (enabled_) ModifyIcon();
}

void TSystray::SetIcon(const QIcon& icon)
{
    icon_ = icon;
    if (enabled_) ModifyIcon();
}

void TSystray::SetPopupMenu(QMenu* menu) { popup_ = menu; }

void TSystray::AppMinimize()
{
    // Without a notification area the window stays minimised, since hiding it would leave no icon
    // to bring it back.
    if (!enabled_ || added_ || !available()) return;
    AddIcon();
    window_->hide();
}

void TSystray::AppRestore()
{
    if (!enabled_) return;
    if (added_) DeleteIcon();
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

void TSystray::LeftClick()
{
    if (OnLeftClick) OnLeftClick();
}

void TSystray::DblClick()
{
    if (OnDblClick) OnDblClick();
}

void TSystray::RightClick()
{
    if (OnRightClick) OnRightClick();
}

void TSystray::PopupAtCursor()
{
    // popup_ is a QPointer, so it turns null if the menu is deleted elsewhere.
    if (popup_) popup_->popup(QCursor::pos());
}

bool TSystray::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window_ && event->type() == QEvent::WindowStateChange && window_->isMinimized())
        // Hidden once the state change is through.
        QMetaObject::invokeMethod(this, &TSystray::AppMinimize, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

}  // namespace dorvik
