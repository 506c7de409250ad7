// The chart update panel: the mariner chooses a chart database and an
// update medium (an S-57 exchange set with new editions or update files),
// applies it, answers the importer's questions with Continue / Skip / Stop,
// and moves the main chart to an object the update touched.  The main window
// binds the host functions (chart manager and main view).
#pragma once

#include "catalogue/chart_update.h"

#include <QDialog>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace catalogue {

// The prompt shown while updating: Continue (Enter, 1), Skip (Esc, 2), Stop (3).
class UpdateMsgDlg : public QDialog {
    Q_OBJECT
public:
    explicit UpdateMsgDlg(QWidget* parent = nullptr);
    QLabel* txInfo() const { return txInfo_; }
    QPushButton* button(int result) const;  // 1, 2, 3

protected:
    void reject() override { done(2); }

private:
    QLabel* txInfo_ = nullptr;
    QPushButton* buttons_[3] = {};
};

struct ChartUpdateHost {
    // ";"-separated names of the active chart databases.
    std::function<std::string()> databaseNames;
    // Reloads a database in all chart views.
    std::function<void(const std::string&)> reloadDatabase;
    // Highlights an object (GUID text) in the main view and moves there.
    std::function<void(const std::string&)> goToObject;
    // Asks the main view to repaint.
    std::function<void()> requestRepaint;
    // A plain message box (caption, text, warning icon).
    std::function<void(const QString&, const QString&, bool)> message;
    // The prompt's answer: 1 Continue, 2 Skip, 3 Stop (empty = the real prompt).
    std::function<int(const QString&)> prompt;
    // Shows the real prompt and waits for its answer (empty = its `exec`).
    std::function<int(QDialog&)> waitForPrompt;
    // The update medium's folder the navigator chooses, empty when
    // cancelled (empty = the system's folder dialog).
    std::function<QString(QWidget* parent, const QString& caption, const QString& folder)> chooseFolder;
    // The main window's chart area (screen rectangle): the panel is placed
    // along its bottom left, as wide as it, each time it shows.
    std::function<QRect()> chartArea;
    // A message of the current language file (section, number, flags); when
    // set, a finished update shows message 107 of section "C-Map".
    std::function<void(const QString&, int, int)> languageMessage;
};

class ChartUpdatePanel : public QWidget {
    Q_OBJECT
public:
    ChartUpdatePanel(std::shared_ptr<chartengine::ChartSetService> service, ChartUpdateHost host,
                     QWidget* parent = nullptr);

    void FormShow();
    void FormHide();
    // The chosen database.
    void DatabaseChanged(const QString& name);
    // Applies the medium in the path box to the chosen database.
    void ApplyUpdates();
    // The importer's question (state 2 errors, 8 warnings): 0 continue, 1 skip, 2 stop.
    int S57UpdatesProgress(int state, const QString& text, const QString& dataset);
    // The update's result: -1 nothing, below -1 an error, 0 or more done.
    void S57Updates(int result, const QString& error = {});
    // Moves the main chart to an object.
    void GoToFrame(const QString& guid);

    bool viewMoved() const { return viewMoved_; }
    void clearViewMoved() { viewMoved_ = false; }
    const QString& databaseName() const { return databaseName_; }
    QComboBox* databases() const { return databases_; }
    QLineEdit* pathEdit() const { return path_; }
    QTreeWidget* objects() const { return objects_; }
    QLabel* status() const { return status_; }
    UpdateMsgDlg* prompt() const { return prompt_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::shared_ptr<chartengine::ChartSetService> service_;
    ChartUpdater updater_;
    ChartUpdateHost host_;
    QString databaseName_;
    bool viewMoved_ = false;
    bool updated_ = false;
    QComboBox* databases_ = nullptr;
    QLineEdit* path_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* apply_ = nullptr;
    QTreeWidget* objects_ = nullptr;
    QLabel* status_ = nullptr;
    UpdateMsgDlg* prompt_ = nullptr;
};

}  // namespace catalogue
