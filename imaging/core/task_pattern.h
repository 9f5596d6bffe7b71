// The library's parallel task pattern: how every parallel image operation runs.
//
// An operation checks its arguments, computes its result region, makes its result image with
// undefined pixels, and hands the result region to the pattern, which cuts it into n parts
// (n = the pool's thread count, at most 32), gives part i to task i of an array of 32 task
// objects, sends the n tasks to the pool, waits for them in order, reports every failed task on
// standard output ("Error en CTask <i> de tipo <task class>") and rethrows the last failure.
// The calling thread runs queued tasks while it waits. A batch too small to be worth waking the
// pool (QelTaskGrain) runs the same parts one after another on the calling thread instead; when
// the task class says its results do not depend on the cut (CutIndependent), or on bands of
// whole rows (RowBandsIndependent) and the parts would be such bands, it runs as one part, the
// whole region.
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
// tasks' partial results through the array after `Run`, in task order, as many as `Run`
// returned. A filter that reads window rows beyond its part (a halo) sets the array's least part
// extent (`SetMinPartExtent`) so that the halo stays a small share of each part. `QelRunParts`
// runs a callable per part without a task class of its own.
//
// Tasks share the images and only read them, but for the pixels of their own part of the
// result; everything else they need (displacement arrays, tables) is built before the batch.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <new>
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
// A batch on the awake pool costs about 15 us whatever its work, so from about 50 us of work
// the pool pays even on few processors; a class leaves the pool again below half of that.
constexpr double QelTaskGrain = 50'000;
constexpr double QelDefaultPixelCost = 1.0;

// A task class whose results, and the partial results its operation folds after the batch, are
// the same however its region is cut into bands of whole rows (each result pixel computed from
// the same pixels in the same order whatever band holds it: point-wise rules, filters over
// whole rows, exact integer reductions) declares
//     static constexpr bool RowBandsIndependent = true;
// and a batch of it that runs on the calling thread is one part, the whole region, when its
// parts would be such bands; then Run and Send return 1.
//
// A class whose results (and folded partial results) are the same however its region is cut,
// into rows, planes or columns (point-wise rules, look-up tables, exact integer reductions),
// declares
//     static constexpr bool CutIndependent = true;
// and a batch of it on the calling thread is always one part.
template <class Task>
concept QelCutIndependent = requires {
    requires Task::CutIndependent;
};
template <class Task>
concept QelRowBandsIndependent = QelCutIndependent<Task> || requires {
    requires Task::RowBandsIndependent;
};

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

// Where batches run: as measured (the grain), or, for tests that compare the paths, always on
// the calling thread, or always on the pool (but for a batch of one part) with every part, or
// with the fewest parts a class independent of the cut takes there. Process-wide.
enum class QelBatchPlace { Measured, Caller, Pool, PoolFewParts };
void QelSetBatchPlace(QelBatchPlace place) noexcept;

