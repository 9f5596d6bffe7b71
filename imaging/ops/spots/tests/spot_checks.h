// Plain references for the spot tests: neighbour offsets of a connectivity and the connected
// set of pixels at or beyond a level around a pixel, by a breadth-first walk over a vector.
#pragma once

#include <cstddef>
#include <functional>
#include <random>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"

namespace spot_test {

using Steps = std::vector<std::pair<int, int>>;

// The true pixels of a one-plane connectivity image as (dx, dy).
inline Steps StepsOf(const QelImage<QelBool>& con) {
    Steps steps;
    const QelRoDRef& r = con.GetRoD();
    for (int y = r.BeginY(); y <= r.EndY(); ++y)
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            if (con(x, y, 0, 0, 0)) steps.emplace_back(x, y);
    return steps;
}

// The pixels (indices of a w x h raster) connected to the starts through pixels that `in`
// accepts.
inline std::vector<char> Component(int w, int h, const Steps& steps, std::vector<int> starts,
                                   const std::function<bool(int)>& in) {
    std::vector<char> seen(static_cast<std::size_t>(w) * h, 0);
    std::vector<int> queue;
    for (int s : starts)
        if (!seen[s]) seen[s] = 1, queue.push_back(s);
    for (std::size_t i = 0; i < queue.size(); ++i) {
        const int x = queue[i] % w, y = queue[i] / w;
        for (auto [dx, dy] : steps) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const int j = ny * w + nx;
            if (seen[j] || !in(j)) continue;
            seen[j] = 1;
            queue.push_back(j);
        }
    }
    return seen;
}
inline std::vector<char> Component(int w, int h, const Steps& steps, int start,
                                   const std::function<bool(int)>& in) {
    return Component(w, h, steps, std::vector<int>{start}, in);
}

// Random pixels with many ties: integers 0..levels-1 (shifted below 0 for signed types).
template <class T>
std::vector<T> Plateaus(std::size_t n, int levels, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<T> out(n);
    const int shift = std::is_signed_v<T> ? levels / 2 : 0;
    for (auto& v : out) v = static_cast<T>(static_cast<int>(gen() % levels) - shift);
    return out;
}

}  // namespace spot_test
