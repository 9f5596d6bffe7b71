// Images: a region of definition (which pixels exist) seen over a raster view (where their values
// live). `QelGenericImage` is that pair with the pixel type known only at run time; `QelImage<T>`
// reads the same pair as pixels of type T and adds nothing to its layout.
//
// Images are handles: copying one, assigning it and taking a view (a channel, a range of
// channels, a cut by a region or a box, a frame, a plane, a row) share the region and the pixels.
// Only the constructors that build a raster, the pixel-type conversions and `QelCopy<T>` make
// pixels of their own.
//
// The typed members are compiled once per pixel type (image_inst_*.cpp); only the accessors that
// must inline live here. Loops over many pixels use the sweeps of sweep.h, not the accessors.
//
// Beware of a literal 0 as the third argument of a constructor over a region: it is a value, not
// a null data pointer. Pixels left undefined (a result that tasks will write) are asked for with
// a null pointer of the pixel type: QelImage<T>(rod, csz, QelUndefinedPixels<T>()).
#pragma once

#include <complex>
#include <cstdint>
#include <iosfwd>
#include <type_traits>

#include "imaging/core/pixel_type.h"
#include "imaging/core/raster.h"
#include "imaging/core/region.h"

// A point of the x-y plane. A value type.
template <class T>
struct QelBasePoint2D {
    T x{}, y{};
    friend bool operator==(const QelBasePoint2D&, const QelBasePoint2D&) = default;
};

// The data argument of the constructors that leaves the new pixels undefined.
template <class T>
constexpr const T* QelUndefinedPixels() {
    return nullptr;
}

// Every pixel type but the pointer has pixel access, views and conversions.
template <class T>
concept QelNumericPixel = !std::is_same_v<T, QelPointer>;

class QelGenericImage {
public:
    // The shared empty region over a raster without pixels: one channel of type bool.
    QelGenericImage();
    // A raster over the region's box with csz channels; when data is given, the region's pixels
    // are copied from it in sweep order (channel outermost, then t, z, y, x fastest).
    QelGenericImage(const QelRoDRef& rod, int csz, QelPixelType type, const void* data);
    // The same over the box widened by the frame's margins, which stay undefined. Refuses an
    // empty region.
    QelGenericImage(const QelRoDRef& rod, const QelRect& frame, int csz, QelPixelType type,
                    const void* data);
    // Shares both; nothing is checked.
    QelGenericImage(const QelRoDRef& rod, const QelRaster& raster) : m_RoD(rod), m_Raster(raster) {}
    QelGenericImage(const QelGenericImage& other) = default;
    QelGenericImage& operator=(const QelGenericImage& other);
    // Releases the raster, then the region (the members' order).
    ~QelGenericImage() = default;

    // The typed image over the same region and raster; throws when the raster holds another
    // pixel type.
    operator QelImage<QelBool>() const;
    operator QelImage<QelByte>() const;
    operator QelImage<QelShort>() const;
    operator QelImage<QelLong>() const;
    operator QelImage<QelSReal>() const;
    operator QelImage<QelReal>() const;
    operator QelImage<QelComplex>() const;
    operator QelImage<QelPointer>() const;

    const QelRoDRef& GetRoD() const { return m_RoD; }
    const QelRaster& GetRaster() const { return m_Raster; }
    QelPixelType GetPixelType() const { return m_Raster.GetType(); }
    int GetCSz() const { return m_Raster.GetCSz(); }
    // The start of the pixel block, not the region's first pixel.
    void* GetData() const { return m_Raster.GetData(); }

protected:
    // The region comes first: the plain functions for scripts read an image's bounds through it.
    QelRoDRef m_RoD;
    QelRaster m_Raster;
};

template <class T>
class QelImage : public QelGenericImage {
public:
    using PixelType = T;

