// The display bridge: library images become service images (`KvImage`, services/image/kvimage.h)
// that the display windows show, and back.
//
// `QelImageToKvImage` turns an image of one z and one t plane into a new one- or three-channel
// KvImage named "QelImage" whose origin is the image's (BeginX, BeginY). Unsigned char images
// of one or three channels are copied; bool images give 0 and 255 (one or three channels only);
// short, long and double images of one or three channels are stretched by `QelMaxcon` (one
// minimum and maximum over every channel, so a colour image keeps its balance); any other
// channel count is shown as the `QelNorm` of the channels, stretched. Complex images are
// refused; float and pointer images fail a consistency check and give null.
//
// Library channel 0 is red, 1 green and 2 blue: a KvImage pixel holds them as the bytes 2, 1,
// 0 (blue, green, red), its rows bottom-up. Everything runs on the calling thread.
#pragma once

#include "imaging/core/image.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/image/kvimage.h"

// A new KvImage the caller owns (release it with delete), or null for float and pointer
// images. Throws "No se puede visualizar una imagen con estas dimensiones" for an empty image,
// more than one z or t plane, or a bool image of other than 1 or 3 channels, and "No se puede
// convertir una imagen de tipo Complex a KvImage"; the exceptions of `QelMaxcon` and `QelNorm`
// pass through (an empty short, long or double image is refused by the stretch first).
KvImage* QelImageToKvImage(const QelGenericImage& image);

// The workers by pixel type.
KvImage* QelByteImageToKvImage(const QelImage<QelByte>& image);
KvImage* QelBoolImageToKvImage(const QelImage<QelBool>& image);
KvImage* QelDoubleImageToKvImage(const QelImage<QelReal>& image);

// The whole picture as an unsigned char image on (ox, oy)-(ox + W - 1, oy + H - 1) in the
// plane z = t = 0, with the KvImage's channels.
QelImage<QelByte> QelKvImageToQelImage(const KvImage* image);
// The cut x0 <= x < x1, y0 <= y < y1 in picture coordinates (the origin included). Throws
// "QelKvImageToQelImage: Invalid cutting Coordinates" unless the cut is non-empty and inside.
QelImage<QelByte> QelKvImageToQelImage(const KvImage* image, int x0, int y0, int x1, int y1);

// Display windows ----------------------------------------------------------------------------
//
// Each call builds what it shows, opens one new window named and titled with the title at the
// display side's placement, and detaches from it at once: the window stays for the user, and
// what was shown belongs to the display side. With no display server configured nothing is
// shown and nothing is kept. Conversions are those above; a refused image refuses the whole
// call after what was built is released, and no window opens.

class KvGraphPage;
class KvGraphElement;

// The images of a null-terminated list in one image window (not activated). Float and pointer
// images, which convert to nothing, are left out.
void QelDisplay(const char* title, const QelGenericImage* const* images);
// 1 to 15 images, with a title or titled "Default".
#define QEL_DISPLAY_ARGS1 const QelGenericImage& i0
#define QEL_DISPLAY_ARGS2 QEL_DISPLAY_ARGS1, const QelGenericImage& i1
#define QEL_DISPLAY_ARGS3 QEL_DISPLAY_ARGS2, const QelGenericImage& i2
#define QEL_DISPLAY_ARGS4 QEL_DISPLAY_ARGS3, const QelGenericImage& i3
#define QEL_DISPLAY_ARGS5 QEL_DISPLAY_ARGS4, const QelGenericImage& i4
#define QEL_DISPLAY_ARGS6 QEL_DISPLAY_ARGS5, const QelGenericImage& i5
#define QEL_DISPLAY_ARGS7 QEL_DISPLAY_ARGS6, const QelGenericImage& i6
#define QEL_DISPLAY_ARGS8 QEL_DISPLAY_ARGS7, const QelGenericImage& i7
#define QEL_DISPLAY_ARGS9 QEL_DISPLAY_ARGS8, const QelGenericImage& i8
#define QEL_DISPLAY_ARGS10 QEL_DISPLAY_ARGS9, const QelGenericImage& i9
#define QEL_DISPLAY_ARGS11 QEL_DISPLAY_ARGS10, const QelGenericImage& i10
#define QEL_DISPLAY_ARGS12 QEL_DISPLAY_ARGS11, const QelGenericImage& i11
#define QEL_DISPLAY_ARGS13 QEL_DISPLAY_ARGS12, const QelGenericImage& i12
#define QEL_DISPLAY_ARGS14 QEL_DISPLAY_ARGS13, const QelGenericImage& i13
#define QEL_DISPLAY_ARGS15 QEL_DISPLAY_ARGS14, const QelGenericImage& i14
#define QEL_DISPLAY_NAMES1 i0
#define QEL_DISPLAY_NAMES2 QEL_DISPLAY_NAMES1, i1
#define QEL_DISPLAY_NAMES3 QEL_DISPLAY_NAMES2, i2
#define QEL_DISPLAY_NAMES4 QEL_DISPLAY_NAMES3, i3
#define QEL_DISPLAY_NAMES5 QEL_DISPLAY_NAMES4, i4
#define QEL_DISPLAY_NAMES6 QEL_DISPLAY_NAMES5, i5
#define QEL_DISPLAY_NAMES7 QEL_DISPLAY_NAMES6, i6
#define QEL_DISPLAY_NAMES8 QEL_DISPLAY_NAMES7, i7
#define QEL_DISPLAY_NAMES9 QEL_DISPLAY_NAMES8, i8
#define QEL_DISPLAY_NAMES10 QEL_DISPLAY_NAMES9, i9
#define QEL_DISPLAY_NAMES11 QEL_DISPLAY_NAMES10, i10
#define QEL_DISPLAY_NAMES12 QEL_DISPLAY_NAMES11, i11
#define QEL_DISPLAY_NAMES13 QEL_DISPLAY_NAMES12, i12
#define QEL_DISPLAY_NAMES14 QEL_DISPLAY_NAMES13, i13
#define QEL_DISPLAY_NAMES15 QEL_DISPLAY_NAMES14, i14
#define QEL_DISPLAY_ARITIES(MACRO) \
    MACRO(1);                      \
    MACRO(2);                      \
    MACRO(3);                      \
    MACRO(4);                      \
    MACRO(5);                      \
    MACRO(6);                      \
    MACRO(7);                      \
    MACRO(8);                      \
    MACRO(9);                      \
    MACRO(10);                     \
    MACRO(11);                     \
    MACRO(12);                     \
    MACRO(13);                     \
    MACRO(14);                     \
    MACRO(15)
