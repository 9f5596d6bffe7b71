/*
 * Turns a display-server console into a std::streambuf. Written characters gather in a heap put
 * area of 256 characters plus a terminator slot. When that area fills, on sync, and before every
 * read, key or close request, SendOutput sends it as a write request: either the array itself goes
 * to KvServerWindow, or a string goes over the TCP link. A read fetches a whole line into a heap
 * get area, which SetLine owns and replaces. KeyHit and GetKey first serve unread characters of
 * that line before asking the server. While m_Id is 0, output is dropped and input is at its end.
 */
#include "services/kernel/console.h"

#include <cstring>
#include <memory>
#include <string>

#include "services/kernel/display_link.h"
#include "services/platform/socket.h"

namespace {

// Output goes out in pieces of at most this many characters.
constexpr std::ptrdiff_t kPieceSize = 256;

LPARAM AsLParam(const void* address) {
    return reinterpret_cast<LPARAM>(address);
}

}  // namespace

// Both areas are new[] arrays from the start, so SetLine and the destructor can always release
// them with delete[].
KvConsole::KvConsole() {
    NewPutArea();
    SetLine(nullptr);
}

KvConsole::~KvConsole() {
    if (m_Id != 0) {
        try {
            Close();
        } catch (...) {
            // Nothing can be reported from here; a failed link has been closed already.
        }
    }
    // Every send replaces the put area before giving the old array away, so pbase() here is never
    // an array the server has taken.
    delete[] pbase();
    delete[] eback();
}

void KvConsole::NewPutArea() {
    // The extra slot holds the terminator SendOutput writes after a full piece: with 256
    // characters gathered, text[256] is still inside the array.
    char* area = new char[kPieceSize + 1];
    setp(area, area + kPieceSize);
}

void KvConsole::SetLine(char* line) {
    // An empty line gives gptr() == egptr(), which underflow, KeyHit and GetKey read as nothing
    // unread.
    if (line == nullptr) line = new char[1]{'\0'};
    // The previous line is released before the get pointers move to the new one; on the first call
    // eback() is null and delete[] does nothing.
    delete[] eback();
    setg(line, line, line + std::strlen(line));
}

void KvConsole::SendOutput() {
    char* text = pbase();
    const std::ptrdiff_t count = pptr() - text;
    if (count == 0) return;
    text[count] = '\0';
    // While closed, output is dropped by rewinding the put pointer over the same array.
    if (m_Id == 0) {
        setp(text, text + kPieceSize);
        return;
    }
    if (KvRequestSink* window = KvServerWindow) {
        // The array passes to the server, which releases it.
        NewPutArea();
        window->Send(KV_MSG_CONSOLE_WRITE, static_cast<WPARAM>(m_Id), AsLParam(text));
        return;
    }
    // Taken out of the put area first, so that a failed send does not send it again.
    std::unique_ptr<char[]> owned(text);
    NewPutArea();
    KvDisplayLinkRequest request;
    // Without a link the gathered text is dropped; owned releases it.
    if (request.Socket() == KV_INVALID_SOCKET) return;
    // A TCP write is the request code, the id, and the text as a length-prefixed string.
    KvSendInt(request.Socket(), KV_TCP_CONSOLE_WRITE);
    KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
    KvSendString(request.Socket(), owned.get());
}

KvConsole::int_type KvConsole::overflow(int_type c) {
    // A full area is sent first, so the character passed in always finds room; overflow(eof) only
    // flushes and still reports success through not_eof.
    if (pptr() == epptr()) SendOutput();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int KvConsole::sync() {
    SendOutput();
    return 0;
}

KvConsole::int_type KvConsole::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Pending output, such as a prompt, goes out before the console waits for input.
    SendOutput();
    if (m_Id == 0) return traits_type::eof();
    char* line;
    if (KvRequestSink* window = KvServerWindow) {
        // The reply's line passes to the console.
        line = reinterpret_cast<char*>(KvSendRequestAndWait(
            *window, KV_MSG_CONSOLE_READ, static_cast<WPARAM>(m_Id), KvGetCurrentThreadId()));
    } else {
        KvDisplayLinkRequest request;
        if (request.Socket() == KV_INVALID_SOCKET) return traits_type::eof();
        KvSendInt(request.Socket(), KV_TCP_CONSOLE_READ);
        KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
        // The line comes when the user has typed it: only its bytes are under the time limit.
        detail::WaitReadable(request.Socket());
        const std::string received = KvRecvString(request.Socket());
        // Copied into a new[] array because SetLine takes ownership and releases it with delete[];
        // KvRecvString has already cut the text at its first NUL.
        line = new char[received.size() + 1];
        std::memcpy(line, received.c_str(), received.size() + 1);
    }
    // A missing or empty line (the server failed) reads as end of input.
    SetLine(line);
    return gptr() < egptr() ? traits_type::to_int_type(*gptr()) : traits_type::eof();
}

