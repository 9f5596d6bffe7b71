// What the benchmarks of the colour-distance seeded reflections (14, 15, 16) share: the colour
// picture of bright blobs they run on, and a plain loop of the growth that they are compared
// with: labels on a padded vector with -1 in the frame, its own binary heap with the library's
// tie rules, the gradient extremes from a std::multiset, the cut, and a sweep of the touched
// pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/pointwise/color_space.h"
#include "imaging/ops/stats/local_extrema.h"

namespace kvbench::colour_growth {

constexpr int BlobSide = 1024;
constexpr int BlobMax = 2000;

// 1024 x 1024, 400 Gaussian blobs of peak 150 .. 249 on 40, a little noise, the green and blue
// channels 0.9 and 0.8 of red.
inline const QelImage<QelByte>& Blobs() {
    static QelImage<QelByte> image;
    if (!image.GetRoD().EmptyP()) return image;
    const int n = BlobSide;
    std::vector<QelByte> p(std::size_t(3) * n * n);
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    std::vector<double> base(std::size_t(n) * n, 40.0);
    for (int b = 0; b < 400; ++b) {
        const int cx = int(next() % n), cy = int(next() % n), r = 6 + int(next() % 20);
        const double peak = 150 + next() % 100;
        for (int y = std::max(0, cy - r); y < std::min(n, cy + r + 1); ++y)
            for (int x = std::max(0, cx - r); x < std::min(n, cx + r + 1); ++x) {
                const double d2 = double(x - cx) * (x - cx) + double(y - cy) * (y - cy);
                double& v = base[std::size_t(y) * n + x];
                v = std::max(v, peak * std::exp(-d2 / (r * r)));
            }
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        const int noise = int(next() % 5);
        p[i] = QelByte(std::min(255.0, base[i] + noise));
        p[base.size() + i] = QelByte(std::min(255.0, base[i] * 0.9 + noise));
        p[2 * base.size() + i] = QelByte(std::min(255.0, base[i] * 0.8 + noise));
    }
    image = QelImage<QelByte>(QelRect{0, 0, 0, 0, n - 1, n - 1, 0, 0}, 3, p.data());
    return image;
}

// A seed: its cell in the padded label vector and its index in a colour plane.
struct Seed {
    int li, ci;
};

// How the variant limits, counts, cuts and keeps a growth.
struct Rule {
    double limitRatio;
    bool truncate;  // the limit is int(|seed| x limitRatio)
    double bound;   // the counting bound, or below 0 the limit itself
    bool minGrad;   // cut at the least gradient, else at min(mean gradient, nearest distance)
    bool rejects;   // a cut whose mean gradient is not positive labels 1000000, no label used
};

// The seeds of the bright-seeded variants (12, 13, 14): the regional maxima (8-connected) of
// the grey mean at least threshold, in raster order, then by R + G + B descending with qsort, as
// the library sorts them.
inline std::vector<Seed> BrightSeeds(const QelImage<QelByte>& img, int threshold) {
    const int n = BlobSide, w = n + 2;
    const QelByte* c0 = &img(0, 0, 0, 0, 0);
    const std::ptrdiff_t cs = &img(0, 0, 0, 0, 1) - c0;
    const QelImage<QelByte> grey = QelColorToBW(img);
    const QelImage<QelBool> maxima = QelLocalMax<QelByte>(grey, QelCon8);
    struct S {
        Seed at;
        unsigned key;
    };
    std::vector<S> keyed;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if (maxima(x, y, 0, 0, 0) && grey(x, y, 0, 0, 0) >= threshold) {
                const int ci = y * n + x;
                keyed.push_back(
                    {{(y + 1) * w + x + 1, ci}, unsigned(c0[ci]) + c0[ci + cs] + c0[ci + 2 * cs]});
            }
    std::qsort(keyed.data(), keyed.size(), sizeof(S), [](const void* a, const void* b) {
        return int(static_cast<const S*>(b)->key) - int(static_cast<const S*>(a)->key);
    });
    std::vector<Seed> seeds;
    for (const S& s : keyed) seeds.push_back(s.at);
    return seeds;
}

// The padded label vector of a BlobSide x BlobSide picture: 0 inside, -1 in the frame.
inline std::vector<std::int32_t> PaddedLabels() {
    const int w = BlobSide + 2;
    std::vector<std::int32_t> lab(std::size_t(w) * w, 0);
    for (int i = 0; i < w; ++i) lab[i] = lab[std::size_t(w) * (w - 1) + i] = -1;
    for (int i = 0; i < w; ++i) lab[std::size_t(i) * w] = lab[std::size_t(i) * w + w - 1] = -1;
    return lab;
}

// The plain loops' min-heap on an entry's d with the library's tie rules (a push rises only
// past a strictly larger parent, a pop sinks to the right child only when strictly smaller);
// slot 0 unused.
template <class E>
struct PlainHeap {
    std::vector<E> slots = std::vector<E>(1);

