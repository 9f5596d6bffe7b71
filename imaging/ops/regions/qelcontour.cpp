/*
 * Traces the boundaries of the true pixels of a bool image's first channel into closed point
 * lists, gives each point a signed turning angle with window statistics, and writes these into
 * images. QelCalcContour copies the image into a byte work image framed by background. It starts
 * Trace at each object pixel that has background to its west and no West mark. Trace follows a
 * per-direction rule table and marks the sides it passes in those same bytes, which stops both the
 * trace and later starts. QelCalcContourCurvature measures each point from the straight stretches
 * around it, then WindowMeasures adds statistics over n points each way.
 */
#include "imaging/ops/regions/qelcontour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

QelContour::QelContour() = default;
QelContour::QelContour(const QelContour& other) = default;
QelContour::QelContour(QelContour&& other) noexcept = default;
QelContour::~QelContour() = default;

QelContourCurvature::QelContourCurvature() = default;
QelContourCurvature::QelContourCurvature(const QelContourCurvature& other) = default;
QelContourCurvature::QelContourCurvature(QelContourCurvature&& other) noexcept = default;
QelContourCurvature::~QelContourCurvature() = default;

namespace {

// Directions 0..7: east, south-east, south, south-west, west, north-west, north, north-east
// (y grows downwards).
constexpr int StepX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int StepY[8] = {0, 1, 1, 1, 0, -1, -1, -1};

// Side marks in the work pixel's byte (bit 0 is the pixel itself): the sides of a pixel that a
// trace has passed, so that a boundary is traced once and a trace knows when it is back.
constexpr unsigned char East = 0x02, South = 0x04, West = 0x08, North = 0x10;
// Set on a lone pixel, so that the scan's West test skips it and nothing traces it again.
constexpr unsigned char AllSides = East | South | West | North;

// The mark of a direction: its own side, or for a diagonal the two sides beside it.
constexpr unsigned char Mark(int k) {
    // Indexed by direction. A diagonal move marks both sides it passes, e.g. Mark(1) = East |
    // South.
    constexpr unsigned char marks[8] = {East, East | South, South, South | West,
                                        West, West | North, North, North | East};
    // The index is reduced into 0..7, also for negative k: Mark(-1) is marks[7], North | East, and
    // Mark(12) is marks[4], West.
    return marks[((k % 8) + 8) % 8];
}
constexpr int Dir(int k) {
    // Dir(-2) = 6 and Dir(9) = 1. MakeRow passes offsets from -2 to +7 around d.
    return ((k % 8) + 8) % 8;
}

// One rule of the trace: if the neighbour in direction `test` is object, set `mark` and move in
// direction `next`. The last rule of a row has no test.
struct Rule {
    // Neighbour direction to test. It is -1 on the last rule, which the search in Trace always
    // takes.
    int test;
    // Marks set on the current pixel when the rule is taken. It is 0 in the first rule of an even
    // row, which marks nothing and so never ends a trace.
    unsigned char mark;
    int next;
};

// Seven rules tried in order; the first whose tested neighbour is non-zero is taken.
struct RuleRow {
    Rule rules[7];
};

// Builds the row used when the last move was in direction d. For d = 0 the tests run north, east,
// north-east, south, south-east, west, and the last rule goes south-west. East and north-east mark
// North; south and south-east mark North | East.
constexpr RuleRow MakeRow(int d) {
    // Odd d, after a diagonal move. For d = 1 the tests run east, north-east, south-east, south,
    // south-west, west, and the last rule goes north-west.
    if (d % 2) {
        return {{{Dir(d - 1), Mark(d + 5), Dir(d - 1)},
                 {Dir(d - 2), Mark(d + 5), Dir(d - 2)},
                 {Dir(d), Mark(d + 6), Dir(d)},
                 {Dir(d + 1), Mark(d + 6), Dir(d + 1)},
                 {Dir(d + 2), static_cast<unsigned char>(Mark(d + 1) | Mark(d + 6)), Dir(d + 2)},
                 {Dir(d + 3), static_cast<unsigned char>(Mark(d + 1) | Mark(d + 6)), Dir(d + 3)},
                 {-1, static_cast<unsigned char>(Mark(d + 2) | Mark(d + 6)), Dir(d + 4)}}};
    }
    return {{{Dir(d - 2), 0, Dir(d - 2)},
             {Dir(d), Mark(d + 6), Dir(d)},
             {Dir(d - 1), Mark(d + 6), Dir(d - 1)},
             {Dir(d + 2), Mark(d + 7), Dir(d + 2)},
             {Dir(d + 1), Mark(d + 7), Dir(d + 1)},
             {Dir(d + 4), static_cast<unsigned char>(Mark(d + 2) | Mark(d + 7)), Dir(d + 4)},
             {-1, static_cast<unsigned char>(Mark(d + 2) | Mark(d + 7)), Dir(d + 3)}}};
}

// All eight rows are built at compile time; Trace indexes them by its last direction.
constexpr RuleRow Rows[8] = {MakeRow(0), MakeRow(1), MakeRow(2), MakeRow(3),
                             MakeRow(4), MakeRow(5), MakeRow(6), MakeRow(7)};

// Traces one boundary from its start pixel p at (x, y), whose west side is background.
void Trace(unsigned char* p, int x, int y, const std::int64_t (&step)[8], QelContour& contour) {
    // Alone but for background, or touching only its north-west neighbour, which is already
    // traced past it: a contour of its own point.
    bool alone = true;
    // The work image's frame makes every p[step[k]] readable, also at the region's edge.
    for (int k : {0, 1, 2, 3, 6, 7}) alone = alone && p[step[k]] == 0;
    if (alone) {
        *p |= AllSides;
        contour.PushBack({x, y});
        return;
    }
    *p |= West;
    unsigned char* q = p;
    // The trace begins as if it had arrived moving east, which fits the start pixel's background
    // west side.
    int d = 0;
    for (;;) {
        const Rule* rule = Rows[d].rules;
        while (rule->test >= 0 && q[step[rule->test]] == 0) ++rule;
        // Checked before marking: if the chosen rule's marks are already on q, the trace has left
        // q this way before and the boundary is closed, so q is not pushed again.
        const bool back = (*q & rule->mark) != 0;
        *q |= rule->mark;
        if (back) return;
        // Pushed on every visit, so a pixel passed twice, as on a one-pixel-wide line, appears
        // twice in the contour.
        contour.PushBack({x, y});
        d = rule->next;
        // q moves through the work raster by the linear step, while x and y follow in image
        // coordinates for the points.
        q += step[d];
        x += StepX[d];
        y += StepY[d];
    }
}

using PNode = KvSimpleCircularDblList<QelBasePoint2D<int>>::Node;

// Keeps the low 32 bits of v as a signed 32-bit value. Going through unsigned types makes the
// conversion modulo 2^32.
std::int32_t Wrap(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
// 32-bit dot and cross products, wrapping.
std::int32_t Dot(int ax, int ay, int bx, int by) {
    // Each product is taken in uint32_t and wraps modulo 2^32. For small coordinates the result is
    // the plain dot product, e.g. Dot(3, 4, 3, 4) = 25.
    return Wrap(std::int64_t(std::uint32_t(ax) * std::uint32_t(bx)) +
                std::int64_t(std::uint32_t(ay) * std::uint32_t(by)));
}
// Cross(1, 0, 0, 1) = 1 and Cross(1, 0, 0, -1) = -1; Curvature takes its sign from this.
std::int32_t Cross(int ax, int ay, int bx, int by) {
    return Wrap(std::int64_t(std::uint32_t(ax) * std::uint32_t(by)) -
                std::int64_t(std::uint32_t(ay) * std::uint32_t(bx)));
}

// Whether every point r (relative to the chord's start) lies within delta of the chord d.
bool ChordHolds(int dx, int dy, int rx, int ry, double delta) {
    // Squared chord length, which is 0 when both ends are the same pixel.
    const std::int32_t dd = Dot(dx, dy, dx, dy);
    double ex, ey;
    if (dd == 0) {
        // The chord's ends are one pixel passed twice: the point's distance from it.
        ex = rx, ey = ry;
    } else {
        // t is the projection of r onto the chord's line and is not limited to 0..1. The foot
        // point is truncated toward zero to whole pixels before the distance is taken. Example:
        // chord (4, 0) and r = (2, 1) give t = 0.5, foot (2, 0) and distance 1.
        const double t = double(Dot(dx, dy, rx, ry)) / double(dd);
        ex = rx - std::trunc(t * dx);
        ey = ry - std::trunc(t * dy);
    }
    return std::sqrt(ex * ex + ey * ey) <= delta;
}

// Up to 50 chords from P back (Backward) or forward; the end of the longest straight stretch.
template <bool Backward>
const PNode* StretchEnd(const PNode* p, double delta) {
    auto away = [](const PNode* n) { return Backward ? n->prev : n->next; };
    auto toward = [](const PNode* n) { return Backward ? n->next : n->prev; };
    const QelBasePoint2D<int> P = p->element;
    const PNode* q = p;
    // At step k, q is the k-th node from p. When the chord to the k-th node fails, the (k-1)-th
    // node is returned as the last whose chord held. At k = 51 the search stops and returns the
    // 49th node.
    for (int k = 1;; ++k) {
        if (k == 51) return toward(q);
        q = away(q);
        // The walk came all the way round a contour shorter than 51 nodes, so the node met just
        // before returning to p is the end.
        if (q == p) return toward(p);
        const QelBasePoint2D<int> Q = q->element;
        // The chord runs from the earlier point to the later one; the points between are
        // measured from its start.
        const QelBasePoint2D<int> from = Backward ? Q : P;
        const int dx = Backward ? P.x - Q.x : Q.x - P.x;
        const int dy = Backward ? P.y - Q.y : Q.y - P.y;
        bool holds = true;
        // Checks the nodes from q back toward p, excluding p itself. q lies on its own chord, so
        // it always holds.
        for (const PNode* r = q; r != p && holds; r = toward(r))
            holds = ChordHolds(dx, dy, r->element.x - from.x, r->element.y - from.y, delta);
        if (!holds) return toward(q);
    }
}

// Signed angle between the stretch from B to P and the stretch from P to F. Example: a = (1, 0)
// and b = (0, 1) give c = 0 and angle pi/2, which is +pi/2 because the cross product is 1; b = (0,
// -1) gives -pi/2.
double Curvature(const PNode* p, double delta) {
    const QelBasePoint2D<int> B = StretchEnd<true>(p, delta)->element;
    const QelBasePoint2D<int> F = StretchEnd<false>(p, delta)->element;
    const QelBasePoint2D<int> P = p->element;
    const int ax = P.x - B.x, ay = P.y - B.y, bx = F.x - P.x, by = F.y - P.y;
    // |a|^2 |b|^2 in wrapping 32-bit arithmetic, taken under one square root as |a| |b|.
    const std::int32_t lengths =
        Wrap(std::int64_t(std::uint32_t(Dot(bx, by, bx, by)) * std::uint32_t(Dot(ax, ay, ax, ay))));
    double c = double(Dot(ax, ay, bx, by)) / std::sqrt(double(lengths));
    // A zero-length stretch gives no direction: no turn.
    if (!(c <= 1)) c = 1;
    const double angle = std::acos(c);
    return Cross(ax, ay, bx, by) < 0 ? -angle : angle;
}

// The window measures of every element, over n elements each way.
void WindowMeasures(QelContourCurvature& result, int n) {
    using CNode = KvSimpleCircularDblList<QelPointCurvature>::Node;
    CNode* head = result.GetHeadNode();
    // An empty list gets no measures.
    if (!head) return;
    CNode* e = head;
    do {
        const double c = e->element.curvature;
        // The window starts with the element itself; q is the running sum of squares.
        double lo = c, hi = c, sb = 0, sf = 0, q = c * c;
        const CNode* b = e;
        const CNode* f = e;
        // Takes n steps each way around the circular list. When n is at or above the contour's
        // length, the window wraps and counts some elements more than once.
        for (int i = 0; i < n; ++i) {
            b = b->prev;
            f = f->next;
            const double vb = b->element.curvature, vf = f->element.curvature;
            lo = std::min({lo, vb, vf});
            hi = std::max({hi, vb, vf});
            sb += vb, sf += vf;
            q += vb * vb + vf * vf;
        }
        // The window holds 2n + 1 values. The deviation below is the population standard
        // deviation, sqrt(count q - s^2) / count. Example: values 0, 0, pi/2 with n = 1 give about
        // 0.74.
        const double count = 2.0 * n + 1;
        const double s = c + sb + sf;
        QelPointCurvature& el = e->element;
        el.minimum = lo;
        el.maximum = hi;
        // A flat window has no spread; the formula would leave a rounding residue.
        el.deviation = lo == hi ? 0.0 : std::sqrt(std::max(0.0, count * q - s * s)) * (1 / count);
        // Distance of c from the nearer of the two side means. Example: c = pi/2 with both sides
        // averaging 0 gives pi/2.
        el.lateralDifference = std::min(std::fabs(sf / n - c), std::fabs(sb / n - c));
        e = e->next;
    } while (e != head);
}

template <class F>
void ForEachPoint(const QelContourCurvature& contour, F&& f) {
    // Visits each element of the circular list once, starting at the head; an empty list never
    // calls f.
    const auto* head = contour.GetHeadNode();
    if (!head) return;
    const auto* e = head;
    do {
        f(e->element);
        e = e->next;
    } while (e != head);
}
template <class F>
void ForEachPoint(const KvSimpleList<QelContourCurvature>& contours, F&& f) {
    for (const QelContourCurvature& contour : contours) ForEachPoint(contour, f);
}

// One measure of every contour point of the image, 0 elsewhere.
QelImage<QelReal> MeasureImage(const QelImage<QelBool>& image, double distance, int n,
                               double QelPointCurvature::*field) {
    // Traces and measures the whole image again on each call.
    const KvSimpleList<QelContourCurvature> contours =
        QelCalcContourCurvature(QelCalcContour(image), distance, n);
    QelImage<QelReal> result(image.GetRoD(), 1, 0.0);
    ForEachPoint(contours, [&](const QelPointCurvature& e) {
        // Written at z = 0, t = 0, channel 0. A pixel met more than once keeps the value from its
        // last visit.
        result.SetPixel(e.point.x, e.point.y, 0, 0, 0, e.*field);
    });
    return result;
}

template <class Contours>
void DrawMeasure(QelImage<QelReal>& image, const Contours& contours, int channel,
                 double QelPointCurvature::*field) {
    ForEachPoint(contours, [&](const QelPointCurvature& e) {
        // Writes only contour pixels of the given channel and leaves the rest of the image as it
        // is; the last visit of a pixel wins.
        image.SetPixel(e.point.x, e.point.y, 0, 0, channel, e.*field);
    });
}

}  // namespace

// Bad allocations inside the try block become the library's out-of-memory exception; other
// exceptions pass through unchanged.
KvSimpleList<QelContour> QelCalcContour(const QelImage<QelBool>& image) try {
    // A one-pixel frame of background in x and y: no neighbour needs a bounds test.
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    const QelRoDRef& region = image.GetRoD();
    // Each byte holds the pixel bit and the trace's side marks. The next call sets the frame bytes
    // to 0, and the copy below fills the region's bytes.
    QelImage<QelByte> work(region, frame, 1, QelUndefinedPixels<QelByte>());
    region.RoD().DrawOutFrame(work, frame, QelByte{0});
    // Only channel 0 of the input is read.
    for (QelGenericSweep2 s(region, work.GetRaster(), image.Channel(0).GetRaster()); s.GetStart1();
         s.Next()) {
        auto* w = static_cast<unsigned char*>(s.GetStart1());
        const auto* in = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(w, s.GetEnd1());
        // Any non-zero input byte becomes 1, so only bit 0 is set before tracing.
        for (std::ptrdiff_t k = 0; k < n; ++k) w[k] = in[k] ? 1 : 0;
    }
    const std::int64_t row = work.GetRaster().GetLineSz();
    std::int64_t step[8];
    // Linear offset of each direction in the work raster, e.g. south-east is 1 + row.
    for (int k = 0; k < 8; ++k) step[k] = StepX[k] + StepY[k] * row;

    KvSimpleList<QelContour> contours;
    for (QelGenericSweepCoords1 s(region, work.GetRaster()); s.GetStart1(); s.Next()) {
        auto* w = static_cast<unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Any non-zero byte is object: the pixel bit or a mark.
            if (w[k] == 0 || w[k - 1] != 0 || (w[k] & West)) continue;
            QelContour contour;
            // x is the run's start x plus k, and y is the run's row.
            Trace(w + k, s.GetX() + int(k), s.GetY(), step, contour);
            // A trace that finds its start already passed gives no point: no contour.
            if (!contour.EmptyP()) contours.Append(std::move(contour));
        }
    }
    return contours;
} catch (const std::bad_alloc&) {
    // Contour points are list nodes from the ordinary heap: a list longer than the memory left is
    // the library's out-of-memory exception, as a raster too large is.
    throw KvExcepOutOfMemory("QelCalcContour: Not enough memory for the contours");
}

