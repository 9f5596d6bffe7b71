#include "services/kernel/task.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <new>
#include <sstream>
#include <system_error>

#include "services/platform/cpu.h"

// The pool: one FIFO queue under one lock. Idle workers sleep on workAvailable; threads in
// Wait sleep on waiterWake and are woken when work is queued (they help with it) or when a
// task that somebody waits for has run. Both sleeps are counted so that nobody signals a
// condition nobody waits on. A queued task wakes one sleeping worker only when no worker awake
// and looking (or woken already) is left to take it, so a batch of n parts wakes at most n
// workers; and no more workers are awake at once than the processors leave beside the waiting
// thread, so that a pool larger than the processors runs its parts as fast as one of their
// size instead of having its threads take the processors from each other. Before sleeping, a
// thread watches the queue for a while (kSpinTime) without the lock: parallel operations come
// in quick succession, and a worker still awake costs the next batch no wake-up.
namespace detail {

// The queue's lock: its critical sections are a few pointer moves, so a thread that finds it
// taken spins (yielding the processor after a while) instead of going to sleep in the kernel.
class QueueLock {
public:
    void lock() noexcept {
        for (int spins = 0;;) {
            if (!m_Locked.exchange(true, std::memory_order_acquire)) return;
            while (m_Locked.load(std::memory_order_relaxed)) {
                if (++spins < 256)
                    CpuPause();
                else
                    std::this_thread::yield();
            }
        }
    }
    void unlock() noexcept { m_Locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_Locked{false};
};

}  // namespace detail

struct KvTaskPoolDetail {
    // How long a thread watches the queue before it sleeps, from when it ran out of work: a
    // batch's parts end at different times and its caller folds results and starts the next
    // batch or operation, so the watch outlasts those gaps and back-to-back batches find their
    // workers awake. Only awake workers watch, and no more of them are awake than the
    // processors leave beside the waiting thread.
    static constexpr std::chrono::nanoseconds kSpinTime{200'000};

    // Apart from the lock, so that threads watching the count do not slow its owner down.
    alignas(64) std::atomic<int> queued{0};  // tasks in the queue, watched without the lock
    alignas(64) detail::QueueLock queueLock;
    std::condition_variable_any workAvailable;
    std::condition_variable_any waiterWake;
    KvTask* queueStart = nullptr;
    KvTask* queueEnd = nullptr;
    int idleWorkers = 0;       // workers asleep on workAvailable
    int wakeTokens = 0;        // wake-ups given to sleeping workers and not yet taken
    int activeWorkers = 0;     // workers awake: running a task or looking for one
    int searchingWorkers = 0;  // active workers watching the queue, with no task
    int sleepingWaiters = 0;

    // Building and tearing down the pool; the flag lets Send skip the lock once it is built.
    std::mutex poolLock;
    std::atomic<bool> built{false};
    std::atomic<int> nThreads{0};
    std::thread* threads = nullptr;
    int nWorkers = 0;
    int maxActive = 1;  // the processors when the pool was built, less the waiting thread's

    // Never destroyed: workers may still sleep on its conditions while the process exits.
    static KvTaskPoolDetail& Get() {
        static KvTaskPoolDetail* pool = new KvTaskPoolDetail;
        return *pool;
    }

    // Takes the head; threads other than workers leave stop tasks to the workers.
    KvTask* PopLocked(bool worker) {
        KvTask* task = queueStart;
        if (task == nullptr || (task->m_Kill && !worker)) return nullptr;
        queueStart = task->m_Next;
        if (queueStart == nullptr) queueEnd = nullptr;
        queued.fetch_sub(1, std::memory_order_relaxed);
        return task;
    }

    // True when one more sleeping worker should wake for the queued tasks: more of them than
    // the workers looking for work and those woken already, and room for one more awake.
    bool WantsWorkerLocked() {
        const int coming = searchingWorkers + wakeTokens;
        if (queued.load(std::memory_order_relaxed) <= coming || idleWorkers <= wakeTokens ||
            activeWorkers + wakeTokens >= maxActive)
            return false;
        ++wakeTokens;
        return true;
    }

    // Sleeps until given a wake-up; the worker is active again when it returns.
    void SleepLocked(std::unique_lock<detail::QueueLock>& lock) {
        ++idleWorkers;
        workAvailable.wait(lock, [this] { return wakeTokens > 0; });
        --wakeTokens;
        --idleWorkers;
        ++activeWorkers;
    }

    // Spins until the condition holds or the watch ends; true when it holds.
    template <class Condition>
    static bool SpinUntil(std::chrono::steady_clock::time_point until, Condition condition) {
        for (;;) {
            for (int round = 0; round < 32; ++round) {
                if (condition()) return true;
                detail::CpuPause();
            }
            if (std::chrono::steady_clock::now() >= until) return condition();
        }
    }

    static void RunBody(KvTask* task) noexcept {
        try {
            task->Execute();
        } catch (const KvException& e) {
            task->m_Error = e;
            task->m_Failed = true;
        } catch (...) {
            task->m_Error = KvException("Unknown exception in task");
            task->m_Failed = true;
        }
    }

    // RunBody, keeping how long it took: the pattern learns from it what its work costs.
    static void RunBodyTimed(KvTask* task) noexcept {
        const auto start = std::chrono::steady_clock::now();
        RunBody(task);
        task->m_RunTime = std::chrono::duration_cast<std::chrono::nanoseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
    }

    // Marks a task run; true when a thread sleeps waiting for it. The task may be destroyed
    // by its waiter as soon as the lock is released.
    static bool FinishLocked(KvTask* task) noexcept {
        const bool waited = task->m_Waited;
        task->m_Done.store(true, std::memory_order_release);
        return waited;
    }

    // Stops the first n workers with one stop task each and joins them. Under poolLock.
    void StopWorkers(int n) {
        if (n <= 0) return;
        std::unique_ptr<KvTaskKillThread[]> stops(new KvTaskKillThread[n]);
        for (int i = 0; i < n; ++i) KvTask::Push(&stops[i]);
        for (int i = 0; i < n; ++i) threads[i].join();
    }

    void DestroyLocked() {
        if (!built.load(std::memory_order_relaxed)) return;
        StopWorkers(nWorkers);
        delete[] threads;
        threads = nullptr;
        nWorkers = 0;
        built.store(false, std::memory_order_release);
    }
};

using Pool = KvTaskPoolDetail;

KvTask::KvTask() noexcept
    : m_Next(nullptr),
      m_Done(false),
      m_Waited(false),
      m_Kill(false),
      m_Failed(false),
      m_RunTime(0) {}

KvTask::KvTask(const KvTask& other) noexcept
    : m_Next(other.m_Next),
      m_Done(other.m_Done.load(std::memory_order_relaxed)),
      m_Waited(other.m_Waited),
      m_Kill(other.m_Kill),
      m_Error(other.m_Error),
      m_Failed(other.m_Failed),
      m_RunTime(other.m_RunTime) {}

KvTask& KvTask::operator=(const KvTask& other) noexcept {
    m_Next = other.m_Next;
    m_Done.store(other.m_Done.load(std::memory_order_relaxed), std::memory_order_relaxed);
    m_Waited = other.m_Waited;
    m_Kill = other.m_Kill;
    m_Error = other.m_Error;
    m_Failed = other.m_Failed;
    m_RunTime = other.m_RunTime;
    return *this;
}

KvTask::~KvTask() = default;

void KvTask::Send() {
    Pool& pool = Pool::Get();
    if (!pool.built.load(std::memory_order_acquire)) CreateThreads();
    m_Done.store(false, std::memory_order_relaxed);
    m_Waited = false;
    m_Failed = false;
    Push(this);
}

void KvTask::RunHere() {
    m_Next = nullptr;
    m_Waited = false;
    m_Failed = false;
    m_RunTime = 0;
    Pool::RunBody(this);
    m_Done.store(true, std::memory_order_release);
}

void KvTask::Push(KvTask* task) {
    Pool& pool = Pool::Get();
    task->m_Next = nullptr;
    bool wakeWorker, wakeWaiters;
    {
        std::lock_guard<detail::QueueLock> lock(pool.queueLock);
        if (pool.queueEnd != nullptr)
            pool.queueEnd->m_Next = task;
        else
            pool.queueStart = task;
        pool.queueEnd = task;
        pool.queued.fetch_add(1, std::memory_order_relaxed);
        wakeWorker = pool.WantsWorkerLocked();
        wakeWaiters = pool.sleepingWaiters > 0;
    }
    if (wakeWorker) pool.workAvailable.notify_one();
    if (wakeWaiters) pool.waiterWake.notify_all();
}

KvTask* KvTask::Pop() {
    Pool& pool = Pool::Get();
    std::lock_guard<detail::QueueLock> lock(pool.queueLock);
    return pool.PopLocked(false);
}

void KvTask::ThreadFunction() {
    Pool& pool = Pool::Get();
    std::unique_lock<detail::QueueLock> lock(pool.queueLock);
    // A new worker starts asleep unless work waits and the awake ones leave it room: a Push
    // made before it counted as idle woke nobody for it.
    if (pool.queueStart != nullptr && pool.activeWorkers + pool.wakeTokens < pool.maxActive)
        ++pool.activeWorkers;
    else
        pool.SleepLocked(lock);
    // When this worker ran out of work. It watches the queue until kSpinTime after that, also
    // when other workers take the tasks it sees queued first: a worker that slept whenever it
    // lost such a race left a batch of n parts to a few workers and n wake-ups.
    std::chrono::steady_clock::time_point idleSince{};
    for (;;) {
        KvTask* task = pool.PopLocked(true);
        if (task == nullptr) {
            if (idleSince == std::chrono::steady_clock::time_point{})
                idleSince = std::chrono::steady_clock::now();
            ++pool.searchingWorkers;
            lock.unlock();
            const bool seen = Pool::SpinUntil(idleSince + Pool::kSpinTime, [&pool] {
                return pool.queued.load(std::memory_order_relaxed) > 0;
            });
            lock.lock();
            --pool.searchingWorkers;
            if (seen || pool.queueStart != nullptr) continue;
            --pool.activeWorkers;
            pool.SleepLocked(lock);
            idleSince = {};
            continue;
        }
        idleSince = {};
        if (task->m_Kill) {
            // Its room goes to a sleeping worker when stop tasks or work remain; a waiter may
            // have left work queued behind the stop tasks: let it look again.
            --pool.activeWorkers;
            const bool wakeWorker = pool.WantsWorkerLocked();
            const bool wake = pool.sleepingWaiters > 0;
            Pool::FinishLocked(task);
            lock.unlock();
            if (wakeWorker) pool.workAvailable.notify_one();
            if (wake) pool.waiterWake.notify_all();
            return;
        }
        // More tasks queued than threads coming for them: wake one more worker.
        const bool wakeWorker = pool.WantsWorkerLocked();
        lock.unlock();
        if (wakeWorker) pool.workAvailable.notify_one();
        Pool::RunBodyTimed(task);
        lock.lock();
        if (Pool::FinishLocked(task)) {
            lock.unlock();
            pool.waiterWake.notify_all();
            lock.lock();
        }
    }
}

KvException* KvTask::Wait() {
    Pool& pool = Pool::Get();
    if (m_Done.load(std::memory_order_acquire)) return m_Failed ? &m_Error : nullptr;
    std::unique_lock<detail::QueueLock> lock(pool.queueLock);
    // As in the workers, the watch lasts kSpinTime from when there was nothing left to run.
    std::chrono::steady_clock::time_point idleSince{};
    while (!m_Done.load(std::memory_order_relaxed)) {
        if (KvTask* task = pool.PopLocked(false)) {
            idleSince = {};
            lock.unlock();
            Pool::RunBodyTimed(task);
            lock.lock();
            if (Pool::FinishLocked(task)) pool.waiterWake.notify_all();
            continue;
        }
        if (idleSince == std::chrono::steady_clock::time_point{})
            idleSince = std::chrono::steady_clock::now();
        lock.unlock();
        const bool seen = Pool::SpinUntil(idleSince + Pool::kSpinTime, [this, &pool] {
            return m_Done.load(std::memory_order_relaxed) ||
                   pool.queued.load(std::memory_order_relaxed) > 0;
        });
        lock.lock();
        // The task may have ended since the last look: it found nobody asleep to wake.
        if (seen || m_Done.load(std::memory_order_relaxed) || pool.queueStart != nullptr) continue;
        m_Waited = true;
        ++pool.sleepingWaiters;
        pool.waiterWake.wait(lock);
        --pool.sleepingWaiters;
        idleSince = {};
    }
    m_Waited = false;
    return m_Failed ? &m_Error : nullptr;
}

bool KvTask::IsDone() const noexcept {
    return m_Done.load(std::memory_order_acquire);
}

bool KvTask::IsDone(int milliseconds) const {
    Pool& pool = Pool::Get();
    std::unique_lock<detail::QueueLock> lock(pool.queueLock);
    if (m_Done.load(std::memory_order_relaxed)) return true;
    const_cast<KvTask*>(this)->m_Waited = true;
    ++pool.sleepingWaiters;
    const bool done =
        pool.waiterWake.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)),
                                 [this] { return m_Done.load(std::memory_order_relaxed); });
    --pool.sleepingWaiters;
    return done;
}

