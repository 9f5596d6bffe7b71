// The packed-colour forms of packed.h.
#include "imaging/ops/drawing/packed.h"

#include "imaging/ops/drawing/lines.h"
#include "imaging/ops/drawing/paste.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/geometry/translate.h"

namespace {

// draw(value, channel) for the colour's bytes 0, 1 and 2 on channels 0, 1 and 2.
template <class Draw>
void EachByte(std::uint32_t colour, Draw&& draw) {
    // The shift and narrowing pick byte c. For 0x00332211, c = 0 gives 0x11, c = 1 gives 0x22 and
    // c = 2 gives 0x33; the top byte is never shifted down. Channels go in order 0, 1, 2, so a
    // throw on a missing channel leaves the earlier channels already drawn.
    for (int c = 0; c < 3; ++c) draw(static_cast<QelByte>(colour >> (8 * c)), c);
}

}  // namespace

void QelDrawMask(QelImage<QelByte>& image, const QelImage<QelBool>& mask, std::uint32_t colour) {
    // The explicit <QelByte> selects the typed template and not this packed overload, so the call
    // draws and does not recurse.
    EachByte(colour, [&](QelByte v, int c) { QelDrawMask<QelByte>(image, mask, v, c); });
}

void QelDrawMask(QelImage<QelByte>& image, const QelImage<QelBool>& mask,
                 const QelBasePoint<int>& offset, std::uint32_t colour) {
    // The mask is translated once and the packed form above then splits the colour, so the channel
    // checks run on the translated mask.
    QelDrawMask(image, QelTranslate(mask, offset), colour);
}

void QelDrawRect(QelImage<QelByte>& image, const QelRect& rect, std::uint32_t colour) {
    EachByte(colour, [&](QelByte v, int c) { QelDrawRect<QelByte>(image, rect, v, c); });
}

void QelDrawFilledRect(QelImage<QelByte>& image, const QelRect& rect, std::uint32_t colour) {
    EachByte(colour, [&](QelByte v, int c) { QelDrawFilledRect<QelByte>(image, rect, v, c); });
}

void QelDrawLine(QelImage<QelByte>& image, const QelBasePoint<int>& p0, const QelBasePoint<int>& p1,
                 std::uint32_t colour) {
    EachByte(colour, [&](QelByte v, int c) { QelDrawLine<QelByte>(image, p0, p1, v, c); });
}

void QelDrawCircle(QelImage<QelByte>& image, const QelBasePoint<int>& centre, int radius,
                   std::uint32_t colour) {
    // Each channel repeats the whole midpoint walk; only the value and channel differ between the
    // three calls.
    EachByte(colour,
             [&](QelByte v, int c) { QelDrawCircle<QelByte>(image, centre, radius, v, c); });
}

void QelDrawFilledCircle(QelImage<QelByte>& image, const QelBasePoint<int>& centre, int radius,
                         std::uint32_t colour) {
    EachByte(colour,
             [&](QelByte v, int c) { QelDrawFilledCircle<QelByte>(image, centre, radius, v, c); });
}
