/*
 * Draws one day's tide curve for a port and shows the day's extremes and a height readout beside
 * it. ShowPort stores the port, shows the window if it is hidden and calls Calculate, which fills
 * day_, hands the curve a pointer to it and refreshes the panels. A new date, from the picker or
 * the step buttons, comes back to Calculate through dateChanged. Moving the mouse over the curve
 * replaces the readout with the height and time under the pointer until the next calculation.
 * Hiding the window drops the port and the day, so the next ShowPort starts again from the port's
 * current date.
 */
#include "catalogue/forms/tide_window.h"

#include "platform/fonts.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace catalogue {

namespace {

QFont windowFont() { return platform::narrowFormFont(14); }

// The parent owns the label, so nothing here deletes it; the object name is what other code can
// find it by.
QLabel* panel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAlignment(Qt::AlignCenter);
    l->setMinimumWidth(90);
    l->setFixedHeight(24);
    return l;
}

}  // namespace

// --- the curve ------------------------------------------------------------------------

TideCurve::TideCurve(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("m_axTide"));
    // Without tracking, move events arrive only while a button is held, and the readout would not
    // follow a plain hover.
    setMouseTracking(true);
    setMinimumSize(527, 198);
}

// The margins hold the figures: 36 on the left for heights, 22 below for hours, 8 above and to the
// right. At the minimum size of 527 by 198 the plot is 483 by 168.
QRectF TideCurve::plotRect() const { return QRectF(36, 8, width() - 44, height() - 30); }

// Starts from 0 to 1 so that an empty day still gets a usable scale. A fixed maximum keeps the
// lower limit at 0; automatic scaling rounds outwards to whole metres and includes zero, so
// heights from -0.3 to 2.4 give -1 to 3.
void TideCurve::verticalRange(double& lo, double& hi) const
{
    lo = 0;
    hi = 1;
    if (scaleMax_ > 0) {
        hi = scaleMax_;
        return;
    }
    if (!day_ || day_->heights.empty()) return;
    const auto [mn, mx] = std::minmax_element(day_->heights.begin(), day_->heights.end());
    lo = std::floor(std::min(0.0, *mn));
    hi = std::ceil(*mx);
    // Heights that are all zero would give an empty range, and paintEvent divides by hi - lo.
    if (hi <= lo) hi = lo + 1;
}

// Interpolates linearly between the half-hourly heights. A position 0.26 across the plot is minute
// 374, step 12.47, so the result lies 47 % of the way from sample 12 to sample 13. Returns false,
// leaving both outputs untouched, outside the plot or with fewer than two samples.
bool TideCurve::valueAt(int x, double& height, int& minuteOfDay) const
{
    if (!day_ || day_->heights.size() < 2) return false;
    const QRectF r = plotRect();
    const double f = (x - r.left()) / r.width();
    if (f < 0 || f > 1) return false;
    // The right edge would be minute 1440, which would read as 24:00; it is held at 23:59.
    minuteOfDay = std::min(1439, int(std::lround(f * 1440.0)));
    const double step = minuteOfDay / 30.0;
    // Stopping at the last but one sample keeps i + 1 inside the vector; beyond the last sample t
    // is clamped to 1.
    const std::size_t i = std::min(std::size_t(step), day_->heights.size() - 2);
    const double t = std::clamp(step - double(i), 0.0, 1.0);
    height = day_->heights[i] * (1 - t) + day_->heights[i + 1] * t;
    return true;
}

