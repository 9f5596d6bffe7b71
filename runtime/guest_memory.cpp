/*
 * Guards native access to addresses that script code hands over, raising an access violation at
 * the running guest instruction when an address leaves the low arena or a stream pointer does not
 * lead to a live stream object.
 */
#include "runtime/guest_memory.h"

#include <cstring>

#include "runtime/engine.h"
#include "runtime/stream.h"
#include "services/platform/low_arena.h"

namespace detail {
namespace {

// The faulting instruction is the guest's Eip only while the engine is inside a run (depth above
// zero); otherwise 0 is reported.
[[noreturn]] void Fault(std::uintptr_t address) {
    MvlEngine& engine = MvlActiveEngine();
    const std::uint32_t eip = engine.Depth() > 0 ? engine.Reg(MvlReg::Eip) : 0;
    throw MvlMachineFault(MvlExcepAccessViolation, eip, static_cast<std::uint32_t>(address));
}

std::uintptr_t ArenaEnd() {
    return KvLowArenaBase() + KvLowArenaSize();
}

// The first word of every complete stream object: its class's table. A deleted stream, or
// memory that never held one, has something else there.
const void* StreamClassWord() {
    static const void* const word = [] {
        const MvlCStream probe;
        return *reinterpret_cast<const void* const*>(&probe);
    }();
    return word;
}

}  // namespace

void RequireGuestBytes(std::uintptr_t address, std::size_t size) {
    // Comparing size with the room left, rather than adding it to address, cannot wrap: with the
    // arena ending at 0x2000, address 0x1FF0 allows at most 16 bytes.
    if (address < KvLowArenaBase() || address >= ArenaEnd() || size > ArenaEnd() - address)
        Fault(address);
}

void RequireGuestText(const char* text) {
    if (text == nullptr) return;
    const auto address = reinterpret_cast<std::uintptr_t>(text);
    RequireGuestBytes(address, 1);
    if (std::memchr(text, 0, ArenaEnd() - address) == nullptr) Fault(address);
}

void RequireScriptStream(const MvlCStream* stream) {
    const auto address = reinterpret_cast<std::uintptr_t>(stream);
    RequireGuestBytes(address, sizeof(MvlCStream));
    if (address % alignof(MvlCStream) != 0 ||
        *reinterpret_cast<const void* const*>(stream) != StreamClassWord())
        Fault(address);
}

}  // namespace detail