// Sets every traced point to true on an all-false image of the same region, in channel 0.
QelImage<QelBool> QelContourImage(const QelImage<QelBool>& image) {
    const KvSimpleList<QelContour> contours = QelCalcContour(image);
    QelImage<QelBool> result(image.GetRoD(), 1, false);
    QelDrawContour<QelBool>(result, contours, true, 0);
    return result;
}

// Bad allocations become the out-of-memory exception, as in QelCalcContour.
QelContourCurvature QelCalcContourCurvature(const QelContour& contour, double distance, int n) try {
    QelContourCurvature result;
    const PNode* head = contour.GetHeadNode();
    const int length = contour.Length();
    constexpr double Pi = 3.14159265358979323846;
    // An empty contour, which QelCalcContour never appends, is reported to KvVerifyFun and gives
    // an empty result.
    if (length == 0) {
        KvVerifyFun("0", "qelcontour", 651, nullptr);
        return result;
    }
    // One point gets a full turn of 2 pi, and two points get a half turn of pi each. The other
    // measures start at 0 for WindowMeasures to fill.
    if (length == 1) {
        result.PushBack({head->element, 2 * Pi, 0, 0, 0, 0, true});
    } else if (length == 2) {
        result.PushBack({head->element, Pi, 0, 0, 0, 0, true});
        result.PushBack({head->next->element, Pi, 0, 0, 0, 0, true});
    } else {
        // For longer contours each point's curvature comes from its stretches, in contour order,
        // so the result keeps the contour's point order.
        const PNode* p = head;
        do {
            result.PushBack({p->element, Curvature(p, distance), 0, 0, 0, 0, true});
            p = p->next;
        } while (p != head);
    }
    // Also runs for one or two points, where the window wraps. For example, one point with n = 10
    // sees 2 pi 21 times, which gives a deviation of 0.
    WindowMeasures(result, n);
    return result;
} catch (const std::bad_alloc&) {
    throw KvExcepOutOfMemory("QelCalcContourCurvature: Not enough memory for the contours");
}

