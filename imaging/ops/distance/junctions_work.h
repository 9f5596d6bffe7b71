// What the ball-growing branch counts share: the framed work image and the growth in waves over
// a work queue of pixel addresses (junctions.cpp and the skeleton experiments).
#pragma once

#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/work_queue.h"
#include "services/kernel/exception.h"

namespace detail {

// The mark of an object pixel queued at a frontier; never met by a growth.
inline constexpr QelLong JunctionFrontierMark = 16777215;

// A work image over the region, framed by the neighbourhood's reach, the frame holding
// outside and the region inside where the figure is true and outside elsewhere.
inline QelImage<QelLong> JunctionWorkImage(const QelImage<QelBool>& in, const QelRect& frame,
                                           QelLong inside, QelLong outside) {
    QelImage<QelLong> w(in.GetRoD(), frame, in.GetCSz(), QelUndefinedPixels<QelLong>());
    in.GetRoD().RoD().DrawOutFrame(w, frame, outside);
    for (QelGenericSweep2 s(in.GetRoD(), w.GetRaster(), in.GetRaster()); s.GetStart1(); s.Next()) {
        auto* p = static_cast<QelLong*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) p[k] = b[k] ? inside : outside;
    }
    return w;
}

// Grows from the pixels in the queue in waves: a wave is the run up to the next separator (a
// null entry); each step weight, in ascending order (steps sorted so), is tried from every pixel
// of the wave, a separator closing the group of each larger weight. expand(q, step) returns
// true to stop at once (then true is returned, the queue left as it is); otherwise the waves go
// on until the queue is empty. A verifyLine other than 0 reports a frontier mark met in a wave.
template <class Expand>
bool JunctionWaves(QelWorkQueue<QelLong*>& queue, const QelDisplacementValueArray<QelLong>& steps,
                   int verifyLine, const Expand& expand) {
    using Queue = QelWorkQueue<QelLong*>;
    using Step = QelDisplacementValue<QelLong>;
    while (!queue.EmptyP()) {
        if (*queue.read == nullptr) {
            queue.Remove();
            continue;
        }
        queue.Append(nullptr);
        QelLong group = steps.GetStart()->value;
        for (const Step* s = steps.GetStart(); s != steps.GetEnd(); ++s) {
            if (s->value > group) {
                queue.Append(nullptr);
                group = s->value;
            }
            // The wave in place, across the queue's blocks.
            void* block = queue.headBlock;
            QelLong** e = queue.read;
            QelLong** end = queue.headEnd;
            while (*e) {
                if (verifyLine != 0 && **e == JunctionFrontierMark)
                    KvVerifyFun("*p!=0xFFFFFFL", "junctions", verifyLine, nullptr);
                if (expand(*e, *s)) return true;
                if (++e == end) {
                    block = Queue::Link(block);
                    e = Queue::Slots(block);
                    end = e + queue.blockSlots;
                }
            }
        }
        while (queue.Remove() != nullptr) {
        }
    }
    return false;
}

}  // namespace detail
