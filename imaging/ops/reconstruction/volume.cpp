/*
 * Defines the volume rule that the shared extremum flood consults as it grows from each regional
 * extremum, and the entry points that hand the rule to that flood, downward for erosion and upward
 * for dilation. Start resets the sums at each extremum, Take adds each pixel's input value, and
 * Enough and Final judge the volume. Integer types take an int volume, and QelReal takes a double.
 */
#include "imaging/ops/reconstruction/volume.h"

#include <cstdint>
#include <type_traits>

#include "imaging/ops/reconstruction/extremum_flood_impl.h"

namespace {

namespace flood = detail::extremum_flood;

// Stops when the volume of the flood at its level reaches `volume`; goes back to the level
// before the last pixel taken when the volume exceeds it.
template <bool Erosion, class T, class V>
struct VolumeRule {
    // The flood gives Take a pointer into the input, so the sums ignore what earlier floods wrote
    // into the working copy.
    static constexpr bool UsesInput = true;
    // 32-bit wrapping sums for the integers.
    using Sum = std::conditional_t<std::is_integral_v<T>, std::uint32_t, double>;

    V volume;
    Sum sum = 0;
    Sum n = 0;
    // The level before the last pixel taken, which Final falls back to.
    T prev{};

    // A volume of 0, below 0 or NaN is inactive.
    bool Active() const { return volume > 0; }
    void Start(T level) {
        sum = 0;
        n = 0;
        prev = level;
    }
    void Take(const T* input, T before, T) {
        sum += static_cast<Sum>(*input);
        n += 1;
        prev = before;
    }
    V Volume(T level) const {
        // For erosion with inputs 6 and 2 taken at level 2: sum 8, total 4, volume 4. For integers
        // all of this wraps in 32 bits, and the int32 cast reads values above 2^31 - 1 as
        // negative.
        const Sum total = n * static_cast<Sum>(level);
        const Sum v = Erosion ? sum - total : total - sum;
        return static_cast<V>(v);
    }
    bool Enough(T level) const { return Volume(level) >= volume; }
    // Only a volume strictly above the target goes back to prev; a volume that exactly meets it
    // keeps the level.
    T Final(T level) const { return Volume(level) > volume ? prev : level; }
};

template <class T, class V>
using Erode = VolumeRule<true, T, V>;
template <class T, class V>
using Dilate = VolumeRule<false, T, V>;

}  // namespace

template <QelPixelOf<QelVolumePixels> T>
QelImage<T> QelErodeVolume(const QelImage<T>& image, int volume,
                           const QelImage<QelBool>& connectivity) {
    return flood::Flood<flood::Down>("QelErodeVolume", image, Erode<T, std::int32_t>{volume},
                                     connectivity);
}

template <QelPixelOf<QelVolumePixels> T>
QelImage<T> QelDilateVolume(const QelImage<T>& image, int volume,
                            const QelImage<QelBool>& connectivity) {
    return flood::Flood<flood::Up>("QelDilateVolume", image, Dilate<T, std::int32_t>{volume},
                                   connectivity);
}

// QelReal is not in QEL_VOLUME_PIXELS, so it gets these double overloads, whose sums stay in
// double and never wrap.
QelImage<QelReal> QelErodeVolume(const QelImage<QelReal>& image, double volume,
                                 const QelImage<QelBool>& connectivity) {
    return flood::Flood<flood::Down>("QelErodeVolume", image, Erode<QelReal, double>{volume},
                                     connectivity);
}

QelImage<QelReal> QelDilateVolume(const QelImage<QelReal>& image, double volume,
                                  const QelImage<QelBool>& connectivity) {
    return flood::Flood<flood::Up>("QelDilateVolume", image, Dilate<QelReal, double>{volume},
                                   connectivity);
}

#define QEL_INSTANTIATE_VOLUME(T)                                                              \
    template QelImage<T> QelErodeVolume<T>(const QelImage<T>&, int, const QelImage<QelBool>&); \
    template QelImage<T> QelDilateVolume<T>(const QelImage<T>&, int, const QelImage<QelBool>&)

// Instantiates both templates for QelByte, QelShort and QelLong.
QEL_FOR_EACH_PIXEL(QEL_INSTANTIATE_VOLUME, QEL_VOLUME_PIXELS);
