/*
 * Shows the start-up window: child widgets carry the version, progress text and disclaimer, while
 * `paintEvent` draws the sea gradient and titles behind them. `SetInfo` changes the progress label
 * and forces it onto the screen. The layout is in fixed pixels, so the label and memo positions
 * depend on the window size and on the height of the gradient.
 */
#include "mainwindow/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace mainwindow {

Splash::Splash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(439, 393);
    txVer_ = new QLabel(QStringLiteral("Ver. 4.6.0"), this);
    txVer_->setObjectName(QStringLiteral("txVer"));
    txVer_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    txVer_->setGeometry(239, 12, 188, 20);
    QFont bold = font();
    bold.setBold(true);
    txVer_->setFont(bold);
    txInfo_ = new QLabel(QStringLiteral("Process start"), this);
    txInfo_->setObjectName(QStringLiteral("txInfo"));
    txInfo_->setFont(bold);
    txInfo_->setAttribute(Qt::WA_TranslucentBackground);
    txInfo_->setGeometry(12, 258, 415, 22);
    auto* memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    // The memo starts at row 286, where the painted gradient ends, and its 107 rows reach the
    // bottom edge (286 + 107 = 393). Changing one of these numbers means changing the others and
    // the gradient in `paintEvent`.
    memo->setGeometry(0, 286, 440, 107);
    memo->setPlainText(QStringLiteral(
        "This electronic chart system is an aid to navigation. It does not replace the charts, "
        "publications and navigation equipment that national and international regulations require "
        "on board, and the officer of the watch remains responsible for the safe navigation of the ship."));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    ok->setCursor(Qt::PointingHandCursor);
    ok->hide();
    // Without a primary screen the default position is kept. An available area of 1920 x 1040 at
    // the origin has its centre at (959,519); less the window's own centre (219,196), the top left
    // corner goes to (740,323).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void Splash::SetInfo(const QString& text)
{
    // Text given while the window is hidden is dropped, and `info()` goes on returning the earlier
    // text.
    if (isVisible()) txInfo_->setText(text);
    // `repaint()` draws before it returns; `update()` would wait for the event loop, which a long
    // start-up step can hold up.
    txInfo_->repaint();
}

QString Splash::info() const { return txInfo_->text(); }

void Splash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient sea(0, 0, 0, 286);
    sea.setColorAt(0, QColor(14, 42, 84));
    sea.setColorAt(1, QColor(40, 110, 160));
    p.fillRect(QRect(0, 0, width(), 286), sea);
    p.setPen(QColor(235, 240, 245));
    QFont f = font();
    f.setPointSize(34);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(0, 80, width(), 80), Qt::AlignCenter, QStringLiteral("VOLDRA"));
    f.setPointSize(11);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRect(0, 150, width(), 30), Qt::AlignCenter, QStringLiteral("Electronic chart display and navigation"));
}

}  // namespace mainwindow
