/*
 * Implements the KvException family. Each object carries its own 256-byte message, formatted
 * printf-style when it is built through SetMessage and returned unchanged by what(). Copying
 * duplicates the whole buffer, so a copy never shares storage with its source. The macro gives
 * every subclass the same variadic constructor and an out-of-line destructor.
 */
#include "services/kernel/exception.h"

#include <cstdio>
#include <cstring>

KvException::KvException() noexcept {
    m_Message[0] = '\0';
}

KvException::KvException(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}

KvException::KvException(const KvException& other) noexcept : std::exception(other) {
    // Copies all 256 bytes, including any bytes after the terminator, so the copy is byte-for-byte
    // the same.
    std::memcpy(m_Message, other.m_Message, sizeof m_Message);
}

KvException& KvException::operator=(const KvException& other) noexcept {
    std::exception::operator=(other);
    std::memcpy(m_Message, other.m_Message, sizeof m_Message);
    return *this;
}

KvException::~KvException() = default;

const char* KvException::what() const noexcept {
    return m_Message;
}

void KvException::SetMessage(const char* format, va_list args) noexcept {
    if (format == nullptr) {
        m_Message[0] = '\0';
        return;
    }
    // vsnprintf cuts at the buffer and always terminates; a formatting error leaves it empty.
    if (std::vsnprintf(m_Message, sizeof m_Message, format, args) < 0) m_Message[0] = '\0';
}

// A variadic constructor cannot pass its ... to another one, so each class starts its own va_list
// and calls SetMessage itself.
#define KV_DEFINE_EXCEPTION(Name)                  \
    Name::Name(const char* format, ...) noexcept { \
        va_list args;                              \
        va_start(args, format);                    \
        SetMessage(format, args);                  \
        va_end(args);                              \
    }                                              \
    Name::~Name() = default;

KV_DEFINE_EXCEPTION(KvExcepNotFound)
KV_DEFINE_EXCEPTION(KvExcepIOError)
KV_DEFINE_EXCEPTION(KvExcepOutOfMemory)
KV_DEFINE_EXCEPTION(KvExcepSyntaxError)
KV_DEFINE_EXCEPTION(KvExcepFileNotFound)
KV_DEFINE_EXCEPTION(KvExcepDuplicated)
