// The look-up tables' pass, task classes and front ends, compiled once per (R, T) pair by the
// lut_inst_*.cpp files. Nothing else includes this file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pointwise/lut.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// The look-up image as a pass reads it. A coordinate v lies in the table on axis j when
// uint32(v - begin[j]) <= span[j] (one unsigned compare for both ends); it is then that many
// entries from the begin, stride[j] elements apart. Axes beyond the image's channel count lie
// at 0 and are never read.
struct LutGeometry {
    const void* base = nullptr;  // the entry at the table's begin, channel 0
    std::int32_t begin[4] = {};
    std::uint32_t span[4] = {};
    std::int64_t stride[4] = {};
    std::int64_t plane = 0;  // elements between the table's channels
    int channels = 0;
    // Some value of the image's pixel type falls outside the table, so every pixel is tested.
    bool tested = true;
    // The result is larger than the caches: written with non-temporal stores.
    bool stream = false;
};

// Results of at least this many bytes are written past the caches.
constexpr std::int64_t LutStreamBytes = std::int64_t{8} << 20;

// The first coordinate a pass found outside the table.
struct LutMiss {
    bool found = false;
    int channel = 0;
    std::int32_t value = 0;
};

// The checks of both operations, with op's name in the message (lut.cpp).
void CheckLutRegion(const QelRoDRef& lut, const char* op);
void CheckLutChannels(int k, const char* op);
void CheckLutShape(const QelRoDRef& lut, int k, const char* op);
// A non-empty table addressed by k channels whose values lie between lo and hi.
LutGeometry DescribeLut(const QelRoDRef& rod, const QelRaster& raster, int k, std::int32_t lo,
                        std::int32_t hi);
[[noreturn]] void ThrowOutOfLut(const char* op, const LutMiss& miss, const LutGeometry& table);

// The values a pixel of type T can give as a coordinate: bool pixels as their stored byte.
template <class T>
constexpr std::int32_t LutValueMin = std::numeric_limits<QelStoredPixel<T>>::min();
template <class T>
constexpr std::int32_t LutValueMax = std::numeric_limits<QelStoredPixel<T>>::max();

// Writes value(0) .. value(n-1) from o on with non-temporal stores, eight bytes at a time, so
// that a result larger than the caches is not read into them before it is overwritten. The
// writer calls NonTemporalFence before its results are read.
template <class E, class F>
inline void StreamRun(E* o, std::ptrdiff_t n, F value) {
    std::ptrdiff_t i = 0;
    if constexpr (HasNonTemporalStores && sizeof(E) <= 8) {
        constexpr std::ptrdiff_t per = 8 / sizeof(E);
        for (; i < n && reinterpret_cast<std::uintptr_t>(o + i) % 8 != 0; ++i) o[i] = value(i);
        for (; i + per <= n; i += per) {
            std::uint64_t word = 0;
            for (std::ptrdiff_t j = 0; j < per; ++j) {
                const E e = value(i + j);
                // Little-endian: the element's bytes are the low bytes of the word.
                std::uint64_t bits = 0;
                std::memcpy(&bits, &e, sizeof e);
                word |= bits << (8 * sizeof(E) * j);
            }
            StoreNonTemporal(o + i, word);
        }
    }
    for (; i < n; ++i) o[i] = value(i);
}

