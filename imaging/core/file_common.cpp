/*
 * Implements the checks shared by the image file writers and readers: the flat-image test, saving
 * through ReplaceFile, and the raster size limit.
 */
#include "imaging/core/file_common.h"

#include "services/kernel/exception.h"
#include "services/platform/file.h"

namespace detail {

void CheckFlatImage(const QelGenericImage& image, const char* format) {
    const QelRoDRef& rod = image.GetRoD();
    const int n = image.GetCSz();
    const int xsz = rod.RoDXSz(), ysz = rod.RoDYSz(), zsz = rod.RoDZSz(), tsz = rod.RoDTSz();
    if (rod.EmptyP() || zsz != 1 || tsz != 1 || (n != 1 && n != 3))
        throw KvException(
            "No se puede escribir una imagen %s con las dimensiones XSz=%d YSz=%d ZSz=%d TSz=%d "
            "CSz=%d",
            format, xsz, ysz, zsz, tsz, n);
}

bool SaveFile(const char* path, const void* data, std::size_t size) {
    std::string error;
    // ReplaceFile's error text is discarded; callers get only the boolean.
    return ReplaceFile(path, data, size, error);
}

bool FitsRaster(std::int64_t w, std::int64_t h, std::int64_t d, std::int64_t t, std::int64_t c) {
    std::int64_t elements = 1;
    for (std::int64_t extent : {w, h, d, t, c}) {
        // Extents are checked in the order w, h, d, t, c, and the first one below 1 ends the check
        // with true. Each extent, and the running product, is compared with MaxElements before the
        // next multiplication.
        if (extent < 1) return true;
        if (extent > QelSimpleRaster::MaxElements) return false;
        elements *= extent;
        if (elements > QelSimpleRaster::MaxElements) return false;
    }
    return true;
}

}  // namespace detail
