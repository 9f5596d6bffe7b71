// Hand-assembled i486 code for tests: bytes written straight into a code-heap block.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/engine.h"
#include "services/kernel/memory.h"

class GuestCode {
public:
    explicit GuestCode(std::size_t size = 256)
        : m_Begin(static_cast<unsigned char*>(KvCodeAlloc(size))), m_At(m_Begin) {}
    ~GuestCode() { KvCodeFree(m_Begin); }
    GuestCode(const GuestCode&) = delete;
    GuestCode& operator=(const GuestCode&) = delete;

    // The address of the next byte (a routine's entry when taken before its bytes).
    std::uint32_t Here() const { return Address(m_At); }

    GuestCode& Bytes(std::initializer_list<int> bytes) {
        for (int b : bytes) *m_At++ = static_cast<unsigned char>(b);
        return *this;
    }
    GuestCode& Word(std::uint32_t w) {
        std::memcpy(m_At, &w, 4);
        m_At += 4;
        return *this;
    }
    GuestCode& Push(std::uint32_t w) { return Bytes({0x68}).Word(w); }
    GuestCode& MovEax(std::uint32_t w) { return Bytes({0xB8}).Word(w); }
    GuestCode& MovEsi(std::uint32_t w) { return Bytes({0xBE}).Word(w); }
    // call rel32; answers the address of the displacement.
    std::uint32_t Call(std::uint32_t target) {
        Bytes({0xE8});
        const std::uint32_t slot = Here();
        Word(target - (slot + 4));
        return slot;
    }
    GuestCode& AddEsp(int bytes) { return Bytes({0x83, 0xC4, bytes}); }
    GuestCode& Ret() { return Bytes({0xC3}); }
    // Makes the engines see what was written.
    void Done() { MvlCodeWritten(Address(m_Begin), std::size_t(m_At - m_Begin)); }

    static std::uint32_t Address(const void* p) {
        return std::uint32_t(reinterpret_cast<std::uintptr_t>(p));
    }

private:
    unsigned char* m_Begin;
    unsigned char* m_At;
};
