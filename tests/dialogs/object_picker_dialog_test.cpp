// The picker strip offscreen: the drop-down lists the stored routes, the
// arrow keys answer OK and Retour, and the strip hides after a choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "mainwindow/dialogs/object_picker_dialog.h"

namespace dialogs {
namespace {

// Stores two routes, then picks one with Left and the other with Right, checking which route lands
// in Route1 and in which direction.
TEST(ObjectPickerDialog, ArrowKeysChooseOkAndRetour)
{
    int argc = 0;
    QApplication app(argc, nullptr);
    // Declared before db, so the database is closed before the folder is deleted.
    QTemporaryDir dir;
    core::SetupRec setup{};
    platform::FakeClock clock;
    auto db = records::ObjectDatabase::OpenDatabase(dir.path().toStdString(), setup, clock);
    ASSERT_TRUE(db);
    for (std::int32_t id : {2001, 2002}) {
        records::DbObjectHeader h{};
        h.kind = records::KindRoute;
        h.id = id;
        h.startLat = id;
        records::setHeaderName(h, id == 2001 ? "Outbound" : "Inbound");
        ASSERT_EQ(db->headers().add(records::toBytes(h)), records::IsamOk);
    }
    routes::RouteSet set;
    routes::ObjectPicker picker(set, *db);
    ObjectPickerDialog strip(picker);
    QSignalSpy spy(&strip, &ObjectPickerDialog::chosen);
    strip.pick(records::KindRoute);
    ASSERT_TRUE(strip.isVisible());
    EXPECT_EQ(strip.windowTitle(), "Select by name/id");
    ASSERT_EQ(strip.list().count(), 2);
    // Inbound was stored second but is listed first, so the list does not follow the order of
    // storing; the item data carries the route id.
    EXPECT_TRUE(strip.list().itemText(0).startsWith("Inbound"));
    EXPECT_EQ(strip.list().itemData(0).toInt(), 2002);

    strip.list().setCurrentIndex(1);
    // Left answers Retour: the name gains "(<--)" and RouteInStoredOrder becomes 0.
    QTest::keyClick(&strip.list(), Qt::Key_Left);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(strip.isVisible());
    EXPECT_EQ(set.Route1.Id, 2001);
    EXPECT_EQ(set.Route1.name(), "Outbound(<--)");
    EXPECT_EQ(set.RouteInStoredOrder, 0);

    // Emptied so that the checks below can be met only by the second pick.
    set.Route1.clear();
    strip.pick(records::KindRoute);
    strip.list().setCurrentIndex(0);
    // Right answers OK, which keeps the stored order and sets the flag to 1.
    QTest::keyClick(&strip.list(), Qt::Key_Right);
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(set.Route1.Id, 2002);
    EXPECT_EQ(set.RouteInStoredOrder, 1);
    strip.grab().save(QDir(dir.path()).filePath("picker.png"));
}

}  // namespace
}  // namespace dialogs
