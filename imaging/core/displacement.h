// Displacement arrays: a structuring element turned into the offsets that reach its pixels from
// any pixel of a target raster, so that an operator's inner loop reads the pixel at p plus each
// entry's offset with one addition per neighbour.
//
// An element pixel at (x, y, z, t) in channel c stands for that displacement in channel c; its
// offset is the target's `Displacement(x, y, z, t, c)`, a signed 64-bit count of pixels (not
// bytes). It depends only on the target's four extents, so one array serves every raster of
// the same extents, whatever its pixel type or memory point. The element's origin is its own
// coordinate (0, 0, 0, 0); its region may lie anywhere around it.
//
// Builders replace the whole content (the storage stays), take the element's pixels in sweep
// order (channel, t, z, y, x ascending) and append, after reserving the worst case. Those that
// need a pixel throw "<qualified name> Un elemento estructurante ha de tener como mínimo un
// pixel" when none was taken, leaving the array empty. `Symmetric` builders describe the
// reflected element, in one of two forms:
//  - per channel: Displacement(-x, -y, -z, -t, c), the channel part keeping its sign;
//  - whole negation: -Displacement(x, y, z, t, c).
//
// The arrays are built on one thread, before any task starts, and then only read.
#pragma once

#include <cstdint>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/core/point_list.h"
#include "imaging/core/raster.h"

// An offset with the displacement vector of its element pixel; always planar (z = t = 0).
struct QelDisplacementVector {
    std::int64_t offset;
    std::int32_t x, y, z, t;
};
// Arrays store vectors planar.
inline QelDisplacementVector QelArrayStored(const QelDisplacementVector& v) {
    return {v.offset, v.x, v.y, 0, 0};
}

// An offset with a copy of its element pixel's value.
template <class T>
struct QelDisplacementValue {
    std::int64_t offset;
    T value;
};

// An offset with the address of its element pixel, valid while the element's pixels live.
template <class T>
struct QelDisplacementAddress {
    std::int64_t offset;
    const T* address;
};

namespace detail {
// What every displacement array offers beyond its builders.
template <class E>
class DisplacementEntries : public QelArray<E> {
public:
    // Keep, in order and in place, the entries whose offset is greater (less) than d.
    void GreaterDisplacements(int d);
    void LessDisplacements(int d);
    // Reorders the entries in the spread-out order (see `detail::QelSpreadOutOrder`): entry i
    // becomes the one at the i-th position of that order. The capacity becomes the count.
    void Disarrange();
};
}  // namespace detail

class QelDisplacementArray : public detail::DisplacementEntries<std::int64_t> {
public:
    // Displacement(x, y, z, t, 0) of every point, in list order.
    void FromPointList(const QelRaster& target, const QelPointList& points);
    // Every pixel of the element's region, whatever its value.
    void FromPixels(const QelRaster& target, const QelImage<QelBool>& element);
    void FromNonZeroPixels(const QelRaster& target, const QelImage<QelBool>& element);
    // Per-channel reflection.
    void SymmetricFromNonZeroPixels(const QelRaster& target, const QelImage<QelBool>& element);
    // For a window moving one pixel right: the true pixels whose right neighbour is false or
    // outside the region (those entering the window) ...
    void FromNonZeroPixelsL2RIn(const QelRaster& target, const QelImage<QelBool>& element);
    // ... and those whose left neighbour is (those leaving it).
    void FromNonZeroPixelsL2ROut(const QelRaster& target, const QelImage<QelBool>& element);
    // The same sets of the reflected element, by whole negation.
    void SymmetricFromNonZeroPixelsL2RIn(const QelRaster& target, const QelImage<QelBool>& element);
    void SymmetricFromNonZeroPixelsL2ROut(const QelRaster& target,
                                          const QelImage<QelBool>& element);
    // The closed path of true pixels around the origin, in the plane z = t = 0 of channel 0:
    // it starts at the first true pixel on the positive x axis and walks clockwise (y grows
    // downwards), taking at each point the first true unvisited neighbour from east onwards.
    void SurroundPath(const QelRaster& target, const QelImage<QelBool>& element);
    // The pixels equal to value (bool, unsigned char, short, long); may give no entry.
    template <class T>
    void FromEqualPixels(const QelRaster& target, const QelImage<T>& element, T value);
    // The same, per-channel reflection.
    template <class T>
    void SymmetricFromEqualPixels(const QelRaster& target, const QelImage<T>& element, T value);
};

