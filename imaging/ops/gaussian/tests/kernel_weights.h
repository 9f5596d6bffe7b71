// Kernel weights rounded to six places, as the kernels' facts are given.
#pragma once

#include <cmath>
#include <vector>

inline std::vector<double> Rounded(const std::vector<double>& v) {
    std::vector<double> out;
    for (double w : v) out.push_back(std::round(w * 1e6) / 1e6 + 0.0);
    return out;
}
