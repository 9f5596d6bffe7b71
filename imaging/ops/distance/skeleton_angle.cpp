// The skeleton graded by angle, alone and object by object under a contour or chain filter.
#include "imaging/ops/distance/skeleton_angle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <type_traits>

#include "imaging/core/array.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/distance/skeleton.h"
#include "imaging/ops/distance/vector_map.h"
#include "imaging/ops/reflections/grow_array.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/exception.h"

namespace {

using detail::SkeletonCandidate;
using detail::VectorMapPlanes;

const char* const Name = "QelEuclideanSkeleton";
const char* const Source = "skeleton";

std::int64_t SquaredLength(std::int64_t x, std::int64_t y) {
    return x * x + y * y;
}
// The 32-bit value of a sum or product the labelling keeps in 32 bits.
QelLong Low32(std::int64_t v) {
    return static_cast<QelLong>(static_cast<std::uint32_t>(v));
}

// Labels a pixel from a pair of boundary points that passed: 2 when they are nearly opposite
// (c > cos(angle)), else 1 unless already labelled; a 2 stays.
void AngleLabel(QelLong& label, const SkeletonCandidate& a, const SkeletonCandidate& b,
                double cosAngle) {
    const QelLong dot = Low32(std::int64_t{a.x0} * b.x0 + std::int64_t{a.y0} * b.y0);
    const QelLong la = Low32(SquaredLength(a.x0, a.y0));
    const QelLong lb = Low32(SquaredLength(b.x0, b.y0));
    const double c = -double(dot) / std::sqrt(double(lb) * double(la));
    if (c > cosAngle)
        label = 2;
    else if (label == 0)
        label = 1;
}

bool WithinHalf(double v) {
    return -0.5 < v && v <= 0.5;
}

// Where the bisector of the two points meets p's row (cx) and column (cy), in the order of
// operations of the plain angle labelling: the two labellings round differently at +-0.5 for
// some pairs, and each keeps its own. Divisions by zero give infinities or NaN, which fail.
bool CrossesPixelPlain(const SkeletonCandidate& i, const SkeletonCandidate& j) {
    const std::int64_t xs = std::int64_t{i.x0} + j.x0, ys = std::int64_t{i.y0} + j.y0;
    const std::int64_t xd = std::int64_t{i.x0} - j.x0, yd = std::int64_t{j.y0} - i.y0;
    const double cx = double(xs) * 0.5 + ((0.5 / double(xd)) * double(-ys)) * double(yd);
    const double cy = double(xd) * ((0.5 / double(yd)) * double(-xs)) + double(ys) * 0.5;
    return WithinHalf(cx) || WithinHalf(cy);
}

// The same crossing in the order of operations of the object-by-object labellings.
bool CrossesPixelObjectwise(const SkeletonCandidate& i, const SkeletonCandidate& j) {
    const std::int64_t xs = std::int64_t{i.x0} + j.x0, ys = std::int64_t{i.y0} + j.y0;
    const std::int64_t xd = std::int64_t{i.x0} - j.x0, yd = std::int64_t{j.y0} - i.y0;
    const double cy = double(ys) * 0.5 + double(xd) * ((double(-xs) * 0.5) / double(yd));
    const double cx = double(xs) * 0.5 + ((double(-ys) * 0.5) / double(xd)) * double(yd);
    return WithinHalf(cx) || WithinHalf(cy);
}

// The plain labelling of the pixel at index i (D = d > 0).
void LabelPixel(const VectorMapPlanes& m, std::ptrdiff_t i, QelLong d, QelLong& label,
                double cosAngle) {
    SkeletonCandidate v[8];
    const int n = detail::SkeletonCandidates(m, i, d, v);
    const auto at = [&](std::int64_t x, std::int64_t y) { return m.d[i - y * m.line - x]; };
    for (int k = 0; k < n; ++k) {
        if (at(v[k].x0, v[k].y0) != 0)
            KvVerifyFun("pDist[-y0 * distance.GetLineSz() - x0] == 0.0", Source, __LINE__, nullptr);
        if (SquaredLength(v[k].x0, v[k].y0) > d) continue;
        for (int j = 0; j < n; ++j) {
            const std::int64_t gap =
                SquaredLength(std::int64_t{v[j].x0} - v[k].x0, std::int64_t{v[j].y0} - v[k].y0);
            // Points side by side, or two apart with background between them, are one boundary.
            if (gap < 4) continue;
            if (gap == 4 && at((std::int64_t{v[k].x0} + v[j].x0) / 2,
                               (std::int64_t{v[k].y0} + v[j].y0) / 2) == 0)
                continue;
            if (CrossesPixelPlain(v[k], v[j])) AngleLabel(label, v[k], v[j], cosAngle);
        }
    }
}

// Working codes of the object-by-object labellings, in the label image.
constexpr QelLong Unflooded = 3;   // object pixel no flood has reached
constexpr QelLong Flooded = 4;     // object pixel of the current object not yet examined; a wall
constexpr QelLong Ring = 5;        // background 4-adjacent to the current object, not yet chained
constexpr QelLong FirstIndex = 6;  // contour or chain entries are numbered from here

enum class Boundary { Contours, Chains };

// A contour or chain pixel: its position along the contour (steps, or arc length) and the
// contour's slot in the lengths array. Slots are kept as indices: the lengths array may move
// when it grows.
template <class Pos>
struct BoundaryEntry {
    QelLong* pixel;
    Pos position;
    int slot;
};

// A pixel waiting for examination: the same position in D, DX, DY and the label image.
struct SkeletonEntry {
    QelLong* d;
    QelLong* dx;
    QelLong* dy;
    QelLong* code;
};

constexpr QelRect TwoPixelFrame{2, 2, 0, 0, 2, 2, 0, 0};

// One call of the object-by-object labellings. Pos is the position type along the boundary:
// QelLong for contour steps and chamfer arc length, double for real arc length.
template <class Pos>
class ObjectLabelling {
public:
    ObjectLabelling(const QelImage<QelBool>& image, double angle, Boundary boundary, bool grown)
        : m_Map(detail::BuildSkeletonMap(image, TwoPixelFrame)),
          m_Code(image.GetRoD(), TwoPixelFrame, 1, QelLong{0}),
          m_Boundary(boundary),
          m_Grown(grown) {
        const QelRoDRef& region = image.GetRoD();
        region.RoD().DrawOutFrame(m_Code, TwoPixelFrame, QelLong{0});
        for (QelGenericSweep2 s(region, m_Code.GetRaster(), image.GetRaster()); s.GetStart1();
             s.Next()) {
            auto* c = static_cast<QelLong*>(s.GetStart1());
            const auto* b = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(c, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) c[i] = b[i] ? Unflooded : 0;
        }
        m_M = m_Map.planes;
        m_C = static_cast<QelLong*>(m_Code.GetRaster().PixelAddress(region.Begin(), 0));
        const std::ptrdiff_t w = m_M.line;
        const std::ptrdiff_t around[8] = {-1, -w - 1, -w, -w + 1, 1, w + 1, w, w - 1};
        std::copy(around, around + 8, m_Around);
        m_Table.Clear();
        m_Lengths.Clear();
        m_CosAngle = std::cos(angle);
    }

