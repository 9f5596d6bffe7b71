/*
 * Fuzz driver that reads the file fuzz::InputFile names for the input as a text image; a
 * KvException is a clean rejection.
 */
#include "imaging/core/file_text.h"
#include "services/fuzz/fuzz_input.h"
#include "services/kernel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        QelReadTxtImage(fuzz::InputFile(data, size).c_str());
    } catch (const KvException&) {
    }
    return 0;
}
