#include "imaging/ops/reflections/seed_reflections.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/reflections/seed_flood.h"
#include "imaging/ops/stats/local_extrema.h"
#include "services/kernel/exception.h"

using namespace detail::seed_flood;

namespace {

constexpr QelLong FrameOpen = -1;  // the frame of the operations whose queued mark is -1 too
constexpr QelLong FrameClosed = -100;
const QelRect Box3{-1, -1, 0, 0, 1, 1, 0, 0};

// ---------------------------------------------------------------------------------------------
// Best-point growth. A rule keeps the operation's running sums: Start(seed), Remove(taken
// entry), Visit(taken, neighbour) -> whether the neighbour is admitted (the caller then queues
// it), Took(taken, after its neighbours), and Compute(members, queued) -> the measure M and the
// difference.

struct Measure {
    double m;
    double diff;
};

double Mean(std::int64_t sum, std::int64_t n) {
    return double(sum) / double(std::max<std::int64_t>(1, n));
}

// The grey sum g of the queue and mg of the members, and their difference of means.
struct GreySums {
    std::int64_t g = 0;
    double mg = 0.0;
    double Diff(std::int64_t m, std::int64_t q) const { return mg / double(m) - Mean(g, q); }
};

// Mean contrast of the queue; the difference (with one) between the mean grey of the members and
// of the queue. Never admits a pixel brighter than the seed.
template <bool WithDiff>
struct ContrastRule : GreySums {
    using Entry = ContrastEntry;
    static constexpr QelLong Frame = FrameOpen;
    static constexpr QelLong SeedMark = Queued;
    static constexpr bool HasDiff = WithDiff;

    std::int64_t c = 0;
    int seedGrey = 0;

    void Start(const Entry& s) {
        c = *s.con;
        g = *s.grey;
        seedGrey = *s.grey;
    }
    void Remove(const Entry& e) {
        c -= *e.con;
        g -= *e.grey;
    }
    bool Visit(const Entry&, const Entry& k) {
        if (*k.lab != Free || *k.grey > seedGrey) return false;
        c += *k.con;
        g += *k.grey;
        return true;
    }
    void Took(const Entry& e) { mg += *e.grey; }
    Measure Compute(std::int64_t m, std::int64_t q) const {
        return {double(c) / double(q), Diff(m, q)};
    }
};

// Mean step across the edges between members and the rest, each counted from the member side
// when the member is taken (an edge between two members taken out again with the newer's sign).
struct StepRule : GreySums {
    using Entry = GreyEntry;
    static constexpr QelLong Frame = FrameClosed;
    static constexpr QelLong SeedMark = Queued;
    static constexpr bool HasDiff = true;

    std::int64_t es = 0, en = 0;

    void Start(const Entry& s) { g = *s.grey; }
    void Remove(const Entry& e) { g -= *e.grey; }
    bool Visit(const Entry& e, const Entry& k) {
        const QelLong l = *k.lab;
        if (l == Free) {
            g += *k.grey;
            ++en;
            es += int(*e.grey) - int(*k.grey);
            return true;
        }
        if (l == Queued) {
            ++en;
            es += int(*e.grey) - int(*k.grey);
        } else if (l == Member) {
            --en;
            es -= int(*e.grey) - int(*k.grey);
        }
        return false;
    }
    void Took(const Entry& e) {
        *e.lab = Member;
        mg += *e.grey;
    }
    Measure Compute(std::int64_t m, std::int64_t q) const {
        return {double(es) / double(en), Diff(m, q)};
    }
};

// Mean grey of the inner rim (members with a neighbour outside the region) minus that of the
// queue. A member's cell counts down from -2 by one per member neighbour; at -10 it has left the
// rim (-11 marks one that got there as the neighbour).
struct RimRule : GreySums {
    using Entry = GreyEntry;
    static constexpr QelLong Frame = FrameClosed;
    static constexpr QelLong SeedMark = Member;
    static constexpr bool HasDiff = true;
    static constexpr QelLong Inner = -10;

    std::int64_t bn = 0, bs = 0;

