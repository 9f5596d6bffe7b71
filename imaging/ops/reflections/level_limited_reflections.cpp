#include "imaging/ops/reflections/level_limited_reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <vector>

#include "imaging/ops/arith/additive.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/drawing/compose.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

using namespace detail::seeded_growth;

namespace {

constexpr QelLong FrameMax = 2147483647;
const QelRect LabelMargins{1, 1, 0, 0, 1, 1, 0, 0};

struct LevelEntry {
    QelLong* lab;
    QelByte* grey;
    QelByte level;  // in the member list: the flood level when taken; in the queue not read
};

// The growth the three variants share: the seed loop stops below grey 40, and a seed floods
// until its flood level is down to 0.4 of its grey value. Members carry their flood level.
struct LevelGrowth : GrowthPolicy<LevelEntry> {
    static constexpr QelLong Frame = FrameMax;
    static constexpr Commit commit = Commit::Reset;

    int maxSize;
    int level = 0;  // m, the flood level
    double limit = 0.0;
    std::int64_t count = 0;
    double sum = 0.0;  // of the members' flood levels
    double best = -1.0;
    std::uint32_t cut = 0;
    std::vector<double> levels;  // the members' flood levels, in the order taken

    explicit LevelGrowth(int maxSize) : maxSize(maxSize) {}

    bool EndsLoop(const Entry& s) const { return *s.grey < 40; }
    void Start(Flood&, Seed<Entry>& seed) {
        level = *seed.entry.grey;
        limit = 0.4 * level;
        count = 0;
        sum = 0.0;
        best = -1.0;
        cut = 0;
        levels.clear();
    }
    // The level test comes before the engine's empty-queue test.
    bool Full() const { return maxSize <= 0 || level <= limit; }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        level = std::min<int>(level, *e.grey);
        e.level = QelByte(level);
        sum += level;
        levels.push_back(level);
        ++count;
        f.members.Put(e);
        *e.lab = Member;
    }
    bool Reached() const { return count >= maxSize; }
};

// ---------------------------------------------------------------------------------------------
// Variants 6 and 7: at every step each split of the flood levels taken into the first k and the
// rest is scored, and the best head so far is the cut. Six also scores the second value b2 and
// keeps the difference image; seven keeps a record per grown seed.

template <bool Six>
struct SplitGrowth : LevelGrowth {
    struct Record {
        std::uint32_t cut;
        QelByte grey;
        QelByte levelAtCut;
        double mean;
        double best;
    };

    const QelImage<QelByte>& img;
    QelImage<QelByte> grey;
    double squares = 0.0;  // Q, of the members' flood levels (six)
    double keptSum = 0.0;  // of the first cut flood levels (seven)
    QelImage<QelLong> snapshot;
    DebugBook positions, means;  // books 2 and 3 of the watched seed
    std::vector<Record> records;

    QelImage<QelReal> difference;
    QelReal* diffOrigin = nullptr;
    const QelLong* labOrigin = nullptr;

    SplitGrowth(const QelImage<QelByte>& img, int maxSize) : LevelGrowth(maxSize), img(img) {
        watch = WatchRule::One(1);
    }

