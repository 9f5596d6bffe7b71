/*
 * Implements the wire records and drawing of the line and rectangle elements and of the styles
 * they carry. Each style writes its fields in the order its reading constructor takes them; an
 * element sends a tag (0 for a line, 2 for a rectangle), then its styles, then its coordinates,
 * and its reading constructor takes the record after that tag. Drawing builds a pen, and for a
 * filled rectangle a brush, from the styles, selects them into the context's device context, draws
 * device points mapped by the transform, and selects the old objects back before the new ones go
 * out of scope.
 */
#include "services/kvgraphbookprimitives.h"

#include <algorithm>
#include <cmath>

#include "services/display_link.h"
#include "services/exception.h"
#include "services/kvgraphbook_wire.h"

// Constant-initialised: ready before any static initialiser of any library runs.
constexpr KvGLineStyle KvGLineStyle::Default(RGB(0, 0, 0), 1, PS_SOLID);
constexpr KvGLineStyle KvGLineStyle::Null(RGB(0, 0, 0), 1, PS_NULL);
constexpr KvGFillStyle KvGFillStyle::Default(RGB(0, 0, 0), KvGFillStyle::Solid);
constexpr KvGFillStyle KvGFillStyle::Null(RGB(0, 0, 0), KvGFillStyle::Hollow);
// constinit rejects any dynamic initialisation, so the markers copy the constant line styles above
// at compile time.
constinit const KvGMarkerStyle KvGMarkerStyle::Default(KvGMarkerStyle::Cross, 10,
                                                       KvGLineStyle::Default);
constinit const KvGMarkerStyle KvGMarkerStyle::Null(KvGMarkerStyle::NoMarker, 10,
                                                    KvGLineStyle::Null);

namespace {

// Hatches and marker shapes run from 0 to 7; the readers refuse others, so that a peer's value
// never reaches a verification box, and the writers refuse what the readers would.
void CheckCode(const char* who, const char* what, int value) {
    // Example: a peer sending hatch 8 gets "KvGFillStyle::KvGFillStyle: protocol error, hatch 8".
    if (value < 0 || value > 7) throw KvException("%s: protocol error, %s %d", who, what, value);
}

}  // namespace

// ---- KvGLineStyle

KvGLineStyle::KvGLineStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Width(KvRecvInt(socket)),
      m_Style(KvRecvInt(socket)) {}

void KvGLineStyle::SetPen(CPen& pen) const {
    pen.CreatePen(m_Style, m_Width, m_Colour);
}

void KvGLineStyle::Send(KvSocket socket) const {
    // Colour, width and style, the order the reading constructor takes them; the line style is not
    // range-checked.
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, m_Width);
    KvSendInt(socket, m_Style);
}

// ---- KvGFillStyle

KvGFillStyle::KvGFillStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Hatch(static_cast<FillHatch>(KvRecvInt(socket))) {
    CheckCode("KvGFillStyle::KvGFillStyle", "hatch", m_Hatch);
}

void KvGFillStyle::SetBrush(CBrush& brush) const {
    // The platform's hatch codes of the hatches 2 to 7.
    static constexpr int kHatches[] = {HS_BDIAGONAL, HS_CROSS,      HS_DIAGCROSS,
                                       HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};
    switch (m_Hatch) {
        case Hollow:
            brush.CreateStockObject(HOLLOW_BRUSH);
            return;
        case Solid:
            brush.CreateSolidBrush(m_Colour);
            return;
        case BDiagonal:
        case Cross:
        case DiagCross:
        case FDiagonal:
        case Horizontal:
        case Vertical:
            // The cases and the table share one order, so Horizontal - BDiagonal picks the fifth
            // entry, HS_HORIZONTAL.
            brush.CreateHatchBrush(kHatches[m_Hatch - BDiagonal], m_Colour);
            return;
    }
    // Reached only for a hatch matching no case; the readers' check keeps peer values from getting
    // here.
    brush.DeleteObject();
    KvVerifyFun("0", __FILE__, __LINE__, "");
}

void KvGFillStyle::Send(KvSocket socket) const {
    // Checked before anything is written, so a bad hatch sends no partial record.
    CheckCode("KvGFillStyle::Send", "hatch", m_Hatch);
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, m_Hatch);
}

// ---- KvGMarkerStyle

KvGMarkerStyle::KvGMarkerStyle(KvFromSocket from)
    : m_Line(from.socket),
      m_Shape(static_cast<MarkerStyle>(KvRecvInt(from.socket))),
      m_Size(KvRecvDouble(from.socket)),
      m_SizeInWorld(detail::RecvBool(from.socket)) {
    CheckCode("KvGMarkerStyle::KvGMarkerStyle", "marker shape", m_Shape);
}

