/*
 * Tests a shared thread pool that runs KvTask objects, a helper that reads a control group's CPU
 * quota, and a queue that owns KvAsyncTask objects and runs them in order on a thread of its own.
 * Pool tests set the size with SetNThreads, send FunctionTask objects whose body is a lambda, and
 * use Wait, IsDone and the recorded thread id to see where each body ran and what failure it left.
 * The fixture restores the automatic size after each test, so no test inherits another's setting.
 * Control group tests build fake files under a temporary directory. Queue tests count runs and
 * deletions through a shared Probe.
 */
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/kernel/task.h"

namespace {

using namespace std::chrono_literals;

// A one-shot gate with a generous timeout, so that a broken pool fails a test instead of
// hanging it.
class Gate {
public:
    // The flag is set under the lock and the notification sent after the lock is released; a
    // waiter tests the flag under the same lock, so it cannot miss the change.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Open = true;
        }
        m_Wake.notify_all();
    }
    bool WaitOpen() {
        std::unique_lock<std::mutex> lock(m_Lock);
        // The predicate form handles spurious wake-ups and a gate opened before the wait began;
        // false comes back only if 20 seconds pass with the gate still closed.
        return m_Wake.wait_for(lock, 20s, [this] { return m_Open; });
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
    bool m_Open = false;
};

// Restores the automatic pool size after each test.
class KvTaskPool : public ::testing::Test {
protected:
    // SetNThreads(0) tells the pool to choose its size again.
    void TearDown() override { KvTask::SetNThreads(0); }
};

struct FunctionTask : KvTask {
    std::function<void()> body;
    std::thread::id ranOn;
    // The thread id is stored before the body runs, so it is recorded even when the body throws.
    void Execute() override {
        ranOn = std::this_thread::get_id();
        body();
    }
};

int AffinityProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // A pid of 0 asks for the calling thread's mask; CPU_COUNT gives the number of processors set
    // in it.
    EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    return CPU_COUNT(&set);
}

TEST_F(KvTaskPool, SizeComesFromTheAffinityMaskOrTheSetValue) {
    // Fewer when the machine's control group has a CPU quota below the processors.
    int processors = std::min(AffinityProcessors(), 32);
    // A result of 0 means no quota applies, as the control group cases below show, so only a
    // positive quota lowers the count: for example, 8 processors in the mask and a quota of 3 give
    // 3.
    if (const int quota = KvCgroupCpuLimit("/proc/self/cgroup", "/sys/fs/cgroup"); quota > 0)
        processors = std::min(processors, quota);
    EXPECT_EQ(KvTask::GetNProcessors(), processors);
    KvTask::SetNThreads(0);
    EXPECT_EQ(KvTask::GetNThreads(), processors);
    KvTask::SetNThreads(-4);  // counts as "decide again"
    EXPECT_EQ(KvTask::GetNThreads(), processors);

    // A pool set larger than 32 still never cuts an operation into more than 32 parts.
    KvTask::SetNThreads(40);
    EXPECT_EQ(KvTask::GetNThreads(), 40);
    // With 40 threads the parts stop at 32; with 3 threads they follow the thread count.
    EXPECT_EQ(KvTask::GetNParts(), 32);
    KvTask::SetNThreads(3);
    EXPECT_EQ(KvTask::GetNParts(), 3);
}

