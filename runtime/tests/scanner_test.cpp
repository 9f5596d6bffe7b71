/*
 * Checks the script scanner. MvlScanner1 turns a character stream into tokens: symbols, fixnums,
 * reals, strings, characters, doc comments, and the newline and EOF cells. MvlDocScanner1 returns
 * only documentation comments. Both keep a shared line buffer and line and character numbers that
 * errors and these tests read. Describe renders each token as text, so a whole source compares as
 * one blank-separated string. The fixture interns the operators the cases use before scanning,
 * since an operator that is not interned fails to scan ("<=" fails while "<=>" is interned). Later
 * tests cover symbol buckets, interning across a collection, a missing symbol table, and special
 * characters.
 */
#include "runtime/scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/stream.h"
#include "script_system.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {

using Stream = std::unique_ptr<MvlCStream>;

std::string NodeText(FNDCell node) {
    // Word 1 of the node is read as the address of NUL-terminated text; strings, doc comments and
    // the scan line are all read this way.
    return reinterpret_cast<const char*>(std::uintptr_t(FNDWord(node)[1]));
}

// A token as the tables write it.
std::string Describe(FNDCell token) {
    if (token == FNDEOFChar) return "EOF";
    if (token == FNDNewLineChar) return "NL";
    if (FNDFixnumP(token)) return std::to_string(FNDFixnumValue(token));
    // Remaining immediates are characters; shifting right by 8 gives the code, so 'a' shows as
    // '97'.
    if (FNDImmediateP(token)) return "'" + std::to_string(token >> 8) + "'";
    const FNDCell tag = *FNDWord(token);
    if (tag == FNDTags.Real) {
        double value;
        // The double sits in the words after the tag; memcpy copies it without an aligned double
        // read, and %.17g prints enough digits to tell doubles apart, so 2e3 shows as r2000.
        std::memcpy(&value, FNDWord(token) + 1, sizeof value);
        char text[32];
        std::snprintf(text, sizeof text, "r%.17g", value);
        return text;
    }
    if (tag == FNDTags.String) return "\"" + NodeText(token) + "\"";
    if (tag == FNDTags.DocComment) return "doc[" + NodeText(token) + "]";
    if (tag == MvlScriptTags.Symbol) return MvlSymbolName(token);
    return "?";
}

class Scanner : public ::testing::Test {
protected:
    void SetUp() override {
        // Operators must be interned before they can be scanned; "->", "-->" and "<=>" join only
        // because they are here.
        for (const char* op : {"+", "-", "->", "-->", ".", "/", "*", "<=>"}) MvlIntern1(op);
        // The line count is shared scanner state, so each test starts it from a known value.
        MvlSetScanLineNumber(0);
    }

    // Every token of the source up to the end of the file, blank-separated.
    static std::string Tokens(const std::string& source) {
        Stream s(MvlInputStrStream(source.c_str()));
        return All(s.get(), &MvlScanner1);
    }
    static std::string All(MvlCStream* s, FNDCell (*scan)(MvlCStream*)) {
        std::string tokens;
        // The token starts at 0 only to enter the loop. EOF is appended before the loop ends, so
        // every result ends in EOF, and an error from scan reaches the caller.
        for (FNDCell token = 0; token != FNDEOFChar;) {
            token = scan(s);
            if (!tokens.empty()) tokens += ' ';
            tokens += Describe(token);
        }
        return tokens;
    }

    // Members are built before SetUp runs, so the interning in SetUp already has a script machine.
    TestScriptSystem system;
};

