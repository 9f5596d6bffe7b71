// Windowed statistics of double images under sliding masks with AVX-512: the window sums and the
// combine step in one pass. The runs, the lists they read and the choice of form are here and in
// windowed_mask.cpp; the kernels (the sliding sums of shared_window_rows_simd.h fused with the
// combine, and the small masks' means) in the kernel unit windowed_avx512.cpp.
#pragma once

#include <cstddef>

#include "imaging/core/image.h"
#include "imaging/ops/convolution/shared_window_rows.h"
#include "services/platform/cpu.h"

namespace detail {

enum class WindowStatistic { Mean, Deviation, Variance };

// Masks small enough for the small masks' means: at most this many terms enter and leave a
// window moved one pixel.
inline constexpr std::ptrdiff_t SmallMaskMoveTerms = 8;

// True when the mask's means take that form: a sliding mask with few terms per move, on the
// AVX-512 build.
inline bool SmallMaskMeanP(const MaskLists& lists) {
    return lists.SlideP() &&
           lists.enter.GetLength() + lists.leave.GetLength() <= SmallMaskMoveTerms &&
           VectorBuildP(VectorBuild::Widest);
}

// The small masks' means over a task's part of the result, run by run.
void SmallMaskMeanPart(const QelRoDRef& part, QelImage<QelReal>& result,
                       const QelImage<QelReal>& image, const MaskLists& lists, double n);

// The statistic over a task's part of the result with AVX-512 (a sliding mask: lists.SlideP()),
// n the mask's count: the sums (and sums of squares) of each chunk from one pass, then the
// combine. Windows of more than 32 pixels take runs four rows at a time where they lie a line
// apart at one phase, the four rows' moves from one pass over the input (each input pixel loaded
// once for the four), through a ring of the lines they read; other runs one at a time.
void MaskStatisticWidestPart(WindowStatistic w, const QelRoDRef& part, QelImage<QelReal>& result,
                             const QelImage<QelReal>& image, const MaskLists& lists, double n);

namespace avx512 {

// The statistic w of the n pixels of a run from in (phase as SlidingWindowRun takes it) into o:
// the sliding sums of the mask's lists (groups: OffsetGroups of the full list) combined with N;
// stream: whole aligned vectors of results written past the caches.
void MaskStatisticRun(WindowStatistic w, double* o, const double* in, std::ptrdiff_t n,
                      std::ptrdiff_t phase, const OffsetGroup* groups, std::size_t ngroups,
                      const WindowOffsets& enter, const WindowOffsets& leave, double nd,
                      bool stream);

// The same for SharedRowCount runs of n pixels from in, in + line, ... (one phase), into o[k],
// the merged lists read from in; ahead: the first pixel of each line the next rows bring in, to
// be fetched ahead block by block (or null).
void MaskStatisticRows(WindowStatistic w, double* const* o, const double* in, std::int64_t line,
                       std::ptrdiff_t n, std::ptrdiff_t phase, const SharedListsView& lists,
                       double nd, bool stream, const double* const* ahead);

// The small masks' means of the count pixels of a run from in into o, in chunks of 32 restart
// stretches as the sliding sums take them.
void SmallMaskMeanRun(double* o, const double* in, std::ptrdiff_t count, std::ptrdiff_t phase,
                      const OffsetGroup* full, std::size_t nfull, const WindowOffsets& enter,
                      const WindowOffsets& leave, double n);

}  // namespace avx512

}  // namespace detail
