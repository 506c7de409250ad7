/*
 * Collects the settings of a search pattern and either builds its points or shows a search grid.
 * For a route or a line, input() reads the controls, buildSearchPattern turns them into points,
 * and a signal carries these out after the window has hidden. The grid works differently: pressing
 * its button freezes origin, course and cell size in grid_, and gridChanged tells listeners to
 * fetch them through grid(). The button's checked state alone says whether a grid is shown, and
 * changing the type, course or distance releases it.
 */
#include "mainwindow/dialogs/sar_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace dialogs {

// start may be empty; a default GeoPoint is then used as the start point.
SarDialog::SarDialog(std::function<core::GeoPoint(bool)> start, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), start_(std::move(start))
{
    setObjectName("TSarDlg");
    setWindowTitle("S. A. R.");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* typeBox = new QGroupBox("Pattern", this);
    typeBox->setObjectName("rgType");
    auto* typeLayout = new QVBoxLayout(typeBox);
    rgType_ = new QButtonGroup(this);
    // Ids count up from 0 in list order. input() and setType() cast between these ids and
    // routes::SearchPattern, so the order of the labels must follow that enum.
    int id = 0;
    for (const char* t : {"Sector", "Extended square", "Parallell", "QRS"}) {
        auto* b = new QRadioButton(t, typeBox);
        rgType_->addButton(b, id++);
        typeLayout->addWidget(b);
    }
    rgType_->button(0)->setChecked(true);
    auto* startBox = new QGroupBox("Start", this);
    startBox->setObjectName("rgStart");
    auto* startLayout = new QVBoxLayout(startBox);
    rgStart_ = new QButtonGroup(this);
    id = 0;
    for (const char* t : {"Own position", "Chart centre"}) {
        auto* b = new QRadioButton(t, startBox);
        rgStart_->addButton(b, id++);
        startLayout->addWidget(b);
    }
    rgStart_->button(0)->setChecked(true);
    row->addWidget(typeBox);
    row->addWidget(startBox);
    top->addLayout(row);

    auto* form = new QFormLayout;
    udCourse_ = new QSpinBox(this);
    udCourse_->setRange(0, 350);
    udCourse_->setSingleStep(10);
    // With steps of 10 and a top of 350, one step up from 350 comes round to 0, as on a compass.
    udCourse_->setWrapping(true);
    udCourse_->setSuffix(QString::fromUtf8(" \u00B0"));
    udDistanse_ = new QDoubleSpinBox(this);
    udDistanse_->setRange(0.1, 10.0);
    udDistanse_->setSingleStep(0.1);
    udDistanse_->setDecimals(1);
    udDistanse_->setValue(0.5);
    udDistanse_->setSuffix(" NM");
    udIterations_ = new QSpinBox(this);
    udIterations_->setRange(1, 100);
    udIterations_->setValue(2);
    udWidth_ = new QDoubleSpinBox(this);
    udWidth_->setRange(0.1, 11.0);
    udWidth_->setSingleStep(0.1);
    udWidth_->setDecimals(1);
    udWidth_->setValue(1.0);
    udWidth_->setSuffix(" NM");
    for (auto* w : {static_cast<QWidget*>(udCourse_), static_cast<QWidget*>(udDistanse_)}) { w->setMinimumWidth(90); }
    const auto caption = [this](const char* name, const char* text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    form->addRow(caption("txCourse", "Course"), udCourse_);
    form->addRow(caption("txDistance", "Distance"), udDistanse_);
    form->addRow(caption("txIterations", "Iterations"), udIterations_);
    form->addRow(caption("txWidth", "Width"), udWidth_);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    btnRoute_ = new QPushButton("Route", this);
    btnRoute_->setObjectName("btnRoute");
    btnLine_ = new QPushButton("Line", this);
    btnLine_->setObjectName("btnLine");
    btnQrs_ = new QPushButton("Show", this);
    btnQrs_->setObjectName("btnQrs");
    btnQrs_->setCheckable(true);
    auto* btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    buttons->addWidget(btnRoute_);
    buttons->addWidget(btnLine_);
    buttons->addWidget(btnQrs_);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    // idClicked fires for user clicks only; code that checks a type button has to call
    // typeChanged() itself, as setType does.
    connect(rgType_, &QButtonGroup::idClicked, this, [this] { typeChanged(); });
    connect(btnRoute_, &QPushButton::clicked, this, &SarDialog::btnRouteClick);
    connect(btnLine_, &QPushButton::clicked, this, &SarDialog::btnLineClick);
    connect(btnQrs_, &QPushButton::clicked, this, &SarDialog::btnQrsClick);
    // A new course or cell size takes a shown grid away.
    connect(udCourse_, &QSpinBox::valueChanged, this, [this] { releaseQrs(); });
    connect(udDistanse_, &QDoubleSpinBox::valueChanged, this, [this] { releaseQrs(); });
    // Only hides the window: a grid that is shown stays, because nothing here releases its button.
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        hide();
        emit cancelled();
    });
    // Applies the rules of the preselected type; it has to come last because typeChanged() uses
    // the buttons created above.
    typeChanged();
}