void KvGMarkerStyle::Send(KvSocket socket) const {
    // Fields go line style, shape, size, then the world flag, the order the reading constructor
    // takes them.
    CheckCode("KvGMarkerStyle::Send", "marker shape", m_Shape);
    m_Line.Send(socket);
    KvSendInt(socket, m_Shape);
    KvSendDouble(socket, m_Size);
    detail::SendBool(socket, m_SizeInWorld);
}

// ---- Elements

namespace {

// The device point of a world point, truncated toward zero.
CPoint DevicePoint(const KvGraphContext& ctx, double x, double y) {
    return CPoint(ctx.transform->ApplyX(x, y), ctx.transform->ApplyY(x, y));
}

// A two-point stroke from a to a + (dx, dy) (its last point left out by the device context).
void Stroke(KvDC& dc, CPoint a, int dx, int dy) {
    const CPoint points[2] = {a, CPoint(a.x + dx, a.y + dy)};
    dc.Polyline(points, 2);
}

}  // namespace

// ---- KvGELine

KvGELine::KvGELine(double x0, double y0, double x1, double y1, const KvGLineStyle& style,
                   bool arrow0, bool arrow1)
    : m_X0(x0), m_Y0(y0), m_X1(x1), m_Y1(y1), m_Style(style), m_Arrow0(arrow0), m_Arrow1(arrow1) {}

KvGELine::KvGELine(const KvPoint& p0, const KvPoint& p1, const KvGLineStyle& style, bool arrow0,
                   bool arrow1)
    : KvGELine(p0.x, p0.y, p1.x, p1.y, style, arrow0, arrow1) {}

// The style is built as the argument, before the delegated constructor reads the coordinates,
// matching the record's order.
KvGELine::KvGELine(KvFromSocket from) : KvGELine(KvGLineStyle(from.socket), from.socket) {}

// The members are initialised in their order, which is the record's after the style.
KvGELine::KvGELine(const KvGLineStyle& style, KvSocket socket)
    : m_X0(KvRecvDouble(socket)),
      m_Y0(KvRecvDouble(socket)),
      m_X1(KvRecvDouble(socket)),
      m_Y1(KvRecvDouble(socket)),
      m_Style(style),
      m_Arrow0(detail::RecvBool(socket)),
      m_Arrow1(detail::RecvBool(socket)) {}

KvGELine::~KvGELine() = default;

void KvGELine::SetP0(const KvPoint& p) {
    m_X0 = p.x;
    m_Y0 = p.y;
}

void KvGELine::SetP1(const KvPoint& p) {
    m_X1 = p.x;
    m_Y1 = p.y;
}

void KvGELine::SetCoords(double x0, double y0, double x1, double y1) {
    m_X0 = x0;
    m_Y0 = y0;
    m_X1 = x1;
    m_Y1 = y1;
}

KvGraphElement* KvGELine::Copy() const {
    return new KvGELine(*this);
}

KvRect KvGELine::RectHull(KvGraphContext& ctx) const {
    const CPoint p = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint q = DevicePoint(ctx, m_X1, m_Y1);
    // Example: ends (10, 20) and (4, 8) with width 3 give h = 1 and the rectangle (3, 7, 11, 21);
    // width 1 adds nothing.
    const int h = m_Style.GetWidth() / 2;
    return KvRect(std::min(p.x, q.x) - h, std::min(p.y, q.y) - h, std::max(p.x, q.x) + h,
                  std::max(p.y, q.y) + h);
}

void KvGELine::Draw(KvGraphContext& ctx) const {
    KvDC& dc = *ctx.dc;
    CPen pen;
    m_Style.SetPen(pen);
    // The old pen is put back before the local pen is destroyed at the end of the scope.
    const CPen oldPen = dc.SelectObject(pen);
    const CPoint p = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint q = DevicePoint(ctx, m_X1, m_Y1);
    const CPoint points[2] = {p, q};
    dc.Polyline(points, 2);
    // Differences taken in double so that far-apart device points cannot overflow int.
    const double dx = static_cast<double>(q.x) - p.x;
    const double dy = static_cast<double>(q.y) - p.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Ends on one device point have no direction: no arrowheads rather than a division by 0.
    if ((m_Arrow0 || m_Arrow1) && length > 0) {
        // The unit direction scaled to 5 pixels; for a horizontal line pointing right, u = 5 and v
        // = 0, so the strokes at p go (5, 5) and (5, -5) and those at q go (-5, -5) and (-5, 5),
        // each 5·√2 long and pointing into the line.
        const double u = dx / length * 5;
        const double v = dy / length * 5;
        const auto T = [](double d) { return static_cast<int>(d); };
        if (m_Arrow0) {
            Stroke(dc, p, T(u - v), T(u + v));
            Stroke(dc, p, T(u + v), T(v - u));
        }
        if (m_Arrow1) {
            Stroke(dc, q, T(v - u), T(-v - u));
            Stroke(dc, q, T(-u - v), T(u - v));
        }
    }
    dc.SelectObject(oldPen);
}

