// Natives: C++ functions that compiled script code calls. Each gets a trampoline, a guest
// address that a guest `call` can reach, and a signature derived from its C++ type, which
// tells the engine how to read the arguments from the guest stack (cdecl, caller pops) and
// where to put the result.
//
// Guest widths of argument and result types (the script machine is a 32-bit machine):
// - integers up to 32 bits, `long`, `unsigned long` (so `std::size_t`), enums and pointers:
//   one word (pointers are guest addresses, equal to host addresses in the low arena);
// - `long long`, `unsigned long long`: two words, low first (result in EDX:EAX);
// - `double`: two words (result in ST0); `float`: one word (result in ST0);
// - `bool` result: EAX holds 0 or 1 (so AL is the answer).
// A native must not return an address outside the low arena: the engine refuses it.
//
// Member natives stand for member functions of objects that guest code holds: the receiver
// comes in ECX and the callee removes its own stack arguments (the trampoline ends with
// RET n). The C++ function takes the receiver as its first parameter.
#pragma once

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace detail {

// One native call's words and results, as the engine hands them to an invoker.
struct NativeFrame {
    const std::uint32_t* args = nullptr;  // the guest words, first argument first
    std::uint32_t receiver = 0;           // ECX, for member natives
    std::uint32_t eax = 0;
    std::uint32_t edx = 0;
    double st0 = 0;
    bool hasSt0 = false;      // the result goes to ST0
    bool badAddress = false;  // a pointer result did not fit in 32 bits
};

using NativeInvoker = void (*)(void* function, NativeFrame& frame);

template <typename T>
constexpr int GuestWords() {
    static_assert(!std::is_reference_v<T>, "natives take arguments by value");
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long long> ||
                  std::is_same_v<T, unsigned long long>) {
        return 2;
    } else {
        static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>,
                      "unsupported native argument type");
        static_assert(!std::is_same_v<T, long double>, "long double is not a guest type");
        return 1;
    }
}

template <typename T>
T ReadGuestArg(const std::uint32_t* words) {
    if constexpr (std::is_same_v<T, double>) {
        std::uint64_t bits = words[0] | (std::uint64_t(words[1]) << 32);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    } else if constexpr (std::is_same_v<T, float>) {
        float value;
        std::memcpy(&value, words, sizeof value);
        return value;
    } else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>) {
        return T(words[0] | (std::uint64_t(words[1]) << 32));
    } else if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(std::uintptr_t(words[0]));
    } else if constexpr (std::is_same_v<T, bool>) {
        return (words[0] & 0xFF) != 0;
    } else if constexpr (std::is_enum_v<T>) {
        return T(words[0]);
    } else if constexpr (std::is_signed_v<T>) {
        return T(std::int32_t(words[0]));
    } else {
        return T(words[0]);
    }
}

template <typename R>
void StoreGuestResult(NativeFrame& frame, R value) {
    if constexpr (std::is_floating_point_v<R>) {
        frame.st0 = double(value);
        frame.hasSt0 = true;
    } else if constexpr (std::is_same_v<R, long long> || std::is_same_v<R, unsigned long long>) {
        const auto bits = std::uint64_t(value);
        frame.eax = std::uint32_t(bits);
        frame.edx = std::uint32_t(bits >> 32);
    } else if constexpr (std::is_pointer_v<R>) {
        const auto address = reinterpret_cast<std::uintptr_t>(value);
        frame.eax = std::uint32_t(address);
        frame.badAddress = address > 0xFFFFFFFFu;
    } else {
        static_assert(std::is_arithmetic_v<R> || std::is_enum_v<R>, "unsupported native result");
        frame.eax = std::uint32_t(value);
    }
}

// Calls `call` with the arguments A... read from the frame's words and stores its result.
template <typename R, typename... A>
struct GuestCall {
    template <typename Call, std::size_t... I>
    static void Run(Call&& call, NativeFrame& frame, std::index_sequence<I...>) {
        constexpr int widths[] = {0, GuestWords<A>()...};
        int offsets[sizeof...(A) + 1] = {};
        for (std::size_t k = 1; k <= sizeof...(A); ++k) offsets[k] = offsets[k - 1] + widths[k];
        if constexpr (std::is_void_v<R>) {
            call(ReadGuestArg<A>(frame.args + offsets[I])...);
        } else {
            StoreGuestResult<R>(frame, call(ReadGuestArg<A>(frame.args + offsets[I])...));
        }
    }
};

template <typename R, typename... A>
void Invoker(void* function, NativeFrame& frame) {
    GuestCall<R, A...>::Run(reinterpret_cast<R (*)(A...)>(function), frame,
                            std::index_sequence_for<A...>{});
}

template <typename R, typename Self, typename... A>
void MemberInvoker(void* function, NativeFrame& frame) {
    auto* member = reinterpret_cast<R (*)(Self, A...)>(function);
    const Self self = ReadGuestArg<Self>(&frame.receiver);
    GuestCall<R, A...>::Run([member, self](A... args) -> R { return member(self, args...); }, frame,
                            std::index_sequence_for<A...>{});
}

template <typename R, typename... A>
constexpr int ArgumentWords() {
    return (0 + ... + GuestWords<A>());
}

// The type of a native's first parameter, or null when it has none.
template <typename... A>
const std::type_info* FirstParameter() {
    if constexpr (sizeof...(A) == 0) {
        return nullptr;
    } else {
        return &typeid(std::tuple_element_t<0, std::tuple<A...>>);
    }
}

// Creates (once per function and kind) the trampoline of a native; the name is for messages.
// A member native's trampoline removes its `argumentWords` stack words on return.
std::uint32_t MakeNativeTrampoline(const char* name, void* function, NativeInvoker invoker,
                                   int argumentWords, bool member = false,
                                   const std::type_info* firstParameter = nullptr);

// What the engine knows of a native when guest code reaches its trampoline.
struct NativeRecord {
    const char* name;
    void* function;
    NativeInvoker invoker;
    int argumentWords;
    bool member;                           // reads its receiver from ECX
    const std::type_info* firstParameter;  // of a plain native; null when it has none
};

// The native whose trampoline's HLT ends just before `address`; false for any other address.
bool FindNative(std::uint32_t address, NativeRecord& record);

// The trampoline that every host call returns into: its HLT ends the call.
std::uint32_t NativeSentinel();

}  // namespace detail

// The guest address of a native: calling it from guest code runs the function.
template <typename R, typename... A>
std::uint32_t MvlNativeEntry(const char* name, R (*function)(A...)) {
    return detail::MakeNativeTrampoline(name, reinterpret_cast<void*>(function),
                                        &detail::Invoker<R, A...>, detail::ArgumentWords<R, A...>(),
                                        false, detail::FirstParameter<A...>());
}

// The guest address of a member native: guest code calls it as a member function of the
// object in ECX, and it removes its stack arguments itself. `Self` is the receiver's type (a
// pointer or a 32-bit word).
template <typename R, typename Self, typename... A>
std::uint32_t MvlMemberNativeEntry(const char* name, R (*function)(Self, A...)) {
    static_assert(detail::GuestWords<Self>() == 1, "the receiver is one word");
    return detail::MakeNativeTrampoline(name, reinterpret_cast<void*>(function),
                                        &detail::MemberInvoker<R, Self, A...>,
                                        detail::ArgumentWords<R, A...>(), true);
}
