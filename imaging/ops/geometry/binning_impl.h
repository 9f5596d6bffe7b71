// Binning of binning.h, under the task pattern: fixed 2 x 2 and 3 x 3 tasks and a byte 4 x 4
// task beside the general one. Only binning_inst.cpp includes this file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/binning.h"
#include "imaging/ops/geometry/binning_wide.h"
#include "imaging/ops/geometry/result_chunks.h"
#include "imaging/ops/geometry/translate.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

namespace detail {

// The 32-bit sum of a fixed block: unsigned for bytes, two's complement (wrapping) otherwise.
template <class T>
T IntegerBlockMean(std::uint32_t sum, int count) {
    if constexpr (std::is_same_v<T, QelByte>)
        return static_cast<T>(sum / static_cast<std::uint32_t>(count));
    else
        return static_cast<T>(static_cast<std::int32_t>(sum) / count);
}

// Walks the parts of the result that the task with the given part takes a run at a time:
// row(first pixel of the run's first block, line step, first result pixel, run length) writes
// the run's means.
template <class T, class Row>
void BinRuns(const QelRoDRef& own, ResultChunks& chunks, const QelImage<T>& result,
             const QelImage<T>& view, int n, int m, const Row& row) {
    const QelRaster& from = view.GetRaster();
    const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(from.GetLineSz());
    chunks.Run(own, [&](const QelRoDRef& part) {
        for (QelGenericSweepCoords1 s(part, result.GetRaster()); s.GetStart1(); s.Next()) {
            T* const q = static_cast<T*>(s.GetStart1());
            const T* p = static_cast<const T*>(
                from.PixelAddress(n * s.GetX(), m * s.GetY(), s.GetZ(), s.GetT(), s.GetC()));
            row(p, line, q, static_cast<std::ptrdiff_t>(static_cast<T*>(s.GetEnd1()) - q) + 1);
        }
    });
}

// Walks the parts of the result that the task takes; block(first pixel of the block, line
// step) gives a mean.
template <class T, class Block>
void BinPart(const QelRoDRef& own, ResultChunks& chunks, const QelImage<T>& result,
             const QelImage<T>& view, int n, int m, const Block& block) {
    BinRuns(own, chunks, result, view, n, m,
            [&](const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count) {
                for (std::ptrdiff_t k = 0; k < count; ++k, p += n) q[k] = block(p, line);
            });
}

// As BinPart, with the first results of each run from an align-byte boundary of the result on
// (align 1: from the first) written by wide(first pixel, line step, first result, run length),
// which returns how many it wrote.
template <class T, class Wide, class Block>
void BinPartWide(const QelRoDRef& own, ResultChunks& chunks, const QelImage<T>& result,
                 const QelImage<T>& view, int n, int m, const Wide& wide, const Block& block,
                 std::size_t align = 1) {
    BinRuns(own, chunks, result, view, n, m,
            [&](const T* p, std::ptrdiff_t line, T* q, std::ptrdiff_t count) {
                const std::size_t off = reinterpret_cast<std::uintptr_t>(q) % align;
                std::ptrdiff_t k = std::min<std::ptrdiff_t>(
                    count, static_cast<std::ptrdiff_t>((align - off) % align / sizeof(T)));
                for (std::ptrdiff_t i = 0; i < k; ++i) q[i] = block(p + n * i, line);
                for (k += wide(p + n * k, line, q + k, count - k); k < count; ++k)
                    q[k] = block(p + n * k, line);
            });
}

// Whether the result goes past the caches (binning_wide.h).
template <class T>
bool StreamedP(const QelImage<T>& result) {
    const QelRect b = result.GetRoD().RoD().Rect();
    const std::int64_t pixels = (std::int64_t(b.EndX) - b.BeginX + 1) *
                                (std::int64_t(b.EndY) - b.BeginY + 1) *
                                (std::int64_t(b.EndZ) - b.BeginZ + 1) *
                                (std::int64_t(b.EndT) - b.BeginT + 1) * result.GetCSz();
    return HasNonTemporalStores && pixels * std::int64_t{sizeof(T)} >= BinningStreamBytes();
}

// Byte means of 2 x 2 and 4 x 4 blocks over a run of count results, truncated as the sum
// divided by the block's size: the chosen wide build's 2 x 2 form first, then the baseline
// build's 16-byte vectors (binning_wide.h), the run's last results one by one.
inline void BinByteRow2x2(const QelByte* p, std::ptrdiff_t line, QelByte* q, std::ptrdiff_t count) {
    const QelByte* const p1 = p + line;
    std::ptrdiff_t k = BinRowByte2x2Wide(p, line, q, count);
    k += BinRowByte2x2Narrow(p + 2 * k, line, q + k, count - k);
    for (; k < count; ++k) {
        const std::ptrdiff_t x = 2 * k;
        q[k] = static_cast<QelByte>((unsigned(p[x]) + p[x + 1] + p1[x] + p1[x + 1]) >> 2);
    }
}

inline void BinByteRow4x4(const QelByte* p, std::ptrdiff_t line, QelByte* q, std::ptrdiff_t count) {
    std::ptrdiff_t k = BinRowByte4x4Narrow(p, line, q, count);
    for (; k < count; ++k) {
        unsigned sum = 0;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) sum += p[j * line + 4 * k + i];
        q[k] = static_cast<QelByte>(sum >> 4);
    }
}

}  // namespace detail