    void Start(const Entry& s) { g = *s.grey; }
    void Remove(const Entry& e) {
        // The taken pixel is a member before its neighbours are counted, as the seed is.
        if (*e.lab == Queued) *e.lab = Member;
        g -= *e.grey;
        ++bn;
        bs += *e.grey;
        mg += *e.grey;
    }
    bool Visit(const Entry& e, const Entry& k) {
        const QelLong l = *k.lab;
        if (l == Free) {
            g += *k.grey;
            return true;
        }
        if (l <= Member && l > Inner) {
            --*k.lab;
            --*e.lab;
            if (*e.lab == Inner) {
                --bn;
                bs -= *e.grey;
            }
            if (*k.lab == Inner) {
                --bn;
                bs -= *k.grey;
                *k.lab = Inner - 1;
            }
        }
        return false;
    }
    void Took(const Entry&) {}
    Measure Compute(std::int64_t m, std::int64_t q) const {
        return {Mean(bs, bn) - Mean(g, q), Diff(m, q)};
    }
};

template <class Rule>
QelImage<QelLong> GrowBestPoint(const QelImage<QelByte>& img, double minimum, double minDiff,
                                int maxSize, bool trace7) {
    using E = typename Rule::Entry;
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8);
    QelImage<QelByte> contrast;
    if constexpr (HasContrast<E>) contrast = QelDilateEx<QelByte>(grey, Box3) - grey;
    SeedFlood<E> f(grey.GetRoD(), Rule::Frame, grey, &contrast, maxSize);
    f.CollectSeeds(seeds);

    QelLong label = 1;
    const std::uint32_t seedCount = f.seedList.GetLength();
    for (std::uint32_t i = 0; i < seedCount; ++i) {
        const E s = f.seedList[i];
        if (*s.lab != Free) continue;
        Rule rule;
        rule.Start(s);
        f.Push(s);
        *s.lab = Rule::SeedMark;
        std::int64_t q = 1, m = 0, bestM = 0, bestCnt = 0;
        double best = 0.0, bestDiff = 0.0;
        bool accepted = false;
        while (maxSize > 0 && !f.queue.EmptyP()) {
            const E e = f.queue.Front();
            f.queue.Pop();
            --q;
            rule.Remove(e);
            for (int k = 0; k < 8; ++k) {
                const E n = f.Neighbour(e, k);
                if (!rule.Visit(e, n)) continue;
                *n.lab = Queued;
                f.Push(n);
                ++q;
            }
            f.members.Put(e);
            ++m;
            rule.Took(e);
            const Measure now = rule.Compute(m, q);
            if (trace7 && i == 7)
                std::cout << "(" << 7 << "->" << now.m << "," << now.diff << ")" << std::endl;
            if (now.m > best && (!Rule::HasDiff || now.diff >= minDiff)) {
                best = now.m;
                bestM = m;
                bestCnt = q;
                bestDiff = now.diff;
            } else if (best >= minimum && m - bestM >= bestCnt) {
                accepted = true;
                break;
            }
            if (m >= maxSize) break;
        }
        if (accepted) {
            f.PaintMembers(std::uint32_t(bestM), label);
            if constexpr (Rule::HasDiff)
                std::cout << "(" << i << ":" << label << "," << best << "," << bestDiff << ")"
                          << std::endl;
            else
                std::cout << "(" << label << "," << best << ")";
            ++label;
        }
        f.Drain();
        f.PaintMembers(0, Free);
    }
    return f.lab;
}

// ---------------------------------------------------------------------------------------------
// Full-size growth: measure(flood, &M) -> whether the queued rim gave a measure.

template <class E, class Measure>
QelImage<QelLong> GrowFullSize(const QelImage<QelByte>& img, double minimum, int maxSize,
                               double bestStart, Measure measure) {
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8);
    QelImage<QelByte> contrast;
    QelRoDRef region = grey.GetRoD();
    if constexpr (HasContrast<E>) {
        // The plain dilation keeps only pixels whose whole window exists: the flood runs on
        // that shrunk region, so every neighbour of it lies in the image.
        contrast = QelDilate<QelByte>(grey, Box3) - grey;
        region = contrast.GetRoD();
    }
    SeedFlood<E> f(region, FrameClosed, grey, &contrast, maxSize);
    f.CollectSeeds(seeds);

    QelLong label = 1;
    const std::uint32_t seedCount = f.seedList.GetLength();
    for (std::uint32_t i = 0; i < seedCount; ++i) {
        const E s = f.seedList[i];
        if (*s.lab != Free) continue;
        f.Push(s);
        *s.lab = Member;
        std::int64_t m = 0, bestM = 0;
        double best = bestStart;
        while (m < maxSize && !f.queue.EmptyP()) {
            f.TakeMember();
            ++m;
            double now;
            if (measure(f, now) && now > best) {
                best = now;
                bestM = m;
            }
        }
        if (!(best < minimum)) {
            f.PaintMembers(std::uint32_t(bestM), label);
            ++label;
        }
        f.Drain();
        f.PaintMembers(0, Free);
    }
    return f.lab;
}

}  // namespace