KvSimpleList<QelContourCurvature> QelCalcContourCurvature(const KvSimpleList<QelContour>& contours,
                                                          double distance, int n) try {
    KvSimpleList<QelContourCurvature> result;
    // One curvature list per contour, in the same order.
    for (const QelContour& contour : contours)
        result.Append(QelCalcContourCurvature(contour, distance, n));
    return result;
} catch (const std::bad_alloc&) {
    throw KvExcepOutOfMemory("QelCalcContourCurvature: Not enough memory for the contours");
}

// These five wrappers differ only in the field copied into the image.
QelImage<QelReal> QelContourCurvatureImage(const QelImage<QelBool>& image, double distance, int n) {
    return MeasureImage(image, distance, n, &QelPointCurvature::curvature);
}
QelImage<QelReal> QelContourMinCurvatureImage(const QelImage<QelBool>& image, double distance,
                                              int n) {
    return MeasureImage(image, distance, n, &QelPointCurvature::minimum);
}
QelImage<QelReal> QelContourMaxCurvatureImage(const QelImage<QelBool>& image, double distance,
                                              int n) {
    return MeasureImage(image, distance, n, &QelPointCurvature::maximum);
}
QelImage<QelReal> QelContourCurvatureStdDeviationImage(const QelImage<QelBool>& image,
                                                       double distance, int n) {
    return MeasureImage(image, distance, n, &QelPointCurvature::deviation);
}
QelImage<QelReal> QelContourCurvatureLateralMinDifferenceImage(const QelImage<QelBool>& image,
                                                               double distance, int n) {
    return MeasureImage(image, distance, n, &QelPointCurvature::lateralDifference);
}

