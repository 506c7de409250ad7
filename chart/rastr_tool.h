// The span rasteriser: turns an area given as rows of horizontal spans into
// the closed outlines of that area (outer boundaries and holes alike), as
// point lists.  The chart views feed it the rectangles of a region (which
// come in horizontal bands) to outline dataset coverage and to make polygon
// regions for clipping.
//
// Spans are half-open: [start, end).  Rows come in pairs, one pair per band
// of the area: the band's top edge row, then its bottom edge row, each
// row's spans from left to right; the caller sets NewRow before the first
// span of each row.  A band's top row joins the band above only where both
// share the row value, so a strip between two bands stays open.
// GetOutline needs at least two rows.
#pragma once

#include <cstdint>
#include <vector>

namespace chart {

class CRastrTool {
public:
    CRastrTool() = default;
    ~CRastrTool() { Clear(); }
    CRastrTool(const CRastrTool&) = delete;
    CRastrTool& operator=(const CRastrTool&) = delete;

    void Clear();
    // False for an empty span (not added) and for a span that does not
    // start right of the previous span of its row (added, but the outline
    // of such input is no outline).
    bool AddSpan(std::uint32_t y, std::int32_t start, std::int32_t end);
    // The contours: point counts per contour and all points contour after
    // contour (x, y pairs); each contour ends with its first point again.
    bool GetOutline(std::int32_t& contourCount, std::vector<std::int32_t>& pointCounts,
                    std::vector<std::int32_t>& points, std::int32_t& totalPoints);

    std::uint8_t NewRow = 1;

private:
    struct Span {
        std::uint32_t Y = 0;
        std::int32_t Start = 0;
        std::int32_t leftInSpan = -1, leftOutSpan = -1;
        std::uint8_t leftInSide = 0, leftOutSide = 0, leftVisited = 0;
        std::int32_t End = 0;
        std::int32_t rightInSpan = -1, rightOutSpan = -1;
        std::uint8_t rightInSide = 0, rightOutSide = 0, rightVisited = 0;
    };
    struct Edge {
        std::int32_t span = -1;
        std::uint8_t side = 0;  // 0 left, 1 right
    };
    struct Point {
        std::int32_t x = 0, y = 0;
        std::int32_t next = -1, previous = -1;
    };
    struct Contour {
        std::int32_t count = 0;
        std::int32_t first = -1;
    };

    // Links the edges of two consecutive rows; lowerRow is the number of the
    // lower row (0 the first row of all).
    void ConnectRows(std::int32_t upperBegin, std::int32_t upperEnd, std::int32_t lowerBegin, std::int32_t lowerEnd,
                     std::int32_t lowerRow);
    void Link(Edge from, Edge to);
    void AddSeed(Edge edge) { Seeds.push_back(edge); }
    void TopCap(std::int32_t s) { Link({s, 1}, {s, 0}); }
    void BottomCap(std::int32_t s)
    {
        Link({s, 0}, {s, 1});
        AddSeed({s, 0});
    }
    std::int32_t AddPoint(std::int32_t x, std::int32_t y, std::int32_t previous);
    bool RemoveIfCollinear(std::int32_t e);
    void ShiftRows(std::int32_t newCurrent);

    std::vector<Span> Spans;
    std::int32_t rowBeforePrevious_ = -1, previousRow_ = -1, currentRow_ = -1;
    std::int32_t rowCount_ = 0;  // rows begun so far
    std::vector<Edge> Seeds;
    std::vector<Point> Points;
    std::vector<Contour> Contours;
};

// Relation of a lower span w to an upper span u (half-open intervals): 0 w
// left of u, 1 w starts left and ends inside, 2 u inside w, 3 w starts
// inside and reaches past, 4 w right of u, 5 w inside u.
int SpanRelation(std::int32_t wStart, std::int32_t wEnd, std::int32_t uStart, std::int32_t uEnd);

}  // namespace chart
