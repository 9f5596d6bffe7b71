// The neighbourhood counts, compiled once per pixel type by neighbour_count_inst.cpp.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/arith/neighbour_count.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail {

// The value order of the counts: numeric, NaN above every number and equal to every NaN, so
// that sorting always sees a strict weak order.
template <class S>
bool ValueBelow(S a, S b) {
    // NaN never sorts below anything and everything else sorts below NaN. For example,
    // ValueBelow(1.0, NaN) is true and ValueBelow(NaN, 1.0) is false. Two NaNs are below neither,
    // so they count as equal.
    if constexpr (std::is_floating_point_v<S>)
        return !std::isnan(a) && (std::isnan(b) || a < b);
    else
        return a < b;
}

// One sorted item: the pixel value read through an element's offset, tagged with the element it
// came from.
template <class S>
struct CountEntry {
    S value;
    unsigned char tag;  // 1 under se1, 0 under se2
};

// Ascending by value, se1 before se2 among equal values; the less count walks the reverse.
template <class S>
bool AscendingBefore(const CountEntry<S>& x, const CountEntry<S>& y) {
    // The tag only breaks ties between values that `ValueBelow` holds to be equal in both
    // directions.
    if (ValueBelow(x.value, y.value)) return true;
    if (ValueBelow(y.value, x.value)) return false;
    // On equal values an se1 entry (tag 1) comes before an se2 entry (tag 0). In the ascending
    // walk, an se1 entry therefore counts only strictly smaller se2 values.
    return x.tag > y.tag;
}

// Worked example: se1 values {3,5}, se2 values {4,5}. Ascending order is 3(1) 4(0) 5(1) 5(0),
// giving a greater count of 1. Reversed, the order is 5(0) 5(1) 4(0) 3(1), giving a less count of
// 1+2=3. The two counts add up to 4 = 2*2.
template <bool Less, class T>
QelImage<QelLong> NeighbourCount(const char* name, const QelImage<T>& image,
                                 const QelImage<QelBool>& se1, const QelImage<QelBool>& se2) {
    using S = QelStoredPixel<T>;
    using Entry = CountEntry<S>;
    // The elements are applied within each channel of the image, so each may have only one
    // channel.
    if (se1.GetCSz() > 1 || se2.GetCSz() > 1)
        throw KvException("%s: Multichannel structuring elements are not allowed", name);

    const QelRoDRef& r1 = se1.GetRoD();
    const QelRoDRef& r2 = se2.GetRoD();
    // The image box is shrunk on each axis by the negated smallest begin and the negated largest
    // end of the two elements. Every offset from a result pixel then stays inside the image.
    const QelRoDRef region = QelRoDDisplaceSides(
        image.GetRoD(), -std::min(r1.BeginX(), r2.BeginX()), -std::min(r1.BeginY(), r2.BeginY()),
        -std::min(r1.BeginZ(), r2.BeginZ()), -std::min(r1.BeginT(), r2.BeginT()),
        -std::max(r1.EndX(), r2.EndX()), -std::max(r1.EndY(), r2.EndY()),
        -std::max(r1.EndZ(), r2.EndZ()), -std::max(r1.EndT(), r2.EndT()));
    // The pixels start undefined. The sweep below writes every pixel of the region before the
    // image is returned.
    QelImage<QelLong> result(region, image.GetCSz(), QelUndefinedPixels<QelLong>());

    QelDisplacementArray d1, d2;
    // Offsets are computed against the image's raster because they index `in`, the image-side
    // pointer of the sweep, and not the result.
    d1.FromNonZeroPixels(image.GetRaster(), se1);
    d2.FromNonZeroPixels(image.GetRaster(), se2);
    // The entry count is summed in `size_t`. Both elements are known to be nonempty only through
    // `FromNonZeroPixels`.
    const std::size_t n = std::size_t(d1.GetLength()) + d2.GetLength();
    // A single buffer of n entries is reused for every pixel. Each pixel refills all n entries
    // before sorting, so the buffer is never read uninitialised. The deleter pairs `KvFree` with
    // `KvMAlloc`.
    const std::unique_ptr<Entry, decltype(&KvFree)> list(
        static_cast<Entry*>(KvMAlloc(n * sizeof(Entry))), &KvFree);
    Entry* const first = list.get();
    Entry* const last = first + n;

    const auto before = [](const Entry& x, const Entry& y) {
        // For the less count the comparator is flipped, giving descending values with se2 before
        // se1 on ties. Each se1 entry then counts the se2 values greater than or equal to it.
        return Less ? AscendingBefore(y, x) : AscendingBefore(x, y);
    };
    for (QelGenericSweep2 s(region, result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        auto* out = static_cast<QelLong*>(s.GetStart1());
        const auto* in = static_cast<const S*>(s.GetStart2());
        for (; out <= s.GetEnd1(); ++out, ++in) {
            Entry* e = first;
            // se1 entries are written first and se2 entries fill the rest, so exactly n entries
            // are placed.
            for (const std::int64_t* d = d1.GetStart(); d != d1.GetEnd(); ++d) *e++ = {in[*d], 1};
            for (const std::int64_t* d = d2.GetStart(); d != d2.GetEnd(); ++d) *e++ = {in[*d], 0};
            std::sort(first, last, before);
            // Pairs can outnumber a 32-bit count only for huge elements; the count then wraps.
            std::uint32_t passed = 0, pairs = 0;
            // `passed` counts the se2 entries seen so far. Each se1 entry adds that many pairs.
            for (e = first; e != last; ++e) {
                if (e->tag)
                    pairs += passed;
                else
                    ++passed;
            }
            *out = static_cast<QelLong>(pairs);
        }
    }
    return result;
}

}  // namespace detail

template <QelPixelOf<QelNeighbourCountPixels> T>
QelImage<QelLong> QelGreaterCnt(const QelImage<T>& image, const QelImage<QelBool>& se1,
                                const QelImage<QelBool>& se2) {
    // Ascending walk: counts pairs where the se1 value is greater than the se2 value.
    return detail::NeighbourCount<false>("QelGreaterCnt", image, se1, se2);
}

template <QelPixelOf<QelNeighbourCountPixels> T>
QelImage<QelLong> QelLessCnt(const QelImage<T>& image, const QelImage<QelBool>& se1,
                             const QelImage<QelBool>& se2) {
    // Reversed walk: counts pairs where the se1 value is not greater than the se2 value.
    return detail::NeighbourCount<true>("QelLessCnt", image, se1, se2);
}
