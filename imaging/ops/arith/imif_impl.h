// Task classes and front-ends of imif.h; only imif_inst.cpp includes this file.
#pragma once

#include <bit>
#include <cstdint>

#include "imaging/core/pointwise.h"
#include "imaging/ops/arith/imif.h"

namespace detail {

// One selection task. Each of the two values comes from an image (its field set) or from a
// scalar; the condition leads the sweep.
template <class T, bool FirstImage, bool SecondImage>
class ImIfTask : public QelTask {
public:
    // RunImIf sets all six fields before the task runs. a and b are null where that value is a
    // scalar, and s1 and s2 are read only in that case.
    QelImage<T>* result = nullptr;
    const QelImage<QelBool>* condition = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;
    T s1{};
    T s2{};

    void Execute() override {
        // Equal channel counts let one sweep pair each condition channel with the same result
        // channel.
        if (condition->GetCSz() == result->GetCSz()) {
            Sweep(*result, a, b);
            return;
        }
        // One condition channel for every channel of the result, which the sweep of the
        // condition alone would not visit: one sweep per channel view.
        for (int k = 0; k < result->GetCSz(); ++k) {
            // rk is channel k of result as a view; Sweep writes the selected pixels through its
            // raster.
            const QelImage<T> rk = result->Channel(k);
            QelImage<T> ak, bk;
            // For a scalar operand, ak or bk stays default-constructed; Sweep's branch for that
            // case never reads it.
            if constexpr (FirstImage) ak = a->Channel(k);
            if constexpr (SecondImage) bk = b->Channel(k);
            Sweep(rk, &ak, &bk);
        }
    }

private:
    using S = QelStoredPixel<T>;

    // The selection as a mask over the pixel's bits: a copy bit for bit, and no branch on
    // the condition, so the loop vectorises (random conditions would defeat branch prediction).
    static S Blend(unsigned char c, S x, S y) {
        // Any other pixel size takes the plain conditional below.
        if constexpr (sizeof(S) == 1 || sizeof(S) == 2 || sizeof(S) == 4 || sizeof(S) == 8) {
            using W = std::conditional_t<
                sizeof(S) == 1, std::uint8_t,
                std::conditional_t<
                    sizeof(S) == 2, std::uint16_t,
                    std::conditional_t<sizeof(S) == 4, std::uint32_t, std::uint64_t>>>;
            // c = 0 gives mask 0 and selects y. Any non-zero c, e.g. 7, gives W(1), and 0 - 1
            // wraps to all ones, which selects x. The cast brings the narrow widths back from int
            // promotion.
            const W m = static_cast<W>(W(0) - W(c != 0));
            // bit_cast keeps every bit, so NaN payloads and -0.0 pass through unchanged.
            return std::bit_cast<S>(
                static_cast<W>((std::bit_cast<W>(x) & m) | (std::bit_cast<W>(y) & W(~m))));
        } else {
            return c ? x : y;
        }
    }

    // __restrict promises that the output and inputs do not overlap. x or y is null when that
    // value is a scalar, and the compile-time branch never reads it.
    static void Select(S* __restrict o, const unsigned char* __restrict c, const S* __restrict x,
                       const S* __restrict y, S s1, S s2, std::ptrdiff_t n) {
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if constexpr (FirstImage && SecondImage)
                o[k] = Blend(c[k], x[k], y[k]);
            else if constexpr (FirstImage)
                o[k] = Blend(c[k], x[k], s2);
            else if constexpr (SecondImage)
                o[k] = Blend(c[k], s1, y[k]);
            else
                o[k] = Blend(c[k], s1, s2);
        }
    }

