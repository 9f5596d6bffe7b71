// The runs and lists of the windowed statistics under sliding masks with AVX-512
// (windowed_mask.h); the kernels they call are in windowed_avx512.cpp.
#if defined(__x86_64__)
#include "imaging/ops/stats/windowed_mask.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/core/sweep.h"

namespace detail {

namespace {

// Results of this many bytes and more are written past the caches.
constexpr std::int64_t MaskStatisticStreamBytes = std::int64_t{16} << 20;

}  // namespace

// Converts the mask's lists to offsets once for the whole part, then gives each run to the kernel
// with its first pixel's distance from the result's first column as phase, so every run counts its
// restarts from the same column.
void SmallMaskMeanPart(const QelRoDRef& part, QelImage<QelReal>& result,
                       const QelImage<QelReal>& image, const MaskLists& lists, double n) {
    const std::vector<OffsetGroup> full = OffsetGroups(Offsets(lists.full));
    const WindowOffsets enter = Offsets(lists.enter), leave = Offsets(lists.leave);
    const int originX = result.GetRoD().BeginX();
    // The sweep steps through the result and the image together, one run at a time, and stops when
    // GetStart1 yields null.
    for (QelGenericSweepCoords2 s(part, result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        double* o = static_cast<double*>(s.GetStart1());
        avx512::SmallMaskMeanRun(o, static_cast<const double*>(s.GetStart2()),
                                 QelRunPixels<double>(o, s.GetEnd1()),
                                 static_cast<std::ptrdiff_t>(s.GetX()) - originX, full.data(),
                                 full.size(), enter, leave, n);
    }
}

// Gathers every run of the part before any work, so runs lying a line apart can be matched into
// groups of K; runs that don't match are done one at a time.
void MaskStatisticWidestPart(WindowStatistic w, const QelRoDRef& part, QelImage<QelReal>& result,
                             const QelImage<QelReal>& image, const MaskLists& lists, double n) {
    static_assert(WindowRestart<QelReal> == 32);
    constexpr int K = SharedRowCount;
    const WindowOffsets full = Offsets(lists.full), enter = Offsets(lists.enter),
                        leave = Offsets(lists.leave);
    const std::vector<OffsetGroup> groups = OffsetGroups(full);
    const int originX = result.GetRoD().BeginX();
    const std::int64_t line = image.GetRaster().GetLineSz();
    struct Run {
        double* o;
        const double* in;
        std::ptrdiff_t n, phase;
    };
    std::vector<Run> runs;
    for (QelGenericSweepCoords2 s(part, result.GetRaster(), image.GetRaster()); s.GetStart1();
         s.Next()) {
        double* o = static_cast<double*>(s.GetStart1());
        runs.push_back({o, static_cast<const double*>(s.GetStart2()),
                        QelRunPixels<double>(o, s.GetEnd1()),
                        static_cast<std::ptrdiff_t>(s.GetX()) - originX});
    }
    // Results are streamed past the caches when the whole result raster is large: a 2048 by 1024
    // double raster holds exactly 16 MiB and streams, one row fewer does not.
    const bool stream =
        result.GetRaster().GetRasterSz() * std::int64_t{sizeof(double)} >= MaskStatisticStreamBytes;
    // The shared form needs a window of more than 32 offsets, and no subtracted parts in any of
    // the three lists.
    const bool shared = full.Size() > WindowRestart<QelReal> && enter.nminus == 0 &&
                        leave.nminus == 0 && full.nminus == 0;
    std::optional<SharedLists> shares;
    if (shared) shares.emplace(full, enter, leave, line, K);
    std::optional<SharedLineRing> ring;
    if (shared) {
        std::ptrdiff_t longest = 0;
        for (const Run& r : runs) longest = std::max(longest, r.n);
        ring.emplace();
        // When the ring cannot be set up for the longest run, the runs read the shared lists
        // straight from the image instead.
        if (!ring->Init(*shares, line, longest)) ring.reset();
    }
    // True when runs i to i+K-1 exist and run i+k starts exactly k lines below run i, with the
    // same length and phase.
    const auto rowsAhead = [&](std::size_t i) {
        if (!shared || i + K > runs.size()) return false;
        for (int k = 1; k < K; ++k) {
            const Run& r = runs[i + k];
            if (r.in != runs[i].in + k * line || r.n != runs[i].n || r.phase != runs[i].phase)
                return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < runs.size();) {
        if (rowsAhead(i)) {
            const double* in = runs[i].in;
            const SharedLists* use = &*shares;
            // The lines the next four rows bring into the ring, fetched ahead block by block.
            const double* ahead[K];
            // Lines are fetched ahead only when the next K runs also form a group that starts
            // directly below this one, so the fetched lines are the ones the ring loads next.
            const bool fetch = ring && rowsAhead(i + K) && runs[i + K].in == in + K * line;
            if (ring) {
                if (fetch) ring->Ahead(in, runs[i].phase, K, ahead);
                use = &ring->Load(in, runs[i].n, runs[i].phase);
                in = ring->Base();
            }
            double* o[K];
            for (int k = 0; k < K; ++k) o[k] = runs[i + k].o;
            avx512::MaskStatisticRows(w, o, in, line, runs[i].n, runs[i].phase, ViewOf(*use), n,
                                      stream, fetch ? ahead : nullptr);
            i += K;
            continue;
        }
        avx512::MaskStatisticRun(w, runs[i].o, runs[i].in, runs[i].n, runs[i].phase, groups.data(),
                                 groups.size(), enter, leave, n, stream);
        ++i;
    }
    // Streamed stores are weakly ordered, so the fence orders them before whatever follows.
    if (stream) NonTemporalFence();
}

}  // namespace detail

#endif
