// Service mode through a drive plugged in while the program runs: drive E:
// is mapped to a mount point in the program folder, and a "stick" that
// carries the service marker is mounted on it (a bind mount, in a mount
// namespace of this test's own, so the machine's mounts are never touched).
// The mount alone must switch service mode on, with its panel left of the
// main panel; taking the stick out switches it off.  The switch-off in
// service mode closes the "Volstart" helper (here a listener holding that
// title in the program folder); outside service mode it is left alone.
//
// The namespace is taken before anything else runs (a static object of this
// program, which runs alone); without the right to take it the scenes skip.
#include "tests/mainwindow/watch/watch.h"

#include "platform/single_instance.h"

#include <QDir>
#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace watch_test {
namespace {

bool takeMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) return false;
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}
const bool kOwnMounts = takeMountNamespace();

class ServiceModeWatch : public WatchTest {
protected:
    void SetUp() override
    {
        if (!kOwnMounts) GTEST_SKIP() << "no mount namespace of its own (needs CAP_SYS_ADMIN)";
        const QDir root(watch.root());
        ASSERT_TRUE(root.mkpath(QStringLiteral("media")) && root.mkpath(QStringLiteral("stick")));
        QFile marker(root.filePath(QStringLiteral("stick/VoldraService.txt")));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        QFile drives(root.filePath(QStringLiteral("drives.ini")));
        ASSERT_TRUE(drives.open(QIODevice::WriteOnly));
        ASSERT_GT(drives.write("[Drives]\nE=media\n"), 0);
    }
    void TearDown() override
    {
        if (plugged_) unplug();
    }
    bool plug()
    {
        const QByteArray stick = QDir(watch.root()).filePath(QStringLiteral("stick")).toLocal8Bit();
        const QByteArray media = QDir(watch.root()).filePath(QStringLiteral("media")).toLocal8Bit();
        plugged_ = ::mount(stick.constData(), media.constData(), nullptr, MS_BIND, nullptr) == 0;
        return plugged_;
    }
    bool unplug()
    {
        const QByteArray media = QDir(watch.root()).filePath(QStringLiteral("media")).toLocal8Bit();
        plugged_ = ::umount2(media.constData(), MNT_DETACH) != 0;
        return !plugged_;
    }
    QWidget* panel() { return watch.window().findChild<QWidget*>(QStringLiteral("ServiceModePanel")); }

    bool plugged_ = false;
};

TEST_F(ServiceModeWatch, AStickWithTheMarkerSwitchesServiceModeOnWhileItIsIn)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(panel());
    EXPECT_FALSE(panel()->isVisible());
    EXPECT_FALSE(watch.program().serviceMode());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(plug());
        ASSERT_TRUE(watch.waitUntil([&] { return panel()->isVisible(); }, 20000))
            << "the stick's marker did not switch service mode on";
        EXPECT_TRUE(watch.program().serviceMode());
        // Directly left of the main panel, in front.
        const QWidget* mainPanel = watch.window().findChild<QWidget*>(QStringLiteral("MainPanel"));
        ASSERT_TRUE(mainPanel);
        const QRect at(panel()->mapTo(&watch.window(), QPoint(0, 0)), panel()->size());
        const QPoint mainAt = mainPanel->mapTo(&watch.window(), QPoint(0, 0));
        EXPECT_EQ(at.right() + 1, mainAt.x());
        EXPECT_EQ(at.top(), mainAt.y());
        EXPECT_FALSE(panel()->visibleRegion().isEmpty()) << "the panel lies under another";

        ASSERT_TRUE(unplug());
        EXPECT_TRUE(watch.waitUntil([&] { return !panel()->isVisible(); }, 20000))
            << "service mode stayed on after the stick was taken out";
        EXPECT_FALSE(watch.program().serviceMode());
    }
}

TEST_F(ServiceModeWatch, TheSwitchOffClosesVolstartInServiceModeOnly)
{
    platform::SingleInstance volstart(QStringLiteral("Volstart"), watch.root());
    ASSERT_TRUE(volstart.acquire());
    int closeRequests = 0;
    QObject::connect(&volstart, &platform::SingleInstance::closeRequested, [&] { ++closeRequests; });

    // Outside service mode: left alone.
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(watch.switchOff());
    mainwindow_test::settle(10);
    EXPECT_EQ(closeRequests, 0);

    // Started with the stick in: the switch-off closes it.
    ASSERT_TRUE(plug());
    ASSERT_EQ(watch.restart(), "");
    ASSERT_TRUE(watch.program().serviceMode());
    ASSERT_TRUE(watch.switchOff());
    EXPECT_TRUE(bridge_test::ProgramRig::waitFor([&] { return closeRequests > 0; }, 10000))
        << "Volstart was not asked to close";
    EXPECT_EQ(closeRequests, 1);
}

}  // namespace
}  // namespace watch_test
