// Pattern distance: a binary pattern scored at every placement (placement.h) against two
// distance maps, the first read under the pattern's true pixels and the second under its false
// ones (the pixels of its region that are not true). With the first map giving each pixel's
// distance to the nearest feature and the second its distance to the nearest non-feature, the
// score is a chamfer mismatch of the pattern's figure and background.
//  - QelPatternDistance: the sum of the first map over the true pixels, then of the second
//    over the false ones, each in the pattern's sweep order;
//  - QelPatternDistanceThr: the same values added in the pattern's sweep order, true and false
//    pixels mixed, a placement giving 268435455 as soon as one value read is above the
//    threshold (a value equal to it is added). Without such a value it equals the plain sum
//    (for double up to the order of the additions).
// Long sums wrap in 32 bits; double sums are double. The placements are those of the pattern
// over the common box of the two maps. Maps and pattern have at most one channel:
// "QelPatternDistance: Multichannel patterns are not allowed", "QelPatternDistance: Multichannel
// distance maps are not allowed" (either map), and, as nothing could be read, "QelPatternDistance:
// patterns without a channel are not allowed" and "QelPatternDistance: distance maps without a
// channel are not allowed". The plain form needs a true and a false pixel (the offset array's
// "QelDisplacementArray::FromNonZeroPixels Un elemento estructurante ha de tener como mínimo un
// pixel"); the thresholded one reads only the first map under an all-true pattern.
//
// Both run in the task pattern: CTaskPatternDistance<T> with the pool's number of parts,
// CTaskPatternDistanceThr<T> always with 128 parts (RoDPart(i, 128)). Results are the same at
// any pool size. Exported for T = long and double (pattern_distance_inst.cpp).
#pragma once

#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/task_pattern.h"

#define QEL_PATTERN_DISTANCE_PIXELS QelLong, QelReal
using QelPatternDistancePixels = QelPixelList<QEL_PATTERN_DISTANCE_PIXELS>;

// The value of a rejected placement.
inline constexpr QelLong QelPatternDistanceReject = 268435455;

template <QelPixelOf<QelPatternDistancePixels> T>
QelImage<T> QelPatternDistance(const QelImage<T>& d1, const QelImage<T>& d2,
                               const QelImage<QelBool>& pattern);

template <QelPixelOf<QelPatternDistancePixels> T>
QelImage<T> QelPatternDistanceThr(const QelImage<T>& d1, const QelImage<T>& d2,
                                  const QelImage<QelBool>& pattern, T threshold);

// A pattern pixel of the thresholded form: its offset from the placement in the map it reads.
struct QelPatternDistanceEntry {
    std::int64_t offset;
    std::int32_t second;  // 1: reads the second map (a false pixel)
};

// The plain form's task: its part of the placements, the maps seen by placement, and the
// offsets of the true pixels in the first map and of the false ones in the second.
template <class T>
class CTaskPatternDistance : public QelTask {
public:
    QelImage<T>* result = nullptr;
    const QelImage<T>* d1 = nullptr;
    const QelImage<T>* d2 = nullptr;
    const QelDisplacementArray* trueOffsets = nullptr;
    const QelDisplacementArray* falseOffsets = nullptr;
    void Execute() override;
};

// The thresholded form's task: the entries in the pattern's sweep order, and the threshold.
template <class T>
class CTaskPatternDistanceThr : public QelTask {
public:
    QelImage<T>* result = nullptr;
    const QelImage<T>* d1 = nullptr;
    const QelImage<T>* d2 = nullptr;
    const QelArray<QelPatternDistanceEntry>* entries = nullptr;
    T threshold{};
    void Execute() override;
};
