/*
 * Writes a one-page Encapsulated PostScript file for a flat 8-bit image of one or three channels.
 * The page scale, the bounding boxes and the setup of the image operator are written first. Then
 * every pixel follows in the region's sweep order, as two lowercase hex digits per channel. The
 * whole text is saved at once through detail::SaveFile.
 */
#include "imaging/core/file_eps.h"

#include <algorithm>
#include <sstream>

#include "imaging/core/file_common.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

void QelWriteEPS(const QelImage<QelByte>& image, const char* path) {
    detail::CheckFlatImage(image, "EPS");
    const QelRoDRef& rod = image.GetRoD();
    const int w = rod.RoDXSz(), h = rod.RoDYSz(), n = image.GetCSz();
    // Each quotient in single precision, as the page layout has always been computed.
    const float byWidth = 504.0f / static_cast<float>(w);
    const float byBytes = 840.0f / static_cast<float>(w * n);
    // Example: w = 100 and n = 3 give 5.04 and 2.8, so s = 2.8 and the picture's right edge is 100
    // * 2.8 + 36 = 316.
    const double s = std::min(static_cast<double>(byWidth), static_cast<double>(byBytes));
    const double right = w * s + 36, top = h * s + 36;

    std::ostringstream out;
    // The integer bounding box truncates the far corner, while the high-resolution one keeps it
    // exact.
    out << "% !PS - Adobe - 3.0 EPSF - 3.0\n"
        << "%%Creator: (Qelk)\n"
        << "%%Title : (" << path << ")\n"
        << "%%BoundingBox: " << 36 << ' ' << 36 << ' ' << static_cast<int>(right) << ' '
        << static_cast<int>(top) << '\n'
        << "%%HiResBoundingBox: " << 36 << ' ' << 36 << ' ' << right << ' ' << top << '\n'
        << "%%DocumentData : Clean7Bit\n"
        << "%%LanguageLevel : 1\n"
        << "%%Pages : 1\n"
        << "%%EndComments\n"
        << '\n'
        << "gsave\n"
        << 36 << ' ' << 36 << " translate\n"
        << s << ' ' << s << " scale\n"
        << "/picstr " << w * n << " string def\n"
        << w << ' ' << h << " scale\n"
        << w << ' ' << h << " 8 [" << w << " 0 0 -" << h << " 0 " << h << "]"
        << "{currentfile picstr readhexstring pop}" << (n == 1 ? "image" : "false 3 colorimage")
        << '\n';

    static constexpr char Hex[] = "0123456789abcdef";
    const QelImage<QelByte> first = image.Channel(0);
    const std::int64_t planeSz = first.GetRaster().GetChannelSz();
    int sinceBreak = 0;
    // Channel c of a pixel lies planeSz bytes after channel 0, so the channels are interleaved
    // pixel by pixel, as colorimage with a single data source expects.
    for (QelGenericSweep1 sweep(rod, first.GetRaster()); sweep.GetStart1(); sweep.Next()) {
        const auto* p = static_cast<const QelByte*>(sweep.GetStart1());
        const std::ptrdiff_t count = QelRunPixels<QelByte>(p, sweep.GetEnd1());
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            // A newline goes in once more than 40 bytes have been written: after 41 grey pixels or
            // 14 colour pixels, regardless of image rows, since readhexstring skips newlines.
            if (sinceBreak > 40) {
                out << '\n';
                sinceBreak = 0;
            }
            for (int c = 0; c < n; ++c) {
                const QelByte v = p[i + c * planeSz];
                out << Hex[v >> 4] << Hex[v & 15];
            }
            sinceBreak += n;
        }
    }
    out << '\n'
        << "grestore\n"
        << "showpage\n";
    if (!detail::SaveFile(path, out.view().data(), out.view().size()))
        throw KvExcepIOError("Error opening EPS %s", path);
}
