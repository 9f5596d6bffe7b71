// What every displacement builder shares: the sweep of the element with the offset of each run,
// the build steps (rewind, reserve, append the selected pixels, require one), the filters and
// the spread-out reordering. Included by displacement.cpp and displacement_inst.cpp only.
#pragma once

#include <cstdint>
#include <type_traits>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"

namespace detail {

// How a builder turns an element pixel's displacement into an offset.
enum class OffsetForm {
    Plain,       // Displacement(x, y, z, t, c)
    PerChannel,  // Displacement(-x, -y, -z, -t, c): the spatial part reflected
    Negated,     // -Displacement(x, y, z, t, c)
};

// The offset of a displacement in the target, in 64 bits (wrapping, never overflowing).
std::int64_t TargetOffset(const QelRaster& target, std::int64_t x, std::int64_t y, std::int64_t z,
                          std::int64_t t, std::int64_t c);
// The worst-case entry count of an element: its region's pixels times its channels. Throws
// KvExcepOutOfMemory beyond what an array can hold.
unsigned int ElementCount(const QelGenericImage& element);
// "<name> Un elemento estructurante ha de tener como mínimo un pixel".
[[noreturn]] void ThrowNoPixel(const char* name);

// One run of element pixels, read as S: where it lies and the offset of its pixel k.
template <class S>
struct ElementRun {
    const S* pixels;
    std::ptrdiff_t n;
    int x, y, z, t, c;
    std::int64_t first = 0;  // offset of pixel 0
    int step = 1;            // +1, or -1 for the reflected forms

    std::int64_t Offset(std::ptrdiff_t k) const {
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(first) +
                                         static_cast<std::uint64_t>(step * k));
    }
    // Neighbours along x inside the region; a missing one counts as zero.
    bool LeftP(std::ptrdiff_t k) const { return k > 0 && pixels[k - 1] != 0; }
    bool RightP(std::ptrdiff_t k) const { return k + 1 < n && pixels[k + 1] != 0; }
};

// Calls visit(run) for every run of the element's region in sweep order. The per-channel form
// sweeps each channel on its own, channel 0 first; the others sweep all channels at once.
template <class S, class Visit>
void SweepElement(const QelRaster& target, const QelGenericImage& element, OffsetForm form,
                  Visit&& visit) {
    const QelRoDRef& rod = element.GetRoD();
    if (rod.EmptyP()) return;
    const auto sweep = [&](const QelRaster& raster, int channel) {
        for (QelGenericSweepCoords1 s(rod, raster); s.GetStart1(); s.Next()) {
            ElementRun<S> run;
            run.pixels = static_cast<const S*>(s.GetStart1());
            run.n = QelRunPixels<S>(run.pixels, s.GetEnd1());
            run.x = s.GetX(), run.y = s.GetY(), run.z = s.GetZ(), run.t = s.GetT();
            run.c = channel < 0 ? s.GetC() : channel;
            switch (form) {
                case OffsetForm::Plain:
                    run.first = TargetOffset(target, run.x, run.y, run.z, run.t, run.c);
                    run.step = 1;
                    break;
                case OffsetForm::PerChannel:
                    run.first = TargetOffset(target, -std::int64_t(run.x), -std::int64_t(run.y),
                                             -std::int64_t(run.z), -std::int64_t(run.t), run.c);
                    run.step = -1;
                    break;
                case OffsetForm::Negated:
                    run.first = static_cast<std::int64_t>(
                        0u - static_cast<std::uint64_t>(
                                 TargetOffset(target, run.x, run.y, run.z, run.t, run.c)));
                    run.step = -1;
                    break;
            }
            visit(run);
        }
    };
    if (form == OffsetForm::PerChannel) {
        for (int c = 0; c < element.GetCSz(); ++c) sweep(QelRaster(element.GetRaster(), c, 1), c);
    } else {
        sweep(element.GetRaster(), -1);
    }
}

// The build steps: rewind, reserve the worst case, append make(run, k) for every pixel that
// select(run, k) takes; then, when required names the builder, throw if nothing was taken.
template <class S, class E, class Select, class Make>
void BuildEntries(QelArray<E>& array, const QelRaster& target, const QelGenericImage& element,
                  OffsetForm form, const char* required, Select&& select, Make&& make) {
    array.Clear();
    array.Reserve(ElementCount(element));
    SweepElement<S>(target, element, form, [&](const ElementRun<S>& run) {
        for (std::ptrdiff_t k = 0; k < run.n; ++k)
            if (select(run, k)) array.UnsafePut(make(run, k));
    });
    if (required && array.GetLength() == 0) ThrowNoPixel(required);
}

