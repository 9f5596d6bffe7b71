// The point-wise operator frame: every operator whose output pixel depends only on the input
// pixels at the same position and channel (arithmetic, comparisons, logical and bitwise
// operators, shifts, point functions, ...) is a per-pixel rule plugged into the task templates
// and front-ends below, which run it in parallel with the library's task pattern
// (task_pattern.h).
//
// Forms: image-image (II: result on the intersection of the two regions, equal channel counts
// required), image-scalar (IN) and scalar-image (NI) (result on the image's own region object),
// and unary (result on the operand's region object). The result never gets a value before the
// tasks write it.
//
// A rule is a struct with a static member template whose first parameter is the operand pixel
// type T, named explicitly by the frame. It receives pixels as `QelStoredPixel<T>` (bool pixels
// as their stored byte, so P below is T but for bool) and returns the result pixel (a bool
// result is stored as 0 or 1):
//
//     struct RuleSub {
//         template <class T, class P>
//         static P Apply(P a, P b) {
//             if constexpr (std::is_same_v<T, QelBool>) return a > b;  // a AND NOT b
//             else return QelWrapSub(a, b);
//         }
//     };
//
// The scalar forms call Apply(pixel, s) for IN and Apply(s, pixel) for NI, so one rule serves
// the three forms. A unary rule has Apply(a). A rule whose value may not exist at some pixels
// (integer division by zero) also has `template <class T> static bool Valid(a, b)`: each run is
// checked before it is computed and a run holding an invalid pixel fails the task, which the
// pool reports as "Unknown exception in task". Keep Apply free of calls and branches that
// cannot be made selects: the inner loop is a counted loop over a run that the compiler
// vectorises.
//
// Adding an operator. An operator family is three files in its subsystem's folder under
// imaging/ops/ (additive.h, additive_impl.h and additive_inst.cpp show one):
//
// 1. The declarations (additive.h): the family's pixel types as a list (pixel_list.h), then
//    every form constrained by it, scalars as std::type_identity_t<T> so that `image - 1`
//    deduces T from the image:
//
//        #define QEL_SUB_PIXELS QelBool, QelByte, QelShort, QelLong, QelReal, QelComplex
//        using QelSubPixels = QelPixelList<QEL_SUB_PIXELS>;
//
//        template <QelPixelOf<QelSubPixels> T>
//        QelImage<T> operator-(const QelImage<T>& a, const QelImage<T>& b);
//        template <QelPixelOf<QelSubPixels> T>
//        QelImage<T> operator-(const QelImage<T>& a, std::type_identity_t<T> s);
//        template <QelPixelOf<QelSubPixels> T>
//        QelImage<T> operator-(std::type_identity_t<T> s, const QelImage<T>& a);
//
//    A call with another pixel type then fails to compile, naming the list's types.
//
// 2. The definitions (additive_impl.h, included by the family's _inst.cpp only): the rules in
//    namespace detail, a task class per form, named CTask, the operation and the form (the name
//    appears in failure reports), and the front-ends, declared by QEL_POINT_FORMS with the same
//    constraint as the declarations:
//
//        template <class T> class CTaskSubII : public QelPointTaskII<T, detail::RuleSub> {};
//        template <class T> class CTaskSubIN : public QelPointTaskIN<T, detail::RuleSub> {};
//        template <class T> class CTaskSubNI : public QelPointTaskNI<T, detail::RuleSub> {};
//
//        QEL_POINT_FORMS(operator-, QelSubPixels, T, CTaskSubII, CTaskSubIN, CTaskSubNI)
//
//    A symmetric operation names its IN task class for the NI form as well. The unary form is
//    written out (`return QelPointUnary<CTaskNeg<T>>(a);`), and so are operators with channel
//    rules of their own, from the pieces below (`QelPointResultII`, `QelPointBatchII`,
//    `QelPointBatchPerChannel` on one `QelTaskArray`, one batch per channel where they must).
//
// 3. The instantiations (additive_inst.cpp), driven by the list macro:
//
//        #define QEL_INSTANTIATE_SUB(T) QEL_INSTANTIATE_POINT_FORMS(QelImage<T>, operator-, T)
//        QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_SUB, QEL_SUB_PIXELS)
//
//    (the unary form and written-out operators add their own explicit instantiations to the
//    macro). A family whose instantiations take long to compile splits this file by pixel type
//    (compare_inst_<type>.cpp).
//
// Adding a family is adding such three files, named for the group of related operations, in the
// folder of their subsystem (arith/, pointwise/, ...; the folder appears with its first family).
// Operations on one fixed pixel type (logical.h) have no list and define plain functions.
//
// The task bodies run through RunVectorLoop (services/platform/cpu.h): the same loops in a
// baseline build and in a build for wider vectors, chosen once from the processor, with the same
// results bit for bit. A task class written out by hand (a dot product, a selection) does the
// same where its loop is hot.
//
// The task templates take the result pixel type R (default T; bool for comparisons) and the
// scalar type S (default T) as further arguments. A task class may also declare how the
// image-image front-end words a channel mismatch (`static constexpr QelChannelMessage
// ChannelMessage`) and where the front-ends run it (`static constexpr QelPointRun Run`: an
// operation that runs on the calling thread, as the powers do, takes `CallingThread`). The
// wrapping integer helpers (`QelWrapAdd`, ...) compute in unsigned types, so overflow wraps
// without undefined behaviour.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/pixel_list.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "services/kernel/exception.h"
#include "services/platform/cpu.h"

