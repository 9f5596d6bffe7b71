// Row alignment of printed-circuit boards: run lists, the two cost models, the search and the
// drawing of the winning rows.
#include "imaging/ops/inspection/pcb_compare.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/core/array.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/geometry/translate.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace {

using Runs = QelArray<QelLong>;

// A cost that no candidate may have: the best of a search starts here.
constexpr std::int64_t NoCost = 2147483647;

// Appends the transitions of n pixels whose first has column x0: each column whose value
// differs from the one before it (false before the first pixel), and the column after the last
// pixel when the row ends true.
void AppendRuns(const QelBool* p, std::int64_t n, std::int64_t x0, Runs& runs) {
    bool previous = false;
    for (std::int64_t i = 0; i < n; ++i) {
        if (p[i] != previous) {
            runs.Put(static_cast<QelLong>(x0 + i));
            previous = p[i];
        }
    }
    if (previous) runs.Put(static_cast<QelLong>(x0 + n));
}

// The run lists of every row of a binary image's first plane, channel 0, indexed by row: one
// counted block of arrays, all empty at first. Releases everything when it goes.
class RowRunTable {
public:
    explicit RowRunTable(const QelImage<QelBool>& image) {
        const QelRoDRef& rod = image.GetRoD();
        if (rod.EmptyP()) return;
        m_First = rod.BeginY();
        m_Rows = std::int64_t(rod.EndY()) - m_First + 1;
        m_Lists = static_cast<Runs*>(KvMAlloc(std::size_t(m_Rows) * sizeof(Runs)));
        std::memset(static_cast<void*>(m_Lists), 0, std::size_t(m_Rows) * sizeof(Runs));
        for (std::int64_t i = 0; i < m_Rows; ++i) new (&m_Lists[i]) Runs();
        try {
            const int z0 = rod.RoD().BeginZ(), t0 = rod.RoD().BeginT();
            QelGenericSweepCoords1 sweep(rod, image.GetRaster());
            for (; sweep.GetStart1(); sweep.Next()) {
                if (sweep.GetZ() != z0 || sweep.GetT() != t0 || sweep.GetC() != 0) continue;
                const auto* p = static_cast<const QelBool*>(sweep.GetStart1());
                AppendRuns(p, QelRunPixels<QelBool>(p, sweep.GetEnd1()), sweep.GetX(),
                           m_Lists[sweep.GetY() - m_First]);
            }
        } catch (...) {
            Release();
            throw;
        }
    }
    ~RowRunTable() { Release(); }
    RowRunTable(const RowRunTable&) = delete;
    RowRunTable& operator=(const RowRunTable&) = delete;

    const Runs& Row(int y) const { return m_Lists[y - m_First]; }

private:
    void Release() noexcept {
        for (std::int64_t i = 0; i < m_Rows; ++i) m_Lists[i].~Runs();
        KvFree(m_Lists);
        m_Lists = nullptr;
        m_Rows = 0;
    }

    Runs* m_Lists = nullptr;
    std::int64_t m_Rows = 0;
    int m_First = 0;
};

// The length of the symmetric difference of two run lists, the first moved by dx: a merge walk
// over their transitions, tracking whether each side is inside a run.
std::int64_t DifferingPixels(const Runs& a, std::int64_t dx, const Runs& b) {
    const QelLong* pa = a.GetStart();
    const QelLong* const ea = a.GetEnd();
    const QelLong* pb = b.GetStart();
    const QelLong* const eb = b.GetEnd();
    bool inA = false, inB = false;
    std::int64_t last = 0, sum = 0;
    while (pa != ea || pb != eb) {
        const std::int64_t xa = pa != ea ? *pa + dx : INT64_MAX;
        const std::int64_t xb = pb != eb ? *pb : INT64_MAX;
        const std::int64_t x = std::min(xa, xb);
        if (inA != inB) sum += x - last;
        if (xa == x) inA = !inA, ++pa;
        if (xb == x) inB = !inB, ++pb;
        last = x;
    }
    return sum;
}

void Check(bool ok, const char* condition, int line) {
    if (!ok) KvVerifyFun(condition, "pcb", line, nullptr);
}

// One map row: its prefix sums from column first to last (index 0 is column first).
struct MapRow {
    const QelLong* copper;
    const QelLong* subs;
    std::int64_t first, last;
};

