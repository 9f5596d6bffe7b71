// The vote count shared by the chord votes (AlingTransform) and the generalised Hough
// transform: a one-channel long image over the image's x-y box and the rotation bins 0..n-1 on
// z, into which a record (e0, e1, a), the vector to the pattern's origin in the frame of its
// direction and that direction negated, seen at (x, y) in direction beta (cos cb, sin sb),
// votes for the origin (trunc(e0 cb + x - e1 sb), trunc(e0 sb + y + e1 cb)) in the bin
// trunc(((beta + a) / 2 pi + 1) n) mod n. Votes outside the box are dropped; counts wrap in
// 32 bits.
#pragma once

#include <cstdint>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"

namespace detail {

class OriginVotes {
public:
    // The count over the image's x-y box, all zeros; n >= 1.
    OriginVotes(const QelRoDRef& image, int n)
        : m_Result(
              QelRect{image.BeginX(), image.BeginY(), 0, 0, image.EndX(), image.EndY(), n - 1, 0},
              1, QelLong{0}),
          m_N(n) {
        const QelRoDRef& box = m_Result.GetRoD();
        m_Empty = box.EmptyP();
        if (m_Empty) return;
        m_BX = box.BeginX(), m_BY = box.BeginY(), m_EX = box.EndX(), m_EY = box.EndY();
        m_Origin = &m_Result(m_BX, m_BY, 0, 0, 0);
        m_Row = m_Result.GetRaster().GetLineSz();
        m_Plane = m_Result.GetRaster().GetPlaneSz();
    }

    bool EmptyP() const { return m_Empty; }
    QelImage<QelLong>& Result() { return m_Result; }

    void Vote(double e0, double e1, double a, double x, double y, double cb, double sb,
              double beta) {
        const QelLong X = QelConvertPixel<QelLong>(e0 * cb + x - e1 * sb);
        const QelLong Y = QelConvertPixel<QelLong>(e0 * sb + y + e1 * cb);
        if (X < m_BX || X > m_EX || Y < m_BY || Y > m_EY) return;
        const QelLong v = QelConvertPixel<QelLong>(((beta + a) * 0.15915494309189535 + 1.0) *
                                                   static_cast<double>(m_N));
        const QelLong k = Bin(v);
        if (k < 0) return;
        QelLong& cell = m_Origin[(k * m_Plane) + (std::int64_t(Y) - m_BY) * m_Row + (X - m_BX)];
        cell = static_cast<QelLong>(static_cast<std::uint32_t>(cell) + 1u);
    }

private:
    // v mod n as C++ takes it (negative for a negative v that n does not divide); the turn
    // lies in (0, 2] for every finite rotation, so one or two subtractions mostly do.
    QelLong Bin(QelLong v) const {
        if (v < 0) return v % m_N;
        const std::uint32_t u = static_cast<std::uint32_t>(v), n = static_cast<std::uint32_t>(m_N);
        if (u < n) return v;
        if (u - n < n) return static_cast<QelLong>(u - n);
        return static_cast<QelLong>(u % n);
    }

    QelImage<QelLong> m_Result;
    int m_N;
    bool m_Empty = true;
    QelLong m_BX = 0, m_BY = 0, m_EX = -1, m_EY = -1;
    QelLong* m_Origin = nullptr;
    std::int64_t m_Row = 0, m_Plane = 0;
};

}  // namespace detail
