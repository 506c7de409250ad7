// Windows a navigator can use: the symbol bar's buttons each show their own
// symbol after a start (the start sets the fixed symbols' entries, which
// must not turn the other buttons into one blank square).
#include "mainwindow/watch/watch.h"

#include "mainwindow/dialogs/symbol_dialog.h"

#include <QApplication>
#include <QTabWidget>
#include <QToolButton>

#include <map>

using watch_test::WatchTest;

TEST_F(WatchTest, TheSymbolBarButtonsShowTheirOwnSymbols)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(watch.clickButton(QStringLiteral("SymbolBtn")));
    mainwindow::IForm* form = watch.window().forms().existing(QStringLiteral("SymbDlg"));
    auto* dialog = form ? qobject_cast<dialogs::SymbolDialog*>(form->widget()) : nullptr;
    ASSERT_TRUE(dialog);
    dialog->btnEditSymb->click();
    mainwindow_test::settle(2);
    auto* bar = watch.window().findChild<QWidget*>(QStringLiteral("SymbBar"));
    ASSERT_TRUE(bar && bar->isVisible());
    std::map<QByteArray, QStringList> pictures;
    int buttons = 0;
    for (int i = 1; i <= 17; ++i) {
        auto* b = bar->findChild<QToolButton*>(QStringLiteral("SyBtn%1").arg(i));
        ASSERT_TRUE(b && b->isVisible()) << i;
        const QImage image = b->icon().pixmap(b->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(image.isNull()) << i;
        pictures[QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes())] << b->objectName();
        ++buttons;
    }
    QStringList shared;
    for (const auto& [picture, names] : pictures)
        if (names.size() > 1) shared << names.join(QLatin1Char('='));
    EXPECT_EQ(int(pictures.size()), buttons)
        << "buttons share one picture: " << shared.join(QStringLiteral(", ")).toStdString();
}

// "Nav. position offset" on the Tools window's Setup page opens the offset
// panel in front of the Tools window, over the chart, where the pointer
// reaches it.
TEST_F(WatchTest, ThePositionOffsetPanelOpensInFrontOfTheToolsWindow)
{
    ASSERT_EQ(watch.startStill(), "");
    QWidget* page = watch.toolsPage(QStringLiteral("TabSetup"));
    ASSERT_TRUE(page);
    QWidget* tools = page->window();
    // The Tools window over the chart's top left, where the panel opens.
    tools->move(watch.window().canvas()->mapToGlobal(QPoint(0, 0)));
    mainwindow_test::settle(2);
    auto* button = page->findChild<QAbstractButton*>(QStringLiteral("btnPosOffset"));
    ASSERT_TRUE(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    mainwindow_test::settle(2);
    auto* panel = watch.window().findChild<QWidget*>(QStringLiteral("OffsetPanel"));
    ASSERT_TRUE(panel && panel->isVisible());
    const QPoint centre = panel->mapToGlobal(panel->rect().center());
    QWidget* atCentre = QApplication::widgetAt(centre);
    EXPECT_TRUE(atCentre == panel || panel->isAncestorOf(atCentre))
        << "the panel lies behind " << (atCentre ? atCentre->objectName().toStdString() : std::string("nothing"));
    // Over the chart.
    const QRect chart(watch.window().canvas()->mapToGlobal(QPoint(0, 0)), watch.window().canvas()->size());
    EXPECT_TRUE(chart.contains(centre));
}
