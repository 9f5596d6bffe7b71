/*
 * Matches binary patterns against a binary feature image in three ways: a translation search
 * scored through caller-supplied distance maps, a translation-and-rotation variant, and a
 * chord-voting transform. Both searches sweep output rows in runs, add the distances under pattern
 * points until one exceeds a limit, and on such a rejection read the map's second channel to jump
 * ahead; ClipSkip and Reject carry out that jump. The voting transform measures the pattern's
 * trimmed diameters, files pattern chords by length in a ChordTable, then lets pairs of image
 * features vote through OriginVotes.
 */
#include "imaging/ops/pattern/binary_pattern.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "imaging/core/array.h"
#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pattern/origin_votes.h"
#include "imaging/ops/pattern/placement.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail {

namespace {

// The exclusive upper bound of the rotation angles tried by the rotating search.
constexpr double TwoPi = 6.283185307179586;

// Long arithmetic as the searches define it: 32-bit two's complement.
inline QelLong Wrap(std::uint32_t v) {
    // Sums accumulate in uint32, so overflow wraps without undefined behaviour, and are read back
    // through this.
    return static_cast<QelLong>(v);
}
inline QelLong WrappedDifference(QelLong a, QelLong b) {
    // The subtraction is done unsigned, so extreme operands wrap instead of overflowing; 10 - 3
    // gives 7.
    return Wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// How many placements a rejection at run position k (of n) covers, and where the walk goes on:
// the skip, at least one, stops short of the run's last placement, which is then evaluated,
// unless it started there.
struct Skip {
    std::ptrdiff_t count, next;
};
inline Skip ClipSkip(std::int64_t skip, std::ptrdiff_t k, std::ptrdiff_t n) {
    // Examples with n = 10: k = 3, skip 20 gives {6, 9}, rejecting 3..8 and evaluating 9; k = 9
    // gives {1, 10}, ending the run; skip 0 becomes 1 and gives {1, 4}.
    if (skip < 1) skip = 1;
    const std::ptrdiff_t last = n - 1;
    if (k == last) return {1, n};
    if (skip > last - k) return {last - k, last};
    return {static_cast<std::ptrdiff_t>(skip), k + static_cast<std::ptrdiff_t>(skip)};
}

// trunc(v) in 64 bits, saturating; NaN gives 0 (and so a skip of one placement).
inline std::int64_t Saturate64(double v) {
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    // The bounds are tested in double before the cast, which would be undefined outside the int64
    // range.
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// Writes the reject value into both output channels of placements from .. from + count - 1.
template <class T>
void Reject(T* out, std::int64_t channel, std::ptrdiff_t from, std::ptrdiff_t count) {
    for (std::ptrdiff_t k = from; k < from + count; ++k)
        out[k] = out[k + channel] = static_cast<T>(QelBinaryPatternReject);
}

bool SameRegion(const QelRoDRef& a, const QelRoDRef& b) {
    return a.RoD() == b.RoD();
}

using Point = QelBasePoint<int>;

// The points of a list, in its order, for indexed walks.
QelArray<Point> PointArray(const QelPointList& list) {
    // The reservation is exactly the list length, so the unchecked puts stay within capacity.
    QelArray<Point> points;
    points.Reserve(static_cast<unsigned int>(list.GetLength()));
    list.ForEach([&](const Point& p) { points.UnsafePut(p); });
    return points;
}

// A pattern chord as it votes: the vector from its first point to the origin in the chord's
// own frame, and the chord's direction negated.
struct Chord {
    // e0, e1 is the first point's position negated and rotated by -alpha, alpha being the chord's
    // angle; a is -alpha.
    double e0, e1, a;
};

// One growable array of chords per length bin, in one counted block.
class ChordTable {
public:
    // Raw block plus placement new; the destructor destroys each bin before freeing, and copying
    // is deleted so no two tables free the same block.
    explicit ChordTable(int bins) : m_N(bins) {
        m_Bins = static_cast<QelArray<Chord>*>(KvMAlloc(sizeof(QelArray<Chord>) * bins));
        for (int i = 0; i < bins; ++i) new (m_Bins + i) QelArray<Chord>();
    }
    ChordTable(const ChordTable&) = delete;
    ChordTable& operator=(const ChordTable&) = delete;
    ~ChordTable() {
        for (int i = 0; i < m_N; ++i) m_Bins[i].~QelArray<Chord>();
        KvFree(m_Bins);
    }
    int GetN() const { return m_N; }
    // No bounds check: callers test the bin against GetN first.
    QelArray<Chord>& operator[](int i) { return m_Bins[i]; }

private:
    QelArray<Chord>* m_Bins;
    int m_N;
};

}  // namespace

void QelTrimmedDiameters(QelPointList list, double& first, double& last) {
    QelArray<Point> points = PointArray(list);
    // Example: 25 points give trunc(2.5) = 2 passes.
    const std::int64_t k = QelConvertPixel<QelLong>(double(points.GetLength()) * 0.1);
    first = 0, last = 0;
    // Each pass measures the diameter over all pairs, in O(n squared).
    for (std::int64_t pass = 0; pass < k; ++pass) {
        Point* p = points.GetStart();
        const std::ptrdiff_t n = points.GetEnd() - p;
        double diameter = 0;
        std::ptrdiff_t end = -1;  // the first point of the diameter's pair
        for (std::ptrdiff_t a = 0; a < n; ++a)
            for (std::ptrdiff_t b = a + 1; b < n; ++b) {
                const double dx = double(p[b].x) - p[a].x, dy = double(p[b].y) - p[a].y;
                const double dz = double(p[b].z) - p[a].z, dt = double(p[b].t) - p[a].t;
                const double d = std::sqrt(dx * dx + dy * dy + dz * dz + dt * dt);
                // Strict > keeps the first pair found at the maximum length.
                if (d > diameter) diameter = d, end = a;
            }
        last = diameter;
        // A zero diameter leaves first at 0 for later passes, which see the same points, since
        // nothing is removed then.
        if (first == 0) first = diameter;
        // end is set only when some pair is apart, so nothing is removed from a set of coincident
        // points.
        if (diameter > 0) {
            // The rest in order, planar.
            Point* w = p;
            for (std::ptrdiff_t a = 0; a < n; ++a)
                if (a != end) *w++ = Point{p[a].x, p[a].y, 0, 0};
            points.SetEnd(w);
        }
    }
}

}  // namespace detail

QelImage<QelLong> QelSearchBinaryPattern(const QelImage<QelBool>& features,
                                         const QelImage<QelLong>& distances, QelLong limit,
                                         QelLong skipOffset, const QelImage<QelBool>& pattern,
                                         const QelImage<QelLong>& patternDistances,
                                         QelLong patternLimit, double skipScale) {
    using namespace detail;
    if (features.GetCSz() != 1 || pattern.GetCSz() != 1)
        throw KvException("QelSearchBinaryPattern: only a one channel feature image are allowed");
    if (distances.GetCSz() != 2)
        throw KvException(
            "QelSearchBinaryPattern: only a two channel image distance map are allowed");
    if (patternDistances.GetCSz() != 1)
        throw KvException(
            "QelSearchBinaryPattern: only a one channel pattern distance map are allowed");
    if (!SameRegion(features.GetRoD(), distances.GetRoD()) ||
        !SameRegion(pattern.GetRoD(), patternDistances.GetRoD()))
        throw KvException("QelSearchBinaryPattern: Diferent region of definition are not allowed");

    const Placement atMap(distances, pattern.GetRoD());
    const Placement atFeatures(features, pattern.GetRoD());
    QelImage<QelLong> result(atMap.Region(), 2, QelUndefinedPixels<QelLong>());

    QelDisplacementArray offsets;
    // Offsets of the pattern's true pixels in the map raster's layout, rebased to where the
    // placement view starts.
    offsets.FromNonZeroPixels(distances.GetRaster(), pattern);
    atMap.Rebase(offsets);
    // The forward sum visits offsets in this order, so the order decides which pixel trips the
    // limit and whose skip value is read.
    offsets.Disarrange();
    QelDisplacementValueArray<QelLong> window;
    // Each entry pairs an offset in the feature raster with the pattern map's value there.
    window.FromNonZeroPixels(features.GetRaster(), patternDistances);
    atFeatures.Rebase(window);

    const std::int64_t* o0 = offsets.GetStart();
    const std::int64_t* o1 = offsets.GetEnd();
    const QelDisplacementValue<QelLong>* w0 = window.GetStart();
    const QelDisplacementValue<QelLong>* w1 = window.GetEnd();
    // Added to a map pointer, it reaches channel 1, the skip channel.
    const std::int64_t skipChannel = distances.GetRaster().GetChannelSz();
    const std::int64_t outChannel = result.GetRaster().GetChannelSz();
    // The output raster narrowed to channel 0; out[k + outChannel] reaches channel 1.
    for (QelGenericSweep3 s(atMap.Region(), QelRaster(result.GetRaster(), 0, 1),
                            atMap.ChannelView(), atFeatures.View());
         s.GetStart1(); s.Next()) {
        QelLong* out = static_cast<QelLong*>(s.GetStart1());
        const QelLong* map = static_cast<const QelLong*>(s.GetStart2());
        const unsigned char* feature = static_cast<const unsigned char*>(s.GetStart3());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(out, s.GetEnd1());
        // The body advances k itself, by one or by a whole skip.
        for (std::ptrdiff_t k = 0; k < n;) {
            const QelLong* p = map + k;
            std::uint32_t forward = 0;
            const std::int64_t* o = o0;
            for (; o != o1; ++o) {
                const QelLong d = p[*o];
                // The first distance above the limit ends the sum and rejects the placement.
                if (d > limit) break;
                forward += static_cast<std::uint32_t>(d);
            }
            if (o != o1) {
                // e is the skip channel at the pixel that tripped the limit.
                const QelLong e = p[*o + skipChannel];
                const double skip = double(WrappedDifference(e, skipOffset)) * skipScale;
                // The scaled skip is truncated to an integer, then clipped to the run.
                const Skip jump = ClipSkip(QelConvertPixel<QelLong>(skip), k, n);
                Reject(out, outChannel, k, jump.count);
                k = jump.next;
                continue;
            }
            const unsigned char* f = feature + k;
            std::uint32_t backward = 0;
            const QelDisplacementValue<QelLong>* w = w0;
            for (; w != w1; ++w) {
                // Window positions without an image feature add nothing.
                if (!f[w->offset]) continue;
                if (w->value > patternLimit) break;
                backward += static_cast<std::uint32_t>(w->value);
            }
            if (w != w1) {
                // A backward rejection covers this placement only, with no skip.
                Reject(out, outChannel, k, 1);
            } else {
                out[k] = Wrap(forward);
                out[k + outChannel] = Wrap(backward);
            }
            ++k;
        }
    }
    return result;
}

QelImage<QelReal> QelSearchBinaryPatternTR(const QelImage<QelBool>& features,
                                           const QelImage<QelLong>& distances, QelLong limit,
                                           QelLong skipOffset, const QelImage<QelBool>& pattern,
                                           double skipScale) {
    using namespace detail;
    if (features.GetCSz() != 1 || pattern.GetCSz() != 1)
        throw KvException("QelSearchBinaryPattern: only a one channel feature image is allowed");
    if (distances.GetCSz() != 2)
        throw KvException(
            "QelSearchBinaryPattern: only a two channel image distance map is allowed");
    if (!SameRegion(features.GetRoD(), distances.GetRoD()))
        throw KvException(
            "QelSearchBinaryPattern: Different regions of definition are not allowed");

    QelPointList list;
    list.FromNonZeroPixels(pattern);
    // Without a point there is no radius: refused as the plain search refuses the pattern.
    if (list.EmptyP())
        throw KvException(
            "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como "
            "mínimo un pixel");
    // Probe order decides which point trips the limit first.
    list.Disarrange();
    // The farthest true pixel sets R, and so both the angle step and the margin.
    const Point far = list.FarthestPoint(Point{0, 0, 0, 0});
    const double radius = std::sqrt(double(far.x) * far.x + double(far.y) * far.y +
                                    double(far.z) * far.z + double(far.t) * far.t);
    // Example: R = 10 gives a step of 0.1, about 63 angles below 2 pi.
    const double step = 1.0 / radius;
    // A point at most R from the origin rotates to x and y of magnitude at most R, truncated
    // toward zero, so a margin of trunc(R + 1) keeps every probe inside the map.
    const QelLong margin = QelConvertPixel<QelLong>(radius + 1.0);

    // The map's box less the margin in x and y; a margin beyond 32 bits or wider than the box
    // leaves nothing.
    const QelRoDRef& box = distances.GetRoD();
    // The sums are in 64 bits, so a huge margin cannot wrap past the box's end.
    const bool fits = !box.EmptyP() && margin >= 0 &&
                      std::int64_t(box.BeginX()) + 2 * std::int64_t(margin) <= box.EndX() &&
                      std::int64_t(box.BeginY()) + 2 * std::int64_t(margin) <= box.EndY();
    const QelRoDRef region =
        fits ? QelRoDDisplaceSides(box, margin, margin, 0, 0, -margin, -margin, 0, 0)
             : QelRoDRef(0, 0, 0, 0, -1, 0, 0, 0);
    QelImage<QelReal> result(region, 2, QelUndefinedPixels<QelReal>());

    const QelArray<Point> points = PointArray(list);
    const Point* p0 = points.GetStart();
    const Point* p1 = points.GetEnd();
    // Probes are reached as y * row + x from the placement's pointer into channel 0 of the map.
    const std::int64_t row = distances.GetRaster().GetLineSz();
    const std::int64_t skipChannel = distances.GetRaster().GetChannelSz();
    const std::int64_t outChannel = result.GetRaster().GetChannelSz();
    for (QelGenericSweep2 s(region, QelRaster(result.GetRaster(), 0, 1), distances.GetRaster());
         s.GetStart1(); s.Next()) {
        QelReal* out = static_cast<QelReal*>(s.GetStart1());
        const QelLong* map = static_cast<const QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(out, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n;) {
            const QelLong* p = map + k;
            // best starts at the reject value, so only a complete sum below it is kept, and an
            // untouched placement reports reject in both channels.
            QelLong best = QelBinaryPatternReject;
            double bestAngle = QelBinaryPatternReject;
            double angle = 0;
            for (;;) {
                const double sn = std::sin(angle), cs = std::cos(angle);
                std::uint32_t sum = 0;
                const QelLong* probe = nullptr;
                QelLong px = 0, py = 0;
                for (const Point* q = p0; q != p1; ++q) {
                    // Rotates the pattern point by -angle and truncates both coordinates toward
                    // zero.
                    const QelLong x = QelConvertPixel<QelLong>(q->x * cs + q->y * sn);
                    const QelLong y = QelConvertPixel<QelLong>(q->y * cs - q->x * sn);
                    const QelLong* at = p + (std::int64_t(y) * row + x);
                    // The first probe above the limit stops this angle and is kept for the skip.
                    if (*at > limit) {
                        probe = at, px = x, py = y;
                        break;
                    }
                    sum += static_cast<std::uint32_t>(*at);
                }
                if (!probe) {
                    // Strict < keeps the smaller angle on a tie.
                    if (Wrap(sum) < best) best = Wrap(sum), bestAngle = angle;
                    angle += step;
                    if (angle < TwoPi) continue;
                    out[k] = best;
                    out[k + outChannel] = bestAngle;
                    ++k;
                    break;
                }
                const double e =
                    double(WrappedDifference(probe[skipChannel], skipOffset)) * skipScale;
                // r is the probe's planar distance from the placement, the lever arm that turns
                // the skip distance into an angle.
                const double r = std::sqrt(double(px) * px + double(py) * py);
                if (r > 0) {
                    // Never less than the base step, whatever e is (NaN included).
                    const double jump = e / r;
                    angle += jump > step ? jump : step;
                    if (angle < TwoPi) continue;
                }
                // The far point does not move with the angle (or no angle is left): the
                // placement and those the skip covers are rejected.
                const Skip skip = ClipSkip(Saturate64(e - r), k, n);
                Reject(out, outChannel, k, skip.count);
                k = skip.next;
                break;
            }
        }
    }
    return result;
}

QelImage<QelLong> AlingTransform(const QelImage<QelBool>& image, const QelImage<QelBool>& pattern,
                                 int n) {
    using namespace detail;
    if (image.GetCSz() != 1 || pattern.GetCSz() != 1)
        throw KvException("QelSearchBinaryPattern: only a one channel feature image is allowed");
    // The rotation bin is taken modulo n.
    if (n < 1) throw KvException("AlingTransform: the number of angle bins must be at least 1");

    QelPointList patternList;
    patternList.FromNonZeroPixels(pattern);
    double d0 = 0, d1 = 0;
    // D0 and D1 bound the chord lengths that are filed and that vote.
    QelTrimmedDiameters(patternList, d0, d1);
    OriginVotes votes(image.GetRoD(), n);

    // Bins of whole pixels of length above the trimmed diameter.
    const QelLong bins = QelConvertPixel<QelLong>(d0 + 1.0 - d1);
    // At least one bin, even when both diameters are 0.
    ChordTable table(bins < 1 ? 1 : bins);
    const QelArray<Point> pts = PointArray(patternList);
    const Point* p = pts.GetStart();
    const std::ptrdiff_t np = pts.GetEnd() - p;
    for (std::ptrdiff_t a = 0; a < np; ++a)
        for (std::ptrdiff_t b = a + 1; b < np; ++b) {
            const double dx = double(p[b].x) - p[a].x, dy = double(p[b].y) - p[a].y;
            const double dz = double(p[b].z) - p[a].z, dt = double(p[b].t) - p[a].t;
            const double d = std::sqrt(dx * dx + dy * dy + dz * dz + dt * dt);
            // Chords shorter than D1 give a negative bin and are dropped.
            const QelLong bin = QelConvertPixel<QelLong>(d - d1);
            if (bin < 0 || bin >= table.GetN()) continue;
            const double alpha = std::atan2(dy, dx);
            // s and c rotate by -alpha, taking the first point into the chord's own frame.
            const double s = std::sin(-alpha), c = std::cos(-alpha);
            const double ox = p[a].x, oy = p[a].y;
            table[bin].Put(Chord{oy * s - ox * c, -(oy * c + ox * s), -alpha});
        }

    // With no voting cells, the image's features are not even listed.
    if (!votes.EmptyP()) {
        QelPointList imageList;
        imageList.FromNonZeroPixels(image);
        const QelArray<Point> qts = PointArray(imageList);
        const Point* q = qts.GetStart();
        const std::ptrdiff_t nq = qts.GetEnd() - q;
        for (std::ptrdiff_t a = 0; a < nq; ++a) {
            const double x = q[a].x, y = q[a].y;
            // Pairs are ordered, so each pair of features votes in both directions.
            for (std::ptrdiff_t b = 0; b < nq; ++b) {
                if (b == a) continue;
                const double dx = double(q[b].x) - q[a].x, dy = double(q[b].y) - q[a].y;
                // Image chords are measured in the x-y plane only.
                const double d = std::sqrt(dx * dx + dy * dy);
                if (!(d1 <= d && d <= d0)) continue;
                const QelLong bin = QelConvertPixel<QelLong>(d - d1);
                if (bin < 0 || bin >= table.GetN()) continue;
                // beta and its cosine and sine give the image chord's direction, against which the
                // pattern chord's frame is turned.
                const double beta = std::atan2(dy, dx), cb = dx / d, sb = dy / d;
                const QelArray<Chord>& chords = table[bin];
                for (const Chord* c = chords.GetStart(); c != chords.GetEnd(); ++c)
                    votes.Vote(c->e0, c->e1, c->a, x, y, cb, sb, beta);
            }
        }
    }
    // The vote counts are moved out of the OriginVotes object into the result.
    return std::move(votes.Result());
}
