// The "Enter position" window: degrees, minutes and thousandths of latitude
// and longitude with their hemisphere boxes and one OK button whose caption
// follows the entry's stage (centre, place the point, close the object).
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include <functional>
#include <optional>

#include "bridge/editing/position_entry.h"

namespace dialogs {

class PositionDialog final : public QWidget {
    Q_OBJECT
public:
    explicit PositionDialog(bridge::PositionEntry& entry, QWidget* parent = nullptr);

    // Shown with the main view's centre in the fields.
    void showAt(const core::GeoPoint& centre);
    // The main view's centre, which the fields take whenever the dialog
    // shows (by its button or its keys); none while the chart is not up.
    std::function<std::optional<core::GeoPoint>()> chartCentre;
    void OKBtnClick();

    QLineEdit& edit(bridge::PositionEntry::Field f) { return *edits_[f]; }
    QComboBox& northSouth() { return *edNS_; }
    QComboBox& eastWest() { return *edEW_; }
    QPushButton& okButton() { return *ok_; }
    QLabel& message() { return *message_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fromEntry();
    void caption();

    bridge::PositionEntry& entry_;
    QLineEdit* edits_[bridge::PositionEntry::FieldCount];
    QComboBox* edNS_;
    QComboBox* edEW_;
    QPushButton* ok_;
    QLabel* message_;
    bool filling_ = false;
};

}  // namespace dialogs
