// Specular reflections by flooding downhill from bright seeds: each seed of a one-channel byte
// image grows a region, brightest queued pixel first, while a measure of the region or of its
// rim is followed; the region is kept under a new label (1, 2, ... in the order of acceptance)
// only when the measure says a rim was crossed, and is otherwise given back. The result is a new
// label image on the image's region (0 background) whose raster keeps a one-pixel frame.
//
//   QelReflections            seeds in raster order (regional maxima above 50); the region is
//                             cut where it splits best into a bright and a dark part
//   QelReflections2 .. 5      best-point growth: accepted once the measure has stopped
//                             improving for as many steps as pixels were queued at its best
//   QelReflections6 .. 9      full-size growth up to maxSize pixels, cut at the step whose queued
//                             rim measure was highest
//   QelReflectionsGrowing10   plain region growing by step and seed difference
//
// Only channel 0 is read; QelReflectionsGrowing10 refuses images of more than one channel.
// Some operations print progress lines on the standard output stream. All run on the calling
// thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelReflections(const QelImage<QelByte>& img, int maxDrop, int maxSize);
QelImage<QelLong> QelReflections2(const QelImage<QelByte>& img, double minContrast, int maxSize);
QelImage<QelLong> QelReflections3(const QelImage<QelByte>& img, double minContrast, double minDiff,
                                  int maxSize);
QelImage<QelLong> QelReflections4(const QelImage<QelByte>& img, double minStep, double minDiff,
                                  int maxSize);
QelImage<QelLong> QelReflections5(const QelImage<QelByte>& img, double minContrast, double minDiff,
                                  int maxSize);
QelImage<QelLong> QelReflections6(const QelImage<QelByte>& img, double minContrast, double unused,
                                  int maxSize);
QelImage<QelLong> QelReflections7(const QelImage<QelByte>& img, double minContrast, double unused,
                                  int maxSize);
QelImage<QelLong> QelReflections8(const QelImage<QelByte>& img, double minContrast, double unused,
                                  int maxSize);
QelImage<QelLong> QelReflections9(const QelImage<QelByte>& img, double minStep, double unused,
                                  int maxSize);
QelImage<QelLong> QelReflectionsGrowing10(const QelImage<QelByte>& img, double maxStep,
                                          double maxSeedDiff, int unused);
