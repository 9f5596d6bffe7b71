/*
 * Finds circles in edge images, either by voting for the circumcircle of point triples in a radius
 * accumulator or by pairing edge points whose gradients face each other. For the gradient
 * operations, SectorTable first files every edge pixel by gradient angle. ForOppositePairs then
 * walks each point against the six sectors facing it and hands each chord to a per-operation
 * callback. That callback tests the pair with Opposite and then votes in QelCircleVoteTable, adds
 * weight to a WeightImage, or, for the horseshoe, looks for a third point through ForSixFrom.
 * QelSearchCircles reads the votes back through a 3x3x3 local-maximum test and links the survivors
 * into a KvMAlloc list.
 */
#include "imaging/ops/pattern/circles.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <numbers>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace {

constexpr double Pi = std::numbers::pi;

// Used wherever a double becomes an integer coordinate, radius or sector index.
QelLong Truncated(double v) {
    return QelConvertPixel<QelLong>(v);
}

// --- Circumcircles -------------------------------------------------------------------------

// The order (P1, P2, P3) gives a circle by one of the two rules of QelCircumcircle.
bool ValidOrder(const QelBasePoint2D<int>& p1, const QelBasePoint2D<int>& p2,
                const QelBasePoint2D<int>& p3) {
    // The first rule needs a vertical P1P2 and a horizontal P2P3. The second needs both chords
    // neither vertical nor horizontal, so QelCircumcircle's slopes ma and mb are finite and ma,
    // which it divides by, is nonzero.
    return (p2.x == p1.x && p3.y == p2.y) ||
           (p2.y != p1.y && p3.y != p2.y && p2.x != p1.x && p3.x != p2.x);
}

// --- Edge points in angular sectors --------------------------------------------------------

struct CEdgePoint {
    // Pixel position, the gradient's channels 0 and 1 at it, and their atan2, in [-pi, pi].
    int x, y;
    double gx, gy, angle;
};

// The points of each sector, oldest first (they are used newest first).
class SectorTable {
public:
    // Reads both images once over their common region and keeps only pixels whose edge byte is
    // nonzero.
    SectorTable(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient, double step,
                const char* name)
        : m_Region(QelRoDIntersection(edges.GetRoD(), gradient.GetRoD())) {
        // One sector more than the turn holds steps: step = pi/2 gives 2 pi / step + 1 = 5
        // sectors.
        const double count = 2 * Pi / step + 1;
        // The negated tests also refuse a NaN step, since NaN fails every comparison.
        if (!(step > 0) || !(count >= 4))
            throw KvException("%s: the angle step must give at least four sectors", name);
        m_N = Truncated(count);
        if (m_N < 4) throw KvException("%s: the angle step must give at least four sectors", name);
        m_Sectors.resize(static_cast<std::size_t>(m_N));
        // Channel 1 lies one channel plane after channel 0, so g[k + plane] is the second gradient
        // component of the same pixel.
        const std::int64_t plane = gradient.GetRaster().GetChannelSz();
        for (QelGenericSweepCoords2 s(m_Region, edges.GetRaster(), gradient.GetRaster());
             s.GetStart1(); s.Next()) {
            const auto* e = static_cast<const unsigned char*>(s.GetStart1());
            const auto* g = static_cast<const QelReal*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelBool>(s.GetStart1(), s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                if (!e[k]) continue;
                const double gx = g[k], gy = g[k + plane];
                const double angle = std::atan2(gy, gx);
                // Sectors grow with the angle; angle 0 goes to trunc(0.5 m_N), e.g. sector 4 of 9.
                QelLong sector = Truncated((angle * 0.15915494309189535 + 0.5) * m_N);
                // The angle pi lands one past the table; it neighbours sector 0. A gradient that
                // is no number has no sector, and could pass no test anyway.
                if (sector == m_N) sector = 0;
                if (sector < 0 || sector > m_N) continue;
                m_Sectors[sector].push_back(
                    {static_cast<int>(s.GetX() + k), s.GetY(), gx, gy, angle});
            }
        }
    }

    const QelRoDRef& Region() const { return m_Region; }
    int Count() const { return m_N; }
    const std::vector<CEdgePoint>& Sector(int s) const { return m_Sectors[s]; }

