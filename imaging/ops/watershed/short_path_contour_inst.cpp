#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/compare.h"
#include "imaging/ops/arith/imif.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/pooled_heap.h"
#include "imaging/ops/watershed/short_path_contour.h"
#include "services/kernel/exception.h"

namespace {

constexpr QelLong Unreached = 2147483647;
constexpr QelLong Queued = -2;
constexpr QelLong Contour = -1;

// The four flood steps, east, south, west, north (y grows downwards).
constexpr QelLong StepX[4] = {1, 0, -1, 0};
constexpr QelLong StepY[4] = {0, 1, 0, -1};

// One call's work: the label plane (channel 0 of the work image, framed -1) with the distance
// plane beside it (channel 1, framed -1), the cost image (framed 0.0, so with the label plane's
// geometry), the predecessor cells (unframed) and the three heaps. The frames stop every flood
// at the border; only the cut and contour walks turn a predecessor cell back into its pixel's
// row and column.
template <class T>
class Closing {
public:
    Closing(const QelRoDRef& region, const QelImage<QelLong>& work,
            const QelImage<QelPointer>& pred, const QelImage<T>& image,
            const QelImage<QelReal>& cost, QelPooledHeap<QelDistanceNode>& distance,
            QelPooledHeap<QelCostNode>& costs, QelGrowthHeap& growth)
        : m_Lab(work.Channel(0)),
          m_Pred(pred),
          m_Distance(distance),
          m_Costs(costs),
          m_Growth(growth) {
        const QelBasePoint<int> first = region.RoD().Begin();
        m_LabFirst = static_cast<QelLong*>(work.GetRaster().PixelAddress(first, 0));
        m_CostFirst = static_cast<double*>(cost.GetRaster().PixelAddress(first, 0));
        m_PredFirst = static_cast<void**>(pred.GetRaster().PixelAddress(first, 0));
        m_InFirst = static_cast<const T*>(image.GetRaster().PixelAddress(first, 0));
        m_LabLine = work.GetRaster().GetLineSz();
        m_PredLine = pred.GetRaster().GetLineSz();
        m_InLine = image.GetRaster().GetLineSz();
        m_ToDist = work.GetRaster().GetChannelSz();
        m_ToStamp = 2 * m_ToDist;
        for (int k = 0; k < 4; ++k) {
            m_Lab4[k] = StepX[k] + StepY[k] * m_LabLine;
            m_Pred4[k] = StepX[k] + StepY[k] * m_PredLine;
            m_In4[k] = StepX[k] + StepY[k] * m_InLine;
        }
        // East, south-east, south, south-west, west, north-west, north, north-east.
        const std::ptrdiff_t xs = m_LabLine;
        const std::ptrdiff_t grow[8] = {1, xs + 1, xs, xs - 1, -1, -xs - 1, -xs, -xs + 1};
        for (int k = 0; k < 8; ++k) m_Lab8[k] = grow[k];
    }

    // The scan over the label plane and the predecessor cells, run by run.
    void Run(const QelRoDRef& region) {
        for (QelGenericSweep2 s(region, m_Lab.GetRaster(), m_Pred.GetRaster()); s.GetStart1();
             s.Next()) {
            QelLong* l = static_cast<QelLong*>(s.GetStart1());
            void** cells = static_cast<void**>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                if (l[i] != 0) continue;
                if (!Pass(l + i, cells + i)) break;
            }
        }
    }

private:
    static double StepCost(const void* in) {
        return static_cast<double>(*static_cast<const T*>(in));
    }
    QelLong& Dist(QelLong* lab) const { return lab[m_ToDist]; }

    // One pass from the unlabelled pixel s. False when its flood met no other region: the scan
    // then skips the rest of the row.
    bool Pass(QelLong* s, void** cell) {
        QelLong a;
        QelLong dx = 0, dy = 0;
        if (s[-1] > 0) {
            a = s[-1];
            dx = 1;
        } else if (s[m_Lab4[3]] > 0) {
            a = s[m_Lab4[3]];
            dy = 1;
        } else {
            return true;
        }
        *s = a;
        Dist(s) = 1;
        m_Distance.Push({1, s, cell, dx, dy});
        void** meeting = Flood(a);
        if (meeting == nullptr) return false;
        if (*meeting == nullptr) return true;
        ++m_Pass;
        Cut(meeting);
        Propagate();
        Grow();
        return true;
    }

