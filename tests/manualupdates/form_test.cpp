// The manual-update form offscreen, driven as the mariner drives it: a
// lateral buoy added by chart clicks with its attributes and respondent
// "TESTER", the history showing it and the chart drawing it; rejecting in
// service mode; a depth area refused; the two dialogs.
#include "manualupdates/forms/manual_update_form.h"
#include "support/harbour_set.h"

#include "chartengine/portrayal/scene_drawer.h"
#include "chartengine/projection.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace manualupdates {
namespace {

using namespace chartengine;
using namespace testing;

// Runs the real form on a test chart set and checks its pages, its history tree and the chart
// drawn afterwards. The fixture builds the chart set, a host, a registry in a temporary folder,
// scripted dialogs and then the form that uses them. Drawing, picking and the conversion of clicks
// share one view and size, so a pixel means the same place in all three. The tests reach the
// widgets by object name, and the helper that adds a buoy goes through the add, metrics and
// attributes pages back to the initial one.
constexpr double kCentreLat = 47.6630, kCentreLon = -122.4150;
// Pixel (200, 150), used in several tests, is the middle of this size and so falls on the centre
// position.
const QSize kChartSize(400, 300);

SceneView chartView()
{
    SceneView v;
    v.centreLat = kCentreLat;
    v.centreLon = kCentreLon;
    v.scale = 10000;
    return v;
}

// The position under a pixel of the test chart.
GeoPoint chartClick(QPoint pixel)
{
    // No databases are needed: the drawer is used here just to set up the projection and viewport
    // that a drawing of this view would get. The pixel then goes back through them, from client to
    // device to plane to geographic position.
    SceneDrawer drawer({});
    MercatorProjection projection;
    MapViewport viewport;
    drawer.setUp(chartView(), kChartSize, projection, viewport);
    PlanePoint plane;
    viewport.deviceToPlane(clientToDevice(pixel.x(), pixel.y(), kChartSize.width(), kChartSize.height()), plane);
    GeoPoint geo;
    projection.planeToGeo(plane, geo);
    return geo;
}

// Messages and questions by script; the respondent through the real dialog.
class FormDialogs : public ScriptedDialogs {
public:
    explicit FormDialogs(platform::RegistryStore& registry) : registry_(registry) {}
    std::optional<std::string> askRespondent() override
    {
        ++respondentAsked;
        RespondentDialog dialog(registry_);
        // exec() blocks until the dialog closes, so the typing is queued first and runs in the
        // dialog's own event loop. The captured locals are still alive then, and the dialog as
        // context drops the call if it is gone.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::keyClicks(dialog.list()->lineEdit(), QString::fromStdString(typed));
            dialog.okButton()->click();
        });
        if (dialog.exec() != 1) return std::nullopt;
        return dialog.RespondentName().toStdString();
    }
    std::string typed = "TESTER";

private:
    platform::RegistryStore& registry_;
};

class FormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps references to argc and argv as long as it lives, hence the statics.
        // The application is shared by the tests and not deleted.
        static int argc = 1;
        static char name[] = "form_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override
    {
        form_.setDialogs(&dialogs_);
        form_.show();
        ASSERT_EQ(find<QComboBox>("ComboMUDatabase")->currentText(), kChartSet);
    }

    template <class T>
    T* find(const char* name) const
    {
        T* w = form_.findChild<T*>(name);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE(w) << name;
        return w;
    }
    void click(const char* name)
    {
        auto* b = find<QPushButton>(name);
        // A mouse click on a disabled button does nothing, so this reports the real cause before a
        // later page check fails.
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    int page() const { return find<QStackedWidget>("PagesMURight")->currentIndex(); }
    QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& text)
    {
        // Walks the tree from the top, parents before children, and takes the first text that
        // contains the wanted one; a short text may hit a group before the entry meant.
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).contains(text)) return *it;
        return nullptr;
    }
    void selectRow(const char* list, const QString& text)
    {
        auto* l = find<QListWidget>(list);
        const auto items = l->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        l->setCurrentItem(items.front());
    }

    QImage drawChart()
    {
        // Opens the chart set again for this drawing, so the picture shows what the form wrote to
        // the library rather than what it holds in memory.
        GeoDatabasePtr db;
        EXPECT_EQ(openChartSet(set_.library(), kChartSet, db), S_OK);
        SceneDrawer drawer({db});
        QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(drawer.draw(chartView(), image, DisplayParameters{}), S_OK);
        return image;
    }
    std::vector<std::int32_t> classesAt(QPoint pixel)
    {
        GeoDatabasePtr db;
        EXPECT_EQ(openChartSet(set_.library(), kChartSet, db), S_OK);
        SceneDrawer drawer({db});
        std::vector<GeoObjectPtr> found;
        drawer.pick(chartView(), kChartSize, pixel, 4, DisplayParameters{}, found);
        std::vector<std::int32_t> classes;
        for (const auto& o : found) classes.push_back(o->classCode());
        return classes;
    }
    void grab(const char* name)
    {
        form_.grab().save(QString(VOLDRA_BINARY_DIR) + "/manual_update_form_" + name + ".png");
    }

    // The buoy as the mariner adds it on the form.
    void addBuoyByClicks(QPoint pixel)
    {
        click("BtnMUAddNew");
        ASSERT_EQ(page(), kPageAdd);
        auto* types = find<QTreeWidget>("TreeObjectTypes");
        QTreeWidgetItem* buoy = itemNamed(types, "Port hand lateral buoy");
        ASSERT_TRUE(buoy);
        types->setCurrentItem(buoy);
        grab("add");
        click("BtnMUAddOk");
        ASSERT_EQ(page(), kPageMetrics);
        // The button reads "Continue" because the attributes page follows, and it stays off until
        // a position is given.
        EXPECT_EQ(find<QPushButton>("BtnMUMetricsSave")->text(), "Continue");
        EXPECT_FALSE(find<QPushButton>("BtnMUMetricsSave")->isEnabled());
        ASSERT_TRUE(form_.SetMetricsPoint(chartClick(pixel)));
        grab("metrics");
        click("BtnMUMetricsSave");
        ASSERT_EQ(page(), kPageAttributes);
        selectRow("ListMUAttributes", "Object name");
        QTest::keyClicks(find<QLineEdit>("EditMUAttrValue"), "Karsholm 3");
        auto* components = find<QComboBox>("ComboMUAttrComplex");
        components->setCurrentIndex(components->findText("Light"));
        // setCurrentIndex does not emit activated, which Qt keeps for a choice by the user, so the
        // test emits it.
        emit components->activated(components->currentIndex());
        click("BtnMUAttrComplexAdd");
        selectRow("ListMUAttributes", "Colour");
        grab("attributes");
        click("BtnMUAttrSave");
        ASSERT_EQ(page(), kPageInitial);
    }

    // The order of these members matters: later ones take references to earlier ones, and
    // destruction in reverse order ends the form before its host, registry and dialogs.
    HarbourSet set_;
    TestHost host_{set_.library()};
    QTemporaryDir registryDir_;
    platform::RegistryStore registry_{registryDir_.path()};
    FormDialogs dialogs_{registry_};
    ManualUpdateForm form_{host_, registry_};
};

TEST_F(FormTest, ABuoyAddedByChartClicksIsInTheHistoryAndOnTheChart)
{
    const QPoint at(200, 150);
    const QImage before = drawChart();
    const auto empty = classesAt(at);
    // Class 17, the lateral buoy, must be missing at first, or finding it later would prove
    // nothing.
    EXPECT_EQ(std::find(empty.begin(), empty.end(), 17), empty.end());
    // A click on the chart outside the Metrics page is not the form's.
    EXPECT_FALSE(form_.SetMetricsPoint(chartClick(at)));

    addBuoyByClicks(at);
    // The streamed front() is evaluated after a failure, when there is a message; on success the
    // empty vector is not touched.
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    EXPECT_EQ(registry_.readString(platform::RegistryStore::Root::CurrentUser, kRespondentKey, ""), "TESTER");

    auto* tree = find<QTreeWidget>("TreeUpdateHistory");
    QTreeWidgetItem* update = itemNamed(tree, "Updated by : TESTER");
    ASSERT_TRUE(update);
    EXPECT_TRUE(update->text(0).startsWith("Added   "));
    ASSERT_TRUE(update->parent());
    EXPECT_EQ(update->parent()->text(0), "Buoy, lateral");
    EXPECT_TRUE(itemNamed(tree, "Light"));
    EXPECT_TRUE(find<QPlainTextEdit>("MemoMUHistory")->toPlainText().contains("User code : TESTER"));
    grab("history");

    const QImage after = drawChart();
    EXPECT_NE(before, after);
    const auto classes = classesAt(at);
    EXPECT_NE(std::find(classes.begin(), classes.end(), 17), classes.end()) << "no lateral buoy drawn at the click";
    after.save(QString(VOLDRA_BINARY_DIR) + "/manual_update_chart_with_buoy.png");
}