    // The shared empty region, one channel, no pixels.
    QelImage();
    // Every pixel of the region, in each of n channels, set to value.
    QelImage(const QelRoDRef& rod, int n, T value);
    // The same over a framed raster; the margin stays undefined.
    QelImage(const QelRoDRef& rod, const QelRect& frame, int n, T value);
    // The region's pixels copied from data in sweep order, or undefined when data is null.
    QelImage(const QelRoDRef& rod, int n, const T* data);
    QelImage(const QelRoDRef& rod, const QelRect& frame, int n, const T* data);
    // A view of an existing raster; throws "Type Error on construction QelImage<...>" when the
    // raster holds another pixel type.
    QelImage(const QelRoDRef& rod, const QelRaster& raster);
    // Over a new box region.
    QelImage(const QelRect& box, int n, const T* data);
    QelImage(const QelRect& box, int n, T value);
    QelImage(const QelImage& other) = default;

    // A number literal of another type is a value, never a data pointer (0 would otherwise be
    // ambiguous between the two).
    template <class V>
    requires(std::is_arithmetic_v<V> && !std::is_same_v<V, T> && QelNumericPixel<T>)
        QelImage(const QelRoDRef& rod, int n, V value)
        : QelImage(rod, n, static_cast<T>(value)) {}
    template <class V>
    requires(std::is_arithmetic_v<V> && !std::is_same_v<V, T> && QelNumericPixel<T>)
        QelImage(const QelRoDRef& rod, const QelRect& frame, int n, V value)
        : QelImage(rod, frame, n, static_cast<T>(value)) {}
    template <class V>
    requires(std::is_arithmetic_v<V> && !std::is_same_v<V, T> && QelNumericPixel<T>)
        QelImage(const QelRect& box, int n, V value)
        : QelImage(box, n, static_cast<T>(value)) {}

    QelImage& operator=(const QelImage& other) {
        QelGenericImage::operator=(other);
        return *this;
    }
    // Makes this image a default-constructed one, releasing its region and pixels.
    void Clean();

    // Unchecked access. The handle's constness does not protect the pixels. The element index is
    // a 32-bit quantity, as every index of a raster is.
    T& operator()(int x, int y, int z, int t, int c) const requires QelNumericPixel<T> {
        const QelSimpleRaster& s = *m_Raster.GetSimpleRaster();
        using U = std::uint32_t;
        const U index =
            ((((U(c) - U(m_Raster.GetMPC())) * U(s.GetTSz()) + (U(t) - U(m_Raster.GetMPT()))) *
                  U(s.GetZSz()) +
              (U(z) - U(m_Raster.GetMPZ()))) *
                 U(s.GetYSz()) +
             (U(y) - U(m_Raster.GetMPY()))) *
                U(s.GetXSz()) +
            (U(x) - U(m_Raster.GetMPX()));
        return static_cast<T*>(s.GetData())[static_cast<std::int32_t>(index)];
    }
    T& operator()(const QelBasePoint<int>& p, int c) const requires QelNumericPixel<T> {
        return (*this)(p.x, p.y, p.z, p.t, c);
    }
    // Plane z = 0, frame t = 0, whatever the region.
    T& operator()(const QelBasePoint2D<int>& p, int c) const requires QelNumericPixel<T> {
        return (*this)(p.x, p.y, 0, 0, c);
    }

    // Checked access: "Pixel coordinates out of image (x,y,z,t,c)" outside the region or the
    // channels.
    T GetPixel(int x, int y, int z, int t, int c) const requires QelNumericPixel<T>;
    T GetPixel(QelBasePoint<int> p, int c) const requires QelNumericPixel<T>;
    void SetPixel(int x, int y, int z, int t, int c, T value) requires QelNumericPixel<T>;
    void SetPixel(QelBasePoint<int> p, int c, T value) requires QelNumericPixel<T>;

    // Every pixel of the region in every channel; pixels of the raster outside the region are
    // untouched.
    void SetPixels(T value);
    // From a buffer of (region's pixels) x (channels) elements in sweep order.
    void SetPixels(const T* data) requires QelNumericPixel<T>;
    // From the other image's pixels at the same coordinates and channels; it must cover them.
    void SetPixels(const QelImage& other) requires QelNumericPixel<T>;

    // Views, sharing this image's pixels.
    QelImage Channel(int c) const requires QelNumericPixel<T>;
    QelImage Channels(int c1, int c2) const requires QelNumericPixel<T>;
    QelImage Cut(const QelRoDRef& rod) const requires QelNumericPixel<T>;
    QelImage Cut(const QelRect& box) const requires QelNumericPixel<T>;
    QelImage Frame(int t) const requires QelNumericPixel<T>;
    QelImage Plane(int z) const requires QelNumericPixel<T>;
    QelImage Row(int y) const requires QelNumericPixel<T>;

