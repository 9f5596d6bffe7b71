/*
 * Tests the string natives. Texts they build come back through TakenString as low-arena blocks
 * that the test frees, and failures are caught as KvException messages through Thrown. The cases
 * cover concatenation, substring bounds, character access with signed bytes, case-folded
 * comparison and real-to-integer conversion. They also cover the saved form of strings and refused
 * damaged input, which must leave the arena's memory size unchanged. A final test calls three
 * natives by their registered names through the engine, with 32-bit word arguments.
 */
#include "runtime/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "runtime/cell.h"
#include "runtime/engine.h"
#include "runtime/natives.h"
#include "runtime/stream_word.h"
#include "services/kernel/memory.h"

namespace {

// Takes a text a native made: checks it is a counted block of the low arena, frees it.
std::string TakenString(char* text) {
    EXPECT_TRUE(KvLowArenaP(text));
    // The copy is taken before KvFree, so the returned std::string outlives the freed block.
    std::string copy = text;
    KvFree(text);
    return copy;
}

template <typename Call>
std::string Thrown(Call call) {
    // Only KvException is caught, so an exception of any other type propagates and fails the test.
    try {
        call();
    } catch (const KvException& e) {
        return e.what();
    }
    // A call that returns normally yields this text, so comparing it with the expected message
    // fails visibly.
    return "nothing thrown";
}

TEST(Strings, NewTexts) {
    EXPECT_EQ(TakenString(FNDStrCat("ab", "cd")), "abcd");
    EXPECT_EQ(TakenString(FNDStrCat("", "")), "");
    EXPECT_EQ(TakenString(FNDStrCatChar("ab", 'c')), "abc");
    EXPECT_EQ(TakenString(FNDStrCatChar("ab", 0x1E9)), "ab\xE9");  // the low byte
    EXPECT_EQ(TakenString(FNDCharCatStr('a', "bc")), "abc");
    EXPECT_EQ(TakenString(FNDCharToStr('z')), "z");
    EXPECT_EQ(TakenString(FNDStrCpy("copy")), "copy");

    // from is inclusive and to is exclusive: {1, 3} on "abc" gives "bc". A reversed pair such as
    // {2, 1} gives "" rather than an error. {3, 3} is allowed at the end, but {4, 4} and {0, 4}
    // reach past the length of 3.
    struct Case {
        std::int32_t from, to;
        const char* result;  // null: out of range
    } cases[] = {
        {1, 3, "bc"},    {2, 1, ""},       {0, 0, ""},       {3, 3, ""},      {0, 3, "abc"},
        {0, 4, nullptr}, {-1, 2, nullptr}, {1, -1, nullptr}, {4, 4, nullptr},
    };
    for (const Case& c : cases) {
        if (c.result != nullptr) {
            EXPECT_EQ(TakenString(FNDStrSubString("abc", c.from, c.to)), c.result)
                << c.from << c.to;
        } else {
            EXPECT_EQ(Thrown([&] { FNDStrSubString("abc", c.from, c.to); }),
                      "Indices fuera de rango en SubString")
                << c.from << c.to;
        }
    }
}

TEST(Strings, CharactersAndTheirRange) {
    char text[] = "ab\xE9";
    EXPECT_EQ(FNDStrGetChar(text, 0), 'a');
    // The stored byte 0xE9 is read as a signed char: 233 - 256 = -23.
    EXPECT_EQ(FNDStrGetChar(text, 2), -23);  // signed
    for (std::int32_t i : {3, -1}) {
        EXPECT_EQ(Thrown([&] { FNDStrGetChar(text, i); }), "Indices fuera de rango en string");
        EXPECT_EQ(Thrown([&] { FNDStrSetChar('x', text, i); }), "Indices fuera de rango en string");
    }
    // The unsafe variant skips the range check, so index 3 reads the terminating NUL.
    EXPECT_EQ(FNDUnsafeStrGetChar(text, 3), 0);  // the NUL
    // The answer is the stored byte as a signed char: 0xF1 is 241 - 256 = -15.
    EXPECT_EQ(FNDStrSetChar(0xF1, text, 1), -15);
    EXPECT_STREQ(text, "a\xF1\xE9");
    EXPECT_EQ(FNDUnsafeStrSetChar('q', text, 0), 'q');
    EXPECT_STREQ(text, "q\xF1\xE9");
}

TEST(Strings, ComparingIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        std::int32_t result;
    } cases[] = {
        {"abc", "ABC", 0},
        {"ab", "abc", -'c'},
        {"abc", "ab", 'c'},
        {"abc", "abd", -1},
        {"a{", "A[", '{' - '['},   // only a to z fold
        {"\xE9", "a", -23 - 'A'},  // folded bytes compared as signed
        {"", "", 0},
        {"x\xE9", "X", -23},  // an end: the bytes unfolded
    };
    // Folding goes to upper case: "a" compares as 'A' (65), so "\xE9" against "a" is -23 - 65 =
    // -88. At either string's end, the difference uses the remaining byte unfolded, so "ab"
    // against "abc" is 0 - 'c'.
    for (const Case& c : cases) {
        EXPECT_EQ(FNDStrCmpNoCase(c.a, c.b), c.result) << c.a << " " << c.b;
    }
}

