// The generalised Hough transform, one instantiation per component type.
#include <cmath>
#include <cstdint>
#include <utility>

#include "imaging/core/sweep.h"
#include "imaging/ops/pattern/hough.h"
#include "imaging/ops/pattern/origin_votes.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail {

namespace {

// An R-table entry: the vector to the origin in the frame of the pixel's direction, and that
// direction negated.
struct HoughEntry {
    double e0, e1, a;
};

// The R-table: chunks of 1000 entries from the counted allocator, each a link to the next
// chunk followed by its entries; appended to without copying, walked in order.
class RTable {
public:
    static constexpr int ChunkEntries = 1000;

    RTable() = default;
    RTable(const RTable&) = delete;
    RTable& operator=(const RTable&) = delete;
    ~RTable() {
        while (m_First) {
            Chunk* next = m_First->next;
            KvFree(m_First);
            m_First = next;
        }
    }

    void Put(const HoughEntry& e) {
        if (!m_Last || m_Used == ChunkEntries) {
            Chunk* chunk = static_cast<Chunk*>(KvMAlloc(sizeof(Chunk)));
            chunk->next = nullptr;
            (m_Last ? m_Last->next : m_First) = chunk;
            m_Last = chunk;
            m_Used = 0;
        }
        m_Last->entries[m_Used++] = e;
    }

    // Calls f(entry) for every entry in order.
    template <class F>
    void ForEach(F&& f) const {
        for (const Chunk* c = m_First; c; c = c->next) {
            const int n = c == m_Last ? m_Used : ChunkEntries;
            for (int i = 0; i < n; ++i) f(c->entries[i]);
        }
    }

private:
    struct Chunk {
        Chunk* next;
        HoughEntry entries[ChunkEntries];
    };
    Chunk* m_First = nullptr;
    Chunk* m_Last = nullptr;
    int m_Used = 0;
};

// Calls f(x, y, g0, g1) for every pixel of the field's region carrying a vector, in sweep order.
template <class T, class F>
void ForEachVector(const QelImage<T>& field, F&& f) {
    const QelRoDRef& region = field.GetRoD();
    if (region.EmptyP()) return;
    const std::int64_t second = field.GetRaster().GetChannelSz();
    for (QelGenericSweepCoords1 s(region, QelRaster(field.GetRaster(), 0, 1)); s.GetStart1();
         s.Next()) {
        const T* g = static_cast<const T*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<T>(g, s.GetEnd1());
        const double y = s.GetY();
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const double g0 = static_cast<double>(g[k]), g1 = static_cast<double>(g[k + second]);
            if (g0 == 0 && g1 == 0) continue;
            f(static_cast<double>(s.GetX()) + static_cast<double>(k), y, g0, g1);
        }
    }
}

}  // namespace

}  // namespace detail

template <QelPixelOf<QelHoughPixels> T>
QelImage<QelLong> GeneralizedHoughTransform(const QelImage<T>& image, const QelImage<T>& pattern,
                                            int n) {
    using namespace detail;
    if (image.GetCSz() != 2 || pattern.GetCSz() != 2)
        throw KvException("GeneralizedHoughTransform: only a two channel feature image is allowed");
    // The rotation bin is taken modulo n.
    if (n < 1)
        throw KvException("GeneralizedHoughTransform: the number of angle bins must be at least 1");

    RTable table;
    ForEachVector(pattern, [&](double x, double y, double g0, double g1) {
        const double a = -std::atan2(g1, g0);
        const double s = std::sin(a), c = std::cos(a);
        table.Put(HoughEntry{y * s - x * c, -(y * c + x * s), a});
    });
    OriginVotes votes(image.GetRoD(), n);
    if (!votes.EmptyP())
        ForEachVector(image, [&](double x, double y, double g0, double g1) {
            const double m = std::sqrt(g0 * g0 + g1 * g1);
            const double cb = g0 / m, sb = g1 / m, beta = std::atan2(g1, g0);
            table.ForEach(
                [&](const HoughEntry& e) { votes.Vote(e.e0, e.e1, e.a, x, y, cb, sb, beta); });
        });
    return std::move(votes.Result());
}

#define QEL_HOUGH_INSTANTIATE(T)                                                \
    template QelImage<QelLong> GeneralizedHoughTransform<T>(const QelImage<T>&, \
                                                            const QelImage<T>&, int)
QEL_FOR_EACH_PIXEL(QEL_HOUGH_INSTANTIATE, QEL_HOUGH_PIXELS)
