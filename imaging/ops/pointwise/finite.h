// Finiteness tests of double images: whether any pixel of the region is infinite, whether any
// is NaN, whether all are finite. Only the region's pixels are read (not a framed raster's
// margins); each stops at the first pixel that decides and runs on the calling thread. An empty
// region has no infinite and no NaN pixel and is finite.
#pragma once

#include "imaging/core/image.h"

bool QelImageHasInf(const QelImage<QelReal>& a);
bool QelImageHasNaN(const QelImage<QelReal>& a);
bool QelImageIsFinite(const QelImage<QelReal>& a);
