// Point operations whose rule reads several channels of one pixel: the channel norms (all the
// operand's channels to one) and the colour conversions (three channels to three, or to one).
// The point-wise frame (imaging/core/pointwise.h) sweeps every channel on its own; these tasks
// sweep channel 0 of the result and of the operand, and the rule reaches the other channels of a
// run at each raster's channel-plane stride (a raster is planar, channel outermost, so channel
// c of a pixel lies c planes after its channel 0).
//
// A kernel is a struct, held by value in the task (its fields are the operation's parameters),
// with a member
//
//     void Run(O* o, std::ptrdiff_t os, const P* x, std::ptrdiff_t xs, int channels,
//              std::ptrdiff_t n) const;
//
// which computes the n pixels of one run: o is the result's channel 0 and os its plane stride,
// x the operand's channel 0 and xs its plane stride (elements), channels the operand's channel
// count. Kernels hand the channel pointers to loops whose parameters are __restrict, so that the
// compiler vectorises them (see ColourRun below). The task body runs through RunVectorLoop, as
// the frame's do: Run and the run loops it calls are marked KV_VECTOR_BODY, so that they are
// compiled into each build.
//
// A task class names the operation (`class CTaskNorm : public QelChannelTask<...>`) and may say
// where it runs (`static constexpr QelPointRun Run`), as the frame's task classes do.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "imaging/core/pointwise.h"

template <class T, class R, class Kernel>
class QelChannelTask : public QelTask {
public:
    // Each pixel from its own channels: the same whatever the cut.
    static constexpr bool CutIndependent = true;
    using First = T;
    using Result = R;
    QelImage<R>* result = nullptr;   // the result's channel-0 view
    const QelImage<T>* a = nullptr;  // the operand's channel-0 view
    int channels = 0;                // the operand's channel count
    Kernel kernel{};

    void Execute() override {
        using O = QelStoredPixel<R>;
        using P = QelStoredPixel<T>;
        const auto os = static_cast<std::ptrdiff_t>(result->GetRaster().GetChannelSz());
        const auto xs = static_cast<std::ptrdiff_t>(a->GetRaster().GetChannelSz());
        detail::RunVectorLoop([&]() KV_VECTOR_BODY {
            for (QelGenericSweep2 w(GetPart(), result->GetRaster(), a->GetRaster()); w.GetStart1();
                 w.Next()) {
                auto* o = static_cast<O*>(w.GetStart1());
                kernel.Run(o, os, static_cast<const P*>(w.GetStart2()), xs, channels,
                           QelRunPixels<O>(o, w.GetEnd1()));
            }
        });
    }
};

// The front-end: a result of csz channels on the operand's region object, pixels undefined,
// written by Task over channel-0 views of both; setup(task) sets the kernel's parameters. The
// operand must have a channel.
template <class Task, class Setup>
QelImage<typename Task::Result> QelChannelPixels(const QelImage<typename Task::First>& a, int csz,
                                                 Setup&& setup) {
    auto result = QelPointResultOn<typename Task::Result>(a, csz);
    auto out = result.Channel(0);
    const auto in = a.Channel(0);
    detail::RunPointTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &out;
        task.a = &in;
        task.channels = a.GetCSz();
        setup(task);
    });
    return result;
}
template <class Task>
QelImage<typename Task::Result> QelChannelPixels(const QelImage<typename Task::First>& a, int csz) {
    return QelChannelPixels<Task>(a, csz, [](Task&) {});
}

namespace detail {

// The check of the colour conversions: "<name> only allows color images" unless three channels.
inline void CheckColour(const char* name, const QelGenericImage& a) {
    if (a.GetCSz() != 3) throw KvException("%s only allows color images", name);
}

// The three components a colour rule computes for one pixel.
template <class O>
struct Colour {
    O c0, c1, c2;
};

// One run of a three-channel rule: rule(r, g, b) gives the result's three components.
template <class Rule, class P, class O>
KV_VECTOR_BODY inline void ColourRun(const Rule& rule, const P* __restrict r, const P* __restrict g,
                                     const P* __restrict b, O* __restrict c0, O* __restrict c1,
                                     O* __restrict c2, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        const Colour<O> c = rule(r[k], g[k], b[k]);
        c0[k] = c.c0;
        c1[k] = c.c1;
        c2[k] = c.c2;
    }
}

// One run of a rule from three channels to one: c0 = rule(r, g, b).
template <class Rule, class P, class O>
KV_VECTOR_BODY inline void ColourRunToOne(const Rule& rule, const P* __restrict r,
                                          const P* __restrict g, const P* __restrict b,
                                          O* __restrict c0, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) c0[k] = rule(r[k], g[k], b[k]);
}

// The kernel of a colour conversion of three channels to three: its rule applied to channels
// 0 to 2 of operand and result.
template <class Rule>
struct ColourKernel {
    Rule rule{};
    template <class O, class P>
    KV_VECTOR_BODY void Run(O* o, std::ptrdiff_t os, const P* x, std::ptrdiff_t xs, int,
                            std::ptrdiff_t n) const {
        ColourRun(rule, x, x + xs, x + 2 * xs, o, o + os, o + 2 * os, n);
    }
};

// The kernel of a conversion of three channels to one.
template <class Rule>
struct ColourToOneKernel {
    Rule rule{};
    template <class O, class P>
    KV_VECTOR_BODY void Run(O* o, std::ptrdiff_t, const P* x, std::ptrdiff_t xs, int,
                            std::ptrdiff_t n) const {
        ColourRunToOne(rule, x, x + xs, x + 2 * xs, o, n);
    }
};

}  // namespace detail
