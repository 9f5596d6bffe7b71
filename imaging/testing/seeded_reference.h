// A plain reference for the seeded reflections (reflections/seeded_reflections.h), written
// straight from their rules on the plain flood of seed_flood_reference.h: a window as a deque,
// every negative cell of the grid reset after each seed, the difference image rewritten from
// the labels. It also writes what the watched seed shows: the markers of its book, described as
// the recording display server does ("marker <shape> <size> <colour> (x,y)"), and the lines
// printed. Seeds of equal grey value are taken in raster order, so results agree with the
// library wherever the seed values differ.
#pragma once

#include <cmath>
#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/testing/seed_flood_reference.h"

namespace qel_test::seeded {

inline std::string Marker(int size, const char* colour, double x, double y) {
    char text[96];
    std::snprintf(text, sizeof text, "marker 7 %d %s (%g,%g)", size, colour, x, y);
    return text;
}

struct Result {
    std::vector<int> labels;
    std::vector<std::string> markers;  // the watched seed's book, in page order
};

// Variant 1: the watched label is 6.
inline Result Seeded1(int w, int h, const std::vector<int>& grey, int maxSize) {
    seed_flood::Flood f(w, h, grey, -100);
    Result r;
    int label = 1;
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        f.Push(s);
        f.Lab(s) = -2;
        std::vector<int> members;
        while ((long long)members.size() < maxSize && !f.Empty()) members.push_back(f.TakeMember());
        const long long count = (long long)members.size();
        double S = 0, Q = 0;
        for (int m : members) S += f.Grey(m), Q += double(f.Grey(m)) * f.Grey(m);
        double best = -1.0, sA = 0, qA = 0;
        long long cut = 0;
        for (long long i = 1; i < count; ++i) {
            const double g = f.Grey(members[i - 1]);
            sA += g, qA += g * g, S -= g, Q -= g * g;
            const double c = QelPopulationContrast(double(i), sA, qA, double(count - i), S, Q);
            if (c < best || std::isnan(c)) break;
            best = c, cut = i;
            if (label == 6) r.markers.push_back(Marker(1, "000000", double(i), c));
        }
        for (long long i = 0; i < count; ++i) f.Lab(members[i]) = i < cut ? label : 0;
        f.Drain();
        ++label;
    }
    r.labels = f.Labels();
    return r;
}

// Variants 3 (fixed false) and 4 (fixed true), watched label 1. Variant 4's labels come back
// negated where the region's best contrast is below 0.5.
inline Result Seeded34(int w, int h, const std::vector<int>& grey, int maxSize, bool fixed,
                       std::ostream& out) {
    seed_flood::Flood f(w, h, grey, 2147483647);
    Result r;
    std::vector<double> difference(std::size_t(w) * h, 0.0);
    long long window = fixed ? 100 : 8;
    int label = 1;
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        const bool watched = label == 1;
        if (watched && !fixed)
            out << "Extender max (" << f.X(s) << ", " << f.Y(s) << ", 0, 0): " << f.Grey(s)
                << std::endl;
        std::deque<std::pair<int, int>> win;
        std::vector<int> members;
        int m = f.Grey(s);
        double best = -1.0, drop = 0.0, sR = 0, qR = 0, sW = 0, qW = 0;
        long long bestArea = 0, area = 0;
        bool stopped = false;
        f.Push(s);
        while (area < maxSize && !f.Empty()) {
            const int e = f.Front();
            f.Pop();
            m = std::min(m, f.Grey(e));
            win.push_back({e, m});
            sW += m, qW += double(m) * m;
            f.Lab(e) = -2;
            if ((long long)win.size() > window) {
                const auto [o, mo] = win.front();
                win.pop_front();
                sW -= mo, qW -= double(mo) * mo, sR += mo, qR += double(mo) * mo;
                ++area;
                members.push_back(o);
                f.Lab(o) = -3;
                if (!fixed) window = std::max(window, (long long)std::trunc(4.0 * std::sqrt(area)));
            }
            for (int k : f.Neighbours(e))
                if (f.Lab(k) == 0) f.Lab(k) = -1, f.Push(k);
            const double c =
                QelPopulationContrast(double(area), sR, qR, double(win.size()), sW, qW);
            if (watched) r.markers.push_back(Marker(2, "008000", double(area), c));
            if (fixed) {
                if (c >= best)
                    best = c, bestArea = area;
                else if (c < 0.1 * best)
                    break;
            } else if (c >= best) {
                if (watched && drop > 0) {
                    r.markers.push_back(Marker(3, "FF0080", double(bestArea), best));
                    out << "(" << bestArea << "," << drop << ")";
                }
                drop = 0.0;
                if (!stopped) best = c, bestArea = area;
            } else {
                drop += best - c;
                if (drop >= 1e99) stopped = true;
            }
        }
        if (watched) r.markers.push_back(Marker(5, "0000FF", double(bestArea), best));
        if (!fixed) out << "<" << label << "," << best << "," << f.Grey(s) << ">";
        for (long long i = 0; i < bestArea; ++i) f.Lab(members[i]) = label;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int& l = f.Lab(f.Cell(x, y));
                if (l < 0) l = 0;
                if (l == label) difference[std::size_t(y) * w + x] = best;
            }
        f.Drain();  // the queue's cells are 0 already
        ++label;
    }
    r.labels = f.Labels();
    if (fixed)
        for (std::size_t i = 0; i < r.labels.size(); ++i)
            if (!(difference[i] >= 0.5)) r.labels[i] = -r.labels[i];
    return r;
}

}  // namespace qel_test::seeded
