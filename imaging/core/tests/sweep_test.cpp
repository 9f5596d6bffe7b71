// Every sweep kind, over one to five rasters, against an enumeration of the runs it must hand
// out, computed pixel by pixel from the rasters' address formula.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

namespace {

// One run as a sweep hands it out: the addresses it reports for each raster (run starts, run
// ends or reference pixels, by kind), raster 1's other end, the coordinates or direction, and
// for columns each raster's step along the column.
struct Run {
    // One address per raster, in raster order.
    std::vector<const void*> at;
    const void* other = nullptr;
    // dir is set only by serpentine sweeps, and x..c only by coordinate sweeps; the other kinds
    // leave them 0 on both sides of the comparison.
    int dir = 0, x = 0, y = 0, z = 0, t = 0, c = 0;
    // Byte distance from one pixel to the one below it, per raster, for column sweeps only.
    std::vector<std::int64_t> steps{};
    // EXPECT_EQ on vectors of runs needs member-wise equality.
    bool operator==(const Run&) const = default;
};

// Lets gtest print a mismatching run.
std::ostream& operator<<(std::ostream& os, const Run& r) {
    os << "{";
    for (const void* p : r.at) os << p << " ";
    for (std::int64_t step : r.steps) os << "step " << step << " ";
    return os << "| " << r.other << " dir " << r.dir << " (" << r.x << "," << r.y << "," << r.z
              << "," << r.t << "," << r.c << ")}";
}

const void* At(const QelRaster& r, std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t,
               int c) {
    // Box coordinates fit in int, so narrowing here loses nothing.
    return r.PixelAddress(int(x), int(y), int(z), int(t), c);
}

// The expected runs, pixel by pixel.

std::vector<Run> RowRuns(const QelRect& b, const std::vector<QelRaster>& r, bool coords) {
    std::vector<Run> runs;
    // Empty boxes always store X as 0..-1, so testing X alone catches every empty box.
    if (b.BeginX > b.EndX) return runs;
    // Channels are outermost, then t, z and y; each run spans a row from BeginX, and other is
    // raster 1's row end at EndX. Only raster 1's channel count bounds c; extra channels in the
    // other rasters are not visited.
    for (int c = 0; c < r[0].GetCSz(); ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int y = b.BeginY; y <= b.EndY; ++y) {
                    Run run;
                    for (const QelRaster& k : r) run.at.push_back(At(k, b.BeginX, y, z, t, c));
                    run.other = At(r[0], b.EndX, y, z, t, c);
                    if (coords) run.x = b.BeginX, run.y = y, run.z = z, run.t = t, run.c = c;
                    runs.push_back(run);
                }
    return runs;
}

std::vector<Run> ColumnRuns(const QelRect& b, const std::vector<QelRaster>& r) {
    std::vector<Run> runs;
    if (b.BeginX > b.EndX) return runs;
    for (int c = 0; c < r[0].GetCSz(); ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int x = b.BeginX; x <= b.EndX; ++x) {
                    Run run;
                    for (const QelRaster& k : r) {
                        run.at.push_back(At(k, x, b.BeginY, z, t, c));
                        // Line length in pixels times pixel bytes: for a 10-wide Real raster, 10*8
                        // = 80.
                        run.steps.push_back(k.GetLineSz() * k.GetPixSz());
                    }
                    run.other = At(r[0], x, b.EndY, z, t, c);
                    runs.push_back(run);
                }
    return runs;
}

// Each raster walks backwards from its own last channel.
std::vector<Run> BackRuns(const QelRect& b, const std::vector<QelRaster>& r) {
    std::vector<Run> runs;
    if (b.BeginX > b.EndX) return runs;
    // Channel i counts down separately per raster: with raster 1 having 2 channels and raster 2
    // having 3, i = 0 pairs channel 1 of raster 1 with channel 2 of raster 2.
    for (int i = 0; i < r[0].GetCSz(); ++i)
        for (int t = b.EndT; t >= b.BeginT; --t)
            for (int z = b.EndZ; z >= b.BeginZ; --z)
                for (int y = b.EndY; y >= b.BeginY; --y) {
                    Run run;
                    for (const QelRaster& k : r)
                        run.at.push_back(At(k, b.EndX, y, z, t, k.GetCSz() - 1 - i));
                    run.other = At(r[0], b.BeginX, y, z, t, r[0].GetCSz() - 1 - i);
                    runs.push_back(run);
                }
    return runs;
}

// Each plane as a zigzag: the reference pixel is the plane's first pixel, then the last pixel
// visited, one row above the run.
std::vector<Run> SerpentineRuns(const QelRect& b, const std::vector<QelRaster>& r) {
    std::vector<Run> runs;
    if (b.BeginX > b.EndX) return runs;
    for (int c = 0; c < r[0].GetCSz(); ++c)
        for (int t = b.BeginT; t <= b.EndT; ++t)
            for (int z = b.BeginZ; z <= b.EndZ; ++z)
                for (int y = b.BeginY; y <= b.EndY; ++y) {
                    // i restarts at 0 in every plane and channel, so each plane opens with a first
                    // row again.
                    const int i = y - b.BeginY;
                    Run run;
                    // Row 0 runs right, and later rows alternate: odd rows run left, even rows run
                    // right.
                    run.dir = i == 0 ? QelCSFirstRow : i % 2 ? QelCSLeft : QelCSRight;
                    // An odd row follows a row that ended at EndX, so its reference is (EndX,
                    // y-1); an even row follows one that ended at BeginX.
                    const int refX = i == 0 || i % 2 == 0 ? b.BeginX : b.EndX;
                    const int refY = i == 0 ? y : y - 1;
                    for (const QelRaster& k : r) run.at.push_back(At(k, refX, refY, z, t, c));
                    // Where the row itself ends: BeginX for a leftward row, EndX otherwise.
                    run.other = At(r[0], i % 2 ? b.BeginX : b.EndX, y, z, t, c);
                    runs.push_back(run);
                }
    return runs;
}

// The runs a sweep hands out, read through the kind's accessors.

template <int N, class S>
std::vector<const void*> Starts(const S& s) {
    // Each sweep of N rasters has getters only up to N, so the higher ones must be excluded at
    // compile time.
    std::vector<const void*> v{s.GetStart1()};
    if constexpr (N >= 2) v.push_back(s.GetStart2());
    if constexpr (N >= 3) v.push_back(s.GetStart3());
    if constexpr (N >= 4) v.push_back(s.GetStart4());
    if constexpr (N >= 5) v.push_back(s.GetStart5());
    return v;
}

template <int N>
Run Read(const detail::RowSweep<N>& s) {
    // Run's remaining fields stay 0, which is what RowRuns gives when coords is false.
    return {Starts<N>(s), s.GetEnd1()};
}

template <int N>
Run Read(const detail::ColumnSweep<N>& s) {
    Run run{Starts<N>(s), s.GetEnd1()};
    run.steps.push_back(s.GetStep1());
    if constexpr (N >= 2) run.steps.push_back(s.GetStep2());
    if constexpr (N >= 3) run.steps.push_back(s.GetStep3());
    if constexpr (N >= 4) run.steps.push_back(s.GetStep4());
    return run;
}

template <int N>
Run Read(const detail::CoordSweep<N>& s) {
    return {Starts<N>(s), s.GetEnd1(), 0, s.GetX(), s.GetY(), s.GetZ(), s.GetT(), s.GetC()};
}

template <int N>
Run Read(const detail::BackSweep<N>& s) {
    std::vector<const void*> ends{s.GetEnd1()};
    if constexpr (N >= 2) ends.push_back(s.GetEnd2());
    if constexpr (N >= 3) ends.push_back(s.GetEnd3());
    if constexpr (N >= 4) ends.push_back(s.GetEnd4());
    return {ends, s.GetStart1()};
}

template <int N>
Run Read(const detail::SerpentineSweep<N>& s) {
    return {Starts<N>(s), s.GetEnd1(), s.GetDirection()};
}

template <class S>
bool Running(const S& s) {
    // Forward kinds mark the end by a null start.
    return s.GetStart1() != nullptr;
}
template <int N>
bool Running(const detail::BackSweep<N>& s) {
    return s.GetEnd1() != nullptr;
}
template <int N>
bool Running(const detail::SerpentineSweep<N>& s) {
    // A serpentine sweep marks the end only by its direction.
    return s.GetDirection() != QelCSFinished;
}

template <class S>
void Move(S& s) {
    s.Next();
}
template <int N>
void Move(detail::BackSweep<N>& s) {
    // Backward sweeps advance with Previous rather than Next.
    s.Previous();
}

template <template <int> class Kind, int N, std::size_t... I>
std::vector<Run> Sweep(const QelRoDRef& rod, const std::vector<QelRaster>& r,
                       std::index_sequence<I...>) {
    std::vector<Run> runs;
    // The first N rasters are passed as separate constructor arguments; the cap of 10000 runs
    // makes a sweep that never finishes fail the comparison instead of hanging.
    for (Kind<N> s(rod, r[I]...); Running(s) && runs.size() < 10000; Move(s))
        runs.push_back(Read(s));
    return runs;
}

// Rasters that hold a box, in the ways images hold them.
enum class Holder { Plain, Framed, ShiftedView, ChannelCut };

QelRaster MakeRaster(const QelRoDRef& rod, Holder holder, int csz, QelPixelType type) {
    // A framed raster over an empty box throws, so empty boxes always get a plain raster.
    if (rod.EmptyP()) return QelRaster(rod.RoD(), csz, type);  // no frame around nothing
    switch (holder) {
        case Holder::Plain:
            return QelRaster(rod.RoD(), csz, type);
        case Holder::Framed:
            // Margins differ per axis and side (2,1,1,0 before, 3,2,0,1 after), so lines are
            // longer than the box.
            return QelRaster(rod.RoD(), QelRect{2, 1, 1, 0, 3, 2, 0, 1}, csz, type);
        case Holder::ShiftedView: {
            // A block made for another box, relabelled so that it covers this one.
            QelRect moved = rod.Rect();
            const QelBasePoint<int> shift{100, -40, 7, 3};
            // X end gets one more than the shift, making each line one pixel longer than the box.
            moved.BeginX += shift.x, moved.EndX += shift.x + 1;
            moved.BeginY += shift.y, moved.EndY += shift.y;
            moved.BeginZ += shift.z, moved.EndZ += shift.z;
            moved.BeginT += shift.t, moved.EndT += shift.t;
            QelRaster r(moved, csz, type);
            // The block was labelled from begin+shift, and subtracting the shift makes the box's
            // own coordinates address it.
            r.SubMP(shift);
            return r;
        }
        case Holder::ChannelCut:
        default:
            // An outer raster with two extra channels is cut to channels 1..csz, so channel 0 is
            // not at the block's start.
            return QelRaster(QelRaster(rod.RoD(), QelRect{1, 0, 0, 0, 0, 1, 0, 0}, csz + 2, type),
                             1, csz);
    }
}

struct Case {
    const char* name;
    QelRect box;
    int channels;
};

const Case kCases[] = {
    {"empty", {0, 3, 0, 0, 9, 2, 0, 0}, 1},
    {"one pixel", {3, 4, 1, 2, 3, 4, 1, 2}, 1},
    {"one row", {-2, 5, 0, 0, 4, 5, 0, 0}, 2},
    {"one column", {3, 0, 0, 0, 3, 4, 0, 0}, 1},
    {"3x2 with two channels", {0, 0, 0, 0, 2, 1, 0, 0}, 2},
    {"four axes", {1, -2, 0, -1, 4, 1, 2, 0}, 3},
    {"one row per plane", {0, 7, -1, 0, 5, 7, 1, 1}, 2},
};

// Raster k gets kTypes[k], so raster 1 is always Byte and each raster has its own pixel size and
// steps.
const QelPixelType kTypes[] = {QelPixelType::Byte, QelPixelType::Real, QelPixelType::Short,
                               QelPixelType::Complex, QelPixelType::Long};

template <int N>
void CheckAll(const QelRoDRef& rod, const std::vector<QelRaster>& rasters, int maxN,
              const std::string& where) {
    SCOPED_TRACE(where + ", rasters " + std::to_string(N));
    // Each level uses the first N of the five rasters and then recurses with N+1 until N is 5.
    const std::vector<QelRaster> r(rasters.begin(), rasters.begin() + N);
    const QelRect b = rod.Rect();
    const auto seq = std::make_index_sequence<N>();
    EXPECT_EQ((Sweep<detail::RowSweep, N>(rod, r, seq)), RowRuns(b, r, false)) << "row sweep";
    // Column, coordinate and backward sweeps are checked up to four rasters, and serpentine up to
    // two.
    if constexpr (N <= 4) {
        EXPECT_EQ((Sweep<detail::ColumnSweep, N>(rod, r, seq)), ColumnRuns(b, r)) << "column sweep";
        EXPECT_EQ((Sweep<detail::CoordSweep, N>(rod, r, seq)), RowRuns(b, r, true))
            << "coordinate sweep";
        EXPECT_EQ((Sweep<detail::BackSweep, N>(rod, r, seq)), BackRuns(b, r)) << "backward sweep";
    }
    if constexpr (N <= 2) {
        EXPECT_EQ((Sweep<detail::SerpentineSweep, N>(rod, r, seq)), SerpentineRuns(b, r))
            << "serpentine sweep";
    }
    if constexpr (N < 5) CheckAll<N + 1>(rod, rasters, maxN, where);
}

TEST(QelGenericSweep, EveryKindVisitsTheRegionInItsOrder) {
    for (const Case& c : kCases)
        for (Holder holder :
             {Holder::Plain, Holder::Framed, Holder::ShiftedView, Holder::ChannelCut}) {
            const QelRoDRef rod(c.box);
            // Raster 1 uses the case's holder, and raster k uses holder (h+k)%4: for Framed,
            // rasters 2 to 5 are ShiftedView, ChannelCut, Plain and Framed. Rasters 2 and 4 get
            // one channel more.
            std::vector<QelRaster> rasters;
            // Raster 1 holds exactly the region's shape; the others are held another way and
            // have other pixel types and more channels, so each moves by its own steps.
            for (int k = 0; k < 5; ++k)
                rasters.push_back(MakeRaster(rod, k == 0 ? holder : Holder((int(holder) + k) % 4),
                                             c.channels + (k == 0 ? 0 : k % 2), kTypes[k]));
            CheckAll<1>(rod, rasters, 5,
                        std::string(c.name) + ", holder " + std::to_string(int(holder)));
        }
}

TEST(QelGenericSweep, EmptyRegionOrNoChannelFinishesAtOnce) {
    const QelRoDRef box(0, 0, 0, 0, 3, 3, 0, 0);
    QelRaster none(box.RoD(), 1, QelPixelType::Byte);
    // Zero channels leave nothing to visit even over a non-empty box.
    none.SetCSz(0);
    EXPECT_EQ(QelGenericSweep1(box, none).GetStart1(), nullptr);
    EXPECT_EQ(QelGenericInvSweep1(box, none).GetEnd1(), nullptr);
    EXPECT_EQ(QelGenericContinuousSweep1(box, none).GetDirection(), QelCSFinished);
    const QelRaster r(box.RoD(), 1, QelPixelType::Byte);
    // The empty region finishes at once as well.
    EXPECT_EQ(QelGenericSweepY1(QelEmptyRoD, r).GetStart1(), nullptr);
    EXPECT_EQ(QelGenericSweepCoords1(QelEmptyRoD, r).GetStart1(), nullptr);
}

TEST(QelGenericSweep, SerpentineOverThreeByThree) {
    // Three rows, 5..7, give first-row, left and right runs.
    const QelRoDRef box(5, 5, 0, 0, 7, 7, 0, 0);
    const QelRaster r(box.RoD(), 1, QelPixelType::Short);
    auto at = [&](int x, int y) { return r.PixelAddress(x, y, 0, 0, 0); };
    QelGenericContinuousSweep1 s(box, r);
    EXPECT_EQ(s.GetDirection(), QelCSFirstRow);
    EXPECT_EQ(s.GetStart1(), at(5, 5));
    EXPECT_EQ(s.GetEnd1(), at(7, 5));
    s.Next();
    EXPECT_EQ(s.GetDirection(), QelCSLeft);
    // A leftward run starts from the last pixel of the row above, (7,5), and ends at (5,6).
    EXPECT_EQ(s.GetStart1(), at(7, 5));
    EXPECT_EQ(s.GetEnd1(), at(5, 6));
    s.Next();
    EXPECT_EQ(s.GetDirection(), QelCSRight);
    EXPECT_EQ(s.GetStart1(), at(5, 6));
    EXPECT_EQ(s.GetEnd1(), at(7, 7));
    s.Next();
    EXPECT_EQ(s.GetDirection(), QelCSFinished);

    // Moving it once more is a failed check that changes nothing.
    KvRecordingBoxHandler boxes;
    // The handler records one report whose text names qelrodrect, and the direction stays
    // finished.
    s.Next();
    EXPECT_EQ(s.GetDirection(), QelCSFinished);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("qelrodrect"), std::string::npos);
}

