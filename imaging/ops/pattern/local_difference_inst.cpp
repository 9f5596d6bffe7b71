// The exported minimum local differences.
#include "imaging/ops/pattern/local_difference_impl.h"

// Repeats the header's definition of this macro token for token, which the preprocessor accepts as
// a redefinition; if the two ever differ, the program is ill-formed, so a change to either must be
// copied to the other.
#define QEL_LOCAL_DIFFERENCE_INSTANTIATE(T)                                                     \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifference<QelLocalDifferenceCost<T>, T>(const QelImage<T>&, const QelImage<T>&, \
                                                        const QelImage<QelBool>&);              \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifferenceMask1<QelLocalDifferenceCost<T>, T>(                                   \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&,                       \
        const QelImage<QelBool>&);                                                              \
    template QelImage<QelLocalDifferenceCost<T>>                                                \
    QelMinLocalDifference<QelLocalDifferenceCost<T>, T>(                                        \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, QelImage<QelLong>&)
// Each pixel type T given to the macro gets explicit instantiations of both QelMinLocalDifference
// overloads and QelMinLocalDifferenceMask1, each with R = QelLocalDifferenceCost<T>.
QEL_FOR_EACH_PIXEL(QEL_LOCAL_DIFFERENCE_INSTANTIATE, QEL_LOCAL_DIFFERENCE_PIXELS)
