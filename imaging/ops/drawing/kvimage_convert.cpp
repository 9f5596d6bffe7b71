// Conversions between library images and service images (display.h).
#include <cstdint>
#include <cstring>
#include <memory>

#include "imaging/ops/drawing/display.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "services/kernel/exception.h"

namespace {

// Frees through plain delete; owning each new KvImage this way means an exception thrown after the
// allocation, such as the box check in QelByteImageToKvImage, does not leak it.
struct KvImageDeleter {
    void operator()(KvImage* image) const { delete image; }
};
using KvImageOwner = std::unique_ptr<KvImage, KvImageDeleter>;

// The checks every displayed image passes: something to show, in one z and one t plane.
void CheckDisplayable(const QelRoDRef& r) {
    // A z or t range whose end differs from its begin spans more than one plane, so it is refused
    // together with an empty region.
    if (r.EmptyP() || r.EndZ() != r.BeginZ() || r.EndT() != r.BeginT())
        throw KvException("No se puede visualizar una imagen con estas dimensiones");
}

// The KvImage covers the region's bounding box, sized RoDXSz by RoDYSz, with its origin at
// (BeginX, BeginY), so picture coordinates carry over unchanged.
KvImageOwner NewKvImage(const QelRoDRef& r, int channels) {
    return KvImageOwner(new KvImage("QelImage", static_cast<unsigned>(r.RoDXSz()),
                                    static_cast<unsigned>(r.RoDYSz()),
                                    static_cast<unsigned>(channels), r.BeginX(), r.BeginY()));
}

// The start of the raster row that holds picture row y: the rows are stored bottom-up.
std::uint8_t* RasterRow(KvImage& image, std::int64_t y) {
    // The top picture row lands in the last raster row. For example, with origin y 10 and height
    // 4, y = 10 gives raster row 3 and y = 13 gives row 0.
    const std::int64_t row = image.GetOrigenY() + std::int64_t(image.Height()) - 1 - y;
    return image.GetRaster() + row * image.GetLineSize();
}
const std::uint8_t* RasterRow(const KvImage& image, std::int64_t y) {
    return RasterRow(const_cast<KvImage&>(image), y);
}

template <class T>
KvImage* StretchedOrNorm(const QelImage<T>& image) {
    // One or three channels are stretched to bytes by QelMaxcon and converted directly; any other
    // count goes through QelNorm and back into the generic converter.
    if (image.GetCSz() == 1 || image.GetCSz() == 3) return QelByteImageToKvImage(QelMaxcon(image));
    return QelImageToKvImage(QelNorm(image));
}

// Picture rows (x0 .. x0 + w - 1, y0 .. y0 + h - 1) of a KvImage of c channels into a new
// library image on that box (z = t = 0), blue-green-red bytes to channels 2, 1, 0.
QelImage<QelByte> CopyPicture(const KvImage& k, int x0, int y0, int w, int h) {
    const int c = k.GetCha();
    QelImage<QelByte> out(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0}, c,
                          QelUndefinedPixels<QelByte>());
    // An empty box returns the new image without reading the raster.
    if (w == 0 || h == 0) return out;
    for (int j = 0; j < h; ++j) {
        const int y = y0 + j;
        // The column offset is counted in bytes, channels per pixel times the distance from the
        // KvImage's x origin.
        const std::uint8_t* in = RasterRow(k, y) + std::int64_t(x0 - k.GetOrigenX()) * c;
        if (c == 1) {
            std::memcpy(&out(x0, y, 0, 0, 0), in, static_cast<std::size_t>(w));
            continue;
        }
        QelByte* r = &out(x0, y, 0, 0, 0);
        QelByte* g = &out(x0, y, 0, 0, 1);
        QelByte* b = &out(x0, y, 0, 0, 2);
        // Raster byte 0 of each pixel goes to channel 2 and byte 2 to channel 0, mirroring the
        // order written by QelByteImageToKvImage.
        for (int i = 0; i < w; ++i, in += 3) b[i] = in[0], g[i] = in[1], r[i] = in[2];
    }
    return out;
}

// A KvImage the library can read back: there, with 1 or 3 channels (the raster layout of any
// other count is not the one the copy walks), and a picture box within the int range.
const KvImage& CheckKvImage(const KvImage* image) {
    if (image == nullptr) throw KvException("QelKvImageToQelImage: null image");
    if (image->GetCha() != 1 && image->GetCha() != 3)
        throw KvException("QelKvImageToQelImage: a KvImage of %d channels cannot be converted",
                          image->GetCha());
    // Sums are taken in 64 bits so that the last column or row, origin + size - 1, can be compared
    // with INT32_MAX without overflowing.
    if (std::int64_t(image->GetOrigenX()) + image->Width() - 1 > INT32_MAX ||
        std::int64_t(image->GetOrigenY()) + image->Height() - 1 > INT32_MAX)
        throw KvException("QelKvImageToQelImage: the picture reaches beyond the coordinate range");
    return *image;
}

}  // namespace