    // Calls f(point) for the points of the six sectors from first on (cyclically), newest first
    // in each; with fewer than seven sectors, the sectors from first up to first + 6 reduced
    // into the table.
    template <class F>
    void ForSixFrom(int first, const F& f) const {
        // Both ends are reduced into [0, m_N) and the walk stops on reaching stop, so it covers
        // (stop - start) mod m_N sectors, six when m_N >= 7.
        const int start = Cyclic(first), stop = Cyclic(first + 6);
        for (int v = start; v != stop; v = v + 1 == m_N ? 0 : v + 1)
            for (auto p = m_Sectors[v].rbegin(); p != m_Sectors[v].rend(); ++p) f(*p);
    }
    // Calls f(P, Q, dx, dy, d) for every pair of a point P of sector s with a point Q of the six
    // opposite sectors.
    template <class F>
    void ForOppositePairs(int s, const F& f) const {
        for (auto p = m_Sectors[s].rbegin(); p != m_Sectors[s].rend(); ++p)
            ForSixFrom(s + m_N / 2 - 2, [&](const CEdgePoint& q) {
                const double dx = double(q.x) - double(p->x), dy = double(q.y) - double(p->y);
                f(*p, q, dx, dy, std::sqrt(dx * dx + dy * dy));
            });
    }

private:
    // Also wraps negatives: Cyclic(-1) with 9 sectors is 8.
    int Cyclic(int v) const { return ((v % m_N) + m_N) % m_N; }

    QelRoDRef m_Region;
    int m_N = 0;
    std::vector<std::vector<CEdgePoint>> m_Sectors;
};

void CheckGradientImages(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                         const char* name) {
    if (edges.GetCSz() != 1) throw KvException("%s: Edge image has more than one channel", name);
    if (gradient.GetCSz() != 2)
        throw KvException("%s: It allows only normGrad image with two channels", name);
}

// Both gradients point away from the other point, within the step of the chord; with absolute
// values, either sense.
bool Opposite(const CEdgePoint& p, const CEdgePoint& q, double dx, double dy, double d,
              double cosStep, bool eitherSense) {
    // dx, dy run from P to Q, so atP measures P's gradient along Q-to-P and atQ measures Q's along
    // P-to-Q. For a gradient of length 1, each is d times the cosine of the gradient's angle to
    // that direction, hence the comparison with d cosStep.
    const double atP = -(dx * p.gx + dy * p.gy), atQ = dx * q.gx + dy * q.gy;
    if (eitherSense) return std::fabs(atP) >= d * cosStep && std::fabs(atQ) >= d * cosStep;
    return atP >= d * cosStep && atQ >= d * cosStep;
}

// The midpoint, truncated toward zero.
int Mid(int a, int b) {
    // The 64-bit sum keeps a + b from overflowing int. Division truncates, so Mid(3, 4) is 3 and
    // Mid(-3, 0) is -1.
    return static_cast<int>((std::int64_t(a) + b) / 2);
}

// The weight image over the region, and where its plane z = 0, t = 0 lies.
struct WeightImage {
    QelImage<QelReal> image;
    bool hasPlane;
    explicit WeightImage(const QelRoDRef& region)
        : image(region, 1, 0.0),
          hasPlane(!region.EmptyP() && region.BeginZ() <= 0 && region.EndZ() >= 0 &&
                   region.BeginT() <= 0 && region.EndT() >= 0) {}
    void Add(int x, int y, double v) {
        if (hasPlane) image(x, y, 0, 0, 0) += v;
    }
};

// --- Votes -----------------------------------------------------------------------------------

struct CCircleVote {
    std::int32_t next;  // index of the next entry of the bucket, -1 at the end
    int cx, cy, r, votes;
};

// Circle votes in 65536 chained buckets. Entries live in one vector and chain by index, so the
// vector may grow without breaking links.
class QelCircleVoteTable {
public:
    static constexpr std::uint32_t Buckets = 65536;
    QelCircleVoteTable() : m_Heads(Buckets, -1) {}

    // Sums wrap as unsigned and keep 16 bits, so (3, 5, 7) and (7, 5, 3) share bucket 15.
    static std::uint32_t Bucket(int cx, int cy, int r) {
        return (std::uint32_t(r) + std::uint32_t(cy) + std::uint32_t(cx)) & 0xFFFF;
    }
    CCircleVote* Find(int cx, int cy, int r) {
        for (std::int32_t i = m_Heads[Bucket(cx, cy, r)]; i >= 0; i = m_Entries[i].next)
            if (m_Entries[i].cx == cx && m_Entries[i].cy == cy && m_Entries[i].r == r)
                return &m_Entries[i];
        return nullptr;
    }
    void Vote(int cx, int cy, int r) {
        if (CCircleVote* e = Find(cx, cy, r)) {
            ++e->votes;
            return;
        }
        std::int32_t& head = m_Heads[Bucket(cx, cy, r)];
        // A new circle enters at the head of its chain with one vote, which makes chains newest
        // first.
        m_Entries.push_back({head, cx, cy, r, 1});
        head = static_cast<std::int32_t>(m_Entries.size() - 1);
    }
    // f(entry) for every bucket in order and the entries of each, newest first.
    template <class F>
    void ForEach(const F& f) {
        for (std::uint32_t b = 0; b < Buckets; ++b)
            for (std::int32_t i = m_Heads[b]; i >= 0; i = m_Entries[i].next) f(m_Entries[i]);
    }

private:
    std::vector<std::int32_t> m_Heads;
    std::vector<CCircleVote> m_Entries;
};

