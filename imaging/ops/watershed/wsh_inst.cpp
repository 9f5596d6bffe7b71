#include "imaging/ops/watershed/wsh.h"

#include <cstdint>
#include <type_traits>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_queues.h"

namespace {

// A pixel waiting in the queue, and a line of `QelWsh`. The long and double members of
// `QelWshRegions` mark a waiting pixel with its label's complement instead.
constexpr QelLong Queued = -2;
constexpr QelLong Line = -1;

// One- and two-byte grey levels are served from a bucket queue, wider keys from the flood heap.
template <class T>
constexpr bool Bucketed = sizeof(T) <= 2;

// The frame is a mark the flood never takes: the queued mark where waiting pixels are marked so,
// else -1 (the long and double members of `QelWshRegions` mark waiting pixels with labels'
// complements, all of them below -1).
template <class T>
constexpr QelLong FrameMark = Bucketed<T> ? -2 : -1;

// Bucket entries carry the label that the pixel takes when served.
template <class T>
struct LevelEntry {
    QelLong* label;
    const T* pixel;
    QelLong mark;
};
// Heap entries of `QelWsh`: the label, the key and the push number.
template <class T>
struct LineEntry {
    QelLong* label;
    const T* pixel;
    QelLong mark;
    T key{};  // set by the push
    std::uint64_t order = 0;
};
// Heap entries of `QelWshRegions`: the label waits in the pixel.
template <class T>
struct RegionEntry {
    QelLong* label;
    const T* pixel;
    T key{};  // set by the push
    std::uint64_t order = 0;
};

// The two queues behind one face: Push keys an entry by its pixel's value, Take gives the next
// entry (false when none is left).
template <class T, class Entry>
class Buckets {
public:
    explicit Buckets(const QelImage<T>& image) : Buckets(detail::flood::Range(image)) {}
    void Push(const Entry& e) { m_Queue.Push(e, *e.pixel); }
    bool Take(Entry& e) { return m_Queue.Take(e); }

private:
    explicit Buckets(detail::flood::Levels levels) : m_Queue(levels.lo, levels.hi) {}
    QelBucketQueue<Entry> m_Queue;
};

template <class T, class Entry>
class Heap {
public:
    Heap() { m_Heap.Init(); }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap() { QelFreeWorkStack(&m_Heap); }
    void Push(Entry e) {
        e.key = *e.pixel;
        m_Heap.Push(e);
    }
    bool Take(Entry& e) {
        if (m_Heap.EmptyP()) return false;
        e = m_Heap.Top();
        m_Heap.Pop();
        return true;
    }

private:
    QelFloodHeap<T, Entry> m_Heap;
};

// The checks, then the label image on the common region, framed, with the markers copied in.
template <class T>
QelImage<QelLong> SeededLabels(const QelImage<T>& image, const QelImage<QelLong>& markers,
                               const QelImage<QelBool>& connectivity) {
    detail::flood::CheckInputs("QelWsh", image, markers, connectivity);
    QelImage<QelLong> labels = detail::flood::FramedImage<QelLong>(
        QelRoDIntersection(markers.GetRoD(), image.GetRoD()), detail::flood::Margins(connectivity),
        image.GetCSz(), FrameMark<T>);
    labels.SetPixels(markers);
    return labels;
}

template <class T>
QelImage<QelLong> WshRegions(const QelImage<T>& image, const QelImage<QelLong>& markers,
                             const QelImage<QelBool>& connectivity) {
    QelImage<QelLong> labels = SeededLabels(image, markers, connectivity);
    const detail::flood::Offsets<2> offsets(connectivity, labels.GetRaster(), image.GetRaster());
    const std::int64_t* const lo = offsets[0];
    const std::int64_t* const io = offsets[1];
    const int n = offsets.Count();

    if constexpr (Bucketed<T>) {
        // A marker's 0-neighbours wait at their own values, the label in the entry.
        Buckets<T, LevelEntry<T>> queue(image);
        const auto spread = [&](QelLong* p, const T* f, QelLong label) {
            for (int k = 0; k < n; ++k) {
                QelLong* q = p + lo[k];
                if (*q == 0) {
                    *q = Queued;
                    queue.Push({.label = q, .pixel = f + io[k], .mark = label});
                }
            }
        };
        detail::flood::SweepSeeds(labels, image, [&](QelLong* p, const T* f) { spread(p, f, *p); });
        LevelEntry<T> e;
        while (queue.Take(e)) {
            *e.label = e.mark;
            spread(e.label, e.pixel, e.mark);
        }
    } else {
        // A marker pixel with a 0-neighbour waits at its own value; a waiting pixel holds its
        // label's complement.
        Heap<T, RegionEntry<T>> queue;
        detail::flood::SweepSeeds(labels, image, [&](QelLong* p, const T* f) {
            for (int k = 0; k < n; ++k)
                if (p[lo[k]] == 0) {
                    queue.Push({.label = p, .pixel = f});
                    *p = ~*p;
                    break;
                }
        });
        RegionEntry<T> e;
        while (queue.Take(e)) {
            QelLong* const p = e.label;
            const QelLong label = ~*p;
            *p = label;
            for (int k = 0; k < n; ++k) {
                QelLong* q = p + lo[k];
                if (*q == 0) {
                    *q = ~label;
                    queue.Push({.label = q, .pixel = e.pixel + io[k]});
                }
            }
        }
    }
    return labels;
}

template <class T>
QelImage<QelLong> Wsh(const QelImage<T>& image, const QelImage<QelLong>& markers,
                      const QelImage<QelBool>& connectivity) {
    QelImage<QelLong> labels = SeededLabels(image, markers, connectivity);
    const detail::flood::Offsets<2> offsets(connectivity, labels.GetRaster(), image.GetRaster());
    const std::int64_t* const lo = offsets[0];
    const std::int64_t* const io = offsets[1];
    const int n = offsets.Count();

    using Entry = std::conditional_t<Bucketed<T>, LevelEntry<T>, LineEntry<T>>;
    using Queue = std::conditional_t<Bucketed<T>, Buckets<T, Entry>, Heap<T, Entry>>;
    Queue queue = [&] {
        if constexpr (Bucketed<T>)
            return Queue(image);
        else
            return Queue();
    }();

    // A marker queues its neighbours that are 0 or of another marker: a marker pixel taken so
    // before the sweep reaches it seeds nothing.
    detail::flood::SweepSeeds(labels, image, [&](QelLong* p, const T* f) {
        const QelLong label = *p;
        for (int k = 0; k < n; ++k) {
            QelLong* q = p + lo[k];
            if (*q == 0 || (*q > 0 && *q != label)) {
                *q = Queued;
                queue.Push({.label = q, .pixel = f + io[k], .mark = label});
            }
        }
    });
    // A served pixel takes its label, then queues its 0-neighbours until it meets another
    // label: it becomes a line there, and the rest of its neighbours are left alone.
    Entry e;
    while (queue.Take(e)) {
        QelLong* const p = e.label;
        *p = e.mark;
        for (int k = 0; k < n; ++k) {
            QelLong* q = p + lo[k];
            const QelLong v = *q;
            if (v == 0) {
                *q = Queued;
                queue.Push({.label = q, .pixel = e.pixel + io[k], .mark = e.mark});
            } else if (v > 0 && v != e.mark) {
                *p = Line;
                break;
            }
        }
    }
    return labels;
}

}  // namespace

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWshRegions(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                const QelImage<QelBool>& connectivity) {
    return WshRegions(image, markers, connectivity);
}

template <QelPixelOf<QelWshPixels> T>
QelImage<QelLong> QelWsh(const QelImage<T>& image, const QelImage<QelLong>& markers,
                         const QelImage<QelBool>& connectivity) {
    return Wsh(image, markers, connectivity);
}

#define QEL_INSTANTIATE_WSH(T)                                                             \
    template QelImage<QelLong> QelWshRegions(const QelImage<T>&, const QelImage<QelLong>&, \
                                             const QelImage<QelBool>&);                    \
    template QelImage<QelLong> QelWsh(const QelImage<T>&, const QelImage<QelLong>&,        \
                                      const QelImage<QelBool>&);
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_WSH, QEL_WSH_PIXELS)
