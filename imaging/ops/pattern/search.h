// Pattern search: the placement of least L1 cost (the sum of absolute differences over every
// pattern pixel and channel, as QelPatternCmpL1 would map it), without building the map. The
// point returned is the placement, where the map would hold that cost.
//
// Costs are added exactly (in 64 bits, or double), so a cost at or above the bound is never
// taken for one below it; only a cost strictly below wins.
//
// QelSearchPatternL1: every placement, in the task pattern (CTaskSearchPatternL1). bound is in
// and out: on entry the cost to beat; on return the least cost found when a placement beat it,
// else unchanged, and then the point is (0, 0, 0, 0) and names no placement (also for a pattern
// longer than the image). The tasks share the bound, the winner and one lock, and stop costing a
// placement once its partial cost reaches the bound; with one task the point is the first
// placement of least cost in sweep order (x fastest, then y, z, t), with more any one of least
// cost. Checks: "QelSearchPatternL1: Diferent number of channels are not allowed"; an empty
// pattern throws the value array's message.
//
// QelSearchPatternL1GD: on the calling thread, by descents: the placements are swept in order,
// and each not yet costed starts a descent that costs the unvisited of the nine placements
// around (x and y -1..1, itself included, in sweep order) against the best cost so far, moves to
// the best of them when it beat the best, and ends when none did. Every placement is costed
// once, cut short once it reaches the best, so the point is a placement of least cost (the
// first in that order, the same every run); costs of 2147483647 or more never win, and then the
// point is (134217727, 134217727, 134217727, 134217727). Checks: "QelSearchPatternL1GD:
// Diferent number of channels are not allowed"; a pattern longer than the image throws
// "QelRaster: It is not allowed create a framed raster with an empty RoD".
//
// Exported for (R, T) = (long, bool), (long, unsigned char), (long, short), (long, long),
// (double, double) (search_inst.cpp).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/pattern/placement.h"

template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1(const QelImage<T>& image, const QelImage<T>& pattern,
                                     R& bound);

template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1GD(const QelImage<T>& image, const QelImage<T>& pattern);
