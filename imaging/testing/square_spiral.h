// A one-pixel-wide square spiral for the tests and benchmarks of operations that walk or eat thin
// curves: on an n x n picture from the top-left corner, clockwise and inwards, with one-pixel
// gaps between its turns (n = 251 holds 31,751 pixels; 1001: about n^2 / 2).
#pragma once

#include <cstddef>
#include <vector>

namespace qel_test {

// n x n values, 1 on the spiral and 0 elsewhere, x fastest.
template <class T>
std::vector<T> SquareSpiral(int n) {
    std::vector<T> b(std::size_t(n) * n, T(0));
    const auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < n && y < n; };
    const auto drawn = [&](int x, int y) { return in(x, y) && b[std::size_t(y) * n + x] != T(0); };
    const int dx[4] = {1, 0, -1, 0}, dy[4] = {0, 1, 0, -1};
    int x = 0, y = 0, d = 0, stuck = 0;
    b[0] = T(1);
    while (stuck < 2) {
        const int ax = x + dx[d], ay = y + dy[d];
        if (in(ax, ay) && !drawn(ax, ay) && !drawn(ax + dx[d], ay + dy[d])) {
            x = ax, y = ay, stuck = 0;
            b[std::size_t(y) * n + x] = T(1);
            // Turn before the border ahead, or one short of a turn drawn already.
            const int cx = x + dx[d], cy = y + dy[d];
            if (!in(cx, cy) || drawn(cx + dx[d], cy + dy[d])) d = (d + 1) % 4;
        } else {
            d = (d + 1) % 4;
            ++stuck;
        }
    }
    return b;
}

}  // namespace qel_test
