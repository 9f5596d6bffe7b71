// The composed byte images of compose.h.
#include "imaging/ops/drawing/compose.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "imaging/ops/arith/imif.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/geometry/channels.h"
#include "imaging/ops/geometry/translate.h"
#include "imaging/ops/pointwise/maxcon.h"
#include "services/kernel/exception.h"

namespace {

// The grey image tripled into red, green and blue.
QelImage<QelByte> Tripled(const QelImage<QelByte>& grey) {
    return QelAppendChannels(grey, grey, grey);
}

// Three channels are kept as they are and one channel is tripled. Two, or four or more, are
// refused before anything is painted.
QelImage<QelByte> OverlayBase(const QelImage<QelByte>& image) {
    if (image.GetCSz() == 3) return QelCopy(image);
    if (image.GetCSz() == 1) return Tripled(image);
    throw KvException("QelOverlay: it only accepts one o three channels image");
}

// The exact-match overload wins over the template below, so byte images reach the overlay without
// the `QelMaxcon` stretch.
QelImage<QelByte> AsBytes(const QelImage<QelByte>& image) {
    return image;
}
template <class T>
QelImage<QelByte> AsBytes(const QelImage<T>& image) {
    return QelMaxcon(image);
}

// The byte image a joint image shows for one of its images; false for a pointer image, which
// fails a consistency check and is left out.
bool JointBytes(const QelGenericImage& image, QelImage<QelByte>& out) {
    // Each image is converted on its own, so two long images with different ranges each fill the
    // byte range separately. Bool maps true to 255 and false to 0.
    switch (image.GetPixelType()) {
        case QelPixelType::Bool:
            out = QelImIf<QelByte>(QelImage<QelBool>(image), 255, 0);
            return true;
        case QelPixelType::Byte:
            out = QelImage<QelByte>(image);
            return true;
        case QelPixelType::Short:
            out = QelMaxcon(QelImage<QelShort>(image));
            return true;
        case QelPixelType::Long:
            out = QelMaxcon(QelImage<QelLong>(image));
            return true;
        case QelPixelType::SReal:
            out = QelMaxcon(QelImage<QelSReal>(image));
            return true;
        case QelPixelType::Real:
            out = QelMaxcon(QelImage<QelReal>(image));
            return true;
        case QelPixelType::Complex:
            throw KvException("No se puede convertir una imagen de tipo Complex a Byte");
        default:
            // Reached for pixel types without a case. After the consistency check, false makes
            // `QelJointIm` skip the image instead of pasting it.
            KvVerifyFun("0", "graphics", __LINE__, nullptr);
            return false;
    }
}

// A null list, or a list whose first entry is null, is refused here. This is what lets
// `QelJointIm` seed its box from images[0].
void CheckList(const QelGenericImage* const* images) {
    if (images == nullptr || images[0] == nullptr)
        throw KvException("QelJointIm: empty list of images");
}

// The list's images moved along x (or y) to follow each other from 0, then joined.
QelImage<QelByte> JointInLine(const QelGenericImage* const* images, bool alongX, unsigned char r,
                              unsigned char g, unsigned char b) {
    CheckList(images);
    std::vector<QelGenericImage> views;
    // `at` is the running start along the axis, kept in 64 bits. For example, x 5..7 is shifted by
    // -5 to 0..2 and `at` becomes 3. Then x -2..1 is shifted by 5 to 3..6 and `at` becomes 7.
    std::int64_t at = 0;
    for (const QelGenericImage* const* p = images; *p != nullptr; ++p) {
        const QelRoDRef& rod = (*p)->GetRoD();
        const int begin = alongX ? rod.BeginX() : rod.BeginY();
        const int end = alongX ? rod.EndX() : rod.EndY();
        const int shift = static_cast<int>(at - begin);
        views.push_back(QelTranslateGeneric(**p, alongX ? shift : 0, alongX ? 0 : shift));
        // The width is summed in 64 bits, so extents near the int limits cannot overflow here.
        at += std::int64_t(end) - begin + 1;
    }
    // Addresses are taken only after `views` has stopped growing, because each push_back may
    // reallocate and move the earlier views.
    std::vector<const QelGenericImage*> list;
    for (const QelGenericImage& v : views) list.push_back(&v);
    list.push_back(nullptr);
    return QelJointIm(list.data(), r, g, b);
}

}  // namespace