// Walks the next links, freeing each node after reading its successor.
void FreeCircles(QelCircle* list) {
    while (list) {
        QelCircle* next = list->next;
        KvFree(list);
        list = next;
    }
}

}  // namespace

void QelCircumcircle(const QelBasePoint2D<int>& p1, const QelBasePoint2D<int>& p2,
                     const QelBasePoint2D<int>& p3, int& cx, int& cy, int& r) {
    // Example: P1 = (0,0), P2 = (0,4), P3 = (4,4) give centre (2, 2) and radius trunc(sqrt 8) = 2.
    // The shift floors, so an odd negative sum rounds down.
    if (p2.x == p1.x && p3.y == p2.y) {
        cx = static_cast<int>((std::int64_t(p3.x) + p2.x) >> 1);
        cy = static_cast<int>((std::int64_t(p2.y) + p1.y) >> 1);
    } else {
        const double x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y;
        // Slopes of P1P2 and P2P3; equal slopes mean collinear points with no circle.
        const double ma = (y2 - y1) / (x2 - x1), mb = (y3 - y2) / (x3 - x2);
        if (std::fabs(ma - mb) <= 1e-9) {
            r = -1;
            return;
        }
        // c is the x where the chords' perpendicular bisectors meet. cy then follows from P1P2's
        // bisector, whose slope is -1/ma.
        const double c =
            (ma * mb * (y1 - y3) + mb * (x1 + x2) - ma * (x2 + x3)) * (0.5 / (mb - ma));
        cx = Truncated(c);
        cy = Truncated((y1 + y2) * 0.5 - (c - (x1 + x2) * 0.5) / ma);
    }
    // 64-bit differences keep the squares from overflowing int.
    const std::int64_t dx = std::int64_t(cx) - p1.x, dy = std::int64_t(cy) - p1.y;
    r = Truncated(std::sqrt(double(dx * dx + dy * dy)));
}

QelImage<QelLong> QelHoughCircleTransform(const QelImage<QelBool>& edges, int rmin, int rmax) {
    if (edges.GetCSz() != 1)
        throw KvException("QelHoughCircleTransform: only a one channel 2D image is allowed");
    const QelRoDRef& region = edges.GetRoD();
    // z holds the radius from rmin to rmax, t is 0, and there is one channel of zeros.
    QelImage<QelLong> votes(
        QelRoDRef(region.BeginX(), region.BeginY(), rmin, 0, region.EndX(), region.EndY(), rmax, 0),
        1, QelLong(0));
    std::vector<QelBasePoint2D<int>> points;
    for (QelGenericSweepCoords1 s(region, edges.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* e = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelBool>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (e[k]) points.push_back({static_cast<int>(s.GetX() + k), s.GetY()});
    }
    std::cout << points.size() << std::endl;
    // For example, rmax = 10 gives span 28.
    const std::int64_t span = Truncated(rmax * 2.84);
    const auto apart = [](int a, int b) { return std::llabs(std::int64_t(a) - b); };
    const QelRoDRef& box = votes.GetRoD();
    int cx = 0, cy = 0, r = -1;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        std::cout << "(" << a.x << "," << a.y << ")" << std::flush;
        for (std::size_t j = i + 1; j < n; ++j) {
            const auto& b = points[j];
            const std::int64_t abY = apart(a.y, b.y);
            // Breaking rather than skipping assumes y never decreases along the point list.
            if (abY > span) break;
            if (apart(a.x, b.x) + abY > span) continue;
            for (std::size_t k = j + 1; k < n; ++k) {
                const auto& c = points[k];
                if (apart(b.y, c.y) + abY > span) break;
                const QelBasePoint2D<int>* orders[6][3] = {{&a, &b, &c}, {&a, &c, &b},
                                                           {&b, &a, &c}, {&b, &c, &a},
                                                           {&c, &b, &a}, {&c, &a, &b}};
                // The reset leaves radius -1 for a triple with no valid order or with parallel
                // chords; that radius lies outside the box whenever rmin >= 0.
                r = -1;
                // Only the first order that ValidOrder accepts is used.
                for (const auto& o : orders)
                    if (ValidOrder(*o[0], *o[1], *o[2])) {
                        QelCircumcircle(*o[0], *o[1], *o[2], cx, cy, r);
                        break;
                    }
                if (box.InP(cx, cy, r, 0)) ++votes(cx, cy, r, 0, 0);
            }
        }
    }
    return votes;
}