// Non-zero pixels: not-a-number counts as zero.
template <class S>
bool NonZeroPixel(S v) {
    if constexpr (std::is_floating_point_v<S>)
        return v == v && v != 0;
    else
        return v != 0;
}

inline std::int64_t EntryOffset(std::int64_t entry) {
    return entry;
}
template <class E>
std::int64_t EntryOffset(const E& entry) {
    return entry.offset;
}

// Keeps, in order and in place, the entries whose offset keep(offset) accepts.
template <class E, class Keep>
void KeepEntries(QelArray<E>& array, Keep&& keep) {
    E* out = array.GetStart();
    for (const E* p = array.GetStart(); p != array.GetEnd(); ++p)
        if (keep(EntryOffset(*p))) *out++ = QelArrayStored(*p);
    array.SetEnd(out);
}
// Gathers the entries along the spread-out order into a new block of exactly their count, with
// the same first index. Taken positions are marked apart from the entries, so no offset value
// is reserved as a mark.
template <class E>
void DisarrangeEntries(QelArray<E>& array) {
    const unsigned int n = array.GetLength();
    if (n == 0) return;
    const int first = array.GetFirstIndex();
    QelArray<E> spread(first, static_cast<int>(std::int64_t(first) + n - 1));
    const E* from = array.GetStart();
    E* to = spread.GetStart();
    QelSpreadOutOrder(n, [&](std::uint32_t i, std::uint32_t position) { to[i] = from[position]; });
    array.Swap(spread);
}

template <class E>
void DisplacementEntries<E>::GreaterDisplacements(int d) {
    KeepEntries(*this, [d](std::int64_t offset) { return offset > d; });
}
template <class E>
void DisplacementEntries<E>::LessDisplacements(int d) {
    KeepEntries(*this, [d](std::int64_t offset) { return offset < d; });
}
template <class E>
void DisplacementEntries<E>::Disarrange() {
    DisarrangeEntries(*this);
}

}  // namespace detail

template <class T>
void QelDisplacementArray::FromEqualPixels(const QelRaster& target, const QelImage<T>& element,
                                           T value) {
    using S = QelStoredPixel<T>;
    detail::BuildEntries<S>(
        *this, target, element, detail::OffsetForm::Plain, nullptr,
        [value](const detail::ElementRun<S>& r, std::ptrdiff_t k) {
            if constexpr (std::is_same_v<T, QelBool>)
                return (r.pixels[k] != 0) == value;
            else
                return r.pixels[k] == value;
        },
        [](const detail::ElementRun<S>& r, std::ptrdiff_t k) { return r.Offset(k); });
}

template <class T>
void QelDisplacementArray::SymmetricFromEqualPixels(const QelRaster& target,
                                                    const QelImage<T>& element, T value) {
    using S = QelStoredPixel<T>;
    detail::BuildEntries<S>(
        *this, target, element, detail::OffsetForm::PerChannel, nullptr,
        [value](const detail::ElementRun<S>& r, std::ptrdiff_t k) {
            if constexpr (std::is_same_v<T, QelBool>)
                return (r.pixels[k] != 0) == value;
            else
                return r.pixels[k] == value;
        },
        [](const detail::ElementRun<S>& r, std::ptrdiff_t k) { return r.Offset(k); });
}

namespace detail {

// The value and address builders: one selection, the entry made by the array's kind.
template <class T>
struct PayloadSelect {
    using S = QelStoredPixel<T>;
    static bool All(const ElementRun<S>&, std::ptrdiff_t) { return true; }
    static bool NonZero(const ElementRun<S>& r, std::ptrdiff_t k) {
        return NonZeroPixel(r.pixels[k]);
    }
    // The threshold drops a pixel only when it compares greater (or greater or equal).
    static auto GreaterEq(T threshold) {
        const S th = static_cast<S>(threshold);
        return [th](const ElementRun<S>& r, std::ptrdiff_t k) { return !(th > r.pixels[k]); };
    }
    static auto Greater(T threshold) {
        const S th = static_cast<S>(threshold);
        return [th](const ElementRun<S>& r, std::ptrdiff_t k) { return !(th >= r.pixels[k]); };
    }
    static QelDisplacementValue<T> Value(const ElementRun<S>& r, std::ptrdiff_t k) {
        return {r.Offset(k), static_cast<T>(r.pixels[k])};
    }
    static QelDisplacementAddress<T> Address(const ElementRun<S>& r, std::ptrdiff_t k) {
        return {r.Offset(k), reinterpret_cast<const T*>(r.pixels + k)};
    }
};

}  // namespace detail