TEST_F(Scanner, Tokens) {
    struct Case {
        // A leading 0 is octal, so 017 is 15 and 09 splits into 0 and 9. A failed prefix such as
        // 0xg gives 0 then g, and "3e" gives r3. Minus is always its own token, so -5 is - then 5,
        // and --y is - - y because "--" is not interned.
        std::string source;
        std::string tokens;
        int lines;  // line ends passed
    } cases[] = {
        {"", "EOF", 0},
        {"a + b\n", "a + b NL EOF", 1},
        {"\t_x1 Yz9", "_x1 Yz9 EOF", 0},
        {"017 0x1F 0b101 09 2e3", "15 31 5 0 9 r2000 EOF", 0},
        {"0.5 1.x 0xg 0x 25E-1 1e+2 3e 0", "r0.5 1 . x 0 g 0 r2.5 r100 r3 0 EOF", 0},
        {"2147483647 0B2", std::to_string(FNDFixnumValue(FNDFixnum(2147483647))) + " 0 2 EOF", 0},
        {"-5 a-1", "- 5 a - 1 EOF", 0},
        {"-->x --y -> ---", "--> x - - y -> - - - EOF", 0},
        {"a/b", "a / b EOF", 0},
        {"\"a\\tb\\x4g\\101\\\"\\'\\\\\\x\" \"\"", "\"a\tb\x04gA\"'\\\" \"\" EOF", 0},
        {"\"\\a\\b\\f\\n\\r\\v\\1234\\x7e\"", "\"\a\b\f\n\r\vS4~\" EOF", 0},
        {"\"a\\0b\"", "\"a\" EOF", 0},  // a character 0 ends the text
        {"\"\\{\nline1\n  \"line2\\}\"", "\"line1\n  \"line2\" EOF", 2},
        {"\"\\{a\n\\}\"", "\"a\n\" EOF", 1},
        {"\"\\[\n   one\n\ttwo\n \n   three\\]\"", "\"one\ntwo\n   three\" EOF", 4},
        {"\"\\(\n  a\n  b\n\n  c \\)\"", "\"a b\n  c \" EOF", 4},
        {"'a' '\\n' ''' '\\x41' '\\101' '\"' '\\''", "'97' '10' '39' '65' '65' '34' '39' EOF", 0},
        {"a // c\nb /* x\n y */ c /// doc\n/** d\n*/e", "a NL b c doc[ doc] NL doc[ d\n] e EOF", 4},
        {"/**/ x */", "doc[/ x ] EOF", 0},
        {"/***/", "doc[] EOF", 0},
        {"/** a**b */", "doc[ a**b ] EOF", 0},
        {"x // the end", "x EOF", 0},
        {"x /// the end", "x EOF", 0},
        {"//\n///\n", "NL doc[] NL EOF", 2},
    };
    for (const Case& c : cases) {
        // Starting at 10 shows the scanner adds to the count rather than setting it.
        MvlSetScanLineNumber(10);
        EXPECT_EQ(Tokens(c.source), c.tokens) << c.source;
        EXPECT_EQ(MvlGetScanLineNumber(), 10 + c.lines) << c.source;
    }
}

TEST_F(Scanner, NumbersFollowTheirOwnArithmetic) {
    Stream s(MvlInputStrStream("0.3 0.123 1.5e-3"));
    // Reads the double straight out of the next token's node.
    const auto real = [&] {
        double value;
        std::memcpy(&value, FNDWord(MvlScanner1(s.get())) + 1, sizeof value);
        return value;
    };
    // Exact equality is meant: digits are summed by powers of 0.1, so 0.3 scans as 3*0.1, which
    // differs from the literal 0.3.
    EXPECT_EQ(real(), 3 * 0.1);
    EXPECT_EQ(real(), 1 * 0.1 + 2 * (0.1 * 0.1) + 3 * (0.1 * 0.1 * 0.1));
    // The exponent is applied as a multiplication by pow(10, -3).
    EXPECT_EQ(real(), (1 + 5 * 0.1) * std::pow(10.0, -3));
}

