// The auxiliary forms of the main window by their global names ("ArpaDlg",
// "AlarmList", "Legend", ...).  A form that is not built yet is a
// placeholder that offers what the main window touches: visibility,
// geometry, caption and the named children whose captions the language
// files set.  A real form replaces its placeholder with replace(); callers
// hold the name, never the placeholder, so they reach the real form from
// then on.
#pragma once

#include <QMap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>

namespace mainwindow {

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
    virtual bool isPlaceholder() const = 0;
};

// A real form (any widget) seen through IForm: children by object name.
class WidgetForm final : public IForm {
public:
    WidgetForm(QString name, QWidget* widget) : name_(std::move(name)), widget_(widget) {}
    QString formName() const override { return name_; }
    bool formVisible() const override { return widget_->isVisible(); }
    void setFormVisible(bool on) override { widget_->setVisible(on); }
    QRect formGeometry() const override { return widget_->geometry(); }
    void setFormGeometry(const QRect& r) override { widget_->setGeometry(r); }
    QString caption() const override { return widget_->windowTitle(); }
    void setCaption(const QString& text) override { widget_->setWindowTitle(text); }
    bool setChildCaption(const QString& child, const QString& text) override;
    QString childCaption(const QString& child) const override;
    QWidget* widget() override { return widget_; }
    bool isPlaceholder() const override { return false; }

private:
    QString name_;
    QWidget* widget_;
};

// The stand-in of a form that another part of the program builds later: a
// small tool window saying so, keeping its children's captions.
class PlaceholderForm final : public QWidget, public IForm {
    Q_OBJECT
public:
    PlaceholderForm(QString name, QString role, QStringList children = {}, QWidget* parent = nullptr);
    QString formName() const override { return objectName(); }
    bool formVisible() const override { return isVisible(); }
    void setFormVisible(bool on) override { setVisible(on); }
    QRect formGeometry() const override { return geometry(); }
    void setFormGeometry(const QRect& r) override { setGeometry(r); }
    QString caption() const override { return windowTitle(); }
    void setCaption(const QString& text) override { setWindowTitle(text); }
    bool setChildCaption(const QString& child, const QString& text) override;
    QString childCaption(const QString& child) const override { return children_.value(child); }
    QWidget* widget() override { return this; }
    bool isPlaceholder() const override { return true; }
    const QString& role() const { return role_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString role_;
    QMap<QString, QString> children_;
};

class FormRegistry {
public:
    // The placeholders of the forms the main window shows, hides or
    // re-captions, made on first use, parented to `owner`.
    explicit FormRegistry(QWidget* owner) : owner_(owner) {}
    ~FormRegistry();

    // The form of a name (a placeholder when none was registered; null for a
    // name the program does not know).
    IForm* form(const QString& name);
    // A real form takes the name; its placeholder (if made) goes.  The
    // registry keeps the adapter, not the widget.
    void replace(const QString& name, std::unique_ptr<IForm> form);
    bool isKnown(const QString& name) const;
    // The form of a name when it was made or registered; null otherwise
    // (never makes a placeholder).
    IForm* existing(const QString& name) const;
    // The global names of the auxiliary forms in creation order.
    static const QStringList& knownNames();
    static QString roleOf(const QString& name);

private:
    QWidget* owner_;
    std::map<QString, std::unique_ptr<IForm>> real_;
    std::map<QString, PlaceholderForm*> placeholders_;
};

}  // namespace mainwindow
