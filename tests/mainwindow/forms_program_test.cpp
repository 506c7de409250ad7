// The auxiliary forms in the running program: every name of the form list
// has the program's own form once start-up is done, the standard
// presentation and the query button's release close the query dialog, each
// form opens in its place and never over the tool bar, and at night the
// forms, the autopilot's mode box and the alert rows darken with the rest.
#include "catalogue/forms/chart_library_window.h"
#include "catalogue/forms/chart_update_panel.h"
#include "mainwindow/dialogs/antigrounding_alerts_dialog.h"
#include "mainwindow/dialogs/object_query_dialog.h"
#include "mainwindow/form_placement.h"
#include "mainwindow/main_window.h"
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/stored_symbol.h"
#include "mainwindow/support/window_app.h"

#include "bridge/program/main_program.h"
#include "records/object_database.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>
#include <QToolBar>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

// Each test starts a demo program and window of its own and reaches the forms by name through the
// window's form registry, so no state passes from one test to the next in these objects. The
// helpers drive the program as its parts would: a pick of a stored symbol opens the query dialog,
// and the daylight box followed by a 100 ms tick changes the colour scheme. The checks then
// compare object identity, screen rectangles, or the brightness of grabbed pictures before and
// after the change.
[[maybe_unused]] const bool appMadeForFormsProgramTest = mainwindow_test::makeApplication("forms_program_test");

// The bar is a child widget, so its own position is relative to its parent. It is mapped to screen
// coordinates here because the frames of the forms it is compared with are in screen coordinates.
QRect toolBarRect(MainWindow& w)
{
    QWidget* bar = w.toolBar();
    return QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size());
}

// The mean lightness of a widget's picture.
int meanLightness(QWidget& widget)
{
    const QImage image = widget.grab().toImage();
    long long sum = 0, n = 0;
    // Every second pixel of every second row is enough for a mean: a 4 x 4 picture gives the four
    // samples at x and y 0 and 2. The count n goes up in the inner loop's step, together with x.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2, ++n) sum += QColor(image.pixel(x, y)).lightness();
    // An empty picture has no samples and gives 0 instead of a division by zero.
    return n ? int(sum / n) : 0;
}

void chooseScheme(MainWindow& w, bridge::MainProgram& p, int scheme)
{
    auto* daylight = w.findChild<QComboBox*>(QStringLiteral("Daylight"));
    ASSERT_TRUE(daylight);
    daylight->setCurrentIndex(scheme);
    // Setting the index from code does not emit activated, which Qt keeps for a choice made by the
    // user, so the signal is sent by hand.
    emit daylight->activated(scheme);
    // The tick is fired here, and events are settled, before the scheme is checked, so the result
    // does not wait on the timer.
    p.scheduler().fire(bridge::Tick::Ms100);
    settle();
    ASSERT_EQ(p.colours().scheme(), scheme);
}

// The query dialog opened by a pick of a stored symbol (stored on the first call).
dialogs::ObjectQueryDialog* openQuery(DemoWindow& demo)
{
    bridge::MainProgram& p = *demo.program;
    const core::GeoPoint at = core::geoPointFromDegrees(47.6658, -122.3985);
    const records::DbObjectHeader symbol = mainwindow_test::storedSymbolHeader(50042, at);
    records::Bytes stored;
    // The symbol is added only when the exact read by Id fails, so a second call in the same test
    // does not add it again. Null is returned only when both the read and the add fail.
    if (p.database()->headers().readExact(records::key::Id, records::toBytes(symbol), stored) != records::IsamOk &&
        p.database()->headers().add(records::toBytes(symbol)) != records::IsamOk)
        return nullptr;
    p.storedObjects().openQuery(mainwindow_test::storedSymbolPick(symbol, at));
    settle();
    return demo.window->findChild<dialogs::ObjectQueryDialog*>(QStringLiteral("QueryDlg"));
}

}  // namespace