// The map cost of a pattern row's runs moved by dx, clipped to the row's columns: substrate
// over the gaps, copper over the runs, each as a difference of prefix sums (the sum before the
// first column being 0). Checked: the consistency checks of the walk.
template <bool Checked>
std::int64_t MapCost(const Runs& runs, std::int64_t dx, const MapRow& m) {
    if (m.first > m.last) return 0;
    const std::int64_t end = m.last + 1;
    // Sum of prefix sums p over columns [a, b), b > a.
    const auto span = [&m](const QelLong* p, std::int64_t a, std::int64_t b) {
        const std::int64_t high = p[b - 1 - m.first];
        return a > m.first ? high - p[a - 1 - m.first] : high;
    };
    std::int64_t cost = 0;
    std::int64_t imX = m.first;
    const auto step = [&](std::int64_t mX0, std::int64_t mX1) {
        if constexpr (Checked) {
            Check(mX0 <= end, "mX0<=SubsDMap.EndX()+1", 1050);
            Check(mX1 <= end, "mX1<=SubsDMap.EndX()+1", 1051);
        }
        if (mX0 > imX) {
            const std::int64_t gap = span(m.subs, imX, mX0);
            if constexpr (Checked) {
                if (imX > m.first)
                    Check(gap >= 0, "SubsDMap(mX0-1,y0)-SubsDMap(imX-1,y0)>=0", 1059);
                else
                    Check(gap >= 0, "SubsDMap(mX0-1,y0)>=0", 1055);
            }
            cost += gap;
        }
        if (mX1 > mX0) {
            const std::int64_t run = span(m.copper, mX0, mX1);
            if constexpr (Checked) {
                if (mX0 > m.first)
                    Check(run >= 0, "CopperDMap(mX1-1,y0)-CopperDMap(mX0-1,y0)>=0", 1070);
                else
                    Check(run >= 0, "CopperDMap(mX1-1,y0)>=0", 1065);
            }
            cost += run;
        }
        imX = std::max(imX, mX1);
    };
    const QelLong* p = runs.GetStart();
    const QelLong* const e = runs.GetEnd();
    for (; p != e && imX <= m.last; p += 2) {
        const std::int64_t mX0 = std::clamp(p[0] + dx, m.first, end);
        const std::int64_t mX1 = std::clamp(p[1] + dx, m.first, end);
        if constexpr (Checked) {
            Check(mX0 <= end, "mX0<=SubsDMap.EndX()+1", 1044);
            Check(mX1 <= end, "mX1<=SubsDMap.EndX()+1", 1045);
        }
        step(mX0, mX1);
    }
    step(end, end);
    return cost;
}

// The window's best candidate for row y over the searched rows [first, last]: false when none
// wins (no candidate row, or every cost at or above the start value).
struct Best {
    int y = 0;
    int dx = 0;
};
template <class Cost>
bool Search(int y, const QelRect& window, int first, int last, const Cost& cost, Best& best) {
    const std::int64_t y0 = std::max<std::int64_t>(std::int64_t(y) + window.BeginY, first);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + window.EndY, last);
    std::int64_t lowest = NoCost;
    bool found = false;
    for (std::int64_t yc = y0; yc <= y1; ++yc) {
        for (std::int64_t dx = window.BeginX; dx <= window.EndX; ++dx) {
            const std::int64_t c = cost(static_cast<int>(yc), dx);
            if (c < lowest) {
                lowest = c;
                best = {static_cast<int>(yc), static_cast<int>(dx)};
                found = true;
            }
        }
    }
    return found;
}

// A row of the first plane of a region, over the given columns.
QelRoDRef RowRegion(const QelRoDRef& rod, std::int64_t x0, std::int64_t x1, int y) {
    const int bx = static_cast<int>(std::clamp<std::int64_t>(x0, INT32_MIN, INT32_MAX));
    const int ex = static_cast<int>(std::clamp<std::int64_t>(x1, INT32_MIN, INT32_MAX));
    const int z = rod.RoD().BeginZ(), t = rod.RoD().BeginT();
    return QelRoDRef(bx, y, z, t, ex, y, z, t);
}

// Draws channel 0 of the source moved by (dx, dy), seen over the row region, into channel 0 of
// the result.
template <class T>
void DrawMovedRow(QelImage<T>& result, const QelImage<T>& source, int dx, int dy,
                  const QelRoDRef& row) {
    const QelImage<T> moved = QelTranslate(source, dx, dy, 0, 0);
    const QelRoDRef seen = QelRoDIntersection(moved.GetRoD(), row);
    if (seen.EmptyP()) return;
    const QelImage<T> view(seen, moved.GetRaster());
    QelDrawImage(result, view.GetCSz() == 1 ? view : view.Channel(0), 0);
}

