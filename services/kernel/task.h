// The task pool and the asynchronous task queues.
//
// KvTask: one unit of parallel work. The sender queues it with Send on the process-wide pool
// (N-1 worker threads plus whichever thread waits) and later calls Wait, which runs queued
// tasks itself until this one has run and returns its failure, if any. A task is owned and
// destroyed by its sender through its own type, after Wait.
//
// KvAsyncTaskQueue: a first-in-first-out queue of KvAsyncTask objects consumed in order by one
// worker thread of its own; the first failure pauses it until CleanException.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "services/kernel/exception.h"

class KvTask {
public:
    KvTask() noexcept;
    // Copies the fields one by one; a task is copied only while it is not sent.
    KvTask(const KvTask& other) noexcept;
    KvTask& operator=(const KvTask& other) noexcept;
    // Not virtual: tasks are destroyed by their owner through their own type.
    ~KvTask();

    // The task body. A KvException it throws is stored and returned by Wait; anything else
    // becomes "Unknown exception in task".
    virtual void Execute() = 0;

    // Queues the task, building the pool first when there is none.
    void Send();
    // Blocks until the task has run, running queued tasks meanwhile. Returns the stored
    // failure (it lives as long as the task) or null.
    KvException* Wait();
    // In place of Send, for work too small to be worth waking the pool: runs the body on the
    // calling thread at once, storing its failure as a pool thread would; Wait then returns at
    // once.
    void RunHere();
    // How long the body took on its last run through the pool, in nanoseconds (0 after
    // RunHere, which leaves timing to its caller). Valid after Wait.
    std::int64_t GetRunTime() const noexcept { return m_RunTime; }
    // True when the task has run (now, or within the given time). Valid between Send and Wait.
    bool IsDone() const noexcept;
    bool IsDone(int milliseconds) const;

    // The most parts a parallel operation cuts its work into, and the most processors the pool
    // counts.
    static constexpr int MaxParts = 32;

    // Pool size N: the set value, else GetNProcessors().
    static int GetNThreads();
    // The processors the process may use: those of its affinity mask, fewer when its control
    // group's CPU quota allows fewer (a container), 1 to MaxParts.
    static int GetNProcessors();
    // Tears the pool down and sets N (0: decide again from the processors; negative counts as
    // 0). Call it while no task is queued or waited for; the next Send builds the new pool.
    static void SetNThreads(int n);
    // How many parts a parallel operation cuts its work into: N, at most MaxParts.
    static int GetNParts();

    static void CreateThreads();
    static void DestroyThreads();
    // Queue primitives under the queue lock: Push neither builds the pool nor resets the task.
    static void Push(KvTask* task);
    static KvTask* Pop();
    // Procedure of the worker threads.
    static void ThreadFunction();

private:
    friend class KvTaskKillThread;
    friend struct KvTaskPoolDetail;

    KvTask* m_Next;
    std::atomic<bool> m_Done;  // stands for the done event: set once the task has run
    bool m_Waited;             // a thread sleeps in Wait for this task (under the queue lock)
    bool m_Kill;               // a stop task: only workers take it
    KvException m_Error;
    bool m_Failed;
    std::int64_t m_RunTime;
};

// The processors that the CPU quota of the process's control group allows, rounded up, given
// the process's control group file (/proc/self/cgroup) and the root of the control group file
// systems (/sys/fs/cgroup); 0 when no quota applies. Reads cgroup v2's cpu.max and v1's
// cpu.cfs_quota_us / cpu.cfs_period_us, at the process's group and every group above it.
int KvCgroupCpuLimit(const std::string& selfCgroup, const std::string& root);

// Ends the worker thread that takes it; serves only to stop the pool.
class KvTaskKillThread : public KvTask {
public:
    KvTaskKillThread() noexcept { m_Kill = true; }
    void Execute() override {}
};

class KvAsyncTask {
public:
    KvAsyncTask() noexcept : m_Next(nullptr) {}
    KvAsyncTask(const KvAsyncTask&) = delete;
    KvAsyncTask& operator=(const KvAsyncTask&) = delete;
    virtual ~KvAsyncTask();
    virtual void Execute() = 0;

private:
    friend class KvAsyncTaskQueue;
    KvAsyncTask* m_Next;  // the queue link
};

class KvAsyncTaskQueue {
public:
    KvAsyncTaskQueue();
    KvAsyncTaskQueue(const KvAsyncTaskQueue&) = delete;
    KvAsyncTaskQueue& operator=(const KvAsyncTaskQueue&) = delete;
    // Stops the worker (after the task it runs, if any) and deletes the queued tasks unrun.
    ~KvAsyncTaskQueue();

    // Appends a task created with new; the queue owns it from then on.
    void PutTask(KvAsyncTask* task);
    // Blocks until the queue is idle, then throws a copy of the stored failure, if any.
    void Wait();
    bool IsEmptyP();
    // True keeps the queue busy while empty, so Wait also waits for tasks still to come.
    void SetWaitNewTask(bool wait);
    // Forgets the stored failure and resumes the worker.
    void CleanException();
    bool ExceptionP();
    int GetPendingTasks();

private:
    KvAsyncTask* Take();
    void Run();

    KvAsyncTask* m_Head = nullptr;
    KvAsyncTask* m_Tail = nullptr;
    bool m_WaitNewTask = false;
    bool m_Busy = false;  // the worker is running a task it took
    int m_Pending = 0;
    std::mutex m_Lock;
    // The three manual-reset events, as flags under m_Lock with the conditions that wake on them.
    bool m_TaskEvent = false;
    bool m_IdleEvent = true;
    bool m_StopEvent = false;
    std::condition_variable m_WorkerWake;  // task event or stop event set
    std::condition_variable m_IdleWake;    // idle event set
    KvException m_Error;
    bool m_Failed = false;
    std::thread m_Worker;
};