// Wrapping integer arithmetic in the width of T: computed on the unsigned type of the same
// width and converted back (modulo 2^N since C++20).
template <class T>
using QelUnsignedOf = std::make_unsigned_t<T>;

template <class T>
constexpr T QelWrapAdd(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        using U = QelUnsignedOf<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) + static_cast<U>(b)));
    } else {
        return a + b;
    }
}
template <class T>
constexpr T QelWrapSub(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        using U = QelUnsignedOf<T>;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) - static_cast<U>(b)));
    } else {
        return a - b;
    }
}
template <class T>
constexpr T QelWrapMul(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        // unsigned char and unsigned short promote to int, whose product can overflow: multiply
        // in unsigned int at least.
        using U = std::common_type_t<QelUnsignedOf<T>, unsigned>;
        return static_cast<T>(static_cast<U>(static_cast<U>(a) * static_cast<U>(b)));
    } else {
        return a * b;
    }
}

namespace detail {

// The failure of a task that met a pixel without a value (an integer division by zero): not a
// KvException, so the pool records it as "Unknown exception in task".
[[noreturn]] inline void ThrowPixelFault() {
    throw std::domain_error("pixel without a value");
}

template <class Rule, class T, class P, class Q>
concept RuleChecksPairs = requires(P p, Q q) {
    { Rule::template Valid<T>(p, q) } -> std::convertible_to<bool>;
};

// One run of a binary rule: o[k] = Apply(x[k], y[k]).
// The runs are always inlined into the task's loop body, so that they take the instructions of
// the build it runs in (see RunVectorLoop).
template <class Rule, class T, class O, class P, class Q>
KV_VECTOR_BODY inline void PointRunII(O* __restrict o, const P* __restrict x, const Q* __restrict y,
                                      std::ptrdiff_t n) {
    if constexpr (RuleChecksPairs<Rule, T, P, Q>) {
        bool valid = true;
        for (std::ptrdiff_t k = 0; k < n; ++k) valid &= Rule::template Valid<T>(x[k], y[k]);
        if (!valid) ThrowPixelFault();
    }
    for (std::ptrdiff_t k = 0; k < n; ++k)
        o[k] = static_cast<O>(Rule::template Apply<T>(x[k], y[k]));
}

// One run with a scalar on the right (IN) or on the left (NI).
template <class Rule, class T, bool ScalarLeft, class P, class S>
inline auto ApplyWithScalar(P p, S s) {
    if constexpr (ScalarLeft)
        return Rule::template Apply<T>(s, p);
    else
        return Rule::template Apply<T>(p, s);
}
template <class Rule, class T, bool ScalarLeft, class O, class P, class S>
KV_VECTOR_BODY inline void PointRunScalar(O* __restrict o, const P* __restrict x, S s,
                                          std::ptrdiff_t n) {
    if constexpr (ScalarLeft ? RuleChecksPairs<Rule, T, S, P> : RuleChecksPairs<Rule, T, P, S>) {
        bool valid = true;
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            if constexpr (ScalarLeft)
                valid &= Rule::template Valid<T>(s, x[k]);
            else
                valid &= Rule::template Valid<T>(x[k], s);
        }
        if (!valid) ThrowPixelFault();
    }
    for (std::ptrdiff_t k = 0; k < n; ++k)
        o[k] = static_cast<O>(ApplyWithScalar<Rule, T, ScalarLeft>(x[k], s));
}

