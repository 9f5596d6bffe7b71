// Local Otsu binarisation: each pixel of a one-channel byte image compared with the Otsu
// threshold of the grey values under a window (the true pixels of a one-channel bool element,
// relative to its origin) laid with its origin on that pixel; true where the pixel is at or
// above it. A window of one grey value gives threshold 0, so a true pixel.
//
// The result lies where the whole window fits in the image's box: each side of the image's
// region moved in by the element's extent (begin - element begin, end - element end), kept
// within the image's region (which matters only for an element whose box leaves out the origin);
// an element larger than the image gives an empty result. Runs in the task pattern; each task
// slides its own 256 counters along the rows of its part.
//
// Messages, in the order checked: "QelLocalOtsu: Multichannel structuring elements are not
// allowed", "QelLocalOtsu: Multichannel images are not allowed", then the displacement array's
// for an element without a true pixel.
#pragma once

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"

QelImage<QelBool> QelLocalOtsu(const QelImage<QelByte>& image, const QelImage<QelBool>& element);

// One part of the result: the window's counts built at each run's first pixel, then updated by
// the pixels leaving and entering as the window moves right.
class CTaskLocalOtsu : public QelTask {
public:
    void Execute() override;

    QelImage<QelBool>* result = nullptr;
    const QelImage<QelByte>* source = nullptr;
    const QelDisplacementArray* window = nullptr;
    const QelDisplacementArray* entering = nullptr;
    const QelDisplacementArray* leaving = nullptr;
};
