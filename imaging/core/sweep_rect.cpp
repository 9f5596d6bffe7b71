// The box's sweepers. Every multiplication is done when a sweep starts: moving to the next run
// is at most four address comparisons against limits in raster 1 and one addition per raster.
//
// Every kind walks the box as nested loops: runs along one axis (x for rows, y for columns),
// lines of a plane along the other, then planes (z), frames (t) and channels. The walk keeps,
// for each raster, the byte step from the last line of a plane, frame or channel to the first
// line of the next one, and in raster 1 four limits: the last line of the current plane, of the
// frame, of the channel, and of the last channel.
#include <cstdint>
#include <type_traits>

#include "imaging/core/region.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace detail {

using Byte = unsigned char;

// How far a move goes: to the next line, plane, frame or channel; kStart places the first run
// (every limit set), kDone means the walk is over.
enum Level { kLine = 0, kPlane = 1, kFrame = 2, kChannel = 3, kStart = 4, kDone = -1 };

// The nested walk over N rasters; Forward false walks every axis downwards.
template <int N, bool Forward>
struct BoxWalk {
    // Steps to the next line, plane, frame and channel, per raster.
    std::int64_t step[4][N];
    // Offsets in raster 1 from a block's first line to its last: of a plane, frame, channel.
    std::int64_t offset[3];
    // From the last line of a channel to the same line of the last channel, in raster 1.
    std::int64_t lastChannel;
    // From a run's first pixel to its last, per raster.
    std::int64_t runLength[N];
    // In raster 1: the last line of the current plane, frame, channel, and of the last channel.
    Byte* limit[4];

    static bool Before(const Byte* p, const Byte* limit) { return Forward ? p < limit : p > limit; }

    BoxWalk(const QelRect& box, const QelRaster* const (&rasters)[N], bool columns) {
        const std::int64_t nx = std::int64_t(box.EndX) - box.BeginX;
        const std::int64_t ny = std::int64_t(box.EndY) - box.BeginY;
        const std::int64_t nz = std::int64_t(box.EndZ) - box.BeginZ;
        const std::int64_t nt = std::int64_t(box.EndT) - box.BeginT;
        const int sign = Forward ? 1 : -1;
        for (int k = 0; k < N; ++k) {
            const QelRaster& r = *rasters[k];
            const std::int64_t pixel = r.GetPixSz();
            const std::int64_t row = r.GetLineSz() * pixel;
            const std::int64_t plane = r.GetPlaneSz() * pixel;
            const std::int64_t frame = r.GetFrameSz() * pixel;
            const std::int64_t channel = r.GetChannelSz() * pixel;
            // Rows step along y and run along x; columns the other way round.
            const std::int64_t lines = columns ? nx * pixel : ny * row;
            const std::int64_t lineStep = columns ? pixel : row;
            runLength[k] = sign * (columns ? ny * row : nx * pixel);
            step[kLine][k] = sign * lineStep;
            step[kPlane][k] = sign * (plane - lines);
            step[kFrame][k] = sign * (frame - nz * plane - lines);
            step[kChannel][k] = sign * (channel - nt * frame - nz * plane - lines);
            if (k == 0) {
                offset[0] = sign * lines;
                offset[1] = sign * (lines + nz * plane);
                offset[2] = sign * (lines + nz * plane + nt * frame);
                lastChannel = sign * (r.GetCSz() - 1) * channel;
            }
        }
    }

    // The limits below level, from raster 1's position after a move at that level.
    void SetLimits(Byte* p, int level) {
        for (int l = 0; l < level && l < 3; ++l) limit[l] = p + offset[l];
        if (level == kStart) limit[3] = p + offset[2] + lastChannel;
    }

    // Moves every raster to the next line, or when the current one closes its plane, frame or
    // channel, to the first line of the next; the tests start at level from. Returns the level
    // moved at, or kDone (nothing moved) after the last line of the last channel.
    int Advance(Byte* (&pos)[N], int from = kLine) {
        const Byte* p = pos[0];
        int level = from;
        while (level < kChannel && !Before(p, limit[level])) ++level;
        if (level == kChannel && !Before(p, limit[3])) return kDone;
        for (int k = 0; k < N; ++k) pos[k] += step[level][k];
        SetLimits(pos[0], level);
        return level;
    }
};