void TideCurve::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The scheme's window colours, as every window has them: the curve area
    // in the window colour; the figures, the frame and the curve in the
    // window's text colour; the grid and the water under the curve in
    // blends of the two (no light area on a dark bridge).
    const QColor back = palette().color(QPalette::Base);
    const QColor ink = palette().color(QPalette::Text);
    // Linear mix of the two palette colours: 0 gives the background, 1 the text colour.
    const auto blend = [&](double f) {
        return QColor::fromRgbF(float(back.redF() * (1 - f) + ink.redF() * f),
                                float(back.greenF() * (1 - f) + ink.greenF() * f),
                                float(back.blueF() * (1 - f) + ink.blueF() * f));
    };
    const QColor grid = blend(0.3);
    p.fillRect(rect(), back);
    const QRectF r = plotRect();
    double lo = 0, hi = 1;
    verticalRange(lo, hi);
    // Screen y grows downwards, so heights are measured up from the bottom edge: lo falls on the
    // bottom of the plot and hi on its top.
    auto yOf = [&](double h) { return r.bottom() - (h - lo) / (hi - lo) * r.height(); };
    // Grid: every 3 hours, every metre (or half metre for small ranges).
    p.setPen(grid);
    p.setFont(font());
    for (int hour = 0; hour <= 24; hour += 3) {
        const double x = r.left() + r.width() * hour / 24.0;
        p.drawLine(QPointF(x, r.top()), QPointF(x, r.bottom()));
        // The figures need the text colour, so the pen changes for each label and goes back to the
        // grid colour for the next line.
        p.setPen(ink);
        p.drawText(QRectF(x - 20, r.bottom() + 2, 40, 18), Qt::AlignCenter, QString::number(hour));
        p.setPen(grid);
    }
    // A range of 4 m or less gets half-metre lines, and its labels then need one decimal.
    const double stepM = hi - lo > 4 ? 1.0 : 0.5;
    for (double h = lo; h <= hi + 1e-9; h += stepM) {
        p.drawLine(QPointF(r.left(), yOf(h)), QPointF(r.right(), yOf(h)));
        p.setPen(ink);
        p.drawText(QRectF(0, yOf(h) - 9, r.left() - 4, 18), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(h, 'f', stepM < 1 ? 1 : 0));
        p.setPen(grid);
    }
    p.setPen(QPen(ink, 1));
    p.drawRect(r);
    // With no day set the empty grid and frame stay as the whole picture.
    if (!day_ || day_->heights.empty()) return;
    p.save();
    // With a fixed maximum the curve can rise above the plot or fall below zero; the clip keeps it
    // off the figures.
    p.setClipRect(r);
    QPainterPath path;
    const std::size_t n = day_->heights.size();
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF pt(r.left() + r.width() * (double(i) * 30.0) / 1440.0, yOf(day_->heights[i]));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    // Minute at which the curve ends. 48 samples end at 1410 (23:30); with an end height the curve
    // goes on to 1440, the right edge.
    double lastMinute = double(n - 1) * 30.0;
    if (day_->endHeight) {
        lastMinute = 1440.0;
        path.lineTo(r.right(), yOf(*day_->endHeight));
    }
    // The fill is a copy of the curve closed down to the bottom edge, dropped from where the curve
    // really ends, so that the outline drawn later does not include those sides.
    QPainterPath fill = path;
    fill.lineTo(r.left() + r.width() * lastMinute / 1440.0, r.bottom());
    fill.lineTo(r.left(), r.bottom());
    fill.closeSubpath();
    p.fillPath(fill, blend(0.2));
    p.setPen(QPen(ink, 2));
    p.drawPath(path);
    p.restore();
}

void TideCurve::mouseMoveEvent(QMouseEvent* event)
{
    double h = 0;
    int minute = 0;
    if (valueAt(int(event->position().x()), h, minute)) emit pointed(h, minute);
}

// --- the window -----------------------------------------------------------------------

