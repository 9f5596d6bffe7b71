// The colorimetric conversions: rules over the channel tasks of channel_pixel.h.
#include "imaging/ops/pointwise/colorimetric.h"

#include <array>
#include <cmath>

#include "imaging/ops/pointwise/channel_pixel.h"

namespace {

// The sRGB decoding of a component in 0..1.
double DecodeSRGB(double c) {
    // The constants are 1/1.055, 0.055/1.055 and 1/12.92, multiplied rather than divided, so the
    // result matches the header's formula only in these exact doubles.
    if (c > 0.04045) return std::pow(c * 0.9478672985781991 + 0.05213270142180095, 2.4);
    return c * 0.07739938080495357;
}

// The decoding of every byte, v * (1/255) decoded: the same doubles, computed once.
const std::array<double, 256>& DecodedBytes() {
    // The function-local static is built once, under the language's thread-safe initialisation, on
    // the first call from any thread.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        // The factor is 1/255. Byte 10 gives about 0.0392, which is below 0.04045 and takes the
        // linear branch; byte 11 gives about 0.0431 and takes pow.
        for (int v = 0; v < 256; ++v) t[v] = DecodeSRGB(v * 0.00392156862745098);
        return t;
    }();
    return table;
}

// The encoding of a linear component as a byte: clamped, NaN to 0, truncated.
QelByte EncodeSRGB(double c) {
    // The exponent is 1/2.4. For example, c = 0.5 gives 0.5^(1/2.4) ≈ 0.74915, then 1.055 *
    // 0.74915 - 0.055 ≈ 0.73536, times 255 ≈ 187.5, which is returned as 187.
    const double e =
        (c > 0.0031308 ? 1.055 * std::pow(c, 0.4166666666666667) - 0.055 : c * 12.92) * 255;
    if (e >= 255) return 255;
    // NaN fails every comparison, so this single test sends NaN, zero and negatives to 0.
    if (!(e > 0)) return 0;
    return static_cast<QelByte>(static_cast<int>(e));
}

// The table pointer is null until WithTable sets it in each task, so the rule is only usable
// through WithTable.
struct RuleLinear {
    const double* table = nullptr;
    detail::Colour<QelReal> operator()(QelByte r, QelByte g, QelByte b) const {
        return {table[r], table[g], table[b]};
    }
};

// This rule reads the static table itself instead of holding a pointer, because the unary frame
// passes it no state.
struct RuleMonochrome {
    template <class T>
    static QelReal Apply(QelByte v) {
        return DecodedBytes()[v];
    }
};

struct RuleXYZ {
    const double* table = nullptr;
    detail::Colour<QelReal> operator()(QelByte R, QelByte G, QelByte B) const {
        const double r = table[R], g = table[G], b = table[B];
        // The sums are kept in their written order, with the Y row starting at g, because
        // reordering them can change the last bit.
        return {(0.4124 * r + 0.3576 * g) + 0.1805 * b, (0.7152 * g + 0.2126 * r) + 0.0722 * b,
                (0.0193 * r + 0.1192 * g) + 0.9505 * b};
    }
};

struct RuleXYZTosRGB {
    detail::Colour<QelByte> operator()(QelReal X, QelReal Y, QelReal Z) const {
        // Components that come out negative or above 1 are clamped by EncodeSRGB, so out-of-gamut
        // XYZ still yields bytes.
        return {EncodeSRGB((3.241 * X - 1.5374 * Y) - 0.4986 * Z),
                EncodeSRGB((1.876 * Y - 0.9692 * X) + 0.0416 * Z),
                EncodeSRGB((0.0556 * X - 0.204 * Y) + 1.057 * Z)};
    }
};

// CIELAB of decoded components: X and Z divided by the D65 white through the reciprocals folded
// into their rows.
detail::Colour<QelReal> CIELAB(double r, double g, double b) {
    // For white (r = g = b = 1), y = 0.212671 + 0.71516 + 0.072169 = 1, so L* = 116 - 16 = 100;
    // for black, y = 0 takes the linear branch and gives 0.
    const double y = (0.212671 * r + 0.71516 * g) + 0.072169 * b;
    const double xr = (0.3762194146809532 * g + 0.43395275530903066 * r) + 0.18982783001001627 * b;
    const double zr = (0.01775791409262331 * r + 0.1094765208669727 * g) + 0.872765565040404 * b;
    const auto f = [](double t) {
        // The constant is 16/116. It makes both branches of f meet near the threshold, so a* and
        // b* stay continuous.
        return t > 0.008856 ? std::pow(t, 0.3333333333333333) : 7.787 * t + 0.13793103448275862;
    };
    const double fx = f(xr), fy = f(y), fz = f(zr);
    // Above the threshold fy is the cube root of y that L* takes.
    return {y > 0.008856 ? 116 * fy - 16 : 903.3 * y, (fx - fy) * 500, (fy - fz) * 200};
}