struct SweepAccess {
    static void Fail(int line) { KvVerifyFun("0", "qelrodrect", line, nullptr); }

    // Row, column and coordinate sweepers.
    template <class Sweep, int N>
    class Forward final : public ForwardSweeper<Sweep> {
    public:
        Forward(const QelRect& box, const QelRaster* const (&rasters)[N], bool columns)
            : m_Walk(box, rasters, columns), m_Begin(box) {}

        void Next(Sweep* s) override {
            const int level = m_Walk.Advance(s->m_Start);
            if (level == kDone) {
                s->m_Start[0] = nullptr;
                return;
            }
            s->m_End1 = s->m_Start[0] + m_Walk.runLength[0];
            if constexpr (std::is_same_v<Sweep, CoordSweep<N>>) {
                if (level >= kPlane) s->m_Y = m_Begin.BeginY;
                if (level >= kFrame) s->m_Z = m_Begin.BeginZ;
                if (level >= kChannel) s->m_T = m_Begin.BeginT;
                switch (level) {
                    case kLine:
                        ++s->m_Y;
                        break;
                    case kPlane:
                        ++s->m_Z;
                        break;
                    case kFrame:
                        ++s->m_T;
                        break;
                    default:
                        ++s->m_C;
                        break;
                }
            }
        }

        BoxWalk<N, true> m_Walk;
        QelRect m_Begin;
    };

    template <class Sweep, int N>
    static void StartForward(const QelRect& box, Sweep& s, const QelRaster* const (&rasters)[N]) {
        constexpr bool columns = std::is_same_v<Sweep, ColumnSweep<N>>;
        const bool empty = box.BeginX > box.EndX || rasters[0]->GetCSz() <= 0;
        auto* sweeper = s.template MakeSweeper<Forward<Sweep, N>>(box, rasters, columns);
        if (empty) {
            s.m_Start[0] = nullptr;
            return;
        }
        for (int k = 0; k < N; ++k)
            s.m_Start[k] = static_cast<Byte*>(
                rasters[k]->PixelAddress(box.BeginX, box.BeginY, box.BeginZ, box.BeginT, 0));
        sweeper->m_Walk.SetLimits(s.m_Start[0], kStart);
        s.m_End1 = s.m_Start[0] + sweeper->m_Walk.runLength[0];
        if constexpr (columns)
            for (int k = 0; k < N; ++k)
                s.m_Step[k] = rasters[k]->GetLineSz() * rasters[k]->GetPixSz();
        if constexpr (std::is_same_v<Sweep, CoordSweep<N>>) {
            s.m_X = box.BeginX, s.m_Y = box.BeginY, s.m_Z = box.BeginZ, s.m_T = box.BeginT;
            s.m_C = 0;
        }
    }

    template <int N>
    class Backward final : public BackwardSweeper<BackSweep<N>> {
    public:
        Backward(const QelRect& box, const QelRaster* const (&rasters)[N])
            : m_Walk(box, rasters, false) {}

        void Previous(BackSweep<N>* s) override {
            if (m_Walk.Advance(s->m_End) == kDone) {
                s->m_End[0] = nullptr;
                return;
            }
            s->m_Start1 = s->m_End[0] + m_Walk.runLength[0];
        }

        BoxWalk<N, false> m_Walk;
    };

    template <int N>
    static void StartBackward(const QelRect& box, BackSweep<N>& s,
                              const QelRaster* const (&rasters)[N]) {
        auto* sweeper = s.template MakeSweeper<Backward<N>>(box, rasters);
        if (box.BeginX > box.EndX || rasters[0]->GetCSz() <= 0) {
            s.m_End[0] = nullptr;
            return;
        }
        for (int k = 0; k < N; ++k)
            s.m_End[k] = static_cast<Byte*>(rasters[k]->PixelAddress(
                box.EndX, box.EndY, box.EndZ, box.EndT, rasters[k]->GetCSz() - 1));
        sweeper->m_Walk.SetLimits(s.m_End[0], kStart);
        s.m_Start1 = s.m_End[0] + sweeper->m_Walk.runLength[0];
    }

