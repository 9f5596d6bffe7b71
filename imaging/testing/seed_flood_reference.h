// A plain reference for the seed floods of the reflection family (reflections/seed_reflections.h,
// reflections/local_sort.h), written straight from their rules on a vector of grey values: a
// binary heap keyed by grey value and push order stands in for the level queue, a framed grid
// of ints for the label image, and every measure is recomputed from the queue as it stands.
// Seeds of equal grey value are taken in raster order (the library's order among them is free),
// so results agree wherever the seed values are distinct.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <queue>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace qel_test::seed_flood {

enum class Op { R2, R3, R4, R5, R6, R7, R8, R9 };

class Flood {
public:
    // The label grid of w x h pixels framed by one cell (frame value); with shrink the image's
    // outer ring is frame too (the flood's region is the image shrunk by one).
    Flood(int w, int h, const std::vector<int>& grey, int frame, bool shrink = false)
        : m_W(w), m_H(h), m_Grey(grey), m_Lab(std::size_t(w + 2) * (h + 2), frame) {
        const int b = shrink ? 1 : 0;
        for (int y = b; y < h - b; ++y)
            for (int x = b; x < w - b; ++x) m_Lab[Cell(x, y)] = 0;
    }

    int Cell(int x, int y) const { return (y + 1) * (m_W + 2) + x + 1; }
    int X(int c) const { return c % (m_W + 2) - 1; }
    int Y(int c) const { return c / (m_W + 2) - 1; }
    int& Lab(int c) { return m_Lab[c]; }
    int Grey(int c) const { return m_Grey[std::size_t(Y(c)) * m_W + X(c)]; }
    int Pixel(int x, int y) const { return m_Grey[std::size_t(y) * m_W + x]; }
    // The 8 neighbours: row above left to right, left, right, row below left to right.
    std::vector<int> Neighbours(int c) const {
        const int s = m_W + 2;
        return {c - s - 1, c - s, c - s + 1, c - 1, c + 1, c + s - 1, c + s, c + s + 1};
    }
    // The 3 x 3 maximum (over the pixels that exist) minus the pixel.
    int Contrast(int c) const {
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = X(c) + dx, y = Y(c) + dy;
                if (x >= 0 && y >= 0 && x < m_W && y < m_H) best = std::max(best, Pixel(x, y));
            }
        return best - Grey(c);
    }

    // The queue: highest grey first, then the oldest.
    void Push(int c) {
        m_Heap.push_back({Grey(c), -m_Order++, c});
        std::push_heap(m_Heap.begin(), m_Heap.end());
    }
    bool Empty() const { return m_Heap.empty(); }
    int Front() const { return std::get<2>(m_Heap.front()); }
    void Pop() {
        std::pop_heap(m_Heap.begin(), m_Heap.end());
        m_Heap.pop_back();
    }
    std::vector<int> Queued() const {
        std::vector<int> v;
        for (const auto& e : m_Heap) v.push_back(std::get<2>(e));
        return v;
    }
    // The front pixel becomes a member and its free neighbours are queued; returns it.
    int TakeMember() {
        const int e = Front();
        Pop();
        m_Lab[e] = -2;
        for (int k : Neighbours(e))
            if (m_Lab[k] == 0) m_Lab[k] = -1, Push(k);
        return e;
    }
    // Over the queued pixels q and their neighbours r: free r add grey(q) - grey(r), members
    // grey(r) - grey(q); {sum, count}.
    std::pair<long long, long long> Rim() {
        long long sum = 0, count = 0;
        for (int q : Queued())
            for (int r : Neighbours(q)) {
                if (m_Lab[r] == 0) sum += Grey(q) - Grey(r), ++count;
                if (m_Lab[r] == -2) sum += Grey(r) - Grey(q), ++count;
            }
        return {sum, count};
    }
    void Drain() {
        for (int c : Queued()) m_Lab[c] = 0;
        m_Heap.clear();
    }

    // Regional maxima (8-connected plateaus without a higher neighbour), raster order.
    std::vector<int> Maxima() const {
        std::vector<int> out;
        std::vector<char> seen(m_Lab.size(), 0), top(m_Lab.size(), 0);
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; ++x) {
                const int c0 = Cell(x, y);
                if (seen[c0]) continue;
                std::vector<int> plateau{c0}, stack{c0};
                seen[c0] = 1;
                bool isTop = true;
                while (!stack.empty()) {
                    const int c = stack.back();
                    stack.pop_back();
                    for (int n : Neighbours(c)) {
                        const int nx = X(n), ny = Y(n);
                        if (nx < 0 || ny < 0 || nx >= m_W || ny >= m_H) continue;
                        if (Grey(n) > Grey(c)) isTop = false;
                        if (Grey(n) == Grey(c) && !seen[n]) {
                            seen[n] = 1;
                            plateau.push_back(n);
                            stack.push_back(n);
                        }
                    }
                }
                if (isTop)
                    for (int c : plateau) top[c] = 1;
            }
        for (int y = 0; y < m_H; ++y)
            for (int x = 0; x < m_W; ++x)
                if (top[Cell(x, y)]) out.push_back(Cell(x, y));
        return out;
    }
    // The maxima inside the flood's region, by decreasing grey value.
    std::vector<int> SortedSeeds() const {
        std::vector<int> s;
        for (int c : Maxima())
            if (m_Lab[c] == 0) s.push_back(c);
        std::stable_sort(s.begin(), s.end(), [&](int a, int b) { return Grey(a) > Grey(b); });
        return s;
    }

    // The labels of the region's pixels in raster order (frame cells of a shrunk flood too).
    std::vector<int> Labels(bool shrink = false) const {
        std::vector<int> v;
        const int b = shrink ? 1 : 0;
        for (int y = b; y < m_H - b; ++y)
            for (int x = b; x < m_W - b; ++x) v.push_back(m_Lab[Cell(x, y)]);
        return v;
    }