QelImage<QelLong> QelReflections2(const QelImage<QelByte>& img, double minContrast, int maxSize) {
    return GrowBestPoint<ContrastRule<false>>(img, minContrast, 0.0, maxSize, false);
}

QelImage<QelLong> QelReflections3(const QelImage<QelByte>& img, double minContrast, double minDiff,
                                  int maxSize) {
    return GrowBestPoint<ContrastRule<true>>(img, minContrast, minDiff, maxSize, false);
}

QelImage<QelLong> QelReflections4(const QelImage<QelByte>& img, double minStep, double minDiff,
                                  int maxSize) {
    return GrowBestPoint<StepRule>(img, minStep, minDiff, maxSize, true);
}

QelImage<QelLong> QelReflections5(const QelImage<QelByte>& img, double minContrast, double minDiff,
                                  int maxSize) {
    return GrowBestPoint<RimRule>(img, minContrast, minDiff, maxSize, false);
}

QelImage<QelLong> QelReflections6(const QelImage<QelByte>& img, double minContrast, double,
                                  int maxSize) {
    // The least contrast on the queue; an empty queue (a closed basin filled) gives 255.
    return GrowFullSize<ContrastEntry>(
        img, minContrast, maxSize, 0.0, [](SeedFlood<ContrastEntry>& f, double& out) {
            int least = 255;
            f.ForEachQueued([&](const ContrastEntry& q) { least = std::min<int>(least, *q.con); });
            out = least;
            return true;
        });
}

QelImage<QelLong> QelReflections7(const QelImage<QelByte>& img, double minContrast, double,
                                  int maxSize) {
    return GrowFullSize<ContrastEntry>(img, minContrast, maxSize, 0.0,
                                       [](SeedFlood<ContrastEntry>& f, double& out) {
                                           std::int64_t sum = 0, count = 0;
                                           f.ForEachQueued([&](const ContrastEntry& q) {
                                               sum += *q.con;
                                               ++count;
                                           });
                                           if (count == 0) return false;
                                           out = double(sum) / double(count);
                                           return true;
                                       });
}

QelImage<QelLong> QelReflections8(const QelImage<QelByte>& img, double minContrast, double,
                                  int maxSize) {
    // The lower median of the queued contrasts, selected in a scratch array meant to hold
    // 2 x maxSize values. A queue beyond that is reported once and the array grows, so the
    // median stays that of every queued value.
    const std::int64_t limit = 2 * std::int64_t(std::max(maxSize, 0));
    const std::int64_t pixels = img.GetRoD().NPixels();
    QelArray<QelByte> scratch;
    scratch.Reserve(std::uint32_t(std::min(limit, std::max<std::int64_t>(pixels, 1))));
    bool reported = false;
    return GrowFullSize<ContrastEntry>(
        img, minContrast, maxSize, 0.0, [&](SeedFlood<ContrastEntry>& f, double& out) {
            scratch.Clear();
            f.ForEachQueued([&](const ContrastEntry& q) {
                if (!reported && std::int64_t(scratch.GetLength()) >= limit) {
                    reported = true;
                    KvVerifyFun("p-pArray<size*2", "reflectionsseed", 1608, nullptr);
                }
                scratch.Put(*q.con);
            });
            const std::uint32_t count = scratch.GetLength();
            if (count == 0) return false;
            QelByte* v = scratch.GetStart();
            QelByte* at = v + (count - 1) / 2;
            std::nth_element(v, at, v + count);
            out = *at;
            return true;
        });
}

QelImage<QelLong> QelReflections9(const QelImage<QelByte>& img, double minStep, double,
                                  int maxSize) {
    return GrowFullSize<GreyEntry>(img, minStep, maxSize, -1e99,
                                   [](SeedFlood<GreyEntry>& f, double& out) {
                                       const RimSum rim = QueueRim(f);
                                       if (rim.count == 0) return false;
                                       out = double(rim.sum) / double(rim.count);
                                       return true;
                                   });
}

