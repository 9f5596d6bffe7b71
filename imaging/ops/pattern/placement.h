// Where a pattern can lie over an image, and how the pattern operations read a placement.
//
// A pattern is an image whose box bx..ex, by..ey, bz..ez, bt..et need not hold its origin. Laid
// at placement p = (x, y, z, t), its pixel q covers the image pixel p + q, channel by channel. The
// placements of a pattern over an image are those that keep every pattern pixel inside the
// image's box: each begin of the image minus the pattern's begin, to each end minus the
// pattern's end; empty when the pattern is longer than the image on some axis. Cost maps are
// indexed by placement, so a pattern cut out of an image at its own coordinates costs 0 at
// (0, 0, 0, 0), and a pattern box 5..9 over an image box 0..99 has the placements -5..90.
//
// Placements are walked through the placement view: the image's raster relabelled so that
// placement p names the image pixel p + b, b being the pattern's begin point (the anchor). That
// pixel lies inside the image for every placement, whichever side of the origin the pattern's
// box lies, so every pointer a sweep of the placement region over the view gives is a pixel of
// the image. The pattern list has one entry per pattern pixel q and channel c, in sweep order
// (x fastest, then y, z, t, the channel outermost): the offset, in the image's storage, from the
// anchor pixel of channel 0 to the image pixel (p + q, c), and the pattern's value there. A
// placement is costed by walking the list from one pointer, with no coordinate arithmetic. A
// list is valid only with the storage it was made for (any view of it). A winner remembered by
// its pointer in the view gives its placement back by `Coord`.
//
// Operations of this folder that compare images with patterns compute in the pattern cost type:
// 32-bit long for bool, unsigned char, short and long pixels (bool pixels count as 0 and 1),
// double for double pixels.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/array.h"
#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"

#define QEL_PATTERN_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal
using QelPatternPixels = QelPixelList<QEL_PATTERN_PIXELS>;
template <class T>
using QelPatternCost = std::conditional_t<std::is_integral_v<T>, QelLong, T>;
// T is compared with patterns, with costs of type R.
template <class T, class R>
concept QelPatternPixel = QelPixelOf<T, QelPatternPixels> && std::is_same_v<R, QelPatternCost<T>>;

namespace detail {

class Placement {
public:
    // The placements of a pattern of the given region over the image. With keepT the t axis is
    // not a displacement (the table map's t is the grey level): the placements keep the image's
    // t range and the anchor's t is 0.
    Placement(const QelGenericImage& image, const QelRoDRef& pattern, bool keepT = false);

    const QelRoDRef& Region() const { return m_Region; }
    // Every channel of the image; sweeps that lead with a one-channel result read channel 0.
    const QelRaster& View() const { return m_View; }
    // Channel 0 alone: what the searches sweep.
    QelRaster ChannelView() const { return QelRaster(m_View, 0, 1); }
    const QelBasePoint<int>& Anchor() const { return m_Anchor; }
    // The offset of the pattern pixel q, channel c, from the anchor pixel.
    std::int64_t Offset(int x, int y, int z, int t, int c) const;
    // The placement whose anchor pixel is at address (a pixel of the view).
    QelBasePoint<int> Coord(const void* address) const { return m_View.AddressCoord(address); }
    // Moves offsets measured from the image pixel (0, 0, 0, 0) of channel 0, as the
    // displacement builders measure them, onto the anchor (entries or bare offsets).
    template <class E>
    void Rebase(QelArray<E>& entries) const {
        for (E* e = entries.GetStart(); e != entries.GetEnd(); ++e) {
            std::int64_t& offset = OffsetOf(*e);
            offset = static_cast<std::int64_t>(static_cast<std::uint64_t>(offset) -
                                               static_cast<std::uint64_t>(m_AnchorOffset));
        }
    }

private:
    static std::int64_t& OffsetOf(std::int64_t& offset) { return offset; }
    template <class E>
    static std::int64_t& OffsetOf(E& entry) {
        return entry.offset;
    }

    QelRoDRef m_Region;
    QelRaster m_View;
    QelBasePoint<int> m_Anchor;
    std::int64_t m_AnchorOffset;
};

// The pattern list of a placement: every pixel and channel of the pattern with its value.
// Throws the value array's "QelDisplacementValueArray<PixT>::FromPixels Un elemento
// estructurante ha de tener como mínimo un pixel" for an empty pattern.
template <QelPixelOf<QelPatternPixels> T>
void PatternList(QelDisplacementValueArray<T>& list, const Placement& placement,
                 const QelImage<T>& pattern);

// The point the searches give back: the placement whose anchor pixel is at winner, or none
// when there is no winner.
QelBasePoint<int> WinnerCoord(const Placement& placement, const void* winner,
                              const QelBasePoint<int>& none);

}  // namespace detail