    void Clear() { slots.resize(1); }
    bool Empty() const { return slots.size() == 1; }
    const E& Top() const { return slots[1]; }
    void Push(const E& e) {
        slots.push_back(e);
        std::size_t hole = slots.size() - 1;
        while (hole > 1 && e.d < slots[hole / 2].d) slots[hole] = slots[hole / 2], hole /= 2;
        slots[hole] = e;
    }
    void Pop() {
        const E last = slots.back();
        slots.pop_back();
        const std::size_t count = slots.size() - 1;
        std::size_t hole = 1;
        for (std::size_t child = 2; child <= count; child *= 2) {
            if (child < count && slots[child + 1].d < slots[child].d) ++child;
            if (!(slots[child].d < last.d)) break;
            slots[hole] = slots[child];
            hole = child;
        }
        if (count >= 1) slots[hole] = last;
    }
};

// The growths from the sorted seeds over a BlobSide x BlobSide colour plane c0 (channels cs
// apart); returns the padded label vector.
template <class C>
std::vector<std::int32_t> PlainGrowth(const C* c0, std::ptrdiff_t cs,
                                      const std::vector<Seed>& seeds, int maxSize,
                                      const Rule& rule) {
    const int n = BlobSide, w = n + 2;
    std::vector<std::int32_t> lab = PaddedLabels();
    const int lo[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    const int co[8] = {-n - 1, -n, -n + 1, -1, 1, n - 1, n, n + 1};
    struct E {
        int li, ci;
        double d, g;
    };
    PlainHeap<E> heap;
    std::vector<E> list;
    std::vector<double> meanGrad(maxSize + 1), minFront(maxSize + 1), minGrad(maxSize + 1);
    std::multiset<double> grads;
    std::int32_t label = 1;
    for (const Seed& s : seeds) {
        if (lab[s.li] != 0) continue;
        const double s0 = c0[s.ci], s1 = c0[s.ci + cs], s2 = c0[s.ci + 2 * cs];
        auto dist = [&](int ci) {
            const double a = c0[ci] - s0, b = c0[ci + cs] - s1, c = c0[ci + 2 * cs] - s2;
            return std::sqrt(a * a + b * b + c * c);
        };
        const double length = std::sqrt(s0 * s0 + s1 * s1 + s2 * s2) * rule.limitRatio;
        const double limit = rule.truncate ? double(int(length)) : length;
        const double bound = rule.bound < 0 ? limit : rule.bound;
        heap.Clear();
        list.clear();
        grads.clear();
        heap.Push({s.li, s.ci, 0.0, -1e99});
        int k = 0, nf = 0;
        double sg = 0.0;
        E stop{-1, 0, 0, 0};
        while (k < maxSize && !heap.Empty()) {
            const E e = heap.Top();
            heap.Pop();
            if (e.d > limit) {
                stop = e;
                break;
            }
            if (e.g > -1e99) {
                --nf;
                sg -= e.g;
                grads.erase(grads.find(e.g));
            }
            lab[e.li] = -2;
            ++k;
            for (int i = 0; i < 8; ++i) {
                const int q = e.li + lo[i];
                if (lab[q] != 0) continue;
                lab[q] = -1;
                const int qc = e.ci + co[i];
                const double d = dist(qc);
                double g = -1e99;
                if (d < bound) {
                    ++nf;
                    for (int j = 0; j < 8; ++j)
                        if (lab[q + lo[j]] <= -2) g = std::max(g, d - dist(qc + co[j]));
                    sg += g;
                    grads.insert(g);
                }
                heap.Push({q, qc, d, g});
            }
            list.push_back(e);
            meanGrad[k] = sg / std::max(1, nf);
            minFront[k] = heap.Empty() ? e.d : heap.Top().d;
            minGrad[k] = nf > 0 ? *grads.begin() : 0.0;
        }
        int cut = 0;
        double top = 0.0;
        for (int i = 1; i <= k; ++i) {
            const double v = rule.minGrad ? minGrad[i] : std::min(meanGrad[i], minFront[i]);
            if (i == 1 || v > top) top = v, cut = i;
        }
        const bool keep = !rule.rejects || (cut > 0 && meanGrad[cut] > 0.0);
        for (int i = 0; i < cut; ++i) lab[list[i].li] = keep ? label : 1000000;
        for (int i = cut; i < k; ++i) lab[list[i].li] = 0;
        for (std::size_t i = 1; i < heap.slots.size(); ++i) lab[heap.slots[i].li] = 0;
        if (stop.li >= 0 && lab[stop.li] < 0) lab[stop.li] = 0;
        if (keep) ++label;
    }
    return lab;
}

}  // namespace kvbench::colour_growth
