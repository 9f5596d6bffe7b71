#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/testing/thread_counts.h"
#include "services/testing/pool_size.h"

namespace {

TEST(QelRoDParts, ResultRegionsAndCuts) {
    const QelRoDRef a(0, 0, 0, 0, 9, 9, 0, 0), b(5, 5, 0, 0, 20, 20, 0, 0);
    EXPECT_EQ(QelRoDIntersection(a, b).Rect(), (QelRect{5, 5, 0, 0, 9, 9, 0, 0}));
    EXPECT_EQ(QelRoDIntersection(a, b).Get()->GetCount(), 1);
    // A 3 x 3 kernel around its origin shrinks the input by one on each side.
    EXPECT_EQ(QelRoDDisplaceSides(a, 1, 1, 0, 0, -1, -1, 0, 0).Rect(),
              (QelRect{1, 1, 0, 0, 8, 8, 0, 0}));

    // Three rows in four parts: the plain cut falls back to columns, the horizontal one cannot.
    const QelRoDRef flat(0, 0, 0, 0, 99, 2, 0, 0);
    const QelRect empty{0, 0, 0, 0, -1, 0, 0, 0};
    EXPECT_EQ(QelRoDRef(QelRoDCutPart(flat, 1, 4, QelPartCut::Part)).Rect(),
              (QelRect{25, 0, 0, 0, 49, 2, 0, 0}));
    EXPECT_EQ(QelRoDRef(QelRoDCutPart(flat, 0, 4, QelPartCut::Horizontal)).Rect(), flat.Rect());
    EXPECT_EQ(QelRoDRef(QelRoDCutPart(flat, 1, 4, QelPartCut::Horizontal)).Rect(), empty);
    EXPECT_EQ(QelRoDRef(QelRoDCutPart(flat, 3, 4, QelPartCut::Vertical)).Rect(),
              (QelRect{75, 0, 0, 0, 99, 2, 0, 0}));
}

// Adds one to every pixel of its part; the body of the batch tests.
class CTaskIncrement : public QelTask {
public:
    const QelImage<QelByte>* image = nullptr;
    std::atomic<int>* runs = nullptr;
    std::thread::id thread;
    void Execute() override {
        thread = std::this_thread::get_id();
        for (QelGenericSweep1 s(GetPart(), image->GetRaster()); s.GetStart1(); s.Next())
            for (auto* p = static_cast<QelByte*>(s.GetStart1()); p <= s.GetEnd1(); ++p) ++*p;
        if (runs) ++*runs;
    }
};

int CountEqual(const QelImage<QelByte>& image, QelByte value) {
    int count = 0;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<QelByte*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            count += *p == value;
    return count;
}

TEST(QelTaskPattern, EveryPixelIsWrittenOnceByOnePart) {
    const PoolSize pool(4);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 63, 37, 1, 0}, 2, 0);
    std::atomic<int> runs{0};
    QelTaskArray<CTaskIncrement> tasks;
    ASSERT_EQ(tasks.GetN(), 4);
    const int ran = tasks.Run(image.GetRoD(), [&](CTaskIncrement& task) {
        task.image = &image;
        task.runs = &runs;
    });
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(CountEqual(image, 1), image.GetRoD().NPixels() * 2);
    // A second batch on the same array, cut into whole columns.
    tasks.Run(
        image.GetRoD(), [&](CTaskIncrement& task) { task.image = &image; }, QelPartCut::Vertical);
    EXPECT_EQ(CountEqual(image, 2), image.GetRoD().NPixels() * 2);
    EXPECT_EQ(tasks[3].GetPart().Rect(), (QelRect{48, 0, 0, 0, 63, 37, 1, 0}));
}

TEST(QelTaskPattern, RunPartsRunsABodyPerPart) {
    const PoolSize pool(3);
    QelImage<QelLong> image(QelRect{0, 0, 0, 0, 9, 8, 0, 0}, 1, 0);
    std::mutex lock;
    std::vector<QelRect> parts;
    QelRunParts(image.GetRoD(), [&](const QelRoDRef& part) {
        QelImage<QelLong>(part, image.GetRaster()).SetPixels(part.BeginY());
        std::lock_guard<std::mutex> hold(lock);
        parts.push_back(part.Rect());
    });
    EXPECT_EQ(parts.size(), 3u);
    EXPECT_EQ(image.GetPixel(9, 2, 0, 0, 0), 0);
    EXPECT_EQ(image.GetPixel(0, 3, 0, 0, 0), 3);
    EXPECT_EQ(image.GetPixel(5, 8, 0, 0, 0), 6);
}

