// The page "Track Control": the track-control autopilot's port, the
// conditions for starting track control, the default legs of a new route and
// the limits of turn radius, wheel-over line, rate of turn, waypoint times
// and sensor differences. Every value but the port lives in the record only.
#pragma once

#include "core/setup_rec.h"

#include <QWidget>

class QComboBox;
class QLineEdit;
class QSpinBox;

namespace setup {

class TrackPage : public QWidget {
    Q_OBJECT
public:
    explicit TrackPage(core::SetupRec& rec, QWidget* parent = nullptr);

    void LoadFromRecord();

signals:
    // The track-control port changed: the "Nmea Data" page redraws.
    void trackPortChanged();

private:
    QSpinBox* AddSpin(const char* name, std::size_t offset, int lo, int hi);

    core::SetupRec& rec_;
    bool loading_ = false;
    QSpinBox* seTurnStd_ = nullptr;
    QSpinBox* seRadiusMin_ = nullptr;
    QSpinBox* seTrackPort_ = nullptr;
    QSpinBox* udRotMax_ = nullptr;
    QLineEdit* edRotMax_ = nullptr;
    QComboBox* cbLaneDelta_ = nullptr;
    QComboBox* cbWpWarning_ = nullptr;
    struct Spin {
        QSpinBox* box;
        std::size_t offset;
    };
    std::vector<Spin> spins_;
};

}  // namespace setup