    void Begin(Flood& f, const QelImage<QelByte>& g) {
        grey = g;
        if constexpr (Six) {
            // Framed like the label image, so a label cell's offset addresses its pixel.
            const QelRoDRef& rod = g.GetRoD();
            difference = QelImage<QelReal>(rod, LabelMargins, 1, 0.0);
            if (rod.EmptyP()) return;
            const int x = rod.BeginX(), y = rod.BeginY(), z = rod.BeginZ(), t = rod.BeginT();
            diffOrigin = &difference(x, y, z, t, 0);
            labOrigin = &f.lab(x, y, z, t, 0);
        }
    }
    void Start(Flood& f, Seed<Entry>& seed) {
        LevelGrowth::Start(f, seed);
        squares = keptSum = 0.0;
        snapshot = QelImage<QelLong>();
        if (seed.watched) {
            seed.book.Open("Grafica de diferencias");
            positions.Open("Grafica de posicion maximo");
            if (!Six) means.Open("Grafica de media de la región del reflejo");
        }
    }
    void Take(Flood& f, Entry& e, Seed<Entry>& seed) {
        LevelGrowth::Take(f, e, seed);
        if constexpr (Six) squares += double(level) * level;
    }
    bool Step(Flood& f, const Entry&, Seed<Entry>& seed) {
        const double* m = levels.data();
        const double n = double(count);
        double sA = 0.0, qA = 0.0, max1 = 0.0, max2 = 0.0, sAtArg1 = 0.0;
        std::uint32_t arg1 = 0, arg2 = 0;
        const bool page3 = !Six && seed.watched && count >= 100;
        // k = 0 and k = count leave a side empty: both values are 0 there, never above the
        // running maxima (from 0.0), so the scan starts at 1 and ends before count.
        for (std::int64_t k = 1; k < count; ++k) {
            const double l = m[k - 1];
            sA += l;
            if constexpr (Six) qA += l * l;
            const double nA = double(k), nB = n - nA, sB = sum - sA;
            const double d = sA / nA - sB / nB;
            const double b1 = d * d * nA * nB / ((nA + nB) * (nA + nB));
            if (b1 > max1) {
                max1 = b1;
                arg1 = std::uint32_t(k);
                sAtArg1 = sA;
            }
            if constexpr (Six) {
                const double qB = squares - qA;
                const double b2 = (nA * qB + nB * qA - 2.0 * sA * sB - (nA * qA - sA * sA) -
                                   (nB * qB - sB * sB)) /
                                  ((nA + nB) * (nA + nB));
                if (b2 > max2) {
                    max2 = b2;
                    arg2 = std::uint32_t(k);
                }
            }
            if (page3 && k == 99) {
                const double s100 = sA + m[99];
                const double d = s100 / 100.0 - (sum - s100) / (n - 100.0);
                means.MarkerFirst(n, b1, 7, -3, 0x008080);
                means.MarkerFirst(n, 0.25 * d * d, 7, -2, 0x0080FF);
            }
        }
        if (seed.watched) {
            if (Six) seed.book.Marker(n, max1, 7, -2, 0x00FF00);
            seed.book.Marker(n, Six ? max2 : max1, 7, -2, 0xFF8000);
            seed.book.Marker(n, best, 7, -3, 0x008080);
            if (Six) positions.Marker(n, double(arg2), 7, -2, 0x00FF00);
            positions.Marker(n, double(arg1), 7, -2, 0xFF8000);
            positions.Marker(n, double(cut), 7, -3, 0x008080);
        }
        if (max1 > best) {
            best = max1;
            cut = arg1;
            keptSum = sAtArg1;
            // Only the watched growth's snapshot is ever shown.
            if (seed.watched) snapshot = QelCopy<QelLong>(f.lab);
        }
        return count - cut < std::max<std::int64_t>(2000, cut) && !Reached();
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) { return cut; }
    void EndGrowth(Flood&, Seed<Entry>& seed) {
        if (Six && seed.label <= 9)
            std::cout << (seed.watched ? "VER Label " : "Label ") << seed.label << " Diff=" << best
                      << " maxSz=" << cut << " tArea=" << count << "\n";
        if (!seed.watched) return;
        const double n = double(count);
        seed.book.Marker(double(cut), best, 7, -5, 0x0000FF);
        seed.book.Show("Grafica1");
        positions.LineFirst(0.0, double(cut), n, double(cut), 0x0000FF);
        positions.Show("Grafica2");
        if (!Six) {
            const double y = 2.0 * std::sqrt(best);
            means.LineFirst(0.0, y, n, y, 0x0000FF);
            means.Show("Grafica3");
        }
    }
    void AfterCommit(Flood& f, Seed<Entry>& seed, std::uint32_t kept) {
        const Entry* m = f.members.GetStart();
        if constexpr (Six) {
            for (std::uint32_t i = 0; i < kept; ++i) diffOrigin[m[i].lab - labOrigin] = best;
        } else {
            // A region that keeps nothing has no last level and no mean: 0 for both.
            records.push_back({kept, *seed.entry.grey, kept > 0 ? m[kept - 1].level : QelByte(0),
                               kept > 0 ? keptSum / kept : 0.0, best});
        }
        if (!seed.watched) return;
        const QelImage<QelByte> region = RegionView(grey, f.lab, seed.label, seed.at);
        if (snapshot.GetRoD().NPixels() > 0)
            QelDisplay(
                "VERLABEL", region,
                QelOverlay<QelByte>(grey, QelPointEqual<QelLong>(snapshot, Member), 255, 255, 0),
                img);
        else
            QelDisplay("VERLABEL", region, img);
    }
    QelImage<QelLong> Finish(Flood& f, const QelImage<QelByte>&) {
        if constexpr (Six) {
            QelDisplay("Imagen de diferencias", difference, img);
            return QelImIf<QelLong>(difference >= 50.0, f.lab, -f.lab);
        } else {
            return f.lab;
        }
    }

