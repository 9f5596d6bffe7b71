// The natives' trampolines and the table that finds a native by its trampoline.
//
// A trampoline is 8 bytes of guest code: HLT, RET (RET n for a member native), padding. HLT ends
// the emulator's run with EIP just past it; the engine's run loop finds the native by that address,
// calls it on the host stack with the words above the return address, stores the result and resumes
// at the RET. Every guest call from the host returns into the sentinel, a trampoline whose HLT ends
// the call. So no native ever runs inside an emulator callback: a native may start a new run
// and may throw like any C++ function.
#include "runtime/native.h"

#include <cstring>
#include <initializer_list>
#include <shared_mutex>
#include <unordered_map>

#include "services/kernel/memory.h"

namespace detail {
namespace {

constexpr std::uint32_t kTrampolineSize = 8;
constexpr std::uint32_t kTrampolinesPerChunk = 512;

// Process-wide: natives are registered when libraries load, before and while engines run.
struct NativeTable {
    std::shared_mutex lock;
    std::unordered_map<std::uint32_t, NativeRecord> byAddress;
    std::unordered_map<void*, std::uint32_t> byFunction;
    std::unordered_map<void*, std::uint32_t> byMember;
    unsigned char* chunk = nullptr;
    std::uint32_t used = kTrampolinesPerChunk;
    std::uint32_t sentinel = 0;

    std::uint32_t NewTrampoline(std::initializer_list<unsigned char> bytes) {
        if (used == kTrampolinesPerChunk) {
            chunk =
                static_cast<unsigned char*>(KvCodeAlloc(kTrampolinesPerChunk * kTrampolineSize));
            used = 0;
        }
        unsigned char* at = chunk + used++ * kTrampolineSize;
        std::memset(at, 0xCC, kTrampolineSize);
        std::memcpy(at, bytes.begin(), bytes.size());
        return std::uint32_t(reinterpret_cast<std::uintptr_t>(at));
    }
};

NativeTable& Natives() {
    static NativeTable table;
    return table;
}

}  // namespace

std::uint32_t NativeSentinel() {
    NativeTable& table = Natives();
    {
        std::shared_lock lock(table.lock);
        if (table.sentinel != 0) return table.sentinel;
    }
    std::unique_lock lock(table.lock);
    if (table.sentinel == 0) table.sentinel = table.NewTrampoline({0xF4, 0xF4});
    return table.sentinel;
}

bool FindNative(std::uint32_t address, NativeRecord& record) {
    NativeTable& table = Natives();
    std::shared_lock lock(table.lock);
    auto found = table.byAddress.find(address);
    if (found == table.byAddress.end()) return false;
    record = found->second;
    return true;
}

std::uint32_t MakeNativeTrampoline(const char* name, void* function, NativeInvoker invoker,
                                   int argumentWords, bool member,
                                   const std::type_info* firstParameter) {
    NativeTable& table = Natives();
    std::unique_lock lock(table.lock);
    auto& byFunction = member ? table.byMember : table.byFunction;
    auto known = byFunction.find(function);
    if (known != byFunction.end()) return known->second;
    const auto popped = std::uint16_t(4 * argumentWords);
    const std::uint32_t address =
        member ? table.NewTrampoline({0xF4, 0xC2, std::uint8_t(popped), std::uint8_t(popped >> 8)})
               : table.NewTrampoline({0xF4, 0xC3});
    table.byAddress[address + 1] =
        NativeRecord{name, function, invoker, argumentWords, member, firstParameter};
    byFunction[function] = address;
    return address;
}

}  // namespace detail
