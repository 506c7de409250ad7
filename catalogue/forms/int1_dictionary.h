// The "INT-1 Dictionary" window: the object-class acronyms of the chart
// database beside their descriptions, so that the mariner can look up the
// abbreviations of the chart and the object inspector.  The heading row
// ("INT-1", "Describtion") stays in view; each show lists the acronyms afresh.
#pragma once

#include "chart/map_manager.h"

#include <QTableWidget>
#include <QWidget>

#include <functional>
#include <vector>

namespace catalogue {

class IInt1DictionaryHost {
public:
    virtual ~IInt1DictionaryHost() = default;
    // The chart manager's acronym list; false when there is none.
    virtual bool acronyms(std::vector<chart::TMapAcronym>& out) = 0;
    virtual int mainWindowHeight() const = 0;
    virtual int chartPanelWidth() const = 0;
};

// The host over a chart manager (null: no acronyms).
class ManagerInt1Host final : public IInt1DictionaryHost {
public:
    ManagerInt1Host(chart::MapManager* manager, std::function<int()> height, std::function<int()> width)
        : manager_(manager), height_(std::move(height)), width_(std::move(width))
    {}
    bool acronyms(std::vector<chart::TMapAcronym>& out) override;
    int mainWindowHeight() const override { return height_ ? height_() : 0; }
    int chartPanelWidth() const override { return width_ ? width_() : 0; }

private:
    chart::MapManager* manager_;
    std::function<int()> height_, width_;
};

class Int1Dictionary final : public QWidget {
    Q_OBJECT
public:
    explicit Int1Dictionary(IInt1DictionaryHost& host, QWidget* parent = nullptr);

    QTableWidget& grid() { return *grid_; }
    // Places the window and fills the grid (the show handler).
    void FormShow();

protected:
    void showEvent(QShowEvent* event) override;

private:
    IInt1DictionaryHost& host_;
    QTableWidget* grid_;
};

}  // namespace catalogue
