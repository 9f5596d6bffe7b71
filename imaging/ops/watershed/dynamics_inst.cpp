#include "imaging/ops/watershed/dynamics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>

#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_entries.h"
#include "imaging/ops/watershed/flood_queues.h"

namespace {

// The frame of the working labels, and a pixel waiting in the queue (or served without finding
// a labelled neighbour, which only a lopsided connectivity allows: it stays so and is never
// queued again, so the flood ends).
constexpr QelLong Queued = -2;

template <class T>
constexpr bool Bucketed = sizeof(T) <= 2;

// The largest positive label of the region, 0 when there is none.
QelLong LargestLabel(const QelImage<QelLong>& labels) {
    return std::max<QelLong>(0, QelMax<QelLong>(labels));
}

// What both dynamics work on: the markers over the common region framed by the queued mark,
// the largest positive label, the image laid out as the labels (one index reaches a pixel's
// label and value) and the connectivity's offsets against them.
template <class T>
struct Work {
    QelImage<QelLong> labels;
    QelLong largest;
    QelImage<T> keys;
    detail::flood::Offsets<1> offsets;

    Work(const QelImage<T>& image, const QelImage<QelLong>& markers,
         const QelImage<QelBool>& connectivity)
        : labels(detail::flood::SeededLabels(image, markers, connectivity, Queued)),
          largest(LargestLabel(labels)),
          keys(detail::flood::LaidOutAs(labels, detail::flood::Margins(connectivity), image)),
          offsets(connectivity, labels.GetRaster()) {}

    // Labels, values, offsets and their count, for the loops.
    std::tuple<QelLong*, const T*, const std::int64_t*, int> Loops() const {
        return {static_cast<QelLong*>(labels.GetData()), static_cast<const T*>(keys.GetData()),
                offsets[0], offsets.Count()};
    }
};

// level - minimum in T, integers wrapping in their width.
template <class T>
T Difference(T level, T minimum) {
    if constexpr (std::is_integral_v<T>)
        return static_cast<T>(static_cast<std::uint32_t>(level) -
                              static_cast<std::uint32_t>(minimum));
    else
        return level - minimum;
}

// The labels' regions while they merge. Each label has a record; the records of a merged region
// form a list that starts at its representative, the record with the region's lowest minimum.
// Merging walks the absorbed region's list only: pixels keep their labels.
template <class T>
class Regions {
public:
    explicit Regions(QelLong largest) : m_Records(detail::flood::LabelTableSize(largest)) {
        constexpr T top = std::numeric_limits<T>::max();
        for (std::int64_t l = 0; l <= largest; ++l) m_Records[l] = {top, top, 0, QelLong(l)};
    }

    void Lower(QelLong label, T value) {
        if (value < m_Records[label].minimum) m_Records[label].minimum = value;
    }

    // The regions of a and b meet at level v: the one with the higher minimum is absorbed (b's
    // on equal minima), its level written once and its records put behind the survivor.
    void Merge(QelLong a, QelLong b, T v) {
        QelLong survivor = m_Records[a].representative, absorbed = m_Records[b].representative;
        if (survivor == absorbed) return;
        if (m_Records[absorbed].minimum < m_Records[survivor].minimum)
            std::swap(survivor, absorbed);
        m_Records[absorbed].level = v;
        QelLong tail = absorbed;
        for (QelLong r = absorbed; r; r = m_Records[r].next) {
            m_Records[r].representative = survivor;
            tail = r;
        }
        m_Records[tail].next = m_Records[survivor].next;
        m_Records[survivor].next = absorbed;
    }