    QelImage<QelLong> Run() {
        for (QelGenericSweep1 s(m_Code.GetRoD(), m_Code.GetRaster()); s.GetStart1(); s.Next()) {
            auto* c = static_cast<QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(c, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k)
                if (c[k] == Unflooded) Object(c + k - m_C);
        }
        return m_Code;
    }

private:
    // Neighbour k of the order W, NW, N, NE, E, SE, S, SW; the side neighbours are the even k.
    static bool Side(int k) { return k % 2 == 0; }

    SkeletonEntry At(std::ptrdiff_t i) const {
        return {m_M.d + i, m_M.dx + i, m_M.dy + i, m_C + i};
    }
    std::ptrdiff_t IndexOf(const QelLong* code) const { return code - m_C; }

    void Object(std::ptrdiff_t start) {
        const std::ptrdiff_t deepest = Flood(start);
        m_Table.Clear();
        m_Lengths.Clear();
        while (!m_Ring.EmptyP()) {
            QelLong* p = m_Ring.Pop();
            if (m_Boundary == Boundary::Contours ? *p == 0 : *p == Ring)
                m_Boundary == Boundary::Contours ? Contour(p) : Chain(p);
            else if (*p <= Ring)
                KvVerifyFun("*pSkl1 > 5L", Source, __LINE__, nullptr);
        }
        if (m_Grown)
            Grow(deepest);
        else
            ExamineAll(start);
        Reset();
    }

