/*
 * Works out where the mouse pointer should go and moves it there through IPointer. Targets are
 * built from the remembered cursor, the chart area or the plain screen size, and without a pointer
 * nothing moves. The box wrapper calls back into PointerMoves before a question and then leaves
 * the answer to the inner boxes.
 */
#include "bridge/input/pointer_moves.h"

#include "bridge/program/main_program.h"

namespace bridge {

BoxAnswer QuestionPointerBoxes::show(const BoxRequest& box)
{
    if (box.question) moves_.beforeQuestion();
    return inner_->show(box);
}

void QuestionPointerBoxes::ask(const BoxRequest& box, QObject* context, std::function<void(BoxAnswer)> answered)
{
    if (box.question) moves_.beforeQuestion();
    inner_->ask(box, context, std::move(answered));
}

PointerMoves::PointerMoves(IPointer* pointer, QSize screen) : pointer_(pointer), screen_(screen) {}

IMessageBoxes* PointerMoves::wrap(IMessageBoxes* inner)
{
    if (!inner) return nullptr;
    // The wrapper is stored in this object and refers back to it, so the returned pointer is good
    // only while this object lives at the same address. Wrapping again replaces the earlier
    // wrapper.
    boxes_.emplace(inner, *this);
    return &*boxes_;
}

QRect PointerMoves::chartArea() const
{
    if (chartArea_) {
        const QRect area = chartArea_();
        // A rectangle without width or height counts as no chart area, and the whole screen is
        // used.
        if (area.isValid()) return area;
    }
    return QRect(QPoint(0, 0), screen_);
}

QPoint PointerMoves::cursorScreenPos() const
{
    if (cursor_) return *cursor_;
    const QRect area = chartArea();
    return QPoint(area.left() + area.width() / 2, area.top() + area.height() / 2);
}

QPoint PointerMoves::position() const { return pointer_ ? pointer_->position() : QPoint(); }

void PointerMoves::moveTo(QPoint screen)
{
    if (pointer_) pointer_->moveTo(screen);
}

void PointerMoves::beforeQuestion() { moveTo(cursorScreenPos() + kQuestionOffset); }

void PointerMoves::belowScreenCentre() { moveTo(QPoint(screen_.width() / 2, screen_.height() / 2) + kQuestionOffset); }

void PointerMoves::toChartCentre()
{
    const QRect area = chartArea();
    moveTo(QPoint(area.left() + area.width() / 2, area.top() + area.height() / 2));
}

void PointerMoves::toChartPoint(QPoint chart) { moveTo(chartArea().topLeft() + chart); }

void PointerMoves::afterDataRun()
{
    const QRect area = chartArea();
    moveTo(QPoint(area.left() + area.width() / 2 + 60, area.top() + area.height() / 2 + 55));
}

void ShowYoungTrackRefused(MainProgram& program)
{
    program.pointerMoves().belowScreenCentre();
    program.boxes().show(
        {QStringLiteral("Error !"), program.messages().text(QStringLiteral("AuxText"), 22), BoxIcon::Warning});
}

void PointerMoves::afterFullRedraw(bool& centreRequest)
{
    if (!centreRequest) return;
    // Clearing the caller's flag makes one request move the pointer once, not after every redraw.
    centreRequest = false;
    toChartCentre();
}

void PointerMoves::keepInsideRightEdge(bool serviceMode)
{
    if (serviceMode || !pointer_ || screen_.width() <= kRightMargin) return;
    const QPoint at = pointer_->position();
    const int limit = screen_.width() - kRightMargin;
    if (at.x() > limit) pointer_->moveTo(QPoint(limit, at.y()));
}

}  // namespace bridge
