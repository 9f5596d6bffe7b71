// Reading literal text: `in >> "x y"` requires the text to come next in the input, a space in
// it standing for any run of white space (at least one character).
#pragma once

#include <istream>

// Throws KvException ">>operator: 1 text not found in input: %s" when white space is missing,
// ">>operator: 2 text not found in input: %s  %c!=%c" when a character differs. The stream's
// formatting flags are restored either way.
std::istream& operator>>(std::istream& in, const char* text);
