// The relay's place in the notification area: while the window is
// minimised the icon is shown and the window hidden; restoring takes the
// icon away and shows the window again.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace dorvik {

class TSystray : public QObject {
    Q_OBJECT
public:
    // Longest tip text shown.
    static constexpr int kMaxHint = 63;

    // Follows the minimise and restore of `window`.
    explicit TSystray(QWidget* window);
    ~TSystray() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);
    const QString& Hint() const { return hint_; }
    void SetHint(const QString& hint);
    // An empty icon stands for the application's icon.
    void SetIcon(const QIcon& icon);
    void SetPopupMenu(QMenu* menu);

    // Click events; the default double click restores the window and the
    // default right click shows the popup menu, when there is one.
    std::function<void()> OnLeftClick;
    std::function<void()> OnDblClick;
    std::function<void()> OnRightClick;

    void AppMinimize();
    void AppRestore();
    void LeftClick();
    void DblClick();
    void RightClick();
    void PopupAtCursor();

    bool iconAdded() const { return added_; }
    // Whether the desktop has a notification area; without one the window
    // only minimises.
    static bool available();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddIcon();
    void ModifyIcon();
    void DeleteIcon();
    QIcon GetIconHandle() const;

    QWidget* window_;
    QSystemTrayIcon* tray_ = nullptr;
    QPointer<QMenu> popup_;
    QIcon icon_;
    QString hint_;
    bool enabled_ = true;
    bool added_ = false;
};

}  // namespace dorvik
