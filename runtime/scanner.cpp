// The lexical scanner: tokens, strings, characters, comments and operator symbols.
#include "runtime/scanner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/node_types.h"
#include "runtime/registers.h"
#include "runtime/stream.h"
#include "runtime/symbols.h"

// Forwards the printf-style arguments to SetMessage; the va_list is valid only between va_start
// and va_end.
MvlScanError::MvlScanError(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}
MvlScanError::~MvlScanError() = default;

namespace {

constexpr int kEOF = std::char_traits<char>::eof();
// The buffer stores the first 255 characters of a line. Later characters are still counted in read
// so that columns stay right.
constexpr std::int32_t kLineKept = 255;  // characters the line buffer keeps
constexpr std::size_t kNameMax = 255;

// One state shared by every Reader and every scan-position native. Successive Readers, even over
// different streams, continue the same line and line count.
struct ScanState {
    char line[kLineKept + 1] = {};
    std::int32_t read = 0;  // characters of the line read so far
    std::int32_t lineNumber = 0;
    std::int32_t charNumber = 0;

    // Capped at kLineKept, so writing the terminator at this index needs the line array's extra
    // slot.
    std::int32_t WritePosition() const { return std::min(read, kLineKept); }
};

ScanState g_Scan;

bool Letter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool Digit(int c) {
    return c >= '0' && c <= '9';
}
bool OperatorCharacter(int c) {
    // Printable ASCII other than letters and digits, so '_' can continue an operator symbol once
    // one has begun.
    return c >= 33 && c <= 126 && !Letter(c) && !Digit(c);
}
// The value of a digit of the base, -1 for anything else.
int DigitValue(int c, int base) {
    int value = -1;
    if (Digit(c)) {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

void RecordCharNumber() {
    // The 0-based column of the last character read: after reading "ab", read is 2, so the column
    // is 1. At the start of a line it is -1.
    g_Scan.charNumber = g_Scan.WritePosition() - 1;
}

[[noreturn]] void Fail(const MvlScanError& error) {
    // Records the column first so that MvlGetScanCharNumber reports where the error was found.
    RecordCharNumber();
    throw error;
}

enum class StringMode { Ordinary, Keep, Newlines, Spaces };  // ", \{, \[, \(

// Reads one stream, keeping the line buffer in step.
class Reader {
public:
    // Keeps only the stream; all position state lives in g_Scan.
    explicit Reader(MvlCStream* s) : m_In(s->GetIStream()) {}

    int Get() {
        const int c = m_In.get();
        if (c == kEOF) return kEOF;
        // Past kLineKept the character is counted but not stored.
        if (g_Scan.read < kLineKept) g_Scan.line[g_Scan.read] = char(c);
        ++g_Scan.read;
        return c;
    }

    void Unget(int c) {
        if (c == kEOF) return;
        // Putting a character back uncounts it, so reading it again does not advance the column
        // twice.
        if (g_Scan.read > 0) --g_Scan.read;
        // A stream that has met the end of the file takes characters back too.
        m_In.clear(m_In.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
        // A stream that cannot back up raises an I/O error rather than losing the character.
        if (!m_In.putback(char(c))) {
            throw KvExcepIOError("The stream cannot take back the character %c", c);
        }
    }

    // A line end: the buffer ends after the newline and starts over for the next line.
    static void LineEnd() {
        g_Scan.line[g_Scan.WritePosition()] = 0;
        ++g_Scan.lineNumber;
        g_Scan.read = 0;
    }

    int SkipBlanks() {
        int c;
        do {
            c = Get();
        } while (c == ' ' || c == '\t');
        return c;
    }

    // Where a token may start: blanks skipped, the column recorded, the character checked.
    int TokenStart() {
        const int c = SkipBlanks();
        RecordCharNumber();
        // Tabs were already skipped, so this rejects every other control character, including
        // '\r', and bytes above 128.
        if (c != kEOF && c != '\n' && (c < 32 || c > 128)) {
            Fail(MvlScanError("Invalid character %c", c));
        }
        return c;
    }

    FNDCell Number(int c);
    // The text of a string after its opening double quote.
    std::string String();
    FNDCell Character();
    FNDCell Identifier(int c);
    FNDCell Operator(int c);

    // After a slash: false when it opens no comment (the next character is back in the stream).
    // Otherwise true, with the token to answer in token, or 0 when the scan goes on.
    bool Comment(bool documentationOnly, FNDCell& token);

private:
    int Escape(int e);
    [[noreturn]] void FailAtLineEnd(int c, const MvlScanError& error) {
        // The line end stays the next token, the line that of the error.
        if (c == '\n') Unget(c);
        Fail(error);
    }
    std::string DocumentationLine();
    std::string DocumentationBlock();
    void SkipBlock(int c);

    std::istream& m_In;
};

// A leading 0 picks the base: 0x is hexadecimal, 0b binary, "0." decimal, anything else octal. So
// "017" is 15, and "09" ends at the 9 (not an octal digit), giving 0 and then the number 9.
FNDCell Reader::Number(int c) {
    int base = 10;
    double value = c - '0';
    if (c == '0') {
        const int next = Get();
        if (next == 'x' || next == 'X') {
            base = 16;
        } else if (next == 'b' || next == 'B') {
            base = 2;
        } else {
            base = next == '.' ? 10 : 8;
            Unget(next);
        }
    }
    int d;
    int ch;
    while ((d = DigitValue(ch = Get(), base)) >= 0) value = value * base + d;
    bool real = false;
    // Only decimal numbers take a fraction or an exponent, so "07.5" gives 7, with ".5" left for
    // the next token.
    if (base == 10 && ch == '.') {
        const int first = Get();
        if (!Digit(first)) {
            // 1. followed by anything but a digit: the integer 1, then the point.
            Unget(first);
            Unget('.');
            // Both characters are already back in the stream. kEOF makes the final Unget do
            // nothing and skips the exponent test.
            ch = kEOF;
        } else {
            real = true;
            double weight = 0.1;
            value += (first - '0') * weight;
            while (Digit(ch = Get())) {
                weight *= 0.1;
                value += (ch - '0') * weight;
            }
        }
    }
    if (base == 10 && (ch == 'e' || ch == 'E')) {
        real = true;
        int sign = 1;
        ch = Get();
        if (ch == '+' || ch == '-') {
            if (ch == '-') sign = -1;
            ch = Get();
        }
        int exponent = 0;
        // An exponent with no digits counts as 0: "2e" reads as the real 2.0, with the 'e'
        // consumed.
        for (; Digit(ch); ch = Get()) {
            // Far beyond any double's range already: the product is 0 or infinite anyway.
            if (exponent < 100000) exponent = exponent * 10 + (ch - '0');
        }
        value *= std::pow(10.0, double(sign * exponent));
    }
    Unget(ch);
    if (real) return FNDReal(value);
    // Only the upper bound is checked, because the digits give no sign; 2147483648 fails while
    // 2147483647 passes.
    if (value > double(INT32_MAX)) Fail(MvlScanError("Entero fuera de rango"));
    return FNDFixnum(std::int32_t(value));
}

// The character after a backslash. \x takes at most two hex digits: "\x4" gives 4, and a bare "\x"
// gives 0 with the next character put back.
int Reader::Escape(int e) {
    switch (e) {
        case '"':
        case '\'':
        case '\\':
            return e;
        case 'a':
            return 7;
        case 'b':
            return 8;
        case 'f':
            return 12;
        case 'n':
            return 10;
        case 'r':
            return 13;
        case 't':
            return 9;
        case 'v':
            return 11;
        case 'x': {
            const int h = Get();
            const int high = DigitValue(h, 16);
            if (high < 0) {
                Unget(h);
                return 0;
            }
            const int l = Get();
            const int low = DigitValue(l, 16);
            if (low < 0) {
                Unget(l);
                return high;
            }
            return high * 16 + low;
        }
        default:
            break;
    }
    // Any other letter, such as \q, is an error. Octal takes at most three digits and keeps the
    // low 8 bits, so "\777" gives 255.
    if (e < '0' || e > '7') Fail(MvlScanError("Secuencia \\ erronea"));
    int value = e - '0';
    for (int k = 0; k < 2; ++k) {
        const int o = Get();
        if (o < '0' || o > '7') {
            Unget(o);
            break;
        }
        value = value * 8 + (o - '0');
    }
    return value & 0xFF;
}

// In an ordinary string a newline is an error. After \{ line breaks are kept as read. After \[ or
// \( each line break, together with the next line's leading blanks, becomes one '\n' or ' '. A
// break right after the opening escape adds nothing, so "\(ab⏎   cd\)" gives "ab cd".
std::string Reader::String() {
    StringMode mode = StringMode::Ordinary;
    std::string text;
    bool first = true;        // no element yet
    bool justOpened = false;  // the last element was the opening escape
    for (;;) {
        int c = Get();
        if (c == kEOF) Fail(MvlScanError("EOF en string"));
        if (c == '\n') {
            if (mode == StringMode::Ordinary)
                FailAtLineEnd(c, MvlScanError("Salto de linea en string"));
            // The newline is consumed inside the string, so the line count is advanced here.
            LineEnd();
            const bool opening = justOpened;
            first = justOpened = false;
            if (mode == StringMode::Keep) {
                if (!opening) text += '\n';
                continue;
            }
            // Drops the next line's indentation in the \[ and \( modes.
            c = SkipBlanks();
            if (c == '\n') {
                // An empty line: its own line end is the newline; the next line's blanks stay.
                LineEnd();
                text += '\n';
                continue;
            }
            if (!opening) text += mode == StringMode::Newlines ? '\n' : ' ';
            // The first non-blank is put back and handled on the next pass, where an EOF fails as
            // "EOF en string".
            Unget(c);
            continue;
        }
        // In the other modes a bare double quote is ordinary text; only the matching closer ends
        // the string.
        if (c == '"' && mode == StringMode::Ordinary) return text;
        if (c != '\\') {
            text += char(c);
            first = justOpened = false;
            continue;
        }
        const int e = Get();
        if (e == kEOF) Fail(MvlScanError("EOF en string"));
        if (e == '\n') FailAtLineEnd(e, MvlScanError("Salto de linea en string"));
        switch (e) {
            case '{':
            case '[':
            case '(':
                // An opener is allowed only as the very first element: "\{x" is fine, "a\{" fails.
                if (!first) {
                    Fail(e == '{'   ? MvlScanError("\\{ solo puede estar al inicio de un string")
                         : e == '[' ? MvlScanError("\\[ solo puede estar al inicio de un string")
                                    : MvlScanError("\\( solo puede estar al inicio de un string"));
                }
                mode = e == '{'   ? StringMode::Keep
                       : e == '[' ? StringMode::Newlines
                                  : StringMode::Spaces;
                first = false;
                justOpened = true;
                continue;
            case '}':
            case ']':
            case ')': {
                const StringMode opened = e == '}'   ? StringMode::Keep
                                          : e == ']' ? StringMode::Newlines
                                                     : StringMode::Spaces;
                const MvlScanError error =
                    e == '}' ? MvlScanError(
                                   "\\} solo puede estar al final de string iniciado con \"\\{\"")
                    : e == ']'
                        ? MvlScanError(
                              "\\] solo puede estar al final de string iniciado con \"\\[\"")
                        : MvlScanError(
                              "\\) solo puede estar al final de string iniciado con \"\\(\"");
                // The closer must match the opener, so \} in an ordinary or \( string is an error.
                if (mode != opened) Fail(error);
                const int quote = Get();
                // The closer must be followed directly by the double quote.
                if (quote != '"') FailAtLineEnd(quote, error);
                return text;
            }
            default:
                text += char(Escape(e));
                first = justOpened = false;
        }
    }
}

// Reads after the opening quote: one character or one escape, then the closing quote. A raw
// newline between the quotes gives character 10 and ends the line.
FNDCell Reader::Character() {
    const int c = Get();
    if (c == kEOF) Fail(MvlScanError("EOF en caracter"));
    int code = c;
    if (c == '\\') {
        const int e = Get();
        if (e == kEOF) Fail(MvlScanError("EOF en caracter"));
        if (e == '\n') FailAtLineEnd(e, MvlScanError("Salto de linea en string"));
        // The string-mode brackets are not character escapes.
        if (std::strchr("{[(}])", e) != nullptr) Fail(MvlScanError("Secuencia \\ erronea"));
        code = Escape(e);
    } else if (c == '\n') {
        LineEnd();
    }
    const int quote = Get();
    if (quote != '\'') FailAtLineEnd(quote, MvlScanError("Constante caracter erronea"));
    // The code is taken as an unsigned char, so escapes yield 0 to 255.
    return FNDChar(static_cast<unsigned char>(code));
}

// Letters, digits and '_'. A 256th character fails, so names have at most kNameMax characters.
FNDCell Reader::Identifier(int c) {
    std::string name(1, char(c));
    for (;;) {
        const int ch = Get();
        if (!Letter(ch) && !Digit(ch) && ch != '_') {
            Unget(ch);
            break;
        }
        if (name.size() == kNameMax) Fail(MvlScanError("Simbolo demasiado largo"));
        name += char(ch);
    }
    return MvlIntern1(name.c_str());
}

FNDCell Reader::Operator(int c) {
    // Candidates: the symbols of the character's bucket whose names begin with it. Reading
    // characters allocates nothing, so the cells stay where they are.
    struct Candidate {
        FNDCell symbol;
        const char* name;
    };
    std::vector<Candidate> candidates;
    const char head[2] = {char(c), 0};
    // Walks the bucket's list by its second and third words, stopping at the first word that is
    // not a heap cons; only symbols hashed into the bucket of the one-character head are seen.
    for (FNDCell pair = MvlSymbolBucket(HashPos(head));
         FNDSafeRefP(pair) && *FNDWord(pair) == FNDTags.Cons; pair = FNDWord(pair)[2]) {
        const FNDCell symbol = FNDWord(pair)[1];
        if (!FNDSafeRefP(symbol) || *FNDWord(symbol) != MvlScriptTags.Symbol) continue;
        const char* name = MvlSymbolName(symbol);
        if (name[0] == char(c)) candidates.push_back({symbol, name});
    }
    if (candidates.empty()) Fail(MvlScanError("No hay simbolo que empiece por '%c'", c));
    std::string read(1, char(c));
    FNDCell best = 0;
    std::size_t bestLength = 0;
    // Longest match. With "<", "<=" and "<<=" defined, reading "<<x" drops "<" at the second '<'
    // (recording it as best, length 1) and drops "<=". The 'x' stops the loop with "<<=" still
    // unmatched, so "<" is answered and the second '<' is put back.
    while (!candidates.empty() && read.size() < kNameMax) {
        const int ch = Get();
        if (!OperatorCharacter(ch)) {
            Unget(ch);
            break;
        }
        const std::size_t k = read.size();
        read += char(ch);
        std::erase_if(candidates, [&](const Candidate& candidate) {
            if (candidate.name[k] == char(ch)) return false;
            // A name that ends exactly at k matched every character read before ch, so it is a
            // complete match; keeping only a larger k keeps the longest one.
            if (candidate.name[k] == 0 && k > bestLength) {
                best = candidate.symbol;
                bestLength = k;
            }
            return true;
        });
    }
    // A surviving candidate as long as read matched everything read, which is longer than any best
    // recorded in the loop.
    for (const Candidate& candidate : candidates) {
        if (std::strlen(candidate.name) == read.size()) {
            best = candidate.symbol;
            bestLength = read.size();
            break;
        }
    }
    // For example, with only "<=" defined, "<x" leaves nothing complete and fails.
    if (bestLength == 0) Fail(MvlScanError("No hay simbolo \"%s\"", read.c_str()));
    // Extra characters go back last-first so that they are read again in their original order.
    for (std::size_t k = read.size(); k > bestLength; --k) {
        Unget(static_cast<unsigned char>(read[k - 1]));
    }
    return best;
}

// The rest of the line without its newline, which is put back so that it still ends the line.
std::string Reader::DocumentationLine() {
    std::string text;
    for (;;) {
        const int c = Get();
        if (c == kEOF) return text;
        if (c == '\n') {
            Unget(c);
            return text;
        }
        text += char(c);
    }
}

std::string Reader::DocumentationBlock() {
    std::string text;
    for (;;) {
        const int c = Get();
        if (c == kEOF) Fail(MvlScanError("EOF en comentario de documentación"));
        if (c == '\n') {
            // Newlines inside the block are kept in the text and counted as line ends.
            LineEnd();
        } else if (c == '*') {
            const int next = Get();
            if (next == '/') return text;
            Unget(next);
        }
        text += char(c);
    }
}

void Reader::SkipBlock(int c) {
    for (;;) {
        if (c == kEOF) Fail(MvlScanError("EOF en comentario"));
        if (c == '\n') {
            LineEnd();
        } else if (c == '*') {
            c = Get();
            if (c == '/') return;
            continue;
        }
        c = Get();
    }
}

bool Reader::Comment(bool documentationOnly, FNDCell& token) {
    token = 0;
    const int next = Get();
    if (next == '/') {
        int c = Get();
        if (c == '/') {
            // A documentation line: the line end stays in the stream.
            std::string text = DocumentationLine();
            // A documentation line cut off by the end of the file is dropped, and EOF is answered
            // instead.
            token = m_In.eof() ? FNDEOFChar : FNDDocComment(text.c_str());
            return true;
        }
        for (;; c = Get()) {
            if (c == kEOF) {
                token = FNDEOFChar;
                return true;
            }
            if (c == '\n') {
                LineEnd();
                if (!documentationOnly) token = FNDNewLineChar;
                return true;
            }
        }
    }
    if (next == '*') {
        const int c = Get();
        if (c == '*') {
            token = FNDDocComment(DocumentationBlock().c_str());
            return true;
        }
        SkipBlock(c);
        return true;
    }
    // Not a comment: the slash itself is then scanned as the start of an operator.
    Unget(next);
    return false;
}

}  // namespace

// One token per call. Line ends are tokens, line comments answer the newline that ends them, and
// ordinary block comments are skipped by looping.
FNDCell MvlScanner1(MvlCStream* s) {
    Reader r(s);
    for (;;) {
        const int c = r.TokenStart();
        if (c == kEOF) return FNDEOFChar;
        if (c == '\n') {
            Reader::LineEnd();
            return FNDNewLineChar;
        }
        if (Digit(c)) return r.Number(c);
        if (c == '"') return FNDString(r.String().c_str());
        if (c == '\'') return r.Character();
        if (Letter(c) || c == '_') return r.Identifier(c);
        if (c == '/') {
            FNDCell token;
            if (r.Comment(false, token)) {
                if (token != 0) return token;
                continue;  // an ordinary block comment
            }
        }
        return r.Operator(c);
    }
}

// Answers only documentation comments or EOF. Strings and character constants are read through so
// that slashes inside them are not taken as comments; any other character is skipped.
FNDCell MvlDocScanner1(MvlCStream* s) {
    Reader r(s);
    for (;;) {
        const int c = r.TokenStart();
        if (c == kEOF) return FNDEOFChar;
        if (c == '\n') {
            Reader::LineEnd();
            continue;
        }
        if (c == '"') {
            r.String();
        } else if (c == '\'') {
            int ch = r.Get();
            if (ch == '\\') ch = r.Get();
            // Up to the closing quote; the character itself may be one.
            for (bool first = true;; first = false, ch = r.Get()) {
                if (ch == kEOF) Fail(MvlScanError("EOF en caracter"));
                if (ch == '\n') Reader::LineEnd();
                if (ch == '\'' && !first) break;
            }
        } else if (c == '/') {
            FNDCell token;
            if (r.Comment(true, token) && token != 0) return token;
        }
    }
}

std::int32_t MvlGetScanLineNumber() {
    return g_Scan.lineNumber;
}

std::int32_t MvlSetScanLineNumber(std::int32_t n) {
    g_Scan.lineNumber = n;
    // Starts a fresh, empty line buffer, as at the beginning of a line.
    g_Scan.read = 0;
    g_Scan.line[0] = 0;
    return n;
}

std::int32_t MvlGetScanCharNumber() {
    return g_Scan.charNumber;
}

// Sets the column from the characters read on the current line.
std::int32_t MvlSetScanCharNumber() {
    RecordCharNumber();
    return g_Scan.charNumber;
}

FNDCell MvlScanLine() {
    // With nothing read on the current line the buffer is left alone. Right after a line end it
    // still holds the line just finished; after MvlSetScanLineNumber it is empty.
    if (g_Scan.WritePosition() > 0) g_Scan.line[g_Scan.WritePosition()] = 0;
    return FNDString(g_Scan.line);
}

// Reads the rest of the current line into the buffer, putting back the '\n' or '\r' that ends it.
void MvlCompletScanLine(MvlCStream* s) {
    Reader r(s);
    for (;;) {
        const int c = r.Get();
        if (c == kEOF) return;
        if (c == '\n' || c == '\r') {
            r.Unget(c);
            return;
        }
    }
}

FNDCell MvlSChar(FNDCell a, FNDCell b) {
    // Takes bits 8 to 15 of each cell and packs them above a low byte of 3. For a = 0x4103 and b =
    // 0x4203 the result is ((0x41 << 8 | 0x42) << 8) | 3 = 0x414203.
    return ((((a >> 8) & 0xFF) << 8 | ((b >> 8) & 0xFF)) << 8) | 3u;
}