TEST_F(FormTest, RejectIsOfferedInServiceModeOnlyAndTakesTheBuoyAway)
{
    const QPoint at(220, 140);
    const QImage before = drawChart();
    addBuoyByClicks(at);
    auto* reject = find<QPushButton>("BtnMUReject");
    // The buoy is in the history, yet rejecting stays off until service mode is on.
    EXPECT_FALSE(reject->isEnabled());

    form_.setServiceMode(true);
    auto* tree = find<QTreeWidget>("TreeUpdateHistory");
    tree->setCurrentItem(itemNamed(tree, "Buoy, lateral"));
    ASSERT_TRUE(reject->isEnabled());
    // Editing pages close the history.
    click("BtnMUAttributesEdit");
    EXPECT_EQ(page(), kPageAttributes);
    EXPECT_FALSE(reject->isEnabled());
    EXPECT_FALSE(find<QTreeWidget>("TreeUpdateHistory")->isEnabled());
    click("BtnMUAttrCancel");
    EXPECT_EQ(page(), kPageInitial);

    tree->setCurrentItem(itemNamed(tree, "Buoy, lateral"));
    click("BtnMUReject");
    EXPECT_EQ(dialogs_.questions.back(), "Reject update ?");
    // The buoy was the sole object with updates, so the tree ends up empty and the chart matches
    // the first picture pixel for pixel.
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    EXPECT_EQ(drawChart(), before);
}

TEST_F(FormTest, EditingADepthAreaIsRefusedWithItsMessage)
{
    // The depth area under the chart's centre, picked on the chart.
    GeoDatabasePtr db;
    // Opened beside the form merely to find the object's id; class 42 is the depth area.
    ASSERT_EQ(openChartSet(set_.library(), kChartSet, db), S_OK);
    SceneDrawer drawer({db});
    std::vector<GeoObjectPtr> found;
    drawer.pick(chartView(), kChartSize, QPoint(200, 150), 2, DisplayParameters{}, found);
    const auto depare =
        std::find_if(found.begin(), found.end(), [](const GeoObjectPtr& o) { return o->classCode() == 42; });
    ASSERT_NE(depare, found.end());
    // Stands for a pick on the chart: the form takes the id and has the host highlight the object.
    form_.ObjectPicked((*depare)->id());
    EXPECT_EQ(host_.highlighted, (*depare)->id());
    click("BtnMUAttributesEdit");
    EXPECT_EQ(dialogs_.messages, std::vector<std::string>{"Editing of Object is forbidden"});
    EXPECT_EQ(page(), kPageInitial);
}

TEST_F(FormTest, TheFormDocksAlongTheChartAndLocksTheChartSetList)
{
    // SetUp has already shown the form; it is hidden so that the next show runs with the hooks.
    form_.hide();
    bool listEnabled = true;
    form_.setHooks({[&](bool on) { listEnabled = on; }, [] { return QRect(0, 0, 1200, 800); }, {}});
    form_.show();
    EXPECT_FALSE(listEnabled);
    // QRect counts its last row as inside: 0 + 800 - 1 = 799.
    EXPECT_EQ(form_.geometry().bottom(), 799);
    EXPECT_EQ(form_.width(), 1200);
    EXPECT_EQ(page(), kPageInitial);
    EXPECT_FALSE(find<QPushButton>("BtnMUReject")->isEnabled());
    form_.hide();
    EXPECT_TRUE(listEnabled);
    // The trees take the program's window colours (the colour scheme's).
    const QPalette before = QApplication::palette();
    QPalette night = before;
    night.setColor(QPalette::Base, Qt::black);
    night.setColor(QPalette::Text, Qt::green);
    QApplication::setPalette(night);
    QCoreApplication::processEvents();
    for (const char* tree : {"TreeUpdateHistory", "TreeComplexAttributes", "TreeObjectTypes"}) {
        EXPECT_EQ(find<QTreeWidget>(tree)->palette().color(QPalette::Base), QColor(Qt::black)) << tree;
        EXPECT_EQ(find<QTreeWidget>(tree)->palette().color(QPalette::Text), QColor(Qt::green)) << tree;
    }
    // The application outlives this test, so the old palette goes back for the others.
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
}

