/*
 * Offers the entries of a routes::ObjectPicker in a drop-down and reports the choice through one
 * signal. pick() opens the picker, fills the list and shows the strip; the buttons and their keys
 * all end in finish(), which gets the outcome from the picker, hides the strip and emits chosen.
 * Hiding closes the picker, so the outcome has to be taken before that.
 */
#include "mainwindow/dialogs/object_picker_dialog.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "platform/cp1252.h"

namespace dialogs {

// The picker is held by reference and must outlive the strip.
ObjectPickerDialog::ObjectPickerDialog(routes::ObjectPicker& picker, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      picker_(picker),
      lbListObj_(new QComboBox(this)),
      ok_(new QPushButton(QStringLiteral("OK"), this)),
      retour_(new QPushButton(QStringLiteral("Retour"), this))
{
    setObjectName(QStringLiteral("DbObj"));
    setWindowTitle(QStringLiteral("Select by name/id"));
    lbListObj_->setObjectName(QStringLiteral("lbListObj"));
    ok_->setObjectName(QStringLiteral("OK"));
    retour_->setObjectName(QStringLiteral("Retour"));
    // Fixed pitch, so the name, length and id columns line up.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setBold(true);
    lbListObj_->setFont(mono);
    lbListObj_->setMaxVisibleItems(40);
    lbListObj_->setMinimumContentsLength(50);
    lbListObj_->installEventFilter(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(lbListObj_, 1);
    row->addWidget(ok_);
    row->addWidget(retour_);
    connect(ok_, &QPushButton::clicked, this, [this] { finish(false); });
    connect(retour_, &QPushButton::clicked, this, [this] { finish(true); });
}

void ObjectPickerDialog::pick(std::uint16_t kind)
{
    // Opened before the list is filled, because the entries are read from it. Lines keep the order
    // of entries(), as finish() hands the row index back unchanged.
    picker_.open(kind);
    lbListObj_->clear();
    for (const routes::PickerEntry& e : picker_.entries()) {
        // The id rides with the line; the text is never parsed back.
        lbListObj_->addItem(platform::fromCp1252(e.text), QVariant::fromValue<qint32>(e.id));
    }
    show();
    raise();
}

bool ObjectPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbListObj_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Right) {
            finish(false);
            // The key ends here, so neither the combo box nor the strip acts on it again.
            return true;
        }
        if (key == Qt::Key_Left) {
            finish(true);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ObjectPickerDialog::finish(bool retour)
{
    // With no line chosen the index is -1, and the pending id goes along for that case. The signal
    // comes last, so a receiver finds the strip already hidden.
    const routes::PickerOutcome outcome = picker_.choose(lbListObj_->currentIndex(), retour, pendingDbId_);
    hide();
    emit chosen(outcome);
}

// Also reached when the window is closed without a choice; the picker is then closed but no chosen
// signal is sent.
void ObjectPickerDialog::hideEvent(QHideEvent* event)
{
    picker_.close();
    QWidget::hideEvent(event);
}

}  // namespace dialogs
