// New byte images composed for looking at results: a bool mask painted in a colour over an
// image (`QelOverlay`), images of any pixel type pasted into one (`QelJointIm`, each at its own
// place; `QelHJointIm`, side by side from x = 0; `QelVJointIm`, one above the other from y = 0),
// and a synthetic sigmoid ramp (`QelSigmoidX`). Channel 0 is red, 1 green and 2 blue. Each
// returns a new image and leaves its inputs unchanged; all run on the calling thread (the byte
// stretch `QelMaxcon` runs its own tasks).
#pragma once

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_OVERLAY_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelOverlayPixels = QelPixelList<QEL_OVERLAY_PIXELS>;

// A three-channel copy of the image (a grey image tripled; other types stretched to bytes by
// `QelMaxcon` first) with (r, g, b) wherever the one-channel mask is true, opaquely or blended
// with the opacity: trunc(p(1 - a) + colour·a). Throws "QelOverlay: it only accepts one o three
// channels image"; a mask of more channels is refused by the painting ("out of channel range").
template <QelPixelOf<QelOverlayPixels> T>
QelImage<QelByte> QelOverlay(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             unsigned char r, unsigned char g, unsigned char b);
template <QelPixelOf<QelOverlayPixels> T>
QelImage<QelByte> QelOverlay(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             unsigned char r, unsigned char g, unsigned char b, double opacity);

// The images of a null-terminated list on a background of (r, g, b) (r alone in grey) over the
// union of their x-y boxes, in list order, later ones on top, the plane z = t = 0 only: three
// channels when any image has three. Bool images give 0 and 255, byte images are pasted as they
// are, the others are stretched by `QelMaxcon` each on its own. Throws "QelJointIm: empty list
// of images", "QelJointIm:: It don't accept images with %d channels" (before anything is
// built) and "No se puede convertir una imagen de tipo Complex a Byte"; a pointer image fails a
// consistency check and is left out.
QelImage<QelByte> QelJointIm(const QelGenericImage* const* images, unsigned char r, unsigned char g,
                             unsigned char b);
// Image i moved to start at x = the sum of the widths before it, keeping its y.
QelImage<QelByte> QelHJointIm(const QelGenericImage* const* images, unsigned char r,
                              unsigned char g, unsigned char b);
// Image i moved to start at y = the sum of the heights before it, keeping its x.
QelImage<QelByte> QelVJointIm(const QelGenericImage* const* images, unsigned char r,
                              unsigned char g, unsigned char b);

// The fixed forms: 2 to 10 images, then the colour as ints of which the low 8 bits are kept.
#define QEL_JOINT_ARGS2 QelGenericImage i0, QelGenericImage i1
#define QEL_JOINT_ARGS3 QEL_JOINT_ARGS2, QelGenericImage i2
#define QEL_JOINT_ARGS4 QEL_JOINT_ARGS3, QelGenericImage i3
#define QEL_JOINT_ARGS5 QEL_JOINT_ARGS4, QelGenericImage i4
#define QEL_JOINT_ARGS6 QEL_JOINT_ARGS5, QelGenericImage i5
#define QEL_JOINT_ARGS7 QEL_JOINT_ARGS6, QelGenericImage i6
#define QEL_JOINT_ARGS8 QEL_JOINT_ARGS7, QelGenericImage i7
#define QEL_JOINT_ARGS9 QEL_JOINT_ARGS8, QelGenericImage i8
#define QEL_JOINT_ARGS10 QEL_JOINT_ARGS9, QelGenericImage i9
#define QEL_JOINT_FORM(NAME, N) QelImage<QelByte> NAME(QEL_JOINT_ARGS##N, int r, int g, int b)
#define QEL_JOINT_FORMS(MACRO, NAME) \
    MACRO(NAME, 2);                  \
    MACRO(NAME, 3);                  \
    MACRO(NAME, 4);                  \
    MACRO(NAME, 5);                  \
    MACRO(NAME, 6);                  \
    MACRO(NAME, 7);                  \
    MACRO(NAME, 8);                  \
    MACRO(NAME, 9);                  \
    MACRO(NAME, 10)
QEL_JOINT_FORMS(QEL_JOINT_FORM, QelJointIm);
QEL_JOINT_FORMS(QEL_JOINT_FORM, QelHJointIm);
QEL_JOINT_FORMS(QEL_JOINT_FORM, QelVJointIm);

// One row on x = x0 .. x1 (y = z = t = 0): 1 / (1 + exp((centre - x)·slope)) + offset. Throws
// "QelSigmoidX: x0 greater than x1".
QelImage<QelReal> QelSigmoidX(double centre, double offset, double slope, int x0, int x1);
// The same ramp laid along the direction angle (radians) on the band of half-width w through the
// origin, between u = x0 and u = x1 along it, 0 elsewhere, on the square (-R, -R)-(R, R) with
// R = max(|x0|, |x1|).
QelImage<QelReal> QelSigmoidX(double centre, double offset, double slope, double angle,
                              double halfWidth, int x0, int x1);