// Maps the part of the region over the image's channel 0 (the image's other channels lie
// imagePlane elements apart) into the result. A coordinate outside the table gives *fill in
// every channel or, without fill, ends the pass and is returned. Entries are copied as their
// stored bytes.
template <class R, class T, int K, bool Multi, bool Tested>
KV_VECTOR_BODY inline LutMiss LutRuns(const QelRoDRef& part, const QelRaster& image0,
                                      std::int64_t imagePlane, const QelRaster& result,
                                      const LutGeometry& table, const R* fill) {
    using S = QelStoredPixel<T>;
    using E = QelStoredPixel<R>;
    // Local copies: the compiler could not otherwise keep them in registers across stores of
    // byte pixels, which may alias anything.
    const E* const base = static_cast<const E*>(table.base);
    std::uint32_t begin[K], span[K];
    std::int64_t stride[K];
    for (int j = 0; j < K; ++j)
        begin[j] = static_cast<std::uint32_t>(table.begin[j]), span[j] = table.span[j],
        stride[j] = table.stride[j];
    const std::int64_t outPlane = result.GetChannelSz();
    const std::int64_t lutPlane = table.plane;
    const int channels = table.channels;
    const E dflt = fill ? static_cast<E>(*fill) : E{};
    // Without tests every value of T lies in the table, 0 among them: the entry at the
    // coordinates (0, 0, 0, 0) is in the table, and a pixel's entry lies its value's strides
    // away.
    std::int64_t toOrigin = 0;
    for (int j = 0; j < K; ++j) toOrigin -= std::int64_t{table.begin[j]} * stride[j];
    const E* const origin = Tested ? base : base + toOrigin;
    for (QelGenericSweep2 s(part, image0, result); s.GetStart1(); s.Next()) {
        const S* __restrict p = static_cast<const S*>(s.GetStart1());
        E* __restrict o = static_cast<E*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<S>(p, s.GetEnd1());
        if constexpr (!Tested) {
            const auto entry = [&](std::ptrdiff_t i) {
                std::int64_t index = p[i];
                for (int j = 1; j < K; ++j)
                    index += std::int64_t{p[i + j * imagePlane]} * stride[j];
                return index;
            };
            if constexpr (Multi) {
                for (std::ptrdiff_t i = 0; i < n; ++i) {
                    const std::int64_t index = entry(i);
                    for (int c = 0; c < channels; ++c)
                        o[i + c * outPlane] = origin[index + c * lutPlane];
                }
            } else if (table.stream) {
                StreamRun(o, n, [&](std::ptrdiff_t i) { return origin[entry(i)]; });
            } else {
#pragma GCC unroll 4
                for (std::ptrdiff_t i = 0; i < n; ++i) o[i] = origin[entry(i)];
            }
            continue;
        }
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            std::int64_t index = 0;
            int outside = -1;
            for (int j = 0; j < K; ++j) {
                const std::int32_t v = p[i + j * imagePlane];
                const std::uint32_t d = static_cast<std::uint32_t>(v) - begin[j];
                if (Tested && d > span[j]) {
                    outside = j;
                    break;
                }
                index += j == 0 ? std::int64_t{d} : std::int64_t{d} * stride[j];
            }
            if (Tested && outside >= 0) {
                if (!fill) return {true, outside, p[i + outside * imagePlane]};
                if constexpr (Multi)
                    for (int c = 0; c < channels; ++c) o[i + c * outPlane] = dflt;
                else
                    o[i] = dflt;
                continue;
            }
            if constexpr (Multi)
                for (int c = 0; c < channels; ++c) o[i + c * outPlane] = base[index + c * lutPlane];
            else
                o[i] = base[index];
        }
    }
    if (!Tested && !Multi && table.stream) NonTemporalFence();
    return {};
}

template <class R, class T, int K, bool Multi>
KV_VECTOR_BODY inline LutMiss LutPass(const QelRoDRef& part, const QelRaster& image0,
                                      std::int64_t imagePlane, const QelRaster& result,
                                      const LutGeometry& table, const R* fill) {
    return table.tested
               ? LutRuns<R, T, K, Multi, true>(part, image0, imagePlane, result, table, fill)
               : LutRuns<R, T, K, Multi, false>(part, image0, imagePlane, result, table, fill);
}

// The task body of one-channel images: the pass over the task's part.
template <class R, class T, bool Multi>
class LutTask : public QelTask {
public:
    // Each pixel is its own entry, and the region's first miss is sought in one sweep (see
    // RunLutTasks), whatever the cut.
    static constexpr bool CutIndependent = true;
    const QelRaster* image0 = nullptr;
    const QelRaster* result = nullptr;
    const LutGeometry* table = nullptr;
    const R* fill = nullptr;
    LutMiss miss;
    void Execute() override {
        RunVectorLoop([this]() KV_VECTOR_BODY {
            miss = LutPass<R, T, 1, Multi>(GetPart(), *image0, 0, *result, *table, fill);
        });
    }
};

// Runs the tasks over the result's region. A part ends at its first miss, and the parts need not
// follow the sweep order (columns, or bands of rows of several planes): when one missed, the first
// miss of the region is sought again on the calling thread, so the failure does not depend on
// the cut.
template <class Task, class R>
LutMiss RunLutTasks(const QelImage<R>& result, const QelRaster& image0, const LutGeometry& table,
                    const R* fill) {
    const auto setup = [&](Task& task) {
        task.image0 = &image0;
        task.result = &result.GetRaster();
        task.table = &table;
        task.fill = fill;
    };
    QelTaskArray<Task> tasks;
    const int n = tasks.Run(result.GetRoD(), setup);
    for (int i = 0; i < n; ++i) {
        if (!tasks[i].miss.found) continue;
        if (n == 1) return tasks[i].miss;
        Task whole;
        whole.SetPart(result.GetRoD().Get());
        setup(whole);
        whole.Execute();
        return whole.miss;
    }
    return {};
}

