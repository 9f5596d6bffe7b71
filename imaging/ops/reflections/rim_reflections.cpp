/*
 * Three seeded reflection detectors, variants 9, 10 and 11, each a policy whose hooks GrowSeeded
 * calls while it floods from seeds over a grey image. Start resets the policy for a seed and Full
 * stops its growth. Take, Step and, in the rim variants, Neighbours update running sums and store
 * them in a StepSeries indexed by member count. Cut then picks the member count to keep. Variants
 * 10 and 11 append one cut record per grown seed and hand them back as an image, and watched seeds
 * print their curves and open debug windows after the commit.
 */
#include "imaging/ops/reflections/rim_reflections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>

#include "imaging/ops/arith/divide.h"
#include "imaging/ops/arith/minmax.h"
#include "imaging/ops/arith/multiply.h"
#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pattern/extreme_search.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

using namespace detail::seeded_growth;

namespace {

using Entry = QelGrowEntry;
using Flood = SeedFlood<Entry>;

// Title of the debug page each variant opens for a seed in Start.
constexpr const char* Page = "Grafica de intervarianzas";

// Width-2 marker style of the cut.
KvGLineStyle CutStyle(COLORREF colour) {
    // Used only for the markers that single out the chosen cut on a watched seed's graphs.
    return KvGLineStyle(colour, 2, 0);
}

// The low 8 bits of trunc(v); 0 when v has no 64-bit truncation (NaN, beyond +-2^63).
QelByte TruncLow8(double v) {
    // 9.2e18 lies just under 2^63, so the conversion below stays defined, and NaN fails the
    // comparison and lands here too. Example: 300.7 truncates to 300, whose low byte is 44; -1.5
    // truncates to -1, giving 255.
    if (!(std::fabs(v) < 9.2e18)) return 0;
    return QelByte(std::uint64_t(std::int64_t(v)) & 0xFF);
}

// ---------------------------------------------------------------------------------------------
// Variant 9: members are -2; after every step the whole queue is walked for the outer rim's
// size, grey sum and gradient sum.

struct GradientRim : CutFrame<Entry> {
    // Series indices: S holds the members' grey prefix sums; S0..S2 and Q0..Q2 the per-channel
    // sums and square sums; P the queue length; PS and GS the queued pixels' grey and gradient
    // sums. Count is the number of series.
    enum { S, S0, S1, S2, Q0, Q1, Q2, P, PS, GS, Count };

    int maxSize;
    std::int64_t plane;  // channel c of a pixel lies 2 - c planes before its channel-2 pixel
    StepSeries series;
    LabelGradient gradient;
    QelImage<QelByte> grey;

    // Members taken so far; every series is indexed by this count.
    std::uint32_t n = 0;
    // last is the grey of the member taken last. limit is 0.43 of the seed grey, so a seed of 200
    // stops the growth once a member of grey 86 or less has been taken.
    int last = 0;
    double limit = 0.0;
    // The watched growth's curves and cut, kept for its debug output after the commit.
    QelImage<QelReal> iv, ivp, gr;
    std::uint32_t cut = 0;

    GradientRim(int maxSize, std::int64_t plane, std::size_t room)
        : maxSize(maxSize), plane(plane), series(Count, room) {
        watch = WatchRule::FirstEight();
    }

