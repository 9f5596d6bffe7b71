#include "imaging/ops/watershed/wsh.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>

#include "imaging/core/task_pattern.h"
#include "imaging/ops/watershed/flood.h"
#include "imaging/ops/watershed/flood_entries.h"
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

// The queues behind one face. Push(q, f, label) queues the label pixel q, whose key pixel is f,
// keyed by f's value with the label it takes when served; Take(p, f, label) gives the next one
// back (false when none is left).
//
// Bucket entries hold the two pixels' addresses. Heap entries are kept small, since the heap
// is sifted through at every push and pop: the key pixels lie in a copy of the image laid out as
// the labels, so one 32-bit index (rasters hold fewer than 2^31 pixels) finds both, and the push
// numbers, at most one per pixel, fit in 32 bits too.
template <class T>
class Buckets {
public:
    explicit Buckets(const QelImage<T>& image) : Buckets(detail::flood::Range(image)) {}
    void Push(QelLong* q, const T* f, QelLong label) { m_Queue.Push({q, f, label}, *f); }
    bool Take(QelLong*& p, const T*& f, QelLong& label) {
        Entry e;
        if (!m_Queue.Take(e)) return false;
        p = e.labelPixel, f = e.keyPixel, label = e.label;
        return true;
    }

private:
    struct Entry {
        QelLong* labelPixel;
        const T* keyPixel;
        QelLong label;
    };
    explicit Buckets(detail::flood::Levels levels) : m_Queue(levels.lo, levels.hi) {}
    QelBucketQueue<Entry> m_Queue;
};

template <class T>
class Heap {
public:
    // Labels and keys: images of one layout, the keys the call's own copy.
    Heap(const QelImage<QelLong>& labels, const QelImage<T>& keys)
        : m_Labels(static_cast<QelLong*>(labels.GetData())),
          m_Keys(static_cast<T*>(keys.GetData())),
          m_Heap(1) {}
    void Push(QelLong* q, const T* f, QelLong label) {
        const auto index = static_cast<std::uint32_t>(q - m_Labels);
        m_Heap.Push(index, *f, label);
        // A double entry has no room for the label: it waits in the key copy's pixel, whose
        // value was read into the entry and is never read again (a pixel is queued once).
        if constexpr (!Long) std::memcpy(m_Keys + index, &label, sizeof label);
    }
    bool Take(QelLong*& p, const T*& f, QelLong& label) {
        if (m_Heap.EmptyP()) return false;
        const std::uint32_t index = m_Heap.TopIndex();
        if constexpr (Long)
            label = m_Heap.TopLabel();
        else
            std::memcpy(&label, m_Keys + index, sizeof label);
        p = m_Labels + index, f = m_Keys + index;
        m_Heap.Pop();
        return true;
    }

private:
    static constexpr bool Long = std::is_same_v<T, QelLong>;
    QelLong* m_Labels;
    T* m_Keys;
    detail::flood::IndexHeap<T> m_Heap;
};

// One call's flood: the label image on the common region, framed, with the markers copied in;
// the image the keys are read from (the image itself, or for the heap a copy laid out as the
// labels); the offset lists of both; the queue.
template <class T>
struct Flood {
    QelImage<QelLong> labels;
    QelImage<T> keys;
    detail::flood::Offsets<2> offsets;
    std::conditional_t<Bucketed<T>, Buckets<T>, Heap<T>> queue;

    // The two offset lists (labels, keys) and their length, for the loops.
    std::tuple<const std::int64_t*, const std::int64_t*, int> Neighbours() const {
        return {offsets[0], offsets[1], offsets.Count()};
    }