    // One column per grown seed after column 0, rows cut, grey, level at cut, mean, best.
    QelImage<QelReal> Features() const {
        const int last = int(records.size());
        QelImage<QelReal> out(QelRect{0, 0, 0, 0, last, 4, 0, 0}, 1, 0.0);
        for (int k = 1; k <= last; ++k) {
            const Record& r = records[std::size_t(k - 1)];
            out(k, 0, 0, 0, 0) = r.cut;
            out(k, 1, 0, 0, 0) = r.grey;
            out(k, 2, 0, 0, 0) = r.levelAtCut;
            out(k, 3, 0, 0, 0) = r.mean;
            out(k, 4, 0, 0, 0) = r.best;
        }
        return out;
    }
};

// ---------------------------------------------------------------------------------------------
// Variant 8: every step records the sum of the flood levels, the queue's length (the region's
// boundary) and the gradient summed over the queued pixels; after the growth each head is
// scored by its contrast against the pixels taken next and by its boundary's mean gradient.

struct GradientCut : LevelGrowth {
    const QelImage<QelByte>& img;
    LabelGradient gradient;
    // Indexed by the member count; entry 0 stays 0.
    std::vector<double> sums, gradSums;
    std::vector<std::int64_t> boundary;

    GradientCut(const QelImage<QelByte>& img, int maxSize, std::size_t room)
        : LevelGrowth(maxSize), img(img), sums(room + 1), gradSums(room + 1), boundary(room + 1) {}

    void Begin(Flood& f, const QelImage<QelByte>& g) { gradient.Make(g, f.lab); }
    bool Step(Flood& f, const Entry&, Seed<Entry>&) {
        const std::size_t k = std::size_t(count);
        sums[k] = sum;
        boundary[k] = f.queue.GetLength();
        double g = 0.0;
        std::int64_t walked = 0;
        f.ForEachQueued([&](const Entry& q) {
            g += gradient.At(q.lab);
            ++walked;
        });
        gradSums[k] = g;
        if (walked != boundary[k])
            KvVerifyFun("cnt==perimeterArray[tArea]", "reflectionsseed", 4353, nullptr);
        return !Reached();
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) {
        const int a = int(count);
        // A growth takes at least its seed (maxSize >= 1, and the seed is above its limit).
        QelImage<QelReal> contrast(QelRect{1, 0, 0, 0, a, 0, 0, 0}, 1, 0.0);
        QelImage<QelReal> edge(QelRect{1, 0, 0, 0, a, 0, 0, 0}, 1, 0.0);
        for (int k = 1; k <= std::max(1, a - 1); ++k) {
            const std::int64_t w = std::max<std::int64_t>(boundary[std::size_t(k)], k);
            const int e = int(std::min<std::int64_t>(k + w, a));
            contrast(k, 0, 0, 0, 0) = BetweenClass(double(k), sums[std::size_t(k)], double(e - k),
                                                   sums[std::size_t(e)] - sums[std::size_t(k)]);
            edge(k, 0, 0, 0, 0) = gradSums[std::size_t(k)] / double(boundary[std::size_t(k)]);
        }
        contrast = contrast / QelMax<QelReal>(contrast) * 100.0;
        edge = edge / QelMax<QelReal>(edge) * 100.0;
        return std::uint32_t(QelSearchMax<QelReal>(QelMin<QelReal>(edge, contrast)).x);
    }
};

}  // namespace

QelImage<QelLong> QelSeedReflections6(const QelImage<QelByte>& img, int maxSize) {
    SplitGrowth<true> v(img, maxSize);
    return GrowSeeded(img, MemberRoom(img, maxSize), v);
}

QelImage<QelLong> QelSeedReflections7(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>& features) {
    SplitGrowth<false> v(img, maxSize);
    QelImage<QelLong> labels = GrowSeeded(img, MemberRoom(img, maxSize), v);
    features = v.Features();
    return labels;
}

QelImage<QelLong> QelSeedReflections8(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>&) {
    // The curves are indexed from 1 up to the member count: a growth needs room for its seed.
    RequireGrowth("QelSeedReflections8", maxSize);
    const int room = MemberRoom(img, maxSize);
    GradientCut v(img, maxSize, std::size_t(std::max(room, 0)));
    return GrowSeeded(img, room, v);
}