    void Begin(Flood& f, const QelImage<QelByte>& g) {
        grey = g;
        // The gradient is read per queued pixel in Step, through that pixel's label address.
        gradient.Make(g, f.lab);
    }
    // A seed entry darker than 40 ends the loop.
    bool EndsLoop(const Entry& s) const { return *s.greyPixel < 40; }
    void Start(Flood&, Seed<Entry>& seed) {
        n = 0;
        last = *seed.entry.greyPixel;
        limit = 0.43 * last;
        OpenPage(seed, Page);
    }
    // The seed is always taken; after it, the grey of the member taken last is tested.
    bool Full() const { return n >= std::uint32_t(maxSize) || (n > 0 && !(last > limit)); }
    void Take(Flood& f, Entry& e, Seed<Entry>&) {
        const QelByte* g = e.greyPixel;
        last = *g;
        ++n;
        // Prefix sums: series[x][n] holds the total over members 1..n, so the sum over a range of
        // members is the difference of two entries.
        series[S][n] = series[S][n - 1] + last;
        for (int c = 0; c < 3; ++c) {
            // Channel c of this pixel, the grey image being channel 2.
            const double d = g[-(2 - c) * plane];
            series[S0 + c][n] = series[S0 + c][n - 1] + d;
            series[Q0 + c][n] = series[Q0 + c][n - 1] + d * d;
        }
        f.members.Put(e);
        *e.labelPixel = Member;
    }
    bool Step(Flood& f, const Entry&, Seed<Entry>&) {
        // The queue is the outer rim. After each member it is walked whole to store its length and
        // its grey and gradient sums at index n. A walk whose count differs from GetLength is
        // reported through KvVerifyFun, and returning true lets the growth go on.
        const std::int64_t length = f.queue.GetLength();
        std::int64_t count = 0, greySum = 0;
        double gradSum = 0.0;
        f.ForEachQueued([&](const Entry& q) {
            ++count;
            greySum += *q.greyPixel;
            gradSum += gradient.At(q.labelPixel);
        });
        series[P][n] = double(length);
        series[PS][n] = double(greySum);
        series[GS][n] = gradSum;
        if (count != length)
            KvVerifyFun("cnt==perimeterArray[tArea]", "reflectionsseed", 4496, nullptr);
        return true;
    }
    // The summed variance of the first t members' colours.
    double Intra(std::uint32_t t) const {
        // Per channel, t*Q - S*S over t*t is the population variance. For example, greys 10 and 20
        // give (2*500 - 900)/4 = 25.
        if (t == 0) return 0.0;
        double v = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double s = series[S0 + c][t];
            v += double(t) * series[Q0 + c][t] - s * s;
        }
        return v / (double(t) * double(t));
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) {
        const int a = int(n);
        iv = CurveImage(a);
        ivp = CurveImage(a);
        gr = CurveImage(a);
        double* pIv = CurveData(iv);
        double* pIvp = CurveData(ivp);
        double* pGr = CurveData(gr);
        const double* s = series[S];
        const double* p = series[P];
        // Sizes 1 .. n - 1, and size 1 also when it is the whole growth.
        for (std::int64_t t = 1; t == 1 || t < a; ++t) {
            // k is at least t and at least the rim size at t, and iv compares members 1..t with
            // the next k members, clipped at n. E.g. t=5, rim 12, n=30 gives m=17, so members 1..5
            // are set against 6..17; with n=10, m is 10.
            const std::int64_t rim = std::int64_t(p[t]);
            const std::int64_t k = t >= rim ? t : rim;
            const std::int64_t m = t + k < a ? t + k : a;
            pIv[t] = BetweenClass(double(t), s[t], double(m - t), s[m] - s[t]);
            // The same contrast with the queued rim's count and grey sum as the second class; it
            // is only plotted.
            pIvp[t] = BetweenClass(double(t), s[t], p[t], series[PS][t]);
            // Mean gradient over the outer rim at size t.
            pGr[t] = series[GS][t] / p[t];
        }
        // The cut is the x position of the maximum of the gradient curve times the between-class
        // curve; it is kept for AfterCommit.
        cut = std::uint32_t(QelSearchMax<QelReal>(gr * iv).x);
        return cut;
    }
    void EndGrowth(Flood& f, Seed<Entry>& seed) { CopyBeforeCommit(f, seed); }
    void AfterCommit(Flood& f, Seed<Entry>& seed, std::uint32_t) {
        // Debug output only for watched seeds: one printed line, every curve over sizes 1..n, the
        // cut's markers and the VERLABEL window.
        if (!seed.watched) return;
        const double* pIv = CurveData(iv);
        const double* p = series[P];
        const double* gs = series[GS];
        std::cout << "VER Label " << seed.label << " InterVarianza=" << pIv[cut]
                  << " IntraVarianza=" << Intra(cut) << " IVPerimeter=" << CurveData(ivp)[cut]
                  << " Grad= " << CurveData(gr)[cut] << " maxSz=" << cut << " tArea=" << n
                  << std::endl;
        DebugBook& book = seed.book;
        for (std::uint32_t x = 1; x <= n; ++x) {
            const double mean = gs[x] / p[x];
            book.MarkerFirst(x, pIv[x], 7, -1, 0x000080);
            book.MarkerFirst(x, CurveData(ivp)[x], 7, -1, 0x008000);
            book.Marker(x, mean * 10.0, 7, -1, 0x800000);
            book.Marker(x, mean * pIv[x], 7, -1, 0x800080);
            book.Marker(x, Intra(x), 7, -1, 0x808000);
        }
        const double mean = gs[cut] / p[cut];
        book.Marker(cut, pIv[cut], 4, -10, CutStyle(0x0000FF));
        book.Marker(cut, CurveData(ivp)[cut], 4, -10, CutStyle(0x00FF00));
        book.Marker(cut, mean * 10.0, 4, -10, CutStyle(0xFF0000));
        book.Marker(cut, mean * pIv[cut], 4, -10, CutStyle(0xFF00FF));
        book.Show("Grafica1");
        QelDisplay("VERLABEL", RegionView(grey, f.lab, seed.label, seed.at), GrowthView(grey),
                   grey);
    }
};

