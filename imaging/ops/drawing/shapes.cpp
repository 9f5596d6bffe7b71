// The disc structuring element and the polygon crossings: the non-template parts of shapes.h.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/ops/drawing/shapes.h"

QelImage<QelBool> QelCircleIm(int radius) {
    // A negative radius gives an empty box, then the radius message.
    QelImage<QelBool> disc(QelRect{-radius, -radius, 0, 0, radius, radius, 0, 0}, 1, false);
    QelDrawFilledCircle<QelBool>(disc, QelBasePoint<int>{0, 0, 0, 0}, radius, true, 0);
    return disc;
}

namespace detail {

PolygonEdges::PolygonEdges(const QelBasePoint<int>* points, int n) {
    m_Edges.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const QelBasePoint<int>& p = points[i];
        const QelBasePoint<int>& q = points[i == 0 ? n - 1 : i - 1];
        if (p.y == q.y) continue;  // a horizontal edge never counts
        m_Edges.push_back({p, q, std::min(p.y, q.y), std::max(p.y, q.y)});
    }
    std::sort(m_Edges.begin(), m_Edges.end(),
              [](const Edge& a, const Edge& b) { return a.low < b.low; });
    if (m_Edges.empty()) return;
    m_Active.reserve(m_Edges.size());
    m_Crossings.reserve(m_Edges.size());
    m_First = std::int64_t(m_Edges.front().low) + 1;
    m_Last = m_Edges.front().high;
    for (const Edge& e : m_Edges) m_Last = std::max<std::int64_t>(m_Last, e.high);
}

const std::vector<int>& PolygonEdges::Crossings(int y) {
    std::size_t kept = 0;
    for (const Active& a : m_Active)
        if (m_Edges[a.edge].high >= y) m_Active[kept++] = a;  // the passed ones are dropped
    m_Active.resize(kept);
    while (m_Next < m_Edges.size() && m_Edges[m_Next].low < y) m_Active.push_back({0, m_Next++});
    for (Active& a : m_Active) {
        const Edge& e = m_Edges[a.edge];
        const double x = (double(std::int64_t(y) - e.p.y) / double(std::int64_t(e.q.y) - e.p.y)) *
                             double(std::int64_t(e.q.x) - e.p.x) +
                         e.p.x + 0.5;
        // Clamping keeps the order, and the spans are cut to the region anyway.
        // The conversion truncates toward zero.
        a.x = static_cast<int>(std::clamp(x, -2147483648.0, 2147483647.0));
    }
    for (std::size_t i = 1; i < m_Active.size(); ++i) {
        const Active a = m_Active[i];
        std::size_t j = i;
        for (; j > 0 && m_Active[j - 1].x > a.x; --j) m_Active[j] = m_Active[j - 1];
        m_Active[j] = a;
    }
    m_Crossings.clear();
    for (const Active& a : m_Active) m_Crossings.push_back(a.x);
    return m_Crossings;
}

}  // namespace detail
