// The projections, compiled per pixel type by projection_inst_*.cpp. Nothing else includes this
// file.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/stats/projection.h"

namespace detail {

enum class ProjectFold { Sum, Max, Min };

// The initial value and the fold of a value v of type T into the running value r of type R.
template <ProjectFold F, class R, class T>
struct ProjectRule {
    static constexpr R Initial() {
        if constexpr (F == ProjectFold::Sum)
            return R{0};
        else if constexpr (std::is_same_v<R, QelBool>)
            return F == ProjectFold::Min;
        else if constexpr (F == ProjectFold::Max)
            return std::numeric_limits<R>::lowest();
        else
            return std::numeric_limits<R>::max();
    }
    // Bool pixels come as their stored bytes.
    static R Apply(R r, QelStoredPixel<T> v) {
        if constexpr (F == ProjectFold::Sum) {
            if constexpr (std::is_floating_point_v<R>)
                return r + v;
            else
                return static_cast<R>(static_cast<std::uint32_t>(r) +
                                      static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
        } else if constexpr (std::is_same_v<T, QelBool>) {
            return F == ProjectFold::Max ? (r || v) : (r && v);
        } else if constexpr (F == ProjectFold::Max) {
            return r > v ? r : v;
        } else {
            return r < v ? r : v;
        }
    }
};

// Folds L lines of n values each into their L result pixels, the lines interleaved: the L
// dependent chains are in flight at once, each taking its own line's values in ascending order.
template <class Rule, int L, class O, class S>
void FoldLines(O* const* r, const S* const* p, std::ptrdiff_t n) {
    O v[L];
    for (int j = 0; j < L; ++j) v[j] = *r[j];
    for (std::ptrdiff_t k = 0; k < n; ++k)
        for (int j = 0; j < L; ++j) v[j] = Rule::Apply(v[j], p[j][k]);
    for (int j = 0; j < L; ++j) *r[j] = v[j];
}

// Folds the pixels of L input rows, in order, into a run of n result pixels: each result pixel
// is read and written once for the L rows, and the compiler vectorises along the run.
template <class Rule, int L, class O, class S>
void FoldRows(O* __restrict r, const S* const* p, std::ptrdiff_t n) {
    const S* __restrict q[L];
    for (int j = 0; j < L; ++j) q[j] = p[j];
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        O v = r[i];
        for (int j = 0; j < L; ++j) v = Rule::Apply(v, q[j][i]);
        r[i] = v;
    }
}

// The projection along axis A (0 x, 1 y, 2 z, 3 t).
template <int A, ProjectFold F, class R, class T>
QelImage<R> Project(const QelImage<T>& image) {
    using Rule = ProjectRule<F, R, T>;
    using S = QelStoredPixel<T>;
    using O = QelStoredPixel<R>;
    const QelRoDRef& rod = image.GetRoD();
    int b[4] = {rod.BeginX(), rod.BeginY(), rod.BeginZ(), rod.BeginT()};
    int e[4] = {rod.EndX(), rod.EndY(), rod.EndZ(), rod.EndT()};
    b[A] = e[A] = 0;
    QelImage<R> result(QelRect{b[0], b[1], b[2], b[3], e[0], e[1], e[2], e[3]}, image.GetCSz(),
                       Rule::Initial());
    if (rod.EmptyP()) return result;
    // The result is cut into parts on the pool; each result pixel takes its whole line, in
    // ascending order of the projected coordinate, within one part: the same folds, floating
    // point included, whatever the cut.
    const int first = A == 0   ? rod.BeginX()
                      : A == 1 ? rod.BeginY()
                      : A == 2 ? rod.BeginZ()
                               : rod.BeginT();
    const int last = A == 0 ? rod.EndX() : A == 1 ? rod.EndY() : A == 2 ? rod.EndZ() : rod.EndT();
    // Integer folds are exact in any order, so the compiler vectorises one line's fold; a double
    // line is one chain of dependent steps, so several lines go at once.
    constexpr int Lines = std::is_floating_point_v<O> ? 8 : 1;
    constexpr int Rows = 4;
    for (int c = 0; c < image.GetCSz(); ++c) {
        const QelImage<T> channel = image.Channel(c);
        const QelImage<R> out = result.Channel(c);
        QelRunCutIndependentParts(out.GetRoD(), [&](const QelRoDRef& part) {
            O* r[Lines];
            const S* p[std::max(Lines, Rows)];
            int waiting = 0;  // x: lines gathered for the next interleaved fold
            for (QelGenericSweepCoords1 s(part, out.GetRaster()); s.GetStart1(); s.Next()) {
                O* run = static_cast<O*>(s.GetStart1());
                const std::ptrdiff_t n = QelRunPixels<O>(run, s.GetEnd1());
                int q[4] = {s.GetX(), s.GetY(), s.GetZ(), s.GetT()};
                const auto line = [&](int k) {
                    q[A] = k;
                    return reinterpret_cast<const S*>(&channel(q[0], q[1], q[2], q[3], 0));
                };
                if constexpr (A == 0) {
                    // Runs of the result are single pixels (x = 0): one input line each.
                    r[waiting] = run;
                    p[waiting] = line(first);
                    if (++waiting == Lines) {
                        FoldLines<Rule, Lines>(r, p, last - first + 1);
                        waiting = 0;
                    }
                } else {
                    int k = first;
                    for (; last - k + 1 >= Rows; k += Rows) {
                        for (int j = 0; j < Rows; ++j) p[j] = line(k + j);
                        FoldRows<Rule, Rows>(run, p, n);
                    }
                    for (; k <= last; ++k) {
                        p[0] = line(k);
                        FoldRows<Rule, 1>(run, p, n);
                    }
                }
            }
            for (int j = 0; j < waiting; ++j) FoldLines<Rule, 1>(r + j, p + j, last - first + 1);
        });
    }
    return result;
}

}  // namespace detail

