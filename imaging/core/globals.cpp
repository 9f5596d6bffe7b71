/*
 * Builds the library's constant 3 x 3 images from nine values each, in sweep order, when the
 * library loads, and creates the application object at the same time.
 */
#include "imaging/core/globals.h"

namespace {

// The centre pixel lies at the origin, with one neighbour on each side in x and y.
constexpr QelRect kBox3x3{-1, -1, 0, 0, 1, 1, 0, 0};

// Values given as rows y = -1, 0, 1, each x = -1, 0, 1: the sweep order.
template <class T>
QelImage<T> Mask(const T (&values)[9]) {
    // The values are copied run by run in sweep order into a one-channel generic image, which is
    // then converted to the typed image.
    return QelImage<T>(QelGenericImage(QelRoDRef(kBox3x3), 1, QelPixelTypeOf<T>, values));
}

}  // namespace

const QelImage<QelLong> QelDistL1 = Mask<QelLong>({1, 1, 1, 1, 0, 1, 1, 1, 1});
const QelImage<QelBool> QelCon8 = Mask<QelBool>({1, 1, 1, 1, 0, 1, 1, 1, 1});
const QelImage<QelBool> QelCon4 = Mask<QelBool>({0, 1, 0, 1, 0, 1, 0, 1, 0});
const QelImage<QelLong> QelChamferWeights = Mask<QelLong>({22, 16, 22, 16, 0, 16, 22, 16, 22});
// In the first mask, the top row is 1, the middle row 0 2 0 and the bottom row 2 2 2.
const QelImage<QelByte> QelThinningMasks[8] = {
    Mask<QelByte>({1, 1, 1, 0, 2, 0, 2, 2, 2}), Mask<QelByte>({0, 1, 1, 2, 2, 1, 0, 2, 0}),
    Mask<QelByte>({2, 0, 1, 2, 2, 1, 2, 0, 1}), Mask<QelByte>({0, 2, 0, 2, 2, 1, 0, 1, 1}),
    Mask<QelByte>({2, 2, 2, 0, 2, 0, 1, 1, 1}), Mask<QelByte>({0, 2, 0, 1, 2, 2, 1, 1, 0}),
    Mask<QelByte>({1, 0, 2, 1, 2, 2, 1, 0, 2}), Mask<QelByte>({1, 1, 0, 1, 2, 2, 0, 2, 0}),
};

namespace {
// The constructor's call to InitInstance runs in the constructor, so it is CQelkApp's own version,
// which does nothing.
CQelkApp theQelkApp;
}  // namespace