    // Floods the object from its scan pixel, collecting its ring of background; returns the
    // deepest pixel (the first popped among the greatest D).
    std::ptrdiff_t Flood(std::ptrdiff_t start) {
        m_C[start] = Flooded;
        std::ptrdiff_t deepest = start;
        const auto visit = [&](QelLong* p, auto push) {
            for (int k = 0; k < 8; ++k) {
                QelLong* q = p + m_Around[k];
                if (*q == Unflooded) {
                    *q = Flooded;
                    push(q);
                } else if (Side(k) && *q == 0) {
                    if (m_Boundary == Boundary::Chains) *q = Ring;
                    m_Ring.Push(q);
                }
            }
        };
        if (!m_Grown) {
            m_Flood.Push(m_C + start);
            while (!m_Flood.EmptyP()) visit(m_Flood.Pop(), [&](QelLong* q) { m_Flood.Push(q); });
            return deepest;
        }
        m_Exam.Push(At(start));
        while (!m_Exam.EmptyP()) {
            const SkeletonEntry e = m_Exam.Pop();
            if (*e.d > m_M.d[deepest]) deepest = IndexOf(e.code);
            visit(e.code, [&](QelLong* q) { *m_Exam.PushSlot() = At(IndexOf(q)); });
        }
        return deepest;
    }

    void Append(QelLong* pixel, Pos position, int slot) {
        BoundaryEntry<Pos>* e = m_Table.AppendSlot();
        *e = {pixel, position, slot};
        *pixel = m_Table.ElementIndex(e);
    }
    int NewSlot() { return m_Lengths.ElementIndex(m_Lengths.Put()); }

    // Traces the contour that starts at the background pixel p, keeping the object on its
    // right: a step onto background turns right, a wall turns left, any traced pixel ends it.
    void Contour(QelLong* p) {
        const std::ptrdiff_t w = m_M.line;
        int ux, uy;
        if (p[1] == Flooded)
            ux = 1, uy = 0;
        else if (p[w] == Flooded)
            ux = 0, uy = 1;
        else if (p[-1] == Flooded)
            ux = -1, uy = 0;
        else {
            if (p[-w] != Flooded)
                KvVerifyFun("pSkl1[-skeleton.GetLineSz()] == 4", Source, __LINE__, nullptr);
            ux = 0, uy = -1;
        }
        const int slot = NewSlot();
        Append(p, 0, slot);
        QelLong count = 0;
        // A background pixel walled in on all four sides (a one-pixel hole) would turn forever:
        // four turns without a step end the trace with that pixel alone.
        int turns = 0;
        for (QelLong* current = p; turns < 4;) {
            QelLong* q = current + ux + uy * w;
            if (*q == 0) {
                current = q;
                Append(q, ++count, slot);
                std::swap(ux, uy);
                ux = -ux;
                turns = 0;
            } else if (*q >= FirstIndex) {
                break;
            } else {
                if (*q != Flooded)
                    KvVerifyFun("pSkl[dx + dy * lsz] == 4L", Source, __LINE__, nullptr);
                std::swap(ux, uy);
                uy = -uy;
                ++turns;
            }
        }
        m_Lengths[slot] = count + 1;
    }

    // Links ring pixels into a chain from p, numbering each with its arc length, and closes it
    // on the first pixel of any chain of the object next to its end.
    void Chain(QelLong* p) {
        static constexpr int order[8] = {0, 2, 4, 6, 1, 3, 5, 7};  // W N E S NW NE SE SW
        const Pos diagonal = std::is_same_v<Pos, double> ? Pos(std::numbers::sqrt2) : Pos(2);
        const int slot = NewSlot();
        Pos a = 0;
        AppendChained(p, a, slot);
        QelLong* current = p;
        for (bool stepped = true; stepped;) {
            stepped = false;
            for (int k : order) {
                QelLong* q = current + m_Around[k];
                if (*q != Ring) continue;
                current = q;
                a += Side(k) ? Pos(1) : diagonal;
                AppendChained(q, a, slot);
                stepped = true;
                break;
            }
        }
        bool closed = false;
        for (int k : order) {
            const QelLong v = current[m_Around[k]];
            if (v >= FirstIndex && m_Table[v].position == 0) {
                a += Side(k) ? Pos(1) : diagonal;
                closed = true;
                break;
            }
        }
        if (!closed) KvVerifyFun("0", Source, __LINE__, nullptr);
        m_Lengths[slot] = a;
    }
    void AppendChained(QelLong* pixel, Pos position, int slot) {
        Append(pixel, position, slot);
        if (*pixel < FirstIndex) KvVerifyFun("*pSkl1 >= 6", Source, __LINE__, nullptr);
    }

