/*
 * Builds a grid of push buttons for one layout and turns each click into one call of a receiver
 * function. The buttons share press(), which looks only at the caption, so a call from code does
 * the same as a click. The widget keeps no typed text; what becomes of a key is up to the
 * receiver.
 */
#include "mainwindow/dialogs/on_screen_keyboard.h"

#include <QGridLayout>
#include <QPushButton>

namespace dialogs {
namespace {

const char* const kBackspace = "\u2190";
const char* const kEnter = "Enter";
const char* const kSpace = "Space";

}  // namespace

OnScreenKeyboard::OnScreenKeyboard(Layout layout, QWidget* parent) : QWidget(parent), layout_(layout)
{
    setObjectName(layout == Layout::Norwegian ? "iKeyBoard2" : "iKeyBoard1");
    auto* grid = new QGridLayout(this);
    grid->setSpacing(2);
    grid->setContentsMargins(2, 2, 2, 2);
    QStringList rows[] = {
        {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", QString::fromUtf8(kBackspace)},
        {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P",
         layout == Layout::Norwegian ? QString::fromUtf8("\u00C5") : "-"},
        {"A", "S", "D", "F", "G", "H", "J", "K", "L", layout == Layout::Norwegian ? QString::fromUtf8("\u00D8") : ";",
         layout == Layout::Norwegian ? QString::fromUtf8("\u00C6") : "'"},
        {"Z", "X", "C", "V", "B", "N", "M", ",", ".", QString::fromUtf8("\u00B0"), kEnter},
    };
    int r = 0;
    for (const QStringList& row : rows) {
        int c = 0;
        for (const QString& caption : row) {
            auto* b = new QPushButton(caption, this);
            // Keeps the focus in the field being typed into; a button that took it on a click
            // would leave that field.
            b->setFocusPolicy(Qt::NoFocus);
            b->setMinimumWidth(caption.size() > 1 ? 44 : 26);
            connect(b, &QPushButton::clicked, this, [this, caption] { press(caption); });
            grid->addWidget(b, r, c++);
        }
        ++r;
    }
    auto* space = new QPushButton(kSpace, this);
    space->setFocusPolicy(Qt::NoFocus);
    connect(space, &QPushButton::clicked, this, [this] { press(kSpace); });
    // After the loop r is 4, so Space lies below the four rows, across columns 2 to 8.
    grid->addWidget(space, r, 2, 1, 7);
}

bool OnScreenKeyboard::press(const QString& caption)
{
    if (!receiver_) { return false; }
    if (caption == QString::fromUtf8(kBackspace)) {
        receiver_({}, Qt::Key_Backspace);
    } else if (caption == kEnter) {
        receiver_({}, Qt::Key_Return);
    } else if (caption == kSpace) {
        receiver_(" ", 0);
    } else {
        // The caption itself is the text, so letters arrive as capitals.
        receiver_(caption, 0);
    }
    return true;
}

}  // namespace dialogs
