// The library's parallel task pattern: how every parallel image operation runs.
//
// An operation checks its arguments, computes its result region, makes its result image with
// undefined pixels, and hands the result region to the pattern, which cuts it into n parts
// (n = the pool's thread count, at most 32), gives part i to task i of an array of 32 task
// objects, sends the n tasks to the pool, waits for them in order, reports every failed task on
// standard output ("Error en CTask <i> de tipo <task class>") and rethrows the last failure.
// The calling thread runs queued tasks while it waits. A batch too small to be worth waking the
// pool (QelTaskGrain) runs the same parts one after another on the calling thread instead.
//
// A task class derives from `QelTask`, holds the operation's parameters (pointers to the images,
// scalars by value) and sweeps its own part of the result in `Execute`. An operation on two
// images, for instance:
//
//     template <class T>
//     class CTaskAddII : public QelTask {
//     public:
//         QelImage<T>* result;
//         const QelImage<T>* a;
//         const QelImage<T>* b;
//         void Execute() override {
//             QelGenericSweep3 s(GetPart(), result->GetRaster(), a->GetRaster(), b->GetRaster());
//             for (; s.GetStart1(); s.Next()) {
//                 T* o = static_cast<T*>(s.GetStart1());
//                 T* const end = static_cast<T*>(s.GetEnd1());
//                 const T* x = static_cast<const T*>(s.GetStart2());
//                 const T* y = static_cast<const T*>(s.GetStart3());
//                 for (; o <= end; ++o, ++x, ++y) *o = *x + *y;
//             }
//         }
//     };
//
//     template <class T>
//     QelImage<T> QelAdd(const QelImage<T>& a, const QelImage<T>& b) {
//         if (a.GetCSz() != b.GetCSz()) throw KvException("QelAdd: ...");
//         QelImage<T> result(QelRoDIntersection(a.GetRoD(), b.GetRoD()), a.GetCSz(),
//                            QelUndefinedPixels<T>());
//         QelRunTasks<CTaskAddII<T>>(result.GetRoD(), [&](CTaskAddII<T>& task) {
//             task.result = &result, task.a = &a, task.b = &b;
//         });
//         return result;
//     }
//
// The set-up callable may also take the task's index, (Task&, int), for per-part fields.
// Operations with several batches (per channel, a row pass then a column pass) keep one
// `QelTaskArray` and call `Run` for each batch, cutting with `QelPartCut::Horizontal` or
// `QelPartCut::Vertical` where a pass must own whole rows or whole columns. Reductions read the
// tasks' partial results through the array after `Run`, in task order. `QelRunParts` runs a
// callable per part without a task class of its own.
//
// Tasks share the images and only read them, but for the pixels of their own part of the
// result; everything else they need (displacement arrays, tables) is built before the batch.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <typeinfo>
#include <utility>

#include "imaging/core/region.h"
#include "services/kernel/exception.h"
#include "services/kernel/task.h"

// The task array's size: no operation cuts its work into more parts, whatever the pool size.
constexpr int QelMaxTasks = KvTask::MaxParts;

// The grain: a batch whose estimated work (on one thread, in nanoseconds) is below it runs its
// parts on the calling thread, since waking the pool and waiting for it would cost more than
// the pool saves. Until a task class has run once its estimate counts a default cost a pixel.
constexpr double QelTaskGrain = 100'000;
constexpr double QelDefaultPixelCost = 1.0;

// How a region is cut: `RoDPart` (bands of rows when there are enough rows, else planes,
// frames, then columns), `RoDHorizontalPart` (whole rows only) or `RoDVerticalPart` (whole
// columns only).
enum class QelPartCut { Part, Horizontal, Vertical };

class QelTask;
// The destructor that every task class shares: releases the task's part.
void QelTaskDestructor(QelTask& task) noexcept;

// Base of the library's task classes (named CTask, the operation and its pixel types). A task
// owns nothing but its part of the region, null until the pattern gives it one.
class QelTask : public KvTask {
public:
    QelTask() noexcept = default;
    QelTask(const QelTask&) = delete;
    QelTask& operator=(const QelTask&) = delete;
    ~QelTask() { QelTaskDestructor(*this); }