    // Whether the boundary points of a and b (seen from the pixel at index i) both lie on the
    // object's boundary and far enough apart along it.
    bool FarAlongBoundary(std::ptrdiff_t i, const SkeletonCandidate& a,
                          const SkeletonCandidate& b) {
        const std::ptrdiff_t w = m_M.line;
        const QelLong la = m_C[i - a.y0 * w - a.x0], lb = m_C[i - b.y0 * w - b.x0];
        if (la < FirstIndex || lb < FirstIndex) return false;
        const BoundaryEntry<Pos>& ea = m_Table[la];
        const BoundaryEntry<Pos>& eb = m_Table[lb];
        const std::int64_t dx = std::int64_t{b.x0} - a.x0, dy = std::int64_t{b.y0} - a.y0;
        if constexpr (std::is_same_v<Pos, double>) {
            double cd = DBL_MAX;
            if (ea.slot == eb.slot) {
                const double L = m_Lengths[ea.slot], si = ea.position, sj = eb.position;
                cd = si >= sj ? std::min((L - si) + sj, si - sj) : std::min((L - sj) + si, sj - si);
            }
            const double e = std::sqrt(double(Low32(dx * dx + dy * dy)));
            return e > 1.0 && cd > std::numbers::sqrt2 * e;
        } else {
            const std::int64_t cb = std::abs(dx) + std::abs(dy);
            // Points of two different contours are as far apart as they can be.
            if (ea.slot != eb.slot) return cb >= 2 && 2147483647 >= 2 * cb;
            return detail::FarAlongContour(ea.position, eb.position, m_Lengths[ea.slot], cb);
        }
    }

    // Labels the pixel at index i; returns whether some pair crossed it.
    bool Examine(std::ptrdiff_t i) {
        const QelLong d = m_M.d[i];
        if (d <= 0) return false;
        SkeletonCandidate v[8];
        const int n = detail::SkeletonCandidates(m_M, i, d, v);
        bool crossed = false;
        for (int k = 0; k < n; ++k) {
            if (m_M.d[i - v[k].y0 * m_M.line - v[k].x0] != 0)
                KvVerifyFun("pos.m_pDist[-y0 * distance.GetLineSz() - x0] == 0L", Source, __LINE__,
                            nullptr);
            if (SquaredLength(v[k].x0, v[k].y0) > d) continue;
            for (int j = 0; j < n; ++j) {
                if (!FarAlongBoundary(i, v[k], v[j]) || !CrossesPixelObjectwise(v[k], v[j]))
                    continue;
                AngleLabel(m_C[i], v[k], v[j], m_CosAngle);
                crossed = true;
            }
        }
        return crossed;
    }

    // Queues the unexamined neighbours of the pixel at index i, marking them taken.
    void QueueNeighbours(std::ptrdiff_t i) {
        for (int k = 0; k < 8; ++k) {
            const std::ptrdiff_t q = i + m_Around[k];
            if (m_C[q] != Flooded) continue;
            m_C[q] = 0;
            *m_Exam.PushSlot() = At(q);
        }
    }

    void ExamineAll(std::ptrdiff_t start) {
        m_C[start] = 0;
        *m_Exam.PushSlot() = At(start);
        while (!m_Exam.EmptyP()) {
            const std::ptrdiff_t i = IndexOf(m_Exam.Pop().code);
            Examine(i);
            QueueNeighbours(i);
        }
    }

    // Examines the deepest plateau and its neighbours; from the first skeleton pixel found the
    // rest is dropped and the skeleton grows through skeleton pixels only.
    void Grow(std::ptrdiff_t deepest) {
        const QelLong depth = m_M.d[deepest];
        m_C[deepest] = 0;
        *m_Exam.PushSlot() = At(deepest);
        *m_Plateau.PushSlot() = At(deepest);
        while (!m_Plateau.EmptyP()) {
            const std::ptrdiff_t i = IndexOf(m_Plateau.Pop().code);
            for (int k = 0; k < 8; ++k) {
                const std::ptrdiff_t q = i + m_Around[k];
                if (m_C[q] != Flooded) continue;
                m_C[q] = 0;
                *m_Exam.PushSlot() = At(q);
                if (m_M.d[q] == depth) *m_Plateau.PushSlot() = At(q);
            }
        }
        bool first = true;
        while (!m_Exam.EmptyP()) {
            const std::ptrdiff_t i = IndexOf(m_Exam.Pop().code);
            if (Examine(i) && first) {
                while (!m_Exam.EmptyP()) *m_Exam.Pop().code = Flooded;
                first = false;
            }
            if (m_C[i] == 1 || m_C[i] == 2) QueueNeighbours(i);
        }
    }