bool KvConsole::KeyHit() {
    if (gptr() < egptr()) return true;
    SendOutput();
    if (m_Id == 0) return false;
    if (KvRequestSink* window = KvServerWindow)
        return KvSendRequestAndWait(*window, KV_MSG_CONSOLE_KEYHIT, static_cast<WPARAM>(m_Id), 0) !=
               0;
    KvDisplayLinkRequest request;
    if (request.Socket() == KV_INVALID_SOCKET) return false;
    KvSendInt(request.Socket(), KV_TCP_CONSOLE_KEYHIT);
    KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
    return KvRecvInt(request.Socket()) != 0;
}

std::uintptr_t KvConsole::GetKey() {
    constexpr std::uintptr_t kNoKey = ~std::uintptr_t{0};
    if (gptr() < egptr()) {
        // Cast through unsigned char, so a byte such as 0xE9 returns 233 rather than a
        // sign-extended value near kNoKey.
        const auto key = static_cast<unsigned char>(*gptr());
        gbump(1);
        return key;
    }
    SendOutput();
    if (m_Id == 0) return kNoKey;
    if (KvRequestSink* window = KvServerWindow) {
        const WPARAM key =
            KvSendRequestAndWait(*window, KV_MSG_CONSOLE_GETKEY, static_cast<WPARAM>(m_Id), 0);
        // The in-process no-key reply 0xFFFF becomes all bits set, the same value the other paths
        // return.
        return key == KV_NO_KEY ? kNoKey : key;
    }
    KvDisplayLinkRequest request;
    if (request.Socket() == KV_INVALID_SOCKET) return kNoKey;
    KvSendInt(request.Socket(), KV_TCP_CONSOLE_GETKEY);
    KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
    // Sign-extended: a reply of -1 becomes all bits set, which equals kNoKey.
    return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(KvRecvInt(request.Socket())));
}

void KvConsole::Open(const char* name, const char* title, int left, int top, int right, int bottom,
                     bool flag) {
    // Over TCP the request lock is taken before connecting and held until the id has been read, so
    // no other thread's request can come between the connect and this open.
    if (KvServerWindow == nullptr) {
        KvDisplayLinkRequest request;
        if (!KvConnectDisplayClient()) return;
        // An invalid socket after a successful connect means a window is bound; the request then
        // goes to the window below.
        if (const KvSocket socket = request.Socket(); socket != KV_INVALID_SOCKET) {
            KvSendInt(socket, KV_TCP_CONSOLE_OPEN);
            KvSendString(socket, name);
            KvSendString(socket, title);
            KvSendInt(socket, left);
            KvSendInt(socket, top);
            KvSendInt(socket, right);
            KvSendInt(socket, bottom);
            KvSendInt(socket, flag ? 1 : 0);
            m_Id = KvRecvInt(socket);
            return;
        }
    }
    KvRequestSink* window = KvServerWindow;
    if (window == nullptr) return;
    // The record lives in this stack frame, which stays alive while KvSendRequestAndWait waits for
    // the reply.
    KvDisplayOpenRequest record;
    record.thread = KvGetCurrentThreadId();
    record.name = name;
    record.title = title;
    record.left = left;
    record.top = top;
    record.right = right;
    record.bottom = bottom;
    record.activate = flag;
    m_Id = static_cast<std::intptr_t>(
        KvSendRequestAndWait(*window, KV_MSG_CONSOLE_OPEN, 0, AsLParam(&record)));
}

void KvConsole::End(unsigned message, std::int32_t code) {
    SendOutput();
    if (m_Id == 0) return;
    if (KvRequestSink* window = KvServerWindow) {
        window->Send(message, static_cast<WPARAM>(m_Id), 0);
    } else {
        KvDisplayLinkRequest request;
        if (request.Socket() != KV_INVALID_SOCKET) {
            KvSendInt(request.Socket(), code);
            KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
        }
    }
    // Not reached when a TCP send throws, so the id then stays set.
    m_Id = 0;
}

void KvConsole::Close() {
    End(KV_MSG_CONSOLE_CLOSE, KV_TCP_CONSOLE_CLOSE);
}

void KvConsole::Detach() {
    End(KV_MSG_CONSOLE_DETACH, KV_TCP_CONSOLE_DETACH);
}

void KvConsole::SetStopFunction(int (*stop)()) {
    if (m_Id == 0) return;
    if (KvRequestSink* window = KvServerWindow)
        window->Send(KV_MSG_CONSOLE_STOP, static_cast<WPARAM>(m_Id),
                     reinterpret_cast<LPARAM>(stop));
}

// KvNilStreamBuf ----------------------------------------------------------------------------

KvNilStreamBuf::~KvNilStreamBuf() = default;

KvNilStreamBuf::int_type KvNilStreamBuf::overflow(int_type c) {
    // Reports success for every character, so writes through this buffer never fail.
    return traits_type::not_eof(c);
}

KvNilStreamBuf::int_type KvNilStreamBuf::underflow() {
    // No get area is ever set, so every read sees end of input at once.
    return traits_type::eof();
}

int KvNilStreamBuf::sync() {
    return 0;
}
