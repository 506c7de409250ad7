// The chart object inspector `TCM93Inspector`: a small stay-on-top window
// with a tree of the chart objects found at a point.  Each object is a top
// row (class acronym and name) with its attributes below it (acronym, name
// and value, enumerated values by their catalogue texts).  Selecting an
// object puts its position into the caption and highlights it on the main
// chart; hiding the window clears the highlight.  Esc hides it; every other
// key goes on to the main window so that the chart keys keep working.
#pragma once

#include "chart/look_ahead.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QKeyEvent;
class QTreeWidget;
class QTreeWidgetItem;

namespace chart {
class MapView;
}

namespace bridge {
struct TickRequests;
}

namespace mainwindow {

class ObjectInspector final : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // The main chart view (null while there is none).
        std::function<chart::MapView*()> view;
        // `InspectorRefresh` and `ChartRedrawReq`.
        bridge::TickRequests* requests = nullptr;
        // The main window's key handler for the keys the inspector does not take.
        std::function<void(QKeyEvent*)> forwardKey;
        // `TForm1::ArrangePanels`.
        std::function<void()> arrangePanels;
    };

    explicit ObjectInspector(Hooks hooks, QWidget* parent = nullptr);

    // `SetInfo`: the objects of a query of the main view, in the view's order.
    void SetInfo(const std::vector<chart::MapObjectRecord>& objects);
    // One object named by the alarms (a caution of the alarm list, a row
    // of the alerts dialog), shown in the window; an empty record empties it.
    void showRecord(const chart::MapObjectRecord& record);
    // The objects within 10 pixels of a position of the main view; false
    // when nothing lies there (the tree is then empty).
    bool pickAt(const core::GeoPoint& position);

    // `XObjectInspector1SelectObject`: the object of the GUID text selected.
    void XObjectInspector1SelectObject(const QString& guidText);

    QTreeWidget* tree() const { return tree_; }
    // The GUID texts of the objects shown, top to bottom.
    QStringList objectIds() const;

    // The caption's start for a kind of `MapView::GetObjectGeometry`.
    static QString captionFor(std::int32_t kind, const core::GeoPoint& position);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addObject(const chart::MapObjectRecord& record);

    Hooks hooks_;
    QTreeWidget* tree_ = nullptr;
    bool filling_ = false;
};

}  // namespace mainwindow