    T Dynamic(QelLong label) const {
        return Difference(m_Records[label].level, m_Records[label].minimum);
    }

private:
    struct Record {
        T minimum, level;
        QelLong next;  // the next record of the merged region, 0 at the end
        QelLong representative;
    };
    detail::CountedArray<Record> m_Records;
};

// The grey-order queue of pixel indices: a bucket queue over the image's levels for one- and
// two-byte pixels, else the (key, push number) heap with its counter from 0.
template <class T>
class GreyQueue {
public:
    explicit GreyQueue(const QelImage<T>& image) : m_Queue(Make(image)) {}
    void Push(std::uint32_t index, T key) { m_Queue.Push(index, key); }
    bool Take(std::uint32_t& index) {
        if constexpr (Bucketed<T>) {
            return m_Queue.Take(index);
        } else {
            if (m_Queue.EmptyP()) return false;
            index = m_Queue.TopIndex();
            m_Queue.Pop();
            return true;
        }
    }

private:
    using Queue =
        std::conditional_t<Bucketed<T>, QelBucketQueue<std::uint32_t>, detail::flood::IndexHeap<T>>;
    static Queue Make(const QelImage<T>& image) {
        if constexpr (Bucketed<T>) {
            const detail::flood::Levels levels = detail::flood::Range(image);
            return Queue(levels.lo, levels.hi);
        } else {
            return Queue(0);
        }
    }
    Queue m_Queue;
};

template <class T>
QelImage<T> MinDynamics(const QelImage<T>& image, const QelImage<QelLong>& markers,
                        const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs(Bucketed<T> ? "QelMinDynamics1" : "QelMinDynamics2", image, markers,
                               connectivity);
    Work<T> work(image, markers, connectivity);
    const auto [label, f, off, n] = work.Loops();
    Regions<T> regions(work.largest);
    GreyQueue<T> queue(image);

    const auto queue0 = [&](std::uint32_t i) {
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(i + off[k]);
            if (label[q] == 0) {
                label[q] = Queued;
                queue.Push(q, f[q]);
            }
        }
    };
    detail::flood::SweepSeeds(work.labels, work.keys, [&](QelLong* p, const T* v) {
        regions.Lower(*p, *v);
        queue0(static_cast<std::uint32_t>(p - label));
    });
    // A served pixel takes the label of its first labelled neighbour; every other labelled
    // neighbour's region meets that one's at the pixel's level.
    std::uint32_t i;
    while (queue.Take(i)) {
        QelLong first = 0;
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(i + off[k]);
            const QelLong l = label[q];
            if (l > 0) {
                if (first == 0)
                    first = l;
                else if (l != first)
                    regions.Merge(first, l, f[i]);
            } else if (l == 0) {
                label[q] = Queued;
                queue.Push(q, f[q]);
            }
        }
        if (first) label[i] = first;
    }

    QelImage<T> result(QelRect{1, 0, 0, 0, work.largest, 0, 0, 0}, 1, T{});
    T* const out = static_cast<T*>(result.GetData());
    for (std::int64_t l = 1; l <= work.largest; ++l) out[l - 1] = regions.Dynamic(QelLong(l));
    return result;
}

// The distance flood's label records: a reference (the smallest image value under the label's
// seeds) and the distance of the last meeting the record lost; a table sends each label to the
// record that stands for it. A meeting redirects the one label named, nothing else.
template <class D, class T>
class Meetings {
public:
    explicit Meetings(QelLong largest) : m_Records(detail::flood::LabelTableSize(largest)) {
        for (std::int64_t l = 0; l <= largest; ++l)
            m_Records[l] = {std::numeric_limits<T>::max(), std::numeric_limits<D>::max(),
                            QelLong(l)};
    }

    void Seed(QelLong label, T value) {
        if (value < m_Records[label].reference) m_Records[label].reference = value;
    }
    // a, the served pixel's label, and b, its neighbour's (both positive), meet at distance v.
    void Meet(QelLong a, QelLong b, D v) {
        const QelLong ra = m_Records[a].representative, rb = m_Records[b].representative;
        if (ra == rb) return;
        if (m_Records[ra].reference <= m_Records[rb].reference) {
            m_Records[rb].level = v;
            m_Records[b].representative = ra;
        } else {
            m_Records[ra].level = v;
            m_Records[a].representative = rb;
        }
    }
    D Dynamic(QelLong label) const {
        const Record& r = m_Records[label];
        if constexpr (std::is_integral_v<D>)
            return static_cast<D>(static_cast<std::uint32_t>(r.level) -
                                  static_cast<std::uint32_t>(r.reference));
        else
            return r.level - r.reference;
    }

private:
    struct Record {
        T reference;
        D level;
        QelLong representative;
    };
    detail::CountedArray<Record> m_Records;
};

