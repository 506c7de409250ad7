// Where the program puts the mouse pointer: onto the buttons of every
// question box (25 px left of and 60 px below the last cursor position on
// the chart), back to the chart area's centre after a zoom or pan by mouse
// or keys (once the full redraw has run), and back inside the screen when it
// strays past the right edge.  Trackball users on the bridge find the next
// control under the pointer this way.
//
// Screen positions are global pixels.  The window tells where the chart area
// lies on the screen and where the cursor was last seen on the chart; without
// a window (tests, runs without an operator) the chart area is the main
// view's rectangle at the screen's origin.
#pragma once

#include "bridge/program/outside_effects.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

namespace bridge {

class PointerMoves;

// The program's message boxes: a question first moves the pointer onto the
// box's buttons, then the box shown by `inner` answers.
class QuestionPointerBoxes final : public IMessageBoxes {
public:
    QuestionPointerBoxes(IMessageBoxes* inner, PointerMoves& moves) : inner_(inner), moves_(moves) {}
    BoxAnswer show(const BoxRequest& box) override;
    void ask(const BoxRequest& box, QObject* context, std::function<void(BoxAnswer)> answered) override;
    void close(const QString& key) override
    {
        if (inner_) inner_->close(key);
    }
    IMessageBoxes* inner() const { return inner_; }

private:
    IMessageBoxes* inner_;
    PointerMoves& moves_;
};

class PointerMoves {
public:
    // Offset of the pointer before a question from the last cursor position.
    static constexpr QPoint kQuestionOffset{-25, 60};
    // The pointer is kept this far inside the screen's right edge.
    static constexpr int kRightMargin = 10;

    // pointer may be null (no pointer: every move is dropped).
    PointerMoves(IPointer* pointer, QSize screen);

    // The program's boxes with the question move in front of them.
    IMessageBoxes* wrap(IMessageBoxes* inner);

    // The chart area (`MapPanel`) in screen pixels; the window keeps it current.
    void setChartArea(std::function<QRect()> area) { chartArea_ = std::move(area); }
    QRect chartArea() const;
    // The last cursor position on the chart, in screen pixels (`CursorScreenPos`).
    void noteCursor(QPoint screen) { cursor_ = screen; }
    // The remembered cursor, or the chart area's centre before the first move.
    QPoint cursorScreenPos() const;
    QSize screen() const { return screen_; }

    // Before a question box: the pointer to the remembered cursor + (-25, +60).
    void beforeQuestion();
    // Before a warning placed on the screen's centre: centre + (-25, +60).
    void belowScreenCentre();
    // The pointer to the centre of the chart area (x = Left + Width / 2,
    // y = Top + Height / 2).
    void toChartCentre();
    // The pointer to a point given in chart-area pixels.
    void toChartPoint(QPoint chart);
    // After a data run (backup, load, transfer; not a move): 60 px right of
    // and 55 px below the chart area's centre.
    void afterDataRun();
    // Consumes the centre request of the full redraw: when set it is
    // cleared and the pointer goes to the chart centre.
    void afterFullRedraw(bool& centreRequest);
    // The 100 ms tick: a pointer further right than the screen width less
    // 10 px goes back to that x (same y); nothing in service mode.
    void keepInsideRightEdge(bool serviceMode);

    bool hasPointer() const { return pointer_ != nullptr; }
    QPoint position() const;
    void moveTo(QPoint screen);

private:
    IPointer* pointer_;
    QSize screen_;
    std::function<QRect()> chartArea_;
    std::optional<QPoint> cursor_;
    std::optional<QuestionPointerBoxes> boxes_;
};

class MainProgram;

// The record database refused to delete a track younger than 93 days after
// the mariner confirmed it: the warning ("Error !", language text "AuxText"
// 22) with the pointer 25 px left of and 60 px below the screen centre.
void ShowYoungTrackRefused(MainProgram& program);

// The services with their boxes wrapped (ProgramServices or alike).
template <class Services>
Services withQuestionPointer(Services services, PointerMoves& moves)
{
    services.boxes = moves.wrap(services.boxes);
    return services;
}

}  // namespace bridge