QelImage<QelLong> QelReflectionsGrowing10(const QelImage<QelByte>& img, double maxStep,
                                          double maxSeedDiff, int) {
    if (img.GetCSz() != 1)
        throw KvException("QelReflectionsGrowing10 don't accept multichannel images");
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(img, QelCon8);
    SeedFlood<GreyEntry> f(img.GetRoD(), FrameClosed, img, nullptr, 0);
    f.CollectSeeds(seeds);
    QelLong label = 1;
    const std::uint32_t seedCount = f.seedList.GetLength();
    for (std::uint32_t i = 0; i < seedCount; ++i) {
        const GreyEntry s = f.seedList[i];
        if (*s.lab != Free) continue;
        const int seedGrey = *s.grey;
        f.Push(s);
        *s.lab = label;
        while (!f.queue.EmptyP()) {
            const GreyEntry e = f.queue.Front();
            f.queue.Pop();
            for (int k = 0; k < 8; ++k) {
                const GreyEntry n = f.Neighbour(e, k);
                if (*n.lab != Free) continue;
                const int v = *n.grey;
                if (std::abs(int(*e.grey) - v) <= maxStep &&
                    std::abs(seedGrey - v) <= maxSeedDiff) {
                    *n.lab = label;
                    f.Push(n);
                }
            }
        }
        ++label;
    }
    return f.lab;
}

QelImage<QelLong> QelReflections(const QelImage<QelByte>& img, int maxDrop, int maxSize) {
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelBool> seeds = QelLocalMax<QelByte>(grey, QelCon8);
    SeedFlood<GreyEntry> f(grey.GetRoD(), FrameOpen, grey, nullptr, maxSize);
    QelLong label = 1;

    // Grows seed s, then cuts the members where they split best into a bright and a dark part.
    auto grow = [&](const GreyEntry& s) {
        f.Push(s);
        *s.lab = Queued;
        std::int64_t n = 0;
        double sum = 0.0;
        while (n < maxSize && !f.queue.EmptyP()) {
            const GreyEntry e = f.queue.Front();
            if (n > 0 && sum / double(n) - *e.grey > maxDrop) break;  // e stays queued
            f.queue.Pop();
            ++n;
            sum += *e.grey;
            f.QueueFreeNeighbours(e);
            f.members.Put(e);
        }
        const GreyEntry* mem = f.members.GetStart();
        const std::int64_t m = f.members.GetLength();
        std::int64_t total = 0;
        for (std::int64_t i = 0; i < m; ++i) total += *mem[i].grey;
        std::int64_t cum = 0, bestIdx = -1;
        double bestD = 0.0, bestScore = 0.0;
        for (std::int64_t i = 0; i < m; ++i) {
            cum += *mem[i].grey;
            // The entry i is counted in both parts (s2 = m - i) while its value is in the first.
            const std::int64_t s1 = i + 1, s2 = m - i;
            const double d = double(cum) / double(s1) - double(total - cum) / double(s2);
            const double score = (double(s2) / double(m)) * (double(s1) / double(m)) * d * d;
            if (score > bestScore) {
                bestIdx = i;
                bestD = d;
                bestScore = score;
            }
        }
        if (bestD > 50.0) {
            f.PaintMembers(std::uint32_t(bestIdx + 1), label);
            ++label;
        } else {
            std::cout << "No reflejo por " << bestD << " " << bestScore << std::endl;
        }
        f.Drain();
        f.PaintMembers(0, Free);
    };

    for (QelGenericSweepCoords1 sw(grey.GetRoD(), f.lab.GetRaster()); sw.GetStart1(); sw.Next()) {
        auto* l = static_cast<QelLong*>(sw.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(l, sw.GetEnd1());
        const int x = sw.GetX(), y = sw.GetY(), z = sw.GetZ(), t = sw.GetT();
        const QelBool* sp = &seeds(x, y, z, t, 0);
        const QelByte* gp = &grey(x, y, z, t, 0);
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (sp[k] && gp[k] > 50 && l[k] == Free) grow(f.At(x + int(k), y, z, t));
    }
    return f.lab;
}
