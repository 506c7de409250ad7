// The real question box opens with its buttons under the pointer (where the
// program moved it), kept inside the screen; a plain message stays where the
// window system puts it.  The answer is the button pressed.  No box is
// modal: a question holds every window but the boxes and the alarm box.
#include "mainwindow/outside_widgets.h"
#include "mainwindow/support/window_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <optional>

namespace {

[[maybe_unused]] const bool appMadeForOutsideWidgetsTest = mainwindow_test::makeApplication("outside_widgets_test");

// The box standing in front: the newest box shown (no box is modal).
QMessageBox* standingBox()
{
    QMessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) found = box;
    return found;
}

struct Seen {
    QPoint buttonsCentre;
    QRect frame;
    bool found = false;
};

// Presses `answer` on the box once it runs, noting where its buttons were.
void answerWhenShown(Seen& seen, QMessageBox::StandardButton answer)
{
    QTimer::singleShot(50, [&seen, answer] {
        auto* box = standingBox();
        if (!box) return;
        seen.found = true;
        const auto* buttons = box->findChild<QDialogButtonBox*>();
        if (buttons) seen.buttonsCentre = buttons->mapToGlobal(buttons->rect().center());
        seen.frame = box->geometry();
        if (QAbstractButton* b = box->button(answer)) b->click();
    });
}

TEST(WidgetMessageBoxes, AQuestionOpensWithItsButtonsUnderThePointer)
{
    mainwindow::WidgetMessageBoxes boxes;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QPoint pointer;
        QMessageBox::StandardButton press;
        bridge::BoxAnswer answer;
    };
    const Case cases[] = {
        {"middle of the screen, Yes", screen.center(), QMessageBox::Yes, bridge::BoxAnswer::Yes},
        {"bottom right corner, No", screen.bottomRight() - QPoint(2, 2), QMessageBox::No, bridge::BoxAnswer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QCursor::setPos(c.pointer);
        Seen seen;
        answerWhenShown(seen, c.press);
        EXPECT_EQ(boxes.show({QStringLiteral("???"), QStringLiteral("Make a route?"), bridge::BoxIcon::Question, true}),
                  c.answer);
        ASSERT_TRUE(seen.found);
        // Inside the screen, and the buttons under the pointer where there is room.
        EXPECT_TRUE(screen.contains(seen.frame.topLeft()));
        if (screen.adjusted(seen.frame.width(), seen.frame.height(), -seen.frame.width(), -seen.frame.height())
                .contains(c.pointer)) {
            EXPECT_LE((seen.buttonsCentre - c.pointer).manhattanLength(), 4);
        }
    }
}

// Boxes of one key: a second one while the first is open updates its text
// and caption and returns at once; one box on the screen, not two.
TEST(WidgetMessageBoxes, ABoxOfTheSameKeyUpdatesTheOpenOneInsteadOfStacking)
{
    mainwindow::WidgetMessageBoxes boxes;
    const QString key = QStringLiteral("transfer");
    int boxesSeen = 0;
    QString textSeen;
    QMessageBox::Icon iconSeen = QMessageBox::NoIcon;
    bool secondReturned = false;
    QTimer::singleShot(50, [&] {
        // Looks at the screen a little later, then closes whatever is open.
        QTimer::singleShot(100, [&] {
            QList<QMessageBox*> open;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) open << box;
            boxesSeen = int(open.size());
            if (auto* box = standingBox()) {
                textSeen = box->windowTitle() + QLatin1Char('/') + box->text();
                iconSeen = box->icon();
            }
            for (QMessageBox* box : open) box->button(QMessageBox::Ok)->click();
        });
        // While the first box runs: the next news of the same kind, a state
        // of its own (the warning gone, an information).
        boxes.show({QStringLiteral("Check file !"), QStringLiteral("second"), bridge::BoxIcon::Information, false,
                    false, key});
        secondReturned = true;
    });
    EXPECT_EQ(
        boxes.show({QStringLiteral("SKARNV.DAT"), QStringLiteral("first"), bridge::BoxIcon::Error, false, false, key}),
        bridge::BoxAnswer::Ok);
    EXPECT_TRUE(secondReturned);
    EXPECT_EQ(boxesSeen, 1);
    EXPECT_EQ(textSeen, QStringLiteral("Check file !/second"));
    EXPECT_EQ(iconSeen, QMessageBox::Information);
}

