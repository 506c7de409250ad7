// The tide window: one day's tide curve of a tide port, the day's high and
// low water and the tide height now; the officer picks the date and the
// upper limit of the vertical scale.
#pragma once

#include "catalogue/tide_day.h"
#include "platform/clock.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QWidget>

#include <functional>

namespace catalogue {

// The curve of one day, drawn by the window itself.
class TideCurve final : public QWidget {
    Q_OBJECT
public:
    explicit TideCurve(QWidget* parent = nullptr);
    void setDay(const TideDay* day)
    {
        day_ = day;
        update();
    }
    // 0: automatic scaling, else the upper limit in metres (lower 0).
    void setScaleMaximum(int metres)
    {
        scaleMax_ = metres;
        update();
    }
    // The height and the minute of the day under a horizontal position.
    bool valueAt(int x, double& height, int& minuteOfDay) const;

signals:
    void pointed(double height, int minuteOfDay);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QRectF plotRect() const;
    void verticalRange(double& lo, double& hi) const;

    const TideDay* day_ = nullptr;
    int scaleMax_ = 0;
};

class ITideWindowHost {
public:
    virtual ~ITideWindowHost() = default;
    virtual int mainWindowHeight() const = 0;
    // The language's tide-window title text.
    virtual std::string titleText() const = 0;
    virtual void arrangePanels() = 0;
    // The pointer: where it was on the chart, and moves (none in tests).
    virtual QPoint pointerPosition() const = 0;
    virtual void movePointer(const QPoint& global) = 0;
};

class TideWindow final : public QWidget {
    Q_OBJECT
public:
    TideWindow(platform::IClock& clock, ITideWindowHost& host, QWidget* parent = nullptr);

    // Shows the window for a port (nothing for none) and computes its day.
    void ShowPort(chartengine::TidesPortPtr port);
    void Calculate();
    void stepDate(int days);

    const TideDay& day() const { return day_; }
    QDateEdit& date() { return *m_dtpDate_; }
    QSlider& scale() { return *m_trbMaxScale_; }
    QLabel& scaleText() { return *m_pnlScale_; }
    QLabel& highWater() { return *m_pnlMaxTide_; }
    QLabel& lowWater() { return *m_pnlMinTide_; }
    QLabel& readoutTime() { return *m_pnlCurTime_; }
    QLabel& readoutHeight() { return *m_pnlCurTide_; }
    TideCurve& curve() { return *m_axTide_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    platform::IClock& clock_;
    ITideWindowHost& host_;
    chartengine::TidesPortPtr port_;
    TideDay day_;
    QPoint savedPointer_;
    bool calculating_ = false;
    TideCurve* m_axTide_;
    QSlider* m_trbMaxScale_;
    QLabel* m_pnlScale_;
    QLabel* m_pnlMaxTide_;
    QLabel* m_pnlMinTide_;
    QLabel* m_pnlCurTime_;
    QLabel* m_pnlCurTide_;
    QDateEdit* m_dtpDate_;
    QPushButton* m_btnPrevDate_;
    QPushButton* m_btnNextDate_;
    QPushButton* m_btnClose_;
};

}  // namespace catalogue