template <class T>
class CTaskBinning2D2x2 : public QelTask {
public:
    // Every result pixel is its block's mean, whichever task takes it.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* view = nullptr;
    detail::ResultChunks* chunks = nullptr;  // taken in turn, whatever the task's part
    void Execute() override {
        if constexpr (std::is_same_v<T, QelByte>)
            return detail::BinRuns(GetPart(), *chunks, *result, *view, 2, 2, detail::BinByteRow2x2);
        const auto mean = [](const T* p, std::ptrdiff_t l) {
            if constexpr (std::is_floating_point_v<T>) {
                const T sum = ((p[0] + p[1]) + p[l]) + p[l + 1];
                return static_cast<T>(sum * T(0.25));
            } else {
                const std::uint32_t sum = std::uint32_t(p[0]) + std::uint32_t(p[1]) +
                                          std::uint32_t(p[l]) + std::uint32_t(p[l + 1]);
                return detail::IntegerBlockMean<T>(sum, 4);
            }
        };
        if constexpr (std::is_same_v<T, QelSReal>) {
            const bool stream = detail::StreamedP(*result);
            detail::BinPartWide(
                GetPart(), *chunks, *result, *view, 2, 2,
                [stream](const T* p, std::ptrdiff_t l, T* q, std::ptrdiff_t count) {
                    return detail::BinRowFloat2x2Wide(p, l, q, count, stream);
                },
                mean, stream ? detail::BinningStreamAlign : 1);
            if (stream) detail::NonTemporalFence();
            return;
        }
        detail::BinPart(GetPart(), *chunks, *result, *view, 2, 2, mean);
    }
};

template <class T>
class CTaskBinning2D3x3 : public QelTask {
public:
    // Every result pixel is its block's mean, whichever task takes it.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* view = nullptr;
    detail::ResultChunks* chunks = nullptr;  // taken in turn, whatever the task's part
    void Execute() override {
        detail::BinPart(GetPart(), *chunks, *result, *view, 3, 3, [](const T* p, std::ptrdiff_t l) {
            if constexpr (std::is_floating_point_v<T>) {
                T sum = p[0];
                for (int j = 0; j < 3; ++j)
                    for (int i = j == 0 ? 1 : 0; i < 3; ++i) sum += p[j * l + i];
                return static_cast<T>(sum * (T(1) / T(9)));
            } else {
                std::uint32_t sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i) sum += std::uint32_t(p[j * l + i]);
                return detail::IntegerBlockMean<T>(sum, 9);
            }
        });
    }
};