// A box whose news is no longer true is closed by its key while it shows;
// closing a key with no box shown does nothing.
TEST(WidgetMessageBoxes, ABoxClosedByItsKeyGoesFromTheScreen)
{
    mainwindow::WidgetMessageBoxes boxes;
    const QString key = QStringLiteral("radar");
    boxes.close(key);
    bool shown = false;
    QTimer::singleShot(100, [&] {
        auto* box = standingBox();
        shown = box && box->isVisible();
        boxes.close(QStringLiteral("another"));
        boxes.close(key);
    });
    // Left open by the test if close() did nothing: a timer of last resort.
    QTimer::singleShot(5000, [] {
        if (auto* box = standingBox()) box->reject();
    });
    QElapsedTimer t;
    t.start();
    boxes.show(
        {QStringLiteral("Radar overlay"), QStringLiteral("stopped"), bridge::BoxIcon::Warning, false, false, key});
    EXPECT_TRUE(shown);
    EXPECT_LT(t.elapsed(), 4000) << "the box stayed until the last-resort timer";
}

// Once the event loop runs (a socket's, a port's or a timer's handler calls
// it) a message box never holds its caller: it is on the screen when show()
// returns, at once, and a second box of its key updates it.  A question
// still waits for its answer.
TEST(WidgetMessageBoxes, AMessageBoxNeverHoldsItsHandlerOnceTheLoopRuns)
{
    mainwindow::WidgetMessageBoxes boxes;
    QEventLoop loop;
    bool returned = false;
    std::size_t shownAfter = 0, shownAfterKeyed = 0;
    QString text;
    qint64 took = -1;
    QTimer::singleShot(0, [&] {
        QElapsedTimer t;
        t.start();
        boxes.show({QStringLiteral("Transfer to the second station"), QStringLiteral("stored all"),
                    bridge::BoxIcon::Information, false, false, QStringLiteral("report")});
        boxes.show({QStringLiteral("Transfer to the second station"), QStringLiteral("holds all"),
                    bridge::BoxIcon::Information, false, false, QStringLiteral("report")});
        took = t.elapsed();
        returned = true;
        shownAfter = boxes.shown().size();
        if (shownAfter == 1) text = boxes.shown().front()->text();
        boxes.show({QStringLiteral("Alarm sound"), QStringLiteral("cannot be heard"), bridge::BoxIcon::Warning});
        shownAfterKeyed = boxes.shown().size();
        // A question waits: answered from the loop.
        QTimer::singleShot(50, [&] {
            for (QMessageBox* box : boxes.shown())
                if (box->button(QMessageBox::Yes)) box->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(boxes.show({QStringLiteral("???"), QStringLiteral("Make this the route in use?"),
                              bridge::BoxIcon::Question, true}),
                  bridge::BoxAnswer::Yes);
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // last resort
    loop.exec();
    EXPECT_TRUE(returned);
    EXPECT_LT(took, 1000);
    EXPECT_EQ(shownAfter, 1u);
    EXPECT_EQ(text, QStringLiteral("holds all"));
    EXPECT_EQ(shownAfterKeyed, 2u);
    // Answered by the navigator: gone from the screen.
    for (QMessageBox* box : boxes.shown()) box->done(QMessageBox::Ok);
    QElapsedTimer t;
    t.start();
    while (!boxes.shown().empty() && t.elapsed() < 5000) QApplication::processEvents();
    EXPECT_TRUE(boxes.shown().empty());
}

// A window of the program under the boxes: a button, its clicks counted,
// and the alarm box's notice, kept reachable under boxes, the clicks it
// takes counted.
struct HeldWindow final : QObject {
    QWidget window;
    QPushButton* route = new QPushButton(QStringLiteral("Route"), &window);
    QLabel* notice = new QLabel(QStringLiteral("OFF TRACK"), &window);
    int routeClicks = 0, noticeClicks = 0;

    HeldWindow()
    {
        notice->setGeometry(0, 40, 120, 40);
        mainwindow::keepReachableUnderBoxes(notice);
        QObject::connect(route, &QPushButton::clicked, [this] { ++routeClicks; });
        notice->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) ++noticeClicks;
        return false;
    }
};

// No box is modal.  While a question stands, the program's other windows
// take no click but the alarm box takes its own; an older box takes its
// answer with a newer one in front of it; a box of news holds nothing.
TEST(WidgetMessageBoxes, AQuestionHoldsEveryWindowButTheBoxesAndTheAlarmBox)
{
    mainwindow::WidgetMessageBoxes boxes;
    HeldWindow w;
    w.window.show();

    QEventLoop loop;
    std::optional<bridge::BoxAnswer> rejoin;
    QTimer::singleShot(0, [&] {
        boxes.ask({QStringLiteral("Rejoin the route"), QStringLiteral("Steer back onto the route?"),
                   bridge::BoxIcon::Question, true},
                  &w.window, [&](bridge::BoxAnswer a) { rejoin = a; });
        EXPECT_TRUE(mainwindow::heldByBox(w.route));
        QTest::mouseClick(w.route, Qt::LeftButton);
        QTest::mouseClick(w.notice, Qt::LeftButton);
        EXPECT_EQ(w.routeClicks, 0) << "a window behind the question took a click";
        EXPECT_EQ(w.noticeClicks, 1) << "the alarm box took no click";
        // News comes in front of the question; the question is answered.
        boxes.show({QStringLiteral("Alarm sound"), QStringLiteral("The alarm can be heard again."),
                    bridge::BoxIcon::Information});
        ASSERT_EQ(boxes.shown().size(), 2u);
        QMessageBox* question = boxes.shown().front();
        ASSERT_TRUE(question->button(QMessageBox::No));
        QTest::mouseClick(question->button(QMessageBox::No), Qt::LeftButton);
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // last resort
    loop.exec();
    EXPECT_EQ(rejoin, bridge::BoxAnswer::No);
    // A question waited for in its own loop (asked from the navigator's
    // click) holds the same, and the alarm box takes its click meanwhile.
    QTimer::singleShot(50, [&] {
        QTest::mouseClick(w.route, Qt::LeftButton);
        QTest::mouseClick(w.notice, Qt::LeftButton);
        for (QMessageBox* box : boxes.shown())
            if (box->button(QMessageBox::Yes)) box->button(QMessageBox::Yes)->click();
    });
    EXPECT_EQ(boxes.show({QStringLiteral("VOLDRA"), QStringLiteral("Switch off ?"), bridge::BoxIcon::Stop, true}),
              bridge::BoxAnswer::Yes);
    EXPECT_EQ(w.routeClicks, 0) << "a window behind the waited-for question took a click";
    EXPECT_EQ(w.noticeClicks, 2) << "the alarm box took no click under the waited-for question";
    // Only news stands: it holds nothing.
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(mainwindow::heldByBox(w.route));
    QTest::mouseClick(w.route, Qt::LeftButton);
    EXPECT_EQ(w.routeClicks, 1);
    boxes.shown().front()->done(QMessageBox::Ok);
}

// A dialog shown by its own exec (as a static message box or a file
// dialog's own box is) is modal for no window: it holds the program's
// windows but the alarm box, which takes a click the window system
// delivers; a box the dialog opens takes its own answer.
TEST(WidgetMessageBoxes, ADialogShownByItsOwnExecHoldsEveryWindowButTheAlarmBox)
{
    mainwindow::WidgetMessageBoxes boxes;
    HeldWindow w;
    w.window.resize(200, 100);
    w.route->setGeometry(0, 0, 120, 30);
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));

    QDialog dialog(&w.window);
    bool innerHeld = true;
    QTimer::singleShot(50, [&] {
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog is modal";
        EXPECT_TRUE(mainwindow::heldByBox(w.route));
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.notice->geometry().center());
        QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.route->geometry().center());
        // The dialog's own lists and a name field's completions take the
        // navigator's keys.
        auto* list = new QComboBox(&dialog);
        list->addItems({QStringLiteral("Data"), QStringLiteral("Routes")});
        list->showPopup();
        EXPECT_FALSE(mainwindow::heldByBox(list->view())) << "the dialog's list is held";
        list->hidePopup();
        auto* name = new QLineEdit(&dialog);
        auto* completer = new QCompleter(QStringList{QStringLiteral("Data.zip"), QStringLiteral("Data2.zip")}, name);
        name->setCompleter(completer);
        completer->complete();
        EXPECT_FALSE(mainwindow::heldByBox(completer->popup())) << "the name field's completions are held";
        completer->popup()->hide();
        // A box of the dialog's own, shown by its exec, over it.
        QTimer::singleShot(50, [&] {
            if (QMessageBox* inner = standingBox()) {
                innerHeld = mainwindow::heldByBox(inner->button(QMessageBox::Ok));
                QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.notice->geometry().center());
                inner->button(QMessageBox::Ok)->click();
            }
        });
        QMessageBox::information(&dialog, QStringLiteral("Chart update"), QStringLiteral("No update found."));
        dialog.accept();
    });
    QTimer::singleShot(10000, &dialog, &QDialog::reject);  // last resort
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_FALSE(innerHeld) << "the dialog's own box took no answer";
    EXPECT_EQ(w.noticeClicks, 2) << "the alarm box took no click under the dialog";
    EXPECT_EQ(w.routeClicks, 0) << "a window behind the dialog took a click";
    QTest::mouseClick(w.window.windowHandle(), Qt::LeftButton, {}, w.route->geometry().center());
    EXPECT_EQ(w.routeClicks, 1) << "the dialog holds the input after it went";
}

}  // namespace
