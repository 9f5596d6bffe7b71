/*
 * Builds the displacement arrays from structuring elements. Most builders hand
 * detail::BuildEntries a selection of pixels, an offset form and a maker of entries; BuildEntries
 * clears the array, reserves ElementCount's worst case, sweeps the element run by run and appends,
 * throwing through ThrowNoPixel when a named builder took nothing. Offsets come from TargetOffset,
 * a displacement's index in the target's extents. FromPointList and SurroundPath fill the array
 * themselves, one from a point list, the other by walking the element's true pixels.
 */
#include "imaging/core/displacement.h"

#include <algorithm>

#include "imaging/core/displacement_impl.h"
#include "services/kernel/exception.h"

namespace detail {

// Channel outermost, x fastest: with X = 10, Y = 5 and all else 0, (x, y) = (-1, 1) gives 1·10 − 1
// = 9 and (0, -1) gives −10. Unsigned arithmetic lets negative coordinates wrap instead of
// overflowing; the cast back restores the sign.
std::int64_t TargetOffset(const QelRaster& target, std::int64_t x, std::int64_t y, std::int64_t z,
                          std::int64_t t, std::int64_t c) {
    using U = std::uint64_t;
    const U offset =
        ((((U(c) * U(target.GetTSz()) + U(t)) * U(target.GetZSz()) + U(z)) * U(target.GetYSz()) +
          U(y)) *
             U(target.GetXSz()) +
         U(x));
    return static_cast<std::int64_t>(offset);
}

unsigned int ElementCount(const QelGenericImage& element) {
    const QelRoDRef& rod = element.GetRoD();
    // An empty region reserves nothing, and the sweep then visits no run.
    if (rod.EmptyP()) return 0;
    // Counted step by step in 64 bits: a product past the limit is refused, never wrapped.
    std::int64_t n = element.GetCSz();
    for (std::int64_t extent :
         {std::int64_t(rod.EndX()) - rod.BeginX() + 1, std::int64_t(rod.EndY()) - rod.BeginY() + 1,
          std::int64_t(rod.EndZ()) - rod.BeginZ() + 1,
          std::int64_t(rod.EndT()) - rod.BeginT() + 1}) {
        n *= extent;
        if (n > QelArray<std::int64_t>::MaxElements)
            throw KvExcepOutOfMemory("Displacement array: the element has too many pixels");
    }
    return static_cast<unsigned int>(n);
}

void ThrowNoPixel(const char* name) {
    throw KvException("%s Un elemento estructurante ha de tener como mínimo un pixel", name);
}

}  // namespace detail

namespace {

using detail::ElementRun;
using detail::OffsetForm;
using Run = ElementRun<unsigned char>;

// The offset of pixel k of a run, the entry of every bare array builder.
std::int64_t RunOffset(const Run& r, std::ptrdiff_t k) {
    return r.Offset(k);
}
// Bool pixels are read as their stored byte, so any non-zero byte counts as true.
bool TrueP(const Run& r, std::ptrdiff_t k) {
    return r.pixels[k] != 0;
}

// The bare builders over a bool element: one selection and one offset form each.
template <class Select>
void BuildOffsets(QelArray<std::int64_t>& array, const QelRaster& target,
                  const QelImage<QelBool>& element, OffsetForm form, const char* name,
                  Select select) {
    // The name makes BuildEntries throw when no pixel was selected.
    detail::BuildEntries<unsigned char>(array, target, element, form, name, select, &RunOffset);
}

}  // namespace

void QelDisplacementArray::FromPointList(const QelRaster& target, const QelPointList& points) {
    Clear();
    // One entry per point, reserved before the appends.
    Reserve(static_cast<unsigned int>(points.GetLength()));
    points.ForEach([&](const QelBasePoint<int>& p) {
        // Always channel 0: a point has no channel.
        UnsafePut(detail::TargetOffset(target, p.x, p.y, p.z, p.t, 0));
    });
}

void QelDisplacementArray::FromPixels(const QelRaster& target, const QelImage<QelBool>& element) {
    // Every region pixel is selected, so only an empty region reaches the no-pixel exception.
    BuildOffsets(*this, target, element, OffsetForm::Plain, "QelDisplacementArray::FromPixels",
                 [](const Run&, std::ptrdiff_t) { return true; });
}

void QelDisplacementArray::FromNonZeroPixels(const QelRaster& target,
                                             const QelImage<QelBool>& element) {
    BuildOffsets(*this, target, element, OffsetForm::Plain,
                 "QelDisplacementArray::FromNonZeroPixels", &TrueP);
}

void QelDisplacementArray::SymmetricFromNonZeroPixels(const QelRaster& target,
                                                      const QelImage<QelBool>& element) {
    // Each channel is swept on its own, the spatial part reflected and the channel kept.
    BuildOffsets(*this, target, element, OffsetForm::PerChannel,
                 "QelDisplacementArray::SymmetricFromNonZeroPixels", &TrueP);
}

void QelDisplacementArray::FromNonZeroPixelsL2RIn(const QelRaster& target,
                                                  const QelImage<QelBool>& element) {
    // A true pixel whose right neighbour is false or past the run's end: a row 0 1 1 0 gives only
    // its third pixel.
    BuildOffsets(*this, target, element, OffsetForm::Plain,
                 "QelDisplacementArray::FromNonZeroPixelsL2RIn",
                 [](const Run& r, std::ptrdiff_t k) { return TrueP(r, k) && !r.RightP(k); });
}

