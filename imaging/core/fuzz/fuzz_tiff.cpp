/*
 * Fuzz driver that reads one input file with both TIFF readers.
 */
#include "imaging/core/file_tiff.h"
#include "services/fuzz/fuzz_input.h"
#include "services/kernel/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputFile(data, size);
    // Each reader has its own try, so the byte reader still runs after the general reader rejects
    // the file.
    try {
        QelReadTIFF(path.c_str());
    } catch (const KvException&) {
    }
    try {
        QelReadByteTIFF(path.c_str());
    } catch (const KvException&) {
    }
    return 0;
}
