// Sweeps: walk every pixel of a region over one to five rasters in step, handing the pixels out
// as runs of adjacent pixels, each given by the address of its first and of its last pixel
// (inclusive) in every raster. The caller walks a run with its own pointer loop:
//
//     QelGenericSweep2 sweep(region, out, in);
//     for (; sweep.GetStart1(); sweep.Next()) {
//         auto* o = static_cast<float*>(sweep.GetStart1());
//         auto* i = static_cast<const float*>(sweep.GetStart2());
//         const std::ptrdiff_t n = QelRunPixels<float>(o, sweep.GetEnd1());
//         for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = 2 * i[k];
//     }
//
// (a pointer walked while it is at or before the run's end works too; a counted loop is the
// form compilers vectorise best).
//
// The sweep state below lives on the caller's stack; the sweeper that moves it from run to run
// is made by the region (so the sweep is as general as the regions) and owned by the state.
// Raster 1 leads: its channel count says how many channels are visited; every other raster
// starts at its own channel 0 (its last channel, walking backwards) and moves one channel per
// channel of raster 1. The sweep holds no reference: the caller keeps the region and the
// rasters alive, and every raster must hold every pixel of the region that is visited.
//
// Kinds, and the order of their runs:
//  - row (`QelGenericSweep1`..`5`): a run is a row, x from BeginX to EndX; rows by channel,
//    then t, z, y ascending.
//  - column (`QelGenericSweepY1`..`4`): a run is a column, y from BeginY to EndY, whose
//    pixels are `GetStep`k() bytes apart in raster k; channel, then t, z, x ascending.
//  - coordinate (`QelGenericSweepCoords1`..`4`): the row sweep, with the coordinates of each
//    run's first pixel.
//  - backward (`QelGenericInvSweep1`..`4`): the rows in reverse order, channels from the last;
//    each run is walked from `GetEnd`k() (at EndX) down to `GetStart1()` (at BeginX).
//  - backward coordinate (`QelGenericInvSweepCoords1`..`4`): declared only; no region has it.
//  - serpentine (`QelGenericContinuousSweep1`, `2`): each plane as one path of neighbouring
//    pixels, its rows alternately left to right and right to left (see `QelCSDirections`).
//
// A forward sweep is finished when `GetStart1()` is null, a backward one when `GetEnd1()` is
// null, a serpentine one when its direction is `QelCSFinished`. Moving to the next run costs a
// few comparisons and one addition per raster; the only allocation is the sweeper.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "imaging/core/raster.h"
#include "imaging/core/region.h"

// Where the current run of a serpentine sweep lies against its reference pixel.
enum QelCSDirections : std::int32_t {
    // The first row of a plane: from the reference pixel rightwards to the run end.
    QelCSFirstRow = 0,
    // From the pixel below the reference pixel (the last one visited) rightwards to the end.
    QelCSRight = 1,
    // From the pixel below the reference pixel (the last one visited) leftwards to the end.
    QelCSLeft = 2,
    QelCSFinished = 3,
};

// Pixels of type T in a run from its first to its last pixel, inclusive.
template <class T>
std::ptrdiff_t QelRunPixels(const void* first, const void* last) {
    return static_cast<const T*>(last) - static_cast<const T*>(first) + 1;
}

namespace detail {

// The sweepers, made by the region and owned by the sweep state; `Next` (or `Previous`) moves
// the state to its next run.
template <class Sweep>
class ForwardSweeper {
public:
    virtual ~ForwardSweeper() = default;
    virtual void Next(Sweep* sweep) = 0;
};
template <class Sweep>
class BackwardSweeper {
public:
    virtual ~BackwardSweeper() = default;
    virtual void Previous(Sweep* sweep) = 0;
};

// The region's sweepers set the states' fields through this.
struct SweepAccess;

// One raster argument per raster of the sweep.
template <class R>
concept SweptRaster = std::same_as<R, QelRaster>;

// Row sweep over N rasters.
template <int N>
class RowSweep {
    static_assert(1 <= N && N <= 5);

public:
    template <SweptRaster... R>
    RowSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.Sweep1(*this, rasters...);
        if constexpr (N == 2) rod.Sweep2(*this, rasters...);
        if constexpr (N == 3) rod.Sweep3(*this, rasters...);
        if constexpr (N == 4) rod.Sweep4(*this, rasters...);
        if constexpr (N == 5) rod.Sweep5(*this, rasters...);
    }
    template <SweptRaster... R>
    RowSweep(const QelRoDRef& rod, const R&... rasters) : RowSweep(rod.RoD(), rasters...) {}
    RowSweep(const RowSweep&) = delete;
    RowSweep& operator=(const RowSweep&) = delete;
    ~RowSweep() { delete m_Sweeper; }