template <QelPixelOf<QelOverlayPixels> T>
QelImage<QelByte> QelOverlay(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             unsigned char r, unsigned char g, unsigned char b) {
    QelImage<QelByte> result = OverlayBase(AsBytes(image));
    // The last argument is the channel, so r, g and b land in red, green and blue wherever the
    // mask is true.
    QelDrawMask<QelByte>(result, mask, r, 0);
    QelDrawMask<QelByte>(result, mask, g, 1);
    QelDrawMask<QelByte>(result, mask, b, 2);
    return result;
}

template <QelPixelOf<QelOverlayPixels> T>
QelImage<QelByte> QelOverlay(const QelImage<T>& image, const QelImage<QelBool>& mask,
                             unsigned char r, unsigned char g, unsigned char b, double opacity) {
    QelImage<QelByte> result = OverlayBase(AsBytes(image));
    // The same painting, blended by the opacity in each channel.
    QelDrawMask<QelByte>(result, mask, r, opacity, 0);
    QelDrawMask<QelByte>(result, mask, g, opacity, 1);
    QelDrawMask<QelByte>(result, mask, b, opacity, 2);
    return result;
}

// Explicit instantiations for each type of QEL_OVERLAY_PIXELS. The template bodies live in this
// file, so only these types link.
#define QEL_INSTANTIATE_OVERLAY(T)                                                         \
    template QelImage<QelByte> QelOverlay<T>(const QelImage<T>&, const QelImage<QelBool>&, \
                                             unsigned char, unsigned char, unsigned char); \
    template QelImage<QelByte> QelOverlay<T>(const QelImage<T>&, const QelImage<QelBool>&, \
                                             unsigned char, unsigned char, unsigned char, double)
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_OVERLAY, QEL_OVERLAY_PIXELS)

QelImage<QelByte> QelJointIm(const QelGenericImage* const* images, unsigned char r, unsigned char g,
                             unsigned char b) {
    CheckList(images);
    // `channels` rises to 3 as soon as any image has three. Any other count throws in this first
    // loop, before the result is allocated.
    int channels = 1;
    // The box starts at the first image's x-y extent and is widened by min and max. Its z and t
    // stay 0, so only that plane is built.
    QelRect box{images[0]->GetRoD().BeginX(), images[0]->GetRoD().BeginY(), 0, 0,
                images[0]->GetRoD().EndX(),   images[0]->GetRoD().EndY(),   0, 0};
    for (const QelGenericImage* const* p = images; *p != nullptr; ++p) {
        const int c = (*p)->GetCSz();
        if (c == 3)
            channels = 3;
        else if (c != 1)
            throw KvException("QelJointIm:: It don't accept images with %d channels", c);
        const QelRoDRef& rod = (*p)->GetRoD();
        box.BeginX = std::min(box.BeginX, rod.BeginX());
        box.BeginY = std::min(box.BeginY, rod.BeginY());
        box.EndX = std::max(box.EndX, rod.EndX());
        box.EndY = std::max(box.EndY, rod.EndY());
    }
    // Every channel starts filled with r. In a colour result, channels 1 and 2 are then
    // overwritten with g and b.
    QelImage<QelByte> result(box, channels, r);
    if (channels == 3) {
        result.Channel(1).SetPixels(g);
        result.Channel(2).SetPixels(b);
    }
    for (const QelGenericImage* const* p = images; *p != nullptr; ++p) {
        QelImage<QelByte> bytes;
        if (!JointBytes(**p, bytes)) continue;
        // A grey image pasted into a colour result is tripled so that it shows as grey.
        if (channels == 3 && bytes.GetCSz() == 1) bytes = Tripled(bytes);
        // Each image is pasted at its own coordinates, so later images in the list cover earlier
        // ones where they overlap.
        QelDrawImage<QelByte>(result, bytes, 0);
    }
    return result;
}

QelImage<QelByte> QelHJointIm(const QelGenericImage* const* images, unsigned char r,
                              unsigned char g, unsigned char b) {
    // Side by side along x, each image keeping its y.
    return JointInLine(images, true, r, g, b);
}

