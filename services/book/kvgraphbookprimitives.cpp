/*
 * Defines the graph book's drawable elements (line, rectangle, ellipse, polyline, polygon, pixel,
 * marker and text) and editable rectangle, ellipse and marker variants, along with the line, fill
 * and marker styles they carry. Each element maps its world coordinates through the context's
 * transform to device points, works out a device-space hull, and draws through the context's
 * device context with pens and brushes built from its styles. Each element also writes or reads a
 * socket record that starts with an integer tag, followed by style and coordinate fields in a
 * fixed order that both directions share. The readers refuse out-of-range hatch and marker codes,
 * and the writers refuse the same codes before sending. The editable variants add hit testing,
 * rubber-band inclusion, arrow-key moves and mouse drags, all kept within the book's limits.
 */
#include "services/book/kvgraphbookprimitives.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/platform/keystate.h"
#include "services/platform/wnd.h"

// Constant-initialised: ready before any static initialiser of any library runs.
constexpr KvGLineStyle KvGLineStyle::Default(RGB(0, 0, 0), 1, PS_SOLID);
// PS_NULL makes a pen from this style draw nothing; FillOrOutline and PlotXY test for that style
// to skip an outline or a polyline.
constexpr KvGLineStyle KvGLineStyle::Null(RGB(0, 0, 0), 1, PS_NULL);
constexpr KvGFillStyle KvGFillStyle::Default(RGB(0, 0, 0), KvGFillStyle::Solid);
// Hollow selects the stock hollow brush in SetBrush, and FillOrOutline treats it as "outline
// only".
constexpr KvGFillStyle KvGFillStyle::Null(RGB(0, 0, 0), KvGFillStyle::Hollow);
// Built from the line styles above; constinit requires this to be constant-initialised, which the
// constexpr definitions of those line styles allow.
constinit const KvGMarkerStyle KvGMarkerStyle::Default(KvGMarkerStyle::Cross, 10,
                                                       KvGLineStyle::Default);
// NoMarker with the null line: PlotXY adds no marker elements for a style with this shape.
constinit const KvGMarkerStyle KvGMarkerStyle::Null(KvGMarkerStyle::NoMarker, 10,
                                                    KvGLineStyle::Null);

namespace {

// Hatches and marker shapes run from 0 to 7; the readers refuse others, so that a peer's value
// never reaches a verification box, and the writers refuse what the readers would.
void CheckCode(const char* who, const char* what, int value) {
    // Example: a hatch of 8 or -1 throws KvException with a text such as "KvGFillStyle::Send:
    // protocol error, hatch 8".
    if (value < 0 || value > 7) throw KvException("%s: protocol error, %s %d", who, what, value);
}

}  // namespace

// ---- KvGLineStyle

KvGLineStyle::KvGLineStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Width(KvRecvInt(socket)),
      m_Style(KvRecvInt(socket)) {}

// The caller selects this pen into a device context and later selects the old one back, as
// WithPenAndBrush and KvGELine::Draw do.
void KvGLineStyle::SetPen(CPen& pen) const {
    pen.CreatePen(m_Style, m_Width, m_Colour);
}

// Writes colour, width and style in the order the socket constructor reads them; the colour goes
// as a signed 32-bit int and is cast back on reading, and width and style are not checked.
void KvGLineStyle::Send(KvSocket socket) const {
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, m_Width);
    KvSendInt(socket, m_Style);
}

// ---- KvGFillStyle

KvGFillStyle::KvGFillStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Hatch(static_cast<FillHatch>(KvRecvInt(socket))) {
    // The hatch is cast before it is checked, and the check throws out of the constructor, so no
    // style read from a socket keeps a code outside 0 to 7.
    CheckCode("KvGFillStyle::KvGFillStyle", "hatch", m_Hatch);
}

// Hollow and Solid get their own brushes, and the six hatched codes index the table by their
// distance from BDiagonal, so the table's order must follow the enum's order from BDiagonal on.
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
            brush.CreateHatchBrush(kHatches[m_Hatch - BDiagonal], m_Colour);
            return;
    }
    // Any hatch that no case names ends here: the brush is emptied and KvVerifyFun is called with
    // a failing condition.
    brush.DeleteObject();
    KvVerifyFun("0", __FILE__, __LINE__, "");
}

void KvGFillStyle::Send(KvSocket socket) const {
    // Checked before the first write, so a refused hatch sends no partial record.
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
    // Only the range 0 to 7 is checked here, so a style may hold NoMarker; marker elements apply
    // the stricter CheckMarker on top of this.
    CheckCode("KvGMarkerStyle::KvGMarkerStyle", "marker shape", m_Shape);
}

void KvGMarkerStyle::Send(KvSocket socket) const {
    // The line style is written first, so the shape check must come before it for a refused shape
    // to send nothing at all.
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

// The hull of a rectangle or ellipse: the mapped corners, not truncated, grown by
// h = width / 2 + 1, and by one more pixel on the right and at the bottom.
KvRect BoxHull(const KvGraphContext& ctx, double x0, double y0, double x1, double y1, int width) {
    const KvPoint a = ctx.transform->Apply(KvPoint(x0, y0));
    const KvPoint b = ctx.transform->Apply(KvPoint(x1, y1));
    // Example: width 3 gives h = 2; corners mapped to (10, 20) and (50, 40) give the hull (8,
    // 18)-(53, 43).
    const int h = width / 2 + 1;
    return KvRect(std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h + 1,
                  std::max(a.y, b.y) + h + 1);
}

// The record of a rectangle or ellipse: tag, line style, fill style, x0, y0, x1, y1. A hatch the
// reader would refuse is refused before the first byte.
void SendBox(KvSocket socket, const char* who, std::int32_t tag, const KvGLineStyle& line,
             const KvGFillStyle& fill, double x0, double y0, double x1, double y1) {
    // fill.Send checks the hatch too, but only after the tag and line style have gone out;
    // checking here keeps the whole record unsent.
    CheckCode(who, "hatch", fill.GetFillHatch());
    KvSendInt(socket, tag);
    line.Send(socket);
    fill.Send(socket);
    for (double v : {x0, y0, x1, y1}) KvSendDouble(socket, v);
}

// The corners of a rectangle's or ellipse's record, x0, y0, x1, y1, read in that order.
KvRect RecvBox(KvSocket socket) {
    // Separate statements fix the read order, which a single KvRect call with four KvRecvDouble
    // arguments would leave unspecified.
    const double x0 = KvRecvDouble(socket);
    const double y0 = KvRecvDouble(socket);
    const double x1 = KvRecvDouble(socket);
    const double y1 = KvRecvDouble(socket);
    return KvRect(x0, y0, x1, y1);
}

// Selects the line style's pen, and the fill style's brush unless the hatch is hollow, around a
// drawing.
template <class DrawFn>
void WithPenAndBrush(KvDC& dc, const KvGLineStyle& line, const KvGFillStyle* fill, DrawFn draw) {
    CPen pen;
    line.SetPen(pen);
    const CPen oldPen = dc.SelectObject(pen);
    // A null fill draws with whatever brush is already selected; a non-null fill, even Hollow,
    // gets its own brush for the drawing.
    if (fill != nullptr) {
        CBrush brush;
        fill->SetBrush(brush);
        const CBrush oldBrush = dc.SelectObject(brush);
        draw();
        dc.SelectObject(oldBrush);
    } else {
        draw();
    }
    // The brush is restored before the pen, the reverse of the selection order, which leaves the
    // device context as the caller handed it over.
    dc.SelectObject(oldPen);
}

// A closed shape of count corners (closed holds them and the first again): with a fill hatch
// other than hollow the brush fills it and the pen outlines it; else the pen draws the closed
// outline, unless it is PS_NULL.
void FillOrOutline(KvDC& dc, const KvGLineStyle& line, const KvGFillStyle& fill,
                   const CPoint* closed, int count) {
    // Polygon closes the shape itself and takes count points, while the outline path passes count
    // + 1 to Polyline, which is why closed repeats the first corner. With a Hollow fill and a
    // PS_NULL pen nothing is drawn.
    if (fill.GetFillHatch() != KvGFillStyle::Hollow) {
        WithPenAndBrush(dc, line, &fill, [&] { dc.Polygon(closed, count); });
    } else if (line.GetStyle() != PS_NULL) {
        WithPenAndBrush(dc, line, nullptr, [&] { dc.Polyline(closed, count + 1); });
    }
}

}  // namespace

