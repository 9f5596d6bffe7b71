// Side faces: column by column, a vertical stretch of an image bounded by a fixed sequence of
// horizontal edges of alternating sign, and the texton feature table of a mask.
//
//   QelSegmentSideFace(img, deriv, reach)   a bool image on the intersection of the regions,
//       framed by one false row above and below: each positive deriv value that is the largest
//       within reach + 1 rows above it marks itself up to the most negative value in that
//       window; a new stretch clears the true runs touching it from above and below
//   QelSegmentSideFace2(img, window, minLength, margin)   edges are the vertical extrema of the
//       summed channels' Gaussian derivative beyond +-5 in areas of at least 100 pixels; below
//       every negative edge, five searches of at most `window` rows for P N P N P (a window or
//       margin longer than img's rows acts as one row longer than them, since it can reach no
//       further mark: any int size is taken, without a frame of its height)
//   QelSegmentSideFace3(img, ...)   channel 1's strong, mostly horizontal Gaussian edges; a
//       five-level search below every negative edge pixel scored by the edge strengths under
//       limits on the means between the edges; shows the window "minMax"
//   QelSegmentSideFaceLiso1, QelSegmentSideFaceLiso2, QelSegmentSideFaceRugoso(img)   a marker
//       watershed separates where channel 1 exceeds channel 0 all around a disc of radius 10
//       (label 1) from where it mostly does not (label 2); every band of label 2 between two
//       watershed lines in a column, of an accepted height, is cut at the rows that best
//       separate bright and dark stretches of channel 0 (four cuts, four cuts on edges of
//       channel 0, one cut). Liso1 and Rugoso show a window of seven images
//   QelTextonCharacteristics(points, other, values)   one row (x, y, r, 0, ...) of 11 columns
//       per true pixel of points, in raster order; other and values are not read
//
// Side-face labels (one-channel long images on img's region, 0 where nothing was found):
//   1 inside (from the start row down to the last edge, excluded), 2 the start edge, 3 to 6 the
//   edges found below it, 7 the last edge; Rugoso writes 2, 3 and 4 for its start, cut and end.
// A later find in a column overwrites the codes of earlier ones; nothing is erased.
//
// Reads that would leave the images' rasters count as unmarked (no edge, no band). When img
// does not have three channels the overlays shown are drawn on the channel searched. All run on
// the calling thread; windows are handed to the display server and never waited for.
#pragma once

#include "imaging/core/image.h"

QelImage<QelBool> QelSegmentSideFace(const QelImage<QelByte>& img, const QelImage<QelReal>& deriv,
                                     int reach);
QelImage<QelLong> QelSegmentSideFace2(const QelImage<QelByte>& img, int window, int minLength,
                                      int margin);
QelImage<QelLong> QelSegmentSideFace3(const QelImage<QelByte>& img, int, int, int);
QelImage<QelReal> QelTextonCharacteristics(const QelImage<QelBool>& points,
                                           const QelImage<QelBool>& other,
                                           const QelImage<QelReal>& values);

QelImage<QelLong> QelSegmentSideFaceLiso1(const QelImage<QelByte>& img);
QelImage<QelLong> QelSegmentSideFaceLiso2(const QelImage<QelByte>& img);
QelImage<QelLong> QelSegmentSideFaceRugoso(const QelImage<QelByte>& img);

namespace detail::side_faces {

// The images the searches run over, as the operations make them from img.
struct ScoredEdgeImages {
    QelImage<QelLong> s, y;  // channel 1 as long, and its running column sum
    QelImage<QelReal> df;    // the framed horizontal-edge derivative
};
ScoredEdgeImages MakeScoredEdgeImages(const QelImage<QelByte>& img);
struct BandImages {
    QelImage<QelByte> ch0, ch1, mag;
    QelImage<QelLong> y, markers, w;  // y: ch0's running column sum; w: the watershed
};
BandImages MakeBandImages(const QelImage<QelByte>& img, double sigma);

// The searches over the operators' images, writing codes into `result` (on img's region).

// N and P: the negative and positive edge marks (one channel; rows outside their rasters are
// unmarked).
void SearchEdgeChains(const QelImage<QelBool>& n, const QelImage<QelBool>& p, int window,
                      int minLength, int margin, QelImage<QelLong>& result);
// df: the framed horizontal-edge derivative, y: the running column sum of the summed channel
// (a row above result's region). Pixels of result where df is negative start a search.
void SearchScoredEdges(const QelImage<QelReal>& df, const QelImage<QelLong>& y,
                       QelImage<QelLong>& result);

// The watershed bands of w (-1 lines, 2 the bands) with y the running column sum of channel 0;
// e the edge marks of channel 0 (2 maxima, 1 minima), y2 the running column sum of its squares,
// gy its vertical derivative. Each image must cover w's region (y and y2 a row above it).
void SearchBandsLiso1(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                      QelImage<QelLong>& result);
void SearchBandsLiso2(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                      const QelImage<QelLong>& y2, const QelImage<QelByte>& e,
                      QelImage<QelLong>& result);
void SearchBandsRugoso(const QelImage<QelLong>& w, const QelImage<QelLong>& y,
                       const QelImage<QelReal>& gy, QelImage<QelLong>& result);

}  // namespace detail::side_faces
