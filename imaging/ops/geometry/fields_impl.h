// The interlaced fields of fields.h. Only fields_inst.cpp includes this file.
#pragma once

#include <algorithm>
#include <cstdint>

#include "imaging/core/convert.h"
#include "imaging/ops/geometry/fields.h"
#include "services/kernel/exception.h"

namespace detail {

// The pair combination of fields 2 and 3, on pixels as stored.
template <class T>
QelStoredPixel<T> FieldPair(QelStoredPixel<T> a, QelStoredPixel<T> b) {
    // Bool pixels combine as logical AND, since the sum reaches 2 only when both are set. Long
    // pixels add as unsigned 32-bit values so that overflow wraps, then divide back as signed, so
    // 3 and 4 give 3. Other integers add in int and divide truncating toward zero, so -3 and -4
    // give -3.
    if constexpr (std::is_same_v<T, QelBool>)
        return static_cast<unsigned char>(int(a) + int(b) >= 2);
    else if constexpr (std::is_same_v<T, QelLong>)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) +
                                         static_cast<std::uint32_t>(b)) /
               2;
    else if constexpr (std::is_integral_v<T>)
        return static_cast<T>((int(a) + int(b)) / 2);
    else
        return (a + b) * 0.5;
}

}  // namespace detail

template <QelPixelOf<QelFieldPixels> T>
QelImage<T> QelInterlacedField(const QelImage<T>& image, int field) {
    using S = QelStoredPixel<T>;
    const QelRoDRef& rod = image.GetRoD();
    if (rod.EmptyP()) return image;
    const QelRect box = rod.Rect();
    if (box.EndZ != box.BeginZ || box.EndT != box.BeginT)
        throw KvException("QelInterlacedField only allows 2D images");
    if (field < 0 || field > 5)
        throw KvException("QelInterlacedField: Fields allowed are 0 (odd lines), 1 (even lines)");
    // The height and width are taken in 64 bits so that End - Begin + 1 cannot overflow int.
    const std::int64_t h = std::int64_t(box.EndY) - box.BeginY + 1;
    const std::int64_t w = std::int64_t(box.EndX) - box.BeginX + 1;
    const int first = field % 2;  // the row offset of the field's first line
    if (first == 1 && h == 1)
        throw KvException("QelInterlacedField: a frame of one row has no second field");

    QelRect out_box = box;
    const bool halved = field < 4, paired = field == 2 || field == 3;
    if (halved) out_box.EndY = static_cast<int>(box.BeginY + (h - 1 - first) / 2);
    // Paired fields have (w - 1) / 2 + 1 columns, so w = 5 gives 3.
    if (paired) out_box.EndX = static_cast<int>(box.BeginX + (w - 1) / 2);
    // Fields 4 and 5 are built on the input's own region rather than its bounding box.
    QelImage<T> result = halved ? QelImage<T>(out_box, image.GetCSz(), QelUndefinedPixels<T>())
                                : QelImage<T>(rod, image.GetCSz(), QelUndefinedPixels<T>());

    const QelRaster& from = image.GetRaster();
    const QelRaster& to = result.GetRaster();
    const int z = box.BeginZ, t = box.BeginT;
    const std::int64_t out_w = std::int64_t(out_box.EndX) - out_box.BeginX + 1;
    for (int c = 0; c < image.GetCSz(); ++c) {
        // Result row k (offset from the first row) and the input line it shows.
        const std::int64_t out_rows = std::int64_t(out_box.EndY) - out_box.BeginY + 1;
        for (std::int64_t k = 0; k < out_rows; ++k) {
            std::int64_t line = halved ? 2 * k + first : (k - k % 2) + first;
            if (line >= h) line -= 2;  // field 5's last row on an odd height
            const S* p = static_cast<const S*>(
                from.PixelAddress(box.BeginX, static_cast<int>(box.BeginY + line), z, t, c));
            S* q = static_cast<S*>(
                to.PixelAddress(out_box.BeginX, static_cast<int>(out_box.BeginY + k), z, t, c));
            if (!paired) {
                std::copy(p, p + w, q);
                continue;
            }
            // With w = 5 there are 2 pairs and out_w is 3, so q[2] takes p[4].
            const std::int64_t pairs = w / 2;
            for (std::int64_t i = 0; i < pairs; ++i)
                q[i] = detail::FieldPair<T>(p[2 * i], p[2 * i + 1]);
            if (out_w > pairs) q[pairs] = p[w - 1];  // an odd width's last pixel, alone
        }
    }
    return result;
}
