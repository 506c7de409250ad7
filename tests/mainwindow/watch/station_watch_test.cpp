// The second station on the watch: its remote-view commands over the
// station link's command socket and its transfers to the FTP server, as the
// navigator of the station sees them (the "IP" mark over the chart, the
// program's own boxes).
#include "mainwindow/watch/watch.h"

#include "mainwindow/outside_widgets.h"
#include "sensors/ftp_client.h"
#include "sensors/station_link_settings.h"
#include "tests/common/loopback_port.h"

#include <QLabel>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTimer>

using watch_test::WatchTest;

namespace {

// The station link listening on free loopback ports, the test's 127.0.0.1
// being the second station.
std::string stationLinkIni(quint16 command, quint16 ftp)
{
    return "[StationLink]\ncommand_port=" + std::to_string(command) + "\nftp_port=" + std::to_string(ftp) +
        "\npeers=127.0.0.1\n";
}

}  // namespace

// A remote view asked for by the second station shows the "IP" mark in
// front of the chart; with no picture sent (the server view's passes do not
// run here) the 1 s tick takes it away after ten seconds, not before.
TEST_F(WatchTest, TheRemoteViewMarkShowsAndGoesAfterTenSeconds)
{
    const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
    ASSERT_TRUE(command && ftp);
    watch_test::WatchOptions options;
    options.ini = stationLinkIni(command, ftp);
    ASSERT_EQ(watch.startStill(options), "");
    QWidget* chart = watch.window().canvas();
    auto* mark = chart->findChild<QLabel*>(QStringLiteral("IpRqPanel"));
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->isVisible());

    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, command);
    ASSERT_TRUE(remote.waitForConnected(5000));
    remote.write("$PQVRQ,2,0\r\n");
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] { return mark->isVisible(); }, 10000))
        << "no mark after the remote-view command";
    mainwindow_test::settle(2);
    EXPECT_EQ(mark->text(), QStringLiteral("IP"));
    EXPECT_EQ(chart->childAt(mark->geometry().center()), mark) << "the mark is not in front of the chart";
    EXPECT_TRUE(chart->rect().contains(mark->geometry()));

    // Only the one-second ticks run: the clock's seconds pass one by one.
    const auto second = [&] {
        watch.rig.clock.advance(std::chrono::seconds(1));
        watch.program().scheduler().fire(bridge::Tick::S1);
        mainwindow_test::settle(2);
    };
    for (int s = 1; s <= 9; ++s) {
        second();
        EXPECT_TRUE(mark->isVisible()) << "gone after " << s << " s";
    }
    second();
    EXPECT_FALSE(mark->isVisible()) << "still shown after 10 s";
}

// The picture of the remote view sent to the second station takes the mark
// away at once, long before the ten seconds are out.
TEST_F(WatchTest, TheRemoteViewMarkGoesWhenThePictureIsSent)
{
    const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
    ASSERT_TRUE(command && ftp);
    watch_test::WatchOptions options;
    options.ini = stationLinkIni(command, ftp);
    ASSERT_EQ(watch.startStill(options), "");
    auto* mark = watch.window().canvas()->findChild<QLabel*>(QStringLiteral("IpRqPanel"));
    ASSERT_TRUE(mark);

    QTcpSocket remote;
    remote.connectToHost(QHostAddress::LocalHost, command);
    ASSERT_TRUE(remote.waitForConnected(5000));
    remote.write("$PQVRZ,1,1,0,0,320,240,50000,0\r\n$PQVRQ,2,0\r\n");
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] { return mark->isVisible(); }, 10000))
        << "no mark after the remote-view command";
    // The 100 ms passes run (no second passes): the picture goes out and the
    // connection is closed after it.
    QByteArray picture;
    ASSERT_TRUE(watch.waitUntil(
        [&] {
            picture += remote.readAll();
            return remote.state() == QAbstractSocket::UnconnectedState;
        },
        30000));
    picture += remote.readAll();
    QImage image;
    ASSERT_TRUE(image.loadFromData(picture, "JPEG")) << picture.size() << " bytes";
    EXPECT_EQ(image.size(), QSize(320, 240));
    mainwindow_test::settle(2);
    EXPECT_FALSE(mark->isVisible()) << "the mark stays after the picture was sent";
}

