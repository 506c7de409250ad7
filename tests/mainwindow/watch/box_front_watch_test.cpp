// The program's boxes on a real X display with a window manager (a private
// Xvfb with openbox): a question the program asks while forms are open
// stands in front of all of them, and so does a message box that comes
// while the question waits; a form that opens while the boxes are open
// (a tick or a socket opened it) opens under them, not over them.  Where a
// window stands is the X server's stacking order of the window manager's
// frames.  The test runs itself again as a child on the xcb platform, at
// 1920 x 1080 and at 1280 x 1024; without Xvfb or openbox it is skipped.
// A caption longer than its box's text shows whole in the title bar.
#include "tests/mainwindow/watch/watch.h"

#include "mainwindow/outside_widgets.h"

#include <QEventLoop>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <map>

// Last: the X11 headers' macros clash with names of the headers above.
#include "keyboard/support/window_manager.h"

namespace watch_test {
namespace {

using keyboardtest::stackingOf;

const char kChildEnv[] = "VOLDRA_BOX_FRONT_CHILD";

// The names of the forms that stand above `box`.
std::string standingAbove(const QWidget& box, const std::vector<const QWidget*>& forms,
                          const std::vector<std::string>& names)
{
    std::vector<const QWidget*> all = forms;
    all.push_back(&box);
    const std::vector<int> stack = stackingOf(all);
    std::string out;
    if (stack.back() < 0) return "the box is no window of the screen";
    for (std::size_t i = 0; i < forms.size(); ++i)
        if (stack[i] > stack.back()) out += names[i] + " ";
    return out;
}

// The columns of a window's title bar that hold ink (the caption's letters,
// the window's icon and buttons): in the rows of the title bar, a pixel of
// another colour than most of its row.
int inkColumns(const QWidget& window)
{
    const QRect frame = keyboardtest::frameOnScreen(window);
    const int inside = window.mapToGlobal(QPoint(0, 0)).y();
    if (inside - frame.top() < 10) return -1;
    const QImage shot = window.screen()
                            ->grabWindow(0, frame.x(), frame.y(), frame.width(), inside - frame.top())
                            .toImage()
                            .convertToFormat(QImage::Format_RGB32);
    std::vector<bool> ink(std::size_t(shot.width()), false);
    for (int y = 3; y < shot.height() - 3; ++y) {
        std::map<QRgb, int> count;
        for (int x = 0; x < shot.width(); ++x) ++count[shot.pixel(x, y)];
        QRgb mode = 0;
        int most = 0;
        for (const auto& [colour, n] : count)
            if (n > most) {
                most = n;
                mode = colour;
            }
        for (int x = 4; x < shot.width() - 4; ++x) {
            const QRgb p = shot.pixel(x, y);
            if (std::abs(qRed(p) - qRed(mode)) + std::abs(qGreen(p) - qGreen(mode)) + std::abs(qBlue(p) - qBlue(mode)) >
                90)
                ink[std::size_t(x)] = true;
        }
    }
    return int(std::count(ink.begin(), ink.end(), true));
}

}  // namespace

TEST(BoxesUnderAWindowManager, BoxesStandInFrontOfEveryFormAt1920x1080)
{
    keyboardtest::runUnderOpenbox(1920, 1080, "BoxFrontChild.*", kChildEnv);
}

TEST(BoxesUnderAWindowManager, BoxesStandInFrontOfEveryFormAt1280x1024)
{
    keyboardtest::runUnderOpenbox(1280, 1024, "BoxFrontChild.*", kChildEnv);
}

class BoxFrontChild : public WatchTest {
protected:
    void SetUp() override
    {
        if (!std::getenv(kChildEnv)) GTEST_SKIP() << "runs as the child of BoxesUnderAWindowManager";
    }
    // The form's widget once it shows, framed by the window manager.
    QWidget* opened(const QString& name)
    {
        mainwindow::IForm* form = watch.window().forms().existing(name);
        if (!form) return nullptr;
        QWidget* w = form->widget();
        watch.waitUntil([&] { return w->isVisible() && keyboardtest::frameOnScreen(*w).height() > w->height(); });
        keyboardtest::pauseWithEvents(300);
        return w->isVisible() ? w : nullptr;
    }
};

// A box's caption longer than its text is shown whole in the title bar:
// its letters take as many columns there as the same caption's on a box
// whose text makes it wide (cut short, "Transfer to the s\u2026tation",
// they take fewer).
TEST_F(BoxFrontChild, CaptionsAreShownWhole)
{
    ASSERT_EQ(watch.startStill(), "");
    // The program's name after the caption, as skarn3's title bars show it.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("VOLDRA"));
    mainwindow::WidgetMessageBoxes real;
    const QString wide = QString(QStringLiteral("A text long enough to make the box wide. ")).repeated(3);
    for (const QString& caption :
         {QStringLiteral("Transfer to the second station"), QStringLiteral("Delete log files older than one year")}) {
        // The ink of the window's icon and buttons: a box of no caption.
        const auto inkOf = [&](const QString& title, const QString& text) {
            // Shown from the event loop, as the program shows its news.
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                real.show({title, text, bridge::BoxIcon::Information});
                loop.quit();
            });
            loop.exec();
            QMessageBox* box = real.shown().empty() ? nullptr : real.shown().back();
            if (!box) return -1;
            watch.waitUntil([&] { return keyboardtest::frameOnScreen(*box).height() > box->height(); });
            box->activateWindow();
            keyboardtest::pauseWithEvents(800);
            const int ink = inkColumns(*box);
            box->accept();
            keyboardtest::pauseWithEvents(300);
            return ink;
        };
        const int bare = inkOf(QString(), wide);
        const int whole = inkOf(caption, wide) - bare;
        const int shown = inkOf(caption, QStringLiteral("Done.")) - inkOf(QString(), QStringLiteral("Done."));
        ASSERT_GT(whole, 40) << caption.toStdString() << ": no caption found in the title bar";
        EXPECT_GE(shown, whole - 3) << "\"" << caption.toStdString() << "\" is cut short in the title bar of its box ("
                                    << shown << " columns of " << whole << ")";
    }
}

