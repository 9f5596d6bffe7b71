// The tolerant pattern maps and the masked search, compiled by the masked_inst_*.cpp files.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <limits>
#include <mutex>
#include <ostream>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/morphology/element.h"
#include "imaging/ops/pattern/compare_impl.h"
#include "imaging/ops/pattern/masked.h"
#include "imaging/ops/pattern/search_impl.h"
#include "imaging/ops/stats/sums.h"
#include "services/kernel/exception.h"

namespace detail {

// The cost of a rejected placement.
template <class R>
inline constexpr R Rejection = R(536870911);

// The sum of absolute differences, rejecting a placement where a difference passes maxDiff.
template <class T>
struct MaxDiffMeasure : SumAbsMeasure<T> {
    using typename SumAbsMeasure<T>::Pixel;
    // Reject gets one list entry and the image pixel v placed over it. A true answer rejects the
    // whole placement.
    static constexpr bool Rejects = true;
    // Zero until the first QelPatternCmpL1 overload copies its maxDiff into each task's measure
    // before the run.
    T maxDiff{};
    template <class E>
    KV_VECTOR_BODY bool Reject(const E& e, Pixel v) const {
        // Integer pixels take the same wrapped difference the sum uses and compare it as a signed
        // 32-bit value. With unsigned char and maxDiff 10, pattern 115 against image 100 gives 15
        // > 10 and rejects, while 110 passes. A difference equal to maxDiff also passes. Doubles
        // compare the fabs of the difference.
        if constexpr (std::is_integral_v<Pixel>)
            return static_cast<std::int32_t>(WrappedAbsDiff(v, this->Value(e))) >
                   static_cast<std::int32_t>(maxDiff);
        else
            return std::fabs(v - e.value) > maxDiff;
    }
};

// A sum measure (of the maps or of the searches) over band entries, rejecting a placement where
// an image value leaves its band.
template <class T, class Sum>
struct BandMeasure : Sum {
    using Entry = QelDisplacementBand<T>;
    using typename Sum::Pixel;
    static constexpr bool Rejects = true;
    // Both band ends accept: with band [3, 15], image values 3 and 15 pass and 16 rejects. The
    // ends are cast to the sum's pixel type before comparing.
    KV_VECTOR_BODY bool Reject(const Entry& e, Pixel v) const {
        return v < static_cast<Pixel>(e.low) || v > static_cast<Pixel>(e.high);
    }
};

// One entry per pattern pixel and channel, in the order Bands puts them.
template <class T>
using BandList = QelArray<QelDisplacementBand<T>>;

// The band of a pattern pixel whose local least and greatest values are lo and hi.
template <class T>
void BandEnds(T lo, T hi, T maxDiff, T& low, T& high) {
    // For bool, a true maxDiff opens every band to [false, true], and a false one leaves [lo, hi].
    if constexpr (std::is_same_v<T, QelBool>) {
        low = lo && !maxDiff;
        high = hi || maxDiff;
    } else if constexpr (std::is_integral_v<T>) {
        constexpr std::int64_t least = std::numeric_limits<T>::lowest();
        constexpr std::int64_t most = std::numeric_limits<T>::max();
        // The widening is done in 64 bits and then clamped, so it never wraps: unsigned char lo 3
        // with maxDiff 10 gives -7, which is held at 0.
        low = static_cast<T>(std::clamp(std::int64_t(lo) - maxDiff, least, most));
        high = static_cast<T>(std::clamp(std::int64_t(hi) + maxDiff, least, most));
    } else {
        // Doubles widen without any limit.
        low = lo - maxDiff;
        high = hi + maxDiff;
    }
}

// The four messages CheckBands throws, one set per public function so that each reports under its
// own name.
struct BandTexts {
    const char* channels;
    const char* emptyPattern;
    const char* multichannel;
    const char* emptyEnvironment;
};

template <class T>
void CheckBands(const QelImage<T>& image, const QelImage<T>& pattern,
                const QelImage<QelBool>& localEnv, const BandTexts& texts) {
    // The checks run in this order, so when several fail, the first listed is the one thrown. An
    // empty local environment is one whose pixels sum to zero.
    if (image.GetCSz() != pattern.GetCSz()) throw KvException("%s", texts.channels);
    if (pattern.GetRoD().EmptyP()) throw KvException("%s", texts.emptyPattern);
    if (localEnv.GetCSz() != 1) throw KvException("%s", texts.multichannel);
    if (QelSum<QelLong>(localEnv) == 0) throw KvException("%s", texts.emptyEnvironment);
}

// The band list of a placement: per pattern pixel and channel in sweep order, its offset from
// the anchor pixel, its value and its band.
template <class T>
void Bands(BandList<T>& bands, const Placement& placement, const QelImage<T>& pattern,
           const QelImage<QelBool>& localEnv, T maxDiff) {
    using S = QelStoredPixel<T>;
    // lo and hi are the least and greatest pattern values over localEnv around each pixel. Both
    // are read in step with the pattern in the sweep below.
    const QelImage<T> lo = QelErodeEx(pattern, localEnv);
    const QelImage<T> hi = QelDilateEx(pattern, localEnv);
    // The list is emptied before reuse and reserved for pixels times channels entries, which
    // covers every UnsafePut the loop below makes.
    bands.Clear();
    bands.Reserve(static_cast<unsigned>(pattern.GetRoD().NPixels()) *
                  static_cast<unsigned>(pattern.GetCSz()));
    for (QelGenericSweepCoords3 s(pattern.GetRoD(), pattern.GetRaster(), lo.GetRaster(),
                                  hi.GetRaster());
         s.GetStart1(); s.Next()) {
        const S* v = static_cast<const S*>(s.GetStart1());
        const S* l = static_cast<const S*>(s.GetStart2());
        const S* h = static_cast<const S*>(s.GetStart3());
        // The offset is taken once per run, at its first pixel; the k-th pixel of the run gets
        // offset + k.
        const std::int64_t offset =
            placement.Offset(s.GetX(), s.GetY(), s.GetZ(), s.GetT(), s.GetC());
        const std::ptrdiff_t n = QelRunPixels<S>(v, s.GetEnd1());
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            QelDisplacementBand<T> band{offset + k, static_cast<T>(v[k]), T{}, T{}};
            // Each band starts from the value pair at the same position in lo and hi, and BandEnds
            // then widens it by maxDiff.
            BandEnds(static_cast<T>(l[k]), static_cast<T>(h[k]), maxDiff, band.low, band.high);
            bands.UnsafePut(band);
        }
    }
}