TEST(FormsInTheProgram, EveryNameOfTheFormListHasTheProgramsOwnFormAfterStartUp)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    // The number is fixed on purpose: a name added to or dropped from the list must be matched
    // here.
    ASSERT_EQ(FormRegistry::knownNames().size(), 33);
    for (const QString& name : FormRegistry::knownNames()) {
        IForm* f = w.forms().existing(name);
        ASSERT_TRUE(f) << name.toStdString();
        ASSERT_TRUE(f->widget()) << name.toStdString();
        // The class is compared by its meta-object name, namespace included. If the placeholder
        // class is renamed, this string must change too, or the check passes for every form.
        EXPECT_STRNE(f->widget()->metaObject()->className(), "mainwindow::PlaceholderForm") << name.toStdString();
        EXPECT_EQ(f->formName(), name);
    }
    // The small questions are the ones their owners ask with.
    auto* update =
        qobject_cast<catalogue::ChartUpdatePanel*>(w.forms().existing(QStringLiteral("Cm93Update"))->widget());
    ASSERT_TRUE(update);
    // The pointers must be equal: the registry has to hold the very dialog its owner uses, not a
    // second one of the same class.
    EXPECT_EQ(w.forms().existing(QStringLiteral("UpdateMsgDlg"))->widget(), update->prompt());
    auto* library =
        qobject_cast<catalogue::ChartLibraryWindow*>(w.forms().existing(QStringLiteral("FormCC"))->widget());
    ASSERT_TRUE(library);
    EXPECT_EQ(w.forms().existing(QStringLiteral("FormCCErrorReport"))->widget(), library->FormCCErrorReport);
    EXPECT_EQ(w.forms().existing(QStringLiteral("FormCCNewDBName"))->widget(), library->FormCCNewDBName);
}

TEST(FormsInTheProgram, StandardPresentationAndQueryOffCloseTheQueryDialog)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1400, 900)), "");
    MainWindow& w = *demo.window;
    dialogs::ObjectQueryDialog* dialog = openQuery(demo);
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(w.forms().existing(QStringLiteral("QueryDlg"))->widget(), dialog);

    auto* standard = w.findChild<QAbstractButton*>(QStringLiteral("StdBtn"));
    ASSERT_TRUE(standard);
    standard->click();
    settle();
    EXPECT_FALSE(dialog->isVisible());

    auto* query = w.findChild<QAbstractButton*>(QStringLiteral("QueryBtn"));
    ASSERT_TRUE(query);
    // A click toggles the button, so it is clicked only when it is off; the later click is then
    // sure to be the release.
    if (!query->isChecked()) query->click();
    ASSERT_TRUE(query->isChecked());
    // The second opening must bring back the same dialog object, so the pointer taken at the start
    // stays good for the checks below.
    ASSERT_EQ(openQuery(demo), dialog);
    ASSERT_TRUE(dialog->isVisible());
    query->click();
    settle();
    EXPECT_FALSE(query->isChecked());
    EXPECT_FALSE(dialog->isVisible());
}

