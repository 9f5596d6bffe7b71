// Test support shared by every test program: the message a call throws.
#pragma once

#include <functional>
#include <string>
#include <typeinfo>

#include "services/kernel/exception.h"

// Whether ThrownMessage names the failure's kind: an out-of-memory failure then reads
// "OutOfMemory: <message>".
enum class ThrownKind { Hidden, Shown };

// The message of the KvException that a call throws, for comparing messages verbatim;
// "(nothing thrown)" when the call returns.
inline std::string ThrownMessage(const std::function<void()>& f,
                                 ThrownKind kind = ThrownKind::Hidden) {
    try {
        f();
    } catch (const KvException& e) {
        const bool outOfMemory = typeid(e) == typeid(KvExcepOutOfMemory);
        return std::string(kind == ThrownKind::Shown && outOfMemory ? "OutOfMemory: " : "") +
               e.what();
    }
    return "(nothing thrown)";
}