TEST(QelTaskPattern, OneThreadRunsTheTaskOnTheCaller) {
    const PoolSize pool(1);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 3, 3, 0, 0}, 1, 0);
    QelTaskArray<CTaskIncrement> tasks;
    EXPECT_EQ(tasks.Run(image.GetRoD(), [&](CTaskIncrement& task) { task.image = &image; }), 1);
    EXPECT_EQ(tasks[0].thread, std::this_thread::get_id());
    EXPECT_EQ(tasks[0].GetPart().Rect(), image.GetRoD().Rect());
}

TEST(QelTaskPattern, PartsNeverExceedTheArray) {
    const PoolSize pool(40);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 4, 99, 0, 0}, 1, 0);
    std::atomic<int> runs{0};
    QelTaskArray<CTaskIncrement> tasks;
    EXPECT_EQ(tasks.GetN(), 32);
    tasks.Run(image.GetRoD(), [&](CTaskIncrement& task) {
        task.image = &image;
        task.runs = &runs;
    });
    EXPECT_EQ(runs, 32);
    EXPECT_EQ(CountEqual(image, 1), 500);
}

TEST(QelTaskPattern, ReductionsMayStopAtTheFirstEmptyPart) {
    const PoolSize pool(4);
    QelImage<QelByte> image(QelRect{0, 0, 0, 0, 1, 1, 0, 0}, 1, 0);
    QelTaskArray<CTaskIncrement> tasks;
    const int ran = tasks.Run(
        image.GetRoD(), [&](CTaskIncrement& task) { task.image = &image; }, QelPartCut::Part, true);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(CountEqual(image, 1), 4);
}

// CTaskIncrement whose results do not depend on bands of whole rows; counts the tasks alive.
class CTaskBandIncrement : public CTaskIncrement {
public:
    static constexpr bool RowBandsIndependent = true;
    static inline int alive = 0;
    CTaskBandIncrement() { ++alive; }
    ~CTaskBandIncrement() { --alive; }
};

// CTaskIncrement whose results do not depend on the cut at all.
class CTaskAnyCutIncrement : public CTaskIncrement {
public:
    static constexpr bool CutIndependent = true;
};

// One batch of Task over a fresh image of the box, cut as asked: how many parts ran, whether
// all ran on the caller untimed by the pool, whether one part was the image's own region, and
// whether every pixel was written once.
struct Seen {
    int ran = 0, runs = 0, alive = 0;
    bool onCaller = true, whole = false, once = false;
};
template <class Task>
Seen RunBatch(const QelRect& box, QelPartCut cut, int minExtent = 1) {
    QelImage<QelByte> image(box, 1, 0);
    std::atomic<int> runs{0};
    Seen seen;
    QelTaskArray<Task> tasks;
    tasks.SetMinPartExtent(minExtent);
    seen.ran = tasks.Run(
        image.GetRoD(),
        [&](Task& task) {
            task.image = &image;
            task.runs = &runs;
        },
        cut);
    seen.runs = runs;
    if constexpr (requires { Task::alive; }) seen.alive = Task::alive;
    seen.whole = tasks[0].GetPart().Get() == image.GetRoD().Get();
    for (int i = 0; i < seen.ran; ++i)
        seen.onCaller = seen.onCaller && tasks[i].thread == std::this_thread::get_id() &&
                        tasks[i].GetRunTime() == 0;
    seen.once = CountEqual(image, 1) == image.GetRoD().NPixels();
    return seen;
}

