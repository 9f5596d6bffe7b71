// Small bool pictures for the distance tests: from rows of text ('#' true), from a list of true
// pixels, and back to text; counts of a long image as digits.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"

namespace distance_test {

inline QelImage<QelBool> Picture(const std::vector<std::string>& rows) {
    qel_test::Pixels<QelBool> p;
    for (const std::string& r : rows)
        for (char ch : r) p.push_back(ch == '#');
    return qel_test::Image<QelBool>(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
                                    1, p);
}

// A w x h picture over the box from (x0, y0), true at the listed (x, y).
inline QelImage<QelBool> Sites(int w, int h, const std::vector<std::pair<int, int>>& sites,
                               int x0 = 0, int y0 = 0) {
    qel_test::Pixels<QelBool> p(std::size_t(w) * h, 0);
    for (auto [x, y] : sites) p[std::size_t(y - y0) * w + (x - x0)] = 1;
    return qel_test::Image<QelBool>(w, h, 1, p, x0, y0);
}

inline std::vector<std::string> Text(const QelImage<QelBool>& image) {
    const QelRect b = image.GetRoD().Rect();
    std::vector<std::string> rows;
    for (int y = b.BeginY; y <= b.EndY; ++y) {
        std::string r;
        for (int x = b.BeginX; x <= b.EndX; ++x) r += image(x, y, 0, 0, 0) ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

// Each row of a long image's box as digits ('0' + value), '.' for 0.
inline std::vector<std::string> Counts(const QelImage<QelLong>& image) {
    const QelRect b = image.GetRoD().Rect();
    std::vector<std::string> rows;
    for (int y = b.BeginY; y <= b.EndY; ++y) {
        std::string r;
        for (int x = b.BeginX; x <= b.EndX; ++x) {
            const QelLong v = image(x, y, 0, 0, 0);
            r += v == 0 ? '.' : char('0' + v);
        }
        rows.push_back(r);
    }
    return rows;
}

}  // namespace distance_test
