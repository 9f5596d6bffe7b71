// Tables addressed by label value, for the measures between neighbouring labels: a label-pair
// matrix over x, y = mn..mx, or neighbour lists over x = mn..mx, y = 0..20, mn and mx the
// smallest and largest value of a label image.
//
// A neighbour list holds in row 0 of column a the number n of neighbours of a listed, in rows
// 1..n those neighbours in the order first met; a new one goes to row n + 1 while that is below
// 20, so at most 19 are listed and row 20 is never written.
#pragma once

#include <cstdint>

#include "imaging/core/image.h"

// In the family's own namespace: the statistics' value counts have a ValueTable of their own.
namespace detail::regions {

inline constexpr int NeighbourListRows = 21;
inline constexpr QelLong NeighbourListEnd = 20;

// An image over x = mn..mx, y = y0..y1, every cell 0, reached by value and row.
template <class T>
class ValueTable {
public:
    ValueTable(QelLong mn, QelLong mx, int y0, int y1)
        : m_Image(QelRect{mn, y0, 0, 0, mx, y1, 0, 0}, 1, T{0}),
          m_Base(&m_Image(mn, y0, 0, 0, 0)),
          m_Min(mn),
          m_Y0(y0),
          m_Width(std::int64_t(mx) - mn + 1) {}
    T& At(QelLong value, std::int64_t y) const {
        return m_Base[(std::int64_t(value) - m_Min) + (y - m_Y0) * m_Width];
    }
    const QelImage<T>& Image() const { return m_Image; }

private:
    QelImage<T> m_Image;
    T* m_Base;
    QelLong m_Min;
    int m_Y0;
    std::int64_t m_Width;
};

// The row of b in a's list (1..n), or 0 when it is not listed.
inline int ListedRow(const ValueTable<QelLong>& lists, QelLong a, QelLong b) {
    const QelLong n = lists.At(a, 0);
    for (int k = 1; k <= n; ++k)
        if (lists.At(a, k) == b) return k;
    return 0;
}

// Lists b as a's next neighbour when there is room, and gives its row; 0 when it was left out.
inline int AppendListed(const ValueTable<QelLong>& lists, QelLong a, QelLong b) {
    QelLong& n = lists.At(a, 0);
    if (n + 1 >= NeighbourListEnd) return 0;
    lists.At(a, ++n) = b;
    return n;
}

// The row of b in a's list, listing it first when there is room; 0 when it was left out.
inline int NeighbourRow(const ValueTable<QelLong>& lists, QelLong a, QelLong b) {
    const int k = ListedRow(lists, a, b);
    return k != 0 ? k : AppendListed(lists, a, b);
}

}  // namespace detail::regions