#define QEL_DECLARE_DISPLAY_FORMS(N)                         \
    void QelDisplay(const char* title, QEL_DISPLAY_ARGS##N); \
    void QelDisplay(QEL_DISPLAY_ARGS##N)
QEL_DISPLAY_ARITIES(QEL_DECLARE_DISPLAY_FORMS);

// The images as the pages "Page 0", "Page 1", ... of a display book (y axis down, coordinates
// hidden), in one window kept to the images' aspect ratio.
void QelDisplay2(const char* title, const QelGenericImage* const* images);
void QelDisplay2(const char* title, const QelGenericImage& image);
void QelDisplay2(const QelGenericImage& image);  // titled "Default"

// Every row of the plane z = t = 0 as a curve (one channel: value against x; two: channel 1
// against channel 0), pens by row through QelPlotLineStyle, in a book with the y axis up and one
// page "Graph" with coordinates shown; the window is activated. Images of other than one or two
// channels and complex images are refused; float and pointer images fail a consistency check
// and leave the page empty.
void QelPlot(const char* title, const QelGenericImage& image);
void QelPlot(const QelGenericImage& image);  // titled "Default plot"

// The two-channel field as red arrows (dx, dy) over the background image, sampled from each
// axis' Begin + step / 2 by step while below its End; zero vectors draw nothing. A step below 1
// is refused: "QelPlotVectorField: el paso ha de ser mayor que cero".
void QelPlotVectorField(const char* title, const QelGenericImage& background,
                        const QelGenericImage& field, int step);
void QelPlotVectorField(const QelGenericImage& background, const QelGenericImage& field,
                        int step);  // titled "Default VectorField"

// A green cross of size 2 at each (x, y) pair of the points' row y = z = t = 0 (channels 0 and
// 1), over the background image.
void QelPlotPoints(const char* title, const QelGenericImage& background,
                   const QelImage<QelReal>& points);
void QelPlotPoints(const QelGenericImage& background,
                   const QelImage<QelReal>& points);  // titled "Default Points"

// The workers: rows of an image as polylines on the page, and the arrows of a field.
template <class T>
void QelPlotImageRows(KvGraphPage* page, const QelImage<T>& image);
template <class T>
void QelPlotVectorArrows(KvGraphPage* page, const QelImage<T>& field, int step);

// Appends a copy of the element to the page; the caller keeps its element.
void QelAddGraphElement(KvGraphPage* page, const KvGraphElement& element);

// The pen of plot row k: width 1, solid, colour by k mod 19 (black, red, green, blue, yellow,
// magenta, cyan, dark red, dark green, dark blue, olive, purple, 0x80FF00, orange, 0x8000FF,
// 0x80FF00 again, 0x00FF80, 0xFF0080, 0xFF8000; colours 0x00BBGGRR).
KvGLineStyle QelPlotLineStyle(int k);