TEST_F(Scanner, Errors) {
    // 256 characters is one too many; 255 scans (see below).
    const std::string longName(256, 'n');
    struct Case {
        std::string source;
        std::string message;
        int charNumber;
    } cases[] = {
        {"a \x01", "Invalid character \x01", 2},
        {"\r\n", "Invalid character \r", 0},
        {"\xC1", "Invalid character \xC1", 0},
        {"\x80", "No hay simbolo que empiece por '\x80'", 0},
        {"b ~", "No hay simbolo que empiece por '~'", 2},
        {"<=", "No hay simbolo \"<=\"", 1},
        {"<=x", "No hay simbolo \"<=\"", 1},
        {"\"abc", "EOF en string", 3},
        {"\"ab\\", "EOF en string", 3},
        {"\"ab\ncd\"", "Salto de linea en string", 2},
        {"\"a\\\nb\"", "Salto de linea en string", 2},
        {"\"a\\{\"", "\\{ solo puede estar al inicio de un string", 3},
        {"\"a\\[\"", "\\[ solo puede estar al inicio de un string", 3},
        {"\"a\\(\"", "\\( solo puede estar al inicio de un string", 3},
        {"\"\\{\\{\"", "\\{ solo puede estar al inicio de un string", 4},
        {"\"abc\\}\"", "\\} solo puede estar al final de string iniciado con \"\\{\"", 5},
        {"\"\\{abc\\}x\"", "\\} solo puede estar al final de string iniciado con \"\\{\"", 8},
        {"\"\\[a\\]\"", "", 0},
        {"\"\\[a\\)\"", "\\) solo puede estar al final de string iniciado con \"\\(\"", 5},
        {"\"\\(a\\]\"", "\\] solo puede estar al final de string iniciado con \"\\[\"", 5},
        {"\"\\q\"", "Secuencia \\ erronea", 2},
        {"'\\{'", "Secuencia \\ erronea", 2},
        {"'\\)'", "Secuencia \\ erronea", 2},
        {"'ab'", "Constante caracter erronea", 2},
        {"'a", "Constante caracter erronea", 1},
        {"'", "EOF en caracter", 0},
        {"'\\", "EOF en caracter", 1},
        {"/** abc", "EOF en comentario de documentación", 6},
        {"/* abc\n", "EOF en comentario", -1},
        {longName, "Simbolo demasiado largo", 254},
        {"99999999999", "Entero fuera de rango", 10},
        {"4294967295", "Entero fuera de rango", 9},
    };
    for (const Case& c : cases) {
        MvlSetScanLineNumber(0);
        // ThrownMessage answers the exception text, or "(nothing thrown)" when the call returns.
        const std::string thrown = ThrownMessage([&] { Tokens(c.source); });
        // An empty message marks a source that must scan without error: a \[ string closed by \].
        if (c.message.empty()) {
            EXPECT_EQ(thrown, "(nothing thrown)") << c.source;
            continue;
        }
        EXPECT_EQ(thrown, c.message) << c.source;
        // The character number is read after the throw, so each case pins the column where the
        // error was found.
        EXPECT_EQ(MvlGetScanCharNumber(), c.charNumber) << c.source;
    }
    try {
        Tokens("~");
        ADD_FAILURE();
    } catch (const KvExcepSyntaxError& e) {
        // The exception caught as KvExcepSyntaxError must also be an MvlScanError.
        EXPECT_NE(dynamic_cast<const MvlScanError*>(&e), nullptr);
    }
    // Exactly 255 characters, the longest name accepted.
    EXPECT_EQ(Tokens(std::string(255, 'n')), std::string(255, 'n') + " EOF");
    // A default-built MvlCStream has no input, and both scanners reject it.
    Stream closed(new MvlCStream);
    EXPECT_EQ(ThrownMessage([&] { MvlScanner1(closed.get()); }), "No input stream");
    EXPECT_EQ(ThrownMessage([&] { MvlDocScanner1(closed.get()); }), "No input stream");
}

TEST_F(Scanner, TheLineBufferAndItsNumbers) {
    const auto line = [] { return NodeText(MvlScanLine()); };
    Stream s(MvlInputStrStream("\tab  cd\nx ~ rest\n\"ab\ncd\nlast"));
    EXPECT_EQ(Describe(MvlScanner1(s.get())), "ab");
    EXPECT_EQ(MvlGetScanCharNumber(), 1);  // a tab is one column
    EXPECT_EQ(line(), "\tab");             // the character after the token went back
    EXPECT_EQ(Describe(MvlScanner1(s.get())), "cd");
    EXPECT_EQ(MvlGetScanCharNumber(), 5);
    EXPECT_EQ(MvlScanner1(s.get()), FNDNewLineChar);
    EXPECT_EQ(MvlGetScanLineNumber(), 1);
    EXPECT_EQ(line(), "\tab  cd\n");
    EXPECT_EQ(Describe(MvlScanner1(s.get())), "x");
    // After x the call answers 0, the column where x begins.
    EXPECT_EQ(MvlSetScanCharNumber(), 0);
    EXPECT_EQ(ThrownMessage([&] { MvlScanner1(s.get()); }), "No hay simbolo que empiece por '~'");
    EXPECT_EQ(line(), "x ~");
    // Reads the rest of the failed line into the buffer without consuming its newline, which the
    // next call still returns.
    MvlCompletScanLine(s.get());
    EXPECT_EQ(line(), "x ~ rest");
    EXPECT_EQ(MvlScanner1(s.get()), FNDNewLineChar);
    // A line end in a failing string stays the next token.
    EXPECT_EQ(ThrownMessage([&] { MvlScanner1(s.get()); }), "Salto de linea en string");
    EXPECT_EQ(MvlGetScanLineNumber(), 2);
    EXPECT_EQ(line(), "\"ab");
    EXPECT_EQ(MvlScanner1(s.get()), FNDNewLineChar);
    EXPECT_EQ(Describe(MvlScanner1(s.get())), "cd");
    // Setting the line number clears the buffer, and the next newline counts on from 20.
    MvlSetScanLineNumber(20);
    EXPECT_EQ(line(), "");
    EXPECT_EQ(MvlScanner1(s.get()), FNDNewLineChar);
    EXPECT_EQ(Describe(MvlScanner1(s.get())), "last");
    EXPECT_EQ(MvlScanner1(s.get()), FNDEOFChar);
    EXPECT_EQ(MvlGetScanLineNumber(), 21);

    // A line longer than the buffer keeps its first 255 characters, in step with returns.
    const std::string longLine = "a" + std::string(299, ' ') + "bc d\n";
    Stream l(MvlInputStrStream(longLine.c_str()));
    // A fresh stream shows tokens past column 255 are still returned in order.
    EXPECT_EQ(Tokens(longLine), "a bc d NL EOF");
    MvlScanner1(l.get());
    MvlScanner1(l.get());
    // bc starts far beyond the buffer, yet its column is given as 254, inside the 255 characters
    // kept.
    EXPECT_EQ(MvlGetScanCharNumber(), 254);
    MvlScanner1(l.get());
    EXPECT_EQ(line(), longLine.substr(0, 255));
    MvlScanner1(l.get());
    // The newline does not refill the buffer; it keeps the same first 255 characters.
    EXPECT_EQ(line(), longLine.substr(0, 255));
}

