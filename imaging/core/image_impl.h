// The typed image's members, compiled once per pixel type by the image_inst_*.cpp files.
// Nothing else includes this file.
#pragma once

#include <algorithm>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace detail {

// The pixel-type name in the construction message.
template <class T>
constexpr const char* ImageTypeName() {
    // Indexed by the pixel type's number, so entry i must name the type numbered i; the array is
    // sized by the type count, one name for each type.
    constexpr const char* names[QelPixelTypeCount] = {"QelBool",    "QelByte",   "QelShort",
                                                      "QelLong",    "QelSReal",  "QelReal",
                                                      "QelComplex", "QelPointer"};
    return names[static_cast<int>(QelPixelTypeOf<T>)];
}

// Run-by-run helpers shared by every pixel type (image.cpp): the region's pixels of the raster
// taken from data in sweep order, or from another raster (run by run, as bytes).
void CopyIn(const QelRoDRef& rod, const QelRaster& raster, const void* data);
void CopyRuns(const QelRoDRef& rod, const QelRaster& to, const QelRaster& from);
[[noreturn]] void ThrowOutOfImage(int x, int y, int z, int t, int c);

// Every pixel of the region over the raster, in the raster's channels, set to value.
template <class T>
void FillRuns(const QelRoDRef& rod, const QelRaster& raster, T value) {
    // The sweep yields one run of consecutive pixels per step and a null start once the region is
    // done. GetEnd1 is the run's last element, not one past it, hence the + 1: a run from x = 2 to
    // x = 5 fills 4 elements.
    for (QelGenericSweep1 s(rod, raster); s.GetStart1(); s.Next())
        std::fill(static_cast<T*>(s.GetStart1()), static_cast<T*>(s.GetEnd1()) + 1, value);
}

// A new image of type U over the image's region and channels, converted pixel by pixel.
template <class U, class T>
QelImage<U> ConvertImage(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    // Built with undefined pixels. Only the region's pixels are written below, so raster pixels
    // that the region leaves out stay undefined.
    QelImage<U> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<U>());
    // Walks the one region over both rasters together, giving matching runs in the result and in
    // the source.
    for (QelGenericSweep2 s(image.GetRoD(), result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        U* out = static_cast<U*>(s.GetStart1());
        U* const end = static_cast<U*>(s.GetEnd1());
        const S* in = static_cast<const S*>(s.GetStart2());
        // The end is inclusive, hence <=; in advances with out, so each output pixel takes the
        // source pixel at the same place.
        for (; out <= end; ++out, ++in) *out = QelConvertPixel<U>(*in);
    }
    return result;
}

}  // namespace detail

template <class T>
QelImage<T>::QelImage() : QelGenericImage(QelEmptyRoD, 1, QelPixelTypeOf<T>, nullptr) {}

// The base leaves the pixels undefined (null data), then SetPixels fills the region only. For the
// framed constructor that is why the margin stays undefined.
template <class T>
QelImage<T>::QelImage(const QelRoDRef& rod, int n, T value)
    : QelGenericImage(rod, n, QelPixelTypeOf<T>, nullptr) {
    SetPixels(value);
}

template <class T>
QelImage<T>::QelImage(const QelRoDRef& rod, const QelRect& frame, int n, T value)
    : QelGenericImage(rod, frame, n, QelPixelTypeOf<T>, nullptr) {
    SetPixels(value);
}

// A null data pointer gives undefined pixels; any other pointer is copied from in sweep order by
// the base.
template <class T>
QelImage<T>::QelImage(const QelRoDRef& rod, int n, const T* data)
    : QelGenericImage(rod, n, QelPixelTypeOf<T>, data) {}

template <class T>
QelImage<T>::QelImage(const QelRoDRef& rod, const QelRect& frame, int n, const T* data)
    : QelGenericImage(rod, frame, n, QelPixelTypeOf<T>, data) {}

// Only the pixel type is checked; whether the raster covers the region is not.
template <class T>
QelImage<T>::QelImage(const QelRoDRef& rod, const QelRaster& raster)
    : QelGenericImage(rod, raster) {
    // The base's references are given back by the unwinding.
    if (raster.GetType() != QelPixelTypeOf<T>)
        throw KvException("Type Error on construction QelImage<%s>", detail::ImageTypeName<T>());
}

template <class T>
QelImage<T>::QelImage(const QelRect& box, int n, const T* data)
    : QelImage(QelRoDRef(box), n, data) {}

template <class T>
QelImage<T>::QelImage(const QelRect& box, int n, T value) : QelImage(QelRoDRef(box), n, value) {}

// Assigns a fresh default image. Other images sharing the old region or pixels keep them.
template <class T>
void QelImage<T>::Clean() {
    *this = QelImage();
}

template <class T>
T QelImage<T>::GetPixel(int x, int y, int z, int t, int c) const requires QelNumericPixel<T> {
    // Membership is the region's, not the raster's. A pixel in a frame's margin exists in memory
    // but is still refused here.
    if (!m_RoD.InP(x, y, z, t) || c < 0 || c >= GetCSz()) detail::ThrowOutOfImage(x, y, z, t, c);
    return (*this)(x, y, z, t, c);
}

template <class T>
T QelImage<T>::GetPixel(QelBasePoint<int> p, int c) const requires QelNumericPixel<T> {
    return GetPixel(p.x, p.y, p.z, p.t, c);
}

template <class T>
void QelImage<T>::SetPixel(int x, int y, int z, int t, int c, T value) requires QelNumericPixel<T> {
    // The same check as GetPixel, so a write never lands outside the region or past the last
    // channel.
    if (!m_RoD.InP(x, y, z, t) || c < 0 || c >= GetCSz()) detail::ThrowOutOfImage(x, y, z, t, c);
    (*this)(x, y, z, t, c) = value;
}

