// "Manual Update": the stay-on-top strip along the bottom of the chart area
// in which the mariner reviews and makes manual chart updates.  On the left
// the update history of one chart database, on the right six pages without
// tabs (Initial, Attributes, Metrics, Add, FromMariner, MultiAttribute) that
// the manager switches between.  The form owns the one manager, forwards
// every control's event to it and shows the manager's state again after
// each one.
#pragma once

#include "manualupdates/forms/mu_dialogs.h"
#include "manualupdates/manual_update_manager.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace manualupdates {

class ManualUpdateForm : public QWidget {
    Q_OBJECT
public:
    // What the form needs of the main window.
    struct MainWindowHooks {
        std::function<void(bool)> setChartSetListEnabled;  // the chart-set list while the form shows
        std::function<QRect()> chartArea;                  // where the form docks (screen rectangle)
        std::function<void()> requestChartRedraw;          // after a history selection and Highlight
    };

    ManualUpdateForm(IManualUpdateHost& host, platform::RegistryStore& registry, QWidget* parent = nullptr);
    ~ManualUpdateForm() override;

    ManualUpdateManager& manager() { return *manager_; }
    // The dialogs the manager shows instead of the form's own (null: the
    // form's own, laid over its pages). Kept on purpose for the form tests
    // and the history bench, which answer the form's questions themselves;
    // the program always uses the form's own.
    void setDialogs(IManualUpdateDialogs* dialogs);
    void setHooks(MainWindowHooks hooks) { hooks_ = std::move(hooks); }
    // A copy of the main window's service mode: Reject only in service mode.
    void setServiceMode(bool on);

    // A click on the chart: used (true) only while the Metrics page shows.
    bool SetMetricsPoint(const chartengine::GeoPoint& position);
    // An object picked on the chart: the one Modify and Delete act on.
    void ObjectPicked(const ObjectId& id);
    // A dataset was removed with its manual updates (the chart library).
    void DatasetRemoved(const std::string& database, const ObjectId& dataset);
    // Shows the manager's state in the controls.
    void sync();

    // The history tree's item of a node (for tests and the main window).
    QTreeWidgetItem* historyItem(const HistoryNode* node) const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Dialogs;
    class DialogsProxy;

    void build();
    QWidget* buildInitialPage();
    QWidget* buildAttributesPage();
    QWidget* buildMetricsPage();
    QWidget* buildAddPage();
    QWidget* buildNoticePage();
    QWidget* buildMultiPage();
    // Runs a manager operation and shows the result.
    void act(const std::function<void()>& operation);
    void syncHistory();
    void syncAttributes();
    void syncMetrics();
    void syncAdd();
    void syncNotice();
    // Where the right-hand pages stand, in the form's own coordinates.
    QRect rightPagesRect() const;

    std::unique_ptr<Dialogs> ownDialogs_;
    std::unique_ptr<DialogsProxy> proxy_;
    std::unique_ptr<ManualUpdateManager> manager_;
    MainWindowHooks hooks_;
    bool syncing_ = false;
    std::uint64_t historyShown_ = 0, typesShown_ = 0;

    // Left: the history.
    QWidget* panelHistory_;
    QComboBox* comboDatabase_;
    QTreeWidget* treeHistory_;
    QPushButton *btnReject_, *btnHighlight_;
    QStackedWidget* pages_;
    // Initial.
    QPushButton *btnAddNew_, *btnMetricsEdit_, *btnAttributesEdit_, *btnDelete_;
    QPlainTextEdit* memo_;
    // Attributes.
    QLabel* lblAttrCaption_;
    QWidget* panelComplex_;
    QTreeWidget* treeComplex_;
    QComboBox* comboComplex_;
    QPushButton *btnComplexAdd_, *btnComplexDel_;
    QListWidget* listAttributes_;
    QLineEdit* editValue_;
    QComboBox* comboValue_;
    QPushButton* btnValueEdit_;
    QPushButton *btnAttrSave_, *btnAttrCancel_;
    // Metrics.
    QTableWidget* grid_;
    QPushButton *btnMetricsSave_, *btnMetricsCancel_;
    // Add.
    QTreeWidget* treeTypes_;
    QRadioButton *radioPoint_, *radioLine_, *radioArea_;
    QPushButton *btnAddOk_, *btnAddCancel_, *btnAddFind_;
    QLineEdit* editFind_;
    QCheckBox* checkFromNotice_;
    // FromMariner.
    QComboBox *comboNoticeDatabase_, *comboAgency_, *comboChart_;
    QLineEdit *editNotice_, *editAgencyName_;
    QPushButton *btnNoticeShow_, *btnNoticeOk_, *btnNoticeCancel_;
    // MultiAttribute.
    QLabel* lblMultiCaption_;
    QListWidget *listAvailable_, *listSelected_;
    QPushButton *btnMultiAdd_, *btnMultiRemove_, *btnMultiOk_, *btnMultiCancel_;
};

}  // namespace manualupdates