QelCircle* QelSearchCircles(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                            double rmin, double fraction, double step) {
    CheckGradientImages(edges, gradient, "QelSearchCircles");
    QelCircleVoteTable table;
    {
        // The block scope releases the sector lists before the result list is built.
        const SectorTable sectors(edges, gradient, step, "QelSearchCircles");
        const double minD = 2 * rmin, cosStep = std::cos(step);
        // Only the first half of the sectors take P's role, each against its six facing sectors.
        for (int s = 0; s < sectors.Count() / 2; ++s)
            sectors.ForOppositePairs(
                s, [&](const CEdgePoint& p, const CEdgePoint& q, double dx, double dy, double d) {
                    if (d >= minD && Opposite(p, q, dx, dy, d, cosStep, false))
                        table.Vote(Mid(p.x, q.x), Mid(p.y, q.y), Truncated(d * 0.5));
                });
    }
    QelCircle* list = nullptr;
    try {
        table.ForEach([&](CCircleVote& e) {
            // With r = 10 and fraction 0.5 the bar is 15.71, so 16 votes are needed. The negated
            // test also drops everything when fraction is NaN.
            if (!(double(e.votes) >= double(e.r) * fraction * Pi)) return;
            // All 27 cells are checked, the entry itself never being strictly stronger. Zeroing a
            // loser's votes lets a later neighbour of it survive.
            for (int i = -1; i <= 1; ++i)
                for (int j = -1; j <= 1; ++j)
                    for (int k = -1; k <= 1; ++k) {
                        const CCircleVote* other = table.Find(e.cx + i, e.cy + j, e.r + k);
                        if (other && other->votes > e.votes) {
                            e.votes = 0;
                            return;
                        }
                    }
            // Nodes are prepended, so the list runs opposite to ForEach's bucket order.
            auto* circle = static_cast<QelCircle*>(KvMAlloc(sizeof(QelCircle)));
            *circle = {list, e.cx, e.cy, e.r};
            list = circle;
        });
    } catch (...) {
        FreeCircles(list);
        throw;
    }
    return list;
}

QelImage<QelReal> QelBisectors(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                               double rmin, double step) {
    CheckGradientImages(edges, gradient, "QelBisector");
    const SectorTable sectors(edges, gradient, step, "QelBisectors");
    WeightImage result(sectors.Region());
    const double minD = 2 * rmin, cosStep = std::cos(step);
    // As in QelSearchCircles, only half the sectors take P's role.
    for (int s = 0; s < sectors.Count() / 2; ++s)
        sectors.ForOppositePairs(
            s, [&](const CEdgePoint& p, const CEdgePoint& q, double dx, double dy, double d) {
                if (d >= minD && Opposite(p, q, dx, dy, d, cosStep, true))
                    result.Add(Mid(p.x, q.x), Mid(p.y, q.y), Pi / d);
            });
    return result.image;
}

QelImage<QelReal> QelHorseshoe(const QelImage<QelBool>& edges, const QelImage<QelReal>& gradient,
                               double rmin, double step, double tolerance) {
    CheckGradientImages(edges, gradient, "QelBisector");
    const SectorTable sectors(edges, gradient, step, "QelHorseshoe");
    WeightImage result(sectors.Region());
    const double minD = 2 * rmin, cosStep = std::cos(step);
    // For example, 9 sectors give quarter 2.
    const int quarter = sectors.Count() / 4;
    // Every sector takes P's role here: swapping P and Q puts the quarter point on the other side
    // of the chord, so both orders count.
    for (int s = 0; s < sectors.Count(); ++s)
        sectors.ForOppositePairs(
            s, [&](const CEdgePoint& p, const CEdgePoint& q, double dx, double dy, double d) {
                if (!(d >= minD && Opposite(p, q, dx, dy, d, cosStep, false))) return;
                const int cx = Mid(p.x, q.x), cy = Mid(p.y, q.y);
                // The point a quarter turn from P on the circle of diameter PQ.
                const std::int64_t ux = std::int64_t(cy) - p.y, uy = std::int64_t(p.x) - cx;
                const std::int64_t ex = cx + ux, ey = cy + uy;
                // A squared reach: d = 10 and tolerance 0.2 give 4, so T must lie within 2 pixels
                // of E.
                const double reach = d * d * (tolerance * tolerance);
                // Third points come from six sectors about a quarter turn past P's.
                sectors.ForSixFrom(s + quarter - 2, [&](const CEdgePoint& t) {
                    const std::int64_t tx = t.x - ex, ty = t.y - ey;
                    // With |u| near d/2, the test asks that T's gradient, if of length 1, lie
                    // within about the step angle of u.
                    if (double(tx * tx + ty * ty) <= reach &&
                        2 * (double(ux) * t.gx + double(uy) * t.gy) > d * cosStep)
                        result.Add(cx, cy, Pi / d);
                });
            });
    return result.image;
}