struct RuleCIELAB {
    const double* table = nullptr;
    detail::Colour<QelReal> operator()(QelByte r, QelByte g, QelByte b) const {
        return CIELAB(table[r], table[g], table[b]);
    }
};
// Real inputs cannot index the byte table, so each component is decoded with pow on every call;
// negative components take the linear branch.
struct RuleRealCIELAB {
    detail::Colour<QelReal> operator()(QelReal r, QelReal g, QelReal b) const {
        return CIELAB(DecodeSRGB(r), DecodeSRGB(g), DecodeSRGB(b));
    }
};

template <class Rule>
using Kernel = detail::ColourKernel<Rule>;

// The byte conversions read the decoding table.
template <class Task>
QelImage<typename Task::Result> WithTable(const QelImage<QelByte>& a) {
    // The pointer is taken on the calling thread, so the table exists before any task starts; each
    // task then gets its own copy of the pointer.
    const double* table = DecodedBytes().data();
    return QelChannelPixels<Task>(a, 3, [table](Task& task) { task.kernel.rule.table = table; });
}

}  // namespace

// Each class binds one rule to the channel-task frame with its input and output pixel types; the
// byte-input ones are run through WithTable.
class CTasksRGBToLinearRGB : public QelChannelTask<QelByte, QelReal, Kernel<RuleLinear>> {};
class CTaskMonochromeToLinearMonochrome
    : public QelPointTaskUnary<QelByte, RuleMonochrome, QelReal> {};
class CTasksRGBToXYZ : public QelChannelTask<QelByte, QelReal, Kernel<RuleXYZ>> {};
class CTaskXYZTosRGB : public QelChannelTask<QelReal, QelByte, Kernel<RuleXYZTosRGB>> {};
class CTasksRGBToCIELAB : public QelChannelTask<QelByte, QelReal, Kernel<RuleCIELAB>> {};
class CTasksRGBRealToCIELAB : public QelChannelTask<QelReal, QelReal, Kernel<RuleRealCIELAB>> {};

QelImage<QelReal> QelsRGBToLinearRGB(const QelImage<QelByte>& a) {
    detail::CheckColour("QelsRGBToLinearRGB", a);
    return WithTable<CTasksRGBToLinearRGB>(a);
}

QelImage<QelReal> QelMonochromeToLinearMonochrome(const QelImage<QelByte>& a) {
    if (a.GetCSz() != 1)
        throw KvException("QelMonochromeToLinearMonochrome only allows monochrome images");
    // The result is discarded. The call builds the table on the calling thread before the tasks
    // read it.
    DecodedBytes();
    return QelPointUnary<CTaskMonochromeToLinearMonochrome>(a);
}

QelImage<QelReal> QelsRGBToXYZ(const QelImage<QelByte>& a) {
    detail::CheckColour("QelsRGBToXYZ", a);
    return WithTable<CTasksRGBToXYZ>(a);
}

QelImage<QelByte> QelXYZTosRGB(const QelImage<QelReal>& a) {
    detail::CheckColour("QelXYZTosRGB", a);
    return QelChannelPixels<CTaskXYZTosRGB>(a, 3);
}

QelImage<QelReal> QelsRGBToCIELAB(const QelImage<QelByte>& a) {
    detail::CheckColour("QelsRGBToCIELAB", a);
    return WithTable<CTasksRGBToCIELAB>(a);
}

// The double overload skips the table and decodes each component on the fly.
QelImage<QelReal> QelsRGBToCIELAB(const QelImage<QelReal>& a) {
    detail::CheckColour("QelsRGBToCIELAB", a);
    return QelChannelPixels<CTasksRGBRealToCIELAB>(a, 3);
}