// ---------------------------------------------------------------------------------------------
// Variants 10 and 11: members are -2 - k (k of their neighbours still queued); the rims' counts
// and sums of C channels (1: the grey image; 3: the colour, read C - 1 - c planes before the
// flooded pixel) follow each step by the neighbour rules.

template <int C>
struct RimSums : CutFrame<Entry> {
    // Series: the flood levels' sums, the inner rim's count and sums, the outer rim's.
    static constexpr int LevelSum = 0, InnerCount = C, Inner = C + 1, OuterCount = 2 * C + 1,
                         Outer = 2 * C + 2, Count = 3 * C + 2;

    int maxSize;
    QelByte seedThreshold;
    std::int64_t plane;
    // Count + 3 series: the layout above plus three extra curves reached through Extra. For C = 3
    // that is level sums 0..2, inner count 3, inner sums 4..6, outer count 7, outer sums 8..10 and
    // extras 11..13.
    StepSeries series;
    // Held by reference, so the image given to the constructor must outlive the policy.
    const QelImage<QelByte>& img;
    QelArray<QelCutRecord> records;

    std::uint32_t n = 0;
    double limit = 0.0;
    // Per channel: the seed colour, the flood level (the running minimum of the members' colours)
    // and the colour of the member being taken.
    int seed[C]{}, level[C]{}, taken[C]{};
    // Running sums: the flood levels of members 1..n, and the colours of the inner and outer rims.
    std::int64_t levelSum[C]{}, inner[C]{}, outer[C]{};
    std::int64_t innerCount = 0, outerCount = 0;

    RimSums(const QelImage<QelByte>& img, int maxSize, QelByte seedThreshold, std::int64_t plane,
            std::size_t room, QelLong debugLabel)
        : maxSize(maxSize),
          seedThreshold(seedThreshold),
          plane(plane),
          series(Count + 3, room),
          img(img) {
        watch = WatchRule::FromDebugLabel(debugLabel);
    }

    void Colour(const QelByte* g, int (&c)[C]) const {
        // For C = 1 plane is 0 and this reads the pixel itself; for C = 3 it reads channels 0, 1
        // and 2, with the flooded pixel being channel 2.
        for (int k = 0; k < C; ++k) c[k] = g[-(C - 1 - k) * plane];
    }

