// The look-up tables' checks and table description, shared by every (R, T) pair.
#include <cstdint>

#include "imaging/ops/pointwise/lut_impl.h"

namespace detail {

void CheckLutRegion(const QelRoDRef& lut, const char* op) {
    // Only box-shaped look-up regions are accepted, because the table is addressed through one
    // base address and per-axis strides.
    if (!QelIsRoDRect(lut.RoD()))
        throw KvException("%s: Only LUTs with rectangular RoD are allowed", op);
}

void CheckLutChannels(int k, const char* op) {
    // Channel counts 0 and 5 or more are rejected, since at most the four axes x, y, z and t can
    // be addressed.
    if (k < 1 || k > 4) throw KvException("%s: Number of channels of the imagen not allowed", op);
}

void CheckLutShape(const QelRoDRef& lut, int k, const char* op) {
    const QelRect r = lut.Rect();
    switch (k) {
        case 1:
            // With one channel, both the begin and end of Y, Z and T must be 0.
            if (r.BeginY || r.EndY || r.BeginZ || r.EndZ || r.BeginT || r.EndT)
                throw KvException("%s: Only 1D lut is allowed with monochrome image", op);
            break;
        case 2:
            if (r.BeginZ || r.EndZ || r.BeginT || r.EndT)
                throw KvException("%s: Only 2D lut is allowed with two channels image", op);
            break;
        case 3:
            if (r.BeginT || r.EndT)
                throw KvException("%s: Only 3D lut is allowed with three channels image", op);
            break;
        // Four channels address every axis, and CheckLutChannels has already rejected other
        // counts, so nothing is left to check.
        default:
            break;
    }
}

LutGeometry DescribeLut(const QelRoDRef& rod, const QelRaster& raster, int k, std::int32_t lo,
                        std::int32_t hi) {
    const QelRect r = rod.Rect();
    const std::int32_t begin[4] = {r.BeginX, r.BeginY, r.BeginZ, r.BeginT};
    const std::int32_t end[4] = {r.EndX, r.EndY, r.EndZ, r.EndT};
    LutGeometry g;
    g.base = raster.PixelAddress(r.BeginX, r.BeginY, r.BeginZ, r.BeginT, 0);
    g.stride[0] = 1;
    g.stride[1] = raster.GetLineSz();
    g.stride[2] = raster.GetPlaneSz();
    g.stride[3] = raster.GetFrameSz();
    // plane is the offset from one channel of a table pixel to the next.
    g.plane = raster.GetChannelSz();
    g.channels = raster.GetCSz();
    g.tested = false;
    for (int j = 0; j < 4; ++j) {
        g.begin[j] = begin[j];
        // Subtracting in unsigned wraps instead of overflowing: begin = -2^31 with end = 2^31 - 1
        // gives a span of 2^32 - 1.
        g.span[j] = static_cast<std::uint32_t>(end[j]) - static_cast<std::uint32_t>(begin[j]);
        // tested is set when an addressed axis does not cover lo..hi. For a byte image with lo = 0
        // and hi = 255, x over 0..255 leaves it false, while x over 0..199 sets it.
        if (j < k && (begin[j] > lo || end[j] < hi)) g.tested = true;
    }
    return g;
}

void ThrowOutOfLut(const char* op, const LutMiss& miss, const LutGeometry& table) {
    const std::int32_t begin = table.begin[miss.channel];
    // The end is rebuilt from begin and span by unsigned addition, undoing the wrap that
    // DescribeLut applied.
    const std::int32_t end =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(begin) + table.span[miss.channel]);
    throw KvException("%s: Value %d of channel %d lies outside the LUT (%d..%d)", op, miss.value,
                      miss.channel, begin, end);
}

}  // namespace detail