// N tasks that each wait until min(N, P) run at once, P the processors: the N-1 workers and the
// waiting thread run them all at once up to the processors' count, and never more at once
// beyond it (a pool larger than the processors runs its tasks as one of their size would).
TEST_F(KvTaskPool, UpToTheProcessorsRunTasksAtOnce) {
    const int processors = KvTask::GetNProcessors();
    // One thread, up to three, exactly the processors, and more than four times the processors, so
    // the last case has more tasks than processors.
    for (const int n : {1, std::min(3, processors), processors, 4 * processors + 1}) {
        KvTask::SetNThreads(n);
        const int together = std::min(n, processors);
        std::atomic<int> running{0}, most{0};
        std::atomic<bool> reached{false};
        std::vector<FunctionTask> tasks(n);
        for (auto& task : tasks) {
            task.body = [&] {
                const int now = ++running;
                // Raises most to now unless another thread stored a larger value; a failed
                // compare_exchange_weak reloads seen, so the loop ends once seen is at least now.
                for (int seen = most.load();
                     now > seen && !most.compare_exchange_weak(seen, now);) {
                }
                if (now >= together) reached = true;
                const auto until = std::chrono::steady_clock::now() + 20s;
                // No body returns until some body has seen together running at once, so together
                // bodies must have run side by side; after 20 seconds the body gives up and
                // throws, and Wait reports the highest count seen.
                while (!reached && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                --running;
                if (!reached) throw KvException("only %d of %d ran at once", most.load(), together);
            };
        }
        for (auto& task : tasks) task.Send();
        std::set<std::thread::id> threads;
        for (auto& task : tasks) {
            KvException* failure = task.Wait();
            EXPECT_EQ(failure, nullptr) << n << " threads: " << failure->what();
            threads.insert(task.ranOn);
        }
        // Equal to together means that many ran at once and never more.
        EXPECT_EQ(most.load(), together) << n << " threads";
        if (n <= processors) {
            // With no more tasks than processors, each task needs its own thread, and one of them
            // is the waiting thread.
            EXPECT_EQ(static_cast<int>(threads.size()), n);
            EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u);
        }
    }
}

TEST_F(KvTaskPool, ManyTasksFromSeveralSendersAllRun) {
    KvTask::SetNThreads(4);
    constexpr int kSenders = 4, kRounds = 200, kBatch = 8;
    std::atomic<long long> sum{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&] {
            std::vector<FunctionTask> batch(kBatch);
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kBatch; ++i) {
                    // Task i adds i + 1, so each round adds 36 and the total is 4 * 200 * 36 =
                    // 28800.
                    batch[i].body = [&sum, i] { sum += i + 1; };
                    batch[i].Send();
                }
                // Waited in reverse: the waiter may run the others' tasks meanwhile.
                for (int i = kBatch - 1; i >= 0; --i) EXPECT_EQ(batch[i].Wait(), nullptr);
            }
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(sum.load(), 1LL * kSenders * kRounds * (kBatch * (kBatch + 1) / 2));
}

TEST_F(KvTaskPool, WaitReturnsTheBodysFailure) {
    KvTask::SetNThreads(2);
    struct Case {
        std::function<void()> body;
        const char* message;  // null: no failure
    } cases[] = {
        {[] { throw KvExcepNotFound("Kv value \"%s\" not found", "x"); },
         "Kv value \"x\" not found"},
        {[] { throw 7; }, "Unknown exception in task"},
        {[] { throw std::runtime_error("std"); }, "Unknown exception in task"},
        {[] {}, nullptr},
    };
    // One task sent again and again, or run on the calling thread in place of the pool: each
    // run forgets the last failure.
    FunctionTask task;
    // The first pass sends through the pool, the second runs the same task object on the calling
    // thread.
    for (const bool here : {false, true}) {
        for (const Case& c : cases) {
            task.body = c.body;
            if (here) {
                task.RunHere();
                // RunHere runs the body before returning, so the task is already done and ran on
                // this thread.
                EXPECT_TRUE(task.IsDone());
                EXPECT_EQ(task.ranOn, std::this_thread::get_id());
            } else {
                task.Send();
            }
            KvException* failure = task.Wait();
            if (c.message == nullptr) {
                EXPECT_EQ(failure, nullptr);
            } else {
                // ASSERT ends the test here, so what() is never called on a null failure.
                ASSERT_NE(failure, nullptr);
                EXPECT_STREQ(failure->what(), c.message);
            }
        }
    }
}

