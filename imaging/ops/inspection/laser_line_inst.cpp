// The exported laser-line operations: one instantiation of each per pixel type.
#include "imaging/ops/inspection/laser_line_impl.h"

QEL_FOR_EACH_PIXEL(QEL_MAXY_INSTANTIATE, QEL_MAXY_PIXELS)
QEL_FOR_EACH_PIXEL(QEL_COGY_INSTANTIATE, QEL_COGY_PIXELS)
