// Dynamic sharing of a result region among the tasks of one batch.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "imaging/core/task_pattern.h"

namespace detail {

// How the tasks of the warps and of binning share the result: it is cut into units of about 2^16
// pixels (bands of rows while there are enough rows), the units into one band per task. A task
// takes the units of a band of its own one after the other, then helps with the other bands' units
// left, so that a task held up on a busy processor holds back no large part of the result, while
// each task mostly works on neighbouring rows (their input cells stay in cache). Every pixel is
// computed alike whichever task takes it, so the task classes are independent of the cut, and a
// batch on the calling thread, one task over the whole region, sweeps the region at once.
class ResultChunks {
public:
    explicit ResultChunks(const QelRoDRef& region) : m_Region(region) {
        m_Bands = KvTask::GetNParts();
        const QelRect b = region.RoD().Rect();
        const std::int64_t rows = std::int64_t(b.EndY) - b.BeginY + 1;
        const std::int64_t pixels = (std::int64_t(b.EndX) - b.BeginX + 1) * rows *
                                    (std::int64_t(b.EndZ) - b.BeginZ + 1) *
                                    (std::int64_t(b.EndT) - b.BeginT + 1);
        m_Units = m_Bands == 1
                      ? 1
                      : static_cast<int>(std::max<std::int64_t>(
                            m_Bands, std::min({rows, pixels >> 16, std::int64_t{1} << 24})));
        for (int i = 0; i < m_Bands; ++i) {
            m_Band[i].next.store(static_cast<int>(std::int64_t(m_Units) * i / m_Bands),
                                 std::memory_order_relaxed);
            m_Band[i].end = static_cast<int>(std::int64_t(m_Units) * (i + 1) / m_Bands);
        }
    }
    // Runs body(unit) for units that no other task has taken, until none is left. A task whose
    // part is the whole region is alone in its batch: body runs once, over the whole region.
    template <class Body>
    void Run(const QelRoDRef& part, const Body& body) {
        if (part.Get() == m_Region.Get()) return body(m_Region);
        Take(m_Band[m_Started.fetch_add(1, std::memory_order_relaxed) % m_Bands], body);
        // The bands left, in order from a shared cursor that passes a band once it is exhausted:
        // a task does not try again the bands other tasks have emptied, so a batch tries each
        // band about once, not once per task.
        for (int b = m_Help.load(std::memory_order_relaxed); b < m_Bands;) {
            Take(m_Band[b], body);
            // On failure b is the cursor, which another task moved on.
            if (m_Help.compare_exchange_strong(b, b + 1, std::memory_order_relaxed)) ++b;
        }
    }

private:
    struct alignas(64) Band {
        std::atomic<int> next{0};  // the band's next unit not taken
        int end = 0;
    };
    // Runs body on the band's units not taken, until the band is exhausted.
    template <class Body>
    void Take(Band& band, const Body& body) {
        if (band.next.load(std::memory_order_relaxed) >= band.end) return;
        for (int u; (u = band.next.fetch_add(1, std::memory_order_relaxed)) < band.end;)
            body(QelRoDRef(m_Region.RoDPart(u, m_Units)));
    }

    const QelRoDRef& m_Region;
    int m_Bands, m_Units;
    std::atomic<int> m_Started{0};  // tasks started: task k's own band is k
    std::atomic<int> m_Help{0};     // bands before it are exhausted
    Band m_Band[QelMaxTasks];
};

}  // namespace detail
