// Dilation and erosion by structuring-element images. An element is a one-channel bool image
// whose true pixel at b = (bx, by, bz, bt) is one shift; its region is its box, which need not
// hold the origin. Dilation and erosion read the image at p - b (the reflected element),
// Minkowski addition and subtraction at p + b. Channels are independent; bool pixels compare as
// their stored bytes.
//
// Plain forms (QelDilate, QelErode, QelMinAdd, QelMinSub): the result exists where the element's
// whole box fits in the image (its box counts, not its true pixels): on each axis [B + end,
// E + begin] for dilation and erosion, [B - begin, E - end] for addition and subtraction, the
// empty image when that crosses. Each pixel is the scan of the element's true pixels in sweep
// order (x fastest, then y, z, t): the first shift's value starts and only a strictly greater
// (smaller) value replaces it, so for doubles a NaN at the first shift is the result, any other
// NaN is passed over, and of -0 and +0 the one met first is kept. For bool and unsigned char
// images an element with more than twice as many true pixels as runs along x is run by the
// counting classes (CTaskDilateBool, CTaskDilateByte, ...), which for bool write 1 wherever the
// window holds a non-zero byte (erosion: wherever it holds no zero byte) and 0 elsewhere.
// Checks: an element of more than one channel throws "QelDilate: Multichannel structuring
// elements are not allowed" (likewise for the others), before anything else; an element without
// a true pixel then throws the displacement builder's message ("QelDisplacementArray::
// SymmetricFromNonZeroPixels Un elemento estructurante ha de tener como mínimo un pixel" for
// dilation and erosion, "QelDisplacementArray::FromNonZeroPixels ..." for the other two).
//
// Region-keeping forms (QelDilateEx, QelErodeEx, QelMinAddEx, QelMinSubEx): the result keeps the
// input's region. Each pixel starts from its own value when the element holds its origin (the
// origin lies in its region and is true there), else from the input's QelMin (dilation,
// addition) or QelMax (erosion, subtraction) over every pixel and channel, and then folds the
// shifts whose read position exists, in sweep order, as QelMaxInPlace and QelMinInPlace do
// (fold.h): for doubles the dilations never take a NaN, the erosions take a NaN and then any
// later value. An element without a true pixel gives the start value everywhere (an empty input
// then throws QelMin's or QelMax's message). Checks: "QelDilateEx: Multichannel structuring
// elements are not allowed", and likewise.
//
// Source coordinates (QelDilateCoordsEx, QelErodeCoordsEx): the region-keeping dilation or
// erosion of a one-channel image, returning instead of the values a four-channel long image on
// the input's region holding at each pixel the x, y, z and t of the input pixel its extreme
// came from (its own where no shift improved on the start). A strictly better value wins, so
// ties go to the first true pixel in sweep order, and to the pixel itself when the element holds
// its origin; for doubles a NaN never wins a dilation and always wins an erosion (and every
// later value then wins too). Checks, in order: "QelDilateCoordsEx: Multichannel structuring
// elements are not allowed", "QelDilateCoordsEx: It only allows monochannel images" (and the
// QelErodeCoordsEx texts).
#pragma once

#include "imaging/core/image.h"
#include "imaging/ops/morphology/pixels.h"

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilate(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErode(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAdd(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSub(const QelImage<T>& image, const QelImage<QelBool>& element);

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelDilateEx(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelErodeEx(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinAddEx(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<T> QelMinSubEx(const QelImage<T>& image, const QelImage<QelBool>& element);

template <QelPixelOf<QelMorphologyPixels> T>
QelImage<QelLong> QelDilateCoordsEx(const QelImage<T>& image, const QelImage<QelBool>& element);
template <QelPixelOf<QelMorphologyPixels> T>
QelImage<QelLong> QelErodeCoordsEx(const QelImage<T>& image, const QelImage<QelBool>& element);
