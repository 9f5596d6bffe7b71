// Publishing the runtime's natives and variables as named values, so that compiled code and
// node-type function texts reach them by name.
#pragma once

#include <cstdint>

#include "runtime/native.h"

namespace detail {

// Registers `address` under `name` (a static name: it is not copied).
void PublishValue(const char* name, std::uint32_t address);

template <typename R, typename... A>
void PublishNative(const char* name, R (*function)(A...)) {
    PublishValue(name, MvlNativeEntry(name, function));
}

// The address registered under `name`; 0 for a name without an address ("FNDNULL") and for
// a name that has no value yet.
std::uint32_t ValueAddress(const char* name);

}  // namespace detail
