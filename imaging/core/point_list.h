// `QelPointList`: a first-in, first-out list of four-dimensional integer points in a chain of
// fixed-size chunks from the counted allocator. Points are appended at the write end and taken
// from the read end; a chunk is released as soon as the read end has passed it, so a list used
// as a queue holds only the chunks between its two ends.
//
// A chunk is one block: a pointer to the next chunk, then `capacity` slots of one point (four
// 32-bit integers). Invariants: the list owns the chain from the read chunk to the write chunk
// and at least that one; its points are the slots from the read position up to the write
// position; the write position is never at the write end (filling a chunk's last slot links
// the next at once), and the read position is never at the read end while points remain.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "imaging/core/image.h"
#include "imaging/core/region.h"
#include "services/kernel/memory.h"

class QelPointList {
public:
    using Point = QelBasePoint<int>;

    // Every list the library makes has 1000 points per chunk.
    explicit QelPointList(unsigned int capacity = 1000);
    // A list with the other's chunk capacity holding its remaining points, oldest first.
    QelPointList(const QelPointList& other);
    QelPointList& operator=(const QelPointList&) = delete;
    ~QelPointList();

    void Put(const Point& p) {
        Point* slot = m_WritePos++;
        if (m_WritePos == m_WriteEnd) LinkChunk();
        *slot = p;
    }
    // Takes the oldest point; the list must not be empty.
    Point Get() {
        const Point p = *m_ReadPos++;
        if (m_ReadPos == m_ReadEnd) PassChunk();
        return p;
    }
    bool EmptyP() const { return m_ReadPos == m_WritePos; }
    int GetLength() const;
    // Keeps only the write chunk, empty.
    void Clear();

    // The coordinates of the image's true pixels, in sweep order, once per channel in which
    // they are true.
    void FromNonZeroPixels(const QelImage<QelBool>& image);
    // The point farthest from p (Euclidean over x, y, z, t), the oldest among equals; the list
    // must not be empty and is not changed.
    Point FarthestPoint(const Point& p) const;
    // Reorders the points in the spread-out order: the point at i moves to the i-th position of
    // that order.
    void Disarrange();

    // Calls f(point) for every point, oldest first, without taking any.
    template <class F>
    void ForEach(F&& f) const {
        const Point* p = m_ReadPos;
        const unsigned char* chunk = m_ReadChunk;
        const Point* end = m_ReadEnd;
        while (p != m_WritePos) {
            f(*p++);
            if (p == end) {
                chunk = NextChunk(chunk);
                p = Slots(chunk);
                end = p + m_Capacity;
            }
        }
    }

private:
    static unsigned char*& NextChunk(unsigned char* chunk) {
        return *reinterpret_cast<unsigned char**>(chunk);
    }
    static const unsigned char* NextChunk(const unsigned char* chunk) {
        return *reinterpret_cast<unsigned char* const*>(chunk);
    }
    static Point* Slots(unsigned char* chunk) {
        return reinterpret_cast<Point*>(chunk + sizeof(unsigned char*));
    }
    static const Point* Slots(const unsigned char* chunk) {
        return reinterpret_cast<const Point*>(chunk + sizeof(unsigned char*));
    }
    unsigned char* NewChunk() const;
    // Appends a new chunk after the write chunk and writes into it.
    void LinkChunk();
    // Frees the passed read chunk and reads from the next.
    void PassChunk();

    std::uint32_t m_Capacity;
    unsigned char* m_ReadChunk;
    Point* m_ReadPos;
    Point* m_ReadEnd;
    unsigned char* m_WriteChunk;
    Point* m_WritePos;
    Point* m_WriteEnd;
};

// "(x, y, z, t)", each number in the stream's own integer format.
std::ostream& operator<<(std::ostream& s, const QelBasePoint<int>& p);