TEST_F(KvTaskPool, SingleThreadPoolRunsTasksInTheWaitingThread) {
    KvTask::SetNThreads(1);
    FunctionTask first, second;
    int order = 0, firstAt = 0, secondAt = 0;
    first.body = [&] { firstAt = ++order; };
    second.body = [&] { secondAt = ++order; };
    first.Send();
    second.Send();
    // Per the test comment on the pool's threads, a size of 1 leaves no workers, so nothing has
    // run yet.
    EXPECT_FALSE(first.IsDone());
    // Waiting for the second runs the queue from its head: the first runs too, and first.
    EXPECT_EQ(second.Wait(), nullptr);
    EXPECT_TRUE(first.IsDone());
    EXPECT_EQ(firstAt, 1);
    EXPECT_EQ(secondAt, 2);
    EXPECT_EQ(first.ranOn, std::this_thread::get_id());
    // A task that already ran answers Wait at once with its stored result.
    EXPECT_EQ(first.Wait(), nullptr);
}

TEST_F(KvTaskPool, WaiterRunsQueuedTasksWhileWorkersAreBusy) {
    // No more workers run at once than the processors leave beside the waiting thread.
    const int n = std::clamp(KvTask::GetNProcessors(), 2, 4);
    KvTask::SetNThreads(n);
    Gate gate;
    std::atomic<int> blocked{0};
    // One blocker per worker; each counts itself, then holds its worker until the gate opens.
    std::vector<FunctionTask> blockers(n - 1);
    for (auto& blocker : blockers) {
        blocker.body = [&] {
            ++blocked;
            if (!gate.WaitOpen()) throw KvException("gate never opened");
        };
        blocker.Send();
    }
    while (blocked.load() < n - 1) std::this_thread::yield();

    FunctionTask mine;
    mine.body = [] {};
    mine.Send();
    // Waiting briefly is not enough: no worker is free to take mine.
    EXPECT_FALSE(mine.IsDone(20));
    EXPECT_EQ(mine.Wait(), nullptr);
    // Wait took mine from the queue and ran it on the calling thread.
    EXPECT_EQ(mine.ranOn, std::this_thread::get_id());

    gate.Open();
    for (auto& blocker : blockers) {
        // A generous wait, since the blockers may still be waking from the gate.
        EXPECT_TRUE(blocker.IsDone(20000));
        EXPECT_EQ(blocker.Wait(), nullptr);
        EXPECT_NE(blocker.ranOn, std::this_thread::get_id());
    }
}

