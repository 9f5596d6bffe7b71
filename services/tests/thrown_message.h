// The message of the KvException that a call throws, for comparing messages verbatim.
#pragma once

#include <functional>
#include <string>

#include "services/exception.h"

inline std::string ThrownMessage(const std::function<void()>& f) {
    try {
        f();
    } catch (const KvException& e) {
        return e.what();
    }
    return "(nothing thrown)";
}
