// The exported sub-pixel corner search.
#include "imaging/ops/inspection/chess_grid_impl.h"

// The explicit instantiation of QelFindChessCornerSubPixel for pixel type T, so that other units
// link against it without the template body.
#define QEL_CHESS_CORNER_INSTANTIATE(T)                                             \
    template QelBasePoint<double> QelFindChessCornerSubPixel<T>(const QelImage<T>&, \
                                                                const QelRect&, double)

QEL_FOR_EACH_PIXEL(QEL_CHESS_CORNER_INSTANTIATE, QEL_CHESS_CORNER_PIXELS)
