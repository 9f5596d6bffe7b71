// The diffusion extensions of diffusion.h; only the extension_inst_*.cpp files include this
// file.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <limits>

#include "imaging/core/array.h"
#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/geometry/diffusion.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/geometry/pixel_queue.h"
#include "imaging/ops/stats/sums.h"

namespace detail {

// Pixel status of the isotropic diffusion.
enum DiffuseStatus : unsigned char {
    DiffuseUntouched = 0,  // to fill, not reached by the wave yet
    DiffuseQueued = 1,     // to fill, queued: its level is being computed
    DiffuseFilled = 2,     // to fill, given a value by the wave
    DiffuseKnown = 3,      // fill mask false
    DiffuseFrame = 4,      // outside R
};

// A pixel to fill and the value it is about to take.
struct DiffuseUpdate {
    double* w;
    unsigned char* s;
    double v;
};

// Whether a value is in use: known, or filled by the wave.
inline bool DiffuseCounts(unsigned char s) {
    return static_cast<unsigned char>(s - DiffuseFilled) < 2;
}

// Tells when an iteration whose largest change m no longer makes a new minimum has stalled.
class DiffuseStall {
public:
    // Starts counting afresh.
    void Restart() { m_Best = std::numeric_limits<double>::infinity(), m_Passes = 0; }
    // True when m is the limit's pass in a row without a new minimum.
    bool Stalled(double m) {
        if (m < m_Best) {
            m_Best = m;
            m_Passes = 0;
            return false;
        }
        return ++m_Passes >= DiffuseStallLimit;
    }

private:
    double m_Best = std::numeric_limits<double>::infinity();
    int m_Passes = 0;
};

// The result on R from the working values: known pixels copy the image, pixels to fill take
// their working value converted.
template <class T>
QelImage<T> DiffuseResult(const QelRoDRef& region, const QelImage<QelReal>& work,
                          const QelImage<T>& image, const QelImage<QelBool>& fill) {
    using S = QelStoredPixel<T>;
    QelImage<T> result(region, 1, QelUndefinedPixels<T>());
    for (QelGenericSweep4 s(region, result.GetRaster(), work.GetRaster(), image.GetRaster(),
                            fill.GetRaster());
         s.GetStart1(); s.Next()) {
        S* r = static_cast<S*>(s.GetStart1());
        const double* w = static_cast<const double*>(s.GetStart2());
        const S* in = static_cast<const S*>(s.GetStart3());
        const unsigned char* f = static_cast<const unsigned char*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<S>(r, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) r[k] = f[k] ? ExtendedPixel<T>(w[k]) : in[k];
    }
    return result;
}

// One Jacobi pass over the pixels to fill: each record takes the mean of its counted
// neighbours (or keeps its value when none counts); returns the largest change.
template <int K>
double JacobiPass(QelArray<DiffuseUpdate>& updates, const std::int64_t* offsets, int k) {
    if constexpr (K > 0) k = K;
    double m = 0;
    for (DiffuseUpdate* u = updates.GetStart(); u != updates.GetEnd(); ++u) {
        double sum = 0;
        int count = 0;
        for (int j = 0; j < k; ++j)
            if (DiffuseCounts(u->s[offsets[j]])) {
                sum += u->w[offsets[j]];
                ++count;
            }
        if (count == 0) {
            u->v = *u->w;
            continue;
        }
        const double v = sum / count;
        const double change = std::fabs(*u->w - v);
        if (change > m) m = change;
        u->v = v;
    }
    for (DiffuseUpdate* u = updates.GetStart(); u != updates.GetEnd(); ++u) *u->w = u->v;
    return m;
}

}  // namespace detail

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendDiffuse(const QelImage<T>& image, const QelImage<QelBool>& fill,
                             double tolerance) {
    using namespace detail;
    using S = QelStoredPixel<T>;
    CheckDiffuseChannels(image.GetCSz(), fill.GetCSz());
    const QelRoDRef region = QelRoDIntersection(image.GetRoD(), fill.GetRoD());
    QelRect frame;
    const QelImage<QelBool> element = DiffuseElement(region, frame);
    QelDisplacementArray offsets;
    // No axis wider than one pixel (an empty or one-pixel R): the element has no neighbour,
    // which the offset builder refuses.
    if (frame == QelRect{}) offsets.FromNonZeroPixels(element.GetRaster(), element);
    CheckDiffuseTolerance(tolerance);

    // W and S share one storage shape, R's box widened by the frame: one offset reaches the
    // same neighbour in both.
    QelImage<QelReal> work(region, frame, 1, QelUndefinedPixels<QelReal>());
    QelImage<QelByte> status(region, frame, 1, QelUndefinedPixels<QelByte>());
    offsets.FromNonZeroPixels(status.GetRaster(), element);
    const std::int64_t* d = offsets.GetStart();
    const int K = static_cast<int>(offsets.GetLength());
    region.RoD().DrawOutFrame(status, frame, QelByte(DiffuseFrame));

    // Statuses, working values and the list U of the pixels to fill, in raster order.
    QelArray<DiffuseUpdate> updates, pending;
    for (QelGenericSweep4 s(region, work.GetRaster(), status.GetRaster(), image.GetRaster(),
                            fill.GetRaster());
         s.GetStart1(); s.Next()) {
        double* w = static_cast<double*>(s.GetStart1());
        unsigned char* st = static_cast<unsigned char*>(s.GetStart2());
        const S* in = static_cast<const S*>(s.GetStart3());
        const unsigned char* f = static_cast<const unsigned char*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<double>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            w[k] = ExtensionValue<T>(in[k]);
            st[k] = f[k] ? DiffuseUntouched : DiffuseKnown;
            if (f[k]) updates.Put({w + k, st + k, 0.0});
        }
    }

    // The wave: the first level touches a known pixel; a level takes the means of the levels
    // before it, written only at the separator that ends it.
    QelPixelQueue queue;
    for (DiffuseUpdate* u = updates.GetStart(); u != updates.GetEnd(); ++u)
        for (int j = 0; j < K; ++j)
            if (u->s[d[j]] == DiffuseKnown) {
                *u->s = DiffuseQueued;
                queue.Push(u->s, u->w);
                break;
            }
    queue.Push(nullptr, nullptr);
    for (;;) {
        const QelPixelQueueEntry e = queue.Take();
        if (e.pixel) {
            unsigned char* st = static_cast<unsigned char*>(e.work);
            double* w = static_cast<double*>(e.pixel);
            double sum = 0;
            int count = 0;
            for (int j = 0; j < K; ++j) {
                if (DiffuseCounts(st[d[j]])) {
                    sum += w[d[j]];
                    ++count;
                } else if (st[d[j]] == DiffuseUntouched) {
                    st[d[j]] = DiffuseQueued;
                    queue.Push(st + d[j], w + d[j]);
                }
            }
            // The neighbourhood is symmetric, so whatever queued p counts: count >= 1.
            pending.Put({w, st, sum / count});
            continue;
        }
        for (DiffuseUpdate* u = pending.GetStart(); u != pending.GetEnd(); ++u) {
            *u->w = u->v;
            *u->s = DiffuseFilled;
        }
        pending.Clear();
        if (queue.EmptyP()) break;
        queue.Push(nullptr, nullptr);
    }

    // Jacobi passes, at least one, while the largest change is above the tolerance.
    DiffuseStall stall;
    for (;;) {
        double m;
        if (K == 8)
            m = JacobiPass<8>(updates, d, K);
        else if (K == 2)
            m = JacobiPass<2>(updates, d, K);
        else
            m = JacobiPass<0>(updates, d, K);
        if (!(m > tolerance) || stall.Stalled(m)) break;
    }

    if constexpr (std::is_same_v<T, QelReal>)
        return work;
    else
        return DiffuseResult(region, work, image, fill);
}