    // New images of another pixel type (or of this one: then called explicitly) over the same
    // region, converted pixel by pixel (convert.h has the rules).
    operator QelImage<QelBool>() const requires QelNumericPixel<T>;
    operator QelImage<QelByte>() const requires QelNumericPixel<T>;
    operator QelImage<QelShort>() const requires QelNumericPixel<T>;
    operator QelImage<QelLong>() const requires QelNumericPixel<T>;
    operator QelImage<QelSReal>() const requires QelNumericPixel<T>;
    operator QelImage<QelReal>() const requires QelNumericPixel<T>;
    operator QelImage<QelComplex>() const requires QelNumericPixel<T>;
};

extern template class QelImage<QelBool>;
extern template class QelImage<QelByte>;
extern template class QelImage<QelShort>;
extern template class QelImage<QelLong>;
extern template class QelImage<QelSReal>;
extern template class QelImage<QelReal>;
extern template class QelImage<QelComplex>;
extern template class QelImage<QelPointer>;

// A new image with the same region and channels and a copy of the region's pixels, bit for bit.
template <class T>
QelImage<T> QelCopy(const QelImage<T>& image);

namespace detail {
// A margin of the frame is negative.
bool NegativeFrameP(const QelRect& margins);
// Throws the messages of adding a frame: the empty image first, then a negative margin.
void CheckAddFrame(const QelRoDRef& rod, const QelRect& margins);

// The framed copy: a new raster over the image's box grown by the margins, holding the image's
// pixels at their coordinates and value in the added band, every channel, seen through the
// image's own region. Checked as CheckAddFrame checks.
template <class T>
QelImage<T> FramedCopy(const QelImage<T>& image, const QelRect& margins, T value) {
    CheckAddFrame(image.GetRoD(), margins);
    QelImage<T> framed(image.GetRoD(), margins, image.GetCSz(), QelUndefinedPixels<T>());
    image.GetRoD().RoD().DrawOutFrame(framed, margins, value);
    framed.SetPixels(image);
    return framed;
}
}  // namespace detail

// Empty images by name: default-constructed ones.
QelImage<QelBool> QelNullImageBool();
QelImage<QelByte> QelNullImageByte();
QelImage<QelShort> QelNullImageShort();
QelImage<QelLong> QelNullImageLong();
QelImage<QelSReal> QelNullImageSReal();
QelImage<QelReal> QelNullImageReal();
QelImage<QelComplex> QelNullImageComplex();
QelImage<QelPointer> QelNullImagePointer();

// Plain functions for scripts.
int QelGenericImagePixelType(const QelGenericImage& image);
int QelGenericImageCSz(const QelGenericImage& image);
// Shares the image's region (one more reference, released by the receiver).
QelRoDRef QelGenericImageRoD(const QelGenericImage& image);
void* QelGenericImageGetData(const QelGenericImage& image);
int QelGenericImageBeginX(const QelGenericImage& image);
int QelGenericImageBeginY(const QelGenericImage& image);
int QelGenericImageBeginZ(const QelGenericImage& image);
int QelGenericImageBeginT(const QelGenericImage& image);
int QelGenericImageEndX(const QelGenericImage& image);
int QelGenericImageEndY(const QelGenericImage& image);
int QelGenericImageEndZ(const QelGenericImage& image);
int QelGenericImageEndT(const QelGenericImage& image);
int QelGenericImageNPixels(const QelGenericImage& image);
// The value comes first; the check and message are SetPixel's.
template <class T>
void MvlSetPixel(T value, QelImage<T>& image, int x, int y, int z, int t, int c);
template <class T>
bool MvlInP(const QelImage<T>& image, int x, int y, int z, int t);

// "<ImByte:" address, the region ("(0,0)-(639,479)", "[3,7]", ... or "RoD Shape unknown"),
// "C" channels ">".
std::ostream& QelGenericImagePrint(std::ostream& os, const QelGenericImage& image);
std::ostream& operator<<(std::ostream& os, const QelGenericImage& image);
