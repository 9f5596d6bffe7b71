#include "services/platform/request_sink.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

KvRequestSink::~KvRequestSink() = default;

namespace {

struct Mailbox {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<KvThreadMessage> messages;
};

// Every live mailbox by thread id. A mailbox is shared, so a post that found it may finish
// after its thread has ended and dropped it from the table.
struct MailboxTable {
    std::mutex mutex;
    std::unordered_map<std::uint32_t, std::shared_ptr<Mailbox>> boxes;
};

MailboxTable& Table() {
    // Never destroyed: threads may end (and drop their mailboxes) during static destruction.
    static MailboxTable* table = new MailboxTable;
    return *table;
}

// The calling thread's mailbox: made on first use, dropped from the table when the thread ends.
class OwnMailbox {
public:
    OwnMailbox() : m_Thread(KvGetCurrentThreadId()), m_Box(std::make_shared<Mailbox>()) {
        MailboxTable& table = Table();
        std::lock_guard lock(table.mutex);
        table.boxes[m_Thread] = m_Box;
    }
    ~OwnMailbox() {
        MailboxTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto it = table.boxes.find(m_Thread);
        if (it != table.boxes.end() && it->second == m_Box) table.boxes.erase(it);
    }
    OwnMailbox(const OwnMailbox&) = delete;
    OwnMailbox& operator=(const OwnMailbox&) = delete;

    Mailbox& Box() { return *m_Box; }

private:
    std::uint32_t m_Thread;
    std::shared_ptr<Mailbox> m_Box;
};

Mailbox& CallerMailbox() {
    thread_local OwnMailbox own;
    return own.Box();
}

}  // namespace

std::uint32_t KvGetCurrentThreadId() {
    thread_local const std::uint32_t id = static_cast<std::uint32_t>(::syscall(SYS_gettid));
    return id;
}

bool KvPostThreadMessage(std::uint32_t thread, unsigned message, WPARAM wParam, LPARAM lParam) {
    std::shared_ptr<Mailbox> box;
    {
        MailboxTable& table = Table();
        std::lock_guard lock(table.mutex);
        auto it = table.boxes.find(thread);
        if (it == table.boxes.end()) return false;
        box = it->second;
    }
    {
        std::lock_guard lock(box->mutex);
        box->messages.push_back({message, wParam, lParam});
    }
    box->arrived.notify_one();
    return true;
}

KvThreadMessage KvGetMessage() {
    Mailbox& box = CallerMailbox();
    std::unique_lock lock(box.mutex);
    box.arrived.wait(lock, [&] { return !box.messages.empty(); });
    KvThreadMessage message = box.messages.front();
    box.messages.pop_front();
    return message;
}

bool KvPeekMessage(KvThreadMessage& message, bool remove) {
    Mailbox& box = CallerMailbox();
    std::lock_guard lock(box.mutex);
    if (box.messages.empty()) return false;
    message = box.messages.front();
    if (remove) box.messages.pop_front();
    return true;
}

WPARAM KvSendRequestAndWait(KvRequestSink& sink, unsigned message, WPARAM wParam, LPARAM lParam) {
    // The reply may be posted before Send returns (the caller is the sink's thread), so the
    // mailbox must exist first.
    CallerMailbox();
    sink.Send(message, wParam, lParam);
    for (;;) {
        const KvThreadMessage reply = KvGetMessage();
        if (reply.message == message) return reply.wParam;
    }
}