namespace detail {
// What the pattern has learnt of one task class's batches.
struct QelBatchCosts {
    std::atomic<float> pixelCost{-1.0f};  // nanoseconds a pixel; negative until one has run
    std::atomic<bool> onPool{false};      // where its last batch ran
};
// True when a batch of the class over the given pixels (weighted by the batch's work a pixel,
// see SetWorkPerPixel) is too small to be worth waking the pool: its estimate, the pixels times
// what a pixel cost the class on its last batches, is
// below the grain; or below half of it when the class's last batch went to the pool, so that a
// batch near the grain does not go to the pool every other time. Notes where it runs.
bool QelBatchRunsHere(QelBatchCosts& costs, double pixels);
// Keeps what a pixel cost the batch just run: hereTime, its time on the calling thread, or
// when it ran on the pool (hereTime -1) poolTime, the sum of its tasks' run times, over its
// pixels (nanoseconds). The estimate follows a cheaper batch halfway and a dearer one an eighth
// of the way, and at most doubles: on a busy machine a thread loses its processor now and then,
// and a batch timed by the wall clock that lost it for milliseconds would otherwise send the
// next small batches to a pool that is then slower still.
void QelLearnBatch(QelBatchCosts& costs, double pixels, std::int64_t hereTime,
                   std::int64_t poolTime);
// The parts, at most n, of a batch on the pool of a class independent of row bands: enough for
// its estimated work, each part at least an eighth of the grain, so that a batch just above the
// grain is not cut into more parts than its work pays for on a pool larger than the processors;
// at least 2.
int QelPartsForWork(const QelBatchCosts& costs, double pixels, int n);
// True when the n parts of the region cut as asked would all be bands of whole rows (cut along
// y, z or t) or the region itself (too small to be cut): a box whose cut does not fall on x.
bool QelCutKeepsRows(const QelRoDRef& region, int n, QelPartCut cut);
// The most parts, at most n, into which the region cut as asked gives parts at least minExtent
// long along the axis cut (1 when even two would be shorter).
int QelPartsOfExtent(const QelRoDRef& region, int n, QelPartCut cut, int minExtent);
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
        while (m_Made > 0) m_Tasks[--m_Made].~Task();
    }

    // The number of parts of every batch: at most this many; fewer when a least part extent
    // is set or a small batch runs as one part (see Run).
    int GetN() const { return m_N; }
    // Every part of the next batches is at least this long along the axis the cut falls on
    // (1: no least), so a batch has fewer parts on a small region.
    void SetMinPartExtent(int extent) { m_MinExtent = std::max(extent, 1); }
    // How much work a result pixel of the next batches takes, relative to other batches of the
    // class (a kernel's or a window's pixels): the cost the class learns is per unit of it, so
    // that a large kernel after small ones is not taken for small work. 1 by default.
    void SetWorkPerPixel(double work) { m_WorkPerPixel = std::max(work, 1e-6); }
    // What the pattern has learnt of this class's batches (tests set it to decide the place).
    static detail::QelBatchCosts& Costs() { return s_Costs; }
    // Task i (0 to n-1), made when first asked for.
    Task& operator[](int i) {
        Make(i);
        return m_Tasks[i];
    }
    const Task& operator[](int i) const {
        Make(i);
        return m_Tasks[i];
    }

    // One batch: sends it and waits for it (throwing the last failure). Returns how many tasks
    // ran: n; fewer when stopAtEmpty ends the batch at the first empty part (reductions, whose
    // later parts would all be empty too), a least part extent leaves fewer parts, or the batch
    // of a class independent of row bands has less work than n parts pay for; 1 when a small
    // batch of a class independent of the cut ran as one part.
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
        m_Pixels = static_cast<double>(region.NPixels()) * m_WorkPerPixel;
        int n = m_MinExtent > 1 ? detail::QelPartsOfExtent(region, m_N, cut, m_MinExtent) : m_N;
        const bool here = n == 1 || detail::QelBatchRunsHere(s_Costs, m_Pixels);
        // Fewer parts change nothing but the cut, which such a class does not see.
        if constexpr (QelRowBandsIndependent<Task>)
            if (!here) n = detail::QelPartsForWork(s_Costs, m_Pixels, n);
        const auto start =
            here ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point();
        try {
            if (here && (n == 1 || RunsWhole(region, n, cut))) {
                RunWhole(region, setup, stopAtEmpty);
            } else {
                for (int i = 0; i < n; ++i) {
                    Task& task = (*this)[i];
                    task.SetPart(QelRoDCutPart(region, i, n, cut));
                    if (stopAtEmpty && task.GetPart().EmptyP()) break;
                    Prepare(setup, task, i);
                    if (here)
                        task.RunHere();
                    else
                        task.Send();
                    ++m_Sent;
                }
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
    // Makes the tasks up to i in the array's room, which is raw beyond them.
    void Make(int i) const {
        if (i < 0 || i >= m_N)
            throw KvException("QelTaskArray: task %d of %d does not exist", i, m_N);
        for (; m_Made <= i; ++m_Made) new (const_cast<Task*>(&m_Tasks[m_Made])) Task();
    }

    // The operation's set-up of task i, with or without the index.
    template <class Setup>
    static void Prepare(Setup& setup, Task& task, int i) {
        if constexpr (std::invocable<Setup&, Task&, int>)
            setup(task, i);
        else
            setup(task);
    }

    // True when a batch on the calling thread may run as one part (see CutIndependent).
    static bool RunsWhole(const QelRoDRef& region, int n, QelPartCut cut) {
        if constexpr (QelCutIndependent<Task>)
            return true;
        else if constexpr (QelRowBandsIndependent<Task>)
            return detail::QelCutKeepsRows(region, n, cut);
        else
            return false;
    }

    // The batch as task 0 over the whole region, on the calling thread.
    template <class Setup>
    void RunWhole(const QelRoDRef& region, Setup& setup, bool stopAtEmpty) {
        Task& task = (*this)[0];
        task.SetPart(region.Get());
        if (stopAtEmpty && task.GetPart().EmptyP()) return;
        Prepare(setup, task, 0);
        task.RunHere();
        ++m_Sent;
    }

    // Waits for the tasks sent so far, reporting their failures but throwing none.
    void WaitSent() noexcept {
        const int n = std::exchange(m_Sent, 0);
        for (int i = 0; i < n; ++i)
            if (m_Tasks[i].Wait()) detail::ReportTaskFailure(i, typeid(m_Tasks[i]));
    }

    void Learn(int n) {
        if (n == 0 || m_Pixels <= 0) return;
        std::int64_t poolTime = 0;
        if (m_HereTime < 0)
            for (int i = 0; i < n; ++i) poolTime += m_Tasks[i].GetRunTime();
        detail::QelLearnBatch(s_Costs, m_Pixels, m_HereTime, poolTime);
    }

    static inline detail::QelBatchCosts s_Costs;

    // Room for Slots tasks, of which the first m_Made are made: a task holds a failure's
    // message, and making and unmaking the whole room cost small images more than their pixels.
    union {
        Task m_Tasks[Slots];
    };
    int m_N;
    int m_MinExtent = 1;
    mutable int m_Made = 0;
    int m_Sent = 0;       // tasks of the current batch sent and not yet waited for
    double m_Pixels = 0;  // the batch's pixels times their work
    double m_WorkPerPixel = 1;
    std::int64_t m_HereTime = -1;  // the batch's time when it ran on the calling thread
};

// One batch with a fresh array: the common case.
template <class Task, class Setup>
int QelRunTasks(const QelRoDRef& region, Setup&& setup, QelPartCut cut = QelPartCut::Part) {
    QelTaskArray<Task> tasks;
    return tasks.Run(region, std::forward<Setup>(setup), cut);
}

namespace detail {
// What a QelRunParts body's results depend on.
enum class PartsDependence { Cut, RowBands, None };

// The task class of QelRunParts: runs the body on its part.
template <class Body, PartsDependence Dependence>
class CTaskParts : public QelTask {
public:
    static constexpr bool RowBandsIndependent = Dependence == PartsDependence::RowBands;
    static constexpr bool CutIndependent = Dependence == PartsDependence::None;
    const Body* body = nullptr;
    void Execute() override { (*body)(GetPart()); }
};

template <PartsDependence Dependence, class Body>
int RunParts(const QelRoDRef& region, const Body& body, QelPartCut cut, int minExtent) {
    using Task = CTaskParts<Body, Dependence>;
    QelTaskArray<Task> tasks;
    tasks.SetMinPartExtent(minExtent);
    return tasks.Run(
        region, [&body](Task& task) { task.body = &body; }, cut);
}
}  // namespace detail

// One batch whose task body is body(part), part a `const QelRoDRef&`. The body is shared by
// every task and runs on several threads at once. Returns how many parts ran (see Run).
template <class Body>
int QelRunParts(const QelRoDRef& region, const Body& body, QelPartCut cut = QelPartCut::Part) {
    return detail::RunParts<detail::PartsDependence::Cut>(region, body, cut, 1);
}

// QelRunParts for a body whose results do not depend on how the region is cut into bands of
// whole rows (see RowBandsIndependent); minExtent is the least part extent (a halo's share).
template <class Body>
int QelRunRowBandParts(const QelRoDRef& region, const Body& body, QelPartCut cut = QelPartCut::Part,
                       int minExtent = 1) {
    return detail::RunParts<detail::PartsDependence::RowBands>(region, body, cut, minExtent);
}

// QelRunParts for a body whose results do not depend on the cut at all (see CutIndependent);
// minExtent as above.
template <class Body>
int QelRunCutIndependentParts(const QelRoDRef& region, const Body& body,
                              QelPartCut cut = QelPartCut::Part, int minExtent = 1) {
    return detail::RunParts<detail::PartsDependence::None>(region, body, cut, minExtent);
}
