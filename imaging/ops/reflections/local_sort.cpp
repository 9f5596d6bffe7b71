#include "imaging/ops/reflections/local_sort.h"

#include <algorithm>
#include <cstdint>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

using namespace detail::seed_flood;

namespace {

const QelRect Box3{-1, -1, 0, 0, 1, 1, 0, 0};

// Floods from (x, y) for up to n steps; record(i, e, c, q) is told each step's taken entry and
// the contrast sum and count of the queue after it. Each taken pixel is set to 0 in the image.
template <class Record>
void LocalFlood(const char* name, const QelImage<QelByte>& img, int x, int y, int n,
                Record record) {
    if (!img.GetRoD().InP(x, y, 0, 0))
        throw KvException("%s: Start pixel (%d,%d) out of image", name, x, y);
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelByte> contrast = QelDilateEx<QelByte>(grey, Box3) - grey;
    SeedFlood<ContrastEntry> f(grey.GetRoD(), Queued, grey, &contrast, 0);
    const ContrastEntry s = f.At(x, y);
    f.Push(s);
    *s.lab = Queued;
    std::int64_t c = *s.con, q = 1;
    for (int i = 0; i < n && !f.queue.EmptyP(); ++i) {
        const ContrastEntry e = f.queue.Front();
        f.queue.Pop();
        c -= *e.con;
        --q;
        f.QueueFreeNeighbours(e, [&](const ContrastEntry& nb) {
            c += *nb.con;
            ++q;
        });
        record(i, e, c, q);
        *e.grey = 0;
    }
}

QelRect RecordBox(int n) {
    return QelRect{0, 0, 0, 0, n - 1, 1, 0, 0};
}

}  // namespace

QelImage<QelLong> QelLocalSort(const QelImage<QelByte>& img, int x, int y, int n) {
    QelImage<QelByte> record(RecordBox(n), 1, QelByte{0});
    LocalFlood("QelLocalSort", img, x, y, n,
               [&](int i, const ContrastEntry& e, std::int64_t, std::int64_t) {
                   record(i, 0, 0, 0, 0) = *e.grey;
                   record(i, 1, 0, 0, 0) = *e.con;
               });
    return QelImage<QelLong>(record);
}

QelImage<QelReal> QelLocalSort2(const QelImage<QelByte>& img, int x, int y, int n) {
    QelImage<QelReal> record(RecordBox(n), 1, 0.0);
    LocalFlood("QelLocalSort2", img, x, y, n,
               [&](int i, const ContrastEntry& e, std::int64_t c, std::int64_t q) {
                   record(i, 0, 0, 0, 0) = *e.grey;
                   record(i, 1, 0, 0, 0) = double(c) / double(q);
               });
    return record;
}

QelImage<QelLong> QelMinMaxGradient(const QelImage<QelByte>& img, int maxSize) {
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8);
    SeedFlood<GreyEntry> f(grey.GetRoD(), -100, grey, nullptr, maxSize);
    f.CollectSeeds(seeds);
    const std::uint32_t seedCount = f.seedList.GetLength();
    for (std::uint32_t i = 0; i < seedCount; ++i) {
        const GreyEntry s = f.seedList[i];
        if (*s.lab != Free) continue;
        f.Push(s);
        *s.lab = Member;
        std::int64_t m = 0, best = -1, bestM = 0;
        while (m < maxSize && !f.queue.EmptyP()) {
            f.TakeMember();
            ++m;
            const RimSum rim = QueueRim(f);
            if (rim.count == 0) continue;
            const double measure = double(rim.sum) / double(rim.count);
            // best keeps the truncated value: a later measure above that integer moves the cut
            // again even when it is below the earlier measure.
            if (measure > double(best)) {
                best = static_cast<std::int64_t>(measure);
                bestM = m;
            }
        }
        // The ground: the brightest free pixel touching the queue as the loop left it.
        int outer = -1;
        f.ForEachQueued([&](const GreyEntry& q) {
            for (int k = 0; k < 8; ++k) {
                const GreyEntry r = f.Neighbour(q, k);
                if (*r.lab == Free) outer = std::max<int>(outer, *r.grey);
            }
        });
        f.PaintMembers(std::uint32_t(bestM), QelLong(*s.grey) - outer);
        f.Drain();
    }
    return f.lab;
}
