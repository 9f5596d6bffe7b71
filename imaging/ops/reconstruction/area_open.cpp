#include "imaging/ops/reconstruction/area_open.h"

#include <type_traits>

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/pointwise/logical.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/reconstruction/extremum_flood_impl.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/value_count.h"
#include "services/kernel/exception.h"

namespace {

namespace flood = detail::extremum_flood;

// Stops when the flood holds `area` pixels.
template <class T>
struct AreaRule {
    static constexpr bool UsesInput = false;
    int area;
    int n = 0;
    bool Active() const { return area > 0; }
    void Start(T) { n = 0; }
    void Take(const T*, T, T) {}
    bool Enough(T) { return ++n >= area; }
    T Final(T level) const { return level; }
};

// The bool forms: the opening keeps the components of true pixels of at least `area` pixels,
// the closing fills the components of false pixels of fewer.
QelImage<QelBool> BoolArea(const char* name, const QelImage<QelBool>& image, int area,
                           const QelImage<QelBool>& connectivity, bool opening) {
    const QelRoDRef& con = connectivity.GetRoD();
    if (!con.InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("RegionLabel: Dimensions of the connectivity image are not allowed");
    if (image.GetCSz() != 1)
        throw KvException("%s: It only accepts images with one channel (%d)", name, image.GetCSz());
    // Without a sensible area nothing is removed or filled.
    if (area <= 0) return QelCopy<QelBool>(image);
    const QelImage<QelLong> labels =
        QelRegionLabel(opening ? image : operator!(image), connectivity);
    QelImage<QelLong> counts = QelPixelValueCnt<QelLong>(labels);
    // The background (label 0) counts as an empty region.
    if (counts.GetRoD().BeginX() == 0) counts.SetPixel(0, 0, 0, 0, 0, 0);
    const QelImage<QelBool> table = opening ? counts >= area : counts < area;
    // Closing: the true pixels carry label 0, whose count 0 is below any area, and stay true.
    return QelLut<QelBool, QelLong>(labels, table, false);
}

}  // namespace

template <QelPixelOf<QelAreaOpenPixels> T>
QelImage<T> QelOpeningArea(const QelImage<T>& image, int area,
                           const QelImage<QelBool>& connectivity) {
    if constexpr (std::is_same_v<T, QelBool>)
        return BoolArea("QelOpeningArea", image, area, connectivity, true);
    else
        return flood::Flood<flood::Down>("QelOpeningArea", image, AreaRule<T>{area}, connectivity);
}

template <QelPixelOf<QelAreaOpenPixels> T>
QelImage<T> QelClosingArea(const QelImage<T>& image, int area,
                           const QelImage<QelBool>& connectivity) {
    if constexpr (std::is_same_v<T, QelBool>)
        return BoolArea("QelClosingArea", image, area, connectivity, false);
    else
        return flood::Flood<flood::Up>("QelClosingArea", image, AreaRule<T>{area}, connectivity);
}

#define QEL_INSTANTIATE_AREA_OPEN(T)                                                           \
    template QelImage<T> QelOpeningArea<T>(const QelImage<T>&, int, const QelImage<QelBool>&); \
    template QelImage<T> QelClosingArea<T>(const QelImage<T>&, int, const QelImage<QelBool>&)

QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_AREA_OPEN, QEL_AREA_OPEN_PIXELS);