// On the calling thread, a task class independent of row bands runs as one part, the whole
// region, when the cut would keep rows whole, and one independent of the cut always does;
// otherwise, and for other classes, the parts are cut as on the pool. Only the tasks a batch
// uses are made.
TEST(QelTaskPattern, BatchesOnTheCallerRunAsOnePartWhereTheCutAllows) {
    const PoolSize pool(4);
    const qel_test::BatchPlace caller(QelBatchPlace::Caller);
    struct Case {
        QelRect box;
        QelPartCut cut;
        int rowBandParts;
    } const cases[] = {
        {{0, 0, 0, 0, 15, 7, 0, 0}, QelPartCut::Part, 1},         // rows enough for the parts
        {{-5, 3, 0, 0, 99, 5, 0, 0}, QelPartCut::Part, 4},        // three rows: cut into columns
        {{-5, 3, 0, 0, 99, 5, 0, 0}, QelPartCut::Horizontal, 1},  // only ever whole rows
        {{0, 0, 0, 0, 99, 2, 0, 0}, QelPartCut::Vertical, 4},     // columns
        {{0, 0, 0, 0, 2, 99, 0, 0}, QelPartCut::Vertical, 1},     // too narrow: planes, or whole
        {{0, 0, 0, 0, 9, 1, 4, 0}, QelPartCut::Part, 1},          // five planes
        {{0, 0, 0, 0, 2, 2, 0, 0}, QelPartCut::Part, 1},          // too small to be cut
    };
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.box.EndX) + " x " + std::to_string(c.box.EndY);
        const Seen band = RunBatch<CTaskBandIncrement>(c.box, c.cut);
        EXPECT_EQ(CTaskBandIncrement::alive, 0);
        EXPECT_TRUE(band.onCaller) << name;
        EXPECT_EQ(band.ran, c.rowBandParts) << name;
        EXPECT_EQ(band.runs, c.rowBandParts) << name;
        EXPECT_EQ(band.alive, c.rowBandParts) << name;
        EXPECT_EQ(band.whole, c.rowBandParts == 1) << name;
        EXPECT_TRUE(band.once) << name;
        const Seen any = RunBatch<CTaskAnyCutIncrement>(c.box, c.cut);
        EXPECT_TRUE(any.onCaller && any.whole && any.once) << name;
        EXPECT_EQ(any.ran, 1) << name;
    }
    // Any other class keeps its four parts, on the caller too.
    QelImage<QelByte> image(cases[0].box, 1, 0);
    QelTaskArray<CTaskIncrement> tasks;
    EXPECT_EQ(tasks.Run(image.GetRoD(), [&](CTaskIncrement& task) { task.image = &image; }), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tasks[i].thread, std::this_thread::get_id());
        EXPECT_EQ(tasks[i].GetRunTime(), 0);
    }
    EXPECT_EQ(tasks[3].GetPart().Rect(), (QelRect{0, 6, 0, 0, 15, 7, 0, 0}));
    EXPECT_THROW(tasks[4], KvException);
}

// A least part extent leaves fewer, longer parts; on the pool too.
TEST(QelTaskPattern, ALeastPartExtentLeavesFewerParts) {
    struct Case {
        QelRect box;
        int n;
        QelPartCut cut;
        int minExtent, parts;
    } const cases[] = {
        {{0, 0, 0, 0, 31, 31, 0, 0}, 32, QelPartCut::Part, 1, 32},
        {{0, 0, 0, 0, 31, 31, 0, 0}, 32, QelPartCut::Part, 8, 4},
        {{0, 0, 0, 0, 31, 31, 0, 0}, 8, QelPartCut::Part, 3, 8},
        {{0, 0, 0, 0, 31, 6, 0, 0}, 8, QelPartCut::Horizontal, 8, 1},  // fewer rows than asked
        {{0, 0, 0, 0, 31, 6, 0, 0}, 8, QelPartCut::Part, 4, 8},        // columns of 4
        {{0, 0, 0, 0, 31, 6, 0, 0}, 8, QelPartCut::Part, 5, 1},
        {{0, 0, 0, 0, 99, 1, 0, 0}, 8, QelPartCut::Vertical, 10, 8},  // columns
        {{0, 0, 0, 0, 99, 1, 0, 0}, 16, QelPartCut::Vertical, 10, 10},
        {{0, 0, 0, 0, 9, 3, 63, 0}, 16, QelPartCut::Part, 4, 16},  // planes, not rows
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::QelPartsOfExtent(QelRoDRef(c.box), c.n, c.cut, c.minExtent), c.parts)
            << c.box.EndY << " rows, " << c.n << " parts of " << c.minExtent;

    const PoolSize pool(8);
    const qel_test::BatchPlace onPool(QelBatchPlace::Pool);
    const Seen seen = RunBatch<CTaskBandIncrement>({0, 0, 0, 0, 15, 23, 0, 0}, QelPartCut::Part, 6);
    EXPECT_EQ(seen.ran, 4);
    EXPECT_TRUE(seen.once);
    // One part left: no pool, the whole region.
    const Seen one = RunBatch<CTaskIncrement>({0, 0, 0, 0, 15, 3, 0, 0}, QelPartCut::Part, 6);
    EXPECT_TRUE(one.onCaller && one.whole && one.once);
    EXPECT_EQ(one.ran, 1);
}

