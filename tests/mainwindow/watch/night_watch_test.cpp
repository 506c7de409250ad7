// The watch by dusk and by night: the scheme chosen with the tool bar's
// selector, the navigator must still read every text of the main panel (the
// readouts and their captions), of the chart's banner and of a form, and
// nothing of the window may glare on a dark bridge.  Measured on the pixels
// the window shows: the contrast of a text's strokes against its background
// and the share of bright pixels in the tool bar and the main panel.
#include "tests/mainwindow/watch/watch.h"
#include "tests/common/loopback_port.h"

#include <QComboBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QToolBar>

namespace watch_test {
namespace {

bridge::ColorRef refOf(QRgb px) { return bridge::toColorRef(QColor(px)); }

// The share of a picture's area that glares: 8 x 8 blocks whose mean
// brightness is above a mid grey (a text's strokes alone do not make a
// block bright; a light bar or box does).
double brightShare(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    int bright = 0, blocks = 0;
    for (int by = 0; by + 8 <= img.height(); by += 8)
        for (int bx = 0; bx + 8 <= img.width(); bx += 8) {
            double sum = 0;
            for (int y = by; y < by + 8; ++y)
                for (int x = bx; x < bx + 8; ++x) sum += bridge::relativeLuminance(refOf(img.pixel(x, y)));
            ++blocks;
            if (sum / 64.0 > 0.3) ++bright;
        }
    return blocks ? double(bright) / double(blocks) : 0.0;
}

class NightWatch : public WatchTest {
protected:
    // The scheme chosen on the tool bar's selector as the navigator does,
    // then a second of the watch for the colours to follow.
    void choose(int scheme)
    {
        auto* selector = watch.window().findChild<QComboBox*>(QStringLiteral("Daylight"));
        ASSERT_NE(selector, nullptr);
        selector->setCurrentIndex(scheme);
        emit selector->activated(scheme);
        watch.sail(1);
        // The charts' pictures in the scheme's colours: each view's draw
        // thread has drawn and handed over a picture of the view as it is
        // now, and the program has taken it.
        ASSERT_TRUE(watch.viewsShown(30000));
        watch.program().scheduler().fire(bridge::Tick::Ms100);
        mainwindow_test::settle();
        ASSERT_EQ(watch.program().colours().scheme(), scheme);
    }
    QWidget* mainPanel() { return watch.window().findChild<QWidget*>(QStringLiteral("MainPanel")); }
    // Every text of the main panel that shows something: the readouts and
    // their captions.
    std::vector<QLabel*> panelTexts()
    {
        std::vector<QLabel*> out;
        for (QLabel* l : mainPanel()->findChildren<QLabel*>())
            if (l->isVisible() && !l->text().isEmpty() && l->objectName() != QLatin1String("Notice")) out.push_back(l);
        return out;
    }
};

TEST_F(NightWatch, TextsStayReadableAndNothingGlaresByDuskAndNight)
{
    ASSERT_EQ(watch.startStill(), "");
    watch.sail(2);
    // The chart's banner, each scheme: the ship off the chart, where the
    // banner says there is no chart data.
    watch.ship.lat += 0.5;
    ASSERT_TRUE(watch.sailUntil([&] { return watch.program().presentation().chartStatusCode() == 5; }, 30));
    for (int scheme : {bridge::SchemeDay, bridge::SchemeDusk, bridge::SchemeNight}) {
        choose(scheme);
        const QImage chart = watch.chartPicture();
        EXPECT_GE(textContrast(chart.copy(chart.width() / 2 - 150, 0, 300, 22)), bridge::kReadableContrast)
            << "the banner, scheme " << scheme;
    }
    watch.ship.lat -= 0.5;
    ASSERT_TRUE(watch.sailUntil([&] { return watch.program().presentation().chartStatusCode() != 5; }, 30));

    const char* names[] = {"Day", "Dusk", "Night"};
    for (int scheme : {bridge::SchemeDay, bridge::SchemeDusk, bridge::SchemeNight}) {
        SCOPED_TRACE(names[scheme]);
        choose(scheme);
        const std::vector<QLabel*> texts = panelTexts();
        ASSERT_GE(texts.size(), 14u);  // LAT .. DPT with their values and the GPS state
        for (QLabel* l : texts)
            EXPECT_GE(textContrast(l->grab().toImage()), bridge::kReadableContrast)
                << "\"" << l->text().toStdString() << "\" (" << l->objectName().toStdString() << ")";

        // A form's texts: the tools form.
        ASSERT_TRUE(watch.clickButton(QStringLiteral("ToolBtn")));
        mainwindow::IForm* tools = watch.window().forms().existing(QStringLiteral("ToolDlg"));
        ASSERT_TRUE(tools && tools->formVisible());
        int formTexts = 0;
        for (QLabel* l : tools->widget()->findChildren<QLabel*>()) {
            if (!l->isVisible() || l->text().isEmpty() || !l->pixmap().isNull()) continue;
            ++formTexts;
            EXPECT_GE(textContrast(l->grab().toImage()), bridge::kReadableContrast) << l->text().toStdString();
        }
        EXPECT_GT(formTexts, 0);
        tools->setFormVisible(false);

        // Nothing bright on a dark bridge: the tool bar and the main panel
        // (its overview picture follows the scheme once the overview view
        // has drawn again: waited for, a few seconds at most).
        if (scheme != bridge::SchemeDay)
            watch.sailUntil([&] { return brightShare(mainPanel()->grab().toImage()) < 0.05; }, 5);
        const double bar =
            brightShare(watch.window().findChild<QToolBar*>(QStringLiteral("ToolBar1"))->grab().toImage());
        const double panel = brightShare(mainPanel()->grab().toImage());
        if (scheme == bridge::SchemeDay) {
            EXPECT_GT(bar, 0.5);  // by day the bar is light: the measure sees it
        } else {
            EXPECT_LT(bar, 0.05);
            EXPECT_LT(panel, 0.05);
        }
    }
}

// The manual-update form's three trees take each scheme's window and
// window-text colours (entry 36 and black by day, entry 36 and entry 29 by
// dusk and night), open or not.
TEST_F(NightWatch, TheManualUpdateTreesTakeTheSchemesWindowColours)
{
    ASSERT_EQ(watch.startStill(), "");
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("FormMU"));
    ASSERT_TRUE(form && form->widget());
    bridge::MainProgram& p = watch.program();
    for (int scheme : {bridge::SchemeNight, bridge::SchemeDusk, bridge::SchemeDay}) {
        SCOPED_TRACE(scheme);
        choose(scheme);
        const auto system = bridge::systemColours(p.colours().table(), scheme, p.settings().pres_mode);
        const QColor window = bridge::fromColorRef(system[bridge::SysWindow]);
        const QColor text = bridge::fromColorRef(system[bridge::SysWindowText]);
        ASSERT_NE(window, text);
        for (bool shown : {false, true}) {
            form->setFormVisible(shown);
            mainwindow_test::settle(2);
            for (const char* name : {"TreeUpdateHistory", "TreeComplexAttributes", "TreeObjectTypes"}) {
                auto* tree = form->widget()->findChild<QWidget*>(QString::fromLatin1(name));
                ASSERT_TRUE(tree) << name;
                EXPECT_EQ(tree->palette().color(QPalette::Base), window) << name;
                EXPECT_EQ(tree->palette().color(QPalette::Text), text) << name;
            }
        }
        form->setFormVisible(false);
    }
}

// The conning panel shows its skins (the build's skin pack in the program
// folder), not flat grey boxes: without them nearly all of its picture is
// the one face colour, with them the framed instrument skins cover most of it.
TEST_F(NightWatch, TheConningPanelShowsItsSkins)
{
    ASSERT_EQ(watch.startStill(), "");
    EXPECT_TRUE(QFile::exists(watch.root() + QStringLiteral("/osv2.dat")));
    ASSERT_TRUE(watch.clickButton(QStringLiteral("ConningBtn")));
    watch.sail(2);
    mainwindow::IForm* conning = watch.window().forms().existing(QStringLiteral("DockingForm"));
    ASSERT_TRUE(conning && conning->formVisible());
    const QImage picture = conning->widget()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) ++counts[picture.pixel(x, y)];
    int most = 0;
    for (const auto& [colour, n] : counts) most = std::max(most, n);
    EXPECT_LT(double(most) / double(picture.width() * picture.height()), 0.6);
}