namespace {

// The first line of a file, or nothing when it cannot be read.
std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return {};
    return line;
}

// Processors allowed by a quota of quota microseconds per period, rounded up; 0 for none.
int QuotaProcessors(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // quota / period rounded up without forming quota + period, which wraps near 2^63.
    const long long whole = quota / period + (quota % period != 0);
    return static_cast<int>(std::min<long long>(whole, 1 << 20));
}

long long ParseCount(const std::string& text) {
    try {
        std::size_t used = 0;
        const long long value = std::stoll(text, &used);
        return used > 0 ? value : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// The lesser of two limits, 0 standing for none.
int LeastLimit(int least, int limit) {
    return limit > 0 && (least == 0 || limit < least) ? limit : least;
}

// The least limit found at dir and the folders above it up to root (0: none found).
template <class LimitAt>
int LeastLimitUp(const std::string& root, std::string path, LimitAt limitAt) {
    int least = 0;
    for (;;) {
        least = LeastLimit(least, limitAt(root + path));
        if (path.empty() || path == "/") return least;
        const std::size_t slash = path.find_last_of('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
}

}  // namespace

int KvCgroupCpuLimit(const std::string& selfCgroup, const std::string& root) {
    std::ifstream in(selfCgroup);
    std::string line;
    int least = 0;
    const auto keep = [&least](int limit) { least = LeastLimit(least, limit); };
    while (std::getline(in, line)) {
        // "<hierarchy>:<controllers>:<path>"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            // cgroup v2: "max <period>" or "<quota> <period>".
            keep(LeastLimitUp(root, path, [](const std::string& dir) {
                std::istringstream max(FirstLine(dir + "/cpu.max"));
                std::string quota, period;
                if (!(max >> quota >> period) || quota == "max") return 0;
                return QuotaProcessors(ParseCount(quota), ParseCount(period));
            }));
            continue;
        }
        // cgroup v1: the hierarchy holding the cpu controller, mounted under its controllers'
        // names or plain "cpu".
        std::istringstream names(controllers);
        bool cpu = false;
        for (std::string name; std::getline(names, name, ',');) cpu = cpu || name == "cpu";
        if (!cpu) continue;
        for (const std::string& mount : {controllers, std::string("cpu")}) {
            keep(LeastLimitUp(root + "/" + mount, path, [](const std::string& dir) {
                return QuotaProcessors(ParseCount(FirstLine(dir + "/cpu.cfs_quota_us")),
                                       ParseCount(FirstLine(dir + "/cpu.cfs_period_us")));
            }));
        }
    }
    return least;
}

int KvTask::GetNProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 1;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        KvVerifyFun("0", __FILE__, __LINE__, nullptr);
    else
        n = CPU_COUNT(&set);
    // A container's quota below its processors: more threads than it allows would only wait
    // for each other.
    const int quota = KvCgroupCpuLimit("/proc/self/cgroup", "/sys/fs/cgroup");
    if (quota > 0) n = std::min(n, quota);
    return std::clamp(n, 1, MaxParts);
}

int KvTask::GetNThreads() {
    Pool& pool = Pool::Get();
    int n = pool.nThreads.load(std::memory_order_relaxed);
    if (n != 0) return n;
    n = GetNProcessors();
    int expected = 0;
    if (!pool.nThreads.compare_exchange_strong(expected, n)) return expected;
    return n;
}

void KvTask::SetNThreads(int n) {
    Pool& pool = Pool::Get();
    std::lock_guard<std::mutex> lock(pool.poolLock);
    pool.DestroyLocked();
    pool.nThreads.store(std::max(n, 0), std::memory_order_relaxed);
}

int KvTask::GetNParts() {
    return std::min(GetNThreads(), MaxParts);
}

void KvTask::CreateThreads() {
    Pool& pool = Pool::Get();
    std::lock_guard<std::mutex> lock(pool.poolLock);
    if (pool.built.load(std::memory_order_relaxed)) return;
    const int workers = GetNThreads() - 1;
    {
        std::lock_guard<detail::QueueLock> queueLock(pool.queueLock);
        pool.maxActive = std::max(GetNProcessors() - 1, 1);
    }
    try {
        pool.threads = new std::thread[std::max(workers, 1)];
    } catch (const std::bad_alloc&) {
        throw KvException("No se puede crear el array de threads");
    }
    for (int i = 0; i < workers; ++i) {
        try {
            pool.threads[i] = std::thread(&KvTask::ThreadFunction);
        } catch (const std::system_error&) {
            pool.StopWorkers(i);
            delete[] pool.threads;
            pool.threads = nullptr;
            throw KvException("No se puede crear el thread");
        }
    }
    pool.nWorkers = workers;
    pool.built.store(true, std::memory_order_release);
}

void KvTask::DestroyThreads() {
    Pool& pool = Pool::Get();
    std::lock_guard<std::mutex> lock(pool.poolLock);
    pool.DestroyLocked();
}

// ---------------------------------------------------------------------------------------------

KvAsyncTask::~KvAsyncTask() = default;

KvAsyncTaskQueue::KvAsyncTaskQueue() {
    try {
        m_Worker = std::thread(&KvAsyncTaskQueue::Run, this);
    } catch (const std::system_error&) {
        throw KvException("No se puede crear el thread");
    }
}

KvAsyncTaskQueue::~KvAsyncTaskQueue() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_StopEvent = true;
    }
    m_WorkerWake.notify_all();
    m_Worker.join();
    while (KvAsyncTask* task = m_Head) {
        m_Head = task->m_Next;
        delete task;
    }
}

