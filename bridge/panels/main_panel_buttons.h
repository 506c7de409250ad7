// The small buttons of the main panel and the marker panels as model state:
// relative target vectors, the distance unit of the cursor readout and of
// the two range markers, the alarm list's "Show" button, the ETA panel's
// speed choice and target waypoint, and the tide button.  Each handler
// changes a program value or a setting and says what follows; the window's
// controls bind to the state published through `changed`.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <memory>

namespace bridge {

class MainProgram;
class RouteMonitor;

// The unit button and value text of one range marker (`btnVRM1` / `txVRM1`).
struct RangeMarkerUnit {
    bool metres = false;  // the unit flag, NM at start
    QString text = QStringLiteral("0.0");
    QString caption = QStringLiteral("NM");
    bool clicked = false;  // the hint follows the unit once the button was used
};

class MainPanelButtons final : public QObject {
    Q_OBJECT
public:
    struct Bindings {
        // The cursor readout's unit flag (`TForm1.RangeInMetres`).
        std::function<bool()> rangeInMetres;
        std::function<void(bool metres)> setRangeInMetres;
        // The range of VRM n (`KbdValueA` / `KbdValueB`, NM).
        std::function<double(int n)> vrmRange;
        // The unit choice the VRM knob formats with.
        std::function<void(int n, bool metres)> setVrmMetres;
        // "AuxText" n of the selected language (the unit hints).
        std::function<QString(int n)> auxText;
        // The alarm list: the button's state, the list shown or hidden.
        std::function<void(bool down)> setAlertButtonDown;
        std::function<void(bool visible)> setAlarmListVisible;
        // `wp_eta_curr` toggled (the settings handler).
        std::function<void()> toggleEtaAtPresentSpeed;
        std::function<bool()> etaAtPresentSpeed;
        // The monitored route (`Route1`) and its monitor.
        std::function<RouteMonitor*()> monitor;
        std::function<int()> route1Count;
        std::function<void()> chartRedraw;
        // Something drawn on the chart changed (target vectors).
        std::function<void()> overlayRedraw;
    };

    explicit MainPanelButtons(Bindings bindings, QObject* parent = nullptr);

    // `ckAisRelCrs` ("Relative COG vectors"): the target vectors show the
    // motion relative to the own ship.
    void ckAisRelCrsClick(bool on);
    bool relativeVectors() const { return relativeVectors_; }

    // `btnBearNmClick` (`btnBearNm`, `btnBearNm2`); the cursor distance
    // (`txCursVRM`) then shows "---" until the pointer moves.
    void btnBearNmClick();
    // The hint of the unit buttons by their unit ("AuxText" 1 or 2) once
    // they were used; empty before (the language's own hint stands).
    QString bearNmHint() const;

    // `btnVRM1Click` / `btnVRM2Click` (n = 1, 2).
    void btnVRMClick(int n);
    // The VRM knob turned: its text and unit as the knob formatted them.
    void vrmShown(int n, const QString& text, const QString& unit);
    const RangeMarkerUnit& vrm(int n) const { return vrm_[std::size_t(n == 2 ? 1 : 0)]; }
    QString vrmHint(int n) const;

    // `btnAlertClick`: down shows the alarm list, up hides it and the
    // anti-grounding alerts dialog.
    void btnAlertClick(bool down);

    // `pnETAClick`: ETA by present or planned speed.
    void pnETAClick();
    // `boxETAClick` ("To WP"): the ETA target steps to the next stop or the
    // final waypoint.
    void boxETAClick();

    // `btnTideClick`; `sender`: the user pressed it (the chart is redrawn).
    bool btnTideClick(bool sender);

    // Window side: the anti-grounding alerts dialog hidden; the tide window
    // shows the tide port nearest to the chart centre (false when there is
    // none; `refresh`: the main view is drawn again).
    std::function<void()> hideAlertsDialog;
    std::function<bool(bool refresh)> showNearestTidePort;

    // The texts of the unit hints: "AuxText" 1 with metres, 2 with NM.
    QString unitHint(bool metres) const;

signals:
    void changed();
    // The cursor's distance unit changed: its text shows "---" until the
    // pointer moves again.
    void bearNmClicked();

private:
    Bindings b_;
    bool relativeVectors_ = false;
    bool bearNmClicked_ = false;
    std::array<RangeMarkerUnit, 2> vrm_;
};

// The buttons bound to the running program.
std::unique_ptr<MainPanelButtons> MakeMainPanelButtons(MainProgram& program);

}  // namespace bridge
