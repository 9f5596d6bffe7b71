// One field of an interlaced frame: the frame's lines 0, 2, 4, ... (field 0) or 1, 3, 5, ...
// (field 1) as a half-height image; the same with each pair of neighbouring pixels combined
// into one (fields 2 and 3, which keeps the field's aspect ratio); or back at full height with
// every field line written twice (fields 4 and 5). Nothing is interpolated.
//
// Pixel types: bool, unsigned char, short, long and double.
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_FIELD_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelFieldPixels = QelPixelList<QEL_FIELD_PIXELS>;

// The field of a single-plane frame (z and t ranges of one value each), in storage of its own
// and on the frame's first row and column. Rows are counted from the frame's first line.
// Fields 0 and 1 keep the columns; fields 2 and 3 combine columns 2i and 2i + 1 into column i
// (bool: both true; integers: the mean truncated toward zero, long sums wrapping at 32 bits;
// double: the sum times 0.5); fields 4 and 5 keep the frame's region. An empty frame is
// returned as it is.
//
// Frames the plain rule has no answer for: with an odd width, the last column of fields 2 and
// 3 copies the row's last pixel; with an odd height, field 4 writes the frame's last line once
// and field 5 repeats its last odd line in the last row; fields 1, 3 and 5 of a one-row frame
// are refused.
template <QelPixelOf<QelFieldPixels> T>
QelImage<T> QelInterlacedField(const QelImage<T>& image, int field);