// A task that ends just as its waiter stops watching the queue and goes to sleep must still
// wake it: a worker runs tasks lasting 190 to 215 microseconds, around the watch's 200, while
// the caller waits. A lost wake-up would hang the test, so the rounds run on a thread of their
// own and a stuck one ends the program.
TEST_F(KvTaskPool, AWaiterIsWokenWhenItsTaskEndsAsItFallsAsleep) {
    KvTask::SetNThreads(2);
    constexpr int kRounds = 2000;
    Gate done;
    std::atomic<int> ran{0};
    std::thread waiter([&] {
        FunctionTask task;
        std::atomic<bool> started{false};
        for (int round = 0; round < kRounds; ++round) {
            // round * 25000 / 2000 goes from 0 to 24987 nanoseconds, so lengths run from 190 to
            // just under 215 microseconds.
            const auto length = std::chrono::nanoseconds(190'000 + round * 25'000 / kRounds);
            started = false;
            task.body = [&ran, &started, length] {
                const auto until = std::chrono::steady_clock::now() + length;
                started = true;
                while (std::chrono::steady_clock::now() < until) {
                }
                ++ran;
            };
            task.Send();
            // Taken by the worker, not by the waiter's own Wait.
            while (!started) std::this_thread::yield();
            EXPECT_EQ(task.Wait(), nullptr);
        }
        done.Open();
    });
    // join would hang on a lost wake-up, so after the gate's 20 seconds the test reports and ends
    // the process; fflush comes first because _Exit does not flush output.
    if (!done.WaitOpen()) {
        ADD_FAILURE() << "a waiter was never woken (" << ran.load() << " tasks ran)";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    waiter.join();
    EXPECT_EQ(ran.load(), kRounds);
}

TEST_F(KvTaskPool, ConcurrentFirstSendsBuildOnePool) {
    // Six threads send their first tasks at once right after the size changes; each must run
    // exactly once and each Wait must succeed.
    KvTask::SetNThreads(3);
    std::vector<std::thread> senders;
    std::atomic<int> ran{0};
    for (int s = 0; s < 6; ++s) {
        senders.emplace_back([&] {
            FunctionTask task;
            task.body = [&] { ++ran; };
            task.Send();
            EXPECT_EQ(task.Wait(), nullptr);
        });
    }
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(ran.load(), 6);
}

// A fake control group tree: /proc/self/cgroup's lines and the files under the root.
class KvCgroupLimit : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name holds the process id and the test name, so separate test processes or
        // tests never share a tree; it is removed before and after each test.
        m_Root = std::filesystem::path(::testing::TempDir()) /
                 ("cgroup_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Root);
        std::filesystem::create_directories(m_Root);
    }
    void TearDown() override { std::filesystem::remove_all(m_Root); }

    void Write(const std::string& path, const std::string& text) {
        const std::filesystem::path file = m_Root / path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is written and closed at the end of this statement, so the file is
        // complete before it is read.
        std::ofstream(file) << text;
    }
    int Limit(const std::string& self) {
        Write("self", self);
        // The first path is the fake /proc/self/cgroup, the second the fake root under which
        // cgroup paths are resolved.
        return KvCgroupCpuLimit((m_Root / "self").string(), (m_Root / "fs").string());
    }

    std::filesystem::path m_Root;
};

TEST_F(KvCgroupLimit, QuotasOfVersionTwoAndOne) {
    // Worked cases: "250000 100000" is 2.5 processors and gives 3; "50000 100000" gives 1; a v1
    // quota of 150000 over 100000 gives 2; "max", -1, a missing file or garbage give 0; among
    // several levels or both versions the smallest limit wins; a huge quota gives 1 << 20.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* self;
        int limit;
    } cases[] = {
        {"v2 without quota", {{"fs/box/cpu.max", "max 100000\n"}}, "0::/box\n", 0},
        {"v2 quota rounded up", {{"fs/box/cpu.max", "250000 100000\n"}}, "0::/box\n", 3},
        {"v2 half a processor", {{"fs/box/cpu.max", "50000 100000\n"}}, "0::/box\n", 1},
        {"v2 a lower quota above",
         {{"fs/a/cpu.max", "200000 100000\n"}, {"fs/a/b/cpu.max", "max 100000\n"}},
         "0::/a/b\n",
         2},
        // Near 2^63 the rounding up must not wrap: a huge quota is no real limit, a huge
        // period still allows one processor.
        {"v2 huge quota", {{"fs/box/cpu.max", "9223372036854775807 4\n"}}, "0::/box\n", 1 << 20},
        {"v2 huge period", {{"fs/box/cpu.max", "100000 9223372036854775807\n"}}, "0::/box\n", 1},
        {"v1 huge quota",
         {{"fs/cpu/box/cpu.cfs_quota_us", "9223372036854775807\n"},
          {"fs/cpu/box/cpu.cfs_period_us", "3\n"}},
         "3:cpu:/box\n",
         1 << 20},
        {"v1 huge period",
         {{"fs/cpu/box/cpu.cfs_quota_us", "1\n"},
          {"fs/cpu/box/cpu.cfs_period_us", "9223372036854775807\n"}},
         "3:cpu:/box\n",
         1},
        {"v2 in a container's namespace", {{"fs/cpu.max", "400000 100000\n"}}, "0::/\n", 4},
        {"v2 no file", {}, "0::/box\n", 0},
        {"v2 garbage", {{"fs/box/cpu.max", "lots\n"}}, "0::/box\n", 0},
        {"v1 quota",
         {{"fs/cpu,cpuacct/box/cpu.cfs_quota_us", "150000\n"},
          {"fs/cpu,cpuacct/box/cpu.cfs_period_us", "100000\n"}},
         "5:cpuacct,cpu:/other\n4:cpu,cpuacct:/box\n",
         2},
        {"v1 no quota",
         {{"fs/cpu/box/cpu.cfs_quota_us", "-1\n"}, {"fs/cpu/box/cpu.cfs_period_us", "100000\n"}},
         "3:cpu:/box\n",
         0},
        {"v1 without the cpu controller",
         {{"fs/memory/box/cpu.cfs_quota_us", "100000\n"},
          {"fs/memory/box/cpu.cfs_period_us", "100000\n"}},
         "2:memory:/box\n",
         0},
        {"both, the least wins",
         {{"fs/cpu/cpu.cfs_quota_us", "300000\n"},
          {"fs/cpu/cpu.cfs_period_us", "100000\n"},
          {"fs/box/cpu.max", "500000 100000\n"}},
         "1:cpu:/\n0::/box\n",
         3},
    };
    for (const Case& c : cases) {
        // The fs tree is cleared between cases so no file from one case reaches the next; Limit
        // rewrites self each time.
        std::filesystem::remove_all(m_Root / "fs");
        for (const auto& [path, text] : c.files) Write(path, text);
        EXPECT_EQ(Limit(c.self), c.limit) << c.name;
    }
    // No control group file at all.
    EXPECT_EQ(KvCgroupCpuLimit((m_Root / "missing").string(), (m_Root / "fs").string()), 0);
}

