/*
 * Lays out the autopilot's displays, knob, arrows and slider at fixed places on a skin and wires
 * them to the model in both directions. User input goes straight to the model's slots, and the
 * model answers with changed(), on which bind() reads back what to show. Knob and slider positions
 * travel by their own signals, not through bind(). Two timers owned here give the model its sense
 * of time.
 */
#include "mainwindow/panels/autopilot_panel.h"

#include <QPalette>

#include "mainwindow/panels/skin_art.h"

namespace panels {

namespace {
instruments::ValueDisplay* display(QWidget* parent, const QRect& r, const QString& units, int decimals)
{
    auto* d = new instruments::ValueDisplay(parent);
    d->setGeometry(r);
    d->setUnits(units);
    d->setPrecision(decimals);
    QFont f = d->font();
    // A size in pixels keeps the digits inside the 30-pixel-high boxes whatever the screen's
    // resolution in dots per inch.
    f.setPixelSize(24);
    d->setFont(f);
    return d;
}

instruments::Label* label(QWidget* parent, const QString& text, const QRect& r)
{
    auto* l = new instruments::Label(text, parent);
    l->setGeometry(r);
    return l;
}
}  // namespace

AutopilotPanel::AutopilotPanel(AutopilotModel& model, const QString& packFile, QWidget* parent)
    : SkinnedPanel(packFile, "skin3CM.bmp", QSize(kAutopilotWidth, kAutopilotHeight), parent), model_(model)
{
    setWindowTitle(QStringLiteral("Autopilot"));
    setDragOutlineMargins(QMargins(0, -34, 0, 34));

    iLabel1 = label(this, QStringLiteral("Heading"), QRect(14, 11, 110, 15));
    iHdg = display(this, QRect(14, 28, 108, 30), QStringLiteral("°"), 1);
    iHdg->setNoValue();  // no heading from the autopilot yet
    iLabel2 = label(this, QStringLiteral("Set Course"), QRect(14, 65, 110, 15));
    iSetCourse = display(this, QRect(14, 82, 108, 30), QStringLiteral("°"), 0);
    iLabel3 = label(this, QStringLiteral("Set RoT"), QRect(14, 119, 110, 15));
    iSetRot = display(this, QRect(14, 136, 108, 30), QStringLiteral("°/m"), 0);

    iKnob = new instruments::Knob(this);
    iKnob->setGeometry(18, 178, 100, 100);
    // The limit is the one the model clamps to, so the widget and the model's knob position cannot
    // drift apart at the ends.
    iKnob->setRange(-kKnobRange, kKnobRange);
    iKnob->setRotation(270, 1800);
    iKnob->setUnits(QStringLiteral("°"));
    iKnob->setWheelStep(1);
    iLedPort = new instruments::Led(instruments::Led::Shape::ArrowLeft, this);
    iLedPort->setGeometry(6, 282, 26, 22);
    iLedStbd = new instruments::Led(instruments::Led::Shape::ArrowRight, this);
    iLedStbd->setGeometry(105, 282, 26, 22);
    iSlider1 = new instruments::SwitchSlider(this);
    iSlider1->setGeometry(12, 314, 113, 40);
    iSlider1->setRange(0, 100);
    iSlider1->setSteps(1, 10);

    connect(iKnob, &instruments::Knob::positionChanged, &model_, &AutopilotModel::knobPositionChanged);
    // Holding the knob freezes the send countdown, so a course is not sent in the middle of a
    // turn.
    connect(iKnob, &instruments::Knob::pressed, &model_, &AutopilotModel::holdStarted);
    connect(iKnob, &instruments::Knob::released, &model_, &AutopilotModel::holdEnded);
    connect(iSlider1, &instruments::SwitchSlider::positionChanged, &model_, &AutopilotModel::sliderPositionChanged);
    connect(iSlider1, &instruments::SwitchSlider::positionChangeFinished, &model_,
            &AutopilotModel::sliderPositionChangeFinished);
    connect(iSlider1, &instruments::SwitchSlider::pressed, &model_, &AutopilotModel::holdStarted);
    connect(iSlider1, &instruments::SwitchSlider::released, &model_, &AutopilotModel::holdEnded);
    connect(iLedStbd, &instruments::Led::pressed, &model_, [this] { model_.stepPressed(1); });
    connect(iLedPort, &instruments::Led::pressed, &model_, [this] { model_.stepPressed(-1); });
    // Both arrows share one release slot, since the model remembers which direction was pressed.
    connect(iLedStbd, &instruments::Led::released, &model_, &AutopilotModel::stepReleased);
    connect(iLedPort, &instruments::Led::released, &model_, &AutopilotModel::stepReleased);

    connect(&model_, &AutopilotModel::changed, this, &AutopilotPanel::bind);
    // If setPosition() reports the move back through positionChanged, the model drops it as a
    // position it already has or as its own reset to 0.
    connect(&model_, &AutopilotModel::knobMoved, iKnob, &instruments::Knob::setPosition);
    connect(&model_, &AutopilotModel::sliderMoved, iSlider1, &instruments::SwitchSlider::setPosition);
    connect(&model_, &AutopilotModel::visibilityRequested, this, &QWidget::setVisible);
    // The press itself has already made the first step, so the timer only adds the further ones,
    // the first after 400 ms.
    connect(&model_, &AutopilotModel::stepRepeat, this, [this](bool on) {
        if (on)
            repeat.start();
        else
            repeat.stop();
    });
    // The skin and label colours are loaded again at each showing, because a scheme change in the
    // model reaches only bind(), which leaves them alone.
    connect(this, &SkinnedPanel::shown, this, [this] {
        model_.panelShown(true);
        UpdatePalette();
    });
    // Hiding does not stop timer1, so a course still counting down is sent all the same.
    connect(this, &SkinnedPanel::hidden, this, [this] { model_.panelShown(false); });

    timer1.setInterval(100);
    connect(&timer1, &QTimer::timeout, &model_, &AutopilotModel::sendTick);
    timer1.start();
    repeat.setInterval(400);
    connect(&repeat, &QTimer::timeout, &model_, &AutopilotModel::stepRepeatTick);
    // This comes last because UpdatePalette() and bind() use every widget created above.
    UpdatePalette();
}

void AutopilotPanel::UpdatePalette()
{
    loadSkin(model_.skinEntry());
    const QColor label = model_.labelColour();
    for (auto* l : {iLabel1, iLabel2, iLabel3}) l->setTextColour(label);
    iSlider1->setTickLabelColour(label);
    iKnob->setStyle(model_.knobWithEdge() ? instruments::Knob::Style::RaisedEdge : instruments::Knob::Style::Raised);
    const InstrumentColours c = model_.colours();
    // A factor of 130 divides the brightness by 1.3, so a grey of 240 becomes about 184.
    const QColor inactive = palette().color(QPalette::Inactive, QPalette::Window).darker(130);
    iLedStbd->setActiveColour(c.stbd);
    iLedPort->setActiveColour(c.stbd);
    iLedStbd->setInactiveColour(inactive);
    iLedPort->setInactiveColour(inactive);
    bind();
}

// Runs on every changed() and only reads the model, so it cannot set off another round of changes.
void AutopilotPanel::bind()
{
    const InstrumentColours c = model_.colours();
    iHdg->setTextColour(c.port);
    // The active colour marks a course chosen but not yet sent; sendTick() ends it on sending, as
    // sendRot() does for the rate below.
    iSetCourse->setTextColour(model_.setCourseActive() ? c.stbd : c.port);
    iSetRot->setTextColour(model_.setRotActive() ? c.stbd : c.port);
    iSetCourse->setValue(model_.setCourseShown());
    iSetRot->setValue(model_.setRotShown());
    iKnob->setIndicatorColours(c.stbd, model_.knobInactiveColour());
    iKnob->setTextColour(model_.colorScheme() == 0 ? QColor(240, 240, 240) : c.text);
    // A direction of 1 lights the starboard arrow, -1 the port arrow, and 0 leaves both dark.
    iLedStbd->setActive(model_.stepDirection() > 0);
    iLedPort->setActive(model_.stepDirection() < 0);
}

}  // namespace panels