template <class T>
class CTaskBinning2DNxN : public QelTask {
public:
    // Every result pixel is its block's mean, whichever task takes it.
    static constexpr bool CutIndependent = true;
    QelImage<T>* result = nullptr;
    const QelImage<T>* view = nullptr;
    detail::ResultChunks* chunks = nullptr;  // taken in turn, whatever the task's part
    int n = 0, m = 0;
    void Execute() override {
        const int bn = n, bm = m;
        const double r = 1.0 / (double(bn) * bm);
        const std::int64_t count = std::int64_t(bn) * bm;
        const auto mean = [&](const T* p, std::ptrdiff_t l) {
            double sum = 0.0;
            for (int i = 0; i < bn; ++i)
                for (int j = 0; j < bm; ++j) sum += static_cast<double>(p[j * l + i]);
            if constexpr (std::is_floating_point_v<T>)
                return static_cast<T>(sum * r);
            else  // an integer below 2^53: the exact quotient, truncated
                return static_cast<T>(static_cast<std::int64_t>(sum) / count);
        };
        if constexpr (std::is_floating_point_v<T>) {
            if (detail::WideBinningColumnsP<T>(bn))
                return detail::BinPartWide(
                    GetPart(), *chunks, *result, *view, bn, bm,
                    [&](const T* p, std::ptrdiff_t l, T* q, std::ptrdiff_t n) {
                        return detail::BinRowNxMWide(p, l, q, n, bn, bm, r);
                    },
                    mean);
        }
        detail::BinPart(GetPart(), *chunks, *result, *view, bn, bm, mean);
    }
};

class CTaskBinning2DByte4x4 : public QelTask {
public:
    // Every result pixel is its block's mean, whichever task takes it.
    static constexpr bool CutIndependent = true;
    QelImage<QelByte>* result = nullptr;
    const QelImage<QelByte>* view = nullptr;
    detail::ResultChunks* chunks = nullptr;
    void Execute() override {
        detail::BinRuns(GetPart(), *chunks, *result, *view, 4, 4, detail::BinByteRow4x4);
    }
};

template <QelPixelOf<QelBinningPixels> T>
QelImage<T> QelBinning2D(const QelImage<T>& image, int n, int m) {
    if (n < 1 || m < 1) throw KvException("Solo puede hacerse binning para números positivos");
    const QelRegionOfDefinition& rod = image.GetRoD().RoD();
    if (!QelIsRoDRect(rod)) throw KvException("Solo puede hacerse binning NxN para rectangulares");
    const QelRect box = rod.Rect();
    const std::int64_t w = rod.EmptyP() ? 0 : std::int64_t(box.EndX) - box.BeginX + 1;
    const std::int64_t h = rod.EmptyP() ? 0 : std::int64_t(box.EndY) - box.BeginY + 1;
    if (n > w)
        throw KvException(
            "Solo puede hacerse binning NxN para imágenes con ancho mayor o igual que N");
    if (m > h)
        throw KvException(
            "Solo puede hacerse binning NxN para imágenes con alto mayor o igual que N");
    if (n == 1 && m == 1) return image;

    const int bx = box.BeginX / n, by = box.BeginY / m;
    const QelRect out{bx,
                      by,
                      box.BeginZ,
                      box.BeginT,
                      static_cast<int>(bx + w / n - 1),
                      static_cast<int>(by + h / m - 1),
                      box.EndZ,
                      box.EndT};
    QelImage<T> result(QelRoDRef(out), image.GetCSz(), QelUndefinedPixels<T>());
    const QelImage<T> view = QelTranslate(image, -(box.BeginX % n), -(box.BeginY % m), 0, 0);
    detail::ResultChunks chunks(result.GetRoD());
    if (n == 2 && m == 2) {
        QelRunTasks<CTaskBinning2D2x2<T>>(result.GetRoD(), [&](CTaskBinning2D2x2<T>& task) {
            task.result = &result, task.view = &view, task.chunks = &chunks;
        });
    } else if (n == 3 && m == 3) {
        QelRunTasks<CTaskBinning2D3x3<T>>(result.GetRoD(), [&](CTaskBinning2D3x3<T>& task) {
            task.result = &result, task.view = &view, task.chunks = &chunks;
        });
    } else if (std::is_same_v<T, QelByte> && n == 4 && m == 4) {
        if constexpr (std::is_same_v<T, QelByte>)
            QelRunTasks<CTaskBinning2DByte4x4>(result.GetRoD(), [&](CTaskBinning2DByte4x4& task) {
                task.result = &result, task.view = &view, task.chunks = &chunks;
            });
    } else {
        QelRunTasks<CTaskBinning2DNxN<T>>(result.GetRoD(), [&](CTaskBinning2DNxN<T>& task) {
            task.result = &result, task.view = &view, task.chunks = &chunks, task.n = n, task.m = m;
        });
    }
    return result;
}
