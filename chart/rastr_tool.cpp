/*
 * Turns rows of spans into closed outlines by linking span edges and then following the links.
 * AddSpan collects the spans and, when a row begins, joins the two rows before it, which are
 * complete by then; GetOutline joins the last pair, closes the bottom and walks the links from the
 * recorded seeds. Links run down left edges, along a bottom from left to right, up right edges and
 * back along a top. GetOutline ends the input, so Clear has to come before the spans of another
 * area.
 */
#include "chart/rastr_tool.h"

#include <cmath>
#include <cstdlib>

namespace chart {

// The intervals are half-open, so [2,5) only touches [5,9) and gives 0; [2,9) against [5,9) gives
// 1 and not 2, and equal spans give 5. Results 0, 1 and 5 mean that w ends no later than u, the
// others that u ends first; ConnectRows relies on this to step past the span that ends first.
int SpanRelation(std::int32_t wStart, std::int32_t wEnd, std::int32_t uStart, std::int32_t uEnd)
{
    if (wEnd <= uStart) return 0;
    if (uEnd <= wStart) return 4;
    if (wStart < uStart && uStart < wEnd && wEnd <= uEnd) return 1;
    if (wStart < uStart && uEnd < wEnd) return 2;
    if (uStart <= wStart && wStart < uEnd && uEnd < wEnd) return 3;
    return 5;  // uStart <= wStart && wEnd <= uEnd
}

void CRastrTool::Clear()
{
    Spans.clear();
    Seeds.clear();
    Points.clear();
    Contours.clear();
    rowBeforePrevious_ = previousRow_ = currentRow_ = -1;
    rowCount_ = 0;
    NewRow = 1;
}

void CRastrTool::Link(Edge from, Edge to)
{
    Span& f = Spans[std::size_t(from.span)];
    if (from.side == 0) {
        f.leftOutSpan = to.span;
        f.leftOutSide = to.side;
    } else {
        f.rightOutSpan = to.span;
        f.rightOutSide = to.side;
    }
    Span& t = Spans[std::size_t(to.span)];
    if (to.side == 0) {
        t.leftInSpan = from.span;
        t.leftInSide = from.side;
    } else {
        t.rightInSpan = from.span;
        t.rightInSide = from.side;
    }
}

void CRastrTool::ShiftRows(std::int32_t newCurrent)
{
    ++rowCount_;
    rowBeforePrevious_ = previousRow_;
    previousRow_ = currentRow_;
    currentRow_ = newCurrent;
}

bool CRastrTool::AddSpan(std::uint32_t y, std::int32_t start, std::int32_t end)
{
    // An empty span returns before NewRow is cleared, so the flag still holds for the next span.
    if (start >= end) return false;
    Span s;
    s.Y = y;
    s.Start = start;
    s.End = end;
    Spans.push_back(s);
    const bool newRow = NewRow != 0;
    NewRow = 0;
    const auto index = static_cast<std::int32_t>(Spans.size() - 1);
    if (index == 0) {
        rowBeforePrevious_ = previousRow_ = -1;
        currentRow_ = 0;
        rowCount_ = 1;
        return true;
    }
    // A new y starts a row even without NewRow; the flag is needed where a band's bottom row and
    // the next band's top row share the same y.
    if (!newRow && y == Spans[std::size_t(currentRow_)].Y) return Spans[std::size_t(index - 1)].End < start;
    ShiftRows(index);
    if (rowBeforePrevious_ < 0) {
        for (std::int32_t k = previousRow_; k < currentRow_; ++k) TopCap(k);
    } else {
        ConnectRows(rowBeforePrevious_, previousRow_, previousRow_, currentRow_, rowCount_ - 2);
    }
    return true;
}

void CRastrTool::ConnectRows(std::int32_t u, std::int32_t uEnd, std::int32_t w, std::int32_t wEnd,
                             std::int32_t lowerRow)
{
    // A band's top row meets the band above only at the same row value: a
    // strip between them belongs to no band, so the upper row's spans close
    // there and the lower row's open.
    if (lowerRow % 2 == 0 && Spans[std::size_t(u)].Y != Spans[std::size_t(w)].Y) {
        for (; u < uEnd; ++u) BottomCap(u);
        for (; w < wEnd; ++w) TopCap(w);
        return;
    }
    // P is an upper span whose right edge lies inside the current lower span and still needs a
    // link; Q is a lower span that ended under the current upper one. With rows in order at most
    // one is pending: relations 0 to 2 deal with P, 3 to 5 with Q.
    std::int32_t P = -1, Q = -1;
    do {
        const Span& us = Spans[std::size_t(u)];
        const Span& ws = Spans[std::size_t(w)];
        switch (SpanRelation(ws.Start, ws.End, us.Start, us.End)) {
        case 0:
            if (P >= 0) {
                Link({w, 1}, {P, 1});
                P = -1;
            } else {
                TopCap(w);
            }
            ++w;
            break;
        case 1:
            if (P >= 0) {
                Link({u, 0}, {P, 1});
                // The gap between P and u closes here, which makes a lower end of a contour. A
                // closed contour has such an end or a bottom cap, so seeding both kinds reaches
                // all of them.
                AddSeed({u, 0});
                P = -1;
            } else {
                Link({u, 0}, {w, 0});
            }
            Q = w;
            ++w;
            break;
        case 2:
            if (P >= 0) {
                Link({u, 0}, {P, 1});
                AddSeed({u, 0});
            } else {
                Link({u, 0}, {w, 0});
            }
            P = u;
            ++u;
            break;
        case 3:
            if (Q >= 0) {
                Link({Q, 1}, {w, 0});
                Q = -1;
            } else {
                Link({u, 0}, {w, 0});
            }
            P = u;
            ++u;
            break;
        case 4:
            if (Q >= 0) {
                Link({Q, 1}, {u, 1});
                Q = -1;
            } else {
                BottomCap(u);
            }
            ++u;
            break;
        default:  // 5
            if (Q >= 0)
                Link({Q, 1}, {w, 0});
            else
                Link({u, 0}, {w, 0});
            Q = w;
            ++w;
            break;
        }
    } while (u < uEnd && w < wEnd);
    // The loop ends when one row runs out. A pending P means that w is still the current span, a
    // pending Q that u is; its right edge completes the pair, and the spans after it have no
    // partner.
    if (P >= 0 && w < wEnd) {
        Link({w, 1}, {P, 1});
        ++w;
    }
    if (Q >= 0 && u < uEnd) {
        Link({Q, 1}, {u, 1});
        ++u;
    }
    for (; u < uEnd; ++u) BottomCap(u);
    for (; w < wEnd; ++w) TopCap(w);
}

std::int32_t CRastrTool::AddPoint(std::int32_t x, std::int32_t y, std::int32_t previous)
{
    Point p;
    p.x = x;
    p.y = y;
    p.previous = previous;
    Points.push_back(p);
    const auto index = static_cast<std::int32_t>(Points.size() - 1);
    if (previous >= 0) Points[std::size_t(previous)].next = index;
    return index;
}

bool CRastrTool::RemoveIfCollinear(std::int32_t e)
{
    Point& pe = Points[std::size_t(e)];
    if (pe.previous < 0 || pe.next < 0) return false;
    Point& p = Points[std::size_t(pe.previous)];
    Point& n = Points[std::size_t(pe.next)];
    if (p.x == n.x && p.y == n.y) return false;
    const double dx = double(n.x) - p.x, dy = double(n.y) - p.y;
    double deviation = 0;
    // Interpolates along the longer axis. For (0,0), (5,3), (10,4) the line has trunc(5 * 4 / 10)
    // = 2 at x = 5, so the deviation is -1 and the middle point goes.
    if (std::abs(dx) > std::abs(dy))
        deviation = std::trunc((double(pe.x) - p.x) * dy / dx) - (double(pe.y) - p.y);
    else
        deviation = std::trunc((double(pe.y) - p.y) * dx / dy) - (double(pe.x) - p.x);
    if (std::abs(deviation) > 1) return false;
    p.next = pe.next;
    n.previous = pe.previous;
    return true;
}

bool CRastrTool::GetOutline(std::int32_t& contourCount, std::vector<std::int32_t>& pointCounts,
                            std::vector<std::int32_t>& points, std::int32_t& totalPoints)
{
    contourCount = 0;
    totalPoints = 0;
    pointCounts.clear();
    points.clear();
    if (Spans.empty() || previousRow_ < 0) return false;  // fewer than two rows
    const auto end = static_cast<std::int32_t>(Spans.size());
    ShiftRows(end);
    ConnectRows(rowBeforePrevious_, previousRow_, previousRow_, end, rowCount_ - 2);
    for (std::int32_t k = previousRow_; k < end; ++k) BottomCap(k);

    Points.clear();
    Contours.clear();
    for (const Edge seed : Seeds) {
        const Span& first = Spans[std::size_t(seed.span)];
        if (seed.side == 0 ? first.leftVisited : first.rightVisited) continue;
        Contour c;
        std::int32_t last = -1;
        Edge edge = seed;
        // Each span has two edges, so the bound lets a walk pass all of them and come back to its
        // start; it also ends a walk whose links do not close.
        for (std::size_t guard = 0; guard <= 2 * Spans.size() + 1 && edge.span >= 0; ++guard) {
            Span& s = Spans[std::size_t(edge.span)];
            const std::int32_t x = edge.side == 0 ? s.Start : s.End;
            const auto y = static_cast<std::int32_t>(s.Y);
            // Joined bands repeat the same corner in two rows; only one point is kept.
            if (last < 0 || Points[std::size_t(last)].x != x || Points[std::size_t(last)].y != y) {
                last = AddPoint(x, y, last);
                if (c.first < 0) c.first = last;
                ++c.count;
            }
            // Tested after the point was added, so meeting the starting edge again closes the
            // contour: a span 0 to 10 in rows 0 and 5 gives (0,5), (10,5), (10,0), (0,0), (0,5).
            std::uint8_t& visited = edge.side == 0 ? s.leftVisited : s.rightVisited;
            const bool before = visited != 0;
            visited = 1;
            if (before) break;
            edge = edge.side == 0 ? Edge{s.leftOutSpan, s.leftOutSide} : Edge{s.rightOutSpan, s.rightOutSide};
        }
        Contours.push_back(c);
    }
    // Collinear points within one unit go; a contour's first and last point stay.
    for (Contour& c : Contours) {
        for (bool removed = true; removed;) {
            removed = false;
            std::int32_t e = c.first >= 0 ? Points[std::size_t(c.first)].next : -1;
            while (e >= 0 && Points[std::size_t(e)].next >= 0) {
                const std::int32_t next = Points[std::size_t(e)].next;
                if (RemoveIfCollinear(e)) {
                    --c.count;
                    removed = true;
                    e = Points[std::size_t(next)].next;  // the point after a removed one waits
                } else {
                    e = next;
                }
            }
        }
    }
    for (const Contour& c : Contours) {
        pointCounts.push_back(c.count);
        for (std::int32_t e = c.first; e >= 0; e = Points[std::size_t(e)].next) {
            points.push_back(Points[std::size_t(e)].x);
            points.push_back(Points[std::size_t(e)].y);
        }
    }
    contourCount = static_cast<std::int32_t>(Contours.size());
    totalPoints = static_cast<std::int32_t>(points.size() / 2);
    return true;
}

}  // namespace chart