private:
    int m_W, m_H;
    std::vector<int> m_Grey;
    std::vector<int> m_Lab;
    std::vector<std::tuple<int, int, int>> m_Heap;
    int m_Order = 0;
};

inline std::vector<int> Growing10(int w, int h, const std::vector<int>& grey, double maxStep,
                                  double maxSeedDiff) {
    Flood f(w, h, grey, -100);
    int label = 1;
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        f.Push(s);
        f.Lab(s) = label;
        while (!f.Empty()) {
            const int e = f.Front();
            f.Pop();
            for (int k : f.Neighbours(e))
                if (f.Lab(k) == 0 && std::abs(f.Grey(e) - f.Grey(k)) <= maxStep &&
                    std::abs(f.Grey(s) - f.Grey(k)) <= maxSeedDiff) {
                    f.Lab(k) = label;
                    f.Push(k);
                }
        }
        ++label;
    }
    return f.Labels();
}

// The best-point growths (R2 to R5), printing as they do.
inline std::vector<int> BestPoint(int w, int h, const std::vector<int>& grey, Op op, double minimum,
                                  double minDiff, int maxSize, std::ostream& out) {
    const bool contrastOp = op == Op::R2 || op == Op::R3;
    Flood f(w, h, grey, contrastOp ? -1 : -100);
    const std::vector<int> seeds = f.SortedSeeds();
    int label = 1;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const int s = seeds[i];
        if (f.Lab(s) != 0) continue;
        f.Push(s);
        f.Lab(s) = op == Op::R5 ? -2 : -1;
        std::vector<int> members;
        double best = 0, bestDiff = 0, mg = 0, es = 0;
        long long m = 0, bestM = 0, bestCnt = 0, en = 0;
        bool accepted = false;
        while (maxSize > 0 && !f.Empty()) {
            const int e = f.Front();
            f.Pop();
            if (op == Op::R5 && f.Lab(e) == -1) f.Lab(e) = -2;
            for (int k : f.Neighbours(e)) {
                const int l = f.Lab(k);
                if (l == 0 && (!contrastOp || f.Grey(k) <= f.Grey(s))) {
                    f.Lab(k) = -1;
                    f.Push(k);
                    if (op == Op::R4) ++en, es += f.Grey(e) - f.Grey(k);
                } else if (op == Op::R4 && l == -1) {
                    ++en, es += f.Grey(e) - f.Grey(k);
                } else if (op == Op::R4 && l == -2) {
                    --en, es -= f.Grey(e) - f.Grey(k);
                } else if (op == Op::R5 && l <= -2 && l >= -9) {
                    --f.Lab(k), --f.Lab(e);
                    if (f.Lab(k) == -10) f.Lab(k) = -11;
                }
            }
            members.push_back(e);
            ++m;
            mg += f.Grey(e);
            if (op == Op::R4) f.Lab(e) = -2;
            // Sums over the queue and the members as they stand.
            const std::vector<int> queued = f.Queued();
            long long q = queued.size(), g = 0, c = 0, bn = 0, bs = 0;
            for (int x : queued) g += f.Grey(x), c += f.Contrast(x);
            for (int x : members)
                if (f.Lab(x) > -10) ++bn, bs += f.Grey(x);
            const double gq = double(g) / double(std::max(1LL, q));
            double M = 0;
            if (contrastOp) M = double(c) / double(q);
            if (op == Op::R4) M = es / double(en);
            if (op == Op::R5) M = double(bs) / double(std::max(1LL, bn)) - gq;
            const double diff = mg / double(m) - gq;
            if (op == Op::R4 && i == 7) out << "(" << 7 << "->" << M << "," << diff << ")\n";
            if (M > best && (op == Op::R2 || diff >= minDiff)) {
                best = M, bestM = m, bestCnt = q, bestDiff = diff;
            } else if (best >= minimum && m - bestM >= bestCnt) {
                accepted = true;
                break;
            }
            if (m >= maxSize) break;
        }
        for (long long j = 0; j < (long long)members.size(); ++j)
            f.Lab(members[j]) = accepted && j < bestM ? label : 0;
        if (accepted) {
            if (op == Op::R2)
                out << "(" << label << "," << best << ")";
            else
                out << "(" << i << ":" << label << "," << best << "," << bestDiff << ")\n";
            ++label;
        }
        f.Drain();
    }
    return f.Labels();
}