    // The box has no backward coordinate sweep.
    template <int N>
    class BackwardCoords final : public BackwardSweeper<BackCoordSweep<N>> {
    public:
        void Previous(BackCoordSweep<N>*) override { Fail(__LINE__); }
    };

    template <int N>
    static void StartBackwardCoords(BackCoordSweep<N>& s) {
        s.template MakeSweeper<BackwardCoords<N>>();
        s.m_End[0] = nullptr;
        Fail(__LINE__);
    }

    template <int N>
    class Serpentine final : public ForwardSweeper<SerpentineSweep<N>> {
    public:
        Serpentine(const QelRect& box, const QelRaster* const (&rasters)[N])
            : m_Walk(box, rasters, false) {}

        // A is the reference pixel of raster 1 (A2 of raster 2), B the run end. The tests are
        // made with the pixel of the current row: A in the first row, B in the others.
        void Next(SerpentineSweep<N>* s) override {
            Byte*& a = s->m_Start[0];
            Byte*& b = s->m_End1;
            const std::int64_t row = m_Walk.step[kLine][0];
            const std::int64_t run = m_Walk.runLength[0];
            switch (s->m_Direction) {
                case QelCSFirstRow:
                    if (a < m_Walk.limit[0]) {
                        s->m_Direction = QelCSLeft;
                        a = b;
                        b += row - run;
                        MoveSecond(s, 0, 1);
                        return;
                    }
                    break;
                case QelCSRight:
                    if (b < m_Walk.limit[0]) {
                        s->m_Direction = QelCSLeft;
                        a = b;
                        b += row - run;
                        MoveSecond(s, 1, 1);
                        return;
                    }
                    a += row;
                    MoveSecond(s, 1, 0);
                    break;
                case QelCSLeft:
                    a = b;
                    MoveSecond(s, 1, -1);
                    if (b < m_Walk.limit[0]) {
                        s->m_Direction = QelCSRight;
                        b += row + run;
                        return;
                    }
                    break;
                default:
                    Fail(__LINE__);
                    return;
            }
            // The plane is done: A is the first pixel of its last row.
            if (m_Walk.Advance(s->m_Start, kPlane) == kDone) {
                s->m_Direction = QelCSFinished;
                return;
            }
            b = a + run;
            s->m_Direction = QelCSFirstRow;
        }

        // Moves raster 2's reference pixel by rows line steps and runs run lengths.
        void MoveSecond(SerpentineSweep<N>* s, int rows, int runs) {
            if constexpr (N == 2)
                s->m_Start[1] += rows * m_Walk.step[kLine][1] + runs * m_Walk.runLength[1];
        }

        BoxWalk<N, true> m_Walk;
    };

    template <int N>
    static void StartSerpentine(const QelRect& box, SerpentineSweep<N>& s,
                                const QelRaster* const (&rasters)[N]) {
        auto* sweeper = s.template MakeSweeper<Serpentine<N>>(box, rasters);
        if (box.BeginX > box.EndX || rasters[0]->GetCSz() <= 0) {
            s.m_Direction = QelCSFinished;
            return;
        }
        for (int k = 0; k < N; ++k)
            s.m_Start[k] = static_cast<Byte*>(
                rasters[k]->PixelAddress(box.BeginX, box.BeginY, box.BeginZ, box.BeginT, 0));
        sweeper->m_Walk.SetLimits(s.m_Start[0], kStart);
        s.m_End1 = s.m_Start[0] + sweeper->m_Walk.runLength[0];
        s.m_Direction = QelCSFirstRow;
    }
};

}  // namespace detail

using detail::SweepAccess;

void QelRoDRect::Sweep1(QelGenericSweep1& s, const QelRaster& r1) const {
    SweepAccess::StartForward(m_Box, s, {&r1});
}
void QelRoDRect::Sweep2(QelGenericSweep2& s, const QelRaster& r1, const QelRaster& r2) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2});
}
void QelRoDRect::Sweep3(QelGenericSweep3& s, const QelRaster& r1, const QelRaster& r2,
                        const QelRaster& r3) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3});
}
void QelRoDRect::Sweep4(QelGenericSweep4& s, const QelRaster& r1, const QelRaster& r2,
                        const QelRaster& r3, const QelRaster& r4) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3, &r4});
}
void QelRoDRect::Sweep5(QelGenericSweep5& s, const QelRaster& r1, const QelRaster& r2,
                        const QelRaster& r3, const QelRaster& r4, const QelRaster& r5) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3, &r4, &r5});
}

