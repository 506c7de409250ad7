/*
 * Shows chart object records as a two-column tree and ties the selected row to the main chart.
 * Records come in through SetInfo, from a pick on the view or as a single record, and those that
 * can be loaded become top rows carrying their GUID text. When the current item changes, that text
 * goes back to the view, which gives the caption its position and draws the highlight. The view is
 * asked for through a hook at each use and may be null; redraws are requested by raising flags in
 * the shared TickRequests.
 */
#include "mainwindow/dialogs/object_inspector.h"

#include "bridge/program/program_flags.h"
#include "chart/map_view.h"
#include "core/formatting.h"
#include "core/geodesy.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace mainwindow {

namespace {

// Role on column 0 of the top rows, holding the object's GUID text. Attribute rows have nothing
// under it, so a selection has to climb to its top row before reading it.
constexpr int kIdRole = Qt::UserRole + 1;
constexpr std::int32_t kPickHalfSize = 10;

QString text(const std::string& s) { return QString::fromStdString(s); }

// An attribute's value as the mariner reads it: enumerated and list values
// by their catalogue texts, numbers and texts as they stand.
QString valueText(const chartengine::IGeoDatabaseDictionary* dict, std::int32_t code,
                  const chartengine::AttributeValue& value)
{
    // Without a dictionary the type is '\0', so neither typed branch below applies and the value
    // is written out as it stands.
    const char type = dict ? dict->attributeType(code) : '\0';
    // The catalogue text is followed by its number: 3 with the text "red" reads "red (3)", and 3
    // without a text reads "3".
    auto expected = [&](std::int32_t v) {
        const std::string t = dict ? dict->expectedValueText(code, v) : std::string();
        return t.empty() ? QString::number(v) : QStringLiteral("%1 (%2)").arg(text(t)).arg(v);
    };
    // A value that does not hold the kind of data its dictionary type calls for falls through to
    // the plain text at the end.
    if (type == 'E')
        if (const auto* v = std::get_if<std::int32_t>(&value)) return expected(*v);
    if (type == 'L')
        if (const auto* list = std::get_if<std::vector<std::int32_t>>(&value)) {
            QStringList parts;
            for (std::int32_t v : *list) parts << expected(v);
            return parts.join(QStringLiteral(", "));
        }
    return text(chartengine::valueText(value));
}

}  // namespace

ObjectInspector::ObjectInspector(Hooks hooks, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("CM93Inspector"));
    setWindowTitle(QStringLiteral("Chart Object Inspector"));
    resize(1107, 212);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("XObjectInspector1"));
    tree_->setColumnCount(2);
    tree_->setHeaderLabels({QStringLiteral("Object / attribute"), QStringLiteral("Value")});
    tree_->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree_->setFocusPolicy(Qt::StrongFocus);
    layout->addWidget(tree_);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // Rebuilding the tree also moves the current item, and a cleared tree reports a null one;
        // neither is a choice by the mariner.
        if (filling_ || !item) return;
        while (item->parent()) item = item->parent();
        XObjectInspector1SelectObject(item->data(0, kIdRole).toString());
    });
    // Keys typed into the tree reach the window's handler first.
    tree_->installEventFilter(this);
}

// Replaces the whole tree. Records that addObject skips leave no row, so the tree can be shorter
// than the vector.
void ObjectInspector::SetInfo(const std::vector<chart::MapObjectRecord>& objects)
{
    filling_ = true;
    tree_->clear();
    for (const chart::MapObjectRecord& r : objects) addObject(r);
    filling_ = false;
}

void ObjectInspector::showRecord(const chart::MapObjectRecord& record)
{
    std::vector<chart::MapObjectRecord> objects;
    // A record without a database leaves the vector empty, and SetInfo then just clears the tree.
    if (record.database) objects.push_back(record);
    SetInfo(objects);
    if (!isVisible()) show();
    raise();
    // Raised even when the window was already open. While it is set, XObjectInspector1SelectObject
    // updates the caption but leaves the highlight alone.
    if (hooks_.requests) hooks_.requests->InspectorRefresh = true;
}

bool ObjectInspector::pickAt(const core::GeoPoint& position)
{
    std::vector<chart::MapObjectRecord> found;
    chart::MapView* view = hooks_.view ? hooks_.view() : nullptr;
    // Whatever a failed pick left in the vector is dropped, so old or partial results do not reach
    // the tree. The return value counts records found, not rows shown.
    if (!view || !view->PickObjects(position, kPickHalfSize, found)) found.clear();
    SetInfo(found);
    return !found.empty();
}