    void* GetStart1() const { return m_Start[0]; }
    void* GetStart2() const requires(N >= 2) { return m_Start[1]; }
    void* GetStart3() const requires(N >= 3) { return m_Start[2]; }
    void* GetStart4() const requires(N >= 4) { return m_Start[3]; }
    void* GetStart5() const requires(N >= 5) { return m_Start[4]; }
    void* GetEnd1() const { return m_End1; }
    void Next() { m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    unsigned char* m_Start[N] = {};
    unsigned char* m_End1 = nullptr;
    ForwardSweeper<RowSweep>* m_Sweeper = nullptr;
};

// Column sweep over N rasters.
template <int N>
class ColumnSweep {
    static_assert(1 <= N && N <= 4);

public:
    template <SweptRaster... R>
    ColumnSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.SweepY1(*this, rasters...);
        if constexpr (N == 2) rod.SweepY2(*this, rasters...);
        if constexpr (N == 3) rod.SweepY3(*this, rasters...);
        if constexpr (N == 4) rod.SweepY4(*this, rasters...);
    }
    template <SweptRaster... R>
    ColumnSweep(const QelRoDRef& rod, const R&... rasters) : ColumnSweep(rod.RoD(), rasters...) {}
    ColumnSweep(const ColumnSweep&) = delete;
    ColumnSweep& operator=(const ColumnSweep&) = delete;
    ~ColumnSweep() { delete m_Sweeper; }

    void* GetStart1() const { return m_Start[0]; }
    void* GetStart2() const requires(N >= 2) { return m_Start[1]; }
    void* GetStart3() const requires(N >= 3) { return m_Start[2]; }
    void* GetStart4() const requires(N >= 4) { return m_Start[3]; }
    void* GetEnd1() const { return m_End1; }
    // Bytes between vertically adjacent pixels of raster k: the step along a column.
    std::int64_t GetStep1() const { return m_Step[0]; }
    std::int64_t GetStep2() const requires(N >= 2) { return m_Step[1]; }
    std::int64_t GetStep3() const requires(N >= 3) { return m_Step[2]; }
    std::int64_t GetStep4() const requires(N >= 4) { return m_Step[3]; }
    void Next() { m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    unsigned char* m_Start[N] = {};
    unsigned char* m_End1 = nullptr;
    std::int64_t m_Step[N] = {};
    ForwardSweeper<ColumnSweep>* m_Sweeper = nullptr;
};

// Row sweep over N rasters that also tells where each run begins.
template <int N>
class CoordSweep {
    static_assert(1 <= N && N <= 4);

public:
    template <SweptRaster... R>
    CoordSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.SweepCoords1(*this, rasters...);
        if constexpr (N == 2) rod.SweepCoords2(*this, rasters...);
        if constexpr (N == 3) rod.SweepCoords3(*this, rasters...);
        if constexpr (N == 4) rod.SweepCoords4(*this, rasters...);
    }
    template <SweptRaster... R>
    CoordSweep(const QelRoDRef& rod, const R&... rasters) : CoordSweep(rod.RoD(), rasters...) {}
    CoordSweep(const CoordSweep&) = delete;
    CoordSweep& operator=(const CoordSweep&) = delete;
    ~CoordSweep() { delete m_Sweeper; }

