// A plain reference for the Otsu threshold of sorted pixel values, for the tests and the
// benchmark: a sorted copy (std::sort), the sum, and one scan of every split with the criterion
// n0·n1·(m1 - m0)² in double; the value just above the first best split, 0 when none has two
// non-empty classes. For values without NaN.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qel_test {

template <class T>
T PixelOtsuReference(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    double s = 0.0, s0 = 0.0, best = 0.0;
    for (const T x : v) s += static_cast<double>(x);
    T result = 0;
    const std::size_t n = v.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) {
            const double m0 = s0 / double(i), m1 = (s - s0) / double(n - i);
            const double j = double(i) * double(n - i) * ((m1 - m0) * (m1 - m0));
            if (j > best) best = j, result = v[i];
        }
        s0 += static_cast<double>(v[i]);
    }
    return result;
}

}  // namespace qel_test
