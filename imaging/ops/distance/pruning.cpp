// Skeleton pruning by traced end branches, and the thinning of real images by fixed masks.
#include "imaging/ops/distance/pruning.h"

#include <cstddef>
#include <cstring>
#include <iostream>
#include <iterator>
#include <utility>

#include "imaging/core/array.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

constexpr QelRect Frame{1, 1, 0, 0, 1, 1, 0, 0};

// Codes of the pruning's work image.
constexpr QelByte Erased = 0;
constexpr QelByte Untraced = 1;
constexpr QelByte Junction = 3;
constexpr QelByte Traced = 5;

// A ring position: the neighbour's offset in the work raster, its step and its length.
struct RingStep {
    std::ptrdiff_t offset;
    int dx, dy;
    double length;
};

// A pixel of the work image with its coordinates, for reading dist where a trace stops.
struct TracePoint {
    QelByte* p;
    int x, y, z, t;
};

// dist must hold a value at every pixel of the skeleton's region.
void CheckPruningImages(const QelImage<QelBool>& skeleton, const QelImage<QelReal>& dist) {
    if (skeleton.GetCSz() != 1 || dist.GetCSz() != 1)
        throw KvException("QelPruning: it don't allow multichannel images");
    const QelRoDRef& s = skeleton.GetRoD();
    const QelRoDRef& d = dist.GetRoD();
    bool covered = true;
    if (QelIsRoDRect(d.RoD())) {
        covered = s.EmptyP() ||
                  (d.BeginX() <= s.BeginX() && s.EndX() <= d.EndX() && d.BeginY() <= s.BeginY() &&
                   s.EndY() <= d.EndY() && d.BeginZ() <= s.BeginZ() && s.EndZ() <= d.EndZ() &&
                   d.BeginT() <= s.BeginT() && s.EndT() <= d.EndT());
    } else {
        for (QelGenericSweepCoords1 r(s, skeleton.GetRaster()); covered && r.GetStart1();
             r.Next()) {
            const std::ptrdiff_t n = QelRunPixels<QelBool>(r.GetStart1(), r.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n && covered; ++k)
                covered = d.InP(r.GetX() + int(k), r.GetY(), r.GetZ(), r.GetT());
        }
    }
    if (!covered) throw KvException("QelPruning: the distance image does not cover the skeleton");
}

}  // namespace

QelImage<QelBool> QelPruning(const QelImage<QelBool>& skeleton, const QelImage<QelReal>& dist,
                             double factor) {
    CheckPruningImages(skeleton, dist);
    const QelRoDRef& region = skeleton.GetRoD();
    QelImage<QelByte> w(region, Frame, 1, QelUndefinedPixels<QelByte>());
    region.RoD().DrawOutFrame(w, Frame, Erased);
    for (QelGenericSweep2 s(region, w.GetRaster(), skeleton.GetRaster()); s.GetStart1(); s.Next()) {
        auto* p = static_cast<QelByte*>(s.GetStart1());
        const auto* b = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelByte>(p, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) p[k] = b[k] ? Untraced : Erased;
    }

    // Clockwise from the right (y grows downwards).
    const std::ptrdiff_t line = w.GetRaster().GetLineSz();
    const double diagonal = 1.4142135623730951;
    QelArray<RingStep> ring;
    for (auto [dx, dy] :
         {std::pair{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}})
        ring.Put({dy * line + dx, dx, dy, dx != 0 && dy != 0 ? diagonal : 1.0});
    const RingStep* const first = ring.GetStart();
    const RingStep* const last = ring.GetEnd();

    // End points (one 0-to-non-zero change around the ring) and junctions (more than two).
    QelWorkStack<TracePoint> ends(10000);
    QelWorkGuard guard(ends);
    for (QelGenericSweepCoords1 s(region, w.GetRaster()); s.GetStart1(); s.Next()) {
        auto* row = static_cast<QelByte*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelByte>(row, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            QelByte* p = row + k;
            if (*p == 0) continue;
            int crossings = 0;
            bool previous = p[(last - 1)->offset] != 0;
            for (const RingStep* r = first; r != last; ++r) {
                const bool here = p[r->offset] != 0;
                crossings += !previous && here;
                previous = here;
            }
            if (crossings == 1)
                ends.Push({p, s.GetX() + int(k), s.GetY(), s.GetZ(), s.GetT()});
            else if (crossings > 2)
                *p = Junction;
        }
    }

    while (!ends.EmptyP()) {
        TracePoint at = ends.Pop();
        double length = 0;
        for (;;) {
            *at.p = Traced;
            const RingStep* next = nullptr;
            bool junction = false;
            for (const RingStep* r = first; r != last && !junction; ++r) {
                if (at.p[r->offset] == Junction)
                    junction = true;
                else if (at.p[r->offset] == Untraced)
                    next = r;
            }
            if (junction || !next) break;
            length += next->length;
            at = {at.p + next->offset, at.x + next->dx, at.y + next->dy, at.z, at.t};
        }
        if (dist(at.x, at.y, at.z, at.t, 0) * factor > length) {
            // Back along the traced chain.
            QelByte* p = at.p;
            *p = Erased;
            for (const RingStep* r = first; r != last;) {
                if (p[r->offset] == Traced) {
                    p += r->offset;
                    *p = Erased;
                    r = first;
                } else {
                    ++r;
                }
            }
        }
    }
    return w > QelByte{0};
}