class QelDisplacementVectorArray : public detail::DisplacementEntries<QelDisplacementVector> {
public:
    // Displacement(x, y, z, t, c) with the vector (x, y, 0, 0) of each true pixel.
    void FromNonZeroPixels(const QelRaster& target, const QelImage<QelBool>& element);
    // The same offset, unreflected, with the vector (-x, -y, 0, 0): it points from the
    // neighbour back to the pixel.
    void SymmetricFromNonZeroPixels(const QelRaster& target, const QelImage<QelBool>& element);
};

// Offsets with a copy of each element pixel's value. T: bool, unsigned char, short, long,
// float, double. Non-zero excludes not-a-number; the threshold builders keep a pixel unless the
// threshold compares greater (or greater or equal), so a NaN pixel or threshold passes.
template <class T>
class QelDisplacementValueArray : public detail::DisplacementEntries<QelDisplacementValue<T>> {
public:
    void FromPixels(const QelRaster& target, const QelImage<T>& element);
    // Reflected per channel.
    void SymmetricFromPixels(const QelRaster& target, const QelImage<T>& element);
    void FromNonZeroPixels(const QelRaster& target, const QelImage<T>& element);
    void SymmetricFromNonZeroPixels(const QelRaster& target, const QelImage<T>& element);
    void FromGreaterEqPixels(const QelRaster& target, const QelImage<T>& element, T threshold);
    void FromGreaterPixels(const QelRaster& target, const QelImage<T>& element, T threshold);
};

// Offsets with the address of each element pixel: reading an entry gives the pixel's current
// value, while the element's pixels live. Same T as the value arrays.
template <class T>
class QelDisplacementAddressArray : public detail::DisplacementEntries<QelDisplacementAddress<T>> {
public:
    void FromPixels(const QelRaster& target, const QelImage<T>& element);
    // Reflected by whole negation.
    void SymmetricFromPixels(const QelRaster& target, const QelImage<T>& element);
    void FromNonZeroPixels(const QelRaster& target, const QelImage<T>& element);
    void SymmetricFromNonZeroPixels(const QelRaster& target, const QelImage<T>& element);
    void FromGreaterEqPixels(const QelRaster& target, const QelImage<T>& element, T threshold);
};

#define QEL_DISPLACEMENT_EQUAL(Specifier, T)                                                 \
    Specifier template void QelDisplacementArray::FromEqualPixels<T>(const QelRaster&,       \
                                                                     const QelImage<T>&, T); \
    Specifier template void QelDisplacementArray::SymmetricFromEqualPixels<T>(               \
        const QelRaster&, const QelImage<T>&, T)

#define QEL_DISPLACEMENT_PAYLOAD(Specifier, T)                                       \
    Specifier template class QelArray<QelDisplacementValue<T>>;                      \
    Specifier template class QelArray<QelDisplacementAddress<T>>;                    \
    Specifier template class detail::DisplacementEntries<QelDisplacementValue<T>>;   \
    Specifier template class detail::DisplacementEntries<QelDisplacementAddress<T>>; \
    Specifier template class QelDisplacementValueArray<T>;                           \
    Specifier template class QelDisplacementAddressArray<T>

extern template class QelArray<QelDisplacementVector>;
extern template class detail::DisplacementEntries<std::int64_t>;
extern template class detail::DisplacementEntries<QelDisplacementVector>;
QEL_DISPLACEMENT_EQUAL(extern, QelBool);
QEL_DISPLACEMENT_EQUAL(extern, QelByte);
QEL_DISPLACEMENT_EQUAL(extern, QelShort);
QEL_DISPLACEMENT_EQUAL(extern, QelLong);
QEL_DISPLACEMENT_PAYLOAD(extern, QelBool);
QEL_DISPLACEMENT_PAYLOAD(extern, QelByte);
QEL_DISPLACEMENT_PAYLOAD(extern, QelShort);
QEL_DISPLACEMENT_PAYLOAD(extern, QelLong);
QEL_DISPLACEMENT_PAYLOAD(extern, QelSReal);
QEL_DISPLACEMENT_PAYLOAD(extern, QelReal);
