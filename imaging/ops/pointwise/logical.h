// Logical operators on masks: AND, OR between two bool images (on the intersection of their
// regions; the channel counts must be equal), between a mask and a bool scalar (on the mask's
// region), and NOT. A pixel is true when its byte is nonzero; results hold only the bytes 0
// and 1. They run in parallel on the task pool.
//
// The bitwise operators (bitwise.h) combine bool pixels as bytes instead: a byte 2 with a byte
// 1 gives 1 under && but 0 under &.
#pragma once

#include "imaging/core/image.h"

QelImage<QelBool> operator&&(const QelImage<QelBool>& a, const QelImage<QelBool>& b);
QelImage<QelBool> operator&&(const QelImage<QelBool>& a, bool s);
QelImage<QelBool> operator&&(bool s, const QelImage<QelBool>& a);
QelImage<QelBool> operator||(const QelImage<QelBool>& a, const QelImage<QelBool>& b);
QelImage<QelBool> operator||(const QelImage<QelBool>& a, bool s);
QelImage<QelBool> operator||(bool s, const QelImage<QelBool>& a);
QelImage<QelBool> operator!(const QelImage<QelBool>& a);
