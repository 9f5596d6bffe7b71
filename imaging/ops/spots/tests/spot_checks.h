// Plain references for the spot tests: neighbour offsets of a connectivity and the connected
// set of pixels at or beyond a level around a pixel, by a breadth-first walk over a vector.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"

#include <gtest/gtest.h>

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

// Peaks falling from top and valleys rising towards -top along one row: every valley makes a
// node over everything met before, a chain half as deep as the row is long.
template <class T>
QelImage<T> DeepRow(int n, int top) {
    std::vector<T> v(n);
    for (int x = 0; x < n; ++x) v[x] = static_cast<T>(x % 2 == 0 ? top - x / 2 : x / 2 - top);
    return QelImage<T>(QelRect{0, 0, 0, 0, n - 1, 0, 0, 0}, 1, v.data());
}

// Every label is the connected set, around any of its pixels, of the pixels at or beyond the
// set's own extreme value: the component of its node at its best level.
template <class T>
void ExpectComponents(const std::vector<T>& v, const std::vector<QelLong>& labels, int w, int h,
                      const QelImage<QelBool>& con, bool bright, const std::string& what) {
    const Steps steps = StepsOf(con);
    const QelLong k = *std::max_element(labels.begin(), labels.end());
    for (QelLong label = 1; label <= k; ++label) {
        std::vector<int> members;
        for (int i = 0; i < w * h; ++i)
            if (labels[i] == label) members.push_back(i);
        ASSERT_FALSE(members.empty()) << what << " label " << label;
        T level = v[members[0]];
        for (int i : members) level = bright ? std::min(level, v[i]) : std::max(level, v[i]);
        const auto set = Component(w, h, steps, members[0],
                                   [&](int j) { return bright ? v[j] >= level : v[j] <= level; });
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(set[i] != 0, labels[i] == label) << what << " label " << label << " at " << i;
    }
}

}  // namespace spot_test
