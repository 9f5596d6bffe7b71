#include "imaging/ops/reconstruction/hit_or_miss.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "imaging/core/displacement.h"
#include "imaging/core/globals.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/kernel/exception.h"

namespace {

// The n pixels from in tested against the element, written to out: 1 or 0 where the element
// matches or not (`Thin` false), or the input's byte unless the element matches (`Thin` true).
// 16 pixels at a time, every offset tested on all of them: the outcome is the same as stopping
// at the first failing pixel, without a branch per pixel.
template <bool Thin>
void MatchRun(const unsigned char* in, std::ptrdiff_t n, const QelDisplacementArray& zeros,
              const QelDisplacementArray& ones, unsigned char* out) {
    using V [[gnu::vector_size(16)]] = unsigned char;
    constexpr std::ptrdiff_t Lanes = sizeof(V);
    const std::int64_t* const z0 = zeros.GetStart();
    const std::int64_t* const z1 = zeros.GetEnd();
    const std::int64_t* const o0 = ones.GetStart();
    const std::int64_t* const o1 = ones.GetEnd();
    std::ptrdiff_t k = 0;
    for (; k + Lanes <= n; k += Lanes) {
        // Every Z pixel is 0 when their or is; every O pixel is not when their minimum is not.
        V any = V{}, least = ~V{};
        for (const std::int64_t* d = z0; d != z1; ++d) {
            V v;
            std::memcpy(&v, in + k + *d, sizeof v);
            any |= v;
        }
        for (const std::int64_t* d = o0; d != o1; ++d) {
            V v;
            std::memcpy(&v, in + k + *d, sizeof v);
            least = v < least ? v : least;
        }
        const V match = (V)(any == 0) & ~(V)(least == 0);
        V r;
        if constexpr (Thin) {
            std::memcpy(&r, in + k, sizeof r);
            r &= ~match;
        } else {
            r = match & 1;
        }
        std::memcpy(out + k, &r, sizeof r);
    }
    for (; k < n; ++k) {
        bool match = true;
        for (const std::int64_t* d = z0; d != z1; ++d) match &= in[k + *d] == 0;
        for (const std::int64_t* d = o0; d != o1; ++d) match &= in[k + *d] != 0;
        if constexpr (Thin)
            out[k] = match ? 0 : in[k];
        else
            out[k] = match;
    }
}

}  // namespace

class CTaskHitOrMiss : public QelTask {
public:
    // Each pixel is tested on its own shifts.
    static constexpr bool CutIndependent = true;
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
            MatchRun<false>(in, n, *zeros, *ones, out);
        }
    }
};

// A part of the input's region: copied, and the pixels of W in it cleared where the element
// matches.
class CTaskThinStep : public QelTask {
public:
    // Each pixel is copied or tested on its own shifts.
    static constexpr bool CutIndependent = true;
    QelImage<QelBool>* result = nullptr;
    const QelImage<QelBool>* input = nullptr;
    const QelDisplacementArray* zeros = nullptr;
    const QelDisplacementArray* ones = nullptr;
    const QelRoDRef* work = nullptr;

    void Execute() override {
        const QelRoDRef& w = *work;
        for (QelGenericSweepCoords2 s(GetPart(), result->GetRaster(), input->GetRaster());
             s.GetStart1(); s.Next()) {
            auto* out = static_cast<unsigned char*>(s.GetStart1());
            const auto* in = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(out, s.GetEnd1());
            if (w.EmptyP() || !w.InP(w.BeginX(), s.GetY(), s.GetZ(), s.GetT())) {
                std::copy_n(in, n, out);
                continue;
            }
            // The stretch of the run inside W is tested, the rest copied.
            const std::ptrdiff_t first = std::max(w.BeginX() - s.GetX(), 0);
            const std::ptrdiff_t last = std::min<std::ptrdiff_t>(w.EndX() - s.GetX(), n - 1);
            std::copy_n(in, first, out);
            MatchRun<true>(in + first, last + 1 - first, *zeros, *ones, out + first);
            std::copy(in + last + 1, in + n, out + last + 1);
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

namespace {

// One step into a result on the input's region with its channels, whose pixels it all writes.
void ThinStepInto(const QelImage<QelBool>& input, const QelImage<QelByte>& element,
                  QelImage<QelBool>& result) {
    if (element.GetCSz() > 1)
        throw KvException("ThinStep: Multichannel structuring elements are not allowed");
    QelDisplacementArray zeros, ones;
    const QelRoDRef w = Prepare(input, element, zeros, ones);
    QelRunTasks<CTaskThinStep>(input.GetRoD(), [&](CTaskThinStep& task) {
        task.result = &result, task.input = &input;
        task.zeros = &zeros, task.ones = &ones, task.work = &w;
    });
}

QelImage<QelBool> NewLike(const QelImage<QelBool>& input) {
    return QelImage<QelBool>(input.GetRoD(), input.GetCSz(), QelUndefinedPixels<QelBool>());
}

}  // namespace

QelImage<QelBool> ThinStep(const QelImage<QelBool>& input, const QelImage<QelByte>& element) {
    QelImage<QelBool> result = NewLike(input);
    ThinStepInto(input, element, result);
    return result;
}

// Two images taken in turn: a step never writes the image it reads, and the caller's input is
// never written.
QelImage<QelBool> QelThinning(const QelImage<QelBool>& input) {
    QelImage<QelBool> images[2] = {NewLike(input), NewLike(input)};
    ThinStepInto(input, QelThinningMasks[0], images[0]);
    for (int k = 1; k < 8; ++k)
        ThinStepInto(images[(k + 1) % 2], QelThinningMasks[k], images[k % 2]);
    return images[1];
}
