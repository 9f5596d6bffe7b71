#include "imaging/ops/reconstruction/path_height.h"

#include <cstddef>
#include <cstdint>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/regions/work_queue.h"
#include "services/kernel/exception.h"

namespace {

// Working cell values beside the heights 0..255.
constexpr QelLong Destination = -2;
constexpr QelLong Done = -1;  // a source, a queued pixel or the frame

// A queued pixel and the level it was reached at (its bucket's).
struct PathEntry {
    QelLong* pixel;
    unsigned char level;
};

// One first-in-first-out bucket per level, each a chain of 100-entry blocks taken and freed as
// the flood moves; all released when the buckets go.
class LevelBuckets {
public:
    static constexpr int Levels = 256;
    LevelBuckets() {
        for (; m_Made < Levels; ++m_Made) new (&m_Queues[m_Made]) QelWorkQueue<PathEntry>(100);
    }
    LevelBuckets(const LevelBuckets&) = delete;
    LevelBuckets& operator=(const LevelBuckets&) = delete;
    ~LevelBuckets() {
        for (int i = 0; i < m_Made; ++i) QelFreeWorkQueue(&m_Queues[i]);
    }
    QelWorkQueue<PathEntry>& operator[](int level) { return m_Queues[level]; }

private:
    // Made one by one, so that a failed block leaves only the made ones to release.
    union {
        QelWorkQueue<PathEntry> m_Queues[Levels];
    };
    int m_Made = 0;
};

[[noreturn]] void NotReached() {
    throw KvException("QelMinimunPathHeigh:Destination not reached");
}

}  // namespace

unsigned char QelMinimunPathHeigh(const QelImage<QelBool>& a, const QelImage<QelBool>& b,
                                  const QelImage<QelByte>& heights,
                                  const QelImage<QelBool>& connectivity) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException(
            "QelMinimunPathHeigh: Dimensions of the connectivity image are not allowed");
    if (a.GetCSz() != b.GetCSz() || a.GetCSz() != heights.GetCSz())
        throw KvException("QelMinimunPathHeigh: Different number of channels");
    const QelRoDRef region =
        QelRoDIntersection(QelRoDIntersection(a.GetRoD(), b.GetRoD()), heights.GetRoD());
    // Regions that do not meet hold no path (and no framed raster could be made on them).
    if (region.EmptyP()) NotReached();

    const QelRect margins{-con.BeginX(), -con.BeginY(), -con.BeginZ(), -con.BeginT(),
                          con.EndX(),    con.EndY(),    con.EndZ(),    con.EndT()};
    QelImage<QelLong> work(region, margins, a.GetCSz(), QelUndefinedPixels<QelLong>());
    region.RoD().DrawOutFrame(work, margins, Done);
    // The heights, then the sources, then the destinations over both.
    for (QelGenericSweep4 s(region, work.GetRaster(), heights.GetRaster(), a.GetRaster(),
                            b.GetRaster());
         s.GetStart1(); s.Next()) {
        QelLong* w = static_cast<QelLong*>(s.GetStart1());
        const auto* h = static_cast<const unsigned char*>(s.GetStart2());
        const auto* src = static_cast<const unsigned char*>(s.GetStart3());
        const auto* dst = static_cast<const unsigned char*>(s.GetStart4());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            w[k] = dst[k] ? Destination : src[k] ? Done : QelLong{h[k]};
    }

    QelDisplacementArray offsets;
    offsets.FromNonZeroPixels(work.GetRaster(), connectivity);
    const std::int64_t* const first = offsets.GetStart();
    const std::int64_t* const last = offsets.GetEnd();
    LevelBuckets buckets;

    // Sources on the edge of their set start the flood at level 0.
    int c = LevelBuckets::Levels - 1;
    for (QelGenericSweep1 s(region, work.GetRaster()); s.GetStart1(); s.Next()) {
        QelLong* w = static_cast<QelLong*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(w, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if (w[k] != Done) continue;
            for (const std::int64_t* d = first; d != last; ++d)
                if (w[k + *d] != Done) {
                    buckets[0].Append({w + k, 0});
                    c = 0;
                    break;
                }
        }
    }

    for (;;) {
        while (c < LevelBuckets::Levels - 1 && buckets[c].EmptyP()) ++c;
        if (buckets[c].EmptyP()) NotReached();
        const PathEntry e = buckets[c].Remove();
        for (const std::int64_t* d = first; d != last; ++d) {
            QelLong* q = e.pixel + *d;
            const QelLong w = *q;
            if (w == Destination) return e.level;
            if (w == Done) continue;
            const unsigned char level = w > e.level ? static_cast<unsigned char>(w) : e.level;
            buckets[level].Append({q, level});
            *q = Done;
        }
    }
}
