// `QelSmooth`: plain averages, on the input's region shrunk so that the whole kernel or mask box
// fits (Begin - box Begin, End - box End on each axis; the empty box, without error, when it
// does not fit). Both read image(x + b), unreflected.
//
// Kernel form `QelSmooth<R,T>(image, kernel)` (R = long or double): the correlation of the image
// with the kernel (`QelCorr`, with its channel rules and refusals) divided by S, the sum of every
// kernel pixel (taken first). Long: integer division toward zero, with 0 when S is 0 and -2^31
// for -2^31 / -1.
// Mask form `QelSmooth<T>(image, mask)` (a one-channel bool mask, else "QelSmooth only allows a
// mask with one channel"; one without a true pixel gets the displacement builder's refusal):
// the sum of image(x + b) over the N true pixels b, in double, times 1.0 / N, each channel on its
// own. Masks of N pixels in E horizontal runs with N > 2E slide along each row
// (`CTaskSmoothSC<T>`, restarted at every row), others are summed directly (`CTaskSmooth<T>`);
// integer sums are exact either way.
//
// Exported for T = bool, unsigned char, short, long, double. The one-argument `QelSmooth` of the
// small gradient operators is in gradient.h.
#pragma once

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/gaussian/derive_ex.h"
#include "imaging/ops/gaussian/gaussian_filters.h"

template <QelDeriveExResult R, QelPixelOf<QelGaussianFilterPixels> T>
QelImage<R> QelSmooth(const QelImage<T>& image, const QelImage<R>& kernel);
template <QelPixelOf<QelGaussianFilterPixels> T>
QelImage<QelReal> QelSmooth(const QelImage<T>& image, const QelImage<QelBool>& mask);

// The mask form's tasks: direct sums over `offsets` (the all list) ...
template <class T>
class CTaskSmooth : public QelTask {
public:
    // Each pixel's sum from 0 over the list in order, whatever the cut.
    static constexpr bool CutIndependent = true;
    const QelImage<T>* source = nullptr;
    QelImage<QelReal>* result = nullptr;
    const QelDisplacementArray* offsets = nullptr;
    void Execute() override;
};

// ... or a running sum along each row: the full sum at a row's first pixel, then minus the
// leaving pixels and plus the entering ones at every step.
template <class T>
class CTaskSmoothSC : public QelTask {
public:
    // A run of a row is the same run in any band of whole rows (the operation cuts only so).
    static constexpr bool RowBandsIndependent = true;
    const QelImage<T>* source = nullptr;
    QelImage<QelReal>* result = nullptr;
    const QelDisplacementArray* offsets = nullptr;
    const QelDisplacementArray* entering = nullptr;
    const QelDisplacementArray* leaving = nullptr;
    void Execute() override;
};
