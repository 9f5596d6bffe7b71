// Rules, task classes and the template front-ends of color_space.h; only color_space_inst.cpp
// includes this file.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "imaging/core/convert.h"
#include "imaging/ops/pointwise/channel_pixel.h"
#include "imaging/ops/pointwise/color_space.h"

namespace detail {

// a / b truncated toward zero, for |a| < 2^24 and 0 <= b < 2^24, where b = 0 only with a = 0
// (and gives 0): the rounded single-precision quotient never crosses an integer, and the division
// vectorises where an integer one does not. (b + (b == 0), unlike max(b, 1), keeps the
// conversion out of a branch, which would stop the vectoriser.)
inline int ByteQuotient(int a, int b) {
    return static_cast<int>(static_cast<float>(a) / static_cast<float>(b + (b == 0)));
}

// The hue on the 255-unit circle of a colour whose largest component is M and whose range is
// d: from the largest component, ties going to R, then G. Grey (d = 0) has hue 0.
inline int ByteHue(int r, int g, int b, int M, int d) {
    const int num = r == M ? g - b : g == M ? b - r : r - g;
    const int base = r == M ? 0 : g == M ? 85 : 170;
    const int h = ByteQuotient(85 * num, 2 * d) + base;
    return h < 0 ? h + 255 : h;
}

struct RuleRGBToHSV {
    Colour<QelByte> operator()(QelByte r8, QelByte g8, QelByte b8) const {
        const int r = r8, g = g8, b = b8;
        const int M = std::max(r, std::max(g, b)), d = M - std::min(r, std::min(g, b));
        return {static_cast<QelByte>(ByteHue(r, g, b, M, d)),
                static_cast<QelByte>(ByteQuotient(255 * d, M)), static_cast<QelByte>(M)};
    }
};

struct RuleRGBToHSL {
    Colour<QelByte> operator()(QelByte r8, QelByte g8, QelByte b8) const {
        const int r = r8, g = g8, b = b8;
        const int M = std::max(r, std::max(g, b)), m = std::min(r, std::min(g, b)), d = M - m;
        const int L = (M + m) / 2;
        // D is 0 only for black and white, whose range is 0.
        const int D = L < 128 ? M + m : 510 - M - m;
        return {static_cast<QelByte>(ByteHue(r, g, b, M, d)),
                static_cast<QelByte>(ByteQuotient(255 * d, D)), static_cast<QelByte>(L)};
    }
};

// The truncated values below lie in (-1, 256): they convert to int exactly.
struct RuleHSVToRGB {
    Colour<QelByte> operator()(QelByte H, QelByte S, QelByte V8) const {
        if (S == 0) return {V8, V8, V8};
        const double V = V8;
        const double s = S * 0.00392156862745098;
        const double h = H * 0.023529411764705882;
        const int k = std::min(6 * H / 255, 5);  // the sector: 0 for H = 0..42, ..., 5 for 213..255
        const double f = h - k;
        const auto p = static_cast<QelByte>(static_cast<int>((1 - s) * V));
        const auto q = static_cast<QelByte>(static_cast<int>((1 - s * f) * V));
        const auto t = static_cast<QelByte>(static_cast<int>((1 - (1 - f) * s) * V));
        switch (k) {
            case 0:
                return {V8, t, p};
            case 1:
                return {q, V8, p};
            case 2:
                return {p, V8, t};
            case 3:
                return {p, q, V8};
            case 4:
                return {t, p, V8};
            default:
                return {V8, p, q};
        }
    }
};

struct RuleHSLToRGB {
    Colour<QelByte> operator()(QelByte H, QelByte S8, QelByte L8) const {
        if (S8 == 0) return {L8, L8, L8};
        const int S = S8, L = L8;
        const int m2 = L < 128 ? ((S + 255) * L) / 255 : L + S - (L * S) / 255;
        const int m1 = 2 * L - m2;
        const auto component = [m1, m2](int h) {
            if (h <= 42) return static_cast<QelByte>(m1 + (6 * (m2 - m1) * h) / 255);
            if (h <= 127) return static_cast<QelByte>(m2);
            if (h <= 169) return static_cast<QelByte>(m1 + (6 * (m2 - m1) * (170 - h)) / 255);
            return static_cast<QelByte>(m1);
        };
        const int hr = H + 85 > 255 ? H + 85 - 255 : H + 85;
        const int hb = H - 85 < 0 ? H - 85 + 255 : H - 85;
        return {component(hr), component(H), component(hb)};
    }
};

template <class T>
struct RuleRGBToHSI {
    using P = QelStoredPixel<T>;
    Colour<QelReal> operator()(P R, P G, P B) const {
        const double r = R, g = G, b = B;
        const double num = ((r - b) + (r - g)) * 0.5;
        const double den = std::sqrt((g - b) * (r - b) + (r - g) * (r - g));
        double h = 0.0;
        if (den != 0) {
            const double theta = std::acos(num / den);
            h = b <= g ? theta : 6.283185307179586 - theta;
        }
        const P m = std::min(R, std::min(G, B));
        const double s =
            (R == 0 && G == 0 && B == 0) ? 0.0 : 1 - (3 * static_cast<double>(m)) / ((g + r) + b);
        return {h, s, ((r + g) + b) * 0.3333333333333333};
    }
};

struct RuleHSIToRGB {
    Colour<QelReal> operator()(QelReal H, QelReal S, QelReal I) const {
        const auto x = [S, I](double h) {
            return ((std::cos(h) * S) / std::cos(1.0471975511965976 - h) + 1) * I;
        };
        const double b0 = (1 - S) * I;
        if (H < 2.0943951023931953 || H != H) {
            const double r = x(H);
            return {r, 3 * I - (r + b0), b0};
        }
        if (H >= 4.1887902047863905) {
            const double b = x(H - 4.1887902047863905);
            return {3 * I - (b + b0), b0, b};
        }
        const double g = x(H - 2.0943951023931953);
        return {b0, g, 3 * I - (g + b0)};
    }
};

struct RuleRGBToHSI2 {
    Colour<QelByte> operator()(QelByte R, QelByte G, QelByte B) const {
        const float q = static_cast<float>((R + G + B) * 0.3333333333333333);
        const float x = static_cast<float>((2 * B - G - R) * 0.4082482904638631);
        const float y = static_cast<float>((R - G) * 0.7071067811865476);
        int hue = 0;
        if (static_cast<double>(std::fabs(x) + std::fabs(y)) > 1e-6) {
            const float a = std::atan2(y, x);
            const float a255 = a * 255.0f;
            hue = static_cast<int>(static_cast<double>(a255) * 0.15915494309189535 + 128.0);
        }
        return {static_cast<QelByte>(hue),
                static_cast<QelByte>(static_cast<int>(std::sqrt(x * x + y * y) + 0.5f)),
                static_cast<QelByte>(static_cast<int>(q + 0.5f))};
    }
};

// Channels 0 to 2 converted, the further ones copied.
struct KernelRGBToHSI2 {
    KV_VECTOR_BODY void Run(QelByte* o, std::ptrdiff_t os, const QelByte* x, std::ptrdiff_t xs,
                            int channels, std::ptrdiff_t n) const {
        ColourRun(RuleRGBToHSI2{}, x, x + xs, x + 2 * xs, o, o + os, o + 2 * os, n);
        for (int c = 3; c < channels; ++c) std::copy_n(x + c * xs, n, o + c * os);
    }
};

// The gain's product is taken in unsigned 32 bits (a large gain wraps) and shifted as a signed
// value, an arithmetic shift, as the opponent axes are.
struct RuleLowLum {
    std::int32_t k = 0;
    Colour<QelByte> operator()(QelByte R, QelByte G, QelByte B) const {
        const int r = R, g = G, b = B;
        const auto sum = static_cast<std::uint32_t>(r + g + b);
        const std::int32_t v = static_cast<std::int32_t>(sum * static_cast<std::uint32_t>(k)) >> 8;
        return {v >= 255 ? QelByte(255) : static_cast<QelByte>(v),
                static_cast<QelByte>(std::clamp((((r - g) * 181) >> 8) + 128, 0, 255)),
                static_cast<QelByte>(std::clamp((((r + g - 2 * b) * 104) >> 8) + 128, 0, 255))};
    }
};

// The integer results are trunc(gray + 0.5): the weights sum to less than 1, so that lies in the
// range of a long (and of a short, for short pixels).
template <class T>
struct RuleRGBToGray {
    using P = QelStoredPixel<T>;
    T operator()(P r, P g, P b) const {
        const double gray = (0.587 * g + 0.2989 * r) + 0.114 * b;
        if constexpr (std::is_floating_point_v<T>)
            return gray;
        else
            return static_cast<T>(static_cast<QelLong>(gray + 0.5));
    }
};

// The grey level of bytes without doubles. Let x = 5870 G + 2989 R + 1140 B + 5000 (below 2^22):
// the double formula plus 0.5 lies within 1e-12 of x / 10000, so where x is no multiple of 10000
// its truncation is the integer quotient, and at a multiple (a tie, about one colour in 10000) the
// double's own rounding decides, so the formula itself is taken there.
//
// The quotient is taken in single precision as u = x * 0.0001f + 0.00005f: u lies within 4.6e-5
// of x / 10000 + 0.00005, so its truncation is the quotient, and the fraction of u is below
// 0.000096 at a tie and above 0.000104 elsewhere, which tells the ties apart. (Every colour is
// checked against the formula by the tests.) Run in 16-bit products and single precision, the
// loop vectorises several times wider than in doubles.
struct KernelRGBToGrayBytes {
    KV_VECTOR_BODY static bool Quotients(const QelByte* __restrict r, const QelByte* __restrict g,
                                         const QelByte* __restrict b, QelByte* __restrict o,
                                         std::ptrdiff_t n) {
        int ties = 0;
        for (std::ptrdiff_t k = 0; k < n; ++k) {
            // Products of 16-bit values widened to 32 bits, which vectorise as such.
            const int x = QelShort(g[k]) * QelShort(5870) + QelShort(r[k]) * QelShort(2989) +
                          QelShort(b[k]) * QelShort(1140) + 5000;
            const float u = static_cast<float>(x) * 0.0001f + 0.00005f;
            const int q = static_cast<int>(u);
            ties |= u - static_cast<float>(q) < 0.0001f;
            o[k] = static_cast<QelByte>(q);
        }
        return ties != 0;
    }
    static void Ties(const QelByte* r, const QelByte* g, const QelByte* b, QelByte* o,
                     std::ptrdiff_t n) {
        for (std::ptrdiff_t k = 0; k < n; ++k)
            if ((5870 * g[k] + 2989 * r[k] + 1140 * b[k] + 5000) % 10000 == 0)
                o[k] = RuleRGBToGray<QelByte>{}(r[k], g[k], b[k]);
    }
    // By chunks, so that the few ties are looked for only where they are.
    KV_VECTOR_BODY void Run(QelByte* o, std::ptrdiff_t, const QelByte* x, std::ptrdiff_t xs, int,
                            std::ptrdiff_t n) const {
        constexpr std::ptrdiff_t Chunk = 256;
        for (std::ptrdiff_t k = 0; k < n; k += Chunk) {
            const std::ptrdiff_t m = std::min(Chunk, n - k);
            const QelByte *r = x + k, *g = r + xs, *b = r + 2 * xs;
            if (Quotients(r, g, b, o + k, m)) Ties(r, g, b, o + k, m);
        }
    }
};

struct RuleColorToBW {
    QelByte operator()(QelByte r, QelByte g, QelByte b) const {
        return static_cast<QelByte>((unsigned{r} + g + b) / 3);
    }
};

// The check of the conversions to grey, which return a one-channel image as it is.
inline void CheckOneOrThree(const char* name, const QelGenericImage& a) {
    if (a.GetCSz() != 1 && a.GetCSz() != 3)
        throw KvException("%s: It only allows images with one or three channels", name);
}

}  // namespace detail

