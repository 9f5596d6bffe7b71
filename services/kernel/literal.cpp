/*
 * Matches literal text against an input stream. White space before the text is skipped, then each
 * character must match exactly. A space in the text needs at least one white-space character, and
 * any further white space after it is skipped.
 */
#include "services/kernel/literal.h"

#include <cctype>

#include "services/kernel/exception.h"

namespace detail {
namespace {

// Restores the stream's format flags on every exit, the throws included, because the loop below
// clears skipws.
struct FlagsGuard {
    explicit FlagsGuard(std::istream& in) : stream(in), flags(in.flags()) {}
    ~FlagsGuard() { stream.flags(flags); }
    std::istream& stream;
    std::ios_base::fmtflags flags;
};

}  // namespace
}  // namespace detail

std::istream& operator>>(std::istream& in, const char* text) {
    detail::FlagsGuard guard(in);
    in >> std::ws;
    in.unsetf(std::ios_base::skipws);
    for (const char* at = text; *at != '\0'; ++at) {
        const int read = in.get();
        if (*at == ' ') {
            if (read == std::char_traits<char>::eof() || !std::isspace(read)) {
                throw KvException(">>operator: 1 text not found in input: %s", text);
            }
            in >> std::ws;
        } else if (read != static_cast<unsigned char>(*at)) {
            throw KvException(">>operator: 2 text not found in input: %s  %c!=%c", text,
                              static_cast<char>(read), *at);
        }
    }
    return in;
}
