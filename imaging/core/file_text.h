// Text images: a grid of numbers, one image row per line, read into a one-channel double image
// and written with tabs. The reader skips TAB, CR, space and ';', ignores blank lines and takes
// a comma in a number as the decimal mark.
#pragma once

#include "imaging/core/image.h"

QelImage<QelReal> QelReadTxtImage(const char* path);
// Writes the region's first plane; the file is replaced only once it has been written
// completely.
void QelWriteTxtImage(const QelImage<QelReal>& image, const char* path);
