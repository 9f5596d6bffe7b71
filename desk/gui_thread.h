// Calls from other threads onto the thread of a Qt object (the GUI thread).
//
// Qt orders such a call with its own locks and semaphores, which ThreadSanitizer cannot see
// (Qt is not instrumented): to it, what the caller prepared for the call, what the call wrote
// for the caller, and what the caller frees after a blocking call returns all look like races.
// The calls here state that order to it, so that our own data stays checked without
// suppressions; in other builds the statements are empty.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define KV_DESK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KV_DESK_TSAN 1
#endif
#endif
#ifdef KV_DESK_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace detail {

// What this thread did before is seen by the thread that takes the order of the same token
// after it.
inline void GiveOrder(const void* token) {
#ifdef KV_DESK_TSAN
    __tsan_release(const_cast<void*>(token));
#else
    (void)token;
#endif
}
inline void TakeOrder(const void* token) {
#ifdef KV_DESK_TSAN
    __tsan_acquire(const_cast<void*>(token));
#else
    (void)token;
#endif
}

// A call handed to another thread through Qt's queue, stating the order the queue gives: Qt
// builds its copy of the call here and reads it there, and the thread that frees the copy
// (the caller, after a blocking call) comes after the call has run. Only that copy's address
// is used, so nothing of it is read before its order is taken.
template <class Work>
class OrderedCall {
public:
    explicit OrderedCall(Work work) : m_Work(std::move(work)) {}
    OrderedCall(OrderedCall&& other) : m_Work(std::move(other.m_Work)) { GiveOrder(this); }
    OrderedCall& operator=(OrderedCall&&) = delete;
    ~OrderedCall() { TakeOrder(this); }

    void operator()() {
        TakeOrder(this);
        m_Work();
        GiveOrder(this);
    }

private:
    Work m_Work;
};

// Runs work on the receiver's thread and returns once it has run (or once the receiver has
// gone without running it). The caller must be another thread than the receiver's.
template <class Work>
void CallAndWait(QObject* receiver, Work&& work) {
    auto call = [&work] { work(); };
    QMetaObject::invokeMethod(receiver, OrderedCall<decltype(call)>(call),
                              Qt::BlockingQueuedConnection);
}

// Queues work on the receiver's thread and returns at once.
template <class Work>
void PostCall(QObject* receiver, Work work) {
    QMetaObject::invokeMethod(receiver, OrderedCall<Work>(std::move(work)), Qt::QueuedConnection);
}

}  // namespace detail