    // Clears the object's boundary indices; the grown labellings also clear the object pixels
    // they did not examine, as far as a flood from the boundary reaches them.
    void Reset() {
        for (int t = FirstIndex; t <= m_Table.GetLastIndex(); ++t) {
            QelLong* p = m_Table[t].pixel;
            *p = 0;
            if (m_Grown) m_Reset.Push(p);
        }
        while (!m_Reset.EmptyP()) {
            QelLong* p = m_Reset.Pop();
            for (int k = 0; k < 8; ++k) {
                QelLong* q = p + m_Around[k];
                if (*q != Flooded) continue;
                *q = 0;
                m_Reset.Push(q);
            }
        }
    }

    detail::SkeletonMap m_Map;
    QelImage<QelLong> m_Code;
    VectorMapPlanes m_M{};
    QelLong* m_C = nullptr;
    std::ptrdiff_t m_Around[8]{};
    Boundary m_Boundary;
    bool m_Grown;
    double m_CosAngle = 0;
    QelWorkStack<SkeletonEntry> m_Exam{10000};
    QelWorkGuard<QelWorkStack<SkeletonEntry>> m_ExamGuard{m_Exam};
    QelWorkStack<SkeletonEntry> m_Plateau{10000};
    QelWorkGuard<QelWorkStack<SkeletonEntry>> m_PlateauGuard{m_Plateau};
    QelWorkStack<QelLong*> m_Flood{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> m_FloodGuard{m_Flood};
    QelWorkStack<QelLong*> m_Ring{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> m_RingGuard{m_Ring};
    QelWorkStack<QelLong*> m_Reset{10000};
    QelWorkGuard<QelWorkStack<QelLong*>> m_ResetGuard{m_Reset};
    QelGrowArray<BoundaryEntry<Pos>> m_Table{6, 1000};
    QelArray<Pos> m_Lengths{10u};
};

template <class Pos>
QelImage<QelLong> LabelObjects(const QelImage<QelBool>& image, double angle, Boundary boundary,
                               bool grown) {
    detail::CheckPlanarImage(image, Name);
    return ObjectLabelling<Pos>(image, angle, boundary, grown).Run();
}

}  // namespace

namespace detail {

bool SkeletonAngleCrossing(const SkeletonCandidate& i, const SkeletonCandidate& j) {
    return CrossesPixelPlain(i, j);
}
bool ObjectwiseAngleCrossing(const SkeletonCandidate& i, const SkeletonCandidate& j) {
    return CrossesPixelObjectwise(i, j);
}

bool FarAlongContour(std::int64_t si, std::int64_t sj, std::int64_t length, std::int64_t cb) {
    const std::int64_t apart = std::abs(si - sj);
    return cb >= 2 && std::min(apart, length - apart) >= 2 * cb;
}

}  // namespace detail

QelImage<QelLong> QelEuclideanSkeletonAngle(const QelImage<QelBool>& image, double angle) {
    detail::CheckPlanarImage(image, Name);
    const detail::SkeletonMap map = detail::BuildSkeletonMap(image, detail::VectorMapFrame);
    QelImage<QelLong> result(image.GetRoD(), 1, QelLong{0});
    const double cosAngle = std::cos(angle);
    const VectorMapPlanes& m = map.planes;
    for (QelGenericSweep2 s(image.GetRoD(), map.d.GetRaster(), result.GetRaster()); s.GetStart1();
         s.Next()) {
        const std::ptrdiff_t first = static_cast<QelLong*>(s.GetStart1()) - m.d;
        auto* r = static_cast<QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(s.GetStart1(), s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            const QelLong d = m.d[first + k];
            if (d > 0) LabelPixel(m, first + k, d, r[k], cosAngle);
        }
    }
    return result;
}

QelImage<QelLong> QelEuclideanSkeletonAngle2(const QelImage<QelBool>& image, double angle) {
    return LabelObjects<QelLong>(image, angle, Boundary::Contours, false);
}
QelImage<QelLong> QelEuclideanSkeletonAngle3(const QelImage<QelBool>& image, double angle) {
    return LabelObjects<QelLong>(image, angle, Boundary::Contours, true);
}
QelImage<QelLong> QelEuclideanSkeletonAngle4(const QelImage<QelBool>& image, double angle) {
    return LabelObjects<double>(image, angle, Boundary::Chains, true);
}
QelImage<QelLong> QelEuclideanSkeletonAngle5(const QelImage<QelBool>& image, double angle) {
    return LabelObjects<QelLong>(image, angle, Boundary::Chains, true);
}