// ---- KvPointArray

namespace detail {

// The full capacity is allocated up front and m_Room equals m_Capacity, so Put never reallocates
// an array built this way; it throws once the array is full.
KvPointArray::KvPointArray(int capacity)
    : m_Points(new KvPoint[static_cast<std::size_t>(capacity < 0 ? SIZE_MAX : capacity)]),
      m_Room(capacity),
      m_Capacity(capacity),
      m_Count(0) {}

// All n points are stored, so count equals capacity and any later Put on such an array throws.
KvPointArray::KvPointArray(const KvPoint* points, int n) : KvPointArray(n) {
    for (int i = 0; i < n; ++i) m_Points[i] = points[i];
    m_Count = n;
}

KvPointArray::KvPointArray(const CPoint* points, int n) : KvPointArray(n) {
    for (int i = 0; i < n; ++i) m_Points[i] = KvPoint(points[i]);
    m_Count = n;
}

// A copy keeps the capacity but holds room for the points it has only.
KvPointArray::KvPointArray(const KvPointArray& other)
    : m_Points(new KvPoint[static_cast<std::size_t>(other.m_Count)]),
      m_Room(other.m_Count),
      m_Capacity(other.m_Capacity),
      m_Count(other.m_Count) {
    // Because room can be below capacity here, a Put on the copy reallocates as points are added,
    // following the growth rule in Put.
    for (int i = 0; i < other.m_Count; ++i) m_Points[i] = other.m_Points[i];
}

// The copy is built first, so a failing allocation leaves this array unchanged; the swap hands the
// old buffer to copy, which frees it when the block ends.
KvPointArray& KvPointArray::operator=(const KvPointArray& other) {
    if (this != &other) {
        KvPointArray copy(other);
        std::swap(m_Points, copy.m_Points);
        m_Room = copy.m_Room;
        m_Capacity = copy.m_Capacity;
        m_Count = copy.m_Count;
    }
    return *this;
}

void KvPointArray::Put(double x, double y, const char* full) {
    // Example: with capacity 100 and 100 points, the next Put throws the caller's message, such as
    // "PolyLine filled".
    if (m_Count >= m_Capacity) throw KvException("%s", full);
    // Example: a copy with room 5 and capacity 100 grows to max(16, 10) = 16, then 32 and 64, and
    // then 100 rather than 128. The 64-bit arithmetic keeps 2 * room from overflowing.
    if (m_Count == m_Room) {
        // Room grows as points come, up to the capacity.
        const std::int32_t room = static_cast<std::int32_t>(std::min<std::int64_t>(
            m_Capacity, std::max<std::int64_t>(16, 2 * std::int64_t{m_Room})));
        std::unique_ptr<KvPoint[]> grown(new KvPoint[static_cast<std::size_t>(room)]);
        std::copy(m_Points.get(), m_Points.get() + m_Count, grown.get());
        m_Points = std::move(grown);
        m_Room = room;
    }
    m_Points[m_Count++] = KvPoint(x, y);
}

std::unique_ptr<CPoint[]> KvPointArray::DevicePoints(const KvGraphContext& ctx, bool closed) const {
    // One slot beyond the count is always allocated for the closing point; it is left unset when
    // closed is false or the array is empty.
    std::unique_ptr<CPoint[]> device(new CPoint[static_cast<std::size_t>(m_Count) + 1]);
    for (int i = 0; i < m_Count; ++i) device[i] = DevicePoint(ctx, m_Points[i].x, m_Points[i].y);
    if (closed && m_Count > 0) device[m_Count] = device[0];
    return device;
}

KvRect KvPointArray::Hull(const KvGraphContext& ctx, int width) const {
    // With no points the result has x0 and y0 above x1 and y1.
    if (m_Count == 0) return KvRect(1, 1, 0, 0);
    KvPoint lo = ctx.transform->Apply(m_Points[0]);
    KvPoint hi = lo;
    for (int i = 1; i < m_Count; ++i) {
        const KvPoint p = ctx.transform->Apply(m_Points[i]);
        lo = KvPoint(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = KvPoint(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    // Unlike BoxHull there is no extra pixel: width 5 gives h = 2 on every side of the untruncated
    // transformed extremes.
    const int h = width / 2;
    return KvRect(lo.x - h, lo.y - h, hi.x + h, hi.y + h);
}

KvPointArray::KvPointArray(KvSocket socket, const char* who)
    : m_Room(0), m_Capacity(0), m_Count(0) {
    std::int32_t capacity, count;
    // Both counts precede the points, matching Send, which writes capacity, count, then an x, y
    // pair for each point.
    RecvPointCounts(socket, who, capacity, count);
    // Room for the points sent only: the capacity is a promise, not memory.
    m_Points.reset(new KvPoint[static_cast<std::size_t>(count)]);
    m_Room = count;
    m_Capacity = capacity;
    // x and y are read in separate statements so that their order on the wire is fixed.
    for (int i = 0; i < count; ++i) {
        const double x = KvRecvDouble(socket);
        const double y = KvRecvDouble(socket);
        m_Points[i] = KvPoint(x, y);
    }
    m_Count = count;
}

void KvPointArray::Check(const char* who) const {
    // Each element's Send calls this before writing its tag, so counts the wire checks refuse send
    // no bytes.
    CheckWirePoints(who, m_Capacity, m_Count);
}

void KvPointArray::Send(KvSocket socket) const {
    KvSendInt(socket, m_Capacity);
    KvSendInt(socket, m_Count);
    for (int i = 0; i < m_Count; ++i) {
        KvSendDouble(socket, m_Points[i].x);
        KvSendDouble(socket, m_Points[i].y);
    }
}

bool EditableHitP(const KvGraphElement& element, KvGraphContext& ctx, CPoint point,
                  double& distance) {
    const CRect hull = element.RectHull(ctx);
    // The distance reported is the hull's area, not a geometric distance: a 10 by 4 hull gives 40,
    // so among hits smaller elements report smaller values.
    distance = static_cast<double>(hull.right - hull.left) * (hull.bottom - hull.top);
    return hull.PtInRect(point);
}

bool EditableInRectP(const KvGraphElement& element, KvGraphContext& ctx, const CRect& rect) {
    const CRect hull = element.RectHull(ctx);
    // Both the top-left and bottom-right corners of the hull must fall in rect, so an element only
    // partly inside the rubber band is not taken.
    return rect.PtInRect(hull.TopLeft()) && rect.PtInRect(hull.BottomRight());
}

bool MoveBoxByKey(double& x0, double& y0, double& x1, double& y1, bool enableResize,
                  const KvRect& limits, unsigned key, int step) {
    const double s = step;
    // GetKeyState is negative while Control is down; then the arrows resize by moving only x1 or
    // y1, and nothing happens when resizing is disabled.
    if (GetKeyState(VK_CONTROL) < 0) {
        if (!enableResize) return false;
        switch (key) {
            case VK_LEFT:
                // Shrinking stops before the far side passes the near one: with x0 = 0, x1 = 3 and
                // step 5 the key is refused because 3 < 5, while x1 = 5 gives 0, an empty width.
                if (x1 < x0 + s) return false;
                x1 -= s;
                return true;
            case VK_UP:
                if (y1 < y0 + s) return false;
                y1 -= s;
                return true;
            case VK_RIGHT:
                if (x1 > limits.x1 - s) return false;
                x1 += s;
                return true;
            case VK_DOWN:
                if (y1 > limits.y1 - s) return false;
                y1 += s;
                return true;
            default:
                return false;
        }
    }
    switch (key) {
        case VK_LEFT:
            // A move is refused whole rather than clipped: with limits.x0 = 0, x0 = 3 and step 5
            // the box stays put, because 3 < 5.
            if (x0 < limits.x0 + s) return false;
            x0 -= s;
            x1 -= s;
            return true;
        case VK_UP:
            if (y0 < limits.y0 + s) return false;
            y0 -= s;
            y1 -= s;
            return true;
        case VK_RIGHT:
            if (x1 > limits.x1 - s) return false;
            x0 += s;
            x1 += s;
            return true;
        case VK_DOWN:
            if (y1 > limits.y1 - s) return false;
            y0 += s;
            y1 += s;
            return true;
        default:
            return false;
    }
}

bool AcceptBox(double& x0, double& y0, double& x1, double& y1, const KvPoint& p, const KvPoint& q,
               const KvRect& limits) {
    // The candidate must be ordered, with q neither left of nor above p, and must lie inside
    // limits. On refusal the old corners stay, so a rejected drag changes nothing.
    if (!(q.x >= p.x && q.y >= p.y && p.x >= limits.x0 && p.y >= limits.y0 && q.x <= limits.x1 &&
          q.y <= limits.y1))
        return false;
    x0 = p.x;
    y0 = p.y;
    x1 = q.x;
    y1 = q.y;
    return true;
}

}  // namespace detail

// ---- KvGELine

KvGELine::KvGELine(double x0, double y0, double x1, double y1, const KvGLineStyle& style,
                   bool arrow0, bool arrow1)
    : m_X0(x0), m_Y0(y0), m_X1(x1), m_Y1(y1), m_Style(style), m_Arrow0(arrow0), m_Arrow1(arrow1) {}

KvGELine::KvGELine(const KvPoint& p0, const KvPoint& p1, const KvGLineStyle& style, bool arrow0,
                   bool arrow1)
    : KvGELine(p0.x, p0.y, p1.x, p1.y, style, arrow0, arrow1) {}

// Delegating lets the line style be read completely before the coordinates, which the delegated
// constructor reads next in member order.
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

// The hull uses the truncated device ends, grown by half the line width without BoxHull's extra
// pixels; width 1 gives h = 0.
KvRect KvGELine::RectHull(KvGraphContext& ctx) const {
    const CPoint p = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint q = DevicePoint(ctx, m_X1, m_Y1);
    const int h = m_Style.GetWidth() / 2;
    return KvRect(std::min(p.x, q.x) - h, std::min(p.y, q.y) - h, std::max(p.x, q.x) + h,
                  std::max(p.y, q.y) + h);
}

void KvGELine::Draw(KvGraphContext& ctx) const {
    KvDC& dc = *ctx.dc;
    CPen pen;
    m_Style.SetPen(pen);
    const CPen oldPen = dc.SelectObject(pen);
    const CPoint p = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint q = DevicePoint(ctx, m_X1, m_Y1);
    const CPoint points[2] = {p, q};
    dc.Polyline(points, 2);
    const double dx = static_cast<double>(q.x) - p.x;
    const double dy = static_cast<double>(q.y) - p.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    // Ends on one device point have no direction: no arrowheads rather than a division by 0.
    if ((m_Arrow0 || m_Arrow1) && length > 0) {
        // u and v are the unit direction from p to q, scaled to 5 pixels.
        const double u = dx / length * 5;
        const double v = dy / length * 5;
        // T truncates toward zero, pulling each stroke offset toward the point it starts from.
        const auto T = [](double d) { return static_cast<int>(d); };
        if (m_Arrow0) {
            // Each head is two strokes: the direction rotated by plus and minus 45 degrees,
            // lengthened by a factor of the square root of two. Example: with dx > 0 and dy = 0, u
            // = 5 and v = 0. At p the strokes reach p + (5, 5) and p + (5, -5); at q they reach q
            // + (-5, -5) and q + (-5, 5).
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
    // Tag 0 starts a line record; then come the style, the four coordinates and the two arrow
    // flags, which is the order the socket constructors read.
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
    : BoxElement(KvRect(x0, y0, x1, y1), line, fill) {}

KvGERect::KvGERect(const KvRect& rect, const KvGLineStyle& line, const KvGFillStyle& fill)
    : BoxElement(rect, line, fill) {}

KvGERect::KvGERect(KvFromSocket from)
    // Braces: the styles are read in the record's order (a parenthesised call leaves the order
    // of its arguments open).
    : KvGERect{KvGLineStyle(from.socket), KvGFillStyle(from.socket), from.socket} {}

// RecvBox reads the corners after both styles, completing the record that SendBox writes with tag
// 2.
KvGERect::KvGERect(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket)
    : BoxElement(RecvBox(socket), line, fill) {}

KvGERect::~KvGERect() = default;

void KvGERect::SetRect(const KvRect& rect) {
    SetBox(rect);
}

KvGraphElement* KvGERect::Copy() const {
    return new KvGERect(*this);
}

KvRect KvGERect::RectHull(KvGraphContext& ctx) const {
    return BoxHull(ctx, m_X0, m_Y0, m_X1, m_Y1, m_Line.GetWidth());
}

// Five device corners go around the rectangle, the last repeating the first for FillOrOutline's
// outline path, which draws count + 1 points.
void KvGERect::Draw(KvGraphContext& ctx) const {
    const CPoint corners[5] = {DevicePoint(ctx, m_X0, m_Y0), DevicePoint(ctx, m_X1, m_Y0),
                               DevicePoint(ctx, m_X1, m_Y1), DevicePoint(ctx, m_X0, m_Y1),
                               DevicePoint(ctx, m_X0, m_Y0)};
    FillOrOutline(*ctx.dc, m_Line, m_Fill, corners, 4);
}

void KvGERect::Send(KvSocket socket) const {
    // Tag 2; KvGEERect writes tag 3 with the same fields and then its resize flag.
    SendBox(socket, "KvGERect::Send", 2, m_Line, m_Fill, m_X0, m_Y0, m_X1, m_Y1);
}

// ---- KvGEEllipse

KvGEEllipse::KvGEEllipse(double x0, double y0, double x1, double y1, const KvGLineStyle& line,
                         const KvGFillStyle& fill)
    : BoxElement(KvRect(x0, y0, x1, y1), line, fill) {}

KvGEEllipse::KvGEEllipse(const KvRect& rect, const KvGLineStyle& line, const KvGFillStyle& fill)
    : BoxElement(rect, line, fill) {}

KvGEEllipse::KvGEEllipse(KvFromSocket from)
    : KvGEEllipse{KvGLineStyle(from.socket), KvGFillStyle(from.socket), from.socket} {}

KvGEEllipse::KvGEEllipse(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket)
    : BoxElement(RecvBox(socket), line, fill) {}

KvGEEllipse::~KvGEEllipse() = default;

void KvGEEllipse::SetRect(const KvRect& rect) {
    SetBox(rect);
}

KvGraphElement* KvGEEllipse::Copy() const {
    return new KvGEEllipse(*this);
}

KvRect KvGEEllipse::RectHull(KvGraphContext& ctx) const {
    return BoxHull(ctx, m_X0, m_Y0, m_X1, m_Y1, m_Line.GetWidth());
}

void KvGEEllipse::Draw(KvGraphContext& ctx) const {
    const CPoint a = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint b = DevicePoint(ctx, m_X1, m_Y1);
    // The fill is always passed, so even a Hollow fill selects the stock hollow brush around the
    // Ellipse call.
    WithPenAndBrush(*ctx.dc, m_Line, &m_Fill, [&] { ctx.dc->Ellipse(a.x, a.y, b.x, b.y); });
}

void KvGEEllipse::Send(KvSocket socket) const {
    // Tag 13; KvGEEEllipse writes tag 14 with the same fields and then its resize flag.
    SendBox(socket, "KvGEEllipse::Send", 13, m_Line, m_Fill, m_X0, m_Y0, m_X1, m_Y1);
}

// ---- KvGEPolyLine

KvGEPolyLine::KvGEPolyLine(int capacity, const KvGLineStyle& line)
    : m_Points(capacity), m_Line(line) {}

KvGEPolyLine::KvGEPolyLine(const KvPoint* points, int n, const KvGLineStyle& line)
    : m_Points(points, n), m_Line(line) {}

KvGEPolyLine::KvGEPolyLine(const CPoint* points, int n, const KvGLineStyle& line)
    : m_Points(points, n), m_Line(line) {}

KvGEPolyLine::KvGEPolyLine(KvFromSocket from)
    : KvGEPolyLine(KvGLineStyle(from.socket), from.socket) {}

KvGEPolyLine::KvGEPolyLine(const KvGLineStyle& line, KvSocket socket)
    : m_Points(socket, "KvGEPolyLine::KvGEPolyLine"), m_Line(line) {}

KvGEPolyLine::~KvGEPolyLine() = default;

void KvGEPolyLine::Put(double x, double y) {
    m_Points.Put(x, y, "PolyLine filled");
}

KvGraphElement* KvGEPolyLine::Copy() const {
    return new KvGEPolyLine(*this);
}

KvRect KvGEPolyLine::RectHull(KvGraphContext& ctx) const {
    return m_Points.Hull(ctx, m_Line.GetWidth());
}

// Drawn open: DevicePoints adds no closing point, and Polyline gets the count; the pen is selected
// whatever its style.
void KvGEPolyLine::Draw(KvGraphContext& ctx) const {
    const std::unique_ptr<CPoint[]> device = m_Points.DevicePoints(ctx, false);
    const int count = m_Points.Count();
    WithPenAndBrush(*ctx.dc, m_Line, nullptr, [&] { ctx.dc->Polyline(device.get(), count); });
}

void KvGEPolyLine::Send(KvSocket socket) const {
    // The point check precedes the tag, so a refused array writes nothing; tag 1 is followed by
    // the line style and then the counts and pairs.
    m_Points.Check("KvGEPolyLine::Send");
    KvSendInt(socket, 1);
    m_Line.Send(socket);
    m_Points.Send(socket);
}

// ---- KvGEPolygon

KvGEPolygon::KvGEPolygon(int capacity, const KvGLineStyle& line, const KvGFillStyle& fill)
    : m_Points(capacity), m_Line(line), m_Fill(fill) {}

KvGEPolygon::KvGEPolygon(const KvPoint* points, int n, const KvGLineStyle& line,
                         const KvGFillStyle& fill)
    : m_Points(points, n), m_Line(line), m_Fill(fill) {}

KvGEPolygon::KvGEPolygon(const CPoint* points, int n, const KvGLineStyle& line,
                         const KvGFillStyle& fill)
    : m_Points(points, n), m_Line(line), m_Fill(fill) {}

KvGEPolygon::KvGEPolygon(KvFromSocket from)
    : KvGEPolygon{KvGLineStyle(from.socket), KvGFillStyle(from.socket), from.socket} {}

KvGEPolygon::KvGEPolygon(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket)
    : m_Points(socket, "KvGEPolygon::KvGEPolygon"), m_Line(line), m_Fill(fill) {}

KvGEPolygon::~KvGEPolygon() = default;

void KvGEPolygon::Put(double x, double y) {
    m_Points.Put(x, y, "Polygon filled");
}

KvGraphElement* KvGEPolygon::Copy() const {
    return new KvGEPolygon(*this);
}

KvRect KvGEPolygon::RectHull(KvGraphContext& ctx) const {
    return m_Points.Hull(ctx, m_Line.GetWidth());
}

void KvGEPolygon::Draw(KvGraphContext& ctx) const {
    // The closing point gives count + 1 device points, as FillOrOutline's outline path needs.
    const std::unique_ptr<CPoint[]> device = m_Points.DevicePoints(ctx, true);
    FillOrOutline(*ctx.dc, m_Line, m_Fill, device.get(), m_Points.Count());
}

void KvGEPolygon::Send(KvSocket socket) const {
    m_Points.Check("KvGEPolygon::Send");
    // m_Fill.Send checks the hatch only after the tag and line style have been written, so
    // checking here keeps a refused record entirely unsent.
    CheckCode("KvGEPolygon::Send", "hatch", m_Fill.GetFillHatch());
    KvSendInt(socket, 8);
    m_Line.Send(socket);
    m_Fill.Send(socket);
    m_Points.Send(socket);
}

// ---- Editable rectangle and ellipse

namespace {

// The tracker frame's style: handles outside when resizing is on, a hatched border while the
// window has the focus, else a solid line.
unsigned FrameStyle(const KvGraphContext& ctx, bool enableResize) {
    const CWnd* window = ctx.dc->GetWindow();
    const bool focused = window != nullptr && window->HasFocus();
    return (enableResize ? KV_TRACKER_RESIZE_OUTSIDE : 0u) |
           (focused ? KV_TRACKER_HATCHED_BORDER : KV_TRACKER_SOLID_LINE);
}

const KvRect& Limits(const KvGraphContext& ctx) {
    // The limits are the world-space bounds that key moves and tracker drags of the editable
    // elements must stay within.
    return ctx.book->GetLimits();
}

}  // namespace

namespace detail {

// Example: (10, 10)-(20, 20) grown by 6 becomes (4, 4)-(26, 26); each editable element grows by
// the handle size it passes to KvDrawTrackerFrame.
KvRect Grown(KvRect hull, double by) {
    return KvRect(hull.x0 - by, hull.y0 - by, hull.x1 + by, hull.y1 + by);
}

// Runs the drag on the device context's window; false without one.
bool RunTracker(const KvGraphContext& ctx, KvTrackerRequest& request, CPoint point) {
    CWnd* window = ctx.dc->GetWindow();
    return window != nullptr && window->Track(request, point);
}

// A marker tracker: moves the rectangle without resizing it.
KvTrackerRequest MoveOnly(const CRect& rect) {
    // The request starts as a move-only marker with 6-pixel handles; callers that allow resizing
    // overwrite the shape and style, and the ellipse also overwrites the handle size and pen.
    KvTrackerRequest request;
    request.shape = KvTrackerRequest::Marker;
    request.rect = rect;
    request.style = KV_TRACKER_HATCHED_BORDER;
    request.handleSize = 6;
    request.size = CSize(rect.Width(), rect.Height());
    return request;
}

}  // namespace detail

KvGEERect::KvGEERect(double x0, double y0, double x1, double y1, const KvGLineStyle& line,
                     const KvGFillStyle& fill)
    : KvGERect(x0, y0, x1, y1, line, fill) {
    // Editable elements mark themselves movable once the base is built; the socket constructor
    // does the same after reading its extra flag.
    SetMovable(true);
}

KvGEERect::KvGEERect(const KvRect& rect, const KvGLineStyle& line, const KvGFillStyle& fill)
    : KvGEERect(rect.x0, rect.y0, rect.x1, rect.y1, line, fill) {}

KvGEERect::KvGEERect(KvFromSocket from) : KvGERect(from) {
    // The resize flag follows the rectangle record, matching Send, which writes it after SendBox.
    m_EnableResize = detail::RecvBool(from.socket);
    SetMovable(true);
}

KvGEERect::~KvGEERect() = default;

KvGraphElement* KvGEERect::Copy() const {
    return new KvGEERect(*this);
}

KvRect KvGEERect::RectHull(KvGraphContext& ctx) const {
    const KvRect hull = KvGERect::RectHull(ctx);
    // While selected, the hull takes in the 6-pixel handles; Draw frames the base hull so the
    // frame sits on the rectangle itself.
    return GetSelected() ? detail::Grown(hull, 6) : hull;
}

void KvGEERect::Draw(KvGraphContext& ctx) const {
    KvGERect::Draw(ctx);
    if (GetSelected())
        KvDrawTrackerFrame(*ctx.dc, KvGERect::RectHull(ctx), FrameStyle(ctx, m_EnableResize), 6);
}

void KvGEERect::Send(KvSocket socket) const {
    SendBox(socket, "KvGEERect::Send", 3, m_Line, m_Fill, m_X0, m_Y0, m_X1, m_Y1);
    detail::SendBool(socket, m_EnableResize);
}

bool KvGEERect::HitP(KvGraphContext& ctx, CPoint point, double& distance) {
    return detail::EditableHitP(*this, ctx, point, distance);
}

bool KvGEERect::InRectP(KvGraphContext& ctx, CRect rect) {
    return detail::EditableInRectP(*this, ctx, rect);
}

bool KvGEERect::GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned, int step) {
    // Either both corners move, or only the far corner when Control is held; the unnamed flags
    // argument is ignored.
    return detail::MoveBoxByKey(m_X0, m_Y0, m_X1, m_Y1, m_EnableResize, Limits(ctx), key, step);
}

bool KvGEERect::Track(KvGraphContext& ctx, CPoint point) {
    // The tracker starts from the margin-grown hull, so the rectangle it returns must shed that
    // margin before it is mapped back to world corners.
    const CRect r = KvGERect::RectHull(ctx);
    KvTrackerRequest request = detail::MoveOnly(r);
    if (m_EnableResize) {
        request.shape = KvTrackerRequest::Rectangle;
        request.style = KV_TRACKER_RESIZE_OUTSIDE | KV_TRACKER_HATCHED_BORDER;
    }
    if (!detail::RunTracker(ctx, request, point)) return false;
    // Undo the hull's margin: h on the near sides, h + 1 on the far ones.
    const int h = m_Line.GetWidth() / 2 + 1;
    const CRect& f = request.rect;
    // Example: width 1 gives h = 1, so a tracked (9, 19)-(52, 42) maps back from the device points
    // (10, 20) and (50, 40).
    const KvPoint p = ctx.transform->InvApply(KvPoint(f.left + h, f.top + h));
    const KvPoint q = ctx.transform->InvApply(KvPoint(f.right - h - 1, f.bottom - h - 1));
    // When AcceptBox refuses, the corners stay as they were and the drag reports false.
    return detail::AcceptBox(m_X0, m_Y0, m_X1, m_Y1, p, q, Limits(ctx));
}

KvGEEEllipse::KvGEEEllipse(double x0, double y0, double x1, double y1, const KvGLineStyle& line,
                           const KvGFillStyle& fill)
    : KvGEEllipse(x0, y0, x1, y1, line, fill) {
    SetMovable(true);
}

KvGEEEllipse::KvGEEEllipse(const KvRect& rect, const KvGLineStyle& line, const KvGFillStyle& fill)
    : KvGEEEllipse(rect.x0, rect.y0, rect.x1, rect.y1, line, fill) {}

KvGEEEllipse::KvGEEEllipse(KvFromSocket from) : KvGEEllipse(from) {
    m_EnableResize = detail::RecvBool(from.socket);
    SetMovable(true);
}

KvGEEEllipse::~KvGEEEllipse() = default;

KvGraphElement* KvGEEEllipse::Copy() const {
    return new KvGEEEllipse(*this);
}

KvRect KvGEEEllipse::RectHull(KvGraphContext& ctx) const {
    const KvRect hull = KvGEEllipse::RectHull(ctx);
    // Grown by 10, the handle size passed to the frame for a selected ellipse.
    return GetSelected() ? detail::Grown(hull, 10) : hull;
}

void KvGEEEllipse::Draw(KvGraphContext& ctx) const {
    KvGEEllipse::Draw(ctx);
    if (GetSelected()) {
        const CPoint a = DevicePoint(ctx, m_X0, m_Y0);
        const CPoint b = DevicePoint(ctx, m_X1, m_Y1);
        // The frame is drawn on the truncated device corners rather than on the hull, the same
        // rectangle Track hands to the tracker.
        KvDrawTrackerFrame(*ctx.dc, CRect(a.x, a.y, b.x, b.y), FrameStyle(ctx, m_EnableResize), 10);
    }
}

void KvGEEEllipse::Send(KvSocket socket) const {
    SendBox(socket, "KvGEEEllipse::Send", 14, m_Line, m_Fill, m_X0, m_Y0, m_X1, m_Y1);
    detail::SendBool(socket, m_EnableResize);
}

bool KvGEEEllipse::HitP(KvGraphContext& ctx, CPoint point, double& distance) {
    return detail::EditableHitP(*this, ctx, point, distance);
}

bool KvGEEEllipse::InRectP(KvGraphContext& ctx, CRect rect) {
    return detail::EditableInRectP(*this, ctx, rect);
}

bool KvGEEEllipse::GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned, int step) {
    return detail::MoveBoxByKey(m_X0, m_Y0, m_X1, m_Y1, m_EnableResize, Limits(ctx), key, step);
}

bool KvGEEEllipse::Track(KvGraphContext& ctx, CPoint point) {
    const CPoint a = DevicePoint(ctx, m_X0, m_Y0);
    const CPoint b = DevicePoint(ctx, m_X1, m_Y1);
    // This rectangle carries no line-width margin, so the tracked corners map back directly
    // without the adjustment the rectangle's Track makes.
    const CRect r(a.x, a.y, b.x, b.y);
    KvTrackerRequest request = detail::MoveOnly(r);
    // With resizing on, the request becomes an ellipse with 10-pixel handles and carries a pen
    // built from the line style.
    if (m_EnableResize) {
        request.shape = KvTrackerRequest::Ellipse;
        request.style = KV_TRACKER_RESIZE_OUTSIDE | KV_TRACKER_HATCHED_BORDER;
        request.handleSize = 10;
        m_Line.SetPen(request.pen);
    }
    if (!detail::RunTracker(ctx, request, point)) return false;
    const CRect& f = request.rect;
    const KvPoint p = ctx.transform->InvApply(KvPoint(f.left, f.top));
    const KvPoint q = ctx.transform->InvApply(KvPoint(f.right, f.bottom));
    return detail::AcceptBox(m_X0, m_Y0, m_X1, m_Y1, p, q, Limits(ctx));
}

// ---- KvGEPixel

KvGEPixel::KvGEPixel(double x, double y, COLORREF colour) : m_X(x), m_Y(y), m_Colour(colour) {}

KvGEPixel::KvGEPixel(const KvPoint& p, COLORREF colour) : KvGEPixel(p.x, p.y, colour) {}

// The body reads colour, x and y in separate statements, matching the order Send writes after tag
// 9.
KvGEPixel::KvGEPixel(KvFromSocket from) : m_X(0), m_Y(0), m_Colour(0) {
    m_Colour = static_cast<COLORREF>(KvRecvInt(from.socket));
    m_X = KvRecvDouble(from.socket);
    m_Y = KvRecvDouble(from.socket);
}

// The flags are not copied.
KvGEPixel::KvGEPixel(const KvGEPixel& other)
    : KvGraphElement(), m_X(other.m_X), m_Y(other.m_Y), m_Colour(other.m_Colour) {}

KvGEPixel::~KvGEPixel() = default;

KvGraphElement* KvGEPixel::Copy() const {
    return new KvGEPixel(*this);
}

KvRect KvGEPixel::RectHull(KvGraphContext& ctx) const {
    const KvPoint p = ctx.transform->Apply(KvPoint(m_X, m_Y));
    // A degenerate rectangle at the untruncated mapped point; no line width applies.
    return KvRect(p, p);
}

void KvGEPixel::Draw(KvGraphContext& ctx) const {
    const CPoint p = DevicePoint(ctx, m_X, m_Y);
    ctx.dc->SetPixel(p.x, p.y, m_Colour);
}

void KvGEPixel::Send(KvSocket socket) const {
    KvSendInt(socket, 9);
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendDouble(socket, m_X);
    KvSendDouble(socket, m_Y);
}

// ---- KvGEMarker

namespace {

// KnownShape accepts Circle through Disc, the shapes 1 to 7 named below, and refuses NoMarker.
bool KnownShape(int shape) {
    return shape >= KvGMarkerStyle::Circle && shape <= KvGMarkerStyle::Disc;
}

// A marker element draws one of the shapes 1 to 7 at a finite size; the readers refuse others
// (NoMarker would fail a verification at every paint), and the writers refuse what they would.
void CheckMarker(const char* who, const KvGMarkerStyle& style) {
    if (!KnownShape(style.GetMarkerStyle()))
        throw KvException("%s: protocol error, marker shape %d", who, style.GetMarkerStyle());
    // A NaN or infinite size is refused as well, so PointsOf and RectHull see only finite sizes
    // from records that were read or sent.
    if (!std::isfinite(style.GetMarkerSize()))
        throw KvException("%s: protocol error, marker size %g", who, style.GetMarkerSize());
}

// The marker's points: corners A (top-left), B (bottom-right), E (top-right), F (bottom-left),
// the ends of the cross L, R, U, D, and the centre C, all truncated.
struct MarkerPoints {
    CPoint a, b, e, f, l, r, u, d, c;
};

MarkerPoints PointsOf(const KvGraphContext& ctx, double x, double y, const KvGMarkerStyle& style) {
    const double s = style.GetMarkerSize();
    const CPoint c = DevicePoint(ctx, x, y);
    // With a world-unit size, each outer point is mapped through the transform separately, so the
    // transform shapes the marker; otherwise the size is a pixel radius around the truncated
    // centre.
    if (style.GetSizeInWorldUnits()) {
        return {DevicePoint(ctx, x - s, y - s),
                DevicePoint(ctx, x + s, y + s),
                DevicePoint(ctx, x + s, y - s),
                DevicePoint(ctx, x - s, y + s),
                DevicePoint(ctx, x - s, y),
                DevicePoint(ctx, x + s, y),
                DevicePoint(ctx, x, y - s),
                DevicePoint(ctx, x, y + s),
                c};
    }
    // Example: k = 4 and centre (100, 50) give A (96, 46), B (104, 54), E (104, 46) and F (96,
    // 54).
    const int k = detail::DeviceInt(s);
    return {CPoint(c.x - k, c.y - k), CPoint(c.x + k, c.y + k), CPoint(c.x + k, c.y - k),
            CPoint(c.x - k, c.y + k), CPoint(c.x - k, c.y),     CPoint(c.x + k, c.y),
            CPoint(c.x, c.y - k),     CPoint(c.x, c.y + k),     c};
}

void Segment(KvDC& dc, CPoint from, CPoint to) {
    const CPoint points[2] = {from, to};
    dc.Polyline(points, 2);
}

}  // namespace

KvGEMarker::KvGEMarker(double x, double y, const KvGMarkerStyle& style)
    : m_X(x), m_Y(y), m_Style(style) {}

KvGEMarker::KvGEMarker(const KvPoint& p, const KvGMarkerStyle& style)
    : KvGEMarker(p.x, p.y, style) {}

// The marker style is read first and then x and y, matching SendRecord; the shape and size are
// checked only after the coordinates are consumed.
KvGEMarker::KvGEMarker(KvFromSocket from) : KvGEMarker(KvGMarkerStyle(from), from.socket) {}

KvGEMarker::KvGEMarker(const KvGMarkerStyle& style, KvSocket socket)
    : m_X(KvRecvDouble(socket)), m_Y(KvRecvDouble(socket)), m_Style(style) {
    // Stricter than the style's own check: NoMarker and non-finite sizes are refused for an
    // element.
    CheckMarker("KvGEMarker::KvGEMarker", m_Style);
}

KvGEMarker::~KvGEMarker() = default;

void KvGEMarker::SetPoint(const KvPoint& p) {
    m_X = p.x;
    m_Y = p.y;
}

KvGraphElement* KvGEMarker::Copy() const {
    return new KvGEMarker(*this);
}

KvRect KvGEMarker::RectHull(KvGraphContext& ctx) const {
    const double s = m_Style.GetMarkerSize();
    // A shape outside 1 to 7 reports a verification failure and falls back to the bare mapped
    // centre.
    if (!KnownShape(m_Style.GetMarkerStyle())) {
        KvVerifyFun("0", __FILE__, __LINE__, "");
        const KvPoint c = ctx.transform->Apply(KvPoint(m_X, m_Y));
        return KvRect(c, c);
    }
    // A device-unit size is a radius around the untruncated centre, with no line-width margin:
    // size 5 at (100, 50) gives (95, 45)-(105, 55).
    if (!m_Style.GetSizeInWorldUnits()) {
        const KvPoint c = ctx.transform->Apply(KvPoint(m_X, m_Y));
        return KvRect(c.x - s, c.y - s, c.x + s, c.y + s);
    }
    const KvPoint a = ctx.transform->Apply(KvPoint(m_X - s, m_Y - s));
    const KvPoint b = ctx.transform->Apply(KvPoint(m_X + s, m_Y + s));
    // World-unit sizes grow by half the line width, plus one pixel on the right and bottom.
    const int h = m_Style.GetLineStyle().GetWidth() / 2;
    return KvRect(std::min(a.x, b.x) - h, std::min(a.y, b.y) - h, std::max(a.x, b.x) + h + 1,
                  std::max(a.y, b.y) + h + 1);
}

void KvGEMarker::Draw(KvGraphContext& ctx) const {
    const int shape = m_Style.GetMarkerStyle();
    if (!KnownShape(shape)) {
        KvVerifyFun("0", __FILE__, __LINE__, "");
        return;
    }
    KvDC& dc = *ctx.dc;
    const MarkerPoints m = PointsOf(ctx, m_X, m_Y, m_Style);
    const KvGLineStyle& line = m_Style.GetLineStyle();
    // Circle, CircleCross and SquareCross draw with the hollow brush, and Disc uses a solid brush
    // in the line's colour.
    const KvGFillStyle hollow = KvGFillStyle::Null;
    const KvGFillStyle disc(line.GetColor(), KvGFillStyle::Solid);
    // The strokes' far ends reach one pixel further, so that the line's last pixel is drawn.
    const auto cross = [&] {
        Segment(dc, m.l, CPoint(m.r.x + 1, m.r.y));
        Segment(dc, m.u, CPoint(m.d.x, m.d.y + 1));
    };
    const auto diagonals = [&] {
        Segment(dc, m.a, CPoint(m.b.x + 1, m.b.y + 1));
        Segment(dc, m.e, CPoint(m.f.x - 1, m.f.y + 1));
    };
    switch (shape) {
        case KvGMarkerStyle::Circle:
            WithPenAndBrush(dc, line, &hollow, [&] { dc.Ellipse(m.a.x, m.a.y, m.b.x, m.b.y); });
            break;
        case KvGMarkerStyle::CircleCross:
            WithPenAndBrush(dc, line, &hollow, [&] {
                // These two segments run between the unextended ends, without the extra pixel that
                // cross() adds.
                Segment(dc, m.l, m.r);
                Segment(dc, m.u, m.d);
                dc.Ellipse(m.a.x, m.a.y, m.b.x, m.b.y);
            });
            break;
        case KvGMarkerStyle::SquareCross:
            WithPenAndBrush(dc, line, &hollow, [&] {
                cross();
                dc.Rectangle(m.a.x, m.a.y, m.b.x, m.b.y);
            });
            break;
        case KvGMarkerStyle::Cross:
            // Cross and XCross fill nothing, so no brush is selected.
            WithPenAndBrush(dc, line, nullptr, cross);
            break;
        case KvGMarkerStyle::XCross:
            WithPenAndBrush(dc, line, nullptr, diagonals);
            break;
        case KvGMarkerStyle::Asterisk:
            WithPenAndBrush(dc, line, nullptr, [&] {
                // Asterisk draws the horizontal arm and both diagonals, but not the vertical arm.
                Segment(dc, m.l, CPoint(m.r.x + 1, m.r.y));
                diagonals();
            });
            break;
        case KvGMarkerStyle::Disc:
            // A size below 1 sets only the centre pixel in the line colour; from 1 up, an ellipse
            // is filled with the solid brush of that colour.
            if (m_Style.GetMarkerSize() < 1) {
                dc.SetPixel(m.c.x, m.c.y, line.GetColor());
            } else {
                WithPenAndBrush(dc, line, &disc, [&] { dc.Ellipse(m.a.x, m.a.y, m.b.x, m.b.y); });
            }
            break;
    }
}

void KvGEMarker::SendRecord(KvSocket socket, std::int32_t tag) const {
    // Shared by both marker elements, which pass tags 5 and 6; the check comes before the tag.
    CheckMarker("KvGEMarker::Send", m_Style);
    KvSendInt(socket, tag);
    m_Style.Send(socket);
    KvSendDouble(socket, m_X);
    KvSendDouble(socket, m_Y);
}

void KvGEMarker::Send(KvSocket socket) const {
    SendRecord(socket, 5);
}

// ---- KvGEEMarker

KvGEEMarker::KvGEEMarker(double x, double y, const KvGMarkerStyle& style)
    : KvGEMarker(x, y, style) {
    SetMovable(true);
}

KvGEEMarker::KvGEEMarker(const KvPoint& p, const KvGMarkerStyle& style)
    : KvGEEMarker(p.x, p.y, style) {}

KvGEEMarker::KvGEEMarker(KvFromSocket from) : KvGEMarker(from) {
    SetMovable(true);
}

// SetMovable is repeated, so a copy is movable whatever the base copy carried over.
KvGEEMarker::KvGEEMarker(const KvGEEMarker& other) : KvGEMarker(other) {
    SetMovable(true);
}

KvGEEMarker::~KvGEEMarker() = default;

KvGraphElement* KvGEEMarker::Copy() const {
    return new KvGEEMarker(*this);
}

KvRect KvGEEMarker::RectHull(KvGraphContext& ctx) const {
    const KvRect hull = KvGEMarker::RectHull(ctx);
    // Grown by 6, the handle size passed to the frame for a selected marker.
    return GetSelected() ? detail::Grown(hull, 6) : hull;
}

void KvGEEMarker::Draw(KvGraphContext& ctx) const {
    KvGEMarker::Draw(ctx);
    if (GetSelected())
        KvDrawTrackerFrame(*ctx.dc, KvGEMarker::RectHull(ctx), KV_TRACKER_HATCHED_BORDER, 6);
}

void KvGEEMarker::Send(KvSocket socket) const {
    SendRecord(socket, 6);
}

bool KvGEEMarker::HitP(KvGraphContext& ctx, CPoint point, double& distance) {
    return detail::EditableHitP(*this, ctx, point, distance);
}

bool KvGEEMarker::InRectP(KvGraphContext& ctx, CRect rect) {
    return detail::EditableInRectP(*this, ctx, rect);
}

bool KvGEEMarker::GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned, int step) {
    const double s = step;
    const KvRect& limits = Limits(ctx);
    // The keys move the point itself, with no Control resize, and a step that would leave the
    // limits is refused whole. Example: limits.x1 = 100, m_X = 97, step 5: Right is refused
    // because 97 > 95.
    switch (key) {
        case VK_LEFT:
            if (m_X < limits.x0 + s) return false;
            m_X -= s;
            return true;
        case VK_UP:
            if (m_Y < limits.y0 + s) return false;
            m_Y -= s;
            return true;
        case VK_RIGHT:
            if (m_X > limits.x1 - s) return false;
            m_X += s;
            return true;
        case VK_DOWN:
            if (m_Y > limits.y1 - s) return false;
            m_Y += s;
            return true;
        default:
            return false;
    }
}

bool KvGEEMarker::Track(KvGraphContext& ctx, CPoint point) {
    // The tracker starts from the base hull, and the new point is the integer centre of the
    // dragged rectangle: (90, 40)-(111, 61) gives (100, 50).
    KvTrackerRequest request = detail::MoveOnly(KvGEMarker::RectHull(ctx));
    if (!detail::RunTracker(ctx, request, point)) return false;
    const CRect& f = request.rect;
    const KvPoint p =
        ctx.transform->InvApply(KvPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2));
    const KvRect& limits = Limits(ctx);
    // Outside the limits the marker stays where it was and false is returned.
    if (p.x < limits.x0 || p.y < limits.y0 || p.x > limits.x1 || p.y > limits.y1) return false;
    m_X = p.x;
    m_Y = p.y;
    return true;
}

// ---- KvGEText

// The measured block: its lines and their sizes, its width and height, and its top-left corner.
struct KvGEText::Layout {
    std::vector<std::string> lines;
    std::vector<CSize> sizes;
    int width = 0;
    int height = 0;
    // The corner after alignment, in the device units passed to Measure rather than in world
    // units.
    double x = 0;
    double y = 0;
};

// A null text is stored as empty, which Lines turns into no lines, an empty layout and a zero-size
// hull.
KvGEText::KvGEText(double x, double y, const char* text, COLORREF colour, unsigned alignment)
    : m_X(x),
      m_Y(y),
      m_Text(text != nullptr ? text : ""),
      m_Colour(colour),
      m_Alignment(alignment) {}

KvGEText::KvGEText(const KvPoint& p, const char* text, COLORREF colour, unsigned alignment)
    : KvGEText(p.x, p.y, text, colour, alignment) {}

KvGEText::KvGEText(KvFromSocket from) : m_X(0), m_Y(0), m_Colour(0), m_Alignment(0) {
    m_X = KvRecvDouble(from.socket);
    m_Y = KvRecvDouble(from.socket);
    m_Text = KvRecvString(from.socket);
    // The length is charged right after the text arrives, before the colour and alignment are
    // read.
    detail::WireBudget::Charge("KvGEText::KvGEText", static_cast<std::int64_t>(m_Text.size()));
    m_Colour = static_cast<COLORREF>(KvRecvInt(from.socket));
    m_Alignment = static_cast<unsigned>(KvRecvInt(from.socket));
}

KvGEText::~KvGEText() = default;

KvGraphElement* KvGEText::Copy() const {
    return new KvGEText(*this);
}

std::vector<std::string> KvGEText::Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        // Example: "a\r\nb" gives "a" and "b". "a\n\nb" gives "a", "" and "b", because two equal
        // breaks are two lines. A trailing break adds no empty last line.
        const std::size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
        // CR LF and LF CR are one break.
        if (i < text.size() && (text[i] == '\r' || text[i] == '\n') && text[i] != text[end]) ++i;
    }
    return lines;
}