template <QelPixelOf<QelExtendPixels> T>
QelImage<T> QelExtendDiffuse(const QelImage<T>& image, const QelImage<QelBool>& fill,
                             double tolerance, const QelImage<QelReal>& anisotropy) {
    using namespace detail;
    CheckDiffuseChannels(image.GetCSz(), fill.GetCSz());
    if (anisotropy.GetRoD().RoD() != image.GetRoD().RoD())
        throw KvException("QelExtendDiffuse: Anisotropy and image regions differ");
    const QelRoDRef region =
        QelRoDIntersection(QelRoDIntersection(image.GetRoD(), fill.GetRoD()), anisotropy.GetRoD());
    QelRect frame;
    const QelImage<QelBool> element = DiffuseElement(region, frame);
    const QelLong K = QelSum<QelLong>(element);
    if (anisotropy.GetCSz() != K)
        throw KvException("QelExtendDiffuse: Anisotropy don't have %d channels", int(K));
    CheckDiffuseTolerance(tolerance);

    // W holds the image over R in a raster framed like AF's, so one offset serves both; the
    // frame of W is never read (AF is true there).
    QelImage<QelReal> work(region, frame, 1, QelUndefinedPixels<QelReal>());
    const QelImage<QelReal> real(image);
    QelDrawImage(work, real, 0);
    const QelImage<QelBool> reach = QelAddFrame(fill.Cut(region), frame, true);
    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(work.GetRaster(), element);
    const std::int64_t* d = offsets.GetStart();
    const std::int64_t stride = anisotropy.GetRaster().GetChannelSz();

    DiffuseStall stall;
    for (int n = 1;; ++n) {
        // The pixels first reached in this sweep, counted from the next one on.
        QelArray<unsigned char*> reached;
        double m = 0;
        bool firstReach = false;
        for (QelGenericSweep4 s(region, work.GetRaster(), fill.GetRaster(), reach.GetRaster(),
                                anisotropy.GetRaster());
             s.GetStart1(); s.Next()) {
            double* w = static_cast<double*>(s.GetStart1());
            const unsigned char* f = static_cast<const unsigned char*>(s.GetStart2());
            unsigned char* af = static_cast<unsigned char*>(s.GetStart3());
            const double* a = static_cast<const double*>(s.GetStart4());
            const std::ptrdiff_t count = QelRunPixels<double>(w, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < count; ++k) {
                if (!f[k]) continue;
                double sum = 0, wsum = 0;
                for (int j = 0; j < K; ++j)
                    if (!af[k + d[j]]) {
                        const double weight = a[k + j * stride];
                        sum += weight * w[k + d[j]];
                        wsum += weight;
                    }
                if (!(wsum > 0)) continue;
                const double v = sum / wsum;
                if (af[k]) {
                    m = tolerance + 1.0;
                    reached.Put(af + k);
                    firstReach = true;
                } else if (std::fabs(w[k] - v) > m) {
                    m = std::fabs(w[k] - v);
                }
                w[k] = v;
            }
        }
        for (unsigned char** p = reached.GetStart(); p != reached.GetEnd(); ++p) **p = 0;
        std::cout << n << ":" << m << std::endl;
        if (!(m > tolerance)) break;
        if (firstReach)
            stall.Restart();
        else if (stall.Stalled(m))
            break;
    }

    if constexpr (std::is_same_v<T, QelReal>)
        return work;
    else
        return DiffuseResult(region, work, image, fill);
}

#define QEL_INSTANTIATE_DIFFUSE(T)                                                                 \
    template QelImage<T> QelExtendDiffuse<T>(const QelImage<T>&, const QelImage<QelBool>&,         \
                                             double);                                              \
    template QelImage<T> QelExtendDiffuse<T>(const QelImage<T>&, const QelImage<QelBool>&, double, \
                                             const QelImage<QelReal>&)
