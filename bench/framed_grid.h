// The grids of the plain seeded-reflection loops: a side x side byte picture as ints in a grid
// framed by one cell (grey 0 there), and a label grid of the same shape whose frame cells hold
// the frame value and whose inner cells start at 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvbench {

struct FramedGrid {
    int w, s;
    std::vector<int> grey, lab;

    FramedGrid(int side, const std::vector<std::uint8_t>& g, int frame)
        : w(side), s(side + 2), grey(std::size_t(s) * s, 0), lab(std::size_t(s) * s, frame) {
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x) {
                grey[Cell(x, y)] = g[std::size_t(y) * w + x];
                lab[Cell(x, y)] = 0;
            }
    }
    std::size_t Cell(int x, int y) const { return std::size_t(y + 1) * s + x + 1; }
};

}  // namespace kvbench