TEST_F(FormTest, AnAreaIsClickedIntoThePointList)
{
    click("BtnMUAddNew");
    auto* types = find<QTreeWidget>("TreeObjectTypes");
    // The search must be exact, as the group "Restricted areas" contains the same words and comes
    // before its entries in the tree, and recursive, because the entry lies below a group.
    const auto found = types->findItems("Restricted area", Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_EQ(found.size(), 1);
    types->setCurrentItem(found.front());
    auto* area = find<QRadioButton>("RadioMUAddArea");
    ASSERT_TRUE(area->isEnabled());
    area->click();
    click("BtnMUAddOk");
    ASSERT_EQ(page(), kPageMetrics);
    auto* grid = find<QTableWidget>("GridMUMetrics");
    for (QPoint p : {QPoint(150, 100), QPoint(250, 100), QPoint(200, 200)})
        ASSERT_TRUE(form_.SetMetricsPoint(chartClick(p)));
    // Three points and the next row waiting, the new-point row last.
    ASSERT_EQ(grid->rowCount(), 5);
    // Rows 0 to 2 hold the points, row 3 is waiting and row 4 has the star. The state's grid
    // counts the 3 real positions alone.
    EXPECT_FALSE(grid->item(2, 1)->text().isEmpty());
    EXPECT_TRUE(grid->item(3, 1)->text().isEmpty());
    EXPECT_EQ(grid->item(4, 0)->text(), "*");
    EXPECT_EQ(form_.manager().state().grid.positions().size(), 3u);
    grab("area");
    click("BtnMUMetricsSave");
    ASSERT_EQ(page(), kPageAttributes);
    click("BtnMUAttrSave");
    ASSERT_EQ(page(), kPageInitial);
    EXPECT_TRUE(itemNamed(find<QTreeWidget>("TreeUpdateHistory"), "Restricted area"));
}

TEST_F(FormTest, TheDialogsAskAsTheyShould)
{
    MessageDialog message;
    // 2 asks with Yes and No, where Escape means No; 1 further down asks with OK and Cancel, where
    // Return means OK.
    message.SetMessage("Reject update ?", 2);
    message.show();
    EXPECT_TRUE(message.button(MessageDialog::kYes)->isVisible());
    EXPECT_TRUE(message.button(MessageDialog::kNo)->isVisible());
    EXPECT_FALSE(message.button(MessageDialog::kCancel)->isVisible());
    QTest::keyClick(&message, Qt::Key_Escape);
    EXPECT_EQ(message.result(), MessageDialog::kNo);
    message.SetMessage("Sure?", 1);
    message.show();
    EXPECT_TRUE(message.button(MessageDialog::kCancel)->isVisible());
    EXPECT_FALSE(message.button(MessageDialog::kYes)->isVisible());
    QTest::keyClick(&message, Qt::Key_Return);
    EXPECT_EQ(message.result(), MessageDialog::kOk);

    RespondentDialog respondent(registry_);
    std::vector<QString> shown;
    respondent.onMessage = [&](const QString& t) { shown.push_back(t); };
    // show() returns at once, unlike exec(), so the test can press OK with no name and see the
    // dialog stay open.
    respondent.show();
    respondent.okButton()->click();
    EXPECT_EQ(shown, std::vector<QString>{"Name is Mandatory Attribute"});
    EXPECT_TRUE(respondent.isVisible());
    QTest::keyClicks(respondent.list()->lineEdit(), "Mate");
    respondent.okButton()->click();
    EXPECT_EQ(respondent.result(), 1);
    EXPECT_EQ(respondent.RespondentName(), "Mate");
    // A second dialog on the same registry offers the name that the first one stored.
    RespondentDialog again(registry_);
    again.show();
    EXPECT_EQ(again.list()->currentText(), "Mate");
}

}  // namespace
}  // namespace manualupdates