template <class Rule, class T, class O, class P>
KV_VECTOR_BODY inline void PointRunUnary(O* __restrict o, const P* __restrict x, std::ptrdiff_t n) {
    for (std::ptrdiff_t k = 0; k < n; ++k) o[k] = static_cast<O>(Rule::template Apply<T>(x[k]));
}

}  // namespace detail

// Image-image task: result = Rule(a, b) over the task's part, every channel of the result.
template <class T, class Rule, class R = T>
class QelPointTaskII : public QelTask {
public:
    // A part's pixels are computed as in any other part; a rule that can fail a run does not
    // qualify, since its failures are reported part by part.
    static constexpr bool CutIndependent =
        !detail::RuleChecksPairs<Rule, T, QelStoredPixel<T>, QelStoredPixel<T>>;
    using First = T;
    using Result = R;
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;
    const QelImage<T>* b = nullptr;

    void Execute() override {
        using O = QelStoredPixel<R>;
        using P = QelStoredPixel<T>;
        detail::RunVectorLoop([this]() KV_VECTOR_BODY {
            for (QelGenericSweep3 s(GetPart(), result->GetRaster(), a->GetRaster(), b->GetRaster());
                 s.GetStart1(); s.Next()) {
                auto* o = static_cast<O*>(s.GetStart1());
                detail::PointRunII<Rule, T>(o, static_cast<const P*>(s.GetStart2()),
                                            static_cast<const P*>(s.GetStart3()),
                                            QelRunPixels<O>(o, s.GetEnd1()));
            }
        });
    }
};

// Image-scalar task, result = Rule(a, s), or scalar-image task, result = Rule(s, a); the
// image is the first operand field either way.
template <class T, class Rule, class R, class S, bool ScalarLeft>
class QelPointTaskScalar : public QelTask {
public:
    static constexpr bool CutIndependent =
        ScalarLeft ? !detail::RuleChecksPairs<Rule, T, QelStoredPixel<S>, QelStoredPixel<T>>
                   : !detail::RuleChecksPairs<Rule, T, QelStoredPixel<T>, QelStoredPixel<S>>;
    using First = T;
    using Result = R;
    using Scalar = S;
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;
    S s{};

    void Execute() override {
        using O = QelStoredPixel<R>;
        using P = QelStoredPixel<T>;
        const QelStoredPixel<S> v = s;
        detail::RunVectorLoop([this, v]() KV_VECTOR_BODY {
            for (QelGenericSweep2 w(GetPart(), result->GetRaster(), a->GetRaster()); w.GetStart1();
                 w.Next()) {
                auto* o = static_cast<O*>(w.GetStart1());
                detail::PointRunScalar<Rule, T, ScalarLeft>(o, static_cast<const P*>(w.GetStart2()),
                                                            v, QelRunPixels<O>(o, w.GetEnd1()));
            }
        });
    }
};
template <class T, class Rule, class R = T, class S = T>
using QelPointTaskIN = QelPointTaskScalar<T, Rule, R, S, false>;
template <class T, class Rule, class R = T, class S = T>
using QelPointTaskNI = QelPointTaskScalar<T, Rule, R, S, true>;