    Flood(const QelImage<T>& image, const QelImage<QelLong>& markers,
          const QelImage<QelBool>& connectivity)
        : labels(Labels(image, markers, connectivity)),
          keys(Keys(image, labels, connectivity)),
          offsets(connectivity, labels.GetRaster(), keys.GetRaster()),
          queue(Queue(image, labels, keys)) {}

private:
    static QelImage<QelLong> Labels(const QelImage<T>& image, const QelImage<QelLong>& markers,
                                    const QelImage<QelBool>& connectivity) {
        detail::flood::CheckInputs("QelWsh", image, markers, connectivity);
        return detail::flood::SeededLabels(image, markers, connectivity, FrameMark<T>);
    }
    static QelImage<T> Keys(const QelImage<T>& image, const QelImage<QelLong>& labels,
                            const QelImage<QelBool>& connectivity) {
        if constexpr (Bucketed<T>) {
            return image;
        } else {
            return detail::flood::LaidOutAs(labels, detail::flood::Margins(connectivity), image);
        }
    }
    static auto Queue(const QelImage<T>& image, const QelImage<QelLong>& labels,
                      const QelImage<T>& keys) {
        if constexpr (Bucketed<T>)
            return Buckets<T>(image);
        else
            return Heap<T>(labels, keys);
    }
};

template <class T>
QelImage<QelLong> WshRegions(const QelImage<T>& image, const QelImage<QelLong>& markers,
                             const QelImage<QelBool>& connectivity) {
    Flood<T> flood(image, markers, connectivity);
    auto& queue = flood.queue;
    const auto [lo, ko, n] = flood.Neighbours();

    QelLong* p;
    const T* f;
    QelLong label;
    if constexpr (Bucketed<T>) {
        // A marker's 0-neighbours wait at their own values, the label in the entry.
        const auto spread = [&](QelLong* p, const T* f, QelLong label) {
            for (int k = 0; k < n; ++k) {
                QelLong* q = p + lo[k];
                if (*q == 0) {
                    *q = Queued;
                    queue.Push(q, f + ko[k], label);
                }
            }
        };
        detail::flood::SweepSeeds(flood.labels, flood.keys,
                                  [&](QelLong* p, const T* f) { spread(p, f, *p); });
        while (queue.Take(p, f, label)) {
            *p = label;
            spread(p, f, label);
        }
    } else {
        // A marker pixel with a 0-neighbour waits at its own value; a waiting pixel holds its
        // label's complement.
        detail::flood::SweepSeeds(flood.labels, flood.keys, [&](QelLong* p, const T* f) {
            for (int k = 0; k < n; ++k)
                if (p[lo[k]] == 0) {
                    queue.Push(p, f, 0);
                    *p = ~*p;
                    break;
                }
        });
        while (queue.Take(p, f, label)) {
            label = ~*p;
            *p = label;
            for (int k = 0; k < n; ++k) {
                QelLong* q = p + lo[k];
                if (*q == 0) {
                    *q = ~label;
                    queue.Push(q, f + ko[k], 0);
                }
            }
        }
    }
    return flood.labels;
}

template <class T>
QelImage<QelLong> Wsh(const QelImage<T>& image, const QelImage<QelLong>& markers,
                      const QelImage<QelBool>& connectivity) {
    Flood<T> flood(image, markers, connectivity);
    auto& queue = flood.queue;
    const auto [lo, ko, n] = flood.Neighbours();

    // A marker queues its neighbours that are 0 or of another marker: a marker pixel taken so
    // before the sweep reaches it seeds nothing.
    detail::flood::SweepSeeds(flood.labels, flood.keys, [&](QelLong* p, const T* f) {
        const QelLong label = *p;
        for (int k = 0; k < n; ++k) {
            QelLong* q = p + lo[k];
            if (*q == 0 || (*q > 0 && *q != label)) {
                *q = Queued;
                queue.Push(q, f + ko[k], label);
            }
        }
    });
    // A served pixel takes its label, then queues its 0-neighbours until it meets another
    // label: it becomes a line there, and the rest of its neighbours are left alone.
    QelLong* p;
    const T* f;
    QelLong label;
    while (queue.Take(p, f, label)) {
        *p = label;
        for (int k = 0; k < n; ++k) {
            QelLong* q = p + lo[k];
            const QelLong v = *q;
            if (v == 0) {
                *q = Queued;
                queue.Push(q, f + ko[k], label);
            } else if (v > 0 && v != label) {
                *p = Line;
                break;
            }
        }
    }
    return flood.labels;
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
