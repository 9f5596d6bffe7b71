// Chamfer distance maps: every pixel of a bool image's region gets the cost of the cheapest chain
// of steps, taken from a small weights image, that leads to its nearest true pixel. The passes
// and the step rules are in chamfer_passes.h.
//
// Weights image: one channel, a region that holds the origin; its pixel at displacement d is a
// step costing the pixel's value: in the two-pass maps p takes the distance of p + d plus the
// step, in the grey-weighted form a path steps from p to p + d (the same for symmetric
// weights). Which pixels are steps: every pixel of byte weights, the pixels >= 0 of long and
// double weights, the pixels > 0.0 in the grey-weighted form; the origin never is. A weights
// image with no step pixel at all is refused by the displacement array.
//
// Results: the bool image's region and channels (each channel a map of its own), on a raster
// widened by the weights' reach whose frame holds the infinity (255, 0x3fffffff, the largest
// double) and stays in the returned raster. Pixels no true pixel reaches hold the infinity.
// Everything here runs on the calling thread.
//
// Refusals: a weights (connectivity) image without the origin or with more than one channel,
// with the operation's message; an empty bool image by the framed raster ("QelRaster: It is not
// allowed create a framed raster with an empty RoD").
#pragma once

#include "imaging/core/image.h"

// Two-pass chamfer maps ("QelDistMap: Dimensions of the pixel distance image are not allowed").
QelImage<QelByte> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelByte>& weights);
QelImage<QelLong> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelLong>& weights);
QelImage<QelReal> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelReal>& weights);

// Shortest paths whose step from p to q costs the weight plus |grey(q) - grey(p)|, over the
// intersection of the two regions, by a smaller-first heap. The frame holds 0.0, which no path
// enters. A grey image with fewer channels than the bool image is refused ("QelDistMap: the grey
// image has fewer channels than the binary image"); channel c of each is read together.
QelImage<QelReal> QelDistMap(const QelImage<QelBool>& in, const QelImage<QelReal>& weights,
                             const QelImage<QelReal>& grey);

// In place on a byte image whose 0 pixels are the sources: the two passes with every weights
// pixel as a step (frame 255), then pixels > erode become 0 and the others 255, the two passes
// again, and pixels < dilate become 255 and the others 0: on a 0/255 image an erosion of the 255
// set by a chamfer ball, then a dilation. The frame is drawn into the image's own raster, which
// must hold the region widened by the weights' reach, else "ErodeDilateByDistMap: the image's
// raster does not hold the frame" before anything is written. An empty image is left alone.
void ErodeDilateByDistMap(QelImage<QelByte>& img, const QelImage<QelByte>& weights, int erode,
                          int dilate);
// The same with unit steps to the 8 neighbours in the x-y plane (a frame of one pixel in x and
// y; "ErodeDilateByDistMap2: the image's raster does not hold the frame").
void ErodeDilateByDistMap2(QelImage<QelByte>& img, int erode, int dilate);
// The same, except that the first threshold keeps a 0 pixel at 255 when it is above erode (only a
// negative erode does that). second plays no part and is not read.
void ErodeDilateByDistMap2(QelImage<QelByte>& img, const QelImage<QelByte>& second, int erode,
                           int dilate);
// For scripts: channel 0 of img copied onto a raster with a one-pixel frame, the one-image
// ErodeDilateByDistMap2 run on the copy, "TIME: " and the seconds it took written on standard
// output, the copy returned (its frame holds 255). img is not changed; second is not read.
QelImage<QelByte> MorvelErodeDilateByDistMap(QelImage<QelByte>& img,
                                             const QelImage<QelByte>& second, int erode,
                                             int dilate);

// The long map laid over the caller's buffer (the region's box widened by the weights' reach,
// in's channels, planar; the caller owns it and must size it), then every row of the region
// replaced by its running sum from the row's first pixel, modulo 2^32. A region that is not a
// box is refused after the map was written: "QelXAccumDistMap only allows rectangular images".
// A null buffer is refused first: "QelXAccumDistMap: the buffer is null".
QelImage<QelLong> QelXAccumDistMap(const QelImage<QelBool>& in, const QelImage<QelLong>& weights,
                                   QelLong* buffer);

// The directional convex hull: for each direction of conn that precedes the origin, in conn's
// raster order, a pixel stays (or becomes) true when it lies between two true pixels on a line
// of that direction, each direction working on the previous one's result. ("QelConvexHull:
// Dimensions of the conectivity image are not allowed".)
QelImage<QelBool> QelConvexHull(const QelImage<QelBool>& in, const QelImage<QelBool>& conn);