void KvAsyncTaskQueue::PutTask(KvAsyncTask* task) {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        task->m_Next = nullptr;
        if (m_Tail != nullptr)
            m_Tail->m_Next = task;
        else
            m_Head = task;
        m_Tail = task;
        m_WaitNewTask = false;
        ++m_Pending;
        if (m_Failed) {
            // A paused queue stays idle: Wait must report the failure, not wait for this task.
            m_IdleEvent = true;
            m_IdleWake.notify_all();
            return;
        }
        m_IdleEvent = false;
        m_TaskEvent = true;
    }
    m_WorkerWake.notify_one();
}

KvAsyncTask* KvAsyncTaskQueue::Take() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_Busy = false;
    for (;;) {
        // Stopping wins over queued work: the destructor deletes what is left unrun.
        if (m_StopEvent) return nullptr;
        if (!m_Failed && m_Head != nullptr) {
            KvAsyncTask* task = m_Head;
            m_Head = task->m_Next;
            if (m_Head == nullptr) {
                m_Tail = nullptr;
                m_TaskEvent = false;
            }
            --m_Pending;
            m_Busy = true;
            return task;
        }
        if (!m_WaitNewTask && !m_IdleEvent) {
            m_IdleEvent = true;
            m_IdleWake.notify_all();
        }
        m_WorkerWake.wait(lock, [this] { return m_TaskEvent || m_StopEvent; });
    }
}