TEST_F(BoxFrontChild, Watch)
{
    ASSERT_EQ(watch.startStill(), "");
    ASSERT_TRUE(watch.waitUntil([&] {
        return keyboardtest::frameOnScreen(watch.window()).height() > watch.window().height();
    })) << "no window manager frame";
    watch.window().showMaximized();
    keyboardtest::pauseWithEvents(500);
    std::vector<const QWidget*> forms{&watch.window()};
    std::vector<std::string> names{"main window"};
    const auto open = [&](const char* button, const char* form) {
        ASSERT_TRUE(watch.clickButton(QString::fromLatin1(button))) << button;
        QWidget* w = opened(QString::fromLatin1(form));
        ASSERT_TRUE(w) << form << " did not open";
        forms.push_back(w);
        names.push_back(form);
    };
    open("SymbolBtn", "SymbDlg");
    open("ToolBtn", "ToolDlg");

    // The boxes as the program shows them.
    mainwindow::WidgetMessageBoxes real;
    watch.rig.boxes.onShow = [&](const bridge::BoxRequest& request) { real.show(request); };
    std::string questionUnder, messageUnder, underAfterForm, messageAfterForm;
    bool messageReturned = false, done = false;
    QTimer look;
    int step = 0;
    QObject::connect(&look, &QTimer::timeout, [&] {
        const std::vector<QMessageBox*> boxes = real.shown();
        if (step == 0 && boxes.size() == 1) {
            step = 1;
            // The question is up: in front of every form.
            if (!watch.waitUntil([&] { return standingAbove(*boxes[0], forms, names).empty(); }, 3000))
                questionUnder = standingAbove(*boxes[0], forms, names);
            // A message comes meanwhile (a socket's or a tick's): it does
            // not hold its caller, and it too stands in front.
            watch.program().boxes().show({QStringLiteral("Transfer to the second station"),
                                          QStringLiteral("The second station stored all 6 objects sent."),
                                          bridge::BoxIcon::Information});
            messageReturned = true;
            return;
        }
        if (step == 1 && boxes.size() == 2) {
            step = 2;
            if (!watch.waitUntil([&] { return standingAbove(*boxes[1], forms, names).empty(); }, 3000))
                messageUnder = standingAbove(*boxes[1], forms, names);
            // A form opens while both boxes are open (the program opens it:
            // the navigator's clicks are the question's): it opens under them.
            QWidget* track = nullptr;
            if (QAbstractButton* b = watch.button(QStringLiteral("TrackBtn"))) {
                b->click();
                track = opened(QStringLiteral("TrackDlg"));
            }
            if (!track) {
                underAfterForm = "TrackDlg did not open";
            } else {
                forms.push_back(track);
                names.push_back("TrackDlg");
                for (QMessageBox* box : boxes)
                    if (!watch.waitUntil([&] { return standingAbove(*box, forms, names).empty(); }, 3000))
                        (box == boxes[0] ? underAfterForm : messageAfterForm) = standingAbove(*box, forms, names);
            }
            boxes[1]->done(QMessageBox::Ok);
            boxes[0]->done(QMessageBox::Yes);
            done = true;
        }
    });
    look.start(50);
    watch.program().boxes().show(
        {QStringLiteral("???"), QStringLiteral("Make this the route in use?"), bridge::BoxIcon::Question, true});
    look.stop();
    watch.rig.boxes.onShow = {};
    ASSERT_TRUE(done) << "the boxes did not come up";
    EXPECT_TRUE(messageReturned);
    EXPECT_EQ(questionUnder, "") << "the question stands under these";
    EXPECT_EQ(messageUnder, "") << "the message stands under these";
    EXPECT_EQ(underAfterForm, "") << "the question stands under these once the form opened";
    EXPECT_EQ(messageAfterForm, "") << "the message stands under these once the form opened";
}

}  // namespace watch_test
