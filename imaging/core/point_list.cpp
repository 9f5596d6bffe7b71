/*
 * Implements the chunked first-in, first-out point list. The constructor makes one chunk and
 * points both ends into it; the header's Put and Get call LinkChunk and PassChunk when a position
 * reaches its chunk's end. The destructor, Clear and GetLength walk the chain from the read chunk
 * to the write chunk.
 */
#include "imaging/core/point_list.h"

#include <cmath>
#include <ostream>

#include "imaging/core/array.h"
#include "imaging/core/sweep.h"

static_assert(sizeof(QelBasePoint<int>) == 16, "a point slot is four 32-bit integers");

QelPointList::QelPointList(unsigned int capacity)
    // A chunk without slots would have its write position at its end from the start.
    : m_Capacity(capacity ? capacity : 1) {
    m_ReadChunk = m_WriteChunk = NewChunk();
    m_ReadPos = m_WritePos = Slots(m_WriteChunk);
    m_ReadEnd = m_WriteEnd = m_WritePos + m_Capacity;
}

// Delegating: a failure while copying runs the destructor, which frees the chunks.
QelPointList::QelPointList(const QelPointList& other) : QelPointList(other.m_Capacity) {
    other.ForEach([this](const Point& p) { Put(p); });
}

// Frees every chunk before the write chunk, then the write chunk, which always exists.
QelPointList::~QelPointList() {
    unsigned char* chunk = m_ReadChunk;
    while (chunk != m_WriteChunk) {
        unsigned char* next = NextChunk(chunk);
        KvFree(chunk);
        chunk = next;
    }
    KvFree(m_WriteChunk);
}

unsigned char* QelPointList::NewChunk() const {
    return static_cast<unsigned char*>(
        KvMAlloc(sizeof(unsigned char*) + std::size_t(m_Capacity) * sizeof(Point)));
}

// Put has already moved the write position past the new slot but not yet written the point, so
// undoing the move on failure leaves the list unchanged.
void QelPointList::LinkChunk() {
    unsigned char* chunk;
    try {
        chunk = NewChunk();
    } catch (...) {
        // The slot just taken is given back, so the list stays as it was.
        --m_WritePos;
        throw;
    }
    NextChunk(m_WriteChunk) = chunk;
    m_WriteChunk = chunk;
    m_WritePos = Slots(chunk);
    m_WriteEnd = m_WritePos + m_Capacity;
}

// Only reached when the read position hits its chunk's end. Since the write position is never at a
// chunk's end, the read chunk cannot be the write chunk here, so the next chunk exists.
void QelPointList::PassChunk() {
    unsigned char* passed = m_ReadChunk;
    m_ReadChunk = NextChunk(passed);
    m_ReadPos = Slots(m_ReadChunk);
    m_ReadEnd = m_ReadPos + m_Capacity;
    KvFree(passed);
}

// Every whole chunk before the write chunk counts its full capacity. Example, capacity 1000: read
// at slot 998 of one chunk, write at slot 2 of the next gives 1000 + 2 − 998 = 4.
int QelPointList::GetLength() const {
    std::int64_t n = 0;
    for (const unsigned char* chunk = m_ReadChunk; chunk != m_WriteChunk; chunk = NextChunk(chunk))
        n += m_Capacity;
    n += m_WritePos - Slots(static_cast<const unsigned char*>(m_WriteChunk));
    n -= m_ReadPos - Slots(static_cast<const unsigned char*>(m_ReadChunk));
    return static_cast<int>(n);
}

void QelPointList::Clear() {
    while (m_ReadChunk != m_WriteChunk) {
        unsigned char* next = NextChunk(m_ReadChunk);
        KvFree(m_ReadChunk);
        m_ReadChunk = next;
    }
    // Points still in the write chunk are dropped by moving both positions back to its first slot.
    m_ReadPos = m_WritePos = Slots(m_WriteChunk);
    m_ReadEnd = m_WriteEnd = m_WritePos + m_Capacity;
}

void QelPointList::FromNonZeroPixels(const QelImage<QelBool>& image) {
    Clear();
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const unsigned char*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (p[k]) Put({s.GetX() + static_cast<int>(k), s.GetY(), s.GetZ(), s.GetT()});
    }
}

QelPointList::Point QelPointList::FarthestPoint(const Point& from) const {
    const auto distance = [&from](const Point& p) {
        const double dx = double(p.x) - from.x, dy = double(p.y) - from.y,
                     dz = double(p.z) - from.z, dt = double(p.t) - from.t;
        return std::sqrt(dx * dx + dy * dy + dz * dz + dt * dt);
    };
    // Starting from the oldest point with its own distance, and replacing only on a strictly
    // greater distance, keeps the oldest among equals.
    Point best = *m_ReadPos;
    double bestDistance = distance(best);
    ForEach([&](const Point& p) {
        const double d = distance(p);
        if (d > bestDistance) best = p, bestDistance = d;
    });
    return best;
}

void QelPointList::Disarrange() {
    const int length = GetLength();
    if (length <= 0) return;
    const auto n = static_cast<std::uint32_t>(length);
    QelArray<Point> slots(n);
    // Each call takes the next oldest point into the position it is given, emptying the list; the
    // points are then put back in position order.
    detail::QelSpreadOutOrder(
        n, [&](std::uint32_t, std::uint32_t position) { slots[position] = Get(); });
    for (std::uint32_t i = 0; i < n; ++i) Put(slots[i]);
}

std::ostream& operator<<(std::ostream& s, const QelBasePoint<int>& p) {
    return s << '(' << p.x << ", " << p.y << ", " << p.z << ", " << p.t << ')';
}
