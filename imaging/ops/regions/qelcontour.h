// Contours of the true pixels of a bool image, their curvature and their defects, and drawing
// them into images. Contours lie in the x-y plane (y grows downwards): each is a closed list of
// pixel points in tracing order, outer boundaries clockwise on the screen with the background
// on the left, each hole a contour of its own traced around it. A one-pixel-wide line is traced
// out and back. Contours come in the scan order of their start pixels; every contour has at
// least one point.
//
// The curvature of a point is the signed angle between the longest straight stretches (up to 50
// points, no point farther than `distance` from the chord) that end and start at it: convex
// turns of an outer boundary positive, concave ones negative. Window measures take the n points
// on either side of each point, wrapping around the contour.
#pragma once

#include "imaging/core/circular_list.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "services/kernel/simple_list.h"

class QelContour : public KvSimpleCircularDblList<QelBasePoint2D<int>> {
public:
    QelContour();
    QelContour(const QelContour& other);
    QelContour(QelContour&& other) noexcept;
    QelContour& operator=(const QelContour&) = default;
    QelContour& operator=(QelContour&&) = default;
    ~QelContour();
};

class QelContourCurvature : public KvSimpleCircularDblList<QelPointCurvature> {
public:
    QelContourCurvature();
    QelContourCurvature(const QelContourCurvature& other);
    QelContourCurvature(QelContourCurvature&& other) noexcept;
    QelContourCurvature& operator=(const QelContourCurvature&) = default;
    QelContourCurvature& operator=(QelContourCurvature&&) = default;
    ~QelContourCurvature();
};

// Every contour of the image's true pixels (channel 0). An empty region is refused by the work
// raster: "QelRaster: It is not allowed create a framed raster with an empty RoD".
KvSimpleList<QelContour> QelCalcContour(const QelImage<QelBool>& image);

// One channel on the image's region: true at the contour points.
QelImage<QelBool> QelContourImage(const QelImage<QelBool>& image);

// The curvature of every point, with its window measures over n points each way; every point
// marked. One point: 2 pi; two points: pi each. An empty contour is reported through the
// verification box and gives an empty result.
QelContourCurvature QelCalcContourCurvature(const QelContour& contour, double distance, int n);
KvSimpleList<QelContourCurvature> QelCalcContourCurvature(const KvSimpleList<QelContour>& contours,
                                                          double distance, int n);

// One channel of doubles on the image's region: 0, and at each contour point one measure of it
// (where contours pass a pixel more than once, the last passage's).
QelImage<QelReal> QelContourCurvatureImage(const QelImage<QelBool>& image, double distance, int n);
QelImage<QelReal> QelContourMinCurvatureImage(const QelImage<QelBool>& image, double distance,
                                              int n);
QelImage<QelReal> QelContourMaxCurvatureImage(const QelImage<QelBool>& image, double distance,
                                              int n);
QelImage<QelReal> QelContourCurvatureStdDeviationImage(const QelImage<QelBool>& image,
                                                       double distance, int n);
QelImage<QelReal> QelContourCurvatureLateralMinDifferenceImage(const QelImage<QelBool>& image,
                                                               double distance, int n);

// Writes one measure of every point at (x, y, 0, 0, channel) through the checked setter, which
// throws "Pixel coordinates out of image (%d,%d,%d,%d,%d)" for a point outside (points written
// before stay written).
void QelDrawContourCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                             int channel);
void QelDrawContourCurvature(QelImage<QelReal>& image,
                             const KvSimpleList<QelContourCurvature>& contours, int channel);
void QelDrawContourMinCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                                int channel);
void QelDrawContourMinCurvature(QelImage<QelReal>& image,
                                const KvSimpleList<QelContourCurvature>& contours, int channel);
void QelDrawContourMaxCurvature(QelImage<QelReal>& image, const QelContourCurvature& contour,
                                int channel);
void QelDrawContourMaxCurvature(QelImage<QelReal>& image,
                                const KvSimpleList<QelContourCurvature>& contours, int channel);
void QelDrawContourCurvatureStdDeviation(QelImage<QelReal>& image,
                                         const QelContourCurvature& contour, int channel);
void QelDrawContourCurvatureStdDeviation(QelImage<QelReal>& image,
                                         const KvSimpleList<QelContourCurvature>& contours,
                                         int channel);
void QelDrawContourCurvatureLateralMinDifference(QelImage<QelReal>& image,
                                                 const QelContourCurvature& contour, int channel);
void QelDrawContourCurvatureLateralMinDifference(QelImage<QelReal>& image,
                                                 const KvSimpleList<QelContourCurvature>& contours,
                                                 int channel);

// True where convex and concave turns meet: the contour points whose window (distance 2, ten
// points each way) holds a curvature <= -0.2 and one >= 0.2.
QelImage<QelBool> QelContourDefects(const QelImage<QelBool>& image);

#define QEL_CONTOUR_DRAW_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelContourDrawPixels = QelPixelList<QEL_CONTOUR_DRAW_PIXELS>;

// Sets every point (QelDrawContourMarket: every marked point) to the value at (x, y, 0, 0,
// channel), through the checked setter.
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const QelContour& contour, T value, int channel);
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const KvSimpleList<QelContour>& contours, T value,
                    int channel);
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const QelContourCurvature& contour, T value, int channel);
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContour(QelImage<T>& image, const KvSimpleList<QelContourCurvature>& contours, T value,
                    int channel);
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContourMarket(QelImage<T>& image, const QelContourCurvature& contour, T value,
                          int channel);
template <QelPixelOf<QelContourDrawPixels> T>
void QelDrawContourMarket(QelImage<T>& image, const KvSimpleList<QelContourCurvature>& contours,
                          T value, int channel);
