// Text, reference and real natives of the machine.
#include "runtime/strings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace {

// A new counted text of `length` bytes and its NUL.
char* NewText(std::size_t length) {
    // The text is allocated in the low arena with its NUL in place; the other bytes are left for
    // the caller to fill.
    char* text = static_cast<char*>(KvLowMAlloc(length + 1));
    text[length] = 0;
    return text;
}

// Each result is a new text. The copy and single-character natives join with an empty second part.
char* Joined(const char* a, std::size_t aLength, const char* b, std::size_t bLength) {
    char* text = NewText(aLength + bLength);
    std::memcpy(text, a, aLength);
    std::memcpy(text + aLength, b, bLength);
    return text;
}

std::int32_t Signed(char c) {
    // Bytes of 0x80 and above come out negative: 0xE9 gives -23.
    return static_cast<signed char>(c);
}

unsigned char Folded(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII a to z are folded to upper case; every other byte stays as it is.
    return u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - 32) : u;
}

void CheckIndex(const char* s, std::int32_t i) {
    // The index must be below the length, so neither native can read or overwrite the NUL. The
    // length is measured again on each call.
    if (i < 0 || std::size_t(i) >= std::strlen(s)) {
        throw KvException("Indices fuera de rango en string");
    }
}

}  // namespace

char* FNDStrCat(const char* a, const char* b) {
    return Joined(a, std::strlen(a), b, std::strlen(b));
}

char* FNDStrCatChar(const char* a, std::int32_t c) {
    // Only the low 8 bits of c are kept.
    const char tail = char(c);
    return Joined(a, std::strlen(a), &tail, 1);
}

char* FNDCharCatStr(std::int32_t c, const char* s) {
    const char head = char(c);
    return Joined(&head, 1, s, std::strlen(s));
}

char* FNDCharToStr(std::int32_t c) {
    const char only = char(c);
    return Joined(&only, 1, "", 0);
}

char* FNDStrCpy(const char* s) {
    return Joined(s, std::strlen(s), "", 0);
}

std::int32_t FNDStrCmpNoCase(const char* a, const char* b) {
    for (; *a != 0 && *b != 0; ++a, ++b) {
        const unsigned char x = Folded(*a), y = Folded(*b);
        // Folded bytes are compared as signed values: "abc" against "ABD" gives 'C' - 'D' = -1.
        if (x != y) return Signed(char(x)) - Signed(char(y));
    }
    // When one text ends, its NUL is compared with the other's byte: "ab" against "abc" gives 0 -
    // 99 = -99.
    return Signed(*a) - Signed(*b);
}

std::int32_t FNDStrGetChar(const char* s, std::int32_t i) {
    CheckIndex(s, i);
    return Signed(s[i]);
}

std::int32_t FNDStrSetChar(std::int32_t c, char* s, std::int32_t i) {
    CheckIndex(s, i);
    s[i] = char(c);
    return Signed(char(c));
}

std::int32_t FNDUnsafeStrGetChar(const char* s, std::int32_t i) {
    // There is no index check: the caller must keep i inside the text.
    return Signed(s[i]);
}

std::int32_t FNDUnsafeStrSetChar(std::int32_t c, char* s, std::int32_t i) {
    s[i] = char(c);
    return Signed(char(c));
}

char* FNDStrSubString(const char* s, std::int32_t from, std::int32_t to) {
    const std::size_t length = std::strlen(s);
    // Both ends may equal the length. For "hello", 1 to 3 gives "el", and from >= to gives an
    // empty text.
    if (from < 0 || to < 0 || std::size_t(from) > length || std::size_t(to) > length) {
        throw KvException("Indices fuera de rango en SubString");
    }
    if (from >= to) return NewText(0);
    return Joined(s + from, std::size_t(to - from), "", 0);
}

void detail::WriteWord(std::ostream& stream, std::uint32_t word) {
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
        static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    // The word is written least significant byte first.
    stream.write(reinterpret_cast<const char*>(bytes), 4);
}

bool detail::ReadWord(std::istream& stream, std::uint32_t& word) {
    unsigned char bytes[4];
    if (!stream.read(reinterpret_cast<char*>(bytes), 4)) return false;
    // The top byte is widened to 32 bits before its shift, so values of 128 and up do not overflow
    // int.
    word = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (std::uint32_t(bytes[3]) << 24);
    return true;
}

char* detail::ReadBlock(std::istream& stream, std::uint32_t size) {
    constexpr std::uint32_t kPiece = 1u << 16;
    // Small blocks are read straight into a low-arena block, which is freed on a short read.
    if (size <= kPiece) {
        char* block = static_cast<char*>(KvLowMAlloc(size));
        if (!stream.read(block, size)) {
            KvFree(block);
            return nullptr;
        }
        return block;
    }
    // Large blocks are read into host memory 64 KiB at a time. A size that runs past the end of
    // the stream fails before any low-arena block of that size is allocated.
    std::string large;
    while (large.size() < size) {
        const std::size_t piece = std::min<std::size_t>(kPiece, size - large.size());
        const std::size_t at = large.size();
        large.resize(at + piece);
        if (!stream.read(large.data() + at, std::streamsize(piece))) return nullptr;
    }
    char* block = static_cast<char*>(KvLowMAlloc(size));
    std::memcpy(block, large.data(), size);
    return block;
}

void FNDSaveString(std::ostream* stream, const char* text) {
    // A null text is saved as empty. The size counts the NUL: "ab" is saved as 3, then 'a', 'b',
    // 0.
    if (text == nullptr) text = "";
    const auto size = std::uint32_t(std::strlen(text) + 1);
    detail::WriteWord(*stream, size);
    stream->write(text, std::streamsize(size));
}

char* FNDLoadString(std::istream* stream) {
    std::uint32_t size;
    if (!detail::ReadWord(*stream, size)) throw KvExcepIOError("String length missing");
    // A size of 0 leaves no room for the NUL.
    if (size < 1) throw KvExcepIOError("String of length 0");
    char* text = detail::ReadBlock(*stream, size);
    if (text == nullptr) throw KvExcepIOError("String of length %u runs past the end", size);
    // The last byte must be the NUL, otherwise the text would not end inside its block.
    if (text[size - 1] != 0) {
        KvFree(text);
        throw KvExcepIOError("String without its NUL");
    }
    return text;
}

void FNDSaveReference(std::ostream* stream, std::uint32_t address) {
    // Only a null reference can be saved, and nothing is written for it, so loading reads nothing
    // and answers 0.
    if (address != 0) throw KvException("No se puede guardar una referencia que no sea NULL");
}

std::uint32_t FNDLoadReference(std::istream* stream) {
    return 0;
}

std::int32_t FNDRealToInteger(double value) {
    // What the processor's conversion gives: values out of range (and NaN) are the most
    // negative integer.
    if (!(value > -2147483649.0 && value < 2147483648.0)) {
        return std::numeric_limits<std::int32_t>::min();
    }
    return std::int32_t(value);
}