// Maps the whole image into the result: one-channel images in the task pattern, the others on
// the calling thread.
template <class Task11, class Task1C, class R, class T>
LutMiss MapThroughLut(const QelImage<T>& image, const QelImage<R>& result, LutGeometry table,
                      const R* fill) {
    if (image.GetRoD().EmptyP() || table.channels < 1) return {};
    table.stream = result.GetRaster().GetRasterSz() * std::int64_t{sizeof(R)} >= LutStreamBytes;
    const QelRaster image0(image.GetRaster(), 0, 1);
    const std::int64_t plane = image.GetRaster().GetChannelSz();
    const QelRaster& out = result.GetRaster();
    const bool multi = table.channels != 1;
    switch (image.GetCSz()) {
        case 1:
            return multi ? RunLutTasks<Task1C>(result, image0, table, fill)
                         : RunLutTasks<Task11>(result, image0, table, fill);
        case 2:
            return multi ? LutPass<R, T, 2, true>(image.GetRoD(), image0, plane, out, table, fill)
                         : LutPass<R, T, 2, false>(image.GetRoD(), image0, plane, out, table, fill);
        case 3:
            return multi ? LutPass<R, T, 3, true>(image.GetRoD(), image0, plane, out, table, fill)
                         : LutPass<R, T, 3, false>(image.GetRoD(), image0, plane, out, table, fill);
        default:
            return multi ? LutPass<R, T, 4, true>(image.GetRoD(), image0, plane, out, table, fill)
                         : LutPass<R, T, 4, false>(image.GetRoD(), image0, plane, out, table, fill);
    }
}

}  // namespace detail

// The task classes of one-channel images, by the table's channel count (one, or any other).
template <class R, class T>
class CTaskUnsafeLut11 : public detail::LutTask<R, T, false> {};
template <class R, class T>
class CTaskUnsafeLut1C : public detail::LutTask<R, T, true> {};
template <class R, class T>
class CTaskLut11 : public detail::LutTask<R, T, false> {};
template <class R, class T>
class CTaskLut1C : public detail::LutTask<R, T, true> {};

template <QelPixelOf<QelLutTablePixels> R, QelPixelOf<QelLutImagePixels> T>
QelImage<R> QelUnsafeLut(const QelImage<T>& image, const QelImage<R>& lut) {
    static constexpr char op[] = "QelUnsafeLut";
    detail::CheckLutRegion(lut.GetRoD(), op);
    const int k = image.GetCSz();
    detail::CheckLutChannels(k, op);
    detail::CheckLutShape(lut.GetRoD(), k, op);
    const bool noPixels = image.GetRoD().EmptyP();
    // No value lies in an empty table.
    if (!noPixels && lut.GetRoD().EmptyP())
        throw KvException("QelUnsafeLut: The LUT is empty and the image is not");
    QelImage<R> result(image.GetRoD(), lut.GetCSz(), QelUndefinedPixels<R>());
    if (noPixels) return result;
    const detail::LutGeometry table = detail::DescribeLut(
        lut.GetRoD(), lut.GetRaster(), k, detail::LutValueMin<T>, detail::LutValueMax<T>);
    const detail::LutMiss miss =
        detail::MapThroughLut<CTaskUnsafeLut11<R, T>, CTaskUnsafeLut1C<R, T>>(
            image, result, table, QelUndefinedPixels<R>());
    if (miss.found) detail::ThrowOutOfLut(op, miss, table);
    return result;
}

template <QelPixelOf<QelLutTablePixels> R, QelPixelOf<QelLutImagePixels> T>
QelImage<R> QelLut(const QelImage<T>& image, const QelImage<R>& lut, R dflt) {
    static constexpr char op[] = "QelLut";
    detail::CheckLutRegion(lut.GetRoD(), op);
    const int k = image.GetCSz();
    detail::CheckLutChannels(k, op);
    const int channels = lut.GetCSz();
    if (lut.GetRoD().EmptyP())
        return QelImage<R>(image.GetRoD(), channels == 1 ? k : channels, dflt);
    detail::CheckLutShape(lut.GetRoD(), k, op);
    QelImage<R> result(image.GetRoD(), channels, QelUndefinedPixels<R>());
    const detail::LutGeometry table = detail::DescribeLut(
        lut.GetRoD(), lut.GetRaster(), k, detail::LutValueMin<T>, detail::LutValueMax<T>);
    detail::MapThroughLut<CTaskLut11<R, T>, CTaskLut1C<R, T>>(image, result, table, &dflt);
    return result;
}

// One (R, T) pair of the exported instantiations. lut_inst_<type>_8bit.cpp and _wide.cpp
// instantiate their table type R of QEL_LUT_TABLE_PIXELS with the T of QEL_LUT_IMAGE_PIXELS
// (bool and unsigned char; short and long): two files per table type, because each pair takes
// seconds to compile.
#define QEL_LUT_INSTANTIATE(R, T)                                                    \
    template QelImage<R> QelUnsafeLut<R, T>(const QelImage<T>&, const QelImage<R>&); \
    template QelImage<R> QelLut<R, T>(const QelImage<T>&, const QelImage<R>&, R)
