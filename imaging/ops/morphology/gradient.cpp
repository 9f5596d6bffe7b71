#include "imaging/ops/arith/additive.h"
#include "imaging/ops/morphology/box.h"

QelImage<QelByte> QelMorphGradientRect(const QelImage<QelByte>& image, const QelRect& box) {
    // The erosion first: its check and message come before anything else.
    const QelImage<QelByte> eroded = QelErode(image, box);
    const QelImage<QelByte> dilated = QelDilate(image, box);
    return dilated - eroded;
}

QelImage<QelByte> QelRMGrad(const QelImage<QelByte>& image) {
    return QelMorphGradientRect(image, QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
}