// maxDiff as an integer: a double truncated toward zero, whatever its size.
template <class T>
void PrintWhole(std::ostream& os, T value) {
    if constexpr (std::is_integral_v<T>) {
        os << static_cast<std::int64_t>(value);
    } else {
        // Truncation goes toward zero: 3.9 prints 3 and -2.7 prints -2.
        const double whole = std::trunc(value);
        // A value between -1 and 0 truncates to -0.0, which compares equal to 0 and is printed
        // here as a plain 0.
        if (whole == 0) {
            os << 0;
        } else if (std::fabs(whole) < 9.2e18) {
            os << static_cast<std::int64_t>(whole);
        } else {
            // Larger values are printed fixed with no decimals, so 1e20 comes out as all its
            // digits. The stream's flags and precision are restored afterwards so that the bound
            // printed next is unchanged.
            const std::ios_base::fmtflags flags = os.flags();
            const std::streamsize precision = os.precision();
            os << std::fixed << std::setprecision(0) << whole;
            os.flags(flags);
            os.precision(precision);
        }
    }
}

}  // namespace detail

// The L1 map task with the maxDiff test, reading a plain value list.
template <class R, class T>
class CTaskPatternCmpL1MPD
    : public detail::PatternMapTask<R, T, detail::MaxDiffMeasure<T>, QelDisplacementValueArray<T>> {
};

// The L1 map task reading a band list, so each entry brings its own band test.
template <class R, class T>
class CTaskPatternCmpL1MPDMM
    : public detail::PatternMapTask<R, T, detail::BandMeasure<T, detail::SumAbsMeasure<T>>,
                                    detail::BandList<T>> {};

// One part of the masked search. It runs SearchPart over its part of channel 0 with the band
// entries and shares the best cost and winner with the other tasks.
template <class R, class T>
class CTaskSearchPatternL1MPDMM : public QelTask {
public:
    using Measure = detail::BandMeasure<T, detail::SearchSumAbsMeasure<T>>;
    const QelImage<T>* image = nullptr;  // channel 0, seen by placement
    const detail::BandList<T>* bands = nullptr;
    // Points to the caller's bound, winner pointer and mutex, so all tasks of one call read and
    // update the same best.
    detail::SearchShares<R> shares;
    void Execute() override {
        detail::SearchPart(GetPart(), image->GetRaster(), bands->GetStart(), bands->GetEnd(),
                           Measure{}, shares.template Best<typename Measure::Total>());
    }
};

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern, T maxDiff) {
    using Task = CTaskPatternCmpL1MPD<R, T>;
    // Only the channel counts are checked here; the other refusals come from building the list
    // below.
    if (image.GetCSz() != pattern.GetCSz())
        throw KvException("QelPatternCmpL1: Diferent number of channels are not allowed");
    const detail::Placement placement(image, pattern.GetRoD());
    QelImage<R> result(placement.Region(), 1, QelUndefinedPixels<R>());
    QelDisplacementValueArray<T> list;
    detail::PatternList(list, placement, pattern);
    // The list is reordered after it is built and before any task reads it; the tasks only read
    // it.
    list.Disarrange();
    // An image over the placement region that views the input as the placement sees it, so each
    // result pixel lines up with its anchor.
    const QelImage<T> byPlacement(placement.Region(), placement.View());
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.result = &result, task.image = &byPlacement, task.list = &list;
        task.measure.maxDiff = maxDiff;
        // Rejected placements take 536870911 in the cost type.
        task.reject = detail::Rejection<R>;
    });
    return result;
}

