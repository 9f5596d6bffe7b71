// Zoom of zoom.h, under the task pattern: fixed 2 x 2 and 3 x 3 tasks beside the general one.
// Only zoom_inst.cpp includes this file.
#pragma once

#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/cells.h"
#include "imaging/ops/geometry/zoom.h"
#include "imaging/ops/geometry/zoom_rows.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// The floor of a / b for b >= 1.
inline int FloorDiv(int a, int b) {
    const int q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Copies each of count source pixels from p into Fixed result pixels from q; returns the end.
template <int Fixed, class C>
C* CopyBlocks(const C*& p, C* q, std::int64_t count) {
    for (; count > 0; --count, ++p) {
        q[0] = *p;
        q[1] = *p;
        if constexpr (Fixed == 3) q[2] = *p;
        q += Fixed;
    }
    return q;
}

// Fills the task's part; Fixed is the x factor when it is a constant (2 or 3), else 0. A run
// that starts or ends inside a block writes only its own pixels. The whole blocks of the fixed
// factors go to the vector row copies where the processor has them: past the caches for large
// results, from the first block whose place is aligned (rows whose blocks are never aligned
// are written through the caches).
template <class T, int Fixed>
void ZoomPart(const QelRoDRef& part, const QelImage<T>& result, const QelImage<T>& input, int n,
              int m) {
    using C = PixelCell<sizeof(T)>;
    const int bn = Fixed ? Fixed : n;
    const QelRaster& from = input.GetRaster();
    const int width = Fixed ? ZoomVectorBytes() : 0;
    const bool stream =
        width != 0 && HasNonTemporalStores &&
        std::int64_t(result.GetRoD().NPixels()) * result.GetCSz() * std::int64_t(sizeof(T)) >=
            ZoomStreamBytes;
    bool streamed = false;
    for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
        C* q = static_cast<C*>(s.GetStart1());
        C* const last = static_cast<C*>(s.GetEnd1());
        const int sx = FloorDiv(s.GetX(), bn);
        const C* p = static_cast<const C*>(
            from.PixelAddress(sx, FloorDiv(s.GetY(), m), s.GetZ(), s.GetT(), s.GetC()));
        // A run that starts inside a block: what is left of that block, at most the run.
        if (const std::int64_t skip = std::int64_t(s.GetX()) - std::int64_t(sx) * bn; skip > 0) {
            for (std::int64_t k = skip; k < bn && q <= last; ++k) *q++ = *p;
            ++p;
        }
        if constexpr (Fixed != 0) {
            std::int64_t blocks = (last - q + 1) / Fixed;  // whole blocks left in the run
            if (width != 0 && blocks >= 2 * width) {
                bool streamRow = false;
                if (stream) {
                    std::int64_t k = 0;
                    while (k < width &&
                           (reinterpret_cast<std::uintptr_t>(q + k * Fixed) & (width - 1)) != 0)
                        ++k;
                    if (k < width) {
                        q = CopyBlocks<Fixed>(p, q, k);
                        blocks -= k;
                        streamRow = streamed = true;
                    }
                }
                const std::int64_t done =
                    ZoomRowVectors(p, q, blocks, Fixed, sizeof(C), width, streamRow);
                p += done, q += done * Fixed, blocks -= done;
            }
            q = CopyBlocks<Fixed>(p, q, blocks);
        } else {
            for (; last - q >= bn - 1; ++p)
                for (int k = 0; k < bn; ++k) *q++ = *p;
        }
        while (q <= last) *q++ = *p;  // the last block, cut by the run's end
    }
    if (streamed) NonTemporalFence();
}

}  // namespace detail

template <class T>
class CTaskZoom2D2x2 : public QelTask {
public:
    // Copies of input pixels: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    void Execute() override { detail::ZoomPart<T, 2>(GetPart(), *result, *input, 2, 2); }
};

template <class T>
class CTaskZoom2D3x3 : public QelTask {
public:
    // Copies of input pixels: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    void Execute() override { detail::ZoomPart<T, 3>(GetPart(), *result, *input, 3, 3); }
};

template <class T>
class CTaskZoom2DNxN : public QelTask {
public:
    // Copies of input pixels: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    int n = 0, m = 0;
    // The fixed copies of a row serve any M when N is 2 or 3.
    void Execute() override {
        if (n == 2)
            detail::ZoomPart<T, 2>(GetPart(), *result, *input, 2, m);
        else if (n == 3)
            detail::ZoomPart<T, 3>(GetPart(), *result, *input, 3, m);
        else
            detail::ZoomPart<T, 0>(GetPart(), *result, *input, n, m);
    }
};

template <QelPixelOf<QelZoomPixels> T>
QelImage<T> QelZoom2D(const QelImage<T>& image, int n, int m) {
    if (n < 1 || m < 1) throw KvException("Solo puede hacerse zoom para números positivos");
    const QelRegionOfDefinition& rod = image.GetRoD().RoD();
    if (!QelIsRoDRect(rod)) throw KvException("Solo puede hacerse zoom NxN para rectangulares");
    if (n == 1 && m == 1) return image;
    const QelRect box = rod.Rect();
    // The bounds in 64 bits: a product beyond the 32-bit coordinates is refused, not wrapped.
    const std::int64_t b[4] = {std::int64_t(n) * box.BeginX, std::int64_t(m) * box.BeginY,
                               std::int64_t(n) * (std::int64_t(box.EndX) + 1) - 1,
                               std::int64_t(m) * (std::int64_t(box.EndY) + 1) - 1};
    for (std::int64_t v : b)
        if (v < INT32_MIN || v > INT32_MAX)
            throw KvException(
                "QelZoom2D: zooming by %d x %d takes the region beyond 32-bit coordinates", n, m);
    const QelRect out{int(b[0]), int(b[1]), box.BeginZ, box.BeginT,
                      int(b[2]), int(b[3]), box.EndZ,   box.EndT};
    QelImage<T> result(QelRoDRef(out), image.GetCSz(), QelUndefinedPixels<T>());
    if (result.GetRoD().EmptyP()) return result;
    if (n == 2 && m == 2) {
        QelRunTasks<CTaskZoom2D2x2<T>>(result.GetRoD(), [&](CTaskZoom2D2x2<T>& task) {
            task.result = &result, task.input = &image;
        });
    } else if (n == 3 && m == 3) {
        QelRunTasks<CTaskZoom2D3x3<T>>(result.GetRoD(), [&](CTaskZoom2D3x3<T>& task) {
            task.result = &result, task.input = &image;
        });
    } else {
        QelRunTasks<CTaskZoom2DNxN<T>>(result.GetRoD(), [&](CTaskZoom2DNxN<T>& task) {
            task.result = &result, task.input = &image, task.n = n, task.m = m;
        });
    }
    return result;
}