    // The condition is the first raster, so runs start and end with its pixels; GetPart() limits
    // the sweep to the part this task covers.
    void Sweep(const QelImage<T>& r, const QelImage<T>* x, const QelImage<T>* y) const {
        const QelRaster& cr = condition->GetRaster();
        // The scalars are converted to the stored type once, outside the inner loop.
        const S v1 = s1, v2 = s2;
        // Each run is counted in condition bytes, because the condition is read as one unsigned
        // char per pixel; the same count serves every raster.
        auto run = [](const auto& s, void* out, const void* in1, const void* in2, S v1, S v2) {
            const auto* c = static_cast<const unsigned char*>(s.GetStart1());
            Select(static_cast<S*>(out), c, static_cast<const S*>(in1), static_cast<const S*>(in2),
                   v1, v2, QelRunPixels<unsigned char>(c, s.GetEnd1()));
        };
        // The sweep carries 4, 3 or 2 rasters according to how many operands are images. The
        // result is always last, so its start is GetStart4, GetStart3 or GetStart2.
        if constexpr (FirstImage && SecondImage) {
            for (QelGenericSweep4 s(GetPart(), cr, x->GetRaster(), y->GetRaster(), r.GetRaster());
                 s.GetStart1(); s.Next())
                run(s, s.GetStart4(), s.GetStart2(), s.GetStart3(), v1, v2);
        } else if constexpr (FirstImage) {
            for (QelGenericSweep3 s(GetPart(), cr, x->GetRaster(), r.GetRaster()); s.GetStart1();
                 s.Next())
                run(s, s.GetStart3(), s.GetStart2(), nullptr, v1, v2);
        } else if constexpr (SecondImage) {
            for (QelGenericSweep3 s(GetPart(), cr, y->GetRaster(), r.GetRaster()); s.GetStart1();
                 s.Next())
                run(s, s.GetStart3(), nullptr, s.GetStart2(), v1, v2);
        } else {
            for (QelGenericSweep2 s(GetPart(), cr, r.GetRaster()); s.GetStart1(); s.Next())
                run(s, s.GetStart2(), nullptr, nullptr, v1, v2);
        }
    }
};

[[noreturn]] inline void ThrowImIfChannels() {
    throw KvException("QelImIf: Diferent number of channels");
}

// The condition has the images' channel count or one channel.
inline void CheckConditionChannels(const QelGenericImage& c, int channels) {
    // With three-channel images, a condition of 1 or 3 channels passes and one of 2 channels
    // throws.
    if (c.GetCSz() != channels && c.GetCSz() != 1) ThrowImIfChannels();
}

template <class Task>
void RunImIf(QelImage<typename Task::Pixel>& result, const QelImage<QelBool>& c,
             const QelImage<typename Task::Pixel>* a, const QelImage<typename Task::Pixel>* b,
             typename Task::Pixel s1, typename Task::Pixel s2) {
    // Every task receives identical pointers and scalars.
    QelRunTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.condition = &c;
        task.a = a;
        task.b = b;
        task.s1 = s1;
        task.s2 = s2;
    });
}

}  // namespace detail

// Pixel is required because RunImIf names the images' type as Task::Pixel.
template <class T>
class CTaskImIfII : public detail::ImIfTask<T, true, true> {
public:
    using Pixel = T;
};
template <class T>
class CTaskImIfIN : public detail::ImIfTask<T, true, false> {
public:
    using Pixel = T;
};
template <class T>
class CTaskImIfNI : public detail::ImIfTask<T, false, true> {
public:
    using Pixel = T;
};
template <class T>
class CTaskImIfNN : public detail::ImIfTask<T, false, false> {
public:
    using Pixel = T;
};

template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, const QelImage<T>& a, const QelImage<T>& b) {
    // a and b must have equal channel counts; only the condition may have a single channel.
    if (a.GetCSz() != b.GetCSz()) detail::ThrowImIfChannels();
    // The result lies on the intersection of all three regions; its pixels start undefined and the
    // tasks fill them.
    QelImage<T> result(QelRoDIntersection(QelRoDIntersection(c.GetRoD(), a.GetRoD()), b.GetRoD()),
                       a.GetCSz(), QelUndefinedPixels<T>());
    detail::CheckConditionChannels(c, a.GetCSz());
    detail::RunImIf<CTaskImIfII<T>>(result, c, &a, &b, T{}, T{});
    return result;
}
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, const QelImage<T>& a, std::type_identity_t<T> s) {
    auto result = QelPointResultII<T>(c, a, a.GetCSz());
    detail::CheckConditionChannels(c, a.GetCSz());
    // The scalar is s2: the result takes a's pixel where the condition is set and s elsewhere, and
    // s1 stays unused.
    detail::RunImIf<CTaskImIfIN<T>>(result, c, &a, nullptr, T{}, s);
    return result;
}
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, std::type_identity_t<T> s, const QelImage<T>& b) {
    auto result = QelPointResultII<T>(c, b, b.GetCSz());
    detail::CheckConditionChannels(c, b.GetCSz());
    // The scalar is s1, taken where the condition is set.
    detail::RunImIf<CTaskImIfNI<T>>(result, c, nullptr, &b, s, T{});
    return result;
}
template <QelPixelOf<QelImIfPixels> T>
QelImage<T> QelImIf(const QelImage<QelBool>& c, T s1, std::type_identity_t<T> s2) {
    // The result's channel count equals the condition's, so Execute always takes the single-sweep
    // path and no channel check is needed.
    auto result = QelPointResultOn<T>(c, c.GetCSz());
    detail::RunImIf<CTaskImIfNN<T>>(result, c, nullptr, nullptr, s1, s2);
    return result;
}
