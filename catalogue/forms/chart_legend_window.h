// The "Chart legend" window: one tab per dataset shown in the main chart
// view and a grid of 19 rows on the chosen dataset.  Choosing a tab
// highlights that dataset on the main chart; the window asks for a chart
// redraw only when the highlighted dataset changes.
#pragma once

#include "catalogue/chart_legend.h"

#include <QTabBar>
#include <QTableWidget>
#include <QWidget>

#include <optional>

namespace catalogue {

class ILegendHost {
public:
    virtual ~ILegendHost() = default;
    virtual std::string presentationVersion() const = 0;
    // The main view's dataset highlight; null clears it.
    virtual void highlightDataset(const DatasetId* id) = 0;
    // `ChartRedrawReq`.
    virtual void requestChartRedraw() = 0;
    virtual void releaseLegendButton() = 0;
    virtual void forwardKey(int key, Qt::KeyboardModifiers modifiers) = 0;
    virtual int mainWindowHeight() const = 0;
    virtual int chartPanelWidth() const = 0;
};

class ChartLegendWindow final : public QWidget {
    Q_OBJECT
public:
    ChartLegendWindow(ILegendHost& host, QWidget* parent = nullptr);

    // The legend data list (the main window refills it).
    std::vector<TMapLegendData>& data() { return data_; }
    // Rebuilds the tabs and the grid (called by the main window while visible).
    void UpdateDataSets();
    void FillGrid(int tab);

    QTabBar& tabs() { return *tcDataSet_; }
    QTableWidget& grid() { return *grid_; }
    int datasetsShown() const { return datasets_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void highlight(const std::optional<DatasetId>& id);

    ILegendHost& host_;
    QTabBar* tcDataSet_;
    QTableWidget* grid_;
    std::vector<TMapLegendData> data_;
    int datasets_ = 0;
    bool filling_ = false;
    // What the main view was last asked to highlight (nullopt: nothing).
    std::optional<DatasetId> highlighted_;
};

}  // namespace catalogue