TEST(FormsInTheProgram, EachFormOpensInItsPlaceAndNeverOverTheToolBar)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(QSize(1200, 800)), "");
    // The manual updates read the object-class dictionary from the program folder.
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(VOLDRA_SOURCE_DIR) + QStringLiteral("/manualupdates/data/ManUpdate.htm"),
                            demo.rig.root() + QStringLiteral("/ManUpdate.htm")));
    MainWindow& w = *demo.window;
    const QRect bar = toolBarRect(w);
    ASSERT_FALSE(bar.isEmpty());
    for (const QString& name : FormRegistry::knownNames()) {
        QWidget* form = w.forms().existing(name)->widget();
        // Forms embedded in another widget have no frame of their own to place and are passed
        // over.
        if (!form->isWindow()) continue;
        form->move(w.frameGeometry().topLeft());  // where a window without a place of its own would open
        form->show();
        settle(2);
        const QRect frame = form->frameGeometry();
        EXPECT_FALSE(frame.intersects(bar)) << name.toStdString() << " opens over the tool bar";
        if (name == QLatin1String("QueryDlg")) {
            EXPECT_EQ(frame.left(), w.frameGeometry().left());
            EXPECT_EQ(frame.bottom(), w.frameGeometry().bottom());
        } else if (name == QLatin1String("ObjPic")) {
            EXPECT_EQ(frame.bottomLeft(), w.screen()->geometry().bottomLeft());
        } else if (name == QLatin1String("UpdateMsgDlg")) {
            // Centres are rounded to whole pixels, so each axis may be one pixel off; the two
            // together give the allowed distance of 2.
            EXPECT_LE((frame.center() - w.screen()->geometry().center()).manhattanLength(), 2);
        } else if (name == QLatin1String("DbObj")) {
            const QWidget* chart = w.findChild<QWidget*>(QStringLiteral("MapPanel"));
            EXPECT_EQ(frame.topLeft(), chart->mapToGlobal(QPoint(0, 0)));
            EXPECT_EQ(frame.width(), chart->width());
        }
        // Hidden again so that the next form opens without this one on the screen.
        form->hide();
    }
}

TEST(FormsInTheProgram, AtNightTheFormsTheAutopilotBoxAndTheAlertRowsDarken)
{
    DemoWindow demo;
    ASSERT_EQ(demo.start(), "");
    MainWindow& w = *demo.window;
    bridge::MainProgram& p = *demo.program;
    auto* mode = w.findChild<QLabel*>(QStringLiteral("pnApMode"));
    ASSERT_TRUE(mode);
    const int modeByDay = mode->palette().color(QPalette::Window).lightness();

    // One danger in the look-ahead's list of the alerts.
    auto* alerts =
        qobject_cast<dialogs::AntigroundingAlertsDialog*>(w.forms().existing(QStringLiteral("AlarmDlg"))->widget());
    ASSERT_TRUE(alerts);
    alarms::TDangerObject danger;
    danger.ClassCode = 1;
    danger.IsDanger = 1;
    // The danger goes into the list before FormLoad, and the grid is expected to have a row for it
    // afterwards.
    alerts->lookAheadDangers() = {danger};
    alerts->setMode(0);
    alerts->FormLoad(false);
    ASSERT_GE(alerts->grid().rowCount(), 1);
    EXPECT_EQ(alerts->grid().item(0, 0)->background().color(), p.colours().table().colour(0));

    const char* const mine[] = {"DbObj",         "QueryDlg",          "UpdateMsgDlg",    "FormMUModifiedBy",
                                "FormMUMessage", "FormCCErrorReport", "FormCCNewDBName", "ObjPic",
                                "DlgCopy"};
    std::map<std::string, int> byDay;
    // The day values must be taken before the scheme changes. Grabbing renders a widget that is
    // hidden too, so the forms need not be shown.
    for (const char* name : mine) byDay[name] = meanLightness(*w.forms().existing(QString::fromLatin1(name))->widget());

    chooseScheme(w, p, bridge::SchemeNight);
    for (const char* name : mine) {
        QWidget* form = w.forms().existing(QString::fromLatin1(name))->widget();
        const int night = meanLightness(*form);
        // Whole-number halves: a form with a day value of 201 must come out at 99 or less at
        // night.
        EXPECT_LT(night, byDay[name] / 2) << name;
        form->grab().save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/forms_night_%1.png").arg(name));
    }
    EXPECT_LT(mode->palette().color(QPalette::Window).lightness(), modeByDay / 2);
    // The colour is looked up in the table again after the change, so a row still painted with a
    // differing day colour fails here.
    EXPECT_EQ(alerts->grid().item(0, 0)->background().color(), p.colours().table().colour(0));
}