QelImage<QelBool> CompareByPixels(const QelImage<QelBool>& reference,
                                  const QelImage<QelBool>& target, const QelRect& window) {
    QelImage<QelBool> result(target.GetRoD(), 1, false);
    const QelRoDRef& rod = target.GetRoD();
    if (rod.EmptyP() || reference.GetRoD().EmptyP()) return result;
    const RowRunTable table(reference);
    const int first = reference.GetRoD().BeginY(), last = reference.GetRoD().EndY();
    const int z0 = rod.RoD().BeginZ(), t0 = rod.RoD().BeginT();
    Runs runs;
    QelGenericSweepCoords1 sweep(rod, target.GetRaster());
    for (; sweep.GetStart1(); sweep.Next()) {
        if (sweep.GetZ() != z0 || sweep.GetT() != t0 || sweep.GetC() != 0) continue;
        const auto* p = static_cast<const QelBool*>(sweep.GetStart1());
        const std::int64_t n = QelRunPixels<QelBool>(p, sweep.GetEnd1());
        runs.Clear();
        AppendRuns(p, n, sweep.GetX(), runs);
        const int y = sweep.GetY();
        Best best;
        const auto cost = [&](int yc, std::int64_t dx) {
            return DifferingPixels(runs, dx, table.Row(yc));
        };
        if (!Search(y, window, first, last, cost, best)) continue;
        DrawMovedRow(result, reference, -best.dx, y - best.y,
                     RowRegion(rod, sweep.GetX(), sweep.GetX() + n - 1, y));
    }
    return result;
}

// The maps' row r.
MapRow MapRowOf(const QelImage<QelLong>& copper, const QelImage<QelLong>& subs, int r) {
    const QelRoDRef& rod = subs.GetRoD();
    const int x0 = rod.BeginX(), z0 = rod.RoD().BeginZ(), t0 = rod.RoD().BeginT();
    return {&copper(x0, r, z0, t0, 0), &subs(x0, r, z0, t0, 0), x0, rod.EndX()};
}

void CheckSameMaps(const QelImage<QelLong>& copper, const QelImage<QelLong>& subs,
                   const char* name) {
    const QelRoDRef& c = copper.GetRoD();
    const QelRoDRef& s = subs.GetRoD();
    if (c.EmptyP() != s.EmptyP() || (!c.EmptyP() && c.Rect() != s.Rect()))
        throw KvException("%s: the cost maps differ", name);
}

// The inputs of PCBCompare4 to PCBCompare6.
struct MapInputs {
    const QelImage<QelByte>& inspected;
    const QelImage<QelLong>& copper;
    const QelImage<QelLong>& subs;
    const QelImage<QelBool>& pattern;
    const QelRect& window;
};

void CheckMapInputs(const MapInputs& in, const char* name) {
    CheckSameMaps(in.copper, in.subs, name);
    const QelRoDRef& i = in.inspected.GetRoD();
    const QelRoDRef& s = in.subs.GetRoD();
    if (i.EmptyP() || in.pattern.GetRoD().EmptyP()) return;
    if (s.EmptyP() || i.BeginY() < s.BeginY() || i.EndY() > s.EndY())
        throw KvException("%s: the cost maps do not cover the inspected image", name);
}

enum class Drawing { InspectedOnPattern, PatternRowOntoInspected };

// The rows y0..y1 of the pattern (PCBCompare4 to PCBCompare6): each searched over the
// inspected image's rows by map sums, the winner drawn as asked.
void AlignRowsByMaps(const MapInputs& in, QelImage<QelByte>& result, int y0, int y1,
                     Drawing drawing) {
    const QelRoDRef& prod = in.pattern.GetRoD();
    const QelRoDRef& irod = in.inspected.GetRoD();
    if (prod.EmptyP() || irod.EmptyP()) return;
    const int first = irod.BeginY(), last = irod.EndY();
    const int px0 = prod.BeginX(), pz = prod.RoD().BeginZ(), pt = prod.RoD().BeginT();
    const std::int64_t width = std::int64_t(prod.EndX()) - px0 + 1;
    const std::int64_t column0 = in.subs.GetRoD().BeginX();
    const std::int64_t row0 = std::int64_t(in.subs.GetRoD().BeginY()) - prod.BeginY();
    Runs runs;
    for (int py = y0; py <= y1; ++py) {
        runs.Clear();
        AppendRuns(&in.pattern(px0, py, pz, pt, 0), width, column0, runs);
        const std::int64_t yl = row0 + py;
        if (yl < INT32_MIN || yl > INT32_MAX) continue;
        const int y = static_cast<int>(yl);
        Best best;
        const auto cost = [&](int yc, std::int64_t dx) {
            return MapCost<false>(runs, dx, MapRowOf(in.copper, in.subs, yc));
        };
        if (!Search(y, in.window, first, last, cost, best)) continue;
        if (drawing == Drawing::InspectedOnPattern) {
            DrawMovedRow(
                result, in.inspected, -best.dx, y - best.y,
                RowRegion(result.GetRoD(), result.GetRoD().BeginX(), result.GetRoD().EndX(), y));
        } else if (irod.BeginY() <= y && y <= irod.EndY()) {
            DrawMovedRow(result, in.inspected, best.dx, best.y - y,
                         RowRegion(irod, std::int64_t(irod.BeginX()) + best.dx,
                                   std::int64_t(irod.EndX()) + best.dx, best.y));
        }
    }
}

