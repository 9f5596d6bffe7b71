// The stream forms: the object's own (KvReadImage) and the .im file (KvReadImageIm).
#include <sstream>
#include <string>

#include "services/fuzz/fuzz_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::istringstream object(bytes);
    fuzz::Read([&] { return KvReadImage(object); });
    std::istringstream im(bytes);
    fuzz::Read([&] { return KvReadImageIm(im); });
    return 0;
}
