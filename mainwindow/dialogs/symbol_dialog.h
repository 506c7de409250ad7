// The "Mariner Objects" dialog (`TSymbDlg`): which stored symbols, lines
// and areas are shown (by dates or all), the symbol and line bars opened
// from it, the important line chosen from the object list and its point
// list printed.  The state lives in bridge::MarinerTools; the dialog binds
// its controls to it.
#pragma once

#include "bridge/editing/mariner_tools.h"

#include <QDialog>

#include <functional>

class QDateTimeEdit;
class QLabel;
class QPushButton;
class QRadioButton;

namespace dialogs {

// Days since 1899-12-30 (the settings' date-time values) and back.
QDateTime dateTimeFromDays(double days);
double daysFromDateTime(const QDateTime& t);

class SymbolDialog final : public QDialog {
    Q_OBJECT
public:
    SymbolDialog(bridge::MarinerTools& tools, core::SetupRec& setup, QWidget* parent = nullptr);

    // `FormShow`: the pickers take the settings; "Make, edit and print line
    // pos. list" only while a line is selected.
    void refresh();

    // The line's point list printed ("\log\line.txt") and shown (the caller
    // writes the file and opens the report viewer); false: nothing printed.
    std::function<bool(std::int32_t lineId)> printLine;

    QPushButton *btnShow = nullptr, *btnHide = nullptr, *btnEditSymb = nullptr, *btnEditLine = nullptr,
                *btnSelect = nullptr, *btnPrint = nullptr;
    QDateTimeEdit *TimeFrom = nullptr, *TimeTo = nullptr, *TimeAfter = nullptr;
    QRadioButton *rbSpan = nullptr, *rbLast = nullptr;

signals:
    // The tools changed what is shown or which bar is open.
    void toolsChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void enablePickers(bool on);

    bridge::MarinerTools& tools_;
    core::SetupRec& setup_;
    QLabel *lbFrom_ = nullptr, *lbTo_ = nullptr, *lbAfter_ = nullptr, *lbAll_ = nullptr;
    bool filling_ = false;
};

}  // namespace dialogs
