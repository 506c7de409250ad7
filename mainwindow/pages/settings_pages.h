// The mariner's settings on the tools' page control ("ToolDlg"): the safety
// page ("TabSafety": contours, look-ahead, CPA limits, alarm switches), the
// own-ship page ("TabBoat": off-centre and re-centring, vector, AIS range
// and track, wheel-over), the chart page ("TabChart": the layer list, the
// display sets, S-52 or INT-1, the symbol size) and the setup page
// ("TabSetup": draught, time zone, language, hints, alarm volume, the
// setup and auxiliary lists, the position offset).  Besides them: the
// chart-set list of the main panel, the dead-reckoning up-downs shown with
// the dead-reckoning panel, the position-offset panel, the F1/F2 panel and
// the "CPA alarm disabled !" notice.
//
// Every control calls its handler of bridge::SettingsHandlers, and every
// change the handlers publish is shown again in all controls, so a value
// set by a key, the tool bar or a rule between controls shows at once.
#pragma once

#include "bridge/presentation/chart_sets.h"

#include <QObject>

#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QWidget;

namespace bridge {
class MainProgram;
class SettingsHandlers;
}  // namespace bridge

namespace mainwindow {

class MainWindow;

class SettingsPages final : public QObject {
    Q_OBJECT
public:
    // Builds the pages, puts them in front of the tools' other pages and
    // binds the chart-set list of the main window.
    SettingsPages(MainWindow& window, bridge::MainProgram& program);

    // For the tests: the chart page and the panels over the chart.
    QWidget* chartPage() const { return chart_; }
    QWidget* drPanel() const { return dr_; }
    QWidget* offsetPanel() const { return offset_; }
    QWidget* scrollPanel() const { return scroll_; }
    QWidget* radarPanel() const { return radar_; }

    // The handlers' state and the settings record into every control.
    void refresh();

    // `cmbSetupChange` / `cmbAuxChange`: the list returns to item 0.
    void cmbSetupChange(int item);
    void cmbAuxChange(int item);
    // `btnScrollOffClick` ("AUTO"): the chart follows the ship again while
    // positions come in; the scroll panel goes.
    void btnScrollOffClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSafety();
    void buildBoat();
    void buildChart();
    void buildSetup();
    void buildPanels();
    void buildScrollAndRadar();
    // Centres the chart on a point of the map area in halves of its width
    // and height (0 edge, 1 centre, 2 far edge), then hides the scroll panel.
    void scrollTo(int x, int y);
    void refreshRadarPanel();
    void bindChartSets();
    void chartSetChanged(int row);
    void refreshChart();
    void refreshPanels();
    void showDeadReckoning(bool shown);
    // The panels that stand over the chart at its right edge (dead
    // reckoning, CPA alarm off, radar overlay) where they belong in the
    // chart's present size: placed when shown and whenever it resizes.
    void placeChartPanels();

    MainWindow& window_;
    bridge::MainProgram& program_;
    bridge::SettingsHandlers& h_;
    QWidget *safety_ = nullptr, *boat_ = nullptr, *chart_ = nullptr, *setup_ = nullptr;

    // Safety page.
    QComboBox *cbSafety_ = nullptr, *cbShallow_ = nullptr, *cbDeep_ = nullptr, *cbFwd_ = nullptr, *cbSector_ = nullptr,
              *cbCpaTime_ = nullptr, *cbCpaDist_ = nullptr;
    QCheckBox *ckCpaShow_ = nullptr, *ckAlarmWp_ = nullptr, *ckWorld_ = nullptr, *ckCaution_ = nullptr,
              *ckResare_ = nullptr, *ckPossible_ = nullptr, *ckNoCpa_ = nullptr;
    // Own-ship page.
    QSlider *tbBoatOff_ = nullptr, *tbBoatSens_ = nullptr;
    QComboBox *cbVector_ = nullptr, *cmbAisRange_ = nullptr, *cmbAisTrack_ = nullptr;
    QCheckBox *ckShipsign_ = nullptr, *ckAisActive_ = nullptr;
    QSpinBox* udWheelover_ = nullptr;
    QLabel* edWheelover_ = nullptr;
    // Chart page.
    QListWidget* cklChart_ = nullptr;
    QRadioButton* rbSets_[4] = {};
    QPushButton *btnS52_ = nullptr, *btnInt1_ = nullptr;
    QSpinBox* udXfact_ = nullptr;
    QLabel* edXfact_ = nullptr;
    // Setup page.
    QSpinBox *udDraught_ = nullptr, *udTimeZone_ = nullptr, *udMiniSpeed_ = nullptr;
    QLabel *edDraught_ = nullptr, *edTimeZone_ = nullptr;
    QComboBox *cmbSetup_ = nullptr, *cmbAux_ = nullptr, *cmbLanguage_ = nullptr;
    QCheckBox* ckHints_ = nullptr;
    QSlider* tbVolume_ = nullptr;
    QPushButton* btnPosOffset_ = nullptr;
    // Small panels.
    QWidget *dr_ = nullptr, *offset_ = nullptr, *f1f2_ = nullptr, *cpaOff_ = nullptr;
    QSpinBox *udDRcrs_ = nullptr, *udDRspd_ = nullptr;
    QLineEdit *edDRcrs_ = nullptr, *edDRspd_ = nullptr, *mePosOffsN_ = nullptr, *mePosOffsE_ = nullptr;
    QRadioButton *rbF1_ = nullptr, *rbF2_ = nullptr;
    QComboBox* cbF1F2_ = nullptr;
    QWidget *scroll_ = nullptr, *radar_ = nullptr;
    // The chart's widget, as the panels over it are placed on it (kept here:
    // its events still come while the window is being taken down).
    QWidget* canvas_ = nullptr;
    QSlider *slRadarHiLi_ = nullptr, *slRadarTrans_ = nullptr;
    // The chart-set list as last applied.
    std::vector<bridge::ChartSetEntry> sets_;
    bool refreshing_ = false;
};

}  // namespace mainwindow
