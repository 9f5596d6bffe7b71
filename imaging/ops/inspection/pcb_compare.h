// Printed-circuit boards: row-by-row alignment of two views of a board, so that a script can
// compare them pixel by pixel afterwards.
//
// For every row y of the target the functions search, over the candidate rows y' = y + BeginY
// to y + EndY (kept within the rows of the searched image) and the shifts dx = BeginX to EndX,
// both ascending, the candidate of lowest cost; of equal costs the first one wins. The winner's
// row, so shifted, is drawn into channel 0 of the result. Costs come from run lists (the columns
// where a binary row turns true and where it turns false again) and row prefix sums, never from
// pixels, so a candidate costs time in proportion to the runs it involves.
//
// Two cost models:
//  - differing pixels (PCBCompare, PCBCompare2): the number of columns where exactly one of the
//    target row moved by dx and the reference row y' is true, over all columns;
//  - map sums (PCBCompare3 to PCBCompare6): CopperDMap and SubsDMap hold, per row, prefix sums
//    of the cost of placing copper or substrate at each pixel. A pattern row's runs, moved by dx
//    and clipped to the maps' columns, cost their copper; the rest of the map row costs its
//    substrate.
//
// Row numbers: PCBCompare numbers target rows as the target does; PCBCompare3 to PCBCompare6
// number the k-th swept row SubsDMap's first row + k, and count the pattern's columns from
// SubsDMap's first column (the pattern, the maps and the inspected image are expected to start
// at the same row and column). Only the first plane and channel 0 of each image take part.
//
// Results: one channel, false or 0 where no row was drawn. A target row whose window holds no
// row of the searched image, or whose every candidate costs 2,147,483,647 or more, is left as
// it is. Costs are summed in 64 bits.
//
// The maps of one call must share their box ("PCBCompare3: the cost maps differ"), and in
// PCBCompare4 to PCBCompare6 hold every row of the inspected image ("PCBCompare4: the cost maps
// do not cover the inspected image"); both are checked before any work. PCBCompare3 also
// checks, while it walks a row, that the clipped runs and the map differences are sane, through
// KvVerifyFun (source "pcb"), and goes on when the user does.
//
// Arguments are only read. PCBCompare6 runs the search of PCBCompare4 on the task pool, each
// task owning whole rows of the result; every other function runs on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"

// result(x, y) = reference(x + dx, y') for the best (y', dx) of target row y; on the target's
// region.
QelImage<QelBool> PCBCompare(const QelImage<QelBool>& reference, const QelImage<QelBool>& target,
                             const QelRect& window);
QelImage<QelBool> PCBCompare2(const QelImage<QelBool>& reference, const QelImage<QelBool>& target,
                              const QelRect& window);

// result(x, y) = pattern(x - dx, y') for the best (y', dx) of map row y; on CopperDMap's region.
QelImage<QelBool> PCBCompare3(const QelImage<QelBool>& pattern, const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelRect& window);

// result(x, y) = inspected(x + dx, y') for the best (y', dx) of pattern row y; on the pattern's
// region.
QelImage<QelByte> PCBCompare4(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window);
// The search of PCBCompare4, drawn the other way: result(x + dx, y') = inspected(x, y).
QelImage<QelByte> PCBCompare5(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window);
// PCBCompare4 computed by tasks, the same image for any pool size.
QelImage<QelByte> PCBCompare6(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window);

// The task of PCBCompare6: the rows of its part of the pattern's region.
class CTaskPCBCompare6 : public QelTask {
public:
    CTaskPCBCompare6() { SetPart(nullptr); }
    void Execute() override;

    int BeginX = 0, BeginY = 0, EndX = 0, EndY = 0;
    QelImage<QelByte>* result = nullptr;
    const QelImage<QelBool>* pattern = nullptr;
    const QelImage<QelLong>* SubsDMap = nullptr;
    const QelImage<QelLong>* CopperDMap = nullptr;
    const QelImage<QelByte>* inspected = nullptr;
};
