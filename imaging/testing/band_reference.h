// A plain reference for the grey-band seeded reflection (`QelSeedReflections2` of
// reflections/seeded_band.h), written on the plain flood of seed_flood_reference.h: the band is
// found again after every step by a breadth-first walk from the region over the free pixels, five
// steps deep, and its sums are taken over it afresh. The region's free neighbours are queued once
// each. It also writes what the watched seed (label 7) shows: its book's elements in page order,
// described as the recording display server does, and the lines printed. Seeds of equal grey
// value are taken in raster order, so results agree with the library wherever the seed values
// differ.
#pragma once

#include <algorithm>
#include <cstdio>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "imaging/ops/reflections/seeded_growth.h"
#include "imaging/testing/seed_flood_reference.h"
#include "imaging/testing/seeded_reference.h"

namespace qel_test::band {

// Count, sum and sum of squares of the grey values within chessboard distance 1 .. 5 of members,
// reached over free pixels.
struct Sums {
    double n = 0, s = 0, q = 0;
};
inline Sums BandSums(seed_flood::Flood& f, const std::vector<int>& members,
                     std::vector<int>& distance) {
    std::fill(distance.begin(), distance.end(), -1);
    std::deque<int> walk;
    for (int m : members) distance[m] = 0, walk.push_back(m);
    Sums b;
    while (!walk.empty()) {
        const int r = walk.front();
        walk.pop_front();
        if (distance[r] == 5) continue;
        for (int k : f.Neighbours(r)) {
            if (f.Lab(k) != 0 || distance[k] >= 0) continue;
            distance[k] = distance[r] + 1;
            const double g = f.Grey(k);
            b.n += 1, b.s += g, b.q += g * g;
            walk.push_back(k);
        }
    }
    return b;
}

inline std::string Line(const char* colour, double x0, double y0, double x1, double y1) {
    char text[128];
    std::snprintf(text, sizeof text, "line %s (%g,%g)-(%g,%g)", colour, x0, y0, x1, y1);
    return text;
}

inline seeded::Result Seeded2(int w, int h, const std::vector<int>& grey, int maxSize,
                              std::ostream& out) {
    seed_flood::Flood f(w, h, grey, 2147483647);
    seeded::Result r;
    std::vector<int> distance(std::size_t(w + 2) * (h + 2));
    int label = 1;
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        const bool watched = label == 7;
        if (watched)
            out << "Extender max (" << f.X(s) << ", " << f.Y(s) << ", 0, 0): " << f.Grey(s)
                << std::endl;
        std::vector<char> queued(distance.size(), 0);
        std::vector<int> members;
        std::vector<std::string> front, back;
        double sR = 0, qR = 0, best = -1.0, drop = 0.0, previous = 0.0;
        long long area = 0, bestArea = 0;
        int lowest = f.Grey(s), greyAtBest = 0, lowestSinceBest = 0;
        bool stopped = false;
        f.Push(s);
        queued[s] = 1;
        while (area < maxSize && !f.Empty()) {
            const int e = f.Front();
            f.Pop();
            const int g = f.Grey(e);
            f.Lab(e) = -1;
            members.push_back(e);
            sR += g, qR += double(g) * g, ++area;
            lowest = std::min(lowest, g);
            lowestSinceBest = std::min(lowestSinceBest, g);
            for (int k : f.Neighbours(e))
                if (f.Lab(k) == 0 && !queued[k]) queued[k] = 1, f.Push(k);
            const Sums b = BandSums(f, members, distance);
            const double c = QelPopulationContrast(double(area), sR, qR, b.n, b.s, b.q);
            if (watched) {
                back.push_back(seeded::Marker(2, "008000", double(area), c));
                back.push_back(seeded::Marker(2, "FF0000", double(area), g));
                back.push_back(seeded::Marker(3, "008080", double(area), lowest));
                if (area > 1) front.push_back(Line("00C800", double(area - 1), previous, area, c));
            }
            previous = c;
            if (c < best) {
                drop += best - c;
                if (drop >= 80.0) stopped = true;
                continue;
            }
            if (watched && drop > 0) {
                back.push_back(seeded::Marker(3, "FF0080", double(bestArea), best));
                out << "(" << bestArea << "," << area - bestArea << "," << drop << ","
                    << greyAtBest - lowestSinceBest << ")";
            }
            drop = 0.0;
            if (!stopped) best = c, bestArea = area, greyAtBest = lowestSinceBest = g;
        }
        if (watched) {
            out << drop << " ";
            back.push_back(seeded::Marker(5, "0000FF", double(bestArea), best));
            r.markers.assign(front.rbegin(), front.rend());
            r.markers.insert(r.markers.end(), back.begin(), back.end());
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            f.Lab(members[i]) = (long long)i < bestArea ? label : 0;
        f.Drain();
        ++label;
    }
    r.labels = f.Labels();
    return r;
}

}  // namespace qel_test::band