// On the pool a class independent of row bands takes the parts its estimated work pays for,
// each at least an eighth of the grain; any other class takes them all.
TEST(QelTaskPattern, APoolBatchHasThePartsItsWorkPaysFor) {
    detail::QelBatchCosts costs;
    costs.pixelCost = 1;  // nanoseconds a pixel
    const double part = QelTaskGrain / 8;
    EXPECT_EQ(detail::QelPartsForWork(costs, 3.5 * part, 32), 3);
    EXPECT_EQ(detail::QelPartsForWork(costs, 0.5 * part, 32), 2);
    EXPECT_EQ(detail::QelPartsForWork(costs, 0.5 * part, 1), 1);
    EXPECT_EQ(detail::QelPartsForWork(costs, 100 * part, 32), 32);
    {
        const qel_test::BatchPlace onPool(QelBatchPlace::Pool);
        EXPECT_EQ(detail::QelPartsForWork(costs, 0.5 * part, 32), 32);
    }
    const qel_test::BatchPlace fewest(QelBatchPlace::PoolFewParts);
    EXPECT_EQ(detail::QelPartsForWork(costs, 100 * part, 32), 2);

    const PoolSize pool(8);
    const QelRect box{0, 0, 0, 0, 15, 23, 0, 0};
    const Seen band = RunBatch<CTaskBandIncrement>(box, QelPartCut::Part);
    EXPECT_EQ(band.ran, 2);
    EXPECT_TRUE(band.once && !band.onCaller);
    EXPECT_EQ(RunBatch<CTaskIncrement>(box, QelPartCut::Part).ran, 8);
}

