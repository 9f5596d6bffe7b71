// A plain reference for regional maxima and minima of one plane, for the tests and the
// benchmark: each plateau (pixels of equal value connected by the neighbour offsets) is walked
// breadth first once, every neighbour of every plateau pixel is tested, and the plateau is an
// extreme when none of those neighbours is strictly higher (lower). Meant for symmetric
// neighbourhoods, where this is the definition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace qel_test {

// Values of a w x h plane, row by row; offsets as (dx, dy); the result holds 1 on extremes.
template <class T, bool Max>
std::vector<std::uint8_t> RegionalExtremaReference(
    const T* values, int w, int h, const std::vector<std::pair<int, int>>& offsets) {
    const std::size_t n = static_cast<std::size_t>(w) * h;
    std::vector<std::uint8_t> result(n, 0), seen(n, 0);
    std::vector<std::uint32_t> plateau;
    plateau.reserve(1024);
    for (std::size_t start = 0; start < n; ++start) {
        if (seen[start]) continue;
        const T v = values[start];
        bool extreme = true;
        plateau.clear();
        plateau.push_back(static_cast<std::uint32_t>(start));
        seen[start] = 1;
        for (std::size_t next = 0; next < plateau.size(); ++next) {
            const std::uint32_t i = plateau[next];
            const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
            for (const auto& [dx, dy] : offsets) {
                const int qx = x + dx, qy = y + dy;
                if (qx < 0 || qx >= w || qy < 0 || qy >= h) continue;
                const std::uint32_t q = static_cast<std::uint32_t>(qy) * w + qx;
                const T u = values[q];
                if (Max ? u > v : u < v) extreme = false;
                if (u == v && !seen[q]) {
                    seen[q] = 1;
                    plateau.push_back(q);
                }
            }
        }
        if (extreme)
            for (std::uint32_t i : plateau) result[i] = 1;
    }
    return result;
}

}  // namespace qel_test
