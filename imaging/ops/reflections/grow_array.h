// `QelGrowArray<T>`: a table of fixed-size plain entries that is filled by appending and read by
// index, where the first index may lie above 0 (the skeleton labellings number their contour and
// chain entries from 6, so that an index stored in a label pixel never equals a label code; the
// circle search collects its ring points from 0).
//
// It is `QelArray<T>` under the names these callers use: the same four pointers (index-0
// position, write end, block from the counted allocator, capacity end), the same growth to
// 2n + 1000 entries (n the capacity) with every index kept, elements moved as bytes. Entry
// addresses change when the table grows; indices do not.
#pragma once

#include "imaging/core/array.h"

template <class T>
class QelGrowArray : public QelArray<T> {
public:
    QelGrowArray() = default;
    // Room for n entries, none in use: the first entry appended gets index 0.
    explicit QelGrowArray(unsigned int n) { this->Reserve(n); }
    // Indices first to last, all in use (the write end at the capacity end): callers that number
    // from first empty the table (`Clear`) before appending.
    QelGrowArray(int first, int last) : QelArray<T>(first, last) {}

    // A new entry at the write end, uninitialised, for the caller to fill; grows a full table
    // first.
    T* AppendSlot() { return this->Put(); }
    // Grows a full table to 2n + 1000 entries, keeping every index.
    void Grow() { this->Extend(); }
    // Releases the block; the table is then without one (all four pointers null).
    using QelArray<T>::Free;
};
