// The "Select by name/id" picker: a stay-on-top strip across the chart with
// a sorted drop-down of stored tracks, routes or lines and the buttons OK
// and Retour (a route read backwards).  Enter or Right arrow in the list is
// OK, Left arrow is Retour.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "routes/object_picker.h"

namespace dialogs {

class ObjectPickerDialog final : public QWidget {
    Q_OBJECT
public:
    ObjectPickerDialog(routes::ObjectPicker& picker, QWidget* parent = nullptr);

    // Lists the objects of a kind (1 tracks, 2 routes, 3 lines) and shows the strip.
    void pick(std::uint16_t kind);
    // The route id to fall back to when OK is pressed with no line chosen.
    void setPendingDbId(std::int32_t id) { pendingDbId_ = id; }

    QComboBox& list() { return *lbListObj_; }
    QPushButton& okButton() { return *ok_; }
    QPushButton& retourButton() { return *retour_; }

signals:
    // After OK or Retour; the strip has hidden itself.
    void chosen(const routes::PickerOutcome& outcome);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void finish(bool retour);

    routes::ObjectPicker& picker_;
    QComboBox* lbListObj_;
    QPushButton* ok_;
    QPushButton* retour_;
    std::int32_t pendingDbId_ = 0;
};

}  // namespace dialogs
