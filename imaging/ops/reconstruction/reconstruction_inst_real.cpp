// The exported reconstructions of double images.
#include "imaging/ops/reconstruction/reconstruction_impl.h"

QEL_INSTANTIATE_RECONS(QelReal);
