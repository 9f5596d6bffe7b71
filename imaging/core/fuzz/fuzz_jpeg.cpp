/*
 * Fuzz driver that reads the file fuzz::InputFile names for the input as JPEG; a KvException
 * counts as a clean rejection.
 */
#include "imaging/core/file_jpeg.h"
#include "imaging/core/fuzz/fuzz_input.h"
#include "services/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        QelReadJPEG(fuzz::InputFile(data, size).c_str());
    } catch (const KvException&) {
    }
    return 0;
}