    // The distance flood from the seed; the predecessor cell of the last popped pixel found
    // touching a region other than a, or null.
    void** Flood(QelLong a) {
        QelLong best = Unreached;
        void** meeting = nullptr;
        while (!m_Distance.EmptyP()) {
            QelDistanceNode* n = m_Distance.Pop();
            for (int k = 0; k < 4; ++k) {
                QelLong* q = n->lab + m_Lab4[k];
                QelLong& dq = Dist(q);
                if (n->key < dq) {
                    const QelLong dx = n->dx + StepX[k], dy = n->dy + StepY[k];
                    // Pixels more than 46340 apart have squared distances past 32 bits: they
                    // all count as the farthest distance below unreached, so the flood still
                    // reaches them, in no particular order among themselves.
                    const QelLong d = static_cast<QelLong>(std::min<std::int64_t>(
                        std::int64_t{dx} * dx + std::int64_t{dy} * dy, Unreached - 1));
                    if (d < dq && d < best) {
                        dq = d;
                        void** cq = n->pred + m_Pred4[k];
                        *cq = n->pred;
                        QelDistanceNode* m = m_Distance.NewNode();
                        *m = {dq, q, cq, dx, dy};
                        m_Distance.PushNode(m);
                    }
                } else if (*q > 0 && *q != a) {
                    best = n->key;
                    meeting = n->pred;
                }
            }
            m_Distance.FreeNode(n);
        }
        return meeting;
    }

    // The chain from the meeting cell back to the first cell without predecessor: each pixel
    // settled at cost 0 and queued, its cell cleared.
    void Cut(void** x) {
        while (*x != nullptr) {
            void** next = static_cast<void**>(*x);
            const std::ptrdiff_t i = x - m_PredFirst;
            const std::ptrdiff_t row = i / m_PredLine, column = i % m_PredLine;
            QelLong* lab = m_LabFirst + row * m_LabLine + column;
            double* cost = m_CostFirst + row * m_LabLine + column;
            *cost = 0.0;
            *x = nullptr;
            m_Costs.Push({0.0, lab, x, cost, m_InFirst + row * m_InLine + column});
            x = next;
        }
    }

    // Least accumulated cost from the cut; an unlabelled settled pixel beside a settled labelled
    // one is queued for growth with the first such label, east, south, west, north.
    void Propagate() {
        while (!m_Costs.EmptyP()) {
            QelCostNode* popped = m_Costs.Pop();
            const QelCostNode n = *popped;
            m_Costs.FreeNode(popped);
            if (n.key != *n.cost) continue;
            for (int k = 0; k < 4; ++k) {
                double* cq = n.cost + m_Lab4[k];
                if (*cq == 0.0) {
                    const QelLong lq = n.lab[m_Lab4[k]];
                    if (lq > 0 && *n.lab == 0) {
                        m_Growth.PushMax({n.lab, n.cost, lq});
                        *n.lab = Queued;
                    }
                } else {
                    const void* in = static_cast<const T*>(n.in) + m_In4[k];
                    const double c = StepCost(in) + n.key;
                    if (c < *cq) {
                        *cq = c;
                        void** pq = n.pred + m_Pred4[k];
                        *pq = n.pred;
                        m_Costs.Push({c, n.lab + m_Lab4[k], pq, cq, in});
                    }
                }
            }
        }
    }

    // The regions grow into the band, greatest cost first; where one meets another, the pixel's
    // least-cost chain becomes contour.
    void Grow() {
        while (!m_Growth.EmptyP()) {
            const QelGrowthEntry e = m_Growth.Top();
            m_Growth.PopMax();
            QelLong* p = e.lab;
            if (*p == Contour) continue;
            *p = e.label;
            for (int k = 0; k < 8; ++k) {
                QelLong* q = p + m_Lab8[k];
                if (*q == 0) {
                    m_Growth.PushMax({q, e.cost + m_Lab8[k], e.label});
                    *q = Queued;
                } else if (*q > 0 && *q != e.label) {
                    MarkContour(p);
                    break;
                }
            }
        }
    }

    // p and its chain of predecessors, to the pixel whose cell holds none. Within a growth the
    // chains stay as they are, so a walk that reaches a pixel marked earlier in the same pass
    // finds the rest of its chain marked already and stops there; the pass that marked a
    // contour pixel is kept beside it, in the work image's third channel.
    void MarkContour(QelLong* p) {
        auto* x =
            m_PredFirst + (p - m_LabFirst) / m_LabLine * m_PredLine + (p - m_LabFirst) % m_LabLine;
        QelLong* l = p;
        for (;;) {
            if (*l == Contour && l[m_ToStamp] == m_Pass) break;
            *l = Contour;
            l[m_ToStamp] = m_Pass;
            if (*x == nullptr) break;
            x = static_cast<void**>(*x);
            l = LabOf(x);
        }
    }

