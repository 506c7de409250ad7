// The log page of the tools ("TabLog"): the log date and hour, the report
// buttons ("20 min.", "Details", "Noon", "12 h. ENC use"), the replay button,
// the AIS database and the removal of old log data.  The reports open in the
// report viewer ("DlgFileEdit").
#pragma once

#include <QWidget>

#include <functional>

class QComboBox;
class QDateEdit;
class QPushButton;

namespace bridge {
class VoyageReports;
}

namespace mainwindow {

class LogPage final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        // Shows a written report file in the viewer (read-only; ENC log flag).
        std::function<void(const QString& path, bool encLog)> showReport;
        // The replay button went down or up.
        std::function<void(bool)> replay;
        // The AIS database dialog.
        std::function<void(bool down)> aisDatabase;
        // The Yes/No question before old data is removed.
        std::function<bool()> confirmDelete;
    };

    LogPage(bridge::VoyageReports& reports, Actions actions, QWidget* parent = nullptr);

    void dtLogDateChange();
    void btnLogLogClick();
    void btnLogNoonClick();
    void btnLogDetailClick();
    void btn12hENCClick();
    void btnLogDeleteClick();
    // The replay button follows replay mode (the dialog can end it).
    void setReplayDown(bool down);

    QDateEdit* logDate() const { return date_; }
    QComboBox* logHour() const { return hour_; }

private:
    bridge::VoyageReports& reports_;
    Actions actions_;
    QDateEdit* date_ = nullptr;
    QComboBox* hour_ = nullptr;
    QPushButton *log20_ = nullptr, *detail_ = nullptr, *noon_ = nullptr, *replay_ = nullptr;
};

}  // namespace mainwindow