namespace {

// The program's message boxes on the screen now.
std::vector<QMessageBox*> boxesShown()
{
    std::vector<QMessageBox*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) out.push_back(box);
    return out;
}

}  // namespace

// Transfers from the second station that cannot be imported, one after
// another while the first one's box is still open: the navigator has one box
// on the screen (the program's own, as skarn3 shows it), its text that of
// the last refusal, never a pile of boxes to click away.
TEST_F(WatchTest, BadTransfersInARowShowOneBox)
{
    const quint16 command = voldra_test::loopbackPort(), ftp = voldra_test::loopbackPort();
    ASSERT_TRUE(command && ftp);
    watch_test::WatchOptions options;
    options.ini = stationLinkIni(command, ftp);
    ASSERT_EQ(watch.startStill(options), "");
    const std::size_t before = watch.boxes().size();
    int refused = 0;
    QObject::connect(&watch.program(), &bridge::MainProgram::logLine, [&](const QString& line) {
        if (line.contains(QStringLiteral("received transfer not imported"))) ++refused;
    });

    // A whole zip archive without the backup member, under the name the
    // other station gives its transfers.
    ASSERT_TRUE(QDir().mkpath(watch.root() + QStringLiteral("/Outgoing")));
    const QString archive = watch.root() + QStringLiteral("/Outgoing/TransferData.zip");
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    }
    constexpr int kTransfers = 3;
    const sensors::StationLinkSettings link;
    const sensors::FtpUploadTarget target{QStringLiteral("127.0.0.1"), ftp, link.ftpUser, link.ftpPassword};
    sensors::FtpClient upload;
    int sent = 0, ended = 0;
    QStringList replies;
    const auto sendNext = [&] {
        if (sent < kTransfers && upload.StartDataUpload(archive, target)) ++sent;
    };
    QObject::connect(&upload, &sensors::FtpClient::uploadFinished, [&](bool, const QString& reply) {
        ++ended;
        replies << reply;
        QTimer::singleShot(0, sendNext);
    });

    // The boxes as the program shows them: each box's own event loop runs
    // while it is open, the transfers go on meanwhile.
    mainwindow::WidgetMessageBoxes real;
    watch.rig.boxes.onShow = [&](const bridge::BoxRequest& request) { real.show(request); };
    std::size_t most = 0;
    QString lastText;
    bool done = false;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const std::vector<QMessageBox*> boxes = boxesShown();
        most = std::max(most, boxes.size());
        if (!boxes.empty()) lastText = boxes.back()->text();
        // Every refusal told (its box request made), then the boxes closed.
        if (refused == kTransfers && ended == kTransfers && watch.boxes().size() >= before + kTransfers) {
            for (QMessageBox* box : boxes) box->done(QMessageBox::Ok);
            done = boxes.empty();
        }
    });
    look.start(20);
    sendNext();
    ASSERT_TRUE(bridge_test::ProgramRig::waitFor([&] { return done; }, 120000))
        << "sent " << sent << ", ended " << ended << ", refused " << refused << ", boxes asked " << watch.boxes().size()
        << "\n"
        << replies.join('\n').toStdString();
    look.stop();
    watch.rig.boxes.onShow = {};

    for (const QString& reply : replies)
        EXPECT_TRUE(reply.contains(QStringLiteral("Not imported"))) << reply.toStdString();
    ASSERT_EQ(watch.boxes().size(), before + kTransfers);
    for (std::size_t i = before; i < watch.boxes().size(); ++i)
        EXPECT_EQ(watch.boxes()[i].caption, QStringLiteral("Transfer from the second station"))
            << watch.boxes()[i].text.toStdString();
    EXPECT_EQ(most, 1u) << "boxes on the screen at once";
    EXPECT_TRUE(lastText.contains(QStringLiteral("was not imported"))) << lastText.toStdString();
}