void KvGELine::Send(KvSocket socket) const {
    // Tag 0, then the fields in the reading constructor's order.
    KvSendInt(socket, 0);
    m_Style.Send(socket);
    KvSendDouble(socket, m_X0);
    KvSendDouble(socket, m_Y0);
    KvSendDouble(socket, m_X1);
    KvSendDouble(socket, m_Y1);
    detail::SendBool(socket, m_Arrow0);
    detail::SendBool(socket, m_Arrow1);
}

// ---- KvGERect

KvGERect::KvGERect(double x0, double y0, double x1, double y1, const KvGLineStyle& line,
                   const KvGFillStyle& fill)
    : m_X0(x0), m_Y0(y0), m_X1(x1), m_Y1(y1), m_Line(line), m_Fill(fill) {}

KvGERect::KvGERect(const KvRect& rect, const KvGLineStyle& line, const KvGFillStyle& fill)
    : KvGERect(rect.x0, rect.y0, rect.x1, rect.y1, line, fill) {}

KvGERect::KvGERect(KvFromSocket from)
    // Braces: the styles are read in the record's order (a parenthesised call leaves the order
    // of its arguments open).
    : KvGERect{KvGLineStyle(from.socket), KvGFillStyle(from.socket), from.socket} {}

KvGERect::KvGERect(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket)
    : m_X0(KvRecvDouble(socket)),
      m_Y0(KvRecvDouble(socket)),
      m_X1(KvRecvDouble(socket)),
      m_Y1(KvRecvDouble(socket)),
      m_Line(line),
      m_Fill(fill) {}

KvGERect::~KvGERect() = default;

void KvGERect::SetRect(const KvRect& rect) {
    m_X0 = rect.x0;
    m_Y0 = rect.y0;
    m_X1 = rect.x1;
    m_Y1 = rect.y1;
}

KvGraphElement* KvGERect::Copy() const {
    return new KvGERect(*this);
}

KvRect KvGERect::RectHull(KvGraphContext& ctx) const {
    const KvPoint a = ctx.transform->Apply(KvPoint(m_X0, m_Y0));
    const KvPoint b = ctx.transform->Apply(KvPoint(m_X1, m_Y1));
    // Example: corners (0, 0) and (10, 5) with width 1 give h = 1 and the rectangle (-1, -1, 12,
    // 7).
    const int h = m_Line.GetWidth() / 2 + 1;
    return KvRect(std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h + 1,
                  std::max(a.y, b.y) + h + 1);
}

void KvGERect::Draw(KvGraphContext& ctx) const {
    KvDC& dc = *ctx.dc;
    // The first corner repeated: Polygon closes the first four itself, while Polyline needs the
    // fifth because it leaves out its last point.
    const CPoint corners[5] = {DevicePoint(ctx, m_X0, m_Y0), DevicePoint(ctx, m_X1, m_Y0),
                               DevicePoint(ctx, m_X1, m_Y1), DevicePoint(ctx, m_X0, m_Y1),
                               DevicePoint(ctx, m_X0, m_Y0)};
    CPen pen;
    m_Line.SetPen(pen);
    const CPen oldPen = dc.SelectObject(pen);
    if (m_Fill.GetFillHatch() != KvGFillStyle::Hollow) {
        CBrush brush;
        m_Fill.SetBrush(brush);
        const CBrush oldBrush = dc.SelectObject(brush);
        // The polygon is outlined with the selected pen as well as filled.
        dc.Polygon(corners, 4);
        dc.SelectObject(oldBrush);
    } else if (m_Line.GetStyle() != PS_NULL) {
        dc.Polyline(corners, 5);
    }
    dc.SelectObject(oldPen);
}

void KvGERect::Send(KvSocket socket) const {
    // Checked before the tag so that a bad hatch sends no partial record.
    CheckCode("KvGERect::Send", "hatch", m_Fill.GetFillHatch());
    KvSendInt(socket, 2);
    m_Line.Send(socket);
    m_Fill.Send(socket);
    KvSendDouble(socket, m_X0);
    KvSendDouble(socket, m_Y0);
    KvSendDouble(socket, m_X1);
    KvSendDouble(socket, m_Y1);
}