    bool EndsLoop(const Entry& s) const { return *s.greyPixel < seedThreshold; }
    void Start(Seed<Entry>& s) {
        n = 0;
        Colour(s.entry.greyPixel, seed);
        for (int c = 0; c < C; ++c) {
            // The seed starts as the whole outer rim (count 1, sums its colour). Taking it in Take
            // therefore leaves the outer rim empty and the flood level at the seed colour.
            level[c] = outer[c] = seed[c];
            levelSum[c] = inner[c] = 0;
        }
        outerCount = 1;
        innerCount = 0;
        OpenPage(s, Page);
    }
    // The seed is always taken; after it, the flood level (of the flooded channel) is tested.
    bool Full() const {
        return n >= std::uint32_t(maxSize) || (n > 0 && !(double(level[C - 1]) > limit));
    }
    void Take(Flood&, Entry& e, Seed<Entry>&) {
        Colour(e.greyPixel, taken);
        // The taken pixel leaves the outer rim. The level sums accumulate the running minimum:
        // members of grey 200, 180 and 190 give levels 200, 180, 180 and sums 200, 380, 560.
        --outerCount;
        ++n;
        for (int c = 0; c < C; ++c) {
            outer[c] -= taken[c];
            level[c] = std::min(level[c], taken[c]);
            levelSum[c] += level[c];
        }
        // Stored per member so that CutRecord can read the level at the cut.
        e.level = QelByte(level[C - 1]);
    }
    void Neighbours(Flood& f, const Entry& e) {
        int k = 0;
        for (int j = 0; j < 8; ++j) {
            // Each of the eight neighbours: a free pixel joins the queue and the outer rim, and a
            // queued one only counts toward k.
            const Entry q = f.Neighbour(e, j);
            QelLong& lab = *q.labelPixel;
            if (lab == Free) {
                lab = Queued;
                ++k;
                ++outerCount;
                int c[C];
                Colour(q.greyPixel, c);
                for (int i = 0; i < C; ++i) outer[i] += c[i];
                f.Push(q);
            } else if (lab == Queued) {
                ++k;
            } else if (lab <= -3) {
                if (++lab == Member) {
                    --innerCount;
                    int c[C];
                    Colour(q.greyPixel, c);
                    for (int i = 0; i < C; ++i) inner[i] -= c[i];
                }
            }
        }
        *e.labelPixel = Member - k;
        ++innerCount;
        for (int i = 0; i < C; ++i) inner[i] += taken[i];
    }
    void Record() {
        // Snapshot of the running counters at index n, so Cut can read every size.
        series[InnerCount][n] = double(innerCount);
        series[OuterCount][n] = double(outerCount);
        for (int c = 0; c < C; ++c) {
            series[LevelSum + c][n] = double(levelSum[c]);
            series[Inner + c][n] = double(inner[c]);
            series[Outer + c][n] = double(outer[c]);
        }
    }
    // The record of the cut at t (flood level of member t, mean level of the flooded channel).
    QelCutRecord CutRecord(Flood& f, std::uint32_t t) const {
        QelCutRecord r{};
        r.area = QelLong(t);
        r.seedGrey = QelByte(seed[C - 1]);
        // members is zero-based, so member t sits at t - 1. Levels 200, 180, 180 at t = 3 give
        // cutLevel 180 and meanLevel 560 / 3, about 186.7.
        r.cutLevel = f.members.GetStart()[t - 1].level;
        r.meanLevel = series[LevelSum + C - 1][t] / double(t);
        return r;
    }
    // Extra per-size curves of the cut (filled for t < n, 0.0 at n).
    double* Extra(int i) { return series[Count + i]; }

    // The "VERLABEL" window: the committed region, the growth before the commit, then images.
    template <class... I>
    void ShowGrowth(Flood& f, Seed<Entry>& s, const QelImage<QelByte>& base, const I&... images) {
        QelDisplay("VERLABEL", RegionView(base, f.lab, s.label, s.at), GrowthView(base), images...);
    }
    // Built from the records EndGrowth appended, one per grown seed.
    QelImage<QelReal> RecordImage() const { return CutRecordImage(records); }
};

struct GreyRim : RimSums<1> {
    double limitRatio;
    QelImage<QelReal> iv, contrast, nIv, nC;
    std::uint32_t cut = 0;

    GreyRim(const QelImage<QelByte>& img, int maxSize, QelByte seedThreshold, double limitRatio,
            std::size_t room, QelLong debugLabel)
        : RimSums<1>(img, maxSize, seedThreshold, 0, room, debugLabel), limitRatio(limitRatio) {}