// Unary task: result = Rule(a).
template <class T, class Rule, class R = T>
class QelPointTaskUnary : public QelTask {
public:
    static constexpr bool CutIndependent = true;
    using First = T;
    using Result = R;
    QelImage<R>* result = nullptr;
    const QelImage<T>* a = nullptr;

    void Execute() override {
        using O = QelStoredPixel<R>;
        using P = QelStoredPixel<T>;
        detail::RunVectorLoop([this]() KV_VECTOR_BODY {
            for (QelGenericSweep2 w(GetPart(), result->GetRaster(), a->GetRaster()); w.GetStart1();
                 w.Next()) {
                auto* o = static_cast<O*>(w.GetStart1());
                detail::PointRunUnary<Rule, T>(o, static_cast<const P*>(w.GetStart2()),
                                               QelRunPixels<O>(o, w.GetEnd1()));
            }
        });
    }
};

// How the image-image front-ends word a channel-count mismatch.
enum class QelChannelMessage {
    Counts,  // "<name>: Diferent number of channels <a>!=<b>" (the default)
    Name,    // "<name>: Diferent number of channels"
    Plain,   // "Diferent number of channels"
};

// Where the front-ends run a task class: cut into parts on the pool (the default), or as one
// task over the whole result on the calling thread.
enum class QelPointRun { Pool, CallingThread };

namespace detail {

template <class Task>
constexpr QelChannelMessage ChannelMessageOf() {
    if constexpr (requires { Task::ChannelMessage; })
        return Task::ChannelMessage;
    else
        return QelChannelMessage::Counts;
}

template <class Task>
constexpr QelPointRun PointRunOf() {
    if constexpr (requires { Task::Run; })
        return Task::Run;
    else
        return QelPointRun::Pool;
}

// One batch of Task over the region, where the task class says.
template <class Task, class Setup>
void RunPointTasks(const QelRoDRef& region, Setup&& setup) {
    if constexpr (PointRunOf<Task>() == QelPointRun::CallingThread) {
        Task task;
        task.SetPart(region.Get());
        setup(task);
        task.Execute();
    } else {
        QelRunTasks<Task>(region, std::forward<Setup>(setup));
    }
}

}  // namespace detail

// The pieces of the front-ends, for operators with channel rules of their own.

// "<name>: Diferent number of channels <a>!=<b>" unless the counts are equal.
inline void QelCheckSameChannels(const char* name, const QelGenericImage& a,
                                 const QelGenericImage& b,
                                 QelChannelMessage wording = QelChannelMessage::Counts) {
    if (a.GetCSz() == b.GetCSz()) return;
    switch (wording) {
        case QelChannelMessage::Counts:
            throw KvException("%s: Diferent number of channels %d!=%d", name, a.GetCSz(),
                              b.GetCSz());
        case QelChannelMessage::Name:
            throw KvException("%s: Diferent number of channels", name);
        case QelChannelMessage::Plain:
            break;
    }
    throw KvException("Diferent number of channels");
}

// The image-image result: pixels undefined, on the intersection of the regions.
template <class R>
QelImage<R> QelPointResultII(const QelGenericImage& a, const QelGenericImage& b, int csz) {
    return QelImage<R>(QelRoDIntersection(a.GetRoD(), b.GetRoD()), csz, QelUndefinedPixels<R>());
}
// The result of the other forms: pixels undefined, on the operand's own region object.
template <class R>
QelImage<R> QelPointResultOn(const QelGenericImage& a, int csz) {
    return QelImage<R>(a.GetRoD(), csz, QelUndefinedPixels<R>());
}

