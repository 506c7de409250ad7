// The manual update form and the colour calibration in the running program
// on the demo chart: a box of the form that leaves the rest of the program
// usable; a calibration archive installed the setup program's way changing
// the chart's colours by day and by night.
#include "mainwindow/support/demo_window.h"
#include "mainwindow/support/window_app.h"

#include "mainwindow/main_window.h"

#include "bridge/program/main_program.h"
#include "catalogue/forms/chart_library_window.h"
#include "chart/map_view.h"
#include "chartengine/portrayal/colours.h"
#include "core/geodesy.h"
#include "manualupdates/forms/manual_update_form.h"
#include "manualupdates/forms/mu_dialogs.h"
#include "setup/colour_archive.h"
#include "tools/demochart/harbour.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <zip.h>

#include <functional>

using namespace mainwindow;
using mainwindow_test::DemoWindow;
using mainwindow_test::settle;

namespace {

[[maybe_unused]] const bool appMadeForChartUpdatesProgramTest =
    mainwindow_test::makeApplication("chart_updates_program_test");

constexpr double kBuoyLat = 47.6630, kBuoyLon = -122.4150;  // open water of the demo harbour

void chooseSetup(MainWindow& w, int item)
{
    auto* list = w.findChild<QComboBox*>(QStringLiteral("cmbSetup"));
    ASSERT_TRUE(list);
    list->setCurrentIndex(item);
    emit list->activated(item);
    settle();
}

// The main view over a position at a scale, its picture drawn.
bool showChart(bridge::MainProgram& p, double lat, double lon, double scale)
{
    const core::GeoPoint at = core::geoPointFromDegrees(lat, lon);
    if (p.mainView()->SetView(scale, at.lon, at.lat, 0, 0) != chartengine::S_OK) return false;
    return bridge_test::ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return bridge_test::ProgramRig::chartTaken(p);
    });
}

// Fires the 100 ms tick until a requested chart redraw is on the screen.
bool redrawn(bridge::MainProgram& p)
{
    return bridge_test::ProgramRig::waitFor([&] {
        p.scheduler().fire(bridge::Tick::Ms100);
        return !p.requests().ChartRedrawReq && bridge_test::ProgramRig::chartTaken(p);
    });
}

int pixelsOf(const QImage& image, QRgb colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
    return n;
}

// Runs `act` on the first visible box of the form (polling), from the
// event loop the box waits in.
void whenBoxShows(QWidget* form, std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer(form);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, form, [form, timer, act] {
        for (QDialog* d : form->findChildren<QDialog*>())
            if (d->isVisible()) {
                timer->stop();
                timer->deleteLater();
                act(d);
                return;
            }
    });
    timer->start();
}

class ChartUpdatesInTheProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Service mode (its marker on drive C:) lets the form offer Reject.
        QDir(demo_.rig.root()).mkpath(QStringLiteral("driveC"));
        QFile(demo_.rig.root() + QStringLiteral("/driveC/VoldraService.txt")).open(QIODevice::WriteOnly);
        QFile drives(demo_.rig.root() + QStringLiteral("/drives.ini"));
        ASSERT_TRUE(drives.open(QIODevice::WriteOnly));
        drives.write("[Drives]\nC=driveC\n");
        drives.close();
        // The object-class dictionary as the build installs it beside the programs.
        const QString installed = QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/bin/ManUpdate.htm");
        ASSERT_TRUE(QFile::exists(installed)) << "the build installs ManUpdate.htm beside the programs";
        ASSERT_TRUE(QFile::copy(installed, demo_.rig.root() + QStringLiteral("/ManUpdate.htm")));
        ASSERT_EQ(demo_.start(QSize(1400, 900)), "");
    }
    bridge::MainProgram& program() { return *demo_.program; }
    MainWindow& window() { return *demo_.window; }
    manualupdates::ManualUpdateForm* updateForm()
    {
        IForm* f = window().forms().existing(QStringLiteral("FormMU"));
        return f ? qobject_cast<manualupdates::ManualUpdateForm*>(f->widget()) : nullptr;
    }
    template <class T>
    T* in(QWidget* parent, const char* name)
    {
        T* w = parent->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    static QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& text)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
            if ((*it)->text(0).contains(text)) return *it;
        return nullptr;
    }

    DemoWindow demo_;
};

}  // namespace

// While a box of the form waits for its answer, only the form waits: no
// window is modal, the tool bar's buttons work, and a chart click is not the
// form's.
TEST_F(ChartUpdatesInTheProgram, ABoxOfTheFormLeavesTheProgramItsInput)
{
    MainWindow& w = window();
    chooseSetup(w, 2);
    manualupdates::ManualUpdateForm* form = updateForm();
    ASSERT_TRUE(form);
    bool checked = false;
    whenBoxShows(form, [&](QDialog* box) {
        checked = true;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_FALSE(QApplication::activePopupWidget());
        EXPECT_FALSE(in<QPushButton>(form, "BtnMUAddNew")->isEnabled()) << "the form itself waits";
        auto* nmeaData = w.findChild<QPushButton*>(QStringLiteral("btnNmeaData"));
        ASSERT_TRUE(nmeaData);
        QTest::mouseClick(nmeaData, Qt::LeftButton);
        settle();
        const IForm* status = w.forms().existing(QStringLiteral("SetupPort"));
        EXPECT_TRUE(status && status->formVisible()) << "the tool bar works while the box is open";
        EXPECT_FALSE(form->SetMetricsPoint(core::geoPointFromDegrees(kBuoyLat, kBuoyLon)));
        auto* message = qobject_cast<manualupdates::MessageDialog*>(box);
        ASSERT_TRUE(message);
        message->button(manualupdates::MessageDialog::kOk)->click();
    });
    // Delete without a chosen object: the form says so in its box.
    in<QPushButton>(form, "BtnMUDeleteObject")->click();
    EXPECT_TRUE(checked);
    EXPECT_TRUE(in<QPushButton>(form, "BtnMUAddNew")->isEnabled());
}

