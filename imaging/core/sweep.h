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
#include <new>
#include <utility>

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

// Every sweep state owns its sweeper and is one local object of one loop, never copied. The
// sweeper lives in the state's own room when it fits (the box's sweepers all do), so that a
// sweep, which every task part starts at least once, allocates nothing.
template <class Sweeper>
class OwnedSweeper {
public:
    OwnedSweeper() = default;
    OwnedSweeper(const OwnedSweeper&) = delete;
    OwnedSweeper& operator=(const OwnedSweeper&) = delete;
    ~OwnedSweeper() {
        if (m_InRoom)
            m_Sweeper->~Sweeper();
        else
            delete m_Sweeper;
    }

protected:
    friend struct SweepAccess;

    // Makes the state's sweeper, of kind S, once.
    template <class S, class... Args>
    S* MakeSweeper(Args&&... args) {
        S* sweeper;
        if constexpr (sizeof(S) <= sizeof(m_Room) && alignof(S) <= alignof(std::max_align_t)) {
            sweeper = new (m_Room) S(std::forward<Args>(args)...);
            m_InRoom = true;
        } else {
            sweeper = new S(std::forward<Args>(args)...);
        }
        m_Sweeper = sweeper;
        return sweeper;
    }

    Sweeper* m_Sweeper = nullptr;
    bool m_InRoom = false;
    alignas(std::max_align_t) unsigned char m_Room[320];
};

// A forward run: its first pixel in each of N rasters and its last one in raster 1.
template <int N>
class ForwardRun {
public:
    void* GetStart1() const { return m_Start[0]; }
    void* GetStart2() const requires(N >= 2) { return m_Start[1]; }
    void* GetStart3() const requires(N >= 3) { return m_Start[2]; }
    void* GetStart4() const requires(N >= 4) { return m_Start[3]; }
    void* GetStart5() const requires(N >= 5) { return m_Start[4]; }
    void* GetEnd1() const { return m_End1; }

protected:
    friend struct SweepAccess;
    unsigned char* m_Start[N] = {};
    unsigned char* m_End1 = nullptr;
};

// A backward run: its pixel at BeginX in raster 1, where the walk stops, and its pixel at EndX
// in each of N rasters, where the walk begins.
template <int N>
class BackwardRun {
public:
    void* GetStart1() const { return m_Start1; }
    void* GetEnd1() const { return m_End[0]; }
    void* GetEnd2() const requires(N >= 2) { return m_End[1]; }
    void* GetEnd3() const requires(N >= 3) { return m_End[2]; }
    void* GetEnd4() const requires(N >= 4) { return m_End[3]; }

protected:
    friend struct SweepAccess;
    unsigned char* m_Start1 = nullptr;
    unsigned char* m_End[N] = {};
};

// The coordinates of a run's first pixel; a pixel's x is GetX() plus its distance from it.
class RunCoords {
public:
    int GetX() const { return m_X; }
    int GetY() const { return m_Y; }
    int GetZ() const { return m_Z; }
    int GetT() const { return m_T; }
    int GetC() const { return m_C; }

protected:
    friend struct SweepAccess;
    int m_X = 0, m_Y = 0, m_Z = 0, m_T = 0, m_C = 0;
};

// Row sweep over N rasters.
template <int N>
class RowSweep : public ForwardRun<N>, public OwnedSweeper<ForwardSweeper<RowSweep<N>>> {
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

    void Next() { this->m_Sweeper->Next(this); }
};

// Column sweep over N rasters.
template <int N>
class ColumnSweep : public ForwardRun<N>, public OwnedSweeper<ForwardSweeper<ColumnSweep<N>>> {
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

    // Bytes between vertically adjacent pixels of raster k: the step along a column.
    std::int64_t GetStep1() const { return m_Step[0]; }
    std::int64_t GetStep2() const requires(N >= 2) { return m_Step[1]; }
    std::int64_t GetStep3() const requires(N >= 3) { return m_Step[2]; }
    std::int64_t GetStep4() const requires(N >= 4) { return m_Step[3]; }
    void Next() { this->m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    std::int64_t m_Step[N] = {};
};

// Row sweep over N rasters that also tells where each run begins.
template <int N>
class CoordSweep : public ForwardRun<N>,
                   public RunCoords,
                   public OwnedSweeper<ForwardSweeper<CoordSweep<N>>> {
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

    void Next() { this->m_Sweeper->Next(this); }
};

// Backward row sweep over N rasters: each run is walked from its end (EndX) down to its start.
template <int N>
class BackSweep : public BackwardRun<N>, public OwnedSweeper<BackwardSweeper<BackSweep<N>>> {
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

    void Previous() { this->m_Sweeper->Previous(this); }
};

// Backward coordinate sweep: the backward sweep with the run's coordinates. The box does not
// provide it: constructing one over a box reports a failed check and leaves it finished.
template <int N>
class BackCoordSweep : public BackwardRun<N>,
                       public RunCoords,
                       public OwnedSweeper<BackwardSweeper<BackCoordSweep<N>>> {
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

    void Previous() { this->m_Sweeper->Previous(this); }
};

// Serpentine sweep over one or two rasters. `GetStart`k() is the reference pixel in raster k.
// In direction `QelCSFirstRow` the run goes from the reference pixel to `GetEnd1()`; in
// `QelCSRight` and `QelCSLeft` it starts one row below the reference pixel (one line step
// further in each raster) and goes right or left to the end.
template <int N>
class SerpentineSweep : public ForwardRun<N>,
                        public OwnedSweeper<ForwardSweeper<SerpentineSweep<N>>> {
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

    QelCSDirections GetDirection() const { return m_Direction; }
    // Moving a finished sweep reports a failed check and changes nothing.
    void Next() { this->m_Sweeper->Next(this); }

private:
    friend struct SweepAccess;
    QelCSDirections m_Direction = QelCSFinished;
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
