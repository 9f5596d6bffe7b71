/*
 * Instantiates the mask form of QelSmooth-style averaging for each pixel type in
 * QEL_GAUSSIAN_FILTER_PIXELS.
 */
#include "imaging/ops/gaussian/smooth_ex_impl.h"

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SMOOTH_EX_MASK, QEL_GAUSSIAN_FILTER_PIXELS)
