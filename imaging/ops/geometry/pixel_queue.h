// `QelPixelQueue`: the first-in first-out queue of the extension waves. An entry is a pair of
// pixel addresses: the pixel's place in the work (or status) image and its place in the image
// that receives the values. The queue is a chain of counted blocks of 1000 entries, each block
// freed as soon as the reader leaves it (`QelWorkQueue` of the region walks); the destructor
// frees whatever is left, also when an exception passes.
#pragma once

#include "imaging/ops/regions/work_queue.h"

struct QelPixelQueueEntry {
    void* work;
    void* pixel;
};

class QelPixelQueue : public QelWorkQueue<QelPixelQueueEntry> {
public:
    static constexpr unsigned int ChunkEntries = 1000;

    QelPixelQueue() : QelWorkQueue<QelPixelQueueEntry>(ChunkEntries) {}
    QelPixelQueue(const QelPixelQueue&) = delete;
    QelPixelQueue& operator=(const QelPixelQueue&) = delete;
    ~QelPixelQueue() { QelFreeWorkQueue<QelPixelQueueEntry>(this); }

    void Push(void* work, void* pixel) { Append({work, pixel}); }
    // The oldest entry; the caller has tested EmptyP.
    QelPixelQueueEntry Take() { return Remove(); }
};