TEST(QelGenericSweep, BoxHasNoBackwardCoordinateSweep) {
    const QelRoDRef box(0, 0, 0, 0, 2, 2, 0, 0);
    const QelRaster r(box.RoD(), 1, QelPixelType::Byte);
    KvRecordingBoxHandler boxes;
    // Construction alone records a report and leaves the sweep finished, with End1 null.
    QelGenericInvSweepCoords2 s(box, r, r);
    EXPECT_EQ(s.GetEnd1(), nullptr);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    s.Previous();
    // Each Previous records one more report.
    EXPECT_EQ(boxes.Boxes().size(), 2u);
}

// Blocks of more than 2 GiB: offsets that overflow 32 bits. The block is never touched.
TEST(QelGenericSweep, StepsBeyondTwoGigabytes) {
    alignas(16) static unsigned char fake[16];
    const QelRoDRef box(0, 0, 0, 0, 39999, 39999, 0, 0);
    const QelRaster r(box.RoD(), 1, QelPixelType::Complex, fake);
    const QelRoDRef last(39998, 39998, 0, 0, 39999, 39999, 0, 0);
    // Only the last two rows and columns of the 40000-wide block are swept.
    QelGenericSweep1 s(last, r);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(fake);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.GetStart1()),
              base + (39998ull * 40000 + 39998) * 16);
    s.Next();
    // One Next moves by one line, 40000*16 = 640000 bytes.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.GetStart1()),
              base + (39999ull * 40000 + 39998) * 16);
    s.Next();
    // After two rows the sweep finishes.
    EXPECT_EQ(s.GetStart1(), nullptr);
}

}  // namespace
