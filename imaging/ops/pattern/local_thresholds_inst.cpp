// The exported local difference thresholds and angle score.
#include "imaging/ops/pattern/local_thresholds_impl.h"

// Explicitly instantiates the templates of local_thresholds_impl.h so callers that see only their
// declarations can link to them. The minimum local difference threshold, its L2 form and the angle
// score are compiled once for each pixel type in QEL_LOCAL_DIFFERENCE_PIXELS. The weighted L2 form
// is compiled for five fixed combinations of result, accumulator and image type.
#define QEL_LOCAL_THRESHOLDS_INSTANTIATE(T)                                              \
    template QelImage<QelBool> QelMinLocalDifferenceThr<QelLocalDifferenceCost<T>, T>(   \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                \
        QelLocalDifferenceCost<T>);                                                      \
    template QelImage<QelBool> QelMinLocalDifferenceL2Thr<QelLocalDifferenceCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                \
        QelLocalDifferenceCost<T>);                                                      \
    template QelImage<QelReal> QelMinLocalDifferenceAngle<T>(                            \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, double)
// QEL_FOR_EACH_PIXEL expands the three-function macro once per listed pixel type, each with
// QelLocalDifferenceCost of that same type as its cost.
QEL_FOR_EACH_PIXEL(QEL_LOCAL_THRESHOLDS_INSTANTIATE, QEL_LOCAL_DIFFERENCE_PIXELS)

#define QEL_LOCAL_WEIGHTED_INSTANTIATE(R, A, T)                    \
    template QelImage<R> QelMinLocalDifferenceL2Weighted<R, A, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, A, A, R, R)
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelByte, QelLong, QelByte);
// Byte images get two weighted forms: a byte result and a long result, both with long weights.
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelByte);
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelShort);
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelLong, QelLong, QelLong);
// Double images are weighted and scored in double throughout.
QEL_LOCAL_WEIGHTED_INSTANTIATE(QelReal, QelReal, QelReal);