QelImage<QelByte> CompareByMaps(const MapInputs& in, const char* name, Drawing drawing) {
    CheckMapInputs(in, name);
    QelImage<QelByte> result(in.pattern.GetRoD(), 1, QelByte(0));
    const QelRoDRef& prod = in.pattern.GetRoD();
    if (!prod.EmptyP()) AlignRowsByMaps(in, result, prod.BeginY(), prod.EndY(), drawing);
    return result;
}

}  // namespace

QelImage<QelBool> PCBCompare(const QelImage<QelBool>& reference, const QelImage<QelBool>& target,
                             const QelRect& window) {
    return CompareByPixels(reference, target, window);
}

QelImage<QelBool> PCBCompare2(const QelImage<QelBool>& reference, const QelImage<QelBool>& target,
                              const QelRect& window) {
    return CompareByPixels(reference, target, window);
}

QelImage<QelBool> PCBCompare3(const QelImage<QelBool>& pattern, const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelRect& window) {
    CheckSameMaps(CopperDMap, SubsDMap, "PCBCompare3");
    QelImage<QelBool> result(CopperDMap.GetRoD(), 1, false);
    const QelRoDRef& rod = result.GetRoD();
    if (rod.EmptyP() || pattern.GetRoD().EmptyP()) return result;
    const RowRunTable table(pattern);
    const int first = pattern.GetRoD().BeginY(), last = pattern.GetRoD().EndY();
    for (int y = rod.BeginY(); y <= rod.EndY(); ++y) {
        const MapRow row = MapRowOf(CopperDMap, SubsDMap, y);
        Best best;
        const auto cost = [&](int yc, std::int64_t dx) {
            return MapCost<true>(table.Row(yc), dx, row);
        };
        if (!Search(y, window, first, last, cost, best)) continue;
        DrawMovedRow(result, pattern, best.dx, y - best.y,
                     RowRegion(rod, rod.BeginX(), rod.EndX(), y));
    }
    return result;
}

QelImage<QelByte> PCBCompare4(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window) {
    return CompareByMaps({inspected, CopperDMap, SubsDMap, pattern, window}, "PCBCompare4",
                         Drawing::InspectedOnPattern);
}

QelImage<QelByte> PCBCompare5(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window) {
    return CompareByMaps({inspected, CopperDMap, SubsDMap, pattern, window}, "PCBCompare5",
                         Drawing::PatternRowOntoInspected);
}

void CTaskPCBCompare6::Execute() {
    const QelRoDRef& part = GetPart();
    if (part.EmptyP()) return;
    const QelRect w{BeginX, BeginY, 0, 0, EndX, EndY, 0, 0};
    AlignRowsByMaps({*inspected, *CopperDMap, *SubsDMap, *pattern, w}, *result, part.BeginY(),
                    part.EndY(), Drawing::InspectedOnPattern);
}

QelImage<QelByte> PCBCompare6(const QelImage<QelByte>& inspected,
                              const QelImage<QelLong>& CopperDMap,
                              const QelImage<QelLong>& SubsDMap, const QelImage<QelBool>& pattern,
                              const QelRect& window) {
    CheckMapInputs({inspected, CopperDMap, SubsDMap, pattern, window}, "PCBCompare6");
    QelImage<QelByte> result(pattern.GetRoD(), 1, QelByte(0));
    if (pattern.GetRoD().EmptyP()) return result;
    // Whole rows per task: a task owns every pixel of the rows it writes.
    QelRunTasks<CTaskPCBCompare6>(
        pattern.GetRoD(),
        [&](CTaskPCBCompare6& task) {
            task.BeginX = window.BeginX, task.BeginY = window.BeginY;
            task.EndX = window.EndX, task.EndY = window.EndY;
            task.result = &result, task.pattern = &pattern, task.SubsDMap = &SubsDMap;
            task.CopperDMap = &CopperDMap, task.inspected = &inspected;
        },
        QelPartCut::Horizontal);
    return result;
}