void QelRoDRect::SweepY1(QelGenericSweepY1& s, const QelRaster& r1) const {
    SweepAccess::StartForward(m_Box, s, {&r1});
}
void QelRoDRect::SweepY2(QelGenericSweepY2& s, const QelRaster& r1, const QelRaster& r2) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2});
}
void QelRoDRect::SweepY3(QelGenericSweepY3& s, const QelRaster& r1, const QelRaster& r2,
                         const QelRaster& r3) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3});
}
void QelRoDRect::SweepY4(QelGenericSweepY4& s, const QelRaster& r1, const QelRaster& r2,
                         const QelRaster& r3, const QelRaster& r4) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3, &r4});
}

void QelRoDRect::SweepCoords1(QelGenericSweepCoords1& s, const QelRaster& r1) const {
    SweepAccess::StartForward(m_Box, s, {&r1});
}
void QelRoDRect::SweepCoords2(QelGenericSweepCoords2& s, const QelRaster& r1,
                              const QelRaster& r2) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2});
}
void QelRoDRect::SweepCoords3(QelGenericSweepCoords3& s, const QelRaster& r1, const QelRaster& r2,
                              const QelRaster& r3) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3});
}
void QelRoDRect::SweepCoords4(QelGenericSweepCoords4& s, const QelRaster& r1, const QelRaster& r2,
                              const QelRaster& r3, const QelRaster& r4) const {
    SweepAccess::StartForward(m_Box, s, {&r1, &r2, &r3, &r4});
}

void QelRoDRect::InvSweep1(QelGenericInvSweep1& s, const QelRaster& r1) const {
    SweepAccess::StartBackward(m_Box, s, {&r1});
}
void QelRoDRect::InvSweep2(QelGenericInvSweep2& s, const QelRaster& r1, const QelRaster& r2) const {
    SweepAccess::StartBackward(m_Box, s, {&r1, &r2});
}
void QelRoDRect::InvSweep3(QelGenericInvSweep3& s, const QelRaster& r1, const QelRaster& r2,
                           const QelRaster& r3) const {
    SweepAccess::StartBackward(m_Box, s, {&r1, &r2, &r3});
}
void QelRoDRect::InvSweep4(QelGenericInvSweep4& s, const QelRaster& r1, const QelRaster& r2,
                           const QelRaster& r3, const QelRaster& r4) const {
    SweepAccess::StartBackward(m_Box, s, {&r1, &r2, &r3, &r4});
}

void QelRoDRect::InvSweepCoords1(QelGenericInvSweepCoords1& s, const QelRaster&) const {
    SweepAccess::StartBackwardCoords(s);
}
void QelRoDRect::InvSweepCoords2(QelGenericInvSweepCoords2& s, const QelRaster&,
                                 const QelRaster&) const {
    SweepAccess::StartBackwardCoords(s);
}
void QelRoDRect::InvSweepCoords3(QelGenericInvSweepCoords3& s, const QelRaster&, const QelRaster&,
                                 const QelRaster&) const {
    SweepAccess::StartBackwardCoords(s);
}
void QelRoDRect::InvSweepCoords4(QelGenericInvSweepCoords4& s, const QelRaster&, const QelRaster&,
                                 const QelRaster&, const QelRaster&) const {
    SweepAccess::StartBackwardCoords(s);
}

void QelRoDRect::ContinuousSweep1(QelGenericContinuousSweep1& s, const QelRaster& r1) const {
    SweepAccess::StartSerpentine(m_Box, s, {&r1});
}
void QelRoDRect::ContinuousSweep2(QelGenericContinuousSweep2& s, const QelRaster& r1,
                                  const QelRaster& r2) const {
    SweepAccess::StartSerpentine(m_Box, s, {&r1, &r2});
}