    void* GetStart1() const { return m_Start[0]; }
    void* GetStart2() const requires(N >= 2) { return m_Start[1]; }
    void* GetStart3() const requires(N >= 3) { return m_Start[2]; }
    void* GetStart4() const requires(N >= 4) { return m_Start[3]; }
    void* GetEnd1() const { return m_End1; }
    // The run's first pixel; a pixel's x is GetX() plus its distance from GetStart1().
    int GetX() const { return m_X; }
    int GetY() const { return m_Y; }
    int GetZ() const { return m_Z; }
    int GetT() const { return m_T; }
    int GetC() const { return m_C; }
    void Next() { m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    unsigned char* m_Start[N] = {};
    unsigned char* m_End1 = nullptr;
    int m_X = 0, m_Y = 0, m_Z = 0, m_T = 0, m_C = 0;
    ForwardSweeper<CoordSweep>* m_Sweeper = nullptr;
};

// Backward row sweep over N rasters: each run is walked from its end (EndX) down to its start.
template <int N>
class BackSweep {
    static_assert(1 <= N && N <= 4);

public:
    template <SweptRaster... R>
    BackSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.InvSweep1(*this, rasters...);
        if constexpr (N == 2) rod.InvSweep2(*this, rasters...);
        if constexpr (N == 3) rod.InvSweep3(*this, rasters...);
        if constexpr (N == 4) rod.InvSweep4(*this, rasters...);
    }
    template <SweptRaster... R>
    BackSweep(const QelRoDRef& rod, const R&... rasters) : BackSweep(rod.RoD(), rasters...) {}
    BackSweep(const BackSweep&) = delete;
    BackSweep& operator=(const BackSweep&) = delete;
    ~BackSweep() { delete m_Sweeper; }

    // The run's pixel at BeginX in raster 1, where the backward walk stops.
    void* GetStart1() const { return m_Start1; }
    // The run's pixel at EndX in raster k, where the backward walk begins.
    void* GetEnd1() const { return m_End[0]; }
    void* GetEnd2() const requires(N >= 2) { return m_End[1]; }
    void* GetEnd3() const requires(N >= 3) { return m_End[2]; }
    void* GetEnd4() const requires(N >= 4) { return m_End[3]; }
    void Previous() { m_Sweeper->Previous(this); }

private:
    friend struct SweepAccess;
    unsigned char* m_Start1 = nullptr;
    unsigned char* m_End[N] = {};
    BackwardSweeper<BackSweep>* m_Sweeper = nullptr;
};

// Backward coordinate sweep: the backward sweep with the run's coordinates. The box does not
// provide it: constructing one over a box reports a failed check and leaves it finished.
template <int N>
class BackCoordSweep {
    static_assert(1 <= N && N <= 4);

public:
    template <SweptRaster... R>
    BackCoordSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.InvSweepCoords1(*this, rasters...);
        if constexpr (N == 2) rod.InvSweepCoords2(*this, rasters...);
        if constexpr (N == 3) rod.InvSweepCoords3(*this, rasters...);
        if constexpr (N == 4) rod.InvSweepCoords4(*this, rasters...);
    }
    template <SweptRaster... R>
    BackCoordSweep(const QelRoDRef& rod, const R&... rasters)
        : BackCoordSweep(rod.RoD(), rasters...) {}
    BackCoordSweep(const BackCoordSweep&) = delete;
    BackCoordSweep& operator=(const BackCoordSweep&) = delete;
    ~BackCoordSweep() { delete m_Sweeper; }

    void* GetStart1() const { return m_Start1; }
    void* GetEnd1() const { return m_End[0]; }
    void* GetEnd2() const requires(N >= 2) { return m_End[1]; }
    void* GetEnd3() const requires(N >= 3) { return m_End[2]; }
    void* GetEnd4() const requires(N >= 4) { return m_End[3]; }
    int GetX() const { return m_X; }
    int GetY() const { return m_Y; }
    int GetZ() const { return m_Z; }
    int GetT() const { return m_T; }
    int GetC() const { return m_C; }
    void Previous() { m_Sweeper->Previous(this); }

private:
    friend struct SweepAccess;
    unsigned char* m_Start1 = nullptr;
    unsigned char* m_End[N] = {};
    int m_X = 0, m_Y = 0, m_Z = 0, m_T = 0, m_C = 0;
    BackwardSweeper<BackCoordSweep>* m_Sweeper = nullptr;
};

