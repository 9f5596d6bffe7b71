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

// Below the grain, a task class independent of row bands runs as one part, the whole region,
// when the cut would keep rows whole; otherwise, and for other classes, the parts are cut as on
// the pool. Only the tasks a batch uses are made.
TEST(QelTaskPattern, SmallRowBandBatchesRunAsOnePart) {
    const PoolSize pool(4);
    struct Case {
        QelRect box;
        QelPartCut cut;
        int parts;
    } const cases[] = {
        {{0, 0, 0, 0, 15, 7, 0, 0}, QelPartCut::Part, 1},         // rows enough for the parts
        {{-5, 3, 0, 0, 99, 5, 0, 0}, QelPartCut::Part, 4},        // three rows: cut into columns
        {{-5, 3, 0, 0, 99, 5, 0, 0}, QelPartCut::Horizontal, 1},  // only ever whole rows
        {{0, 0, 0, 0, 99, 2, 0, 0}, QelPartCut::Vertical, 4},     // columns
        {{0, 0, 0, 0, 2, 99, 0, 0}, QelPartCut::Vertical, 1},     // too narrow: planes, or whole
        {{0, 0, 0, 0, 9, 1, 4, 0}, QelPartCut::Part, 1},          // five planes
        {{0, 0, 0, 0, 2, 2, 0, 0}, QelPartCut::Part, 1},          // too small to be cut
    };
    // One batch of the case: how many parts ran, whether all ran on the caller (a slow first
    // run, as under a sanitizer, may send the next to the pool until the class's cost is known),
    // and whether one part was the image's own region.
    struct Seen {
        int ran = 0, runs = 0, alive = 0;
        bool onCaller = true, whole = false, once = false;
    };
    const auto batch = [](const Case& c) {
        QelImage<QelByte> image(c.box, 1, 0);
        std::atomic<int> runs{0};
        Seen seen;
        {
            QelTaskArray<CTaskBandIncrement> tasks;
            seen.ran = tasks.Run(
                image.GetRoD(),
                [&](CTaskBandIncrement& task) {
                    task.image = &image;
                    task.runs = &runs;
                },
                c.cut);
            seen.runs = runs;
            seen.alive = CTaskBandIncrement::alive;
            seen.whole = tasks[0].GetPart().Get() == image.GetRoD().Get();
            for (int i = 0; i < seen.ran; ++i)
                seen.onCaller = seen.onCaller && tasks[i].thread == std::this_thread::get_id() &&
                                tasks[i].GetRunTime() == 0;
        }
        EXPECT_EQ(CTaskBandIncrement::alive, 0);
        seen.once = CountEqual(image, 1) == image.GetRoD().NPixels();
        return seen;
    };
    for (const Case& c : cases) {
        Seen seen = batch(c);
        for (int attempt = 0; attempt < 50 && !seen.onCaller; ++attempt) seen = batch(c);
        ASSERT_TRUE(seen.onCaller) << c.box.EndX << " x " << c.box.EndY;
        EXPECT_EQ(seen.ran, c.parts) << c.box.EndX << " x " << c.box.EndY;
        EXPECT_EQ(seen.runs, c.parts);
        EXPECT_EQ(seen.alive, c.parts);
        EXPECT_EQ(seen.whole, c.parts == 1);
        EXPECT_TRUE(seen.once);
    }
    // Any other class keeps its four parts, on the caller too.
    QelImage<QelByte> image(cases[0].box, 1, 0);
    bool onCaller = false;
    for (int attempt = 0; attempt < 50 && !onCaller; ++attempt) {
        QelTaskArray<CTaskIncrement> tasks;
        EXPECT_EQ(tasks.Run(image.GetRoD(), [&](CTaskIncrement& task) { task.image = &image; }), 4);
        onCaller = tasks[3].GetRunTime() == 0;
        if (!onCaller) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(tasks[i].thread, std::this_thread::get_id());
        EXPECT_EQ(tasks[3].GetPart().Rect(), (QelRect{0, 6, 0, 0, 15, 7, 0, 0}));
        EXPECT_THROW(tasks[4], KvException);
    }
    EXPECT_TRUE(onCaller);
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

TEST(QelTaskPattern, SmallWorkRunsOnTheCallerAndCostlyWorkOnThePool) {
    const PoolSize pool(4);
    const QelRoDRef region(0, 0, 0, 0, 3, 3, 0, 0);
    // The threads that ran the parts, and whether the batch ran on the caller in place of the
    // pool (the pool times each task it runs; the caller times such a batch as a whole).
    struct Batch {
        std::set<std::thread::id> threads;
        bool here = true;
    };
    const auto run = [&](int sleepMs) {
        QelTaskArray<CTaskSlowPart> tasks;
        EXPECT_EQ(tasks.Run(region, [&](CTaskSlowPart& task) { task.sleepMs = sleepMs; }), 4);
        Batch batch;
        for (int i = 0; i < 4; ++i) {
            batch.threads.insert(tasks[i].thread);
            batch.here = batch.here && tasks[i].GetRunTime() == 0;
        }
        return batch;
    };
    const std::set<std::thread::id> caller{std::this_thread::get_id()};
    // Sixteen pixels of quick work run on the caller, once the class's measured cost has come
    // down from an earlier run of this test (each batch halves what is left of it).
    bool here = false;
    for (int i = 0; i < 50 && !here; ++i) here = run(0).here;
    ASSERT_TRUE(here);
    const Batch quick = run(0);
    EXPECT_TRUE(quick.here);
    EXPECT_EQ(quick.threads, caller);
    // Slow parts: the first batch still runs on the caller, as decided from the quick ones; by
    // then their cost is known, and the next goes to the pool, whose workers take parts while
    // the caller sleeps in one.
    EXPECT_EQ(run(10).threads, caller);
    const Batch slow = run(10);
    EXPECT_FALSE(slow.here);
    EXPECT_GT(slow.threads.size(), 1u);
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