TEST_F(Scanner, DocumentationScan) {
    Stream s(MvlInputStrStream(
        "a \"// no\" '\"' '\\'' ''' /// one\nb /** two\n*/ // x\n 'q' /* no */ c / d"));
    EXPECT_EQ(All(s.get(), &MvlDocScanner1), "doc[ one] doc[ two\n] EOF");
    // Lines are still counted while only doc comments are returned.
    EXPECT_EQ(MvlGetScanLineNumber(), 3);
    struct Case {
        std::string source, message;
    } cases[] = {
        {"\x02", "Invalid character \x02"}, {"\"ab", "EOF en string"},
        {"'", "EOF en caracter"},           {"'\\", "EOF en caracter"},
        {"'ab", "EOF en caracter"},         {"/* x", "EOF en comentario"},
    };
    // Unlike MvlScanner1, an unclosed 'ab gives the character-EOF message here.
    for (const Case& c : cases) {
        Stream t(MvlInputStrStream(c.source.c_str()));
        EXPECT_EQ(ThrownMessage([&] { MvlDocScanner1(t.get()); }), c.message) << c.source;
    }
}

TEST_F(Scanner, ACRLFSourceScansAsItsLFForm) {
    const std::string source =
        "a + b // comment\n"
        "x = \"\\{\n"
        "  kept\n"
        "\\}\" \"\\[\n"
        "   folded\n"
        "   lines\\]\"\n"
        "/** doc\n"
        "   block */ 1.5\n"
        "last";
    std::string crlf;
    // Every LF becomes CRLF, so the two files differ only in line ends.
    for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    kvtest::TempDir folder;
    kvtest::WriteAll(folder / "lf.mvl", source);
    kvtest::WriteAll(folder / "crlf.mvl", crlf);
    // = is not interned by the fixture, which this test's fixture-less scan needs.
    MvlIntern1("=");
    // Tokens, the line number after each and the line text at each line end.
    const auto scan = [](const std::string& path, std::int32_t mode) {
        // The mode passed to MvlMakeFStream picks how line ends are read.
        Stream s(MvlMakeFStream(path.c_str(), mode));
        MvlSetScanLineNumber(0);
        std::vector<std::string> seen;
        for (FNDCell token = 0; token != FNDEOFChar;) {
            token = MvlScanner1(s.get());
            std::string entry = Describe(token) + "@" + std::to_string(MvlGetScanLineNumber());
            if (token == FNDNewLineChar) entry += ":" + NodeText(MvlScanLine());
            seen.push_back(entry);
        }
        return seen;
    };
    // Each entry is the token, @, and the line count after it; a newline also gets the buffered
    // line text.
    const std::vector<std::string> lf = scan(folder / "lf.mvl", 1);
    // Strings are reported at the line where they end: \{ keeps its indentation and final newline,
    // while \[ strips the leading blanks.
    EXPECT_EQ(lf.size(), 14u);
    EXPECT_EQ(lf.front(), "a@0");
    EXPECT_EQ(lf[3], "NL@1:a + b // comment\n");
    EXPECT_EQ(lf[6], "\"  kept\n\"@3");
    EXPECT_EQ(lf[7], "\"folded\nlines\"@5");
    // Mode 1 reads CRLF as LF, so both files give the same list.
    EXPECT_EQ(scan(folder / "crlf.mvl", 1), lf);
    EXPECT_EQ(scan(folder / "lf.mvl", 1 | 32), lf);
    // Adding 32 leaves CR in the input, where it is an invalid character.
    EXPECT_EQ(ThrownMessage([&] { scan(folder / "crlf.mvl", 1 | 32); }), "Invalid character \r");
}