// The conning display follows the scheme the navigator chose: the first
// field of "$PQVRC" on the conning link is 0 by day, 1 at dusk, 2 at night.
TEST_F(NightWatch, TheConningLinkTellsTheSchemeInUse)
{
    const quint16 port = voldra_test::loopbackPort();
    ASSERT_NE(port, 0);
    QUdpSocket broadcast;
    ASSERT_TRUE(broadcast.bind(QHostAddress::LocalHost, 0));
    WatchOptions options;
    options.ini = "[NmeaPort]\nconning_ip=1\nconning_broadcast_ip=127.255.255.255\nconning_broadcast_port=" +
        std::to_string(broadcast.localPort()) + "\n[StationLink]\nconning_port=" + std::to_string(port) + "\n";
    ASSERT_EQ(watch.startStill(options), "");
    QTcpSocket conning;
    conning.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(conning.waitForConnected(5000));
    for (int scheme : {bridge::SchemeNight, bridge::SchemeDusk, bridge::SchemeDay}) {
        choose(scheme);
        const QByteArray wanted = "$PQVRC," + QByteArray::number(scheme) + ",";
        QByteArray text;
        EXPECT_TRUE(watch.sailUntil(
            [&] {
                text += conning.readAll();
                const qsizetype at = text.lastIndexOf("$PQVRC,");
                return at >= 0 && text.mid(at).startsWith(wanted);
            },
            10))
            << "scheme " << scheme << ":\n"
            << text.right(400).toStdString();
    }
}

}  // namespace
}  // namespace watch_test
