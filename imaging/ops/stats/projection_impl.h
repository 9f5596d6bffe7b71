// The projections, compiled per pixel type by projection_inst_*.cpp. Nothing else includes this
// file.
#pragma once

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
    // ascending order of the projected coordinate, within one part.
    const int first = A == 0   ? rod.BeginX()
                      : A == 1 ? rod.BeginY()
                      : A == 2 ? rod.BeginZ()
                               : rod.BeginT();
    const int last = A == 0 ? rod.EndX() : A == 1 ? rod.EndY() : A == 2 ? rod.EndZ() : rod.EndT();
    for (int c = 0; c < image.GetCSz(); ++c) {
        const QelImage<T> channel = image.Channel(c);
        const QelImage<R> out = result.Channel(c);
        QelRunParts(out.GetRoD(), [&](const QelRoDRef& part) {
            for (QelGenericSweepCoords1 s(part, out.GetRaster()); s.GetStart1(); s.Next()) {
                O* r = static_cast<O*>(s.GetStart1());
                const std::ptrdiff_t n = QelRunPixels<O>(r, s.GetEnd1());
                int q[4] = {s.GetX(), s.GetY(), s.GetZ(), s.GetT()};
                if constexpr (A == 0) {
                    // Runs of the result are single pixels (x = 0): one input line each.
                    q[0] = first;
                    const S* p = reinterpret_cast<const S*>(&channel(q[0], q[1], q[2], q[3], 0));
                    O v = *r;
                    for (std::ptrdiff_t k = 0; k <= last - first; ++k) v = Rule::Apply(v, p[k]);
                    *r = v;
                } else {
                    for (int k = first; k <= last; ++k) {
                        q[A] = k;
                        const S* p =
                            reinterpret_cast<const S*>(&channel(q[0], q[1], q[2], q[3], 0));
                        for (std::ptrdiff_t i = 0; i < n; ++i) r[i] = Rule::Apply(r[i], p[i]);
                    }
                }
            }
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
