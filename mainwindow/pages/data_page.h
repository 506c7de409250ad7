// The data page of the tools ("TabData"): the data function (save, load,
// send to the second station, move), the selection (all, the display
// selection, a limited area, the date), the kinds of objects, "Execute"
// and "File Info".  The run itself is routes::BackupRestore.
#pragma once

#include "bridge/program/data_copy.h"
#include "routes/backup_restore.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace bridge {
class MainProgram;
}

namespace mainwindow {

class DataPage final : public QWidget {
    Q_OBJECT
public:
    struct Host {
        // The save and open dialogs in a folder with a file filter
        // ("Skarnelo data|*.zip" ...); nothing when cancelled.
        std::function<std::optional<QString>(const QString& folder, const QString& filter)> saveFile;
        std::function<std::optional<QString>(const QString& folder, const QString& filter)> openFile;
        // The picked area (1/10000 minute: south, north, west, east); nothing
        // when none was drawn yet, and then the chart mouse is asked for one.
        std::function<std::optional<std::array<std::int32_t, 4>>()> pickedArea;
        std::function<void()> requestArea;
        // What the window shows beside the choices.
        std::function<bridge::DataCopyContext()> context;
        // A "Data info" text file in the report viewer.
        std::function<void(const QString& path)> showInfoFile;
        // The boxes and questions of the run.
        routes::IBackupHost* boxes = nullptr;
    };

    DataPage(bridge::MainProgram& program, Host host, QWidget* parent = nullptr);
    ~DataPage() override;

    void rgDataDataClick(int item);
    void rbDataAllClick();
    void UpdateDataCopyChoices();
    // Runs the chosen function; the result of the run (0 when nothing ran).
    int btnDataExecuteClick();
    void btnDataInfoClick();

    bridge::DataCopyPanel& panel() { return panel_; }
    QListWidget* kinds() const { return kinds_; }
    QDateEdit* copyFrom() const { return copyFrom_; }
    routes::BackupRestore* lastRun() const { return run_.get(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void show(const bridge::DataCopyChoices& c);
    // "Area": OK starts the area's drawing on the chart.
    void askForArea();

    bridge::MainProgram& program_;
    Host host_;
    bridge::DataCopyPanel panel_;
    QButtonGroup* functions_ = nullptr;
    QRadioButton *all_ = nullptr, *shown_ = nullptr;
    QCheckBox* area_ = nullptr;
    QDateEdit* copyFrom_ = nullptr;
    QListWidget* kinds_ = nullptr;
    std::unique_ptr<routes::BackupRestore> run_;
    bool showing_ = false;
    bool areaAsked_ = false;
};

}  // namespace mainwindow