    // The label-plane pixel of a predecessor cell.
    QelLong* LabOf(void** x) const {
        const std::ptrdiff_t i = x - m_PredFirst;
        return m_LabFirst + i / m_PredLine * m_LabLine + i % m_PredLine;
    }

    const QelImage<QelLong> m_Lab;
    const QelImage<QelPointer>& m_Pred;
    QelPooledHeap<QelDistanceNode>& m_Distance;
    QelPooledHeap<QelCostNode>& m_Costs;
    QelGrowthHeap& m_Growth;
    // The region's first pixel in each raster, and the rasters' lines.
    QelLong* m_LabFirst = nullptr;
    double* m_CostFirst = nullptr;
    void** m_PredFirst = nullptr;
    const T* m_InFirst = nullptr;
    std::ptrdiff_t m_LabLine = 0, m_PredLine = 0, m_InLine = 0;
    // From a label-plane pixel to its distance, and to the pass that marked it contour.
    std::ptrdiff_t m_ToDist = 0, m_ToStamp = 0;
    std::ptrdiff_t m_Lab4[4] = {};
    std::ptrdiff_t m_Pred4[4] = {};
    std::ptrdiff_t m_In4[4] = {};
    std::ptrdiff_t m_Lab8[8] = {};
    QelLong m_Pass = 0;
};

}  // namespace

template <QelPixelOf<QelShortPathPixels> T>
QelImage<QelLong> QelShortPathContour(const QelImage<QelLong>& labels, const QelImage<T>& image) {
    if (labels.GetCSz() != image.GetCSz())
        throw KvException(
            "QelShortPathContour: Images with different number of channels are not allowed");
    const QelRoDRef region = QelRoDIntersection(labels.GetRoD(), image.GetRoD());
    const QelRegionOfDefinition& r = region.RoD();
    if (r.BeginZ() != r.EndZ() || r.BeginT() != r.EndT())
        throw KvException("QelShortPathContour: only allows two dimensional images");
    detail::flood::RefuseNegative("QelShortPathContour", region, image);

    // Label plane and distance plane framed -1: no flood leaves the region, no frame pixel is
    // an origin or a meeting. Channel 2 keeps, for a contour pixel only, the pass that marked
    // it; channel 3 is not used.
    const QelRect frame{1, 1, 0, 0, 1, 1, 0, 0};
    const QelImage<QelLong> work(region, frame, 4, QelUndefinedPixels<QelLong>());
    r.DrawOutFrame(work.Channels(0, 1), frame, QelLong{-1});
    QelImage<QelLong> lab = work.Channel(0);
    QelImage<QelLong> dist = work.Channel(1);
    QelDrawImage(lab, labels, 0);
    QelDrawImage(dist, QelImIf(QelPointEqual(labels, QelLong{0}), Unreached, QelLong{0}), 0);

    QelImage<QelPointer> pred(region, 1, QelUndefinedPixels<QelPointer>());
    pred.SetPixels(QelPointer{nullptr});

    // Costs framed 0.0, as settled; the unlabelled pixels start unreached.
    const QelImage<QelReal> cost(region, frame, 1, QelUndefinedPixels<QelReal>());
    r.DrawOutFrame(cost, frame, 0.0);
    for (QelGenericSweep2 s(region, cost.GetRaster(), labels.GetRaster()); s.GetStart1();
         s.Next()) {
        double* c = static_cast<double*>(s.GetStart1());
        const QelLong* l = static_cast<const QelLong*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<double>(c, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i) c[i] = l[i] == 0 ? DBL_MAX : 0.0;
    }

    QelPooledHeap<QelDistanceNode> distance;
    distance.Init({INT32_MIN, nullptr, nullptr, 0, 0});
    QelWorkGuard distanceGuard(distance);
    QelPooledHeap<QelCostNode> costs;
    costs.Init({-DBL_MAX, nullptr, nullptr, nullptr, nullptr});
    QelWorkGuard costsGuard(costs);
    // The growth sentinel's key; a pixel that no propagation reached has this cost too.
    const double largest = DBL_MAX;
    QelGrowthHeap growth;
    growth.Init({nullptr, &largest, 0});
    QelWorkGuard growthGuard(growth);

    Closing<T>(region, work, pred, image, cost, distance, costs, growth).Run(region);
    return lab;
}

#define QEL_INSTANTIATE_SHORT_PATH_CONTOUR(T) \
    template QelImage<QelLong> QelShortPathContour(const QelImage<QelLong>&, const QelImage<T>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SHORT_PATH_CONTOUR, QEL_SHORT_PATH_PIXELS)
