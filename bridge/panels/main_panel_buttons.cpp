/*
 * Carries out the panel's button clicks through the bound functions and keeps the unit and hint
 * state of the markers. Each binding is tested before it is called, so an unset one just drops its
 * effect. Handlers that alter what the panel shows end with changed, after the new values are in
 * place.
 */
#include "bridge/panels/main_panel_buttons.h"

#include "bridge/routes/route_monitor.h"
#include "core/formatting.h"

#include <string>
#include <utility>

namespace bridge {

MainPanelButtons::MainPanelButtons(Bindings bindings, QObject* parent) : QObject(parent), b_(std::move(bindings)) {}

QString MainPanelButtons::bearNmHint() const
{
    return bearNmClicked_ ? unitHint(b_.rangeInMetres && b_.rangeInMetres()) : QString();
}

QString MainPanelButtons::vrmHint(int n) const { return vrm(n).clicked ? unitHint(vrm(n).metres) : QString(); }

QString MainPanelButtons::unitHint(bool metres) const
{
    // Text 1 is for metres and 2 for NM; a missing text falls back to English.
    QString text = b_.auxText ? b_.auxText(metres ? 1 : 2) : QString();
    // "!" stands for a key the language file lacks.
    if (text.isEmpty() || text == QStringLiteral("!"))
        text = metres ? QStringLiteral("Distance in metres (click for NM)")
                      : QStringLiteral("Distance in NM (click for metres)");
    return text;
}

void MainPanelButtons::ckAisRelCrsClick(bool on)
{
    if (on == relativeVectors_) return;
    relativeVectors_ = on;
    if (b_.overlayRedraw) b_.overlayRedraw();
    emit changed();
}

void MainPanelButtons::btnBearNmClick()
{
    // The cursor's unit lives behind the bindings, not here; an unset getter counts as NM.
    const bool metres = !(b_.rangeInMetres && b_.rangeInMetres());
    if (b_.setRangeInMetres) b_.setRangeInMetres(metres);
    bearNmClicked_ = true;
    emit bearNmClicked();
    emit changed();
}

void MainPanelButtons::btnVRMClick(int n)
{
    if (n != 1 && n != 2) return;
    RangeMarkerUnit& v = vrm_[std::size_t(n - 1)];
    v.metres = !v.metres;
    v.clicked = true;
    if (b_.setVrmMetres) b_.setVrmMetres(n, v.metres);
    std::string text;
    // The caption follows the unit FormatDistance reports back, not the flag that was asked for.
    const bool metresUsed = core::FormatDistance(v.metres, b_.vrmRange ? b_.vrmRange(n) : 0.0, text);
    v.text = QString::fromStdString(text);
    v.caption = metresUsed ? QStringLiteral("m.") : QStringLiteral("NM");
    emit changed();
}

void MainPanelButtons::vrmShown(int n, const QString& text, const QString& unit)
{
    if (n != 1 && n != 2) return;
    RangeMarkerUnit& v = vrm_[std::size_t(n - 1)];
    v.text = text;
    // An empty unit keeps the caption already shown.
    if (!unit.isEmpty()) v.caption = unit;
    emit changed();
}

void MainPanelButtons::btnAlertClick(bool down)
{
    if (b_.setAlertButtonDown) b_.setAlertButtonDown(down);
    if (b_.setAlarmListVisible) b_.setAlarmListVisible(down);
    if (!down && hideAlertsDialog) hideAlertsDialog();
    emit changed();
}

void MainPanelButtons::pnETAClick()
{
    if (b_.toggleEtaAtPresentSpeed) b_.toggleEtaAtPresentSpeed();
    emit changed();
}

void MainPanelButtons::boxETAClick()
{
    RouteMonitor* m = b_.monitor ? b_.monitor() : nullptr;
    const int count = b_.route1Count ? b_.route1Count() : 0;
    // With at least one waypoint, last cannot become -1.
    if (!m || count <= 0) return;
    const int last = count - 1;
    const int n = m->NextStopWaypoint();
    // When the next stop is the final waypoint and already the target, there is nothing to step
    // to, so the click switches the speed choice instead.
    if (n == last && m->EtaWpIndex == last) {
        pnETAClick();
        return;
    }
    // With 10 waypoints and the next stop at 4, clicks take the target from 9 to 4, then back to
    // 9.
    m->EtaWpIndex = n != m->EtaWpIndex ? n : last;
    if (b_.chartRedraw) b_.chartRedraw();
    emit changed();
}

bool MainPanelButtons::btnTideClick(bool sender) { return showNearestTidePort && showNearestTidePort(sender); }

}  // namespace bridge