    void Start(Flood&, Seed<Entry>& s) {
        RimSums<1>::Start(s);
        // For example, seed 220 with ratio 0.5 gives 110: the growth stops once the flood level
        // falls to 110 or below.
        limit = double(seed[0]) * limitRatio;
    }
    bool Step(Flood& f, const Entry& e, Seed<Entry>&) {
        Record();
        f.members.Put(e);
        // The outer rim is kept equal to the queue, so its count must match the queue length; a
        // mismatch is reported through KvVerifyFun.
        if (outerCount != f.queue.GetLength())
            KvVerifyFun("outerPerimeterCnt==queue.GetLength()", "reflectionsseed", 4687, nullptr);
        return true;
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) {
        const int a = int(n);
        iv = CurveImage(a);
        contrast = CurveImage(a);
        double* pIv = CurveData(iv);
        double* pC = CurveData(contrast);
        const double* s = series[LevelSum];
        const double* rim = series[OuterCount];
        for (int t = 1; t < a; ++t) {
            // As in variant 9 but on the flood level sums: members 1..t against the next max(t,
            // rim) members, clipped at n.
            const double k = std::max(double(t), rim[t]);
            const int m = int(std::min<double>(std::trunc(t + k), a));
            pIv[t] = BetweenClass(double(t), s[t], double(m - t), s[m] - s[t]);
            // Contrast: the mean grey of the inner rim less that of the outer rim at size t.
            pC[t] = series[Inner][t] / series[InnerCount][t] - series[Outer][t] / rim[t];
        }
        // Both curves are scaled to percent of their maxima. The cut is where the smaller of the
        // two is largest, so both must be high: 80% and 60% score 60.
        nIv = iv / QelMax<QelReal>(iv) * 100.0;
        nC = contrast / QelMax<QelReal>(contrast) * 100.0;
        cut = std::uint32_t(QelSearchMax<QelReal>(QelMin<QelReal>(nC, nIv)).x);
        return cut;
    }
    void EndGrowth(Flood& f, Seed<Entry>& s) {
        // The record keeps the raw and normalised curve values at the cut alongside the level
        // data.
        QelCutRecord r = CutRecord(f, cut);
        r.interVariance = CurveData(iv)[cut];
        r.contrast = CurveData(contrast)[cut];
        r.normInterVariance = CurveData(nIv)[cut];
        r.normContrast = CurveData(nC)[cut];
        records.Put(r);
        CopyBeforeCommit(f, s);
    }
    void AfterCommit(Flood& f, Seed<Entry>& s, std::uint32_t) {
        if (!s.watched) return;
        const double* pIv = CurveData(iv);
        const double* pNIv = CurveData(nIv);
        const double* pNC = CurveData(nC);
        std::cout << "VER Label " << s.label << " InterVarianza=" << pIv[cut] << " " << pNIv[cut]
                  << "%"
                  << " Grad= " << CurveData(contrast)[cut] << " " << pNC[cut] << "%"
                  << " maxSz=" << cut << " tArea=" << n << std::endl;
        for (std::uint32_t x = 1; x <= n; ++x) {
            s.book.MarkerFirst(x, pNIv[x], 7, -1, 0x000080);
            s.book.Marker(x, pNC[x], 7, -1, 0x800000);
        }
        s.book.Marker(cut, pNIv[cut], 4, -10, CutStyle(0x0000FF));
        s.book.Marker(cut, pNC[cut], 4, -10, CutStyle(0xFF0000));
        s.book.Show("Grafica1");
        ShowGrowth(f, s, img, img);
    }
};

struct ColourRim : RimSums<3> {
    enum { E, SeedDistance, D0 };  // extra curves
    double limitRatio;
    QelImage<QelByte> grey;
    std::uint32_t cut = 0;

    ColourRim(const QelImage<QelByte>& img, int maxSize, QelByte seedThreshold, double limitRatio,
              std::size_t room, QelLong debugLabel)
        : RimSums<3>(img, maxSize, seedThreshold, img.GetRaster().GetChannelSz(), room, debugLabel),
          limitRatio(limitRatio) {}

