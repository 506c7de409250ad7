#include "mainwindow/dialogs/sar_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

namespace dialogs {

SarDialog::SarDialog(std::function<core::GeoPoint(bool)> start, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), start_(std::move(start))
{
    setObjectName("TSarDlg");
    setWindowTitle("S. A. R.");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* typeBox = new QGroupBox(this);
    auto* typeLayout = new QVBoxLayout(typeBox);
    rgType_ = new QButtonGroup(this);
    int id = 0;
    for (const char* t : {"Sector", "Extended square", "Parallell"}) {
        auto* b = new QRadioButton(t, typeBox);
        rgType_->addButton(b, id++);
        typeLayout->addWidget(b);
    }
    rgType_->button(0)->setChecked(true);
    auto* startBox = new QGroupBox(this);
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
    form->addRow("Course", udCourse_);
    form->addRow("Distance", udDistanse_);
    form->addRow("Iterations", udIterations_);
    form->addRow("Width", udWidth_);
    top->addLayout(form);
    auto* buttons = new QHBoxLayout;
    auto* btnRoute = new QPushButton("Route", this);
    auto* btnLine = new QPushButton("Line", this);
    auto* btnCancel = new QPushButton("Cancel", this);
    buttons->addWidget(btnRoute);
    buttons->addWidget(btnLine);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);
    connect(rgType_, &QButtonGroup::idClicked, this, [this] { typeChanged(); });
    connect(btnRoute, &QPushButton::clicked, this, &SarDialog::btnRouteClick);
    connect(btnLine, &QPushButton::clicked, this, &SarDialog::btnLineClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        hide();
        emit cancelled();
    });
    typeChanged();
}

void SarDialog::setType(routes::SearchPattern type)
{
    rgType_->button(static_cast<int>(type))->setChecked(true);
    typeChanged();
}

void SarDialog::typeChanged()
{
    const auto type = static_cast<routes::SearchPattern>(rgType_->checkedId());
    udIterations_->setEnabled(type != routes::SearchPattern::Sector);
    udWidth_->setEnabled(type == routes::SearchPattern::Parallel);
}

routes::SearchPatternInput SarDialog::input() const
{
    routes::SearchPatternInput in;
    in.type = static_cast<routes::SearchPattern>(rgType_->checkedId());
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
    const auto points = routes::buildSearchPattern(input());
    hide();
    emit routeBuilt(points);
}

void SarDialog::btnLineClick()
{
    const auto points = routes::buildSearchPattern(input());
    hide();
    emit lineBuilt(points);
}

}  // namespace dialogs