namespace {

// The eleven masks over the 3x3 box in raster order: 0 must be 0.0, 2 must be non-zero, 1 is
// not examined.
constexpr int ThinningMasks[11][9] = {
    {1, 1, 0, 2, 2, 0, 1, 1, 0}, {0, 1, 1, 0, 2, 2, 0, 1, 1}, {1, 2, 1, 1, 2, 1, 0, 0, 0},
    {0, 0, 0, 1, 2, 1, 1, 2, 1}, {2, 1, 0, 1, 2, 0, 0, 0, 0}, {0, 1, 2, 0, 2, 1, 0, 0, 0},
    {0, 0, 0, 0, 2, 1, 0, 1, 2}, {0, 0, 0, 1, 2, 0, 2, 1, 0}, {2, 2, 1, 1, 2, 0, 0, 0, 0},
    {2, 1, 0, 2, 2, 0, 1, 1, 0}, {1, 2, 2, 1, 2, 1, 0, 0, 0}};

bool MaskFits(const int mask[9], const double* p, const std::ptrdiff_t offsets[9]) {
    for (int i = 0; i < 9; ++i) {
        switch (mask[i]) {
            case 0:
                if (p[offsets[i]] != 0.0) return false;
                break;
            case 1:
                break;
            case 2:
                if (p[offsets[i]] == 0.0) return false;
                break;
            default:
                KvVerifyFun("0", "skeleton", 267, nullptr);
        }
    }
    return true;
}

// A mask pass reads the image as the previous pass left it: the pixels it removes are gathered
// first and cleared after it.
void RemoveFitting(const int mask[9], double* const* first, double* const* last,
                   const std::ptrdiff_t offsets[9], QelArray<double*>& removed) {
    removed.Clear();
    for (double* const* p = first; p != last; ++p) {
        const double v = **p;
        if (v > 0 && v < 100 && MaskFits(mask, *p, offsets)) removed.Put(*p);
    }
    for (double** p = removed.GetStart(); p != removed.GetEnd(); ++p) **p = 0.0;
}

}  // namespace

QelImage<QelReal> QelThinningReal(const QelImage<QelReal>& in) {
    const QelRoDRef& region = in.GetRoD();
    QelImage<QelReal> a(region, Frame, 1, QelUndefinedPixels<QelReal>());
    QelDrawImage(a, in, 0);
    region.RoD().DrawOutFrame(a, Frame, 100.0);
    const std::ptrdiff_t line = a.GetRaster().GetLineSz();
    std::ptrdiff_t offsets[9];
    for (int i = 0; i < 9; ++i) offsets[i] = (i / 3 - 1) * line + (i % 3 - 1);

    // A mask decides a pixel as in its own previous pass unless something in the pixel's 3x3 box
    // was removed since, that is in the last eleven passes. So the first cycle examines every
    // pixel and later passes only the boxes around those removals: a thin curve eaten from one
    // end then costs a few pixels per cycle, not the whole image.
    const QelSimpleRaster& block = *a.GetRaster().GetSimpleRaster();
    double* const origin = static_cast<double*>(block.GetData());
    QelArray<QelByte> listed(static_cast<unsigned int>(block.GetSimpleRasterSz()));
    std::memset(listed.GetStart(), 0, listed.GetLength());
    QelArray<double*> removed[std::size(ThinningMasks)];
    // The pixels the next pass examines: at first every pixel of the region.
    QelArray<double*> look;
    look.Reserve(static_cast<unsigned int>(region.RoD().NPixels()));
    for (QelGenericSweep1 s(region, a.GetRaster()); s.GetStart1(); s.Next()) {
        auto* row = static_cast<double*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<QelReal>(row, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) look.UnsafePut(row + k);
    }
    for (bool first = true;; first = false) {
        bool changed = false;
        for (std::size_t m = 0; m < std::size(ThinningMasks); ++m) {
            if (!first) {
                // Region pixels and frame pixels (100, never removed) around each removal.
                look.Clear();
                for (const QelArray<double*>& pass : removed)
                    for (double* const* r = pass.GetStart(); r != pass.GetEnd(); ++r)
                        for (const std::ptrdiff_t o : offsets) {
                            QelByte& mark = listed[*r + o - origin];
                            if (!mark) {
                                mark = 1;
                                look.Put(*r + o);
                            }
                        }
                for (double** p = look.GetStart(); p != look.GetEnd(); ++p) listed[*p - origin] = 0;
            }
            RemoveFitting(ThinningMasks[m], look.GetStart(), look.GetEnd(), offsets, removed[m]);
            changed |= removed[m].GetLength() != 0;
        }
        if (!changed) return a;
        std::cout << "modificado" << std::endl;
    }
}
