/*
 * Implements the untyped image, a region of definition paired with a raster of some pixel type and
 * channel count. The constructors build the raster from the region, with or without a frame, and
 * copy caller pixels in run by run. Conversion operators turn it into each typed image, and plain
 * functions expose each getter one value at a time. The file also holds printing and the checks
 * behind adding a frame.
 */
#include "imaging/core/image.h"

#include "imaging/core/image_impl.h"

#include <cstring>
#include <ostream>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace detail {

// data holds the region's pixels packed in sweep order. Each run spans from its first to its last
// pixel inclusive, hence the added pixSz: 5 pixels of 8 bytes give 32 + 8 = 40 bytes.
void CopyIn(const QelRoDRef& rod, const QelRaster& raster, const void* data) {
    const auto* next = static_cast<const unsigned char*>(data);
    const int pixSz = raster.GetPixSz();
    for (QelGenericSweep1 s(rod, raster); s.GetStart1(); s.Next()) {
        const auto* start = static_cast<const unsigned char*>(s.GetStart1());
        const std::size_t bytes = static_cast<const unsigned char*>(s.GetEnd1()) - start + pixSz;
        std::memcpy(s.GetStart1(), next, bytes);
        next += bytes;
    }
}

// Copies each run of the region from one raster to the other. memmove keeps the copy correct even
// where the two runs overlap.
void CopyRuns(const QelRoDRef& rod, const QelRaster& to, const QelRaster& from) {
    const int pixSz = to.GetPixSz();
    for (QelGenericSweep2 s(rod, to, from); s.GetStart1(); s.Next()) {
        const auto* start = static_cast<const unsigned char*>(s.GetStart1());
        const std::size_t bytes = static_cast<const unsigned char*>(s.GetEnd1()) - start + pixSz;
        std::memmove(s.GetStart1(), s.GetStart2(), bytes);
    }
}

// Reports all five coordinates of the pixel that was asked for.
void ThrowOutOfImage(int x, int y, int z, int t, int c) {
    throw KvException("Pixel coordinates out of image (%d,%d,%d,%d,%d)", x, y, z, t, c);
}

}  // namespace detail

// A default image has the empty region and a one-channel bool raster built on it.
QelGenericImage::QelGenericImage()
    : m_RoD(QelEmptyRoD), m_Raster(QelEmptyRoD.RoD(), 1, QelPixelType::Bool) {}

QelGenericImage::QelGenericImage(const QelRoDRef& rod, int csz, QelPixelType type, const void* data)
    : m_RoD(rod), m_Raster(rod.RoD(), csz, type) {
    // With null data the pixels stay as the raster made them; the TIFF reader relies on this and
    // fills them afterwards.
    if (data) detail::CopyIn(m_RoD, m_Raster, data);
}

// The frame gives the raster margins around the region, while only the region's pixels are copied
// in.
QelGenericImage::QelGenericImage(const QelRoDRef& rod, const QelRect& frame, int csz,
                                 QelPixelType type, const void* data)
    : m_RoD(rod), m_Raster(rod.RoD(), frame, csz, type) {
    if (data) detail::CopyIn(m_RoD, m_Raster, data);
}

QelGenericImage& QelGenericImage::operator=(const QelGenericImage& other) {
    // Self-assignment returns at once; otherwise the raster is assigned before the region.
    if (this == &other) return *this;
    m_Raster = other.m_Raster;
    m_RoD = other.m_RoD;
    return *this;
}