template <class T>
void QelImage<T>::SetPixel(QelBasePoint<int> p, int c, T value) requires QelNumericPixel<T> {
    SetPixel(p.x, p.y, p.z, p.t, c, value);
}

template <class T>
void QelImage<T>::SetPixels(T value) {
    // Carries no pixel-type requirement, so pointer images can be filled too.
    detail::FillRuns(m_RoD, m_Raster, value);
}

template <class T>
void QelImage<T>::SetPixels(const T* data) requires QelNumericPixel<T> {
    detail::CopyIn(m_RoD, m_Raster, data);
}

template <class T>
void QelImage<T>::SetPixels(const QelImage& other) requires QelNumericPixel<T> {
    // Sweeps this image's region and reads the other raster at the same coordinates. The signature
    // makes both rasters the same pixel type, so the byte copy is sound.
    detail::CopyRuns(m_RoD, m_Raster, other.m_Raster);
}

template <class T>
QelImage<T> QelImage<T>::Channel(int c) const requires QelNumericPixel<T> {
    // Checked before the view is built. QelRaster(m_Raster, c, 1) shares the pixels and starts at
    // channel c, one channel wide: Channel(2) of a 3-channel image sees the last channel.
    if (c < 0 || c >= GetCSz())
        throw KvException("QelImage<PixT>::Channel: channel %d out of image", c);
    return QelImage(m_RoD, QelRaster(m_Raster, c, 1));
}

template <class T>
QelImage<T> QelImage<T>::Channels(int c1, int c2) const requires QelNumericPixel<T> {
    if (c1 < 0) throw KvException("QelImage<PixT>::Channels: channel %d out of image", c1);
    if (c2 >= GetCSz()) throw KvException("QelImage<PixT>::Channels: channel %d out of image", c2);
    // Both bounds are inclusive, so the width is c2 - c1 + 1: Channels(1, 2) of a 4-channel image
    // holds 2 channels. Channels(2, 1) is refused.
    if (c1 > c2)
        throw KvException("QelImage<PixT>::Channels: empty channels interval [%d,%d]", c1, c2);
    return QelImage(m_RoD, QelRaster(m_Raster, c1, c2 - c1 + 1));
}

template <class T>
QelImage<T> QelImage<T>::Cut(const QelRoDRef& rod) const requires QelNumericPixel<T> {
    // The raster is shared unchanged; only the region shrinks to the intersection. A cut therefore
    // never reaches pixels outside this image's region, even where the raster holds them.
    return QelImage(QelRoDRef(m_RoD.RoD().Intersection(rod.RoD())), m_Raster);
}

template <class T>
QelImage<T> QelImage<T>::Cut(const QelRect& box) const requires QelNumericPixel<T> {
    return Cut(QelRoDRef(box));
}

template <class T>
QelImage<T> QelImage<T>::Frame(int t) const requires QelNumericPixel<T> {
    const QelRegionOfDefinition& r = m_RoD.RoD();
    // A box of the region's x, y and z bounds at the single frame t. Cut intersects it with the
    // region, so the region's shape within that frame is kept.
    return Cut(QelRect{r.BeginX(), r.BeginY(), r.BeginZ(), t, r.EndX(), r.EndY(), r.EndZ(), t});
}

template <class T>
QelImage<T> QelImage<T>::Plane(int z) const requires QelNumericPixel<T> {
    const QelRegionOfDefinition& r = m_RoD.RoD();
    return Cut(QelRect{r.BeginX(), r.BeginY(), z, r.BeginT(), r.EndX(), r.EndY(), z, r.EndT()});
}

template <class T>
QelImage<T> QelImage<T>::Row(int y) const requires QelNumericPixel<T> {
    const QelRegionOfDefinition& r = m_RoD.RoD();
    return Cut(QelRect{r.BeginX(), y, r.BeginZ(), r.BeginT(), r.EndX(), y, r.EndZ(), r.EndT()});
}

template <class T>
QelImage<T>::operator QelImage<QelBool>() const requires QelNumericPixel<T> {
    // Each conversion gets a raster of its own; the source is only read.
    return detail::ConvertImage<QelBool>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelByte>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelByte>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelShort>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelShort>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelLong>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelLong>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelSReal>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelSReal>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelReal>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelReal>(*this);
}
template <class T>
QelImage<T>::operator QelImage<QelComplex>() const requires QelNumericPixel<T> {
    return detail::ConvertImage<QelComplex>(*this);
}

template <class T>
QelImage<T> QelCopy(const QelImage<T>& image) {
    // The new raster is over the region alone, without any frame the source had. Only the region's
    // pixels are copied, so pixels the region leaves out are undefined.
    QelImage<T> result(image.GetRoD(), image.GetCSz(), QelUndefinedPixels<T>());
    detail::CopyRuns(image.GetRoD(), result.GetRaster(), image.GetRaster());
    return result;
}

template <class T>
void MvlSetPixel(T value, QelImage<T>& image, int x, int y, int z, int t, int c) {
    // Only the argument order differs from SetPixel.
    image.SetPixel(x, y, z, t, c, value);
}

template <class T>
bool MvlInP(const QelImage<T>& image, int x, int y, int z, int t) {
    // Tests the region only: the channel is not asked for and not checked.
    return image.GetRoD().InP(x, y, z, t);
}

// Everything a numeric pixel type exports; the pointer type has the class and QelCopy only.
#define QEL_INSTANTIATE_IMAGE(T)                                            \
    template class QelImage<T>;                                             \
    template QelImage<T> QelCopy<T>(const QelImage<T>&);                    \
    template void MvlSetPixel<T>(T, QelImage<T>&, int, int, int, int, int); \
    template bool MvlInP<T>(const QelImage<T>&, int, int, int, int)