void SarDialog::setType(routes::SearchPattern type)
{
    rgType_->button(static_cast<int>(type))->setChecked(true);
    typeChanged();
}

namespace {
// Must equal the place of "QRS" in the constructor's list, counted from 0.
constexpr int kQrs = 3;  // the type button of the search grid
}  // namespace

bool SarDialog::qrs() const { return rgType_->checkedId() == kQrs; }

// Makes the controls fit the chosen type: iterations are open for two patterns, the width for one
// of them. For the grid, Line gives way to the Show button, while Route stays visible but
// disabled. The values set for the grid are not put back when another type is chosen later.
void SarDialog::typeChanged()
{
    const int type = rgType_->checkedId();
    udIterations_->setEnabled(type == int(routes::SearchPattern::ExpandedSquare) ||
                              type == int(routes::SearchPattern::Parallel));
    udWidth_->setEnabled(type == int(routes::SearchPattern::Parallel));
    btnRoute_->setEnabled(type != kQrs);
    btnLine_->setVisible(type != kQrs);
    btnQrs_->setVisible(type == kQrs);
    if (type == kQrs) {
        // The grid starts at the chart's centre, heading south, in cells of
        // 1 NM (or 2 NM when chosen): 11 cells wide, 16 long.
        rgStart_->button(1)->setChecked(true);
        {
            // Without the blockers a shown grid would be released at the first changed value, and
            // listeners would hear of it with the fields half set. The releaseQrs() at the end
            // does it once they are all in place.
            const QSignalBlocker quietCourse(udCourse_), quietDistance(udDistanse_);
            udCourse_->setValue(180);
            // A distance of exactly 2.0 is kept and everything else becomes 1.0, so the initial
            // 0.5 turns into 1.0 and the width below into 11.0.
            if (udDistanse_->value() != 2.0) udDistanse_->setValue(1.0);
        }
        udWidth_->setValue(11.0 * udDistanse_->value());
        udIterations_->setValue(16);
    }
    releaseQrs();
}

// Does nothing when no grid is shown, so listeners are not told of a change that did not happen.
// setChecked does not emit clicked, so btnQrsClick is not run and the window stays open.
void SarDialog::releaseQrs()
{
    if (!btnQrs_->isChecked()) return;
    btnQrs_->setChecked(false);
    btnQrs_->setText("Show");
    emit gridChanged();
}

// The button has already flipped when this runs, so down is the new state. The values are copied
// on pressing only, which keeps the grid in place when the own position moves or another start is
// chosen later.
void SarDialog::btnQrsClick()
{
    const bool down = btnQrs_->isChecked();
    btnQrs_->setText(down ? "Hide" : "Show");
    if (down) {
        grid_.origin = start_ ? start_(rgStart_->checkedId() == 0) : core::GeoPoint{};
        grid_.courseDeg = udCourse_->value();
        grid_.cellNm = udDistanse_->value();
    }
    // Sent after grid_ is filled, since listeners read it through grid(). The window hides on both
    // press and release.
    emit gridChanged();
    hide();
}

// grid_ keeps its old values after a release, so the button has to be asked first.
std::optional<SarDialog::Grid> SarDialog::grid() const
{
    if (!btnQrs_->isChecked()) return std::nullopt;
    return grid_;
}

// Reads the controls as they stand, including disabled ones: a sector search also carries
// iterations and width, though neither can be edited for it.
routes::SearchPatternInput SarDialog::input() const
{
    routes::SearchPatternInput in;
    in.type = static_cast<routes::SearchPattern>(rgType_->checkedId());
    // Button 0 is the own position, button 1 the chart's centre.
    const bool own = rgStart_->checkedId() == 0;
    in.start = start_ ? start_(own) : core::GeoPoint{};
    in.courseDeg = udCourse_->value();
    in.legNm = udDistanse_->value();
    in.iterations = udIterations_->value();
    in.fieldWidthNm = udWidth_->value();
    return in;
}

void SarDialog::btnRouteClick()
{
    // The start point is fetched at this moment, so each click uses the position or centre of that
    // time. The window hides before the signal, so receivers run with it out of the way.
    const auto points = routes::buildSearchPattern(input());
    hide();
    emit routeBuilt(points);
}

// Builds the same points as the route button for the same settings; only the signal differs, and
// with it what the receiver makes of them.
void SarDialog::btnLineClick()
{
    const auto points = routes::buildSearchPattern(input());
    hide();
    emit lineBuilt(points);
}

}  // namespace dialogs