// Measures with the zoom's font selected (the caller selects the previous one back).
KvGEText::Layout KvGEText::Measure(KvGraphContext& ctx, double x, double y) const {
    Layout layout;
    layout.lines = Lines(m_Text);
    for (const std::string& line : layout.lines) {
        // An empty line is measured as one space, so it still adds its height to the block.
        const CSize size = ctx.dc->GetTextExtent(line.empty() ? std::string(" ") : line);
        layout.sizes.push_back(size);
        layout.width = std::max(layout.width, static_cast<int>(size.cx));
        layout.height += size.cy;
    }
    layout.x = x;
    layout.y = y;
    // The horizontal and vertical flags are independent, and a centre flag wins over Right or
    // Bottom. Example: width 80, height 30 and HCenter with Bottom at anchor (200, 100) give a
    // top-left of (160, 70).
    if (m_Alignment & HCenter)
        layout.x -= layout.width / 2;
    else if (m_Alignment & Right)
        layout.x -= layout.width;
    if (m_Alignment & VCenter)
        layout.y -= layout.height / 2;
    else if (m_Alignment & Bottom)
        layout.y -= layout.height;
    return layout;
}

namespace {

// The font of the zoom: a00 x 10 points, in tenths of a point truncated.
CFont ZoomFont(const KvGraphContext& ctx) {
    // A new font is created for each RectHull and Draw call, and each of those selects it only
    // while measuring or drawing.
    CFont font;
    font.CreatePointFont(detail::DeviceInt((*ctx.transform)(0, 0) * 100), "Consolas");
    return font;
}

}  // namespace

