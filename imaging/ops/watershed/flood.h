// The steps that every marker-controlled flood of the watershed family starts from, each with
// the operation's own name, frame mark and rules:
//
//     detail::flood::CheckInputs("QelWsh", image, markers, connectivity);   // before anything
//     const QelRect margins = detail::flood::Margins(connectivity);
//     QelImage<QelLong> labels = detail::flood::SeededLabels(image, markers, connectivity, frame);
//         (or FramedImage on QelRoDIntersection(markers, image) when the markers seed nothing)
//     const detail::flood::Offsets<2> offsets(connectivity, labels.GetRaster(),
//                                             image.GetRaster());
//     (a QelBucketQueue over detail::flood::Range(image), or a heap of flood_queues.h)
//     detail::flood::SweepSeeds(labels, image, [&](QelLong* p, const T* f) { ... });
//
// The images are framed by the connectivity's reach, so every neighbour of a pixel of the
// region lies in the raster and the flood tests no bounds: a frame mark that the flood never
// takes (a negative value) stops it at the border. The neighbours are the connectivity's true
// pixels, origin included, as offsets in one list per raster; entry k of every list is the
// same neighbour, in the connectivity's sweep order (x fastest, then y, z, t).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/extrema.h"
#include "services/kernel/exception.h"

namespace detail::flood {

// Refuses, in this order, a connectivity image whose region lacks the origin or that has more
// than one channel ("<name>: Dimensions of the connectivity image are not allowed"), then markers
// with another channel count than the image ("<name>: Images with different number of channels
// are not allowed").
inline void CheckInputs(const char* name, const QelGenericImage& image,
                        const QelGenericImage& markers, const QelImage<QelBool>& connectivity) {
    if (!connectivity.GetRoD().InP(0, 0, 0, 0) || connectivity.GetCSz() != 1)
        throw KvException("%s: Dimensions of the connectivity image are not allowed", name);
    if (markers.GetCSz() != image.GetCSz())
        throw KvException("%s: Images with different number of channels are not allowed", name);
}

// The frame that holds every neighbour of a region's pixels: the connectivity region's begin
// negated, and its end, per axis.
inline QelRect Margins(const QelImage<QelBool>& connectivity) {
    const QelRoDRef& c = connectivity.GetRoD();
    return {-c.BeginX(), -c.BeginY(), -c.BeginZ(), -c.BeginT(),
            c.EndX(),    c.EndY(),    c.EndZ(),    c.EndT()};
}

// An image on the region over a raster framed by the margins, csz channels, every frame pixel
// set to frame and the region's pixels undefined. An empty region throws the raster's "QelRaster:
// It is not allowed create a framed raster with an empty RoD".
template <class T>
QelImage<T> FramedImage(const QelRoDRef& region, const QelRect& margins, int csz, T frame) {
    QelImage<T> image(region, margins, csz, QelUndefinedPixels<T>());
    region.RoD().DrawOutFrame(image, margins, frame);
    return image;
}

// Refuses an image with a value below 0 on the region ("<name>: Negative values are not
// allowed"), minus infinity included: the floods that add pixel values as costs would lower
// distances by turns without end. NaN compares false and passes: it never improves a pixel.
template <class T>
void RefuseNegative(const char* name, const QelRoDRef& region, const QelImage<T>& image) {
    if constexpr (std::is_signed_v<T> || std::is_floating_point_v<T>) {
        for (QelGenericSweep1 s(region, image.GetRaster()); s.GetStart1(); s.Next()) {
            const T* v = static_cast<const T*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<T>(v, s.GetEnd1());
            bool negative = false;
            for (std::ptrdiff_t i = 0; i < n; ++i) negative |= v[i] < T{0};
            if (negative) throw KvException("%s: Negative values are not allowed", name);
        }
    }
}

// The image's pixels of the labels' region in a raster laid out as the labels' (same region,
// margins and channels), so that one index or one offset list reaches the pixel in both. Its
// frame is left undefined: the floods stop at the labels' frame before reading it.
template <class T>
QelImage<T> LaidOutAs(const QelImage<QelLong>& labels, const QelRect& margins,
                      const QelImage<T>& image) {
    QelImage<T> copy(labels.GetRoD(), margins, labels.GetCSz(), QelUndefinedPixels<T>());
    copy.SetPixels(image);
    return copy;
}

// The label image of a flood (after the checks): the markers over their region cut by the
// image's, in a raster framed by the connectivity's reach, the frame mark around them.
inline QelImage<QelLong> SeededLabels(const QelGenericImage& image,
                                      const QelImage<QelLong>& markers,
                                      const QelImage<QelBool>& connectivity, QelLong frame) {
    QelImage<QelLong> labels =
        FramedImage<QelLong>(QelRoDIntersection(markers.GetRoD(), image.GetRoD()),
                             Margins(connectivity), image.GetCSz(), frame);
    labels.SetPixels(markers);
    return labels;
}

// The connectivity's offset lists against N rasters. A connectivity without a true pixel throws
// the displacement array's refusal.
template <int N>
class Offsets {
public:
    template <class... R>
    explicit Offsets(const QelImage<QelBool>& connectivity, const R&... rasters) {
        static_assert(sizeof...(R) == N, "one raster per list");
        int i = 0;
        ((m_Lists[i++].FromNonZeroPixels(rasters, connectivity)), ...);
    }
    // List i, in the order the rasters were given.
    const std::int64_t* operator[](int i) const { return m_Lists[i].GetStart(); }
    int Count() const { return static_cast<int>(m_Lists[0].GetLength()); }

private:
    QelDisplacementArray m_Lists[N];
};

// The image's smallest and largest values over all its pixels and channels: the levels of a
// bucket queue keyed by its pixels.
struct Levels {
    int lo, hi;
};
template <class T>
Levels Range(const QelImage<T>& image) {
    T lo, hi;
    QelMinMax<T>(image, lo, hi);
    return {lo, hi};
}

// The start-up sweep: every pixel of the labels' region in raster order (channel outermost,
// then t, z, y, x fastest), with the image's pixel at the same place; seed(p, f) runs for each
// whose label is positive when the sweep reaches it (a seed may change labels it has not
// reached yet).
template <class T, class Seed>
void SweepSeeds(const QelImage<QelLong>& labels, const QelImage<T>& image, Seed&& seed) {
    for (QelGenericSweep2 s(labels.GetRoD(), labels.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* p = static_cast<QelLong*>(s.GetStart1());
        const T* f = static_cast<const T*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<QelLong>(p, s.GetEnd1());
        for (std::ptrdiff_t i = 0; i < n; ++i)
            if (p[i] > 0) seed(p + i, f + i);
    }
}

// The start-up sweep of the floods that look at every pixel: visit(i) for each pixel of the
// labels' region in raster order, i its index in the labels' raster (and in every image laid out
// as the labels).
template <class Visit>
void SweepIndices(const QelImage<QelLong>& labels, Visit&& visit) {
    const auto* base = static_cast<const QelLong*>(labels.GetData());
    for (QelGenericSweep1 s(labels.GetRoD(), labels.GetRaster()); s.GetStart1(); s.Next()) {
        const auto* p = static_cast<const QelLong*>(s.GetStart1());
        const auto first = static_cast<std::uint32_t>(p - base);
        const auto n = static_cast<std::uint32_t>(QelRunPixels<QelLong>(p, s.GetEnd1()));
        for (std::uint32_t i = first; i < first + n; ++i) visit(i);
    }
}

// Label tables of the floods that keep a record per label 1..largest (index 0 unused), their
// size counted in 64 bits: the largest label 2147483647 asks for 2^31 records, which the
// counted allocator refuses as out of memory instead of a size that wrapped.
inline std::size_t LabelTableSize(QelLong largest) {
    return static_cast<std::size_t>(largest) + 1;
}

}  // namespace detail::flood