// Serpentine sweep over one or two rasters. In direction `QelCSFirstRow` the run goes from the
// reference pixel to `GetEnd1()`; in `QelCSRight` and `QelCSLeft` it starts one row below the
// reference pixel (one line step further in each raster) and goes right or left to the end.
template <int N>
class SerpentineSweep {
    static_assert(1 <= N && N <= 2);

public:
    template <SweptRaster... R>
    SerpentineSweep(const QelRegionOfDefinition& rod, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per raster of the sweep");
        if constexpr (N == 1) rod.ContinuousSweep1(*this, rasters...);
        if constexpr (N == 2) rod.ContinuousSweep2(*this, rasters...);
    }
    template <SweptRaster... R>
    SerpentineSweep(const QelRoDRef& rod, const R&... rasters)
        : SerpentineSweep(rod.RoD(), rasters...) {}
    SerpentineSweep(const SerpentineSweep&) = delete;
    SerpentineSweep& operator=(const SerpentineSweep&) = delete;
    ~SerpentineSweep() { delete m_Sweeper; }

    QelCSDirections GetDirection() const { return m_Direction; }
    // The reference pixel in raster k.
    void* GetStart1() const { return m_Ref[0]; }
    void* GetStart2() const requires(N >= 2) { return m_Ref[1]; }
    void* GetEnd1() const { return m_End1; }
    // Moving a finished sweep reports a failed check and changes nothing.
    void Next() { m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    QelCSDirections m_Direction = QelCSFinished;
    unsigned char* m_Ref[N] = {};
    unsigned char* m_End1 = nullptr;
    ForwardSweeper<SerpentineSweep>* m_Sweeper = nullptr;
};

}  // namespace detail

// The sweepers' names by kind and raster count.
using QelSweeper1 = detail::ForwardSweeper<QelGenericSweep1>;
using QelSweeper2 = detail::ForwardSweeper<QelGenericSweep2>;
using QelSweeper3 = detail::ForwardSweeper<QelGenericSweep3>;
using QelSweeper4 = detail::ForwardSweeper<QelGenericSweep4>;
using QelSweeper5 = detail::ForwardSweeper<QelGenericSweep5>;
using QelSweeperY1 = detail::ForwardSweeper<QelGenericSweepY1>;
using QelSweeperY2 = detail::ForwardSweeper<QelGenericSweepY2>;
using QelSweeperY3 = detail::ForwardSweeper<QelGenericSweepY3>;
using QelSweeperY4 = detail::ForwardSweeper<QelGenericSweepY4>;
using QelSweeperCoords1 = detail::ForwardSweeper<QelGenericSweepCoords1>;
using QelSweeperCoords2 = detail::ForwardSweeper<QelGenericSweepCoords2>;
using QelSweeperCoords3 = detail::ForwardSweeper<QelGenericSweepCoords3>;
using QelSweeperCoords4 = detail::ForwardSweeper<QelGenericSweepCoords4>;
using QelInvSweeper1 = detail::BackwardSweeper<QelGenericInvSweep1>;
using QelInvSweeper2 = detail::BackwardSweeper<QelGenericInvSweep2>;
using QelInvSweeper3 = detail::BackwardSweeper<QelGenericInvSweep3>;
using QelInvSweeper4 = detail::BackwardSweeper<QelGenericInvSweep4>;
using QelInvSweeperCoords1 = detail::BackwardSweeper<QelGenericInvSweepCoords1>;
using QelInvSweeperCoords2 = detail::BackwardSweeper<QelGenericInvSweepCoords2>;
using QelInvSweeperCoords3 = detail::BackwardSweeper<QelGenericInvSweepCoords3>;
using QelInvSweeperCoords4 = detail::BackwardSweeper<QelGenericInvSweepCoords4>;
using QelContinuousSweeper1 = detail::ForwardSweeper<QelGenericContinuousSweep1>;
using QelContinuousSweeper2 = detail::ForwardSweeper<QelGenericContinuousSweep2>;
