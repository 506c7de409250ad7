// The chart object inspector on the demo chart: the buoy and its light
// picked at the buoy's position with their attributes, the caption of a
// selection, the highlight (held back while an alarm window refreshes the
// inspector), Esc hiding it and clearing the highlight, other keys reaching
// the main window.
#include "mainwindow/dialogs/object_inspector.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"
#include "mainwindow/bars/main_toolbar.h"
#include "mainwindow/main_window.h"

#include "bridge/support/program_rig.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

using namespace mainwindow;

using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForObjectInspectorTest = mainwindow_test::makeApplication("object_inspector_test");

QTreeWidgetItem* topRow(QTreeWidget* tree, const QString& acronym)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == acronym) return tree->topLevelItem(i);
    return nullptr;
}

QString attribute(QTreeWidgetItem* top, const QString& acronym)
{
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->text(0).startsWith(acronym)) return top->child(i)->text(1);
    return {};
}

}  // namespace

TEST(ObjectInspector, CaptionOfAPointAndOfAnArea)
{
    const core::GeoPoint buoy = core::geoPointFromDegrees(58.0 + 54.008 / 60.0, 10.0 + 37.003 / 60.0);
    EXPECT_EQ(ObjectInspector::captionFor(1, buoy),
              QString::fromLatin1("Selected object at   58\xB0 54.008' N   010\xB0 37.003' E"));
    EXPECT_TRUE(ObjectInspector::captionFor(3, buoy).startsWith(QStringLiteral("Selected object center at   58")));
    EXPECT_TRUE(ObjectInspector::captionFor(9, buoy).startsWith(QString::fromLatin1(" 58\xB0")));
}

TEST(ObjectInspector, ShowsTheBuoyAndItsLightPickedAtTheBuoy)
{
    mainwindow_test::DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    bridge::MainProgram& p = *demo.program;
    MainWindow& w = *demo.window;

    // The first approach buoy of the demo harbour, with its light.
    const core::GeoPoint at = core::geoPointFromDegrees(47.6658, -122.3985);
    chart::MapView* view = p.mainView();
    ASSERT_EQ(view->SetView(10000, at.lon, at.lat, 0, 0), chartengine::S_OK);
    ASSERT_TRUE(view->WaitForScene(20000));

    ObjectInspector* inspector = w.mainToolbar()->inspector();
    ASSERT_TRUE(inspector);
    EXPECT_EQ(w.forms().existing(QStringLiteral("CM93Inspector"))->widget(), inspector);
    ASSERT_TRUE(inspector->pickAt(at));
    QTreeWidget* tree = inspector->tree();
    QTreeWidgetItem* buoy = topRow(tree, QStringLiteral("BOYLAT"));
    QTreeWidgetItem* light = topRow(tree, QStringLiteral("LIGHTS"));
    ASSERT_TRUE(buoy);
    ASSERT_TRUE(light);
    EXPECT_FALSE(buoy->text(1).isEmpty());  // the class name
    EXPECT_EQ(attribute(buoy, QStringLiteral("OBJNAM")), QStringLiteral("Karsholm Approach Buoy 1"));
    // Enumerated values by their catalogue texts, with the code.
    EXPECT_TRUE(attribute(buoy, QStringLiteral("COLOUR")).endsWith(QStringLiteral("(4)")))
        << attribute(buoy, QStringLiteral("COLOUR")).toStdString();
    EXPECT_GT(attribute(buoy, QStringLiteral("COLOUR")).size(), 3);
    EXPECT_FALSE(attribute(light, QStringLiteral("COLOUR")).isEmpty());

    // Selecting the buoy: the caption shows its position, the view highlights it.
    w.forms().existing(QStringLiteral("CM93Inspector"))->setFormVisible(true);
    settle();
    tree->setCurrentItem(nullptr);
    p.requests().ChartRedrawReq = false;
    tree->setCurrentItem(buoy);
    EXPECT_EQ(inspector->windowTitle(), ObjectInspector::captionFor(1, at));
    const QString buoyId = buoy->data(0, Qt::UserRole + 1).toString();
    EXPECT_EQ(QString::fromStdString(view->HighlightedObjectId.guidText()), buoyId);
    EXPECT_TRUE(p.requests().ChartRedrawReq);

    // While an alarm window's refresh is pending a selection does not highlight.
    p.requests().InspectorRefresh = true;
    p.requests().ChartRedrawReq = false;
    tree->setCurrentItem(light);
    EXPECT_EQ(QString::fromStdString(view->HighlightedObjectId.guidText()), buoyId);
    EXPECT_TRUE(p.requests().ChartRedrawReq);
    p.requests().InspectorRefresh = false;

    // A chart key typed into the inspector reaches the main window.
    int keysSeen = 0;
    struct Counter : QObject {
        int* n;
        explicit Counter(int* c) : n(c) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress) ++*n;
            return false;
        }
    } counter(&keysSeen);
    w.installEventFilter(&counter);
    QTest::keyClick(tree, Qt::Key_Plus);
    EXPECT_EQ(keysSeen, 1);
    EXPECT_TRUE(inspector->isVisible());

    if (qEnvironmentVariableIsSet("VOLDRA_SHOTS"))
        inspector->grab().save(qEnvironmentVariable("VOLDRA_SHOTS") + QStringLiteral("/inspector.png"));

    // Esc hides it and clears the highlight.
    QTest::keyClick(tree, Qt::Key_Escape);
    EXPECT_FALSE(inspector->isVisible());
    EXPECT_TRUE(view->HighlightedObjectId.isNull());

    // Nothing at a point on land: an empty tree.
    EXPECT_FALSE(inspector->pickAt(core::geoPointFromDegrees(10.0, 10.0)));
    EXPECT_EQ(tree->topLevelItemCount(), 0);
}
