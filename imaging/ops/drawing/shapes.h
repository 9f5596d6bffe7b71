// Closed shapes drawn with one value into one channel of one x-y plane: circle outlines and
// discs (the midpoint walk), filled ellipses inscribed in a rectangle, polygon outlines and
// filled polygons, and the disc structuring element `QelCircleIm`. Everything runs on the
// calling thread and changes the image in place; what falls outside the region is not drawn.
//
// Circles, discs and ellipses test their pixels against the region (any region kind); polygon
// outlines are the lines of lines.h; the polygon fill writes the spans of the region's box.
//
// Pixel types: bool, unsigned char, short, long, double and complex<double> (no complex
// ellipse). The bool forms store one byte, as the unsigned char forms do.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_SHAPE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
using QelShapePixels = QelPixelList<QEL_SHAPE_PIXELS>;
#define QEL_ELLIPSE_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelEllipsePixels = QelPixelList<QEL_ELLIPSE_PIXELS>;

// The outline of the circle of the midpoint walk (d = 5 - 4r), in the plane (centre.z,
// centre.t). Radius 0 is the centre alone. Throws "QelDrawLine: Out of channel range", then
// "QelDrawCircle: Radius less than zero".
template <QelPixelOf<QelShapePixels> T>
void QelDrawCircle(QelImage<T>& image, const QelBasePoint<int>& centre, int radius,
                   std::type_identity_t<T> value, int channel);
// The disc of the same walk: on every row the widest span the walk reaches. Same messages.
template <QelPixelOf<QelShapePixels> T>
void QelDrawFilledCircle(QelImage<T>& image, const QelBasePoint<int>& centre, int radius,
                         std::type_identity_t<T> value, int channel);

// The ellipse through the centres of the rectangle's edge pixels, border included, in the plane
// of the rectangle's begin. Throws "QelDrawFilledEllipse: Out of channel range" and
// "QelDrawFilledEllipse only draws ellipses on a X-Y plane"; begin y > end y draws nothing.
template <QelPixelOf<QelEllipsePixels> T>
void QelDrawFilledEllipse(QelImage<T>& image, const QelRect& rect, std::type_identity_t<T> value,
                          int channel);

// The closed outline through the n points, the closing edge (last, first) first. Throws
// "QelDrawPolygon: Out of channel range" and "QelDrawPolygon: few points" (n < 3); points of
// other planes are refused by the line that joins them, after the edges before it are drawn.
template <QelPixelOf<QelShapePixels> T>
void QelDrawPolygon(QelImage<T>& image, const QelBasePoint<int>* points, int n,
                    std::type_identity_t<T> value, int channel);
// The outline, then the inside by the even-odd rule over half-open edges (a crossing is its x
// plus 0.5, truncated), spans cut to the region's box. Messages named "QelDrawFilledPolygon".
template <QelPixelOf<QelShapePixels> T>
void QelDrawFilledPolygon(QelImage<T>& image, const QelBasePoint<int>* points, int n,
                          std::type_identity_t<T> value, int channel);

// A new one-channel bool image on (-r, -r)-(r, r), true on the disc of radius r. A negative
// radius throws "QelDrawCircle: Radius less than zero".
QelImage<QelBool> QelCircleIm(int radius);

namespace detail {
// The polygon's edges met by the rows in increasing order. Crossings(y) gives the sorted
// crossings of row y, each trunc(x + 0.5) of its exact x clamped to the int range, from the
// edges whose half-open span min(yi, yj) < y <= max(yi, yj) holds the row; the rows must be
// asked in increasing order, and only the edges that meet a row are looked at.
class PolygonEdges {
public:
    PolygonEdges(const QelBasePoint<int>* points, int n);
    // The rows that meet some edge: First() .. Last().
    std::int64_t First() const { return m_First; }
    std::int64_t Last() const { return m_Last; }
    const std::vector<int>& Crossings(int y);

private:
    struct Edge {
        QelBasePoint<int> p, q;  // the edge from q to p, as the crossing formula reads it
        int low, high;           // min and max of the two y
    };
    struct Active {
        int x;  // the crossing of the last row asked
        std::size_t edge;
    };
    std::vector<Edge> m_Edges;  // by low
    std::size_t m_Next = 0;     // the first edge not yet active
    // The edges that met the last row, in the order of their crossings there: the order changes
    // little from row to row, so an insertion sort puts it right in about one pass.
    std::vector<Active> m_Active;
    std::vector<int> m_Crossings;
    std::int64_t m_First = 0, m_Last = -1;
};
}  // namespace detail
