// The in-process display channel, standing in for window messages and thread messages.
//
// A display server that runs in this process (Kvdesk's main frame) implements KvRequestSink and
// is bound as KvServerWindow (services/kernel/display_link.h). A requesting thread sends a request
// with the sink's blocking Send; the server answers a request that has a reply by posting a thread
// message of the same number, the result in wParam, to the requesting thread's mailbox.
//
// Mailboxes are per thread and keyed by the 32-bit kernel thread id (gettid). A thread gets its
// mailbox the first time it takes or peeks a message (or sends through KvSendRequestAndWait);
// it is dropped with its messages when the thread ends. Posting to a thread without a mailbox
// fails, as posting to a thread without a message queue did.
#pragma once

#include <cstdint>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers keep their window-message values.
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;
constexpr unsigned WM_USER = 0x0400;

// The receiving end of in-process requests.
class KvRequestSink {
public:
    virtual ~KvRequestSink();

    // Handles the request on the server's thread and returns its result when the handling is
    // done; called on the server's own thread, it handles the request directly. Records and
    // arrays that lParam addresses stay valid until then. Must never throw: a request that
    // expects a reply gets one, also when its handler fails.
    virtual LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
    // Queues the message for the server's thread and returns at once (WM_QUIT ends Kvdesk).
    virtual void Post(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
};

// A thread message as a mailbox holds it.
struct KvThreadMessage {
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The calling thread's 32-bit identifier (its kernel thread id).
std::uint32_t KvGetCurrentThreadId();

// Appends the message to the thread's mailbox and wakes the thread if it waits. False when
// the thread has no mailbox (it never took a message, or it has ended); the message is
// dropped then.
bool KvPostThreadMessage(std::uint32_t thread, unsigned message, WPARAM wParam, LPARAM lParam);
// Takes the oldest message of the calling thread's mailbox, waiting for one when it is empty.
KvThreadMessage KvGetMessage();
// The oldest message of the calling thread's mailbox without waiting: false when it is empty;
// with remove the message is taken, otherwise it stays first.
bool KvPeekMessage(KvThreadMessage& message, bool remove);

// One whole in-process request with a reply: makes sure the calling thread has a mailbox,
// sends the request to the sink, then takes messages from the mailbox, dropping every other
// one, until the message of the same number arrives, and returns its wParam. Works when the
// caller is the sink's own thread (the reply is then already waiting when Send returns).
WPARAM KvSendRequestAndWait(KvRequestSink& sink, unsigned message, WPARAM wParam, LPARAM lParam);
