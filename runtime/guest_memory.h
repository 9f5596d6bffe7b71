// Checks of the addresses that script code hands to natives. Everything a script can name lies
// in the low arena (its heap, code, stacks and low blocks), but a damaged dump can hand a native
// any number. A native that follows such an address checks it first and raises the machine's
// access violation instead, which reaches the script as a fault of its own code does.
#pragma once

#include <cstddef>
#include <cstdint>

class MvlCStream;

namespace detail {

// Throws MvlMachineFault (an access violation at the running instruction, for the address)
// unless [address, address + size) lies inside the low arena.
void RequireGuestBytes(std::uintptr_t address, std::size_t size);
// A NUL-terminated text wholly inside the low arena; null is allowed (natives take it as "").
void RequireGuestText(const char* text);
// A live script stream: a whole stream object in the low arena, not yet deleted.
void RequireScriptStream(const MvlCStream* stream);

}  // namespace detail
