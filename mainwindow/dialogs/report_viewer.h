// The report viewer ("Text Edit"): shows a report file of the "log" folder,
// saves it (optionally under another name) and prints it.  Printing puts
// the first eight lines on top of every page and 60 further lines below
// them, in Courier New 10 bold.  Without a printer the officer gets a box.
#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <optional>

class QPagedPaintDevice;
class QPrinter;

namespace dialogs {

// What the viewer needs from outside, replaceable in tests.
struct ReportViewerHost {
    // The save dialog: the chosen file, nothing when cancelled.
    std::function<std::optional<QString>(const QString& path)> chooseSaveFile;
    // The default printer, nullptr when there is none.
    std::function<std::unique_ptr<QPrinter>()> defaultPrinter;
    std::function<void(const QString& text)> errorBox;
    // Archives the ENC usage ring (after saving or printing that report).
    std::function<void()> archiveEncLog;
};

// The system's default printer, nullptr when none is installed.
std::unique_ptr<QPrinter> SystemDefaultPrinter();

class ReportViewer final : public QDialog {
    Q_OBJECT
public:
    explicit ReportViewer(ReportViewerHost host, QWidget* parent = nullptr);

    // Shows a report: the route listing editable at 755 x 400, the others
    // read-only at 550 x 400; `encLog` for the ENC use log.
    void showReport(const QString& path, bool editable, bool encLog);
    const QString& reportPath() const { return path_; }
    bool encLogShown() const { return encLog_; }

    QPlainTextEdit& memo() { return *memo_; }
    QPushButton& saveButton() { return *save_; }
    QPushButton& printButton() { return *print_; }
    QPushButton& cancelButton() { return *cancel_; }

    // Lays the lines out on pages; false when the device failed.
    static bool printLines(QPagedPaintDevice& device, const QStringList& lines, int* pages = nullptr);

    void OKBtnClick();
    void PrintBtnClick();

signals:
    void hidden();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void load();

    ReportViewerHost host_;
    QString path_;
    bool encLog_ = false;
    QPlainTextEdit* memo_;
    QPushButton* cancel_;
    QPushButton* save_;
    QPushButton* print_;
};

}  // namespace dialogs