// The draw overloads write one field into the given channel of an existing image at each point,
// for a single contour or a list of contours.
void QelDrawContourCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                             int channel) {
    DrawMeasure(image, contour, channel, &QelPointCurvature::curvature);
}
void QelDrawContourCurvature(QelImage<QelReal>& image,
                             const KvSimpleList<QelContourCurvature>& contours, int channel) {
    DrawMeasure(image, contours, channel, &QelPointCurvature::curvature);
}
void QelDrawContourMinCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                                int channel) {
    DrawMeasure(image, contour, channel, &QelPointCurvature::minimum);
}
void QelDrawContourMinCurvature(QelImage<QelReal>& image,
                                const KvSimpleList<QelContourCurvature>& contours, int channel) {
    DrawMeasure(image, contours, channel, &QelPointCurvature::minimum);
}
void QelDrawContourMaxCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                                int channel) {
    DrawMeasure(image, contour, channel, &QelPointCurvature::maximum);
}
void QelDrawContourMaxCurvature(QelImage<QelReal>& image,
                                const KvSimpleList<QelContourCurvature>& contours, int channel) {
    DrawMeasure(image, contours, channel, &QelPointCurvature::maximum);
}
void QelDrawContourCurvatureStdDeviation(QelImage<QelReal>& image,
                                         const QelContourCurvature& contour, int channel) {
    DrawMeasure(image, contour, channel, &QelPointCurvature::deviation);
}
void QelDrawContourCurvatureStdDeviation(QelImage<QelReal>& image,
                                         const KvSimpleList<QelContourCurvature>& contours,
                                         int channel) {
    DrawMeasure(image, contours, channel, &QelPointCurvature::deviation);
}
void QelDrawContourCurvatureLateralMinDifference(QelImage<QelReal>& image,
                                                 const QelContourCurvature& contour, int channel) {
    DrawMeasure(image, contour, channel, &QelPointCurvature::lateralDifference);
}
void QelDrawContourCurvatureLateralMinDifference(QelImage<QelReal>& image,
                                                 const KvSimpleList<QelContourCurvature>& contours,
                                                 int channel) {
    DrawMeasure(image, contours, channel, &QelPointCurvature::lateralDifference);
}