KvRect KvGEText::RectHull(KvGraphContext& ctx) const {
    const CFont old = ctx.dc->SelectObject(ZoomFont(ctx));
    const KvPoint anchor = ctx.transform->Apply(KvPoint(m_X, m_Y));
    // RectHull measures from the untruncated anchor, while Draw starts from the truncated device
    // point, so the two can differ by less than a pixel.
    const Layout layout = Measure(ctx, anchor.x, anchor.y);
    ctx.dc->SelectObject(old);
    return KvRect(layout.x, layout.y, layout.x + layout.width, layout.y + layout.height);
}

void KvGEText::Draw(KvGraphContext& ctx) const {
    KvDC& dc = *ctx.dc;
    const CFont old = dc.SelectObject(ZoomFont(ctx));
    const CPoint anchor = DevicePoint(ctx, m_X, m_Y);
    const Layout layout = Measure(ctx, anchor.x, anchor.y);
    dc.SetTextColor(m_Colour);
    // Lines start at the truncated block corner and step down by each line's measured height.
    const int left = detail::DeviceInt(layout.x);
    int y = detail::DeviceInt(layout.y);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const int w = layout.sizes[i].cx;
        int x = left;
        if (m_Alignment & LinesCenter)
            x += (layout.width - w) / 2;
        else if (m_Alignment & LinesRight)
            x += layout.width - w;
        dc.TextOut(x, y, layout.lines[i]);
        y += layout.sizes[i].cy;
    }
    dc.SelectObject(old);
}

