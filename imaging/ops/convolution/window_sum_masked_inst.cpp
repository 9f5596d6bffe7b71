// The masked and thresholded neighbourhood sums.
#include "imaging/ops/convolution/window_sum_masked_impl.h"

// Each macro names one explicit instantiation whose result type is QelSumResult<T>. The lines
// below expand them over the header's pixel lists, so those lists decide which types are linked.
#define QEL_INSTANTIATE_SUM_MASKED(T)                                    \
    template QelImage<QelSumResult<T>> QelSumMasked<QelSumResult<T>, T>( \
        const QelImage<T>&, const QelImage<QelBool>&, const QelImage<QelBool>&, QelSumResult<T>)
#define QEL_INSTANTIATE_SUM_THR(T)                                    \
    template QelImage<QelSumResult<T>> QelSumThr<QelSumResult<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SUM_MASKED, QEL_SUM_MASKED_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SUM_THR, QEL_SUM_THR_PIXELS)
