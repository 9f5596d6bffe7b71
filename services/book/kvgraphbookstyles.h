// Drawing styles of display-book elements: KvGLineStyle (a pen), KvGFillStyle (a brush) and
// KvGMarkerStyle (a marker shape, its size and its pen). Elements hold them by value; each
// turns itself into a device-context object (CPen, CBrush of services/platform/dc.h) and
// travels on the display link (services/book/kvgraphbook.h describes the records).
//
// The statics (Default, Null) are constant-initialised, so they hold their values before any
// code runs, also in the static initialisers of other libraries.
#pragma once

#include "services/book/geometry.h"
#include "services/platform/dc.h"
#include "services/platform/gdi.h"

// Picks a receiving constructor where a socket (an int) would pass for another argument:
// KvGMarkerStyle(KvFromSocket{socket}) reads a marker style, KvGMarkerStyle(7) makes a disc.
struct KvFromSocket {
    KvSocket socket;
};

// A pen: colour, width in device pixels, and a PS_* style (elements draw no outline for
// PS_NULL).
class KvGLineStyle {
public:
    constexpr KvGLineStyle(COLORREF colour, int width, int style)
        : m_Colour(colour), m_Width(width), m_Style(style) {}
    // Reads the record: colour, width, style (ints). Passes on the link's receive errors.
    explicit KvGLineStyle(KvSocket socket);

    COLORREF GetColor() const { return m_Colour; }
    int GetWidth() const { return m_Width; }
    int GetStyle() const { return m_Style; }

    // Makes the pen CreatePen(style, width, colour) in pen.
    void SetPen(CPen& pen) const;
    // Writes the 12-byte record.
    void Send(KvSocket socket) const;

    bool operator==(const KvGLineStyle&) const = default;

    static const KvGLineStyle Default;  // black, 1, PS_SOLID
    static const KvGLineStyle Null;     // black, 1, PS_NULL

private:
    COLORREF m_Colour;
    int m_Width;
    int m_Style;
};

// A brush: colour and hatch.
class KvGFillStyle {
public:
    enum FillHatch : int {
        Hollow = 0,  // unfilled
        Solid = 1,
        BDiagonal = 2,
        Cross = 3,
        DiagCross = 4,
        FDiagonal = 5,
        Horizontal = 6,
        Vertical = 7,
    };

    constexpr KvGFillStyle(COLORREF colour, FillHatch hatch) : m_Colour(colour), m_Hatch(hatch) {}
    // Reads the record: colour, hatch (ints).
    explicit KvGFillStyle(KvSocket socket);

    COLORREF GetColor() const { return m_Colour; }
    FillHatch GetFillHatch() const { return m_Hatch; }

    // Gives the brush the hatch's device object: the stock hollow brush for Hollow, a solid
    // brush, or the matching hatch brush in the colour. A hatch outside 0..7 fails a
    // verification and leaves the brush holding nothing.
    void SetBrush(CBrush& brush) const;
    // Writes the 8-byte record.
    void Send(KvSocket socket) const;

    bool operator==(const KvGFillStyle&) const = default;

    static const KvGFillStyle Default;  // black, Solid
    static const KvGFillStyle Null;     // black, Hollow

private:
    COLORREF m_Colour;
    FillHatch m_Hatch;  // any int read from the link is kept as it came
};

// A marker: the pen (whose colour also fills the disc), the shape, the size (half the marker's
// extent from its centre, never negative) and whether the size is in world units (the marker
// scales with the view) or in device pixels (it keeps its size on screen).
class KvGMarkerStyle {
public:
    enum MarkerStyle : int {
        NoMarker = 0,
        Circle = 1,
        CircleCross = 2,
        SquareCross = 3,
        Cross = 4,
        XCross = 5,
        Asterisk = 6,
        Disc = 7,
    };

    // The size is stored as its absolute value; a negative size asks for device pixels:
    // (Disc, -5) is 5 pixels on screen, (Disc, 5) five world units.
    constexpr KvGMarkerStyle(int shape = Cross, int size = 10,
                             const KvGLineStyle& line = KvGLineStyle::Default)
        : m_Line(line),
          m_Shape(static_cast<MarkerStyle>(shape)),
          m_Size(size < 0 ? -static_cast<double>(size) : static_cast<double>(size)),
          m_SizeInWorld(size >= 0) {}
    // Reads the record: line style, shape (int), size (double), size in world units (bool).
    explicit KvGMarkerStyle(KvFromSocket from);

    const KvGLineStyle& GetLineStyle() const { return m_Line; }
    int GetMarkerStyle() const { return m_Shape; }
    double GetMarkerSize() const { return m_Size; }
    bool GetSizeInWorldUnits() const { return m_SizeInWorld; }

    // Writes the 28-byte record.
    void Send(KvSocket socket) const;

    bool operator==(const KvGMarkerStyle&) const = default;

    static const KvGMarkerStyle Default;  // Default line, Cross, 10, world units
    static const KvGMarkerStyle Null;     // Null line, NoMarker, 10, world units

private:
    KvGLineStyle m_Line;
    MarkerStyle m_Shape;
    double m_Size;
    bool m_SizeInWorld;
};