// ---------------------------------------------------------------------------------------------

struct Probe {
    // ran and threads are guarded by lock because the queue's thread writes them while the test
    // reads them; deleted is atomic because it is bumped from task destructors, which the queue
    // runs.
    std::mutex lock;
    std::vector<int> ran;
    std::set<std::thread::id> threads;
    std::atomic<int> deleted{0};
};

// A gate holds Execute until it opens; fail 1 throws a KvExcepIOError, fail 2 throws a plain int.
struct ProbeTask : KvAsyncTask {
    ProbeTask(Probe& probe, int id, Gate* gate = nullptr, int fail = 0)
        : probe(probe), id(id), gate(gate), fail(fail) {}
    ~ProbeTask() override { ++probe.deleted; }
    void Execute() override {
        if (gate != nullptr && !gate->WaitOpen()) throw KvException("gate never opened");
        {
            std::lock_guard<std::mutex> lock(probe.lock);
            probe.ran.push_back(id);
            probe.threads.insert(std::this_thread::get_id());
        }
        if (fail == 1) throw KvExcepIOError("task %d failed", id);
        if (fail == 2) throw 42;
    }
    Probe& probe;
    int id;
    Gate* gate;
    int fail;
};

TEST(KvAsyncTaskQueue, RunsTasksInOrderOnItsOwnThread) {
    Probe probe;
    {
        KvAsyncTaskQueue queue;
        // The queue takes ownership of each raw pointer: the test never deletes one and expects
        // 100 deletions.
        for (int i = 0; i < 100; ++i) queue.PutTask(new ProbeTask(probe, i));
        queue.Wait();
        EXPECT_TRUE(queue.IsEmptyP());
        EXPECT_EQ(queue.GetPendingTasks(), 0);
        EXPECT_FALSE(queue.ExceptionP());
    }
    // Once the queue is destroyed, every task has run in the order put, all on one thread other
    // than the test's.
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(probe.ran, expected);
    EXPECT_EQ(probe.deleted.load(), 100);
    ASSERT_EQ(probe.threads.size(), 1u);
    EXPECT_NE(*probe.threads.begin(), std::this_thread::get_id());
}

