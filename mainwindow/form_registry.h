// The auxiliary forms of the main window by their global names ("ArpaDlg",
// "AlarmList", "Legend", ...).  Each part of the window that makes a form
// registers it here under its name; callers hold the name and reach the form
// through the registry, so a form made late (one that needs the record
// database or the chart manager) is found from then on.  A name whose form
// is not made (yet) gives null.
#pragma once

#include <QMargins>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace mainwindow {

// Where a form is as the navigator sees it: a window by its frame (the
// window manager's title bar and borders included), a panel inside the main
// window by its own rectangle.  Placing a window by its inner area would
// leave its title bar above the place it was given (over the tool bar).
QRect formFrame(const QWidget& form);
// The title bar and borders the window manager puts (or is about to put)
// around the window `form`; none for a form inside another window.
QMargins formFrameMargins(const QWidget& form);
// True once the window manager has put its frame around the window `form`
// (always false off screen or without a window manager).
bool formFramed(const QWidget& form);
// Puts the form's frame (a window's title bar and borders included) at
// `frame`, sizing its inner area to what is left inside the frame; a framed
// window the X server holds at another size than that is sized again there.
void setFormFrame(QWidget& form, const QRect& frame);
// The same with the frame's `margins` as they were taken where `frame` was
// reckoned (the window manager may frame the window in between: its inner
// area would change size by the difference).
void setFormFrame(QWidget& form, const QRect& frame, const QMargins& margins);
// Whether the window manager has the window maximised both ways, as the X
// server holds it (its _NET_WM_STATE); none where the window system is not X
// or the window has no native window yet.
std::optional<bool> maximisedOnServer(const QWidget& window);

class IForm {
public:
    virtual ~IForm() = default;
    virtual QString formName() const = 0;
    virtual bool formVisible() const = 0;
    virtual void setFormVisible(bool on) = 0;
    virtual QRect formGeometry() const = 0;
    virtual void setFormGeometry(const QRect& r) = 0;
    virtual QString caption() const = 0;
    virtual void setCaption(const QString& text) = 0;
    // The caption of a named child (a label, button, check box, group box);
    // false when the form has no child of that name.
    virtual bool setChildCaption(const QString& child, const QString& text) = 0;
    virtual QString childCaption(const QString& child) const = 0;
    virtual QWidget* widget() = 0;
};

// A real form (any widget) seen through IForm: children by object name.
class WidgetForm final : public IForm {
public:
    WidgetForm(QString name, QWidget* widget) : name_(std::move(name)), widget_(widget) {}
    QString formName() const override { return name_; }
    bool formVisible() const override { return widget_->isVisible(); }
    void setFormVisible(bool on) override { widget_->setVisible(on); }
    QRect formGeometry() const override { return formFrame(*widget_); }
    void setFormGeometry(const QRect& r) override { setFormFrame(*widget_, r); }
    QString caption() const override { return widget_->windowTitle(); }
    void setCaption(const QString& text) override { widget_->setWindowTitle(text); }
    bool setChildCaption(const QString& child, const QString& text) override;
    QString childCaption(const QString& child) const override;
    QWidget* widget() override { return widget_; }

private:
    QString name_;
    QWidget* widget_;
};

class FormRegistry {
public:
    FormRegistry() = default;
    ~FormRegistry();

    // The form of a name; null while none is registered under it.
    IForm* existing(const QString& name) const;
    // A form takes the name (a form registered before under it goes).  The
    // registry keeps the adapter, not the widget.
    void replace(const QString& name, std::unique_ptr<IForm> form);
    // A name the program has a form for (registered, or of the known
    // names): kept for the tests that check the form list.
    bool isKnown(const QString& name) const;
    // The global names of the auxiliary forms in creation order.
    static const QStringList& knownNames();
    static QString roleOf(const QString& name);
    // Run for every form registered from now on (the window places it).
    std::function<void(IForm&)> registered;

private:
    std::map<QString, std::unique_ptr<IForm>> real_;
};

// Runs `action` each time the widget shows, however it is shown (its form,
// a key, a button); the hook lives as long as the widget.
void callOnShow(QWidget* widget, std::function<void()> action);

}  // namespace mainwindow