namespace {

// A calibration palette of a scheme: the water and land tokens in one colour.
std::string palette(const char* table, int r, int g, int b)
{
    std::string out = std::string("Table: ") + table + "\nToken;Name;x;y;L;R;G;B\n";
    for (const char* token : {"DEPDW", "DEPMD", "DEPMS", "DEPVS", "DEPIT", "LANDA"})
        out += std::string(token) + ";calibrated;0.3;0.3;10;" + std::to_string(r) + ";" + std::to_string(g) + ";" +
            std::to_string(b) + "\n";
    return out + "RES05;end;0.3;0.3;10;0;0;0\n";
}

}  // namespace

// A colour calibration archive installed the setup program's way: the
// chart's water and land take its colours, by day and by night.
TEST_F(ChartUpdatesInTheProgram, AnInstalledCalibrationColoursTheChartByDayAndByNight)
{
    bridge::MainProgram& p = program();
    MainWindow& w = window();
    ASSERT_TRUE(showChart(p, kBuoyLat, kBuoyLon, 20000));
    auto daylight = [&](int item) {
        auto* selector = w.findChild<QComboBox*>(QStringLiteral("Daylight"));
        ASSERT_TRUE(selector);
        selector->setCurrentIndex(item);
        emit selector->activated(item);
        ASSERT_TRUE(redrawn(p));
        settle();
    };
    const QRgb day = qRgb(200, 30, 160), night = qRgb(30, 90, 120);
    const QImage dayBefore = w.grabPicture();
    daylight(2);
    const QImage nightBefore = w.grabPicture();
    EXPECT_EQ(pixelsOf(dayBefore, day), 0);
    EXPECT_EQ(pixelsOf(nightBefore, night), 0);
    daylight(0);

    // The archive, unpacked into the program folder's "Color" folder.
    const QString archive = demo_.rig.root() + QStringLiteral("/bridge.czp");
    {
        int error = 0;
        zip_t* z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(z, nullptr);
        std::vector<std::string> texts;
        texts.reserve(6);
        for (const char* set : {"S52-", "INT1-"}) {
            texts.push_back(palette("DAY", qRed(day), qGreen(day), qBlue(day)));
            zip_file_add(z, (std::string(set) + "DAY.PAL").c_str(),
                         zip_source_buffer(z, texts.back().data(), texts.back().size(), 0), 0);
            // A whole set: dusk too (a colour of its own).
            texts.push_back(palette("DUSK", 120, 100, 40));
            zip_file_add(z, (std::string(set) + "DUSK.PAL").c_str(),
                         zip_source_buffer(z, texts.back().data(), texts.back().size(), 0), 0);
            texts.push_back(palette("NIGHT", qRed(night), qGreen(night), qBlue(night)));
            zip_file_add(z, (std::string(set) + "NIGHT.PAL").c_str(),
                         zip_source_buffer(z, texts.back().data(), texts.back().size(), 0), 0);
        }
        ASSERT_EQ(zip_close(z), 0);
    }
    const QString colour = demo_.rig.root() + QStringLiteral("/Color");
    ASSERT_TRUE(QDir().mkpath(colour));
    QString error;
    ASSERT_TRUE(setup::UnzipColorCalibration(archive, colour, &error)) << error.toStdString();

    // The next scheme change takes the calibrated tables.  On a loaded
    // machine the picture of the new scheme may come a drawing later than
    // the redraw the change asked for: the picture is looked at until it
    // shows the colours (or 15 s have passed).
    const int area = dayBefore.width() * dayBefore.height();
    const auto pictureWhen = [&](const std::function<bool(const QImage&)>& shows) {
        QImage picture;
        (void)bridge_test::ProgramRig::waitFor(
            [&] {
                p.scheduler().fire(bridge::Tick::Ms100);
                picture = w.grabPicture();
                return shows(picture);
            },
            15000);
        return picture;
    };
    daylight(2);
    const QImage nightAfter = pictureWhen([&](const QImage& i) { return pixelsOf(i, night) > area / 10; });
    nightAfter.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/chart_updates_calibrated_night.png"));
    EXPECT_GT(pixelsOf(nightAfter, night), area / 10) << "the calibrated night colours are drawn";
    daylight(0);
    const QImage dayAfter =
        pictureWhen([&](const QImage& i) { return pixelsOf(i, day) > area / 10 && pixelsOf(i, night) == 0; });
    dayAfter.save(QString::fromUtf8(VOLDRA_BINARY_DIR) + QStringLiteral("/chart_updates_calibrated_day.png"));
    EXPECT_GT(pixelsOf(dayAfter, day), area / 10) << "the calibrated day colours are drawn";
    EXPECT_EQ(pixelsOf(dayAfter, night), 0);
}
