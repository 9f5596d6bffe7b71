// The mirrors copy each channel on its own: the backward sweep of the point reflection visits
// channels from the last, so a sweep over all channels at once would pair the wrong ones.
// Pixels are copied as cells of their size, bit for bit.
#include "imaging/core/mirror.h"

#include <cstdint>
#include <type_traits>

#include "imaging/core/sweep.h"
#include "services/kernel/exception.h"

namespace {

struct Cell16 {
    std::uint64_t low, high;
};

int Negated(int v) {
    return static_cast<int>(0u - static_cast<std::uint32_t>(v));
}

// The mirrored region, new and unadopted.
QelRegionOfDefinition* MirroredRegion(const QelRegionOfDefinition& rod, detail::MirrorAxes axes) {
    switch (axes) {
        case detail::MirrorAxes::All:
            return rod.Symmetry();
        case detail::MirrorAxes::X:
            return rod.SymmetryX();
        case detail::MirrorAxes::Y:
            return rod.SymmetryY();
        case detail::MirrorAxes::Z:
            return rod.SymmetryZ();
        case detail::MirrorAxes::T:
            break;
    }
    return rod.SymmetryT();
}

// Each input run, read forwards, is written backwards from the end of the paired result run:
// a row reversal, in rows of the same order (x) or of the reverse order (all four axes).
template <class Cell, class ResultSweep>
void CopyReversed(const QelRoDRef& in, const QelRaster& from, const QelRoDRef& out,
                  const QelRaster& to) {
    QelGenericSweep1 s(in, from);
    ResultSweep r(out, to);
    for (; s.GetStart1(); s.Next()) {
        const Cell* p = static_cast<const Cell*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<Cell>(p, s.GetEnd1());
        Cell* q = static_cast<Cell*>(r.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) q[-k] = p[k];
        if constexpr (std::is_same_v<ResultSweep, QelGenericInvSweep1>)
            r.Previous();
        else
            r.Next();
    }
}

// The y, z and t mirrors keep every row's direction: one address per run, then a plain copy.
template <class Cell>
void CopyRows(const QelRoDRef& in, const QelRaster& from, const QelRaster& to,
              detail::MirrorAxes axes) {
    for (QelGenericSweepCoords1 s(in, from); s.GetStart1(); s.Next()) {
        int y = s.GetY(), z = s.GetZ(), t = s.GetT();
        if (axes == detail::MirrorAxes::Y) y = Negated(y);
        if (axes == detail::MirrorAxes::Z) z = Negated(z);
        if (axes == detail::MirrorAxes::T) t = Negated(t);
        const Cell* p = static_cast<const Cell*>(s.GetStart1());
        const std::ptrdiff_t n = QelRunPixels<Cell>(p, s.GetEnd1());
        Cell* q = static_cast<Cell*>(to.PixelAddress(s.GetX(), y, z, t, 0));
        for (std::ptrdiff_t k = 0; k < n; ++k) q[k] = p[k];
    }
}

template <class Cell>
void CopyChannel(const QelRoDRef& in, const QelRaster& from, const QelRoDRef& out,
                 const QelRaster& to, detail::MirrorAxes axes) {
    switch (axes) {
        case detail::MirrorAxes::All:
            CopyReversed<Cell, QelGenericInvSweep1>(in, from, out, to);
            break;
        case detail::MirrorAxes::X:
            CopyReversed<Cell, QelGenericSweep1>(in, from, out, to);
            break;
        default:
            CopyRows<Cell>(in, from, to, axes);
            break;
    }
}

}  // namespace

namespace detail {

QelGenericImage MirrorImage(const QelGenericImage& image, MirrorAxes axes) {
    const QelRoDRef& in = image.GetRoD();
    QelGenericImage result(QelRoDRef(MirroredRegion(in.RoD(), axes)), image.GetCSz(),
                           image.GetPixelType(), nullptr);
    if (in.EmptyP()) return result;
    const QelRoDRef& out = result.GetRoD();
    for (int c = 0; c < image.GetCSz(); ++c) {
        const QelRaster from(image.GetRaster(), c, 1);
        const QelRaster to(result.GetRaster(), c, 1);
        switch (image.GetRaster().GetPixSz()) {
            case 1:
                CopyChannel<std::uint8_t>(in, from, out, to, axes);
                break;
            case 2:
                CopyChannel<std::uint16_t>(in, from, out, to, axes);
                break;
            case 4:
                CopyChannel<std::uint32_t>(in, from, out, to, axes);
                break;
            case 8:
                CopyChannel<std::uint64_t>(in, from, out, to, axes);
                break;
            case 16:
                CopyChannel<Cell16>(in, from, out, to, axes);
                break;
            default:
                KvVerifyMsg(false, "MirrorImage: pixel size not handled");
                return result;
        }
    }
    return result;
}

}  // namespace detail