// Sleeps when asked, then notes its thread: work far above the grain however few its pixels.
class CTaskSlowPart : public QelTask {
public:
    int sleepMs = 0;
    std::thread::id thread;
    void Execute() override {
        if (sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
        thread = std::this_thread::get_id();
    }
};

// The place is decided from the class's learnt cost a pixel, never from the batch at hand:
// below the grain on the caller, above it on the pool, which times each task.
TEST(QelTaskPattern, SmallWorkRunsOnTheCallerAndCostlyWorkOnThePool) {
    const PoolSize pool(4);
    const QelRoDRef region(0, 0, 0, 0, 3, 3, 0, 0);
    const auto run = [&](float pixelCost, int sleepMs) {
        QelTaskArray<CTaskSlowPart>::Costs().pixelCost = pixelCost;
        QelTaskArray<CTaskSlowPart> tasks;
        EXPECT_EQ(tasks.Run(region, [&](CTaskSlowPart& task) { task.sleepMs = sleepMs; }), 4);
        int here = 0;
        for (int i = 0; i < 4; ++i)
            here += tasks[i].GetRunTime() == 0 && tasks[i].thread == std::this_thread::get_id();
        return here;
    };
    // Sixteen pixels at 1 ns, sleeping or not, run on the caller; at 100 us a pixel on the pool.
    EXPECT_EQ(run(1, 0), 4);
    EXPECT_EQ(run(1, 1), 4);
    EXPECT_EQ(run(1e5f, 1), 0);
    // Once a class has gone to the pool it comes back only below half the grain.
    EXPECT_EQ(run(QelTaskGrain / 16 * 0.75f, 1), 0);
    EXPECT_EQ(run(QelTaskGrain / 16 * 0.25f, 1), 4);
    EXPECT_EQ(run(QelTaskGrain / 16 * 0.75f, 1), 4);
    // Forced places, for the tests that compare them.
    {
        const qel_test::BatchPlace onPool(QelBatchPlace::Pool);
        EXPECT_EQ(run(1, 1), 0);
    }
    const qel_test::BatchPlace caller(QelBatchPlace::Caller);
    EXPECT_EQ(run(1e5f, 0), 4);
}

// The learnt cost a pixel follows a cheaper batch halfway, a dearer one an eighth of the way and
// at most to twice what it was (or to the default cost): a batch that lost its processor for
// milliseconds does not send the next small batches to the pool.
TEST(QelTaskPattern, TheLearntCostMovesLittleOnASlowBatch) {
    detail::QelBatchCosts costs;
    detail::QelLearnBatch(costs, 1000, 4000, -1);  // the first batch is taken as it is
    EXPECT_FLOAT_EQ(costs.pixelCost, 4);
    detail::QelLearnBatch(costs, 1000, 2000, -1);
    EXPECT_FLOAT_EQ(costs.pixelCost, 3);
    detail::QelLearnBatch(costs, 1000, -1, 11000);  // the pool's task times: an eighth up
    EXPECT_FLOAT_EQ(costs.pixelCost, 4);
    detail::QelLearnBatch(costs, 1000, 5'000'000, -1);  // preempted for 5 ms
    EXPECT_FLOAT_EQ(costs.pixelCost, 8);
    costs.pixelCost = 0;
    detail::QelLearnBatch(costs, 1000, 5'000'000, -1);
    EXPECT_FLOAT_EQ(costs.pixelCost, QelDefaultPixelCost);
}

// Fails on the parts given by a mask of indices.
class CTaskFailSome : public QelTask {
public:
    int index = 0;
    unsigned failMask = 0;
    std::atomic<int>* finished = nullptr;
    void Execute() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++*finished;
        if (failMask >> index & 1) throw KvException("part %d failed", index);
    }
};

TEST(QelTaskPattern, EveryFailureIsReportedAndTheLastRethrown) {
    const PoolSize pool(4);
    const QelRoDRef region(0, 0, 0, 0, 9, 9, 0, 0);
    std::atomic<int> finished{0};
    testing::internal::CaptureStdout();
    std::string thrown;
    try {
        QelRunTasks<CTaskFailSome>(region, [&](CTaskFailSome& task, int i) {
            task.index = i;
            task.failMask = 0b1010;
            task.finished = &finished;
        });
    } catch (const KvException& e) {
        thrown = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(thrown, "part 3 failed");
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(out,
              "Error en CTask 1 de tipo (anonymous namespace)::CTaskFailSome\n"
              "Error en CTask 3 de tipo (anonymous namespace)::CTaskFailSome\n");
}

TEST(QelTaskPattern, AFailureWhileSendingWaitsForTheTasksAlreadySent) {
    const PoolSize pool(4);
    const QelRoDRef region(0, 0, 0, 0, 9, 9, 0, 0);
    std::atomic<int> finished{0};
    std::string thrown;
    try {
        QelRunTasks<CTaskFailSome>(region, [&](CTaskFailSome& task, int i) {
            if (i == 2) throw KvException("no parameters for part %d", i);
            task.index = i;
            task.finished = &finished;
        });
    } catch (const KvException& e) {
        thrown = e.what();
        // The tasks sent before the failure have run by the time it arrives.
        EXPECT_EQ(finished, 2);
    }
    EXPECT_EQ(thrown, "no parameters for part 2");
    EXPECT_EQ(finished, 2);
}

TEST(QelTaskPattern, AnArrayLeftWithTasksInFlightWaitsForThem) {
    const PoolSize pool(4);
    const QelRoDRef region(0, 0, 0, 0, 9, 9, 0, 0);
    std::atomic<int> finished{0};
    {
        QelTaskArray<CTaskFailSome> tasks;
        tasks.Send(region, [&](CTaskFailSome& task, int i) {
            task.index = i;
            task.finished = &finished;
        });
    }
    EXPECT_EQ(finished, 4);
}

}  // namespace