void KvGEText::Send(KvSocket socket) const {
    // The string check runs before the tag, so a refused text sends nothing.
    detail::CheckWireString("KvGEText::Send", m_Text.c_str());
    KvSendInt(socket, 4);
    KvSendDouble(socket, m_X);
    KvSendDouble(socket, m_Y);
    KvSendString(socket, m_Text.c_str());
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, static_cast<std::int32_t>(m_Alignment));
}

// ---- Page functions

namespace {

COLORREF Colour(int r, int g, int b) {
    // Each component keeps only its low 8 bits: 256 becomes 0 and -1 becomes 255.
    return RGB(r & 0xFF, g & 0xFF, b & 0xFF);
}

KvGFillStyle Fill(int r, int g, int b, int hatch) {
    // The hatch integer is cast unchecked; the range checks run only when the style is sent or
    // read.
    return KvGFillStyle(Colour(r, g, b), static_cast<KvGFillStyle::FillHatch>(hatch));
}

}  // namespace

void KvGraphPageFrontLine(KvGraphPage& page, double x0, double y0, double x1, double y1, int r,
                          int g, int b, int width, int style) {
    page.PushBack(new KvGELine(x0, y0, x1, y1, KvGLineStyle(Colour(r, g, b), width, style)));
}

void KvGraphPageFrontPolyline(KvGraphPage& page, const KvPoint* points, int n, int r, int g, int b,
                              int width, int style) {
    page.PushBack(new KvGEPolyLine(points, n, KvGLineStyle(Colour(r, g, b), width, style)));
}