#define QEL_PROJECT_DEFINE_(A, Axis)                                                       \
    template <class R, class T>                                                            \
    requires QelProjectSumPair<R, T> QelImage<R> QelProject##A(const QelImage<T>& image) { \
        return detail::Project<Axis, detail::ProjectFold::Sum, R, T>(image);               \
    }                                                                                      \
    template <QelPixelOf<QelProjectPixels> T>                                              \
    QelImage<T> QelProjectMax##A(const QelImage<T>& image) {                               \
        return detail::Project<Axis, detail::ProjectFold::Max, T, T>(image);               \
    }                                                                                      \
    template <QelPixelOf<QelProjectPixels> T>                                              \
    QelImage<T> QelProjectMin##A(const QelImage<T>& image) {                               \
        return detail::Project<Axis, detail::ProjectFold::Min, T, T>(image);               \
    }

QEL_PROJECT_DEFINE_(X, 0)
QEL_PROJECT_DEFINE_(Y, 1)
QEL_PROJECT_DEFINE_(Z, 2)
QEL_PROJECT_DEFINE_(T, 3)

#define QEL_PROJECT_INSTANTIATE_AXIS_(A, Pix)                                   \
    template QelImage<QelSumResult<Pix>> QelProject##A<QelSumResult<Pix>, Pix>( \
        const QelImage<Pix>&);                                                  \
    template QelImage<Pix> QelProjectMax##A<Pix>(const QelImage<Pix>&);         \
    template QelImage<Pix> QelProjectMin##A<Pix>(const QelImage<Pix>&)

// The twelve members of pixel type Pix.
#define QEL_PROJECT_INSTANTIATE(Pix)       \
    QEL_PROJECT_INSTANTIATE_AXIS_(X, Pix); \
    QEL_PROJECT_INSTANTIATE_AXIS_(Y, Pix); \
    QEL_PROJECT_INSTANTIATE_AXIS_(Z, Pix); \
    QEL_PROJECT_INSTANTIATE_AXIS_(T, Pix)