// Fixed parameters: stretches within 2.0 pixels and a window of 10 points each way, 21 in all.
QelImage<QelBool> QelContourDefects(const QelImage<QelBool>& image) {
    KvSimpleList<QelContourCurvature> contours =
        QelCalcContourCurvature(QelCalcContour(image), 2.0, 10);
    QelImage<QelBool> result(image.GetRoD(), 1, false);
    for (const QelContourCurvature& contour : contours) {
        auto* head = contour.GetHeadNode();
        auto* e = head;
        if (!head) continue;
        do {
            // Convex and concave turns within reach of each other.
            e->element.marked = e->element.minimum <= -0.2 && e->element.maximum >= 0.2;
            e = e->next;
        } while (e != head);
    }
    // Only the points marked above are drawn; all other pixels stay false.
    QelDrawContourMarket<QelBool>(result, contours, true, 0);
    return result;
}

template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const QelContour& contour, T value, int channel) {
    // Writes value at each point, at z = 0, t = 0, in the given channel. An empty contour draws
    // nothing.
    const PNode* head = contour.GetHeadNode();
    if (!head) return;
    const PNode* p = head;
    do {
        image.SetPixel(p->element.x, p->element.y, 0, 0, channel, value);
        p = p->next;
    } while (p != head);
}
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const KvSimpleList<QelContour>& contours, T value,
                    int channel) {
    for (const QelContour& contour : contours) QelDrawContour<T>(image, contour, value, channel);
}
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const QelContourCurvature& contour, T value, int channel) {
    ForEachPoint(contour, [&](const QelPointCurvature& e) {
        image.SetPixel(e.point.x, e.point.y, 0, 0, channel, value);
    });
}
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const KvSimpleList<QelContourCurvature>& contours, T value,
                    int channel) {
    ForEachPoint(contours, [&](const QelPointCurvature& e) {
        image.SetPixel(e.point.x, e.point.y, 0, 0, channel, value);
    });
}
// Works like QelDrawContour but draws only points whose marked flag is set.
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContourMarket(QelImage<T>& image, const QelContourCurvature& contour, T value,
                          int channel) {
    ForEachPoint(contour, [&](const QelPointCurvature& e) {
        if (e.marked) image.SetPixel(e.point.x, e.point.y, 0, 0, channel, value);
    });
}
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContourMarket(QelImage<T>& image, const KvSimpleList<QelContourCurvature>& contours,
                          T value, int channel) {
    ForEachPoint(contours, [&](const QelPointCurvature& e) {
        if (e.marked) image.SetPixel(e.point.x, e.point.y, 0, 0, channel, value);
    });
}

// Explicit instantiations of the six draw templates for one pixel type.
#define QEL_INSTANTIATE_CONTOUR_DRAW(T)                                                           \
    template void QelDrawContour<T>(QelImage<T>&, const QelContour&, T, int);                     \
    template void QelDrawContour<T>(QelImage<T>&, const KvSimpleList<QelContour>&, T, int);       \
    template void QelDrawContour<T>(QelImage<T>&, const QelContourCurvature&, T, int);            \
    template void QelDrawContour<T>(QelImage<T>&, const KvSimpleList<QelContourCurvature>&, T,    \
                                    int);                                                         \
    template void QelDrawContourMarket<T>(QelImage<T>&, const QelContourCurvature&, T, int);      \
    template void QelDrawContourMarket<T>(QelImage<T>&, const KvSimpleList<QelContourCurvature>&, \
                                          T, int)
// Expands once per type of QEL_CONTOUR_DRAW_PIXELS.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_CONTOUR_DRAW, QEL_CONTOUR_DRAW_PIXELS)
