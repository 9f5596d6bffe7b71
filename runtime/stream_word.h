// How streams reach type functions and printers.
//
// The save, load and print functions of node types, and the printers, take their stream as one
// 32-bit word: the guest address of a std::ostream (save, print) or std::istream (load) object
// that lives in the low arena. In C++ such a function declares the parameter as `std::ostream*`
// or `std::istream*` (one guest word), and a printer returns the same pointer.
//
// Which object the word names:
// - the dump writer's and reader's stream over the dump file (runtime/dump.cpp);
// - a stream made over the buffer of a host stream, such as FNDOutput(), for one printing;
// - a script stream: the address of its output or input part (static_cast<std::ostream*> or
//   static_cast<std::istream*> of the stream object, which must itself lie in the low arena).
//
// `detail::LowStream` makes the first two kinds: a stream object placed in the low arena over a
// buffer that may live anywhere.
#pragma once

#include <cstdint>
#include <istream>
#include <new>
#include <ostream>
#include <type_traits>

#include "services/kernel/memory.h"

namespace detail {

template <typename Stream>
class LowStream {
    static_assert(std::is_same_v<Stream, std::ostream> || std::is_same_v<Stream, std::istream>);

public:
    // Over a buffer, with the default format.
    explicit LowStream(std::streambuf* buffer)
        : m_Stream(new (LowUncountedAlloc(sizeof(Stream))) Stream(buffer)) {}
    // Over a host stream's buffer, with its format; the format (flags set while printing) and
    // any failure go back to the host stream at the end.
    explicit LowStream(Stream& host) : LowStream(host.rdbuf()) {
        m_Host = &host;
        m_Stream->copyfmt(host);
        m_Stream->clear(host.rdstate());
    }
    ~LowStream() {
        if (m_Host != nullptr) {
            m_Host->copyfmt(*m_Stream);
            m_Host->setstate(m_Stream->rdstate());
        }
        m_Stream->~Stream();
        LowUncountedFree(m_Stream);
    }
    LowStream(const LowStream&) = delete;
    LowStream& operator=(const LowStream&) = delete;

    Stream& operator*() const { return *m_Stream; }
    Stream* operator->() const { return m_Stream; }
    Stream* get() const { return m_Stream; }
    // The stream word.
    std::uint32_t Word() const { return std::uint32_t(reinterpret_cast<std::uintptr_t>(m_Stream)); }

private:
    Stream* m_Stream;
    Stream* m_Host = nullptr;
};

// True when a stream object can be handed to guest code as a stream word.
inline bool StreamWordP(const void* stream) {
    return KvLowArenaP(stream);
}

}  // namespace detail