KvImage* QelByteImageToKvImage(const QelImage<QelByte>& image) {
    const QelRoDRef& r = image.GetRoD();
    CheckDisplayable(r);
    const int channels = image.GetCSz();
    // A byte image with another channel count is reduced by QelNorm and sent through the generic
    // converter.
    if (channels != 1 && channels != 3) return QelImageToKvImage(QelNorm(image));
    KvImageOwner out = NewKvImage(r, channels);
    // The check comes after the allocation; the owner deletes the image if it throws.
    if (!QelIsRoDRect(r.RoD()))
        throw KvException("No esta implementada la visualizacion de imagenes no cuadradas");
    const int w = r.RoDXSz(), z = r.BeginZ(), t = r.BeginT();
    for (int y = r.BeginY(); y <= r.EndY(); ++y) {
        std::uint8_t* o = RasterRow(*out, y);
        const QelByte* c0 = &image(r.BeginX(), y, z, t, 0);
        if (channels == 1) {
            std::memcpy(o, c0, static_cast<std::size_t>(w));
            continue;
        }
        const QelByte* c1 = &image(r.BeginX(), y, z, t, 1);
        const QelByte* c2 = &image(r.BeginX(), y, z, t, 2);
        // Each pixel is written as channel 2, 1, 0, the order CopyPicture reads back.
        for (int i = 0; i < w; ++i, o += 3) o[0] = c2[i], o[1] = c1[i], o[2] = c0[i];
    }
    return out.release();
}

KvImage* QelBoolImageToKvImage(const QelImage<QelBool>& image) {
    const QelRoDRef& r = image.GetRoD();
    CheckDisplayable(r);
    const int channels = image.GetCSz();
    if (channels != 1 && channels != 3)
        throw KvException("No se puede visualizar una imagen con estas dimensiones");
    KvImageOwner out = NewKvImage(r, channels);
    const int z = r.BeginZ(), t = r.BeginT(), stride = out->GetLineSize();
    std::uint8_t* o = out->GetRaster();
    // Rows are written from EndY down, so raster row 0 gets the top picture row, as RasterRow
    // places it. Channels go from the highest down, and the tail of each line up to the stride is
    // filled with zeros.
    for (int y = r.EndY(); y >= r.BeginY(); --y) {
        std::uint8_t* const rowEnd = o + stride;
        for (int x = r.BeginX(); x <= r.EndX(); ++x)
            for (int c = channels - 1; c >= 0; --c) *o++ = image.GetPixel(x, y, z, t, c) ? 255 : 0;
        while (o < rowEnd) *o++ = 0;
    }
    return out.release();
}

KvImage* QelDoubleImageToKvImage(const QelImage<QelReal>& image) {
    // Other channel counts are first reduced with QelNorm, then converted again.
    if (image.GetCSz() != 1 && image.GetCSz() != 3) return QelDoubleImageToKvImage(QelNorm(image));
    return QelByteImageToKvImage(QelMaxcon(image));
}

KvImage* QelImageToKvImage(const QelGenericImage& image) {
    switch (image.GetPixelType()) {
        case QelPixelType::Bool:
            return QelBoolImageToKvImage(image);
        case QelPixelType::Byte:
            return QelByteImageToKvImage(image);
        case QelPixelType::Short:
            return StretchedOrNorm(QelImage<QelShort>(image));
        case QelPixelType::Long:
            return StretchedOrNorm(QelImage<QelLong>(image));
        case QelPixelType::Real:
            return QelDoubleImageToKvImage(image);
        case QelPixelType::Complex:
            throw KvException("No se puede convertir una imagen de tipo Complex a KvImage");
        default:
            // Float and pointer images are not shown.
            KvVerifyFun("0", "display", __LINE__, nullptr);
            // QelDisplay leaves a null result out of its list.
            return nullptr;
    }
}

QelImage<QelByte> QelKvImageToQelImage(const KvImage* image) {
    const KvImage& k = CheckKvImage(image);
    // The whole picture box is copied, from the KvImage's origin over its full width and height.
    return CopyPicture(k, k.GetOrigenX(), k.GetOrigenY(), k.Width(), k.Height());
}

QelImage<QelByte> QelKvImageToQelImage(const KvImage* image, int x0, int y0, int x1, int y1) {
    const KvImage& k = CheckKvImage(image);
    const std::int64_t ox = k.GetOrigenX(), oy = k.GetOrigenY();
    // x1 and y1 are exclusive and the box must lie inside the picture. For example, with origin 0
    // and width 10, x0 = 2 and x1 = 10 copy the 8 columns 2 to 9.
    if (!(x0 < x1) || !(y0 < y1) || !(x0 >= ox) || !(y0 >= oy) || !(x1 <= ox + k.Width()) ||
        !(y1 <= oy + k.Height()))
        throw KvException("QelKvImageToQelImage: Invalid cutting Coordinates");
    return CopyPicture(k, x0, y0, x1 - x0, y1 - y0);
}
