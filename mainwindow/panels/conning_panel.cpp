/*
 * Places the conning instruments at fixed pixels on the skin and keeps them in step with a
 * ConningModel. The model's changed signal runs bind, which copies the prepared view into the
 * widgets. Clicks on the wind's parts go the other way, to the model, and come back as a new view.
 * The arrow picture has its own signal, and scheme colours are applied by UpdatePalette. Showing
 * and hiding the panel tell the model whether its view is needed.
 */
#include "mainwindow/panels/conning_panel.h"

#include <QKeyEvent>
#include <QPalette>

#include "mainwindow/panels/skin_art.h"

namespace panels {

namespace {
// The font is set in pixels, not points, so the figures keep their size relative to the skin's
// windows whatever the screen's resolution.
instruments::ValueDisplay* display(QWidget* parent, const QRect& r, int decimals, const QString& units, int px)
{
    auto* d = new instruments::ValueDisplay(parent);
    d->setGeometry(r);
    d->setPrecision(decimals);
    d->setUnits(units);
    QFont f = d->font();
    f.setPixelSize(px);
    d->setFont(f);
    return d;
}
}  // namespace

// The rectangles below must fit the windows painted by conningWindows in skin_art.cpp: the heading
// read-out spans x 80 to 252 inside a window from 76 to 260. Moving one means moving the other.
ConningPanel::ConningPanel(ConningModel& model, const QString& packFile, QWidget* parent)
    : SkinnedPanel(packFile, "skin3BM.bmp", QSize(kConningWidth, kConningHeight), parent), model_(model)
{
    setWindowTitle(QStringLiteral("Docking conning"));
    setDragOutlineMargins(QMargins(13, -21, 13, 44));

    iLabel1 = new instruments::Label(QStringLiteral("HDT"), this);
    iLabel1->setGeometry(22, 20, 50, 38);
    iHdt = display(this, QRect(80, 16, 172, 46), 1, QStringLiteral("°"), 34);

    using Shape = instruments::Led::Shape;
    iLedForward = new instruments::Led(Shape::ArrowUp, this);
    iLedForward->setGeometry(30, 82, 22, 22);
    iLedBackward = new instruments::Led(Shape::ArrowDown, this);
    iLedBackward->setGeometry(30, 108, 22, 22);
    iSog = display(this, QRect(70, 80, 180, 52), 2, QStringLiteral(" kn"), 30);

    iLedPortBow = new instruments::Led(Shape::ArrowLeft, this);
    iLedPortBow->setGeometry(28, 167, 24, 22);
    iLedStbdBow = new instruments::Led(Shape::ArrowRight, this);
    iLedStbdBow->setGeometry(228, 167, 24, 22);
    iTransBow = display(this, QRect(60, 152, 160, 52), 2, QStringLiteral(" kn"), 28);
    // Centred because an arrow stands at either side, 8 pixels from the read-out's edges, so the
    // figure favours neither.
    iTransBow->setAlignment(Qt::AlignCenter);

    iLedPortStern = new instruments::Led(Shape::ArrowLeft, this);
    iLedPortStern->setGeometry(28, 239, 24, 22);
    iLedStbdStern = new instruments::Led(Shape::ArrowRight, this);
    iLedStbdStern->setGeometry(228, 239, 24, 22);
    iTransStern = display(this, QRect(60, 224, 160, 52), 2, QStringLiteral(" kn"), 28);
    iTransStern->setAlignment(Qt::AlignCenter);

    sRot = new instruments::AngularGauge(this);
    sRot->setGeometry(70, 293, 140, 114);
    // Matches the model's initial range of 320, so gauge and model agree until setRateOfTurnScale
    // is called.
    sRot->setRange(-320, 320);
    sRot->setArc(230, 280);
    sRot->setLabel(QStringLiteral("ROT"));
    iRot = display(this, QRect(88, 414, 104, 28), 0, QStringLiteral("°"), 20);
    iRot->setAlignment(Qt::AlignCenter);

    iLabel2 = new instruments::Label(QStringLiteral("T"), this);
    iLabel2->setGeometry(24, 484, 30, 24);
    sArrow = new instruments::RotationDisplay(this);
    sArrow->setGeometry(64, 462, 70, 70);
    iWind = display(this, QRect(128, 470, 126, 50), 1, QStringLiteral(" m/s"), 28);
    // The wind's parts carry the hints of the language file.
    iLabel2->setObjectName(QStringLiteral("iLabel2"));
    sArrow->setObjectName(QStringLiteral("sArrow"));
    iWind->setObjectName(QStringLiteral("iWind"));

    connect(sArrow, &instruments::RotationDisplay::clicked, &model_, &ConningModel::toggleWindRelative);
    connect(iLabel2, &instruments::Label::clicked, &model_, &ConningModel::toggleWindRelative);
    connect(iWind, &instruments::ValueDisplay::clicked, &model_, &ConningModel::nextWindUnit);
    connect(&model_, &ConningModel::changed, this, &ConningPanel::bind);
    connect(&model_, &ConningModel::windArrowChanged, this, &ConningPanel::updateWindArrow);
    // The model must know it is visible before its view is refreshed. UpdatePalette comes last
    // because it ends in bind, which then copies the refreshed view in the current scheme's
    // colours.
    connect(this, &SkinnedPanel::shown, this, [this] {
        model_.setPanelVisible(true);
        model_.resetHistory();
        model_.refreshView();
        UpdatePalette();
    });
    connect(this, &SkinnedPanel::hidden, this, [this] { model_.setPanelVisible(false); });
    UpdatePalette();
}

// Ends with bind because the coloured section of the rate-of-turn gauge carries its colour with
// it; without that it would keep the old scheme's colour until the next change.
void ConningPanel::UpdatePalette()
{
    loadSkin(model_.skinEntry());
    const InstrumentColours c = model_.colours();
    for (auto* d : {iHdt, iSog, iTransBow, iTransStern, iRot, iWind}) d->setTextColour(c.text);
    // darker(130) divides the brightness by 1.3, so a window grey of 130 gives unlit arrows of
    // 100.
    const QColor inactive = palette().color(QPalette::Inactive, QPalette::Window).darker(130);
    // Astern shares the port colour and ahead the starboard colour, although neither is a side.
    for (auto* led : {iLedBackward, iLedPortBow, iLedPortStern}) {
        led->setActiveColour(c.port);
        led->setInactiveColour(inactive);
    }
    for (auto* led : {iLedForward, iLedStbdBow, iLedStbdStern}) {
        led->setActiveColour(c.stbd);
        led->setInactiveColour(inactive);
    }
    const QColor label = model_.labelColour();
    iLabel1->setTextColour(label);
    iLabel2->setTextColour(label);
    sRot->setLabelColour(label);
    sRot->setTickLabelColour(label);
    // The dial is light by day and nearly black at dusk and night, so the ticks have to change
    // from dark to light.
    sRot->setTickColour(model_.colorScheme() == 0 ? QColor(20, 20, 20) : QColor(150, 140, 120));
    updateWindArrow();
    bind();
}

// Gauge and model must get the same span, since the model treats a rate beyond it as not showable.
// A v of 10 gives 200, so the gauge runs from -200 to 200. The refresh judges the present rate
// against the new span without waiting for the next update.
void ConningPanel::setRateOfTurnScale(int v)
{
    const RotGaugeScale scale = RotGaugeScaleFor(v);
    sRot->setRange(-scale.span, scale.span);
    sRot->setTicks(scale.majorTicks, 1);
    model_.setRateOfTurnRange(scale.span);
    model_.refreshView();
}

// The view's speeds are magnitudes, so the direction is carried by the arrows alone. A lost value
// shows as no value instead of a zero that could pass for a measurement.
void ConningPanel::bind()
{
    const ConningModel::View& v = model_.view();
    const auto show = [](instruments::ValueDisplay* d, double value, bool lost) {
        if (lost)
            d->setNoValue();
        else
            d->setValue(value);
    };
    show(iHdt, v.heading, v.headingLost);
    show(iSog, v.sog, v.sogLost);
    show(iTransBow, v.bow, v.bowLost);
    show(iTransStern, v.stern, v.sternLost);
    iLedForward->setActive(v.ahead);
    iLedBackward->setActive(v.astern);
    iLedStbdBow->setActive(v.bowStbd);
    iLedPortBow->setActive(v.bowPort);
    iLedStbdStern->setActive(v.sternStbd);
    iLedPortStern->setActive(v.sternPort);
    const InstrumentColours c = model_.colours();
    using S = instruments::AngularGauge::Section;
    // The sections are limits in rising order. A rate of 40 colours 0 to 40 in the starboard
    // colour, and -40 colours -40 to 0 in the port colour. A rate of 0 takes the second branch
    // with a section of no width. rotLost is not consulted here, so the band depends on the rot
    // the model leaves in the view.
    if (v.rot > 0)
        sRot->setSections({S{0, Qt::black}, S{v.rot, c.stbd}, S{sRot->maximum(), Qt::black}});
    else
        sRot->setSections({S{v.rot, Qt::black}, S{0, c.port}, S{sRot->maximum(), Qt::black}});
    sRot->setValue(v.rot);
    show(iRot, v.rot, v.rotLost);
    iLabel2->setText(v.windRelative ? QStringLiteral("R") : QStringLiteral("T"));
    iWind->setUnits(QString::fromLatin1(v.windUnits));
    iWind->setPrecision(v.windPrecision);
    show(iWind, v.wind, !v.windKnown);
    sArrow->setRotation(v.arrowAngle);
}

// Kept apart from bind because the picture depends only on wind class and scheme, while bind
// merely turns the picture already set.
void ConningPanel::updateWindArrow()
{
    const int cls = model_.view().windClass;
    // A lost wind, or none yet, leaves the arrow's place empty.
    sArrow->setPicture(cls < 0 ? QImage() : WindArrowPicture(cls, model_.colorScheme()));
}

void ConningPanel::keyPressEvent(QKeyEvent* e)
{
    // Returning without the base class leaves the event accepted, so F4 does not travel on to a
    // parent widget.
    if (e->key() == Qt::Key_F4) {
        hide();
        return;
    }
    SkinnedPanel::keyPressEvent(e);
}

}  // namespace panels
