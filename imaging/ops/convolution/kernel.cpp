/*
 * Turns kernel images into per-channel lists of weighted displacements and answers size and sum
 * questions about them. A sub-kernel sweeps its image's region run by run and keeps each pixel
 * that `FactorP` accepts, together with its coordinates; its rect is the region's box, and the
 * frames and shrunken valid regions are derived from that rect. A kernel holds a chain of
 * sub-kernels: one built from a general image, or one for each non-empty image of the four axis
 * images. The kernel's sums are the products of the sub-kernels' per-channel sums. All sums and
 * products go through `QelWrapAdd` and `QelWrapMul`.
 */
#include "imaging/ops/convolution/kernel.h"

#include <algorithm>
#include <cstdint>

#include "imaging/core/pointwise.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/kernel/exception.h"

namespace {

// Negates through unsigned arithmetic, so that the most negative int comes back as itself instead
// of causing a signed overflow; for example, Neg(3) is -3.
int Neg(int v) {
    return static_cast<int>(0u - static_cast<std::uint32_t>(v));
}

template <class T>
bool FactorP(T v) {
    // An unordered double compares unequal to zero but is no weight.
    if constexpr (std::is_floating_point_v<T>)
        return v < 0 || v > 0;
    else
        return v != 0;
}

// End - Begin + 1 in 32-bit arithmetic, as the bounds stand.
int Extent(int begin, int end) {
    // Worked in unsigned arithmetic so that the subtraction cannot overflow a signed int; for
    // example, begin 2 and end 4 give 3.
    return static_cast<int>(static_cast<std::uint32_t>(end) - static_cast<std::uint32_t>(begin) +
                            1u);
}

}  // namespace

// One factor list per channel; a negative channel count is clamped to 0 lists. The rect is
// recorded even when the region is empty.
template <class T>
QelSubKernel<T>::QelSubKernel(const QelImage<T>& image)
    : m_Factors(static_cast<std::size_t>(std::max(image.GetCSz(), 0))),
      m_Rect(image.GetRoD().Rect()) {
    // An empty region leaves every channel's list empty, so `Sum` and `SumSqr` give 0 for it.
    if (image.GetRoD().EmptyP()) return;
    for (QelGenericSweepCoords1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next()) {
        const T* p = static_cast<const T*>(s.GetStart1());
        // The run holds n consecutive pixels along x, starting at the sweep's coordinates, so
        // pixel k lies at x + k.
        const std::ptrdiff_t n = QelRunPixels<T>(p, s.GetEnd1());
        auto& list = m_Factors[static_cast<std::size_t>(s.GetC())];
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if (FactorP(p[k]))
                list.Append({p[k], s.GetX() + static_cast<int>(k), s.GetY(), s.GetZ(), s.GetT()});
    }
}

// For a rect spanning x in [-1, 2], the frame is begin 1 and end 2: the kernel reaches one pixel
// before its origin and two pixels after it.
template <class T>
QelRect QelSubKernel<T>::GetFrame() const {
    const QelRect& r = m_Rect;
    return {Neg(r.BeginX), Neg(r.BeginY), Neg(r.BeginZ), Neg(r.BeginT),
            r.EndX,        r.EndY,        r.EndZ,        r.EndT};
}

// Mirroring sends d to -d, so begin and end swap roles: the rect [-1, 2] gives begin 2 and end 1.
template <class T>
QelRect QelSubKernel<T>::GetSymmetricFrame() const {
    const QelRect& r = m_Rect;
    return {r.EndX,        r.EndY,        r.EndZ,        r.EndT,
            Neg(r.BeginX), Neg(r.BeginY), Neg(r.BeginZ), Neg(r.BeginT)};
}

// A convolution at x reads x - d for each d in [Begin, End]. With the kernel [-1, 2] and the
// region [0, 9], only x in [2, 8] reads inside the region.
template <class T>
QelRoDRef QelSubKernel<T>::SymmetricRoD(const QelRoDRef& region) const {
    const QelRect& r = m_Rect;
    return QelRoDDisplaceSides(region, r.EndX, r.EndY, r.EndZ, r.EndT, r.BeginX, r.BeginY, r.BeginZ,
                               r.BeginT);
}

// A correlation at x reads x + d. With the kernel [-1, 2] and the region [0, 9], the valid range
// is [1, 7].
template <class T>
QelRoDRef QelSubKernel<T>::DirectRoD(const QelRoDRef& region) const {
    const QelRect& r = m_Rect;
    return QelRoDDisplaceSides(region, Neg(r.BeginX), Neg(r.BeginY), Neg(r.BeginZ), Neg(r.BeginT),
                               Neg(r.EndX), Neg(r.EndY), Neg(r.EndZ), Neg(r.EndT));
}

