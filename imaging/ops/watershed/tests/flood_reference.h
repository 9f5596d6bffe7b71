// What the watershed tests share: small connectivities, and the plain form of a flood's inputs
// for the reference floods written in the tests (vectors indexed by coordinates, neighbours
// found with bounds tests, no frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"
#include "imaging/testing/image_test_util.h"

namespace flood_test {

// Neighbours left and right, the origin not among them.
inline QelImage<QelBool> LeftRight() {
    return QelImage<QelBool>(
        QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1,
        reinterpret_cast<const QelBool*>(qel_test::Pixels<QelBool>{1, 0, 1}.data()));
}
// Only the origin.
inline QelImage<QelBool> OriginOnly() {
    return QelImage<QelBool>(QelRect{-1, -1, 0, 0, 1, 1, 0, 0}, 1,
                             reinterpret_cast<const QelBool*>(
                                 qel_test::Pixels<QelBool>{0, 0, 0, 0, 1, 0, 0, 0, 0}.data()));
}
// Lopsided: (-1, -1), the origin, (-1, 0), (2, 0), (0, 1) on the box (-1, -1)-(2, 1).
inline QelImage<QelBool> Lopsided() {
    return QelImage<QelBool>(
        QelRect{-1, -1, 0, 0, 2, 1, 0, 0}, 1,
        reinterpret_cast<const QelBool*>(
            qel_test::Pixels<QelBool>{1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0}.data()));
}

// The markers of the random cases: an image two pixels wider than a w x h x nc one and shifted
// from it by (3, -2); about 4 pixels in 100 a label 1..labels, 3 in 100 a barrier -1..-3.
inline QelImage<QelLong> RandomMarkers(int w, int h, int nc, QelLong labels, std::mt19937& gen) {
    std::vector<QelLong> seeds(std::size_t(w + 2) * h * nc, 0);
    for (QelLong& s : seeds) {
        const unsigned u = gen() % 100;
        s = u < 4 ? QelLong(1 + gen() % labels) : u < 7 ? -QelLong(1 + gen() % 3) : 0;
    }
    return qel_test::Image<QelLong>(w + 2, h, nc, seeds, 3, -2);
}

// A w x h double image of mostly NaN, infinities and zeros (a third small integers), and its
// markers: n seeds of the labels 1..4 at random places (seeds: their pixels).
struct OddCase {
    QelImage<QelReal> image;
    QelImage<QelLong> markers;
    std::vector<QelLong> seeds;
};
inline OddCase OddPixels(int w, int h, int n, unsigned seed) {
    std::mt19937 gen(seed);
    const double odd[] = {qel_test::NaN, -qel_test::Inf, qel_test::Inf, 0.0};
    std::vector<double> pixels(std::size_t(w) * h);
    for (double& v : pixels) v = gen() % 3 ? odd[gen() % 4] : double(gen() % 50);
    std::vector<QelLong> seeds(pixels.size(), 0);
    for (int i = 0; i < n; ++i) seeds[gen() % seeds.size()] = 1 + i % 4;
    return {qel_test::Image<QelReal>(w, h, 1, pixels), qel_test::Image<QelLong>(w, h, 1, seeds),
            seeds};
}

// A two-dimensional flood's inputs over the markers' region cut by the image's: the markers and
// the image values at index (c * h + y) * w + x, and the connectivity's true pixels as (dx, dy)
// in its raster order.
template <class T>
struct Grid {
    int w, h, nc;
    std::vector<std::pair<int, int>> nb;
    std::vector<QelLong> label;
    std::vector<T> value;

    Grid(const QelImage<T>& image, const QelImage<QelLong>& markers, const QelImage<QelBool>& con) {
        const QelRoDRef r = QelRoDIntersection(markers.GetRoD(), image.GetRoD());
        w = r.RoDXSz(), h = r.RoDYSz(), nc = image.GetCSz();
        const QelRoDRef& c = con.GetRoD();
        for (int y = c.BeginY(); y <= c.EndY(); ++y)
            for (int x = c.BeginX(); x <= c.EndX(); ++x)
                if (con(x, y, 0, 0, 0)) nb.emplace_back(x, y);
        for (int ch = 0; ch < nc; ++ch)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    label.push_back(markers(x + r.BeginX(), y + r.BeginY(), 0, 0, ch));
                    value.push_back(image(x + r.BeginX(), y + r.BeginY(), 0, 0, ch));
                }
    }
    std::size_t Size() const { return label.size(); }
    // The index of neighbour k of pixel i, or -1 outside the region.
    long long At(std::size_t i, std::size_t k) const {
        const int x = int(i % w) + nb[k].first, y = int(i / w % h) + nb[k].second;
        if (x < 0 || x >= w || y < 0 || y >= h) return -1;
        return (long long)(i / (std::size_t(w) * h) * h + y) * w + x;
    }
};

// The key heaps' order written plainly: a 1-based binary heap whose push climbs while its key is
// strictly below its parent's and whose pop sinks the last entry towards the strictly smaller
// child (the left one on a tie) while that child's key is strictly below its own. E has `key`.
template <class E>
class StrictHeap {
public:
    bool Empty() const { return m_Slots.size() == 1; }
    void Push(const E& e) {
        m_Slots.push_back(e);
        std::size_t hole = m_Slots.size() - 1;
        for (; hole > 1 && e.key < m_Slots[hole / 2].key; hole /= 2)
            m_Slots[hole] = m_Slots[hole / 2];
        m_Slots[hole] = e;
    }
    E Pop() {
        const E top = m_Slots[1];
        const E last = m_Slots.back();
        m_Slots.pop_back();
        const std::size_t count = m_Slots.size() - 1;
        if (count == 0) return top;
        std::size_t hole = 1;
        for (std::size_t child = 2; child <= count; child *= 2) {
            if (child < count && m_Slots[child + 1].key < m_Slots[child].key) ++child;
            if (!(m_Slots[child].key < last.key)) break;
            m_Slots[hole] = m_Slots[child];
            hole = child;
        }
        m_Slots[hole] = last;
        return top;
    }

private:
    std::vector<E> m_Slots = std::vector<E>(1);
};

}  // namespace flood_test