TEST(Symbols, Buckets) {
    struct Case {
        const char* name;
        // HashPos ignores letter case (abc, ABC and aBc share 98), answers 0 for the empty name,
        // and each listed bucket is below the 100 of the table.
        std::int32_t bucket;
    } cases[] = {
        {"abc", 98},   {"ABC", 98},      {"aBc", 98},  {"+", 43},    {"", 0},
        {"aB1", 80},   {"_a", 95},       {"-->", 45},  {"\xFF", 99}, {"\x80", 72},
        {"a\xFF", 64}, {"A\x80\x80", 9}, {"zzzz", 60},
    };
    for (const Case& c : cases) EXPECT_EQ(HashPos(c.name), c.bucket) << c.name;
}

TEST(Symbols, Interning) {
    TestScriptSystem system;
    KvRecordingBoxHandler boxes;
    const FNDCell foo = MvlIntern1("FOO");
    // A new symbol has the symbol tag, and words 2 and 3 nil.
    EXPECT_EQ(*FNDWord(foo), MvlScriptTags.Symbol);
    EXPECT_EQ(FNDWord(foo)[2], FNDNil);
    EXPECT_EQ(FNDWord(foo)[3], FNDNil);
    // Interning ignores case and keeps the first spelling.
    EXPECT_EQ(MvlIntern1("Foo"), foo);
    EXPECT_STREQ(MvlSymbolName(foo), "FOO");
    const FNDCell bar = MvlIntern1("bar");
    EXPECT_NE(bar, foo);
    // The bucket holds the newest first.
    const FNDCell bucket = MvlSymbolBucket(HashPos("foo"));
    EXPECT_EQ(FNDWord(bucket)[1], foo);
    // A collection moves the table, its holder and the symbols; interning follows them.
    FNDCell held = foo;
    FNDProtect protect(&held);
    FNDGC();
    // held differs from foo, so the symbol moved.
    EXPECT_NE(held, foo);
    EXPECT_EQ(MvlIntern1("foo"), held);
    // BAR finds bar and keeps its first spelling.
    EXPECT_STREQ(MvlSymbolName(MvlIntern1("BAR")), "bar");
    // Normal interning raises no verification box.
    EXPECT_TRUE(boxes.Boxes().empty());

    // No table: the verification box, then a failure instead of a write outside any table.
    const std::uint32_t table = MvlSymbolTable;
    FNDCell small;
    // A vector of 10 buckets, fewer than the required 100.
    FNDAlloc(&small, 2 + 10);
    FNDWord(small)[0] = FNDTags.Vector;
    FNDWord(small)[1] = FNDFixnum(10);
    for (int k = 0; k < 10; ++k) FNDWord(small)[2 + k] = FNDNil;
    // The holder lives in the low arena because MvlSymbolTable stores a 32-bit address of the cell
    // that holds the vector.
    FNDCell* smallHolder = static_cast<FNDCell*>(KvLowMAlloc(4));
    *smallHolder = small;
    // Address 0 (no holder) and a holder of the wrong-size vector must fail the same way.
    for (std::uint32_t address : {0u, FNDAddress(smallHolder)}) {
        MvlSymbolTable = address;
        boxes.Clear();
        EXPECT_EQ(ThrownMessage([] { MvlIntern1("x"); }),
                  "No symbol table: MvlSymbolTable holds no vector of 100 buckets");
        // Exactly one box per failure, and its text names the check that failed.
        ASSERT_EQ(boxes.Boxes().size(), 1u);
        EXPECT_NE(boxes.Boxes()[0].text.find("FNDNodeP(*MvlSymbolTable,FNDVectorNode::Tag)"),
                  std::string::npos);
    }
    KvFree(smallHolder);
    MvlSymbolTable = table;
}

TEST(Symbols, SpecialCharacters) {
    // NL and EO name the newline and EOF special cells.
    EXPECT_EQ(MvlSChar(FNDChar('N'), FNDChar('L')), FNDNewLineChar);
    EXPECT_EQ(MvlSChar(FNDChar('E'), FNDChar('O')), FNDEOFChar);
    EXPECT_EQ(MvlSChar(FNDChar(0xFF), FNDChar(0x80)), 0xFF8003u);
}

}  // namespace