template <class T>
T QelSubKernel<T>::Sum(int c) const {
    // Starts from T{}, so a channel with no factors sums to 0.
    T sum{};
    for (const QelKernelFactor<T>& f : GetFactors(c)) sum = QelWrapAdd(sum, f.value);
    return sum;
}

template <class T>
T QelSubKernel<T>::SumSqr(int c) const {
    T sum{};
    for (const QelKernelFactor<T>& f : GetFactors(c))
        sum = QelWrapAdd(sum, QelWrapMul(f.value, f.value));
    return sum;
}

template <class T>
QelKernel<T>::QelKernel(const QelImage<T>& image) : m_CSz(image.GetCSz()) {
    m_Kernels.Append(QelSubKernel<T>(image));
}

template <class T>
QelKernel<T>::QelKernel(const QelImage<T>& x, const QelImage<T>& y, const QelImage<T>& z,
                        const QelImage<T>& t) {
    const QelImage<T>* images[4] = {&x, &y, &z, &t};
    // All four images are tested for linearity before any channel count is compared. The extents
    // come from each rect, even when that rect is empty.
    for (int axis = 0; axis < 4; ++axis) {
        const QelRect r = images[axis]->GetRoD().Rect();
        const int extents[4] = {Extent(r.BeginX, r.EndX), Extent(r.BeginY, r.EndY),
                                Extent(r.BeginZ, r.EndZ), Extent(r.BeginT, r.EndT)};
        // An image may be longer than one pixel only along its own axis: a 5 x 1 x image passes, a
        // 5 x 2 x image throws.
        for (int other = 0; other < 4; ++other)
            if (other != axis && extents[other] > 1)
                throw KvException("QelLSKernel::QelKernel: Non linear kernel aren't allowed");
    }
    // The channel count comes from the first non-empty image; empty images are skipped by this
    // check and are never compared.
    for (const QelImage<T>* image : images) {
        if (image->GetRoD().EmptyP()) continue;
        if (m_CSz == -1)
            m_CSz = image->GetCSz();
        else if (m_CSz != image->GetCSz())
            throw KvException("QelLSKernel::QelKernel: kernels with different number of channels");
    }
    // Sub-kernels are appended only after every check has passed, so a throw leaves the chain
    // empty.
    for (const QelImage<T>* image : images)
        if (!image->GetRoD().EmptyP()) m_Kernels.Append(QelSubKernel<T>(*image));
}

template <class T>
QelKernel<T>::QelKernel(const QelKernel& other) : m_Kernels(other.m_Kernels), m_CSz(other.m_CSz) {}

template <class T>
QelKernel<T>& QelKernel<T>::operator=(const QelKernel& other) {
    // Guards self-assignment; without it, the release would clear the very list that is about to
    // be copied.
    if (this == &other) return *this;
    ReleaseSubKernels();
    m_Kernels = other.m_Kernels;
    m_CSz = other.m_CSz;
    return *this;
}

template <class T>
void QelKernel<T>::ReleaseSubKernels() {
    m_Kernels.Clear();
}

template <class T>
T QelKernel<T>::Sum(int c) const {
    // Starting at 1 makes an empty chain give 1. The composed weights are products, so their sum
    // is the product of the sums: a row summing to 4 and a column summing to 4 give 16.
    T product = 1;
    for (const QelSubKernel<T>& s : m_Kernels) product = QelWrapMul(product, s.Sum(c));
    return product;
}

template <class T>
T QelKernel<T>::SumSqr(int c) const {
    T product = 1;
    for (const QelSubKernel<T>& s : m_Kernels) product = QelWrapMul(product, s.SumSqr(c));
    return product;
}

template <class T>
QelRect QelKernel<T>::Rect() const {
    // With no sub-kernels, the result is the box of a default `QelRoDRect`.
    if (m_Kernels.EmptyP()) return QelRoDRect().Rect();
    // The loop also visits the first rect again, which leaves the box unchanged.
    QelRect box = m_Kernels.Front().GetRect();
    for (const QelSubKernel<T>& s : m_Kernels) {
        const QelRect r = s.GetRect();
        box.BeginX = std::min(box.BeginX, r.BeginX), box.EndX = std::max(box.EndX, r.EndX);
        box.BeginY = std::min(box.BeginY, r.BeginY), box.EndY = std::max(box.EndY, r.EndY);
        box.BeginZ = std::min(box.BeginZ, r.BeginZ), box.EndZ = std::max(box.EndZ, r.EndZ);
        box.BeginT = std::min(box.BeginT, r.BeginT), box.EndT = std::max(box.EndT, r.EndT);
    }
    return box;
}

// Only QelLong and QelReal are compiled here, matching the header's extern declarations.
template class QelSubKernel<QelLong>;
template class QelSubKernel<QelReal>;
template class QelKernel<QelLong>;
template class QelKernel<QelReal>;
