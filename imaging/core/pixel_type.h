// Pixel types of the image library: the C++ type of each, its code (stored in rasters and in
// image files, so the values never change), its size in bytes and its printed name.
#pragma once

#include <complex>
#include <cstdint>

using QelBool = bool;
using QelByte = unsigned char;
using QelShort = short;
using QelLong = std::int32_t;
using QelSReal = float;
using QelReal = double;
using QelComplex = std::complex<double>;
using QelPointer = void*;

// Codes outside 0..7 can be held (they arrive from files); they have size 0 and print as
// "Unknown".
enum class QelPixelType : std::int32_t {
    Bool = 0,
    Byte = 1,
    Short = 2,
    Long = 3,
    SReal = 4,
    Real = 5,
    Complex = 6,
    Pointer = 7,
};

constexpr int QelPixelTypeCount = 8;

constexpr bool QelPixelTypeValidP(QelPixelType type) {
    return static_cast<std::int32_t>(type) >= 0 &&
           static_cast<std::int32_t>(type) < QelPixelTypeCount;
}

// Bytes per pixel, 0 for an unknown code.
constexpr int QelPixelTypeToSz(QelPixelType type) {
    constexpr int sizes[QelPixelTypeCount] = {1, 1, 2, 4, 4, 8, 16, 8};
    return QelPixelTypeValidP(type) ? sizes[static_cast<std::int32_t>(type)] : 0;
}

// The name an image prints with ("Byte" for unsigned char, ...), "Unknown" for other codes.
constexpr const char* QelPixelTypeName(QelPixelType type) {
    constexpr const char* names[QelPixelTypeCount] = {"Bool",  "Byte", "Short",   "Long",
                                                      "SReal", "Real", "Complex", "Pointer"};
    return QelPixelTypeValidP(type) ? names[static_cast<std::int32_t>(type)] : "Unknown";
}

// The code of a pixel type T: QelPixelTypeOf<unsigned char> is QelPixelType::Byte.
template <class T>
inline constexpr QelPixelType QelPixelTypeOf = [] {
    static_assert(sizeof(T) == 0, "not a pixel type of the image library");
    return QelPixelType::Bool;
}();
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelBool> = QelPixelType::Bool;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelByte> = QelPixelType::Byte;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelShort> = QelPixelType::Short;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelLong> = QelPixelType::Long;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelSReal> = QelPixelType::SReal;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelReal> = QelPixelType::Real;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelComplex> = QelPixelType::Complex;
template <>
inline constexpr QelPixelType QelPixelTypeOf<QelPointer> = QelPixelType::Pointer;