    const QelRoDRef& GetPart() const { return m_Part; }
    // Adopts a new part, releasing the previous batch's.
    void SetPart(QelRegionOfDefinition* part) { m_Part = part; }

private:
    friend void QelTaskDestructor(QelTask& task) noexcept;
    QelRoDRef m_Part;
};

// The result region of point-wise operations: where all operands are defined.
QelRoDRef QelRoDIntersection(const QelRoDRef& a, const QelRoDRef& b);
// The result region of neighbourhood operations: the region with its sides moved (a positive
// begin or negative end displacement shrinks it).
QelRoDRef QelRoDDisplaceSides(const QelRoDRef& r, int dbx, int dby, int dbz, int dbt, int dex,
                              int dey, int dez, int det);
// Part i of n of a region, cut as asked; a new, unadopted region.
QelRegionOfDefinition* QelRoDCutPart(const QelRoDRef& region, int i, int n, QelPartCut cut);

namespace detail {
// Writes "Error en CTask <i> de tipo <class name>" and a flushed end of line on standard output.
void ReportTaskFailure(int i, const std::type_info& type);
}  // namespace detail

// Waits for tasks 0 to n-1 in order, all of them whatever fails; reports each failure and then
// throws a copy of the last one.
template <class Task>
void QelWaitTasks(Task* tasks, int n) {
    const KvException* last = nullptr;
    for (int i = 0; i < n; ++i) {
        if (const KvException* failure = tasks[i].Wait()) {
            detail::ReportTaskFailure(i, typeid(tasks[i]));
            last = failure;
        }
    }
    // The failure lives in its task, which lives as long as the array.
    if (last) throw KvException(*last);
}

// The array of task objects of one class (32, or Slots for an operation that cuts its work into
// a fixed number of parts), and the batches run with it. The number of parts is read once, when
// the array is made: the pool's, or the fixed count given.
template <class Task, int Slots = QelMaxTasks>
class QelTaskArray {
    static_assert(std::derived_from<Task, QelTask>, "task classes derive from QelTask");
    static_assert(Slots >= QelMaxTasks, "room for a part per pool thread");

public:
    QelTaskArray() : m_N(KvTask::GetNParts()) {}
    // Always n parts (1 to Slots), whatever the pool's size.
    explicit QelTaskArray(int n) : m_N(std::clamp(n, 1, Slots)) { KvVerify(n >= 1 && n <= Slots); }
    QelTaskArray(const QelTaskArray&) = delete;
    QelTaskArray& operator=(const QelTaskArray&) = delete;
    // A batch sent and never waited for (its sender left by an exception) is waited for
    // quietly: no task of the array may still be queued or running when it goes.
    ~QelTaskArray() {
        for (int i = 0; i < m_Sent; ++i) m_Tasks[i].Wait();
    }

    // The number of parts of every batch.
    int GetN() const { return m_N; }
    Task& operator[](int i) { return m_Tasks[i]; }
    const Task& operator[](int i) const { return m_Tasks[i]; }

    // One batch: sends it and waits for it (throwing the last failure). Returns how many tasks
    // ran: n, or fewer when stopAtEmpty ends the batch at the first empty part (reductions,
    // whose later parts would all be empty too).
    template <class Setup>
    int Run(const QelRoDRef& region, Setup&& setup, QelPartCut cut = QelPartCut::Part,
            bool stopAtEmpty = false) {
        const int sent = Send(region, std::forward<Setup>(setup), cut, stopAtEmpty);
        Wait();
        return sent;
    }