void KvGraphPageFrontPolygon(KvGraphPage& page, const KvPoint* points, int n, int r, int g, int b,
                             int width, int style, int fillR, int fillG, int fillB, int hatch) {
    page.PushBack(new KvGEPolygon(points, n, KvGLineStyle(Colour(r, g, b), width, style),
                                  Fill(fillR, fillG, fillB, hatch)));
}

void KvGraphPageFrontRect(KvGraphPage& page, double x0, double y0, double x1, double y1, int r,
                          int g, int b, int width, int style, int fillR, int fillG, int fillB,
                          int hatch) {
    page.PushBack(new KvGERect(x0, y0, x1, y1, KvGLineStyle(Colour(r, g, b), width, style),
                               Fill(fillR, fillG, fillB, hatch)));
}

void KvGraphPageFrontMarker(KvGraphPage& page, double x, double y, int shape, int size, int r,
                            int g, int b, int width, int style) {
    // shape is passed straight to KvGMarkerStyle, and this constructor does not run CheckMarker,
    // which only the socket reader and SendRecord call.
    page.PushBack(new KvGEMarker(
        x, y, KvGMarkerStyle(shape, size, KvGLineStyle(Colour(r, g, b), width, style))));
}

void KvGraphPageFrontText(KvGraphPage& page, double x, double y, const char* text, int r, int g,
                          int b, unsigned alignment) {
    page.PushBack(new KvGEText(x, y, text, Colour(r, g, b), alignment));
}

// ---- Plots and text measuring

void KvGraphContainer::PlotXY(const KvPoint* points, int n, const KvGLineStyle& line,
                              const KvGMarkerStyle& marker) {
    // A PS_NULL line skips the polyline, NoMarker skips the markers, and otherwise each point gets
    // its own marker element.
    if (line.GetStyle() != PS_NULL) PushBack(KvGEPolyLine(points, n, line));
    if (marker.GetMarkerStyle() != KvGMarkerStyle::NoMarker)
        for (int i = 0; i < n; ++i) PushBack(KvGEMarker(points[i], marker));
}

void KvGraphBookDisplayTextSize(KvGraphBookDisplay& display, const char* text, KvRect& size) {
    // A temporary element anchored at the world origin with top-left alignment is measured through
    // the display's hull, and the result is written into size.
    KvGEText element(0, 0, text, 0, KvGEText::Left | KvGEText::Top | KvGEText::LinesLeft);
    size = display.RectHull(element);
}