    void Begin(Flood&, const QelImage<QelByte>& g) { grey = g; }
    void Start(Flood&, Seed<Entry>& s) {
        RimSums<3>::Start(s);
        // The flooded channel 2 scaled by limitRatio and cut to a byte, so seed 200 with ratio
        // 0.55 gives 110.
        limit = TruncLow8(seed[2] * limitRatio);
    }
    bool Step(Flood& f, const Entry& e, Seed<Entry>&) {
        Record();
        f.members.Put(e);
        return true;
    }
    std::uint32_t Cut(Flood&, Seed<Entry>&) {
        // E is the outer rim's distance from the seed colour less the inner rim's; SeedDistance is
        // the inner rim's distance; D0 is channel 0's inner-minus-outer difference. Size n is not
        // scored, so its entries are set to 0.0 for the plots.
        double* e = Extra(E);
        double* dist = Extra(SeedDistance);
        double* d0 = Extra(D0);
        e[n] = dist[n] = d0[n] = 0.0;
        for (std::uint32_t t = 1; t < n; ++t) {
            double a2 = 0.0, b2 = 0.0;
            for (int c = 0; c < 3; ++c) {
                // Mean colours of the inner (a) and outer (b) rims at size t.
                const double a = series[Inner + c][t] / series[InnerCount][t];
                const double b = series[Outer + c][t] / series[OuterCount][t];
                if (c == 0) d0[t] = a - b;
                a2 += (a - seed[c]) * (a - seed[c]);
                b2 += (b - seed[c]) * (b - seed[c]);
            }
            // For example, seed (200,200,200) with inner mean 190 and outer mean 150 in each
            // channel gives dist about 17.3, an outer distance about 86.6 and e about 69.3.
            dist[t] = std::sqrt(a2);
            e[t] = std::sqrt(b2) - dist[t];
        }
        // The first largest E while the inner rim stays within 60 of the seed colour.
        cut = 1;
        for (std::uint32_t t = 1; t < n; ++t) {
            // 3600 is 60 squared, and the scan stops at the first size beyond it. The strict
            // comparison keeps the earliest maximum, and cut stays 1 when no size is scored.
            if (dist[t] * dist[t] > 3600.0) break;
            if (e[cut] < e[t]) cut = t;
        }
        return cut;
    }
    void EndGrowth(Flood& f, Seed<Entry>& s) {
        QelCutRecord r = CutRecord(f, cut);
        r.contrast = Extra(D0)[cut];
        records.Put(r);
        CopyBeforeCommit(f, s);
    }
    void AfterCommit(Flood& f, Seed<Entry>& s, std::uint32_t) {
        if (!s.watched) return;
        const double* e = Extra(E);
        const double* dist = Extra(SeedDistance);
        // No between-class curve is computed here, so 0.0 is printed in its place.
        std::cout << "VER Label " << s.label << " InterVarianza=" << 0.0
                  << " Grad= " << Extra(D0)[cut] << " maxSz=" << cut << " tArea=" << n << std::endl;
        for (std::uint32_t x = 1; x <= n; ++x) {
            s.book.Marker(x, e[x], 7, -1, 0x0000FF);
            s.book.Marker(x, dist[x], 7, -1, 0x008000);
        }
        s.book.Marker(cut, e[cut], 4, -10, CutStyle(0x0000FF));
        s.book.Show("Grafica1");
        ShowGrowth(f, s, grey, grey, img);
    }
};

}  // namespace

QelImage<QelLong> QelSeedReflections9(const QelImage<QelByte>& img, int maxSize,
                                      QelImage<QelReal>&) {
    if (img.GetCSz() != 3) throw KvException("QelSeedReflections9 solo trabaja con imágenes color");
    RequireGrowth("QelSeedReflections9", maxSize);
    QelDisplay("Color normalizado", QelImage<QelReal>(img));
    // Channel 2 of the colour image is flooded as the grey image; the channel size is the plane
    // step that reaches channels 0 and 1 from it.
    const QelImage<QelByte> grey = img.Channel(2);
    // room, computed from the grey image and maxSize, is handed both to the series and to
    // GrowSeeded.
    const int room = MemberRoom(grey, maxSize);
    GradientRim v(maxSize, img.GetRaster().GetChannelSz(), std::size_t(room));
    return GrowSeeded(grey, room, v);
}

QelImage<QelLong> QelSeedReflections10(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel) {
    if (img.GetCSz() != 1) throw KvException("QelSobel: Multichannel images are not allowed");
    RequireGrowth("QelSeedReflections10", maxSize);
    const int room = MemberRoom(img, maxSize);
    GreyRim v(img, maxSize, seedThreshold, limitRatio, std::size_t(room), debugLabel);
    QelImage<QelLong> labels = GrowSeeded(img, room, v);
    // out receives one cut record per grown seed.
    out = v.RecordImage();
    return labels;
}

QelImage<QelLong> QelSeedReflections11(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel) {
    // Flooding and the seed tests run on channel 2, while ColourRim reads all three channels of
    // img through its plane step.
    const QelImage<QelByte> grey = img.Channel(2);
    RequireGrowth("QelSeedReflections11", maxSize);
    const int room = MemberRoom(grey, maxSize);
    ColourRim v(img, maxSize, seedThreshold, limitRatio, std::size_t(room), debugLabel);
    QelImage<QelLong> labels = GrowSeeded(grey, room, v);
    out = v.RecordImage();
    return labels;
}