// The full-size growths (R6 to R9) on the shrunk region for R6 to R8.
inline std::vector<int> FullSize(int w, int h, const std::vector<int>& grey, Op op, double minimum,
                                 int maxSize) {
    const bool shrink = op != Op::R9;
    Flood f(w, h, grey, -100, shrink);
    int label = 1;
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        f.Push(s);
        f.Lab(s) = -2;
        std::vector<int> members;
        double best = op == Op::R9 ? -1e99 : 0;
        long long bestM = 0;
        while ((long long)members.size() < maxSize && !f.Empty()) {
            members.push_back(f.TakeMember());
            std::vector<int> con;
            for (int q : f.Queued()) con.push_back(f.Contrast(q));
            const auto [sum, count] = f.Rim();
            std::sort(con.begin(), con.end());
            double M;
            bool has = !con.empty();
            if (op == Op::R6) has = true, M = con.empty() ? 255 : con.front();
            if (op == Op::R7 && has) {
                long long t = 0;
                for (int v : con) t += v;
                M = double(t) / double(con.size());
            }
            if (op == Op::R8 && has) M = con[(con.size() - 1) / 2];
            if (op == Op::R9) has = count > 0, M = double(sum) / double(count);
            if (has && M > best) best = M, bestM = (long long)members.size();
        }
        const bool accepted = !(best < minimum);
        for (long long j = 0; j < (long long)members.size(); ++j)
            f.Lab(members[j]) = accepted && j < bestM ? label : 0;
        if (accepted) ++label;
        f.Drain();
    }
    return f.Labels(shrink);
}

// The raster-order reflections, cut where the members split best into a bright and a dark part.
inline std::vector<int> Reflections(int w, int h, const std::vector<int>& grey, int maxDrop,
                                    int maxSize, std::ostream& out) {
    Flood f(w, h, grey, -1);
    const std::vector<int> maxima = f.Maxima();
    const std::set<int> seeds(maxima.begin(), maxima.end());
    int label = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int s = f.Cell(x, y);
            if (!seeds.count(s) || f.Grey(s) <= 50 || f.Lab(s) != 0) continue;
            f.Push(s);
            f.Lab(s) = -1;
            std::vector<int> members;
            double sum = 0;
            while ((int)members.size() < maxSize && !f.Empty()) {
                const int e = f.Front();
                const int n = (int)members.size();
                if (n > 0 && sum / n - f.Grey(e) > maxDrop) break;
                f.Pop();
                sum += f.Grey(e);
                for (int k : f.Neighbours(e))
                    if (f.Lab(k) == 0) f.Lab(k) = -1, f.Push(k);
                members.push_back(e);
            }
            const long long m = (long long)members.size();
            long long total = 0, cum = 0, bestIdx = -1;
            for (int e : members) total += f.Grey(e);
            double bestD = 0, bestScore = 0;
            for (long long i = 0; i < m; ++i) {
                cum += f.Grey(members[i]);
                const double d = double(cum) / double(i + 1) - double(total - cum) / double(m - i);
                const double score = (double(m - i) / m) * (double(i + 1) / m) * d * d;
                if (score > bestScore) bestIdx = i, bestD = d, bestScore = score;
            }
            const bool accepted = bestD > 50.0;
            if (!accepted) out << "No reflejo por " << bestD << " " << bestScore << "\n";
            for (long long i = 0; i < m; ++i)
                f.Lab(members[i]) = accepted && i <= bestIdx ? label : 0;
            if (accepted) ++label;
            f.Drain();
        }
    return f.Labels();
}

// The min-max gradient: each seed's region painted with its height above the ground.
inline std::vector<int> MinMaxGradient(int w, int h, const std::vector<int>& grey, int maxSize) {
    Flood f(w, h, grey, -100);
    for (int s : f.SortedSeeds()) {
        if (f.Lab(s) != 0) continue;
        f.Push(s);
        f.Lab(s) = -2;
        std::vector<int> members;
        long long best = -1, bestM = 0;
        while ((long long)members.size() < maxSize && !f.Empty()) {
            members.push_back(f.TakeMember());
            const auto [sum, count] = f.Rim();
            if (count == 0) continue;
            const double M = double(sum) / double(count);
            if (M > double(best)) best = (long long)M, bestM = (long long)members.size();
        }
        int outer = -1;
        for (int q : f.Queued())
            for (int r : f.Neighbours(q))
                if (f.Lab(r) == 0) outer = std::max(outer, f.Grey(r));
        for (long long j = 0; j < (long long)members.size(); ++j)
            f.Lab(members[j]) = j < bestM ? f.Grey(s) - outer : 0;
        f.Drain();
    }
    return f.Labels();
}

}  // namespace qel_test::seed_flood
