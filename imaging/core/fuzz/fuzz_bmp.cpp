/*
 * Fuzz driver that reads the file fuzz::InputFile names for the input as BMP; a KvException counts
 * as a clean rejection.
 */
#include "imaging/core/file_bmp.h"
#include "services/exception.h"
#include "services/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        QelReadBMP(fuzz::InputFile(data, size).c_str());
    } catch (const KvException&) {
    }
    return 0;
}