// One batch of image-image tasks writing result (or a channel view of it) from a and b.
template <class Task>
void QelPointBatchII(QelTaskArray<Task>& tasks, QelImage<typename Task::Result>& result,
                     const QelImage<typename Task::First>& a,
                     const QelImage<typename Task::First>& b) {
    tasks.Run(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
        task.b = &b;
    });
}

// One batch per channel c of the result, one after the other: an operand with one channel is
// used whole for every channel, the others through their channel c. The tasks see one-channel
// images and write the result through its channel views.
template <class Task>
void QelPointBatchPerChannel(QelTaskArray<Task>& tasks, QelImage<typename Task::Result>& result,
                             const QelImage<typename Task::First>& a,
                             const QelImage<typename Task::First>& b) {
    for (int c = 0; c < result.GetCSz(); ++c) {
        auto rc = result.Channel(c);
        const auto ac = a.GetCSz() == 1 ? a : a.Channel(c);
        const auto bc = b.GetCSz() == 1 ? b : b.Channel(c);
        QelPointBatchII(tasks, rc, ac, bc);
    }
}

// The four front-ends.

template <class Task>
QelImage<typename Task::Result> QelPointII(const char* name,
                                           const QelImage<typename Task::First>& a,
                                           const QelImage<typename Task::First>& b) {
    QelCheckSameChannels(name, a, b, detail::ChannelMessageOf<Task>());
    auto result = QelPointResultII<typename Task::Result>(a, b, a.GetCSz());
    detail::RunPointTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
        task.b = &b;
    });
    return result;
}

// IN and NI: the task class says which side the scalar is on.
template <class Task>
QelImage<typename Task::Result> QelPointIN(const QelImage<typename Task::First>& a,
                                           typename Task::Scalar s) {
    auto result = QelPointResultOn<typename Task::Result>(a, a.GetCSz());
    detail::RunPointTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
        task.s = s;
    });
    return result;
}
template <class Task>
QelImage<typename Task::Result> QelPointNI(typename Task::Scalar s,
                                           const QelImage<typename Task::First>& a) {
    return QelPointIN<Task>(a, s);
}

template <class Task>
QelImage<typename Task::Result> QelPointUnary(const QelImage<typename Task::First>& a) {
    auto result = QelPointResultOn<typename Task::Result>(a, a.GetCSz());
    detail::RunPointTasks<Task>(result.GetRoD(), [&](Task& task) {
        task.result = &result;
        task.a = &a;
    });
    return result;
}

// The image-image, image-scalar and scalar-image forms of a binary point-wise operation Fn (a
// name, or operator followed by its symbol) for the pixel types of List, with result pixels of
// type R (T, or QelBool), run by the task classes TaskII<T>, TaskIN<T> and TaskNI<T>. The name
// of a channel mismatch is Fn as written.
#define QEL_POINT_FORMS(Fn, List, R, TaskII, TaskIN, TaskNI)          \
    template <QelPixelOf<List> T>                                     \
    QelImage<R> Fn(const QelImage<T>& a, const QelImage<T>& b) {      \
        return QelPointII<TaskII<T>>(#Fn, a, b);                      \
    }                                                                 \
    template <QelPixelOf<List> T>                                     \
    QelImage<R> Fn(const QelImage<T>& a, std::type_identity_t<T> s) { \
        return QelPointIN<TaskIN<T>>(a, s);                           \
    }                                                                 \
    template <QelPixelOf<List> T>                                     \
    QelImage<R> Fn(std::type_identity_t<T> s, const QelImage<T>& a) { \
        return QelPointNI<TaskNI<T>>(s, a);                           \
    }

// The explicit instantiations of the three forms of Fn for pixel type T, result type R.
#define QEL_INSTANTIATE_POINT_FORMS(R, Fn, T)                      \
    template R Fn<T>(const QelImage<T>&, const QelImage<T>&);      \
    template R Fn<T>(const QelImage<T>&, std::type_identity_t<T>); \
    template R Fn<T>(std::type_identity_t<T>, const QelImage<T>&)