class CTaskRGBToHSV
    : public QelChannelTask<QelByte, QelByte, detail::ColourKernel<detail::RuleRGBToHSV>> {};
class CTaskHSVToRGB
    : public QelChannelTask<QelByte, QelByte, detail::ColourKernel<detail::RuleHSVToRGB>> {};
class CTaskRGBToHSL
    : public QelChannelTask<QelByte, QelByte, detail::ColourKernel<detail::RuleRGBToHSL>> {};
class CTaskHSLToRGB
    : public QelChannelTask<QelByte, QelByte, detail::ColourKernel<detail::RuleHSLToRGB>> {};
template <class T>
class CTaskRGBToHSI
    : public QelChannelTask<T, QelReal, detail::ColourKernel<detail::RuleRGBToHSI<T>>> {};
class CTaskHSIToRGB
    : public QelChannelTask<QelReal, QelReal, detail::ColourKernel<detail::RuleHSIToRGB>> {};
class CTaskRGBToHSI2 : public QelChannelTask<QelByte, QelByte, detail::KernelRGBToHSI2> {};
class CTaskLowLum
    : public QelChannelTask<QelByte, QelByte, detail::ColourKernel<detail::RuleLowLum>> {};
template <class T>
class CTaskRGBToGray
    : public QelChannelTask<
          T, T,
          std::conditional_t<std::is_same_v<T, QelByte>, detail::KernelRGBToGrayBytes,
                             detail::ColourToOneKernel<detail::RuleRGBToGray<T>>>> {};
class CTaskColorToBW
    : public QelChannelTask<QelByte, QelByte, detail::ColourToOneKernel<detail::RuleColorToBW>> {};

template <QelPixelOf<QelColorPixels> T>
QelImage<QelReal> QelRGBToHSI(const QelImage<T>& a) {
    detail::CheckColour("QelRGBToHSI", a);
    return QelChannelPixels<CTaskRGBToHSI<T>>(a, 3);
}

template <QelPixelOf<QelColorPixels> T>
QelImage<T> QelRGBToGray(const QelImage<T>& a) {
    detail::CheckOneOrThree("QelRGBToGray", a);
    if (a.GetCSz() == 1) return a;
    return QelChannelPixels<CTaskRGBToGray<T>>(a, 1);
}