// Conversion truncates toward zero. -2147483648.9 truncates to exactly the minimum, which is in
// range. Every value outside the int32 range, and NaN and infinity, also yields the minimum, so
// that result alone cannot tell them apart.
TEST(Strings, RealsToIntegers) {
    const std::int32_t low = std::numeric_limits<std::int32_t>::min();
    struct Case {
        double value;
        std::int32_t result;
    } cases[] = {
        {-2.7, -2},
        {2.7, 2},
        {2147483647.9, 2147483647},
        {-2147483648.9, low},
        {-2147483649.0, low},
        {2147483648.0, low},
        {3e10, low},
        {-3e10, low},
        {std::nan(""), low},
        {INFINITY, low},
    };
    for (const Case& c : cases) EXPECT_EQ(FNDRealToInteger(c.value), c.result) << c.value;
}

// Each string is saved as a little-endian 4-byte length that counts the NUL, then its bytes and
// the NUL. "" takes 01 00 00 00 00 (5 bytes) and "ab" takes 03 00 00 00 a b 00 (7 bytes), 12 in
// all.
TEST(Strings, SavedAndLoadedTexts) {
    std::ostringstream host;
    {
        // The output stream lives in this inner scope, so it is gone before the host's bytes are
        // read.
        detail::LowStream<std::ostream> out(host);
        FNDSaveString(out.get(), "");
        FNDSaveString(out.get(), "ab");
        FNDSaveReference(out.get(), 0);  // writes nothing
        EXPECT_EQ(Thrown([&] { FNDSaveReference(out.get(), 0x1234); }),
                  "No se puede guardar una referencia que no sea NULL");
    }
    EXPECT_EQ(host.str(), std::string("\x01\0\0\0\0\x03\0\0\0ab\0", 12));

    std::istringstream saved(host.str());
    detail::LowStream<std::istream> in(saved);
    EXPECT_EQ(TakenString(FNDLoadString(in.get())), "");
    // A null reference has no bytes, so it can be loaded between the two strings without
    // disturbing them.
    EXPECT_EQ(FNDLoadReference(in.get()), 0u);  // reads nothing
    EXPECT_EQ(TakenString(FNDLoadString(in.get())), "ab");

    // A length or text that the stream does not hold is refused (before a block of that
    // length exists).
    const std::size_t memory = KvGetMemSz();
    // A length of 0 is refused because the length always counts the NUL. The 2147483647 case must
    // fail from the stream's size before allocating, which the memory comparison after the loop
    // confirms.
    struct Case {
        std::string bytes;
        const char* message;
    } cases[] = {
        {std::string("\x01\0", 2), "String length missing"},
        {std::string("\0\0\0\0", 4), "String of length 0"},
        {std::string("\x05\0\0\0ab\0", 7), "String of length 5 runs past the end"},
        {std::string("\xFF\xFF\xFF\x7F", 4) + std::string(70000, 'x'),
         "String of length 2147483647 runs past the end"},
        {std::string("\x02\0\0\0ab", 6), "String without its NUL"},
    };
    for (const Case& c : cases) {
        std::istringstream bad(c.bytes);
        detail::LowStream<std::istream> stream(bad);
        try {
            // A load that wrongly succeeds still has its block freed, so the memory check stays
            // meaningful.
            KvFree(FNDLoadString(stream.get()));
            // Reached only when no KvExcepIOError was thrown.
            ADD_FAILURE() << c.message;
        } catch (const KvExcepIOError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(KvGetMemSz(), memory);
}

TEST(Strings, NativesAreRegisteredForCompiledCode) {
    MvlEngine& engine = MvlTheEngine();
    char* abc = static_cast<char*>(KvLowMAlloc(4));
    std::strcpy(abc, "abc");
    // Engine arguments are 32-bit words, so the text travels as its low-arena address.
    const std::uint32_t text = FNDAddress(abc);
    // The native's answer is a 32-bit word, widened back into a pointer.
    EXPECT_EQ(TakenString(reinterpret_cast<char*>(std::uintptr_t(
                  engine.Call(detail::ValueAddress("FNDStrSubString"), {text, 1, 3})))),
              "bc");
    EXPECT_EQ(engine.Call(detail::ValueAddress("FNDStrCmpNoCase"), {text, text}), 0u);
    // A double argument takes two words, low word first.
    EXPECT_EQ(std::int32_t(engine.Call(detail::ValueAddress("FNDRealToInteger"),
                                       {0x9999999A, 0xC0059999})),  // -2.7
              -2);
    // The test allocated abc with KvLowMAlloc itself, so it frees it here.
    KvFree(abc);
}

}  // namespace
