/*
 * Builds the correction dialog and ties its controls to RadarDialogModel. The constructor lays out
 * the widgets and connects them, so that a user's change reaches the model and any text it returns
 * goes into a label or the address field. populate() copies the model's state into the controls,
 * and showFor() adapts and places the dialog. Once connected, controls are written with their
 * signals blocked, or the write would come back as a user's edit.
 */
#include "radar/forms/radar_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>

namespace radar {

namespace {

// The scale is symmetric about 0: range 100 with tick 10 runs from -100 to 100 with 21 ticks. A
// page step of 1 makes Page Up and Page Down move as finely as the arrow keys.
QSlider* makeSlider(const char* name, int range, int tick, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(name);
    s->setRange(-range, range);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setPageStep(1);
    s->setValue(0);
    return s;
}

QLabel* makeLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

// The model is kept by reference and must outlive the dialog; the widgets are children of the
// dialog, which deletes them.
RadarDialog::RadarDialog(RadarDialogModel& model, QWidget* parent) : QDialog(parent), model_(model)
{
    setObjectName("TRadarDlg");
    setWindowTitle("Radar overlay correction");
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    auto* grid = new QGridLayout(this);
    grid->addWidget(makeLabel("Label1", "Heading", this), 0, 0);
    txHead_ = makeLabel("txHead", QString::fromUtf8(" 0.0 \xC2\xB0"), this);
    grid->addWidget(txHead_, 0, 1);
    tbHead_ = makeSlider("tbHead", 100, 10, this);
    grid->addWidget(tbHead_, 0, 2, 1, 3);
    grid->addWidget(makeLabel("Label2", "Range", this), 1, 0);
    txRange_ = makeLabel("txRange", " 0 m.", this);
    grid->addWidget(txRange_, 1, 1);
    tbRange_ = makeSlider("tbRange", 200, 20, this);
    grid->addWidget(tbRange_, 1, 2, 1, 3);
    ckSim_ = new QCheckBox("simulator", this);
    ckSim_->setObjectName("ckSim");
    grid->addWidget(ckSim_, 2, 0);
    edIP_ = new QLineEdit("255.255.255.255", this);
    edIP_->setObjectName("edIP");
    // Fifteen characters hold the longest dotted IPv4 address.
    edIP_->setMaxLength(15);
    grid->addWidget(edIP_, 2, 1, 1, 2);
    grid->addWidget(makeLabel("Label3", "Radar", this), 2, 3);
    csSelect_ = new QSpinBox(this);
    csSelect_->setObjectName("csSelect");
    csSelect_->setRange(1, 8);
    csSelect_->setValue(1);
    grid->addWidget(csSelect_, 2, 4);
    txTime_ = makeLabel("txTime", "--- ms.", this);
    txSkip_ = makeLabel("txSkip", "skip: --", this);
    // Hidden explicitly, these two stay hidden when the dialog is shown, so showFor() shows them
    // itself.
    txTime_->hide();
    txSkip_->hide();
    grid->addWidget(txTime_, 3, 1);
    grid->addWidget(txSkip_, 3, 2);
    resize(322, 113);

    // Connected only after the starting values are set, so building the dialog sends nothing to
    // the model.
    connect(tbHead_, &QSlider::valueChanged, this,
            [this](int p) { txHead_->setText(QString::fromStdString(model_.headChanged(p))); });
    connect(tbRange_, &QSlider::valueChanged, this,
            [this](int p) { txRange_->setText(QString::fromStdString(model_.rangeChanged(p))); });
    connect(edIP_, &QLineEdit::textChanged, this, [this](const QString& t) { model_.addressEdited(t.toStdString()); });
    connect(csSelect_, &QSpinBox::valueChanged, this, [this](int v) {
        const QSignalBlocker block(edIP_);
        edIP_->setText(QString::fromStdString(model_.selectChanged(v)));
    });
    // Unlike toggled, clicked is not emitted by setChecked(), so a change made in code does not
    // reach the model.
    connect(ckSim_, &QCheckBox::clicked, this, [this](bool checked) {
        const QSignalBlocker block(edIP_);
        edIP_->setText(QString::fromStdString(model_.simulatorClicked(checked)));
    });
}

void RadarDialog::populate()
{
    // With the handlers silent, the two labels do not follow the sliders and are set here as well.
    const QSignalBlocker b1(tbHead_), b2(tbRange_), b3(edIP_), b4(csSelect_), b5(ckSim_);
    tbHead_->setValue(model_.head());
    txHead_->setText(QString::fromStdString(RadarDialogModel::headText(model_.head())));
    tbRange_->setValue(model_.range());
    txRange_->setText(QString::fromStdString(RadarDialogModel::rangeText(model_.range())));
    csSelect_->setValue(model_.select());
    ckSim_->setChecked(model_.simulator());
    edIP_->setText(QString::fromStdString(model_.addressShown()));
}

void RadarDialog::showFor(const QRect& mainWindow, bool overlayRunning, bool serviceMode)
{
    ckSim_->setEnabled(!overlayRunning);
    csSelect_->setEnabled(serviceMode);
    ckSim_->setVisible(serviceMode);
    edIP_->setVisible(serviceMode);
    txSkip_->show();
    txTime_->show();
    show();
    // Placed after show(), when the layout has settled height(): a main window at top 100 and 900
    // high, with a dialog 113 high, gives y = 887.
    move(mainWindow.left(), mainWindow.top() + mainWindow.height() - height());
}

void RadarDialog::showStats(std::int64_t lastDrawMs, std::int64_t skippedTurns)
{
    txTime_->setText(QString::fromStdString(RadarDialogModel::timeText(lastDrawMs)));
    txSkip_->setText(QString::fromStdString(RadarDialogModel::skipText(skippedTurns)));
}

}  // namespace radar