TEST(KvAsyncTaskQueue, FailurePausesTheQueueUntilCleanException) {
    Probe probe;
    Gate gate;
    KvAsyncTaskQueue queue;
    // The gate holds task 1, so all three are queued before any runs.
    queue.PutTask(new ProbeTask(probe, 1, &gate));
    queue.PutTask(new ProbeTask(probe, 2, nullptr, 1));
    queue.PutTask(new ProbeTask(probe, 3));
    gate.Open();

    for (int attempt = 0; attempt < 2; ++attempt) {  // the failure stays stored
        try {
            queue.Wait();
            ADD_FAILURE() << "Wait did not throw";
        } catch (const KvException& e) {
            EXPECT_STREQ(e.what(), "task 2 failed");
        }
    }
    EXPECT_TRUE(queue.ExceptionP());
    // Task 3 has not run: the failure of task 2 paused the queue before it.
    EXPECT_EQ(queue.GetPendingTasks(), 1);
    EXPECT_FALSE(queue.IsEmptyP());

    // A task put while paused waits too, and Wait still answers at once with the failure.
    queue.PutTask(new ProbeTask(probe, 4));
    EXPECT_THROW(queue.Wait(), KvException);
    EXPECT_EQ(queue.GetPendingTasks(), 2);

    // Clearing the stored failure lets the queue go on, and Wait then runs tasks 3 and 4.
    queue.CleanException();
    queue.Wait();
    EXPECT_FALSE(queue.ExceptionP());
    std::lock_guard<std::mutex> lock(probe.lock);
    EXPECT_EQ(probe.ran, (std::vector<int>{1, 2, 3, 4}));
}

TEST(KvAsyncTaskQueue, OtherExceptionsBecomeUnknownException) {
    Probe probe;
    KvAsyncTaskQueue queue;
    queue.PutTask(new ProbeTask(probe, 1, nullptr, 2));
    try {
        queue.Wait();
        ADD_FAILURE() << "Wait did not throw";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "Unknown exception in task");
    }
}

TEST(KvAsyncTaskQueue, WaitNewTaskMakesWaitWaitForTheNextTask) {
    Probe probe;
    KvAsyncTaskQueue queue;
    // With this set, Wait on an empty queue blocks until a task is put and run.
    queue.SetWaitNewTask(true);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        queue.Wait();
        returned = true;
    });
    // The sleep gives a wrong Wait time to return early; returned must still be false.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned.load());
    queue.PutTask(new ProbeTask(probe, 1));
    waiter.join();
    std::lock_guard<std::mutex> lock(probe.lock);
    EXPECT_EQ(probe.ran, std::vector<int>{1});
}

TEST(KvAsyncTaskQueue, ClearingWaitNewTaskDuringTheLastTaskStillWaitsForIt) {
    Probe probe;
    Gate gate;
    KvAsyncTaskQueue queue;
    queue.PutTask(new ProbeTask(probe, 1, &gate));
    while (!queue.IsEmptyP()) std::this_thread::yield();  // taken, now running
    queue.SetWaitNewTask(true);
    // Turned on and off while the gated task is running: Wait must still wait for that task rather
    // than return because the queue is empty.
    queue.SetWaitNewTask(false);
    std::thread opener([&] {
        std::this_thread::sleep_for(30ms);
        gate.Open();
    });
    queue.Wait();
    {
        std::lock_guard<std::mutex> lock(probe.lock);
        EXPECT_EQ(probe.ran, std::vector<int>{1});
    }
    opener.join();
}

TEST(KvAsyncTaskQueue, DestructorDeletesQueuedTasksUnrun) {
    Probe probe;
    {
        KvAsyncTaskQueue queue;
        // Task 1 fails and pauses the queue, so tasks 2 and 3 stay queued; destroying the queue
        // deletes them without running them, giving one run and three deletions.
        queue.PutTask(new ProbeTask(probe, 1, nullptr, 1));
        EXPECT_THROW(queue.Wait(), KvException);
        queue.PutTask(new ProbeTask(probe, 2));
        queue.PutTask(new ProbeTask(probe, 3));
    }
    EXPECT_EQ(probe.ran, std::vector<int>{1});
    EXPECT_EQ(probe.deleted.load(), 3);
}

}  // namespace
