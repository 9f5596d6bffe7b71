/*
 * Hands each fuzz input to the BMP reader as a file path.
 */
#include "services/fuzz/fuzz_input.h"
#include "services/fuzz/fuzz_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::InputFile(data, size);
    fuzz::Read([&] { return KvReadImageBMP(path.c_str()); });
    return 0;
}
