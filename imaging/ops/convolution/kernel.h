// Separable convolution kernels: `QelKernel<T>` is a chain of sub-kernels applied one after the
// other; each `QelSubKernel<T>` is the sparse form of one kernel image (for every channel, the
// list of its non-zero pixels as weighted displacements, `QelKernelFactor<T>`).
//
// Built from one kernel image of any shape (one sub-kernel), or from four one-dimensional images
// along x, y, z and t (one sub-kernel per non-empty image): the separable kernel
// X(x)·Y(y)·Z(z)·T(t), so an n-pixel row and an n-pixel column cost 2n weights per pixel
// instead of n². Channel c of a kernel is the composition of channel c of every sub-kernel.
//
// Users: `QelConv` and `QelCorr` with a kernel (separable.h) run one pass per sub-kernel; the
// Gaussian filters and windowed statistics build kernels, read `Sum` and `SumSqr` (the sum and
// sum of squares of the composed weights) and convolve with them:
//
//     const QelKernel<QelReal> k(xRow, yColumn, QelImage<QelReal>(), QelImage<QelReal>());
//     const QelImage<QelReal> smooth = QelConv(image, k);   // two passes, x then y
//     const double norm = k.Sum(0);
//
// A sub-kernel's rect is the box of its image's region on all four axes, so the valid regions
// (`SymmetricRoD`, `DirectRoD`) shrink along z and t too when the factors lie there.
//
// T is 32-bit long or double. Long sums and products wrap modulo 2^32. Copies are deep; a kernel
// is built on one thread and may then be read by many at once.
#pragma once

#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/region.h"
#include "services/kernel/simple_list.h"

#define QEL_KERNEL_PIXELS QelLong, QelReal
using QelKernelPixels = QelPixelList<QEL_KERNEL_PIXELS>;

// One non-zero kernel pixel: its weight and its displacement from the kernel's origin.
template <class T>
struct QelKernelFactor {
    T value;
    int x, y, z, t;
};

template <class T>
class QelSubKernel {
public:
    // The non-zero pixels of every channel in sweep order (x fastest, then y, z, t); for double
    // +0, -0 and NaN give no factor. The rect is the box of the image's region.
    explicit QelSubKernel(const QelImage<T>& image);
    QelSubKernel(const QelSubKernel& other) = default;
    QelSubKernel& operator=(const QelSubKernel& other) = default;
    ~QelSubKernel() = default;

    // Channel c's factors; c must lie in 0..channels-1 (not checked).
    const KvSimpleList<QelKernelFactor<T>>& GetFactors(int c) const { return m_Factors[c]; }
    int GetCSz() const { return static_cast<int>(m_Factors.size()); }
    QelRect GetRect() const { return m_Rect; }
    // How far the kernel reaches before (-Begin) and after (End) its origin on each axis.
    QelRect GetFrame() const;
    // The same for the mirrored kernel.
    QelRect GetSymmetricFrame() const;
    // Where a convolution with this sub-kernel reads only inside the region: on every axis
    // [b + End, e + Begin].
    QelRoDRef SymmetricRoD(const QelRoDRef& region) const;
    // The same for a correlation: [b - Begin, e - End].
    QelRoDRef DirectRoD(const QelRoDRef& region) const;
    // Sum of channel c's weights (of their squares) in list order, from 0.
    T Sum(int c) const;
    T SumSqr(int c) const;

private:
    std::vector<KvSimpleList<QelKernelFactor<T>>> m_Factors;
    QelRect m_Rect{};
};

template <class T>
class QelKernel {
public:
    // One sub-kernel from the image; CSz is the image's channel count.
    QelKernel(const QelImage<T>& image);
    // The separable kernel: each image must be one pixel wide off its own axis ("QelLSKernel::
    // QelKernel: Non linear kernel aren't allowed", all four tested first, empty ones on the
    // bounds they hold), the non-empty ones of one channel count ("QelLSKernel::QelKernel:
    // kernels with different number of channels"); one sub-kernel per non-empty image, in the
    // order x, y, z, t. CSz is -1 when all four are empty.
    QelKernel(const QelImage<T>& x, const QelImage<T>& y, const QelImage<T>& z,
              const QelImage<T>& t);
    QelKernel(const QelKernel& other);
    // Copies: the source keeps its sub-kernels.
    QelKernel(QelKernel&& other) : QelKernel(static_cast<const QelKernel&>(other)) {}
    QelKernel& operator=(const QelKernel& other);
    QelKernel& operator=(QelKernel&& other) { return *this = static_cast<const QelKernel&>(other); }
    ~QelKernel() { ReleaseSubKernels(); }

    // Destroys the chain in order; CSz stays.
    void ReleaseSubKernels();

    const KvSimpleList<QelSubKernel<T>>& GetKernels() const { return m_Kernels; }
    int GetCSz() const { return m_CSz; }
    // Products over the chain of the sub-kernels' sums; 1 for an empty chain.
    T Sum(int c) const;
    T SumSqr(int c) const;
    // The smallest box holding every sub-kernel's rect; the empty box for an empty chain.
    QelRect Rect() const;

private:
    KvSimpleList<QelSubKernel<T>> m_Kernels;
    int m_CSz = -1;
};

extern template class QelSubKernel<QelLong>;
extern template class QelSubKernel<QelReal>;
extern template class QelKernel<QelLong>;
extern template class QelKernel<QelReal>;