void QelDisplacementArray::FromNonZeroPixelsL2ROut(const QelRaster& target,
                                                   const QelImage<QelBool>& element) {
    // The same row 0 1 1 0 gives only its second pixel, whose left neighbour is false.
    BuildOffsets(*this, target, element, OffsetForm::Plain,
                 "QelDisplacementArray::FromNonZeroPixelsL2ROut",
                 [](const Run& r, std::ptrdiff_t k) { return TrueP(r, k) && !r.LeftP(k); });
}

void QelDisplacementArray::SymmetricFromNonZeroPixelsL2RIn(const QelRaster& target,
                                                           const QelImage<QelBool>& element) {
    // Reflection swaps left and right, so the pixels entering the reflected window are those
    // without a true left neighbour here, their offsets negated whole.
    BuildOffsets(*this, target, element, OffsetForm::Negated,
                 "QelDisplacementArray::SymmetricFromNonZeroPixelsL2RIn",
                 [](const Run& r, std::ptrdiff_t k) { return TrueP(r, k) && !r.LeftP(k); });
}

void QelDisplacementArray::SymmetricFromNonZeroPixelsL2ROut(const QelRaster& target,
                                                            const QelImage<QelBool>& element) {
    // The mirror of the builder above: no true right neighbour, offsets negated.
    BuildOffsets(*this, target, element, OffsetForm::Negated,
                 "QelDisplacementArray::SymmetricFromNonZeroPixelsL2ROut",
                 [](const Run& r, std::ptrdiff_t k) { return TrueP(r, k) && !r.RightP(k); });
}

void QelDisplacementArray::SurroundPath(const QelRaster& target, const QelImage<QelBool>& element) {
    // A private copy with a false border in x and y: the walk marks its progress there and
    // reaches every neighbour without a bounds test. An empty element fails here, before the
    // array is touched.
    const QelImage<QelBool> work =
        detail::FramedCopy<QelBool>(element, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, false);
    Clear();
    // The start: the first true pixel on the positive x axis of the plane z = t = 0. An
    // element without that row has no start.
    const QelRoDRef& rod = element.GetRoD();
    std::int64_t start = 0;
    // The scan starts at x = 1 or more, so the origin is never a start and start = 0 means not
    // found.
    if (rod.InP(rod.BeginX(), 0, 0, 0))
        for (std::int64_t x = std::max(1, rod.BeginX()); x <= rod.EndX() && !start; ++x)
            if (work(static_cast<int>(x), 0, 0, 0, 0)) start = x;
    if (!start) throw KvException("SurroundPath: path start not found");

    // East first, then clockwise on an image whose y grows downwards.
    constexpr int kSteps[8][2] = {{1, 0},  {1, 1},   {0, 1},  {-1, 1},
                                  {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    std::int64_t targetStep[8], workStep[8];
    for (int k = 0; k < 8; ++k) {
        targetStep[k] = detail::TargetOffset(target, kSteps[k][0], kSteps[k][1], 0, 0, 0);
        workStep[k] = work.GetRaster().Displacement(kSteps[k][0], kSteps[k][1], 0, 0, 0);
    }
    // p walks the framed copy and offset the target in step; both begin at (start, 0), whose
    // target offset is start since x varies fastest.
    auto* p = reinterpret_cast<unsigned char*>(&work(static_cast<int>(start), 0, 0, 0, 0));
    std::int64_t offset = start;
    for (;;) {
        // Each pixel is recorded and then cleared in the copy, so the walk never returns to it;
        // the false frame keeps every neighbour read inside the copy and never taken.
        Put(offset);
        *p = 0;
        int k = 0;
        while (k < 8 && !p[workStep[k]]) ++k;
        // With no true neighbour left the walk ends; otherwise it moves to the first true one,
        // tried east, south-east, south and on clockwise.
        if (k == 8) break;
        p += workStep[k];
        offset += targetStep[k];
    }
}

namespace {

QelDisplacementVector Vector(const Run& r, std::ptrdiff_t k) {
    // x advances with k along the run; z and t stay zero.
    return {r.Offset(k), r.x + static_cast<int>(k), r.y, 0, 0};
}
// The pixel's own offset with the vector back from it.
QelDisplacementVector BackVector(const Run& r, std::ptrdiff_t k) {
    // Negated in unsigned 32 bits so that the most negative coordinate wraps rather than
    // overflowing; x = 3, k = 2 gives -5.
    const std::uint32_t x = static_cast<std::uint32_t>(r.x) + static_cast<std::uint32_t>(k);
    return {r.Offset(k), static_cast<int>(0u - x), static_cast<int>(0u - std::uint32_t(r.y)), 0, 0};
}

}  // namespace

void QelDisplacementVectorArray::FromNonZeroPixels(const QelRaster& target,
                                                   const QelImage<QelBool>& element) {
    detail::BuildEntries<unsigned char>(*this, target, element, OffsetForm::Plain,
                                        "QelDisplacementVectorArray::FromNonZeroPixels", &TrueP,
                                        &Vector);
}

void QelDisplacementVectorArray::SymmetricFromNonZeroPixels(const QelRaster& target,
                                                            const QelImage<QelBool>& element) {
    // The offset is plain, not reflected; only the vector reverses.
    detail::BuildEntries<unsigned char>(*this, target, element, OffsetForm::Plain,
                                        "QelDisplacementVectorArray::SymmetricFromNonZeroPixels",
                                        &TrueP, &BackVector);
}