void ObjectInspector::addObject(const chart::MapObjectRecord& record)
{
    if (!record.database || record.isErrorMarker()) return;
    chartengine::GeoObjectPtr object;
    // An object the database does not deliver is left out without a message.
    if (record.database->object(record.id, object) != chartengine::S_OK || !object) return;
    const chartengine::DictionaryPtr dict = record.database->dictionary();
    const std::int32_t cls = object->classCode();
    const QString acronym = dict ? text(dict->classAcronym(cls)) : QString();
    const QString name = dict ? text(dict->className(cls)) : QString();

    auto* top = new QTreeWidgetItem(tree_);
    // Without an acronym the class number identifies the row, for example "Class 42".
    top->setText(0, acronym.isEmpty() ? QStringLiteral("Class %1").arg(cls) : acronym);
    top->setText(1, name);
    top->setData(0, kIdRole, text(record.id.guidText()));
    top->setFirstColumnSpanned(false);
    for (const chartengine::Attribute& a : object->attributes()) {
        auto* row = new QTreeWidgetItem(top);
        const QString attr = dict ? text(dict->attributeAcronym(a.code)) : QString();
        const QString attrName = dict ? text(dict->attributeName(a.code)) : QString();
        // The label starts with the acronym, or with the bare code when there is none: code 87
        // without dictionary texts gives just "87".
        QString label = attr.isEmpty() ? QString::number(a.code) : attr;
        if (!attrName.isEmpty()) label += QStringLiteral("  ") + attrName;
        row->setText(0, label);
        row->setText(1, valueText(dict.get(), a.code, a.value));
    }
    // Runs after each insertion: the first object sees a count of 1 and opens, later ones see 2 or
    // more and stay folded. The first stays open when others follow.
    top->setExpanded(tree_->topLevelItemCount() == 1);
}

// Reads the ids back from the rows, so records that addObject skipped are missing here too.
QStringList ObjectInspector::objectIds() const
{
    QStringList ids;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) ids << tree_->topLevelItem(i)->data(0, kIdRole).toString();
    return ids;
}

QString ObjectInspector::captionFor(std::int32_t kind, const core::GeoPoint& position)
{
    QString caption;
    // A kind outside 0 to 3 gets no introduction, and the caption is then the position alone.
    if (kind == 0 || kind == 1)
        caption = QStringLiteral("Selected object at  ");
    else if (kind == 2 || kind == 3)
        caption = QStringLiteral("Selected object center at  ");
    // Degrees to the nearest 1/10000 minute.  The engine unit (about
    // 0.05 of that) carries a position given in whole 1/10000 minutes back a
    // hair below it, and cutting there would cost the last shown digit.
    const auto tenThousandths = [](std::int32_t nrm) {
        // One degree is 60 * 10000 = 600000 units, so 54.5 degrees gives 32700000. A converted
        // 32699999.97 rounds to that value, where a cut would give 32699999. The largest
        // longitude, 180 degrees, gives 108000000 and fits 32 bits.
        return std::int32_t(std::lround(core::nrm2deg(nrm) * 600000.0));
    };
    caption += QString::fromLatin1(core::FormatLatLon(tenThousandths(position.lat), false).c_str());
    caption += QStringLiteral("   ");
    caption += QString::fromLatin1(core::FormatLatLon(tenThousandths(position.lon), true).c_str());
    return caption;
}

void ObjectInspector::XObjectInspector1SelectObject(const QString& guidText)
{
    chart::MapView* view = hooks_.view ? hooks_.view() : nullptr;
    const std::string id = guidText.toStdString();
    if (view) {
        core::GeoPoint position{};
        std::int32_t kind = 0;
        // An object whose geometry cannot be found leaves the caption.
        if (view->GetObjectGeometry(id, position, kind)) setWindowTitle(captionFor(kind, position));
        // The highlight waits while an inspector refresh is requested; with no requests hook it is
        // drawn at once.
        if (!hooks_.requests || !hooks_.requests->InspectorRefresh) view->HighlightObjectById(id, false);
    }
    if (hooks_.requests) hooks_.requests->ChartRedrawReq = true;
}

void ObjectInspector::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Bottom-left corner of the main window.
    if (QWidget* owner = parentWidget()) {
        // The top edge lies the window's own height above the owner's bottom edge: an owner 800
        // high and a window 212 high give y = 588 within the owner. This runs at each show, so a
        // place the window was dragged to is lost once it has been hidden.
        const QPoint corner = owner->mapToGlobal(QPoint(0, owner->height() - height()));
        move(corner);
    }
    if (hooks_.arrangePanels) hooks_.arrangePanels();
}

void ObjectInspector::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (chart::MapView* view = hooks_.view ? hooks_.view() : nullptr) view->HighlightObjectById(std::string(), false);
    if (hooks_.requests) hooks_.requests->ChartRedrawReq = true;
    if (hooks_.arrangePanels) hooks_.arrangePanels();
}

bool ObjectInspector::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == tree_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End: return false;  // moving through the tree
        // Calls the window's handler directly and swallows the event, so the tree does not also
        // use the key, for instance to search its rows by a typed letter.
        default: keyPressEvent(key); return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ObjectInspector::keyPressEvent(QKeyEvent* event)
{
    // Taken before forwardKey, so Esc closes the inspector and does not reach the main window.
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    if (hooks_.forwardKey) {
        hooks_.forwardKey(event);
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace mainwindow