QelImage<QelByte> QelVJointIm(const QelGenericImage* const* images, unsigned char r,
                              unsigned char g, unsigned char b) {
    // Stacked along y, each image keeping its x.
    return JointInLine(images, false, r, g, b);
}

#define QEL_JOINT_PTRS2 &i0, &i1
#define QEL_JOINT_PTRS3 QEL_JOINT_PTRS2, &i2
#define QEL_JOINT_PTRS4 QEL_JOINT_PTRS3, &i3
#define QEL_JOINT_PTRS5 QEL_JOINT_PTRS4, &i4
#define QEL_JOINT_PTRS6 QEL_JOINT_PTRS5, &i5
#define QEL_JOINT_PTRS7 QEL_JOINT_PTRS6, &i6
#define QEL_JOINT_PTRS8 QEL_JOINT_PTRS7, &i7
#define QEL_JOINT_PTRS9 QEL_JOINT_PTRS8, &i8
#define QEL_JOINT_PTRS10 QEL_JOINT_PTRS9, &i9
// Builds the null-terminated list from the by-value parameters. The casts keep the low 8 bits of
// each colour (300 gives 44). The trailing static_assert absorbs the semicolon that
// QEL_JOINT_FORMS puts after each form.
#define QEL_DEFINE_JOINT_FORM(NAME, N)                                                  \
    QEL_JOINT_FORM(NAME, N) {                                                           \
        const QelGenericImage* list[] = {QEL_JOINT_PTRS##N, nullptr};                   \
        return NAME(list, static_cast<unsigned char>(r), static_cast<unsigned char>(g), \
                    static_cast<unsigned char>(b));                                     \
    }                                                                                   \
    static_assert(true)
QEL_JOINT_FORMS(QEL_DEFINE_JOINT_FORM, QelJointIm);
QEL_JOINT_FORMS(QEL_DEFINE_JOINT_FORM, QelHJointIm);
QEL_JOINT_FORMS(QEL_DEFINE_JOINT_FORM, QelVJointIm);

QelImage<QelReal> QelSigmoidX(double centre, double offset, double slope, int x0, int x1) {
    if (x0 > x1) throw KvException("QelSigmoidX: x0 greater than x1");
    // The pixels start undefined because the loop below writes every one of them.
    QelImage<QelReal> ramp(QelRect{x0, 0, 0, 0, x1, 0, 0, 0}, 1, QelUndefinedPixels<QelReal>());
    QelReal* p = &ramp(x0, 0, 0, 0, 0);
    // The 64-bit counter lets the loop end when x1 is INT_MAX. For example, with centre 0, slope 1
    // and offset 0, x = 0 gives 0.5.
    for (std::int64_t x = x0; x <= x1; ++x)
        *p++ = 1 / (1 + std::exp((centre - double(x)) * slope)) + offset;
    return ramp;
}

QelImage<QelReal> QelSigmoidX(double centre, double offset, double slope, double angle,
                              double halfWidth, int x0, int x1) {
    if (x0 > x1) throw KvException("QelSigmoidX: x0 greater than x1");
    // `llabs` on long long keeps |INT_MIN| from overflowing, and the clamp keeps -reach inside
    // int. For example, x0 = -3 and x1 = 5 give reach 5, an 11 × 11 square.
    const int reach = static_cast<int>(
        std::min<std::int64_t>(std::max(std::llabs(x0), std::llabs(x1)), INT32_MAX));
    QelImage<QelReal> ramp(QelRect{-reach, -reach, 0, 0, reach, reach, 0, 0}, 1,
                           QelUndefinedPixels<QelReal>());
    const double s = std::sin(angle), c = std::cos(angle);
    for (std::int64_t y = -reach; y <= reach; ++y) {
        QelReal* p = &ramp(-reach, static_cast<int>(y), 0, 0, 0);
        for (std::int64_t x = -reach; x <= reach; ++x) {
            // u runs along the angle's direction and v across it. At angle 0, u = x and v = -y, so
            // the band is |y| <= halfWidth and the ramp covers x0 <= x <= x1.
            const double u = double(x) * c + double(y) * s;
            const double v = double(x) * s - double(y) * c;
            *p++ = std::fabs(v) > halfWidth || u < x0 || u > x1
                       ? 0.0
                       : 1 / (1 + std::exp((centre - u) * slope)) + offset;
        }
    }
    return ramp;
}
