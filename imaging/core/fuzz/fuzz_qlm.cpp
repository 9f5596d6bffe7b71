/*
 * Fuzz driver for the .qlm stream reader: it reads the input as a series of images until the
 * stream ends. A KvException ends the run as a clean rejection.
 */
#include <sstream>
#include <string>

#include "imaging/core/file_qlm.h"
#include "services/kernel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Binary mode keeps every input byte as it is.
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size), std::ios::binary);
    try {
        // Several images may follow one another.
        while (in.peek() != std::char_traits<char>::eof()) QelReadQLM(in);
    } catch (const KvException&) {
    }
    return 0;
}
