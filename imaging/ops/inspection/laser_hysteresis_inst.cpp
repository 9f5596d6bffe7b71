// The exported hysteresis forms: one instantiation of each per pixel type.
#include "imaging/ops/inspection/laser_hysteresis_impl.h"

QEL_FOR_EACH_PIXEL(QEL_HYSTERESIS_INSTANTIATE, QEL_COGY_PIXELS)