    // The two halves of Run, for an operation that works on the calling thread meanwhile.
    // A failure while the batch is prepared or sent waits for the tasks already sent (reporting
    // their failures) before it leaves. A batch whose work is below the grain runs its parts on
    // the calling thread instead, one after another as they are prepared, and Wait only
    // collects them.
    template <class Setup>
    int Send(const QelRoDRef& region, Setup&& setup, QelPartCut cut = QelPartCut::Part,
             bool stopAtEmpty = false) {
        KvVerify(m_Sent == 0);
        m_Pixels = region.NPixels();
        const bool here = RunsHere();
        s_OnPool.store(!here, std::memory_order_relaxed);
        const auto start =
            here ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        try {
            for (int i = 0; i < m_N; ++i) {
                Task& task = m_Tasks[i];
                task.SetPart(QelRoDCutPart(region, i, m_N, cut));
                if (stopAtEmpty && task.GetPart().EmptyP()) break;
                if constexpr (std::invocable<Setup&, Task&, int>)
                    setup(task, i);
                else
                    setup(task);
                if (here)
                    task.RunHere();
                else
                    task.Send();
                ++m_Sent;
            }
        } catch (...) {
            WaitSent();
            throw;
        }
        m_HereTime = here ? std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count()
                          : -1;
        return m_Sent;
    }
    void Wait() {
        const int n = std::exchange(m_Sent, 0);
        QelWaitTasks(m_Tasks, n);
        Learn(n);
    }

private:
    // Waits for the tasks sent so far, reporting their failures but throwing none.
    void WaitSent() noexcept {
        const int n = std::exchange(m_Sent, 0);
        for (int i = 0; i < n; ++i)
            if (m_Tasks[i].Wait()) detail::ReportTaskFailure(i, typeid(m_Tasks[i]));
    }

    // True when the batch's work is too small to be worth waking the pool: its estimate, the
    // pixels times what a pixel cost this task class on its last runs, is below the grain; or
    // below half of it when the class's last batch went to the pool. Measured on the pool, the
    // parts of a batch near the grain cost less (each in its own processor's cache) than on
    // one thread, and without that margin such a batch went to the pool every other time.
    bool RunsHere() const {
        if (m_N == 1) return true;
        const float cost = s_PixelCost.load(std::memory_order_relaxed);
        const double grain =
            s_OnPool.load(std::memory_order_relaxed) ? QelTaskGrain / 2 : QelTaskGrain;
        return static_cast<double>(m_Pixels) * (cost < 0 ? QelDefaultPixelCost : cost) < grain;
    }

    // Keeps what a pixel cost the batch just run: its time on the calling thread, or the sum of
    // its tasks' run times on the pool, over its pixels. The estimate follows a cheaper run
    // halfway and a dearer one an eighth of the way: on a busy machine a thread loses its
    // processor now and then, and a run that lost it would send the next batches to a pool
    // that is then slower still.
    void Learn(int n) {
        if (n == 0 || m_Pixels <= 0) return;
        std::int64_t time = m_HereTime;
        if (time < 0) {
            time = 0;
            for (int i = 0; i < n; ++i) time += m_Tasks[i].GetRunTime();
        }
        const float cost = static_cast<float>(static_cast<double>(time) / m_Pixels);
        const float last = s_PixelCost.load(std::memory_order_relaxed);
        const float next = last < 0 ? cost : last + (cost - last) / (cost < last ? 2 : 8);
        s_PixelCost.store(next, std::memory_order_relaxed);
    }

    // Nanoseconds per pixel of this task class's batches; negative until one has run.
    static inline std::atomic<float> s_PixelCost{-1.0f};
    static inline std::atomic<bool> s_OnPool{false};  // where its last batch ran

    Task m_Tasks[Slots];
    int m_N;
    int m_Sent = 0;  // tasks of the current batch sent and not yet waited for
    int m_Pixels = 0;
    std::int64_t m_HereTime = -1;  // the batch's time when it ran on the calling thread
};

// One batch with a fresh array: the common case.
template <class Task, class Setup>
int QelRunTasks(const QelRoDRef& region, Setup&& setup, QelPartCut cut = QelPartCut::Part) {
    QelTaskArray<Task> tasks;
    return tasks.Run(region, std::forward<Setup>(setup), cut);
}

namespace detail {
// The task class of QelRunParts: runs the body on its part.
template <class Body>
class CTaskParts : public QelTask {
public:
    const Body* body = nullptr;
    void Execute() override { (*body)(GetPart()); }
};
}  // namespace detail

// One batch whose task body is body(part), part a `const QelRoDRef&`. The body is shared by
// every task and runs on several threads at once.
template <class Body>
int QelRunParts(const QelRoDRef& region, const Body& body, QelPartCut cut = QelPartCut::Part) {
    return QelRunTasks<detail::CTaskParts<Body>>(
        region, [&body](detail::CTaskParts<Body>& task) { task.body = &body; }, cut);
}
