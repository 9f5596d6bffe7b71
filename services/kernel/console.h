// Console windows of the display server as stream buffers, and a stream buffer that swallows
// everything.
//
// KvConsole makes a console window usable as a script's standard streams: output is gathered
// in pieces of at most 256 characters and sent as write requests, input is fetched a line at a
// time with read requests. Gathered output always goes out before a read, key-hit or get-key
// request, and before a close or detach. The requests travel over the display link
// (services/kernel/display_link.h): in-process to KvServerWindow, or over TCP.
//
// A console is used by one thread at a time. Over TCP, send and receive failures throw the
// link's KvException out of the stream operation that met them (the link is then closed); the
// console keeps its id.
#pragma once

#include <cstdint>
#include <streambuf>

class KvConsole : public std::streambuf {
public:
    // Closed (id 0), with an empty put area of 256 characters and an empty get area.
    KvConsole();
    // Closes the console when it is open (its output flushed first); never throws.
    ~KvConsole() override;
    // A copy would share the areas' arrays.
    KvConsole(const KvConsole&) = delete;
    KvConsole& operator=(const KvConsole&) = delete;

    // Opens a console window named name with the title; left, top, right, bottom place it (a
    // negative left leaves the placement to the server); flag goes to the server as is (the
    // activate flag of the open record). Connects as every open request does; without a display
    // server the console stays closed, silently.
    void Open(const char* name, const char* title, int left, int top, int right, int bottom,
              bool flag);
    // Flushes, then closes the window on the server. Id 0 afterwards.
    void Close();
    // Flushes, then leaves the window on the server without this console. Id 0 afterwards.
    void Detach();
    // In-process only: hands the server the function to call when the user asks to stop the
    // script (Ctrl+Break). Over TCP nothing is sent.
    void SetStopFunction(int (*stop)());

    // True when characters of the last line are unread; otherwise asks the server whether a
    // key waits (false when closed or without a link).
    bool KeyHit();
    // The next unread character of the last line, as an unsigned byte; otherwise the server's
    // key. All bits set when no key is available, the console is closed or there is no link;
    // a key received over TCP is sign-extended.
    std::uintptr_t GetKey();

    // The console's id on the server; 0 while closed.
    std::intptr_t GetId() const { return m_Id; }

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;

private:
    // Sends the gathered output, if any, and starts an empty put area.
    void SendOutput();
    // Flushes, then sends a close or detach request (window message, TCP code); id 0 after.
    void End(unsigned message, std::int32_t code);
    // A new put area of 256 characters and the terminator.
    void NewPutArea();
    // Makes the line (owned; null: an empty one) the get area, releasing the previous line.
    void SetLine(char* line);

    std::intptr_t m_Id = 0;
};

// Swallows all output; reads end of input at once.
class KvNilStreamBuf : public std::streambuf {
public:
    KvNilStreamBuf() = default;
    KvNilStreamBuf(const KvNilStreamBuf& other) = default;
    KvNilStreamBuf& operator=(const KvNilStreamBuf& other) = default;
    ~KvNilStreamBuf() override;

protected:
    int_type overflow(int_type c) override;
    int_type underflow() override;
    int sync() override;
};
