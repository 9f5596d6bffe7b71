#include "imaging/ops/reconstruction/hit_or_miss.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/exception.h"

namespace {

// Matches of the element at the n pixels from in, as 1 or 0 into match. One pass over the run
// per offset, each a loop compilers vectorise; the outcome is the same as stopping at the first
// failing pixel.
void MatchRun(const unsigned char* in, std::ptrdiff_t n, const QelDisplacementArray& zeros,
              const QelDisplacementArray& ones, unsigned char* match) {
    std::fill_n(match, n, 1);
    for (const std::int64_t* d = zeros.GetStart(); d != zeros.GetEnd(); ++d) {
        const unsigned char* q = in + *d;
        for (std::ptrdiff_t k = 0; k < n; ++k) match[k] &= q[k] == 0;
    }
    for (const std::int64_t* d = ones.GetStart(); d != ones.GetEnd(); ++d) {
        const unsigned char* q = in + *d;
        for (std::ptrdiff_t k = 0; k < n; ++k) match[k] &= q[k] != 0;
    }
}

// Stretches of a run matched at a time: the match buffer stays in the first-level cache.
constexpr std::ptrdiff_t Chunk = 1024;

}  // namespace

class CTaskHitOrMiss : public QelTask {
public:
    QelImage<QelBool>* result = nullptr;
    const QelImage<QelBool>* input = nullptr;
    const QelDisplacementArray* zeros = nullptr;
    const QelDisplacementArray* ones = nullptr;

    void Execute() override {
        for (QelGenericSweep2 s(GetPart(), result->GetRaster(), input->GetRaster()); s.GetStart1();
             s.Next()) {
            auto* out = static_cast<unsigned char*>(s.GetStart1());
            const auto* in = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; k += Chunk)
                MatchRun(in + k, std::min(Chunk, n - k), *zeros, *ones, out + k);
        }
    }
};

class CTaskThinStep : public QelTask {
public:
    QelImage<QelBool>* result = nullptr;
    const QelImage<QelBool>* input = nullptr;
    const QelDisplacementArray* zeros = nullptr;
    const QelDisplacementArray* ones = nullptr;

    void Execute() override {
        unsigned char match[Chunk];
        for (QelGenericSweep2 s(GetPart(), result->GetRaster(), input->GetRaster()); s.GetStart1();
             s.Next()) {
            auto* out = static_cast<unsigned char*>(s.GetStart1());
            const auto* in = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; k += Chunk) {
                const std::ptrdiff_t m = std::min(Chunk, n - k);
                MatchRun(in + k, m, *zeros, *ones, match);
                for (std::ptrdiff_t j = 0; j < m; ++j) out[k + j] = match[j] ? 0 : out[k + j];
            }
        }
    }
};

namespace {

// The offsets the element tests, in the input's strides (Z must be false, O true), and W.
QelRoDRef Prepare(const QelImage<QelBool>& input, const QelImage<QelByte>& element,
                  QelDisplacementArray& zeros, QelDisplacementArray& ones) {
    zeros.FromEqualPixels(input.GetRaster(), element, QelByte{1});
    ones.FromEqualPixels(input.GetRaster(), element, QelByte{2});
    // Kept within the input: an element whose box is empty or does not hold the origin would
    // otherwise widen W beyond it.
    const QelRoDRef& e = element.GetRoD();
    const QelRoDRef w =
        QelRoDDisplaceSides(input.GetRoD(), -e.BeginX(), -e.BeginY(), -e.BeginZ(), -e.BeginT(),
                            -e.EndX(), -e.EndY(), -e.EndZ(), -e.EndT());
    return QelRoDIntersection(w, input.GetRoD());
}

}  // namespace

QelImage<QelBool> QelHitOrMiss(const QelImage<QelBool>& input, const QelImage<QelByte>& element) {
    if (element.GetCSz() > 1)
        throw KvException("QelHitOrMiss: Multichannel structuring elements are not allowed");
    QelDisplacementArray zeros, ones;
    const QelRoDRef w = Prepare(input, element, zeros, ones);
    QelImage<QelBool> result(w, input.GetCSz(), QelUndefinedPixels<QelBool>());
    QelRunTasks<CTaskHitOrMiss>(w, [&](CTaskHitOrMiss& task) {
        task.result = &result, task.input = &input;
        task.zeros = &zeros, task.ones = &ones;
    });
    return result;
}

QelImage<QelBool> ThinStep(const QelImage<QelBool>& input, const QelImage<QelByte>& element) {
    if (element.GetCSz() > 1)
        throw KvException("ThinStep: Multichannel structuring elements are not allowed");
    QelImage<QelBool> result = QelCopy(input);
    QelDisplacementArray zeros, ones;
    const QelRoDRef w = Prepare(input, element, zeros, ones);
    QelRunTasks<CTaskThinStep>(w, [&](CTaskThinStep& task) {
        task.result = &result, task.input = &input;
        task.zeros = &zeros, task.ones = &ones;
    });
    return result;
}

QelImage<QelBool> QelThinning(const QelImage<QelBool>& input) {
    QelImage<QelBool> r = ThinStep(input, QelThinningMasks[0]);
    for (int k = 1; k < 8; ++k) r = ThinStep(r, QelThinningMasks[k]);
    return r;
}
