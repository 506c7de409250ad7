#include "mainwindow/form_registry.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>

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

}  // namespace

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

PlaceholderForm::PlaceholderForm(QString name, QString role, QStringList children, QWidget* parent)
    : QWidget(parent, Qt::Tool), role_(std::move(role))
{
    setObjectName(name);
    setWindowTitle(role_);
    resize(320, 120);
    for (const QString& c : children) children_.insert(c, QString());
}

bool PlaceholderForm::setChildCaption(const QString& child, const QString& text)
{
    // A placeholder keeps every caption it is given: the real form's children
    // are not known yet.
    children_.insert(child, text);
    return true;
}

void PlaceholderForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
               QStringLiteral("%1\n(not available in this version)").arg(windowTitle()));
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
    if (auto it = real_.find(name); it != real_.end()) return it->second.get();
    if (auto it = placeholders_.find(name); it != placeholders_.end()) return it->second;
    return nullptr;
}

IForm* FormRegistry::form(const QString& name)
{
    if (auto it = real_.find(name); it != real_.end()) return it->second.get();
    if (auto it = placeholders_.find(name); it != placeholders_.end()) return it->second;
    if (!knownNames().contains(name)) return nullptr;
    auto* p = new PlaceholderForm(name, roleOf(name), {}, owner_);
    p->hide();
    placeholders_[name] = p;
    return p;
}

void FormRegistry::replace(const QString& name, std::unique_ptr<IForm> form)
{
    if (auto it = placeholders_.find(name); it != placeholders_.end()) {
        PlaceholderForm* old = it->second;
        // What the window set on the placeholder carries over.
        if (form) {
            form->setFormGeometry(old->formGeometry());
            form->setFormVisible(old->formVisible());
        }
        placeholders_.erase(it);
        old->deleteLater();
    }
    real_[name] = std::move(form);
}

}  // namespace mainwindow