template <class R, QelPatternPixel<R> T>
QelImage<R> QelPatternCmpL1(const QelImage<T>& image, const QelImage<T>& pattern,
                            const QelImage<QelBool>& localEnv, T maxDiff) {
    using Task = CTaskPatternCmpL1MPDMM<R, T>;
    // Every check runs before any erosion or list is built.
    detail::CheckBands(image, pattern, localEnv,
                       {"QelPatternCmpL1: Diferent number of channels are not allowed",
                        "QelPatternCmpL1: It don't allows empty patterns",
                        "QelPatternCmpL1: It don't allows multichannel Local environment",
                        "QelPatternCmpL1: It don't allows empty Local environment"});
    const detail::Placement placement(image, pattern.GetRoD());
    QelImage<R> result(placement.Region(), 1, QelUndefinedPixels<R>());
    detail::BandList<T> bands;
    // The band list is built once and shared read-only by every task. Unlike the maxDiff map, it
    // keeps sweep order.
    detail::Bands(bands, placement, pattern, localEnv, maxDiff);
    const QelImage<T> byPlacement(placement.Region(), placement.View());
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.result = &result, task.image = &byPlacement, task.list = &bands;
        task.reject = detail::Rejection<R>;
    });
    return result;
}

template <class R, QelPatternPixel<R> T>
QelBasePoint<int> QelSearchPatternL1(const QelImage<T>& image, const QelImage<T>& pattern,
                                     const QelImage<QelBool>& localEnv, T maxDiff, R& bound) {
    using Task = CTaskSearchPatternL1MPDMM<R, T>;
    // The line is printed before the checks, so a call that then throws has still printed it.
    QelGenericImagePrint(std::cout, image);
    QelGenericImagePrint(std::cout, pattern);
    QelGenericImagePrint(std::cout, localEnv);
    std::cout << ' ';
    detail::PrintWhole(std::cout, maxDiff);
    // bound is printed as passed in, before the search may lower it.
    std::cout << ' ' << bound << std::endl;
    detail::CheckBands(image, pattern, localEnv,
                       {"QelSearchPatternL1: Diferent number of channels are not allowed",
                        "QelSearchPatternL1: It don't allows empty patterns",
                        "QelSearchPatternL1: It don't allows multichannel Local environment",
                        "QelSearchPatternL1: It don't allows empty Local environment"});
    const detail::Placement placement(image, pattern.GetRoD());
    detail::BandList<T> bands;
    detail::Bands(bands, placement, pattern, localEnv, maxDiff);
    // Only channel 0 is given to the tasks, because the band offsets already carry the channel.
    const QelImage<T> channel0(placement.Region(), placement.ChannelView());
    // winner stays null unless some placement beats the bound. lock guards bound and winner across
    // the tasks.
    const void* winner = nullptr;
    std::mutex lock;
    QelRunTasks<Task>(placement.Region(), [&](Task& task) {
        task.image = &channel0, task.bands = &bands;
        task.shares = {&bound, &winner, &lock};
    });
    // WinnerCoord turns the winning anchor into coordinates, or gives the fallback point when
    // winner is still null.
    return detail::WinnerCoord(placement, winner, {134217727, 134217727, 134217727, 134217727});
}

// The exported instances of one pixel type, made by the _inst_*.cpp files (split by type: each
// takes a while to compile).
#define QEL_PATTERN_MASKED_INSTANTIATE(T)                                       \
    template QelImage<QelPatternCost<T>> QelPatternCmpL1<QelPatternCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, T);                             \
    template QelImage<QelPatternCost<T>> QelPatternCmpL1<QelPatternCost<T>, T>( \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, T);   \
    template QelBasePoint<int> QelSearchPatternL1<QelPatternCost<T>, T>(        \
        const QelImage<T>&, const QelImage<T>&, const QelImage<QelBool>&, T, QelPatternCost<T>&)
