// The two small dialogs of the manual updates: "Modified By", which asks who
// makes an update and remembers the names (respondents.h), and the
// borderless message box with its three button sets.
#pragma once

#include "manualupdates/respondents.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace manualupdates {

class RespondentDialog : public QDialog {
    Q_OBJECT
public:
    RespondentDialog(platform::RegistryStore& registry, QWidget* parent = nullptr);

    // The stored names into the list, the one used last selected.
    void LoadRespondents();
    QString RespondentName() const { return respondentName_; }
    QComboBox* list() const { return list_; }
    QPushButton* okButton() const { return ok_; }

    // Shows the message of an empty name (a message box; tests replace it).
    std::function<void(const QString&)> onMessage;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void okClicked();

    RespondentList respondents_;
    QWidget* panel_;
    QComboBox* list_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString respondentName_;
};

class MessageDialog : public QDialog {
    Q_OBJECT
public:
    // Modal results as the caller reads them.
    enum Result { kOk = 1, kCancel = 2, kYes = 6, kNo = 7 };

    explicit MessageDialog(QWidget* parent = nullptr);
    // Button sets: 0 Ok, 1 Ok and Cancel, 2 Yes and No, other: none.
    void SetMessage(const QString& text, int buttonSet);
    QLabel* label() const { return label_; }
    QPushButton* button(Result r) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* panel_;
    QLabel* label_;
    QPushButton *yes_, *ok2_, *ok1_, *no_, *cancel_;
    int set_ = 0;
};

}  // namespace manualupdates