TideWindow::TideWindow(platform::IClock& clock, ITideWindowHost& host, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      clock_(clock),
      host_(host),
      m_axTide_(new TideCurve(this)),
      m_trbMaxScale_(new QSlider(Qt::Vertical, this)),
      m_pnlScale_(panel("m_pnlScale", this)),
      m_pnlMaxTide_(panel("m_pnlMaxTide", this)),
      m_pnlMinTide_(panel("m_pnlMinTide", this)),
      m_pnlCurTime_(panel("m_pnlCurTime", this)),
      m_pnlCurTide_(panel("m_pnlCurTide", this)),
      m_dtpDate_(new QDateEdit(this)),
      m_btnPrevDate_(new QPushButton(QStringLiteral("<"), this)),
      m_btnNextDate_(new QPushButton(QStringLiteral(">"), this)),
      m_btnClose_(new QPushButton(QStringLiteral("Lukk"), this))
{
    setObjectName(QStringLiteral("TideWin"));
    setFont(windowFont());
    m_trbMaxScale_->setObjectName(QStringLiteral("m_trbMaxScale"));
    m_trbMaxScale_->setRange(0, 10);
    m_trbMaxScale_->setTickInterval(1);
    m_trbMaxScale_->setTickPosition(QSlider::TicksRight);
    // Inverted, the vertical slider has its highest position at the bottom.
    m_trbMaxScale_->setInvertedAppearance(true);
    m_dtpDate_->setObjectName(QStringLiteral("m_dtpDate"));
    m_dtpDate_->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_dtpDate_->setCalendarPopup(true);
    m_btnPrevDate_->setObjectName(QStringLiteral("m_btnPrevDate"));
    m_btnNextDate_->setObjectName(QStringLiteral("m_btnNextDate"));
    m_btnClose_->setObjectName(QStringLiteral("m_btnClose"));
    for (QPushButton* b : {m_btnPrevDate_, m_btnNextDate_}) b->setFixedWidth(30);

    auto* g = new QGridLayout(this);
    g->setContentsMargins(4, 4, 4, 4);
    g->setSpacing(3);
    g->addWidget(m_trbMaxScale_, 0, 0, Qt::AlignHCenter);
    g->addWidget(m_axTide_, 0, 1, 1, 8);
    // The labels by their names: the language file's "TideDlg" texts replace them.
    auto label = [this](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    g->addWidget(label("m_lblVerticalScale", "Skala"), 1, 0, Qt::AlignHCenter);
    g->addWidget(m_pnlScale_, 2, 0);
    g->addWidget(label("m_lblMaxTide", "Høyeste"), 1, 1);
    g->addWidget(m_pnlMaxTide_, 1, 2);
    g->addWidget(label("m_lblMinTide", "Laveste"), 2, 1);
    g->addWidget(m_pnlMinTide_, 2, 2);
    g->addWidget(label("m_lblTime", "Tid"), 1, 3);
    g->addWidget(m_pnlCurTime_, 1, 4);
    g->addWidget(label("m_lblTide", "Tidevann"), 2, 3);
    g->addWidget(m_pnlCurTide_, 2, 4);
    g->addWidget(label("m_lblDate", "Dato"), 1, 5);
    g->addWidget(m_btnPrevDate_, 1, 6);
    g->addWidget(m_dtpDate_, 1, 7);
    g->addWidget(m_btnNextDate_, 1, 8);
    g->addWidget(m_btnClose_, 2, 7, 1, 2);
    g->setRowStretch(0, 1);

    connect(m_trbMaxScale_, &QSlider::valueChanged, this, [this](int position) {
        m_axTide_->setScaleMaximum(tideScaleMaximum(position));
        m_pnlScale_->setText(QString::fromStdString(tideScaleText(position)));
    });
    // The handler is already connected, so the move from 0 to 10 also passes the matching limit to
    // the curve.
    m_trbMaxScale_->setValue(10);
    m_pnlScale_->setText(QStringLiteral("Auto"));
    connect(m_dtpDate_, &QDateEdit::dateChanged, this, [this] { Calculate(); });
    connect(m_btnPrevDate_, &QPushButton::clicked, this, [this] { stepDate(-1); });
    connect(m_btnNextDate_, &QPushButton::clicked, this, [this] { stepDate(1); });
    connect(m_btnClose_, &QPushButton::clicked, this, [this] {
        // hide() runs hideEvent before it returns, so the panels are arranged here with the port
        // already released.
        hide();
        host_.arrangePanels();
    });
    connect(m_axTide_, &TideCurve::pointed, this, [this](double height, int minute) {
        // Minute 374 is shown as 06:14.
        m_pnlCurTide_->setText(QString::asprintf("%.2f m.", height));
        m_pnlCurTime_->setText(QString::asprintf("%02d:%02d", minute / 60, minute % 60));
    });
}

void TideWindow::ShowPort(chartengine::TidesPortPtr port)
{
    if (!port) return;
    // The port must be in place before show(), because showEvent takes the date from it. A window
    // already visible gets no showEvent and keeps the date the officer chose.
    port_ = std::move(port);
    if (!isVisible()) show();
    setWindowTitle(QStringLiteral(" %1  ").arg(QString::fromStdString(port_->portName())) +
                   QString::fromStdString(host_.titleText()));
    Calculate();
}

void TideWindow::stepDate(int days) { m_dtpDate_->setDate(m_dtpDate_->date().addDays(days)); }

// Does nothing without a port, or while calculating_ is set, which stops date changes made by the
// window itself from starting a calculation.
void TideWindow::Calculate()
{
    if (!port_ || calculating_) return;
    calculating_ = true;
    day_ = computeTideDay(*port_, m_dtpDate_->date());
    // The curve keeps only this pointer, so day_ has to be a member that outlives the call.
    m_axTide_->setDay(&day_);
    // A day without a high or low water leaves its panel blank.
    m_pnlMaxTide_->setText(day_.high ? QString::fromStdString(tideExtremeText(*port_, *day_.high)) : QString());
    m_pnlMinTide_->setText(day_.low ? QString::fromStdString(tideExtremeText(*port_, *day_.low)) : QString());
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.nowUtc().time_since_epoch()).count();
    const TideReadout r = tideReadout(*port_, day_, now);
    m_pnlCurTime_->setText(QString::fromStdString(r.time));
    m_pnlCurTide_->setText(QString::fromStdString(r.height));
    m_axTide_->update();
    calculating_ = false;
}

void TideWindow::showEvent(QShowEvent* event)
{
    // Places the window at the left edge with its bottom at the main window's height. This comes
    // before the pointer move, which needs the button's final place.
    move(0, host_.mainWindowHeight() - height());
    // Saved before the pointer is moved to the close button, so that hideEvent can put it back.
    savedPointer_ = host_.pointerPosition();
    m_trbMaxScale_->setFocus();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.nowUtc().time_since_epoch()).count();
    calculating_ = true;  // ShowPort calculates once the port is in place
    // The date is the port's own at this moment, which can differ from the computer's; setDate
    // emits dateChanged if it changes the date.
    m_dtpDate_->setDate(port_ ? portDate(*port_, now) : QDate::currentDate());
    calculating_ = false;
    host_.movePointer(m_btnClose_->mapToGlobal(m_btnClose_->rect().center()));
    QWidget::showEvent(event);
}

void TideWindow::hideEvent(QHideEvent* event)
{
    host_.movePointer(savedPointer_);
    // A window hidden without a port has no day to clear and asks for no new panel layout.
    if (port_) {
        port_.reset();
        day_ = TideDay{};
        // The curve is detached from the cleared day, so it paints just the grid.
        m_axTide_->setDay(nullptr);
        host_.arrangePanels();
    }
    QWidget::hideEvent(event);
}

}  // namespace catalogue
