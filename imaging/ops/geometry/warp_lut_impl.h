// The column look-up warp of warp_lut.h, under the task pattern. Only warp_lut_inst.cpp
// includes this file.
#pragma once

#include <cstdint>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/cells.h"
#include "imaging/ops/geometry/warp_lut.h"
#include "services/kernel/exception.h"

template <class T>
class CTaskWarpXLut : public QelTask {
public:
    // Copies of input pixels: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* input = nullptr;
    const QelImage<QelLong>* lutx = nullptr;
    void Execute() override {
        using C = detail::PixelCell<sizeof(T)>;
        const QelRaster& from = input->GetRaster();
        const QelRaster& table = lutx->GetRaster();
        for (QelGenericSweepCoords1 s(GetPart(), result->GetRaster()); s.GetStart1(); s.Next()) {
            C* q = static_cast<C*>(s.GetStart1());
            C* const last = static_cast<C*>(s.GetEnd1());
            // Input pixel (v, y, z, t, c) lies v pixels along from pixel (0, y, z, t, c), which
            // need not be inside the input: the address is formed, never read.
            const std::intptr_t row = reinterpret_cast<std::intptr_t>(
                from.PixelAddress(0, s.GetY(), s.GetZ(), s.GetT(), s.GetC()));
            const QelLong* v =
                static_cast<const QelLong*>(table.PixelAddress(s.GetX(), 0, 0, 0, 0));
            for (; q <= last; ++q, ++v)
                *q =
                    *reinterpret_cast<const C*>(row + std::intptr_t(*v) * std::intptr_t(sizeof(C)));
        }
    }
};

template <QelPixelOf<QelWarpLutPixels> T>
QelImage<T> QelWarpXLut(const QelImage<T>& image, const QelImage<QelLong>& lutx) {
    const QelRect t = lutx.GetRoD().Rect();
    if (t.BeginY != 0 || t.EndY != 0 || t.BeginZ != 0 || t.EndZ != 0 || t.BeginT != 0 ||
        t.EndT != 0 || lutx.GetCSz() != 1)
        throw KvException("QelWarpXLut: Dimensions of LUTX are not accepted");
    const QelRect in = image.GetRoD().Rect();
    if (!lutx.GetRoD().EmptyP()) {
        // A value outside the input's columns would read outside its storage.
        const QelLong* v =
            static_cast<const QelLong*>(lutx.GetRaster().PixelAddress(t.BeginX, 0, 0, 0, 0));
        const bool empty = image.GetRoD().EmptyP();
        for (int x = t.BeginX;; ++x, ++v) {
            if (empty || *v < in.BeginX || *v > in.EndX)
                throw KvException(
                    "QelWarpXLut: LUTX value %d at x = %d lies outside the input's x range [%d, "
                    "%d]",
                    int(*v), x, in.BeginX, in.EndX);
            if (x == t.EndX) break;
        }
    }
    QelImage<T> result(
        QelRect{t.BeginX, in.BeginY, in.BeginZ, in.BeginT, t.EndX, in.EndY, in.EndZ, in.EndT},
        image.GetCSz(), QelUndefinedPixels<T>());
    if (result.GetRoD().EmptyP()) return result;
    QelRunTasks<CTaskWarpXLut<T>>(result.GetRoD(), [&](CTaskWarpXLut<T>& task) {
        task.result = &result, task.input = &image, task.lutx = &lutx;
    });
    return result;
}