// Each conversion builds the typed image from this image's region and raster.
QelGenericImage::operator QelImage<QelBool>() const {
    return QelImage<QelBool>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelByte>() const {
    return QelImage<QelByte>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelShort>() const {
    return QelImage<QelShort>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelLong>() const {
    return QelImage<QelLong>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelSReal>() const {
    return QelImage<QelSReal>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelReal>() const {
    return QelImage<QelReal>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelComplex>() const {
    return QelImage<QelComplex>(m_RoD, m_Raster);
}
QelGenericImage::operator QelImage<QelPointer>() const {
    return QelImage<QelPointer>(m_RoD, m_Raster);
}

// Each null image is the typed image's default construction.
QelImage<QelBool> QelNullImageBool() {
    return {};
}
QelImage<QelByte> QelNullImageByte() {
    return {};
}
QelImage<QelShort> QelNullImageShort() {
    return {};
}
QelImage<QelLong> QelNullImageLong() {
    return {};
}
QelImage<QelSReal> QelNullImageSReal() {
    return {};
}
QelImage<QelReal> QelNullImageReal() {
    return {};
}
QelImage<QelComplex> QelNullImageComplex() {
    return {};
}
QelImage<QelPointer> QelNullImagePointer() {
    return {};
}

// The pixel type is returned as its enum code.
int QelGenericImagePixelType(const QelGenericImage& image) {
    return static_cast<int>(image.GetPixelType());
}
int QelGenericImageCSz(const QelGenericImage& image) {
    return image.GetCSz();
}
QelRoDRef QelGenericImageRoD(const QelGenericImage& image) {
    return image.GetRoD();
}
void* QelGenericImageGetData(const QelGenericImage& image) {
    return image.GetData();
}
int QelGenericImageBeginX(const QelGenericImage& image) {
    return image.GetRoD().BeginX();
}
int QelGenericImageBeginY(const QelGenericImage& image) {
    return image.GetRoD().BeginY();
}
int QelGenericImageBeginZ(const QelGenericImage& image) {
    return image.GetRoD().BeginZ();
}
int QelGenericImageBeginT(const QelGenericImage& image) {
    return image.GetRoD().BeginT();
}
int QelGenericImageEndX(const QelGenericImage& image) {
    return image.GetRoD().EndX();
}
int QelGenericImageEndY(const QelGenericImage& image) {
    return image.GetRoD().EndY();
}
int QelGenericImageEndZ(const QelGenericImage& image) {
    return image.GetRoD().EndZ();
}
int QelGenericImageEndT(const QelGenericImage& image) {
    return image.GetRoD().EndT();
}
// Pixel count of the region, as NPixels computes it.
int QelGenericImageNPixels(const QelGenericImage& image) {
    return image.GetRoD().NPixels();
}

// Prints "<Im", the type name, ':' and the object's address, then the box or "RoD Shape unknown",
// and finally 'C' with the channel count and '>'.
std::ostream& QelGenericImagePrint(std::ostream& os, const QelGenericImage& image) {
    os << "<Im" << QelPixelTypeName(image.GetPixelType()) << ':'
       << static_cast<const void*>(&image);
    const QelRegionOfDefinition& rod = image.GetRoD().RoD();
    if (!QelIsRoDRect(rod)) {
        os << "RoD Shape unknown";
    } else {
        // The form shows the axes up to the highest one with a non-zero bound.
        const QelRect b = rod.Rect();
        // Axes are trimmed from the top: (0,0,0,0)-(9,0,0,0) prints [0,9], and (0,0,1,0)-(3,2,1,0)
        // prints (0,0,1)-(3,2,1).
        if (b.BeginT != 0 || b.EndT != 0)
            os << '(' << b.BeginX << ',' << b.BeginY << ',' << b.BeginZ << ',' << b.BeginT << ")-("
               << b.EndX << ',' << b.EndY << ',' << b.EndZ << ',' << b.EndT << ')';
        else if (b.BeginZ != 0 || b.EndZ != 0)
            os << '(' << b.BeginX << ',' << b.BeginY << ',' << b.BeginZ << ")-(" << b.EndX << ','
               << b.EndY << ',' << b.EndZ << ')';
        else if (b.BeginY != 0 || b.EndY != 0)
            os << '(' << b.BeginX << ',' << b.BeginY << ")-(" << b.EndX << ',' << b.EndY << ')';
        else
            os << '[' << b.BeginX << ',' << b.EndX << ']';
    }
    return os << 'C' << image.GetCSz() << '>';
}

std::ostream& operator<<(std::ostream& os, const QelGenericImage& image) {
    return QelGenericImagePrint(os, image);
}

namespace detail {

// True if any of the eight margins is negative; zero margins pass.
bool NegativeFrameP(const QelRect& m) {
    return m.BeginX < 0 || m.BeginY < 0 || m.BeginZ < 0 || m.BeginT < 0 || m.EndX < 0 ||
           m.EndY < 0 || m.EndZ < 0 || m.EndT < 0;
}

// Throws for an empty region first, then for any negative margin; a frame of all zeros is
// accepted.
void CheckAddFrame(const QelRoDRef& rod, const QelRect& margins) {
    if (rod.EmptyP())
        throw KvException("QelAddFrame: It is not allowed add a frame to an empty image");
    if (NegativeFrameP(margins))
        throw KvException("QelAddFrame: It is not allowed add a negative frame to an image");
}

}  // namespace detail