// distance + cost: 32 bits wrapping for the integer members.
template <class D, class T>
D Relaxed(D distance, T cost) {
    if constexpr (std::is_integral_v<D>)
        return static_cast<D>(static_cast<std::uint32_t>(distance) +
                              static_cast<std::uint32_t>(static_cast<D>(cost)));
    else
        return distance + cost;
}

template <class D, class T>
QelImage<D> MinDistDynamics(const QelImage<T>& image, const QelImage<QelLong>& markers,
                            const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs("QelMinDistDynamics", image, markers, connectivity);
    detail::flood::RefuseNegative("QelMinDistDynamics",
                                  QelRoDIntersection(markers.GetRoD(), image.GetRoD()), image);
    Work<T> work(image, markers, connectivity);
    const auto [label, f, off, n] = work.Loops();
    // The distances' frame lies below every distance: it is never lowered, so the flood never
    // enters it (and never reads the value beyond the region).
    constexpr D frame = std::numeric_limits<D>::lowest();
    const QelImage<D> distances = detail::flood::FramedImage<D>(
        work.labels.GetRoD(), detail::flood::Margins(connectivity), image.GetCSz(), frame);
    Meetings<D, T> meetings(work.largest);
    detail::flood::IndexKeyHeap<D> heap;
    heap.Init();
    QelWorkGuard guard(heap);

    D* const distance = static_cast<D*>(distances.GetData());
    // Every nonzero marker is a seed at distance 0, negative ones too.
    detail::flood::SweepIndices(work.labels, [&](std::uint32_t i) {
        const QelLong m = label[i];
        if (m == 0) {
            distance[i] = std::numeric_limits<D>::max();
            return;
        }
        distance[i] = 0;
        heap.Push(heap, {D{0}, i, m});
        if (m > 0) meetings.Seed(m, f[i]);
    });
    // A pixel is queued again each time its distance drops; an entry whose key is no longer its
    // pixel's distance is stale and dropped. For every neighbour the relaxation, then the
    // meeting test; a label of 0 or less has no record and meets nothing.
    while (!heap.EmptyP()) {
        const detail::flood::KeyEntry<D> e = heap.Top();
        heap.Pop(heap);
        const std::uint32_t i = e.index;
        const D dp = distance[i];
        if (e.key != dp) continue;
        const QelLong l = e.label;
        label[i] = l;
        for (int k = 0; k < n; ++k) {
            const auto q = static_cast<std::uint32_t>(i + off[k]);
            const D dq = distance[q];
            if (dq != frame) {
                const D d = Relaxed(dp, f[q]);
                if (dq > d) {
                    distance[q] = d;
                    heap.Push(heap, {d, q, l});
                }
            }
            if (l > 0 && label[q] > 0) meetings.Meet(l, label[q], dp);
        }
    }

    QelImage<D> result(QelRect{1, 0, 0, 0, work.largest, 0, 0, 0}, 1, D{});
    D* const out = static_cast<D*>(result.GetData());
    for (std::int64_t l = 1; l <= work.largest; ++l) out[l - 1] = meetings.Dynamic(QelLong(l));
    return result;
}

}  // namespace

template <QelPixelOf<QelWshPixels> T>
QelImage<T> QelMinDynamics(const QelImage<T>& image, const QelImage<QelLong>& markers,
                           const QelImage<QelBool>& connectivity) {
    return MinDynamics(image, markers, connectivity);
}

template <class R, class T>
requires QelMinDistPair<R, T> QelImage<R> QelMinDistDynamics(
    const QelImage<T>& image, const QelImage<QelLong>& markers,
    const QelImage<QelBool>& connectivity) {
    return MinDistDynamics<R>(image, markers, connectivity);
}

#define QEL_INSTANTIATE_DYNAMICS(T)                                                   \
    template QelImage<T> QelMinDynamics(const QelImage<T>&, const QelImage<QelLong>&, \
                                        const QelImage<QelBool>&);                    \
    template QelImage<QelMinDistance<T>> QelMinDistDynamics<QelMinDistance<T>, T>(    \
        const QelImage<T>&, const QelImage<QelLong>&, const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_DYNAMICS, QEL_WSH_PIXELS)
