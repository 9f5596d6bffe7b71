// The four exported histograms.
#include "imaging/ops/stats/histogram_impl.h"

namespace {
// The channel-count message shared by the byte, short and long histograms. The double histogram
// passes its own text, which has no comma before "or".
constexpr const char* ChannelsWithComma =
    "QelHistogram only allows images with 1,2,3, or 4 channels";
}  // namespace

// Each member only picks the message for more than four channels. Everything else, including the
// treatment of low > high (the whole range of the type for bytes and shorts), is decided in
// detail::Histogram by the pixel type.
QelImage<QelLong> QelHistogram(const QelImage<QelByte>& image, unsigned int levels, QelByte low,
                               QelByte high) {
    return detail::Histogram(image, levels, low, high, ChannelsWithComma);
}

QelImage<QelLong> QelHistogram(const QelImage<QelShort>& image, unsigned int levels, QelShort low,
                               QelShort high) {
    return detail::Histogram(image, levels, low, high, ChannelsWithComma);
}

QelImage<QelLong> QelHistogram(const QelImage<QelLong>& image, unsigned int levels, QelLong low,
                               QelLong high) {
    return detail::Histogram(image, levels, low, high, ChannelsWithComma);
}

QelImage<QelLong> QelHistogram(const QelImage<QelReal>& image, unsigned int levels, QelReal low,
                               QelReal high) {
    return detail::Histogram(image, levels, low, high,
                             "QelHistogram only allows images with 1,2,3 or 4 channels");
}
