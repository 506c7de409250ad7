/*
 * Builds two frameless dialogs and turns their buttons into the result codes passed to done(). The
 * name dialog refills its editable combo box from the stored names at each show and, on OK, hands
 * the chosen name to the list before closing. The message dialog creates its five buttons once;
 * SetMessage shows those of a set and stores the set number, which keyPressEvent later reads to
 * choose a result for Escape and Enter. SetMessage has to run before the dialog is shown, since
 * buttons that share a place would otherwise lie on top of one another.
 */
#include "manualupdates/forms/mu_dialogs.h"

#include "manualupdates/forms/box_wait.h"

#include "platform/fonts.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace manualupdates {

RespondentDialog::RespondentDialog(platform::RegistryStore& registry, QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog), respondents_(registry)
{
    setObjectName("FormMUModifiedBy");
    setWindowTitle("Modified By");
    setFont(platform::narrowFormFont(14));
    panel_ = new QWidget(this);
    panel_->setObjectName("PanelControls");
    panel_->setFixedSize(300, 110);
    auto* label = new QLabel("Modified By", panel_);
    label->setObjectName("Label1");
    label->setGeometry(10, 8, 280, 22);
    list_ = new QComboBox(panel_);
    list_->setObjectName("m_list");
    list_->setEditable(true);
    // The box does not turn typed text into an item by itself; LoadRespondents fills the items.
    list_->setInsertPolicy(QComboBox::NoInsert);
    list_->setGeometry(10, 34, 280, 28);
    ok_ = new QPushButton("OK", panel_);
    ok_->setObjectName("m_ok");
    ok_->setDefault(true);
    ok_->setGeometry(60, 72, 80, 30);
    cancel_ = new QPushButton("Cancel", panel_);
    cancel_->setObjectName("m_cancel");
    cancel_->setGeometry(160, 72, 80, 30);
    connect(ok_, &QPushButton::clicked, this, &RespondentDialog::okClicked);
    // 2 is neither QDialog::Accepted (1) nor Rejected (0), so Cancel emits finished() but not
    // rejected(); Escape still goes through QDialog and gives 0.
    connect(cancel_, &QPushButton::clicked, this, [this] { done(2); });
    onMessage = [this](const QString& text) {
        // Over this dialog only: the rest of the program keeps its input.
        QMessageBox box(QMessageBox::Warning, "Manual Update", text, QMessageBox::Ok, this);
        // Above the form, which stays on top of the other windows.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        waitForBox(box, {panel_}, this);
    };
    resize(320, 130);
    LoadRespondents();
}

void RespondentDialog::LoadRespondents()
{
    // Empties the name of an earlier run, so that a dialog closed without OK does not hand it out
    // again.
    respondentName_.clear();
    list_->clear();
    respondents_.Load();
    for (const auto& n : respondents_.names()) list_->addItem(QString::fromStdString(n));
    const int at = list_->findText(QString::fromStdString(respondents_.lastUsed()));
    // Adding the first item to an empty box makes it current, so the index is put back to -1 when
    // no last name is stored; findText also gives -1 for a name that is not listed.
    list_->setCurrentIndex(respondents_.lastUsed().empty() ? -1 : at);
    if (list_->currentIndex() < 0) list_->setEditText({});
}

void RespondentDialog::showEvent(QShowEvent* event)
{
    LoadRespondents();
    QDialog::showEvent(event);
}

void RespondentDialog::resizeEvent(QResizeEvent* event)
{
    // Centres the fixed-size panel: at 320 by 130 it lands at x = 160 - 150 = 10 and y = 65 - 55 =
    // 10.
    panel_->move(width() / 2 - panel_->width() / 2, height() / 2 - panel_->height() / 2);
    QDialog::resizeEvent(event);
}

void RespondentDialog::okClicked()
{
    QString name = list_->currentText().trimmed();
    // Blank text falls back to the item still selected; with neither text nor selection the
    // message appears and the dialog stays open.
    if (name.isEmpty() && list_->currentIndex() >= 0) name = list_->itemText(list_->currentIndex());
    respondentName_ = name;
    if (name.isEmpty()) {
        if (onMessage) onMessage("Name is Mandatory Attribute");
        return;
    }
    respondents_.Choose(name.toStdString());
    done(1);
}

MessageDialog::MessageDialog(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog)
{
    setObjectName("FormMUMessage");
    setFont(platform::narrowFormFont(14));
    setStyleSheet("QDialog#FormMUMessage { border: 2px solid #404040; background-color: palette(window); }");
    panel_ = new QWidget(this);
    panel_->setObjectName("PanelMessage");
    panel_->setFixedSize(420, 150);
    label_ = new QLabel(panel_);
    label_->setObjectName("LabelMessage");
    label_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    label_->setWordWrap(true);
    label_->setGeometry(10, 10, 400, 90);
    auto make = [this](const char* name, const char* text, int x) {
        auto* b = new QPushButton(text, panel_);
        b->setObjectName(name);
        b->setGeometry(x, 110, 90, 30);
        return b;
    };
    // Buttons of different sets share a place (x = 70 and x = 260), so one set must not use both
    // of a pair. The lone Ok is centred: 165 + 45 = 210, half of the panel's 420.
    yes_ = make("BtnYes", "Yes", 70);
    ok2_ = make("BtnOk2", "Ok", 70);
    ok1_ = make("BtnOk1", "Ok", 165);
    no_ = make("BtnNo", "No", 260);
    cancel_ = make("BtnCancel", "Cancel", 260);
    connect(yes_, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(ok1_, &QPushButton::clicked, this, [this] { done(kOk); });
    connect(ok2_, &QPushButton::clicked, this, [this] { done(kOk); });
    connect(no_, &QPushButton::clicked, this, [this] { done(kNo); });
    connect(cancel_, &QPushButton::clicked, this, [this] { done(kCancel); });
    resize(440, 170);
}

QPushButton* MessageDialog::button(Result r) const
{
    switch (r) {
    case kYes: return yes_;
    case kNo: return no_;
    case kCancel: return cancel_;
    // isVisible() is false until the dialog itself is shown, so the set number is checked too, to
    // find the single Ok beforehand.
    default: return ok1_->isVisible() || set_ == 0 ? ok1_ : ok2_;
    }
}

void MessageDialog::SetMessage(const QString& text, int buttonSet)
{
    set_ = buttonSet;
    label_->setText(text);
    for (auto* b : {yes_, ok2_, ok1_, no_, cancel_}) {
        b->hide();
        b->setDefault(false);
    }
    if (buttonSet == 0) {
        ok1_->show();
        ok1_->setDefault(true);
    } else if (buttonSet == 1) {
        ok2_->show();
        cancel_->show();
        ok2_->setDefault(true);
    } else if (buttonSet == 2) {
        yes_->show();
        no_->show();
        yes_->setDefault(true);
    }
}

void MessageDialog::resizeEvent(QResizeEvent* event)
{
    panel_->move(width() / 2 - panel_->width() / 2, height() / 2 - panel_->height() / 2);
    QDialog::resizeEvent(event);
}

void MessageDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // QDialog would end with 0 on Escape, which is not a Result. Set 2 has no Cancel, so
        // Escape answers No there; a set with Ok alone answers Ok.
        done(set_ == 2 ? kNo : set_ == 1 ? kCancel : kOk);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        done(set_ == 2 ? kYes : kOk);
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace manualupdates
