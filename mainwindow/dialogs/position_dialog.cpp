/*
 * Puts a small tool window on top of an entry object that it shares by reference. What the user
 * changes in a field or hemisphere box goes straight into the entry, and the entry's stage decides
 * in turn what the button says and whether it can be pressed. In the other direction FormShow
 * restarts the entry at a point and fromEntry copies the result into the widgets, so the entry
 * holds the data and the widgets only mirror it. The filling_ flag keeps that copy from coming
 * back as user input.
 */
#include "mainwindow/dialogs/position_dialog.h"

#include <QShowEvent>

#include <QGridLayout>
#include <QKeyEvent>

namespace dialogs {

using Field = bridge::PositionEntry::Field;

// The entry is held by reference and must outlive the dialog.
PositionDialog::PositionDialog(bridge::PositionEntry& entry, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), entry_(entry)
{
    setObjectName("TPositionDlg");
    setWindowTitle("Enter position");
    auto* grid = new QGridLayout(this);
    // Indexed by Field, like edits_, so the order has to follow that enum. A width of 3 characters
    // gives 16 + 11 * 3 = 49 pixels, a width of 2 gives 38.
    const int widths[] = {3, 2, 3, 3, 2, 3};
    for (int f = 0; f < bridge::PositionEntry::FieldCount; ++f) {
        auto* e = new QLineEdit(this);
        e->setMaxLength(widths[f]);
        e->setFixedWidth(16 + 11 * widths[f]);
        edits_[f] = e;
        // textEdited fires for typing but not for setText, so a refill stays silent here even
        // without the flag.
        connect(e, &QLineEdit::textEdited, this, [this, f](const QString& t) {
            if (filling_) { return; }
            entry_.setField(static_cast<Field>(f), t.toStdString());
            caption();
        });
    }
    edNS_ = new QComboBox(this);
    edNS_->addItems({"N", "S"});
    edEW_ = new QComboBox(this);
    edEW_->addItems({"E", "W"});
    const QString deg = QString::fromUtf8("\u00B0");
    grid->addWidget(new QLabel("Lat.", this), 0, 0);
    grid->addWidget(edits_[Field::LatDeg], 0, 1);
    grid->addWidget(new QLabel(deg, this), 0, 2);
    grid->addWidget(edits_[Field::LatMin], 0, 3);
    grid->addWidget(new QLabel(".", this), 0, 4);
    grid->addWidget(edits_[Field::LatThousandths], 0, 5);
    grid->addWidget(new QLabel("'", this), 0, 6);
    grid->addWidget(edNS_, 0, 7);
    grid->addWidget(new QLabel("Lon.", this), 1, 0);
    grid->addWidget(edits_[Field::LonDeg], 1, 1);
    grid->addWidget(new QLabel(deg, this), 1, 2);
    grid->addWidget(edits_[Field::LonMin], 1, 3);
    grid->addWidget(new QLabel(".", this), 1, 4);
    grid->addWidget(edits_[Field::LonThousandths], 1, 5);
    grid->addWidget(new QLabel("'", this), 1, 6);
    grid->addWidget(edEW_, 1, 7);
    ok_ = new QPushButton(this);
    ok_->setDefault(true);
    grid->addWidget(ok_, 2, 0, 1, 8);
    message_ = new QLabel(this);
    message_->setStyleSheet("color: #b00000");
    grid->addWidget(message_, 3, 0, 1, 8);
    // Unlike textEdited, currentIndexChanged also fires when code sets the index. Here filling_ is
    // what stops fromEntry from reporting a hemisphere change as an edit.
    connect(edNS_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) { return; }
        entry_.setSouth(i == 1);
        caption();
    });
    connect(edEW_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (filling_) { return; }
        entry_.setWest(i == 1);
        caption();
    });
    connect(ok_, &QPushButton::clicked, this, &PositionDialog::OKBtnClick);
}

// Ends with caption() because the handlers return before calling it while filling_ is set.
void PositionDialog::fromEntry()
{
    filling_ = true;
    for (int f = 0; f < bridge::PositionEntry::FieldCount; ++f) {
        edits_[f]->setText(QString::fromStdString(entry_.field(static_cast<Field>(f))));
    }
    edNS_->setCurrentIndex(entry_.south() ? 1 : 0);
    edEW_->setCurrentIndex(entry_.west() ? 1 : 0);
    filling_ = false;
    caption();
}

void PositionDialog::caption()
{
    // Until a field is edited the position shown is the chart centre already:
    // the button says what it will do and waits.
    ok_->setEnabled(entry_.stage() != bridge::PositionEntry::Stage::Fresh);
    switch (entry_.stage()) {
    case bridge::PositionEntry::Stage::Fresh: ok_->setText("Chart centre"); break;
    case bridge::PositionEntry::Stage::Edited: ok_->setText("Chart centre"); break;
    case bridge::PositionEntry::Stage::ReadyToPlace: ok_->setText("Save"); break;
    case bridge::PositionEntry::Stage::ReadyToClose: ok_->setText("Close"); break;
    }
}

// show() on a hidden dialog runs showEvent, and a point returned by chartCentre then replaces the
// one given here. The given centre stays when chartCentre is unset or returns nothing, or when the
// dialog is already visible.
void PositionDialog::showAt(const core::GeoPoint& centre)
{
    entry_.FormShow(centre);
    message_->clear();
    fromEntry();
    show();
}

void PositionDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimised
    // window; skipping them keeps what has been typed so far.
    if (event->spontaneous() || !chartCentre) return;
    if (const std::optional<core::GeoPoint> centre = chartCentre()) {
        entry_.FormShow(*centre);
        message_->clear();
        fromEntry();
    }
}

void PositionDialog::OKBtnClick()
{
    std::string error;
    message_->setText(entry_.OKBtnClick(&error) ? QString() : QString::fromStdString(error));
    // The click may have moved the entry to another stage, so the button is brought up to date
    // whether or not it succeeded.
    caption();
}

}  // namespace dialogs