void KvAsyncTaskQueue::Run() {
    while (KvAsyncTask* task = Take()) {
        KvException failure;
        bool failed = false;
        try {
            task->Execute();
        } catch (const KvException& e) {
            failure = e;
            failed = true;
        } catch (...) {
            // Anything else would end the process from this thread: keep it as a failure.
            failure = KvException("Unknown exception in task");
            failed = true;
        }
        delete task;
        if (failed) {
            // Pauses the queue: the next Take finds the failure and lets the queue fall idle.
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Error = failure;
            m_Failed = true;
            m_TaskEvent = false;
        }
    }
}

void KvAsyncTaskQueue::Wait() {
    std::unique_lock<std::mutex> lock(m_Lock);
    m_IdleWake.wait(lock, [this] { return m_IdleEvent; });
    if (m_Failed) throw KvException(m_Error);
}

bool KvAsyncTaskQueue::IsEmptyP() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Head == nullptr;
}

void KvAsyncTaskQueue::SetWaitNewTask(bool wait) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_WaitNewTask = wait;
    if (wait) {
        m_IdleEvent = false;
    } else if ((m_Head == nullptr || m_Failed) && !m_Busy) {
        // Idle only once the task being run, if any, has finished.
        m_IdleEvent = true;
        m_IdleWake.notify_all();
    }
}

void KvAsyncTaskQueue::CleanException() {
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Failed = false;
        m_TaskEvent = m_Head != nullptr;
        if (!m_TaskEvent) return;
        // Resumed with work queued: Wait waits for it again.
        m_IdleEvent = false;
    }
    m_WorkerWake.notify_one();
}

bool KvAsyncTaskQueue::ExceptionP() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Failed;
}

int KvAsyncTaskQueue::GetPendingTasks() {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Pending;
}