#define QEL_VALUE_BUILD(Form, Name, Select)                     \
    detail::BuildEntries<typename detail::PayloadSelect<T>::S>( \
        *this, target, element, detail::OffsetForm::Form,       \
        "QelDisplacementValueArray<PixT>::" Name, Select, &detail::PayloadSelect<T>::Value)
#define QEL_ADDRESS_BUILD(Form, Name, Select)                   \
    detail::BuildEntries<typename detail::PayloadSelect<T>::S>( \
        *this, target, element, detail::OffsetForm::Form,       \
        "QelDisplacementAddressArray<PixT>::" Name, Select, &detail::PayloadSelect<T>::Address)

template <class T>
void QelDisplacementValueArray<T>::FromPixels(const QelRaster& target, const QelImage<T>& element) {
    QEL_VALUE_BUILD(Plain, "FromPixels", &detail::PayloadSelect<T>::All);
}
template <class T>
void QelDisplacementValueArray<T>::SymmetricFromPixels(const QelRaster& target,
                                                       const QelImage<T>& element) {
    QEL_VALUE_BUILD(PerChannel, "SymmetricFromPixels", &detail::PayloadSelect<T>::All);
}
template <class T>
void QelDisplacementValueArray<T>::FromNonZeroPixels(const QelRaster& target,
                                                     const QelImage<T>& element) {
    QEL_VALUE_BUILD(Plain, "FromNonZeroPixels", &detail::PayloadSelect<T>::NonZero);
}
template <class T>
void QelDisplacementValueArray<T>::SymmetricFromNonZeroPixels(const QelRaster& target,
                                                              const QelImage<T>& element) {
    QEL_VALUE_BUILD(PerChannel, "SymmetricFromNonZeroPixels", &detail::PayloadSelect<T>::NonZero);
}
template <class T>
void QelDisplacementValueArray<T>::FromGreaterEqPixels(const QelRaster& target,
                                                       const QelImage<T>& element, T threshold) {
    QEL_VALUE_BUILD(Plain, "FromGreaterEqPixels", detail::PayloadSelect<T>::GreaterEq(threshold));
}
template <class T>
void QelDisplacementValueArray<T>::FromGreaterPixels(const QelRaster& target,
                                                     const QelImage<T>& element, T threshold) {
    QEL_VALUE_BUILD(Plain, "FromGreaterPixels", detail::PayloadSelect<T>::Greater(threshold));
}

template <class T>
void QelDisplacementAddressArray<T>::FromPixels(const QelRaster& target,
                                                const QelImage<T>& element) {
    QEL_ADDRESS_BUILD(Plain, "FromPixels", &detail::PayloadSelect<T>::All);
}
template <class T>
void QelDisplacementAddressArray<T>::SymmetricFromPixels(const QelRaster& target,
                                                         const QelImage<T>& element) {
    QEL_ADDRESS_BUILD(Negated, "SymmetricFromPixels", &detail::PayloadSelect<T>::All);
}
template <class T>
void QelDisplacementAddressArray<T>::FromNonZeroPixels(const QelRaster& target,
                                                       const QelImage<T>& element) {
    QEL_ADDRESS_BUILD(Plain, "FromNonZeroPixels", &detail::PayloadSelect<T>::NonZero);
}
template <class T>
void QelDisplacementAddressArray<T>::SymmetricFromNonZeroPixels(const QelRaster& target,
                                                                const QelImage<T>& element) {
    QEL_ADDRESS_BUILD(Negated, "SymmetricFromNonZeroPixels", &detail::PayloadSelect<T>::NonZero);
}
template <class T>
void QelDisplacementAddressArray<T>::FromGreaterEqPixels(const QelRaster& target,
                                                         const QelImage<T>& element, T threshold) {
    QEL_ADDRESS_BUILD(Plain, "FromGreaterEqPixels", detail::PayloadSelect<T>::GreaterEq(threshold));
}

#undef QEL_VALUE_BUILD
#undef QEL_ADDRESS_BUILD
