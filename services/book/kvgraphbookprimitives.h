// The drawn elements of display books: lines and shapes (and, with
// services/book/kvgraphbookimage.h, images). Each keeps world coordinates and draws through the
// context's transform, truncating every device position toward zero; lines leave out their last
// point as the device context does, which the arrowheads and closed outlines rely on. Each writes
// and reads its own record of the display link (services/book/kvgraphbook.h).
//
// The styles live in services/book/kvgraphbookstyles.h, which the book model needs on its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/book/geometry.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookstyles.h"

namespace detail {

// The points of a polyline or polygon: room for a fixed capacity, of which count are in use.
// Copies own their points.
class KvPointArray {
public:
    // A negative capacity fails with the allocator's exception.
    explicit KvPointArray(int capacity);
    KvPointArray(const KvPoint* points, int n);
    KvPointArray(const CPoint* points, int n);
    // Reads capacity, count (checked) and count points; room is made for the points read only.
    KvPointArray(KvSocket socket, const char* who);
    KvPointArray(const KvPointArray& other);
    KvPointArray& operator=(const KvPointArray& other);

    // Appends; when full throws KvException with the message and changes nothing.
    void Put(double x, double y, const char* full);
    KvPoint& operator[](int i) { return m_Points[i]; }
    const KvPoint& operator[](int i) const { return m_Points[i]; }
    void Clean() { m_Count = 0; }
    int Capacity() const { return m_Capacity; }
    int Count() const { return m_Count; }

    // The device points, truncated, and the first again at the end when closed is set.
    std::unique_ptr<CPoint[]> DevicePoints(const KvGraphContext& ctx, bool closed) const;
    // The mapped points' bounds (not truncated) grown by width / 2; (1, 1, 0, 0) when empty.
    KvRect Hull(const KvGraphContext& ctx, int width) const;
    // Throws "<who>: protocol error, ..." for what the reader refuses (more points than the
    // wire carries).
    void Check(const char* who) const;
    // Capacity, count, then the points.
    void Send(KvSocket socket) const;

private:
    std::unique_ptr<KvPoint[]> m_Points;
    std::int32_t m_Room;  // points m_Points holds; grows up to m_Capacity as points are put
    std::int32_t m_Capacity;
    std::int32_t m_Count;
};

// What the editable elements share. Hit: the element's hull (its virtual RectHull, so a
// selected one includes its handles), truncated, holds the point; distance is its area. In a
// rectangle: both corners of the truncated hull pass PtInRect.
bool EditableHitP(const KvGraphElement& element, KvGraphContext& ctx, CPoint point,
                  double& distance);
bool EditableInRectP(const KvGraphElement& element, KvGraphContext& ctx, const CRect& rect);
// An arrow key's move of the box (x0, y0, x1, y1) inside the book's limits by step, or with
// Ctrl held (and resize enabled) a change of its size; true when it changed.
bool MoveBoxByKey(double& x0, double& y0, double& x1, double& y1, bool enableResize,
                  const KvRect& limits, unsigned key, int step);
// Takes the world box (p, q) when it is ordered and lies inside the limits; true when taken.
bool AcceptBox(double& x0, double& y0, double& x1, double& y1, const KvPoint& p, const KvPoint& q,
               const KvRect& limits);
// The hull grown by the amount on every side (a selected element's room for its handles).
KvRect Grown(KvRect hull, double by);
// Runs the drag on the device context's window; false without one.
bool RunTracker(const KvGraphContext& ctx, KvTrackerRequest& request, CPoint point);
// A marker tracker of the rectangle: it moves it without resizing it.
KvTrackerRequest MoveOnly(const CRect& rect);

}  // namespace detail

// A segment with optional arrowheads: two strokes of 5·√2 pixels at 45 degrees either side of
// the line at each end that has one, pointing into it. A line whose ends fall on one device
// point draws no arrowheads.
class KvGELine : public KvGraphElement {
public:
    KvGELine(double x0, double y0, double x1, double y1,
             const KvGLineStyle& style = KvGLineStyle::Default, bool arrow0 = false,
             bool arrow1 = false);
    KvGELine(const KvPoint& p0, const KvPoint& p1,
             const KvGLineStyle& style = KvGLineStyle::Default, bool arrow0 = false,
             bool arrow1 = false);
    // Reads the record after its tag: line style, x0, y0, x1, y1, the two arrows.
    explicit KvGELine(KvFromSocket from);
    KvGELine(const KvGELine&) = default;
    KvGELine& operator=(const KvGELine&) = default;
    ~KvGELine() override;

    KvPoint GetP0() const { return {m_X0, m_Y0}; }
    KvPoint GetP1() const { return {m_X1, m_Y1}; }
    void SetP0(const KvPoint& p);
    void SetP1(const KvPoint& p);
    void SetCoords(double x0, double y0, double x1, double y1);
    const KvGLineStyle& GetLineStyle() const { return m_Style; }
    bool GetArrow0() const { return m_Arrow0; }
    bool GetArrow1() const { return m_Arrow1; }

    KvGraphElement* Copy() const override;
    // The truncated ends, grown by width / 2 on every side.
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

private:
    KvGELine(const KvGLineStyle& style, KvSocket socket);

    double m_X0, m_Y0, m_X1, m_Y1;
    KvGLineStyle m_Style;
    bool m_Arrow0;
    bool m_Arrow1;
};

namespace detail {

// What a rectangle and an ellipse share, all but their drawing: the axis-aligned world box
// (x0, y0 meant as the smaller corner) and the line and fill styles. Their hulls and records
// are alike too (kvgraphbookprimitives.cpp).
class BoxElement : public KvGraphElement {
public:
    KvRect GetRect() const { return KvRect(m_X0, m_Y0, m_X1, m_Y1); }
    const KvGLineStyle& GetLineStyle() const { return m_Line; }
    const KvGFillStyle& GetFillStyle() const { return m_Fill; }

protected:
    BoxElement(const KvRect& box, const KvGLineStyle& line, const KvGFillStyle& fill)
        : m_X0(box.x0), m_Y0(box.y0), m_X1(box.x1), m_Y1(box.y1), m_Line(line), m_Fill(fill) {}
    void SetBox(const KvRect& box) {
        m_X0 = box.x0;
        m_Y0 = box.y0;
        m_X1 = box.x1;
        m_Y1 = box.y1;
    }

    double m_X0, m_Y0, m_X1, m_Y1;
    KvGLineStyle m_Line;
    KvGFillStyle m_Fill;
};

}  // namespace detail

// An axis-aligned rectangle in world coordinates (x0, y0 meant as the smaller corner), outlined
// with the line style and, for a fill hatch other than hollow, filled. Its four corners go
// through the transform, so a rotating transform rotates it.
class KvGERect : public detail::BoxElement {
public:
    KvGERect(double x0, double y0, double x1, double y1,
             const KvGLineStyle& line = KvGLineStyle::Default,
             const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGERect(const KvRect& rect, const KvGLineStyle& line = KvGLineStyle::Default,
             const KvGFillStyle& fill = KvGFillStyle::Null);
    // Reads the record after its tag: line style, fill style, x0, y0, x1, y1.
    explicit KvGERect(KvFromSocket from);
    KvGERect(const KvGERect&) = default;
    KvGERect& operator=(const KvGERect&) = default;
    ~KvGERect() override;

    void SetRect(const KvRect& rect);

    KvGraphElement* Copy() const override;
    // The mapped corners (not truncated) grown by h = width / 2 + 1, and by one more pixel on the
    // right and at the bottom.
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

protected:
    KvGERect(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket);
};

// An ellipse inscribed in an axis-aligned world rectangle: the rectangle's fields, operations,
// hull and record (tag 13).
class KvGEEllipse : public detail::BoxElement {
public:
    KvGEEllipse(double x0, double y0, double x1, double y1,
                const KvGLineStyle& line = KvGLineStyle::Default,
                const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGEEllipse(const KvRect& rect, const KvGLineStyle& line = KvGLineStyle::Default,
                const KvGFillStyle& fill = KvGFillStyle::Null);
    explicit KvGEEllipse(KvFromSocket from);
    KvGEEllipse(const KvGEEllipse&) = default;
    KvGEEllipse& operator=(const KvGEEllipse&) = default;
    ~KvGEEllipse() override;

    void SetRect(const KvRect& rect);

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    // Ellipse() from the truncated first corner to the truncated second, with the fill's brush
    // (hollow for hatch 0).
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

protected:
    KvGEEllipse(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket);
};

// An open polyline of fixed capacity.
class KvGEPolyLine : public KvGraphElement {
public:
    explicit KvGEPolyLine(int capacity, const KvGLineStyle& line = KvGLineStyle::Default);
    KvGEPolyLine(const KvPoint* points, int n, const KvGLineStyle& line = KvGLineStyle::Default);
    KvGEPolyLine(const CPoint* points, int n, const KvGLineStyle& line = KvGLineStyle::Default);
    // Reads the record after its tag: line style, capacity, count, the points.
    explicit KvGEPolyLine(KvFromSocket from);
    KvGEPolyLine(const KvGEPolyLine&) = default;
    KvGEPolyLine& operator=(const KvGEPolyLine&) = default;
    ~KvGEPolyLine() override;

    // Throws "PolyLine filled" when the count has reached the capacity.
    void Put(double x, double y);
    KvPoint& Point(int i) { return m_Points[i]; }  // no check
    void Clean() { m_Points.Clean(); }
    int GetSize() const { return m_Points.Capacity(); }
    int GetNPoints() const { return m_Points.Count(); }
    const KvGLineStyle& GetLineStyle() const { return m_Line; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

private:
    KvGEPolyLine(const KvGLineStyle& line, KvSocket socket);

    detail::KvPointArray m_Points;
    KvGLineStyle m_Line;
};

// A closed polygon of fixed capacity, filled with the fill style unless its hatch is hollow,
// else outlined unless the pen is PS_NULL.
class KvGEPolygon : public KvGraphElement {
public:
    KvGEPolygon(int capacity, const KvGLineStyle& line = KvGLineStyle::Default,
                const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGEPolygon(const KvPoint* points, int n, const KvGLineStyle& line = KvGLineStyle::Default,
                const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGEPolygon(const CPoint* points, int n, const KvGLineStyle& line = KvGLineStyle::Default,
                const KvGFillStyle& fill = KvGFillStyle::Null);
    // Reads the record after its tag: line style, fill style, capacity, count, the points.
    explicit KvGEPolygon(KvFromSocket from);
    KvGEPolygon(const KvGEPolygon&) = default;
    KvGEPolygon& operator=(const KvGEPolygon&) = default;
    ~KvGEPolygon() override;

    // Throws "Polygon filled" when the count has reached the capacity.
    void Put(double x, double y);
    void Clean() { m_Points.Clean(); }
    const KvGLineStyle& GetLineStyle() const { return m_Line; }
    const KvGFillStyle& GetFillStyle() const { return m_Fill; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

private:
    KvGEPolygon(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket);

    detail::KvPointArray m_Points;
    KvGLineStyle m_Line;
    KvGFillStyle m_Fill;
};

// A rectangle the user selects, drags and resizes; it starts movable and resizable. Selected, it
// grows by 6 pixels on every side for the tracker's handles.
class KvGEERect : public KvGERect {
public:
    KvGEERect(double x0, double y0, double x1, double y1,
              const KvGLineStyle& line = KvGLineStyle::Default,
              const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGEERect(const KvRect& rect, const KvGLineStyle& line = KvGLineStyle::Default,
              const KvGFillStyle& fill = KvGFillStyle::Null);
    // Reads tag 3's record after its tag: the rectangle's fields, then enable resize. Movable.
    explicit KvGEERect(KvFromSocket from);
    KvGEERect(const KvGEERect&) = default;
    KvGEERect& operator=(const KvGEERect&) = default;
    ~KvGEERect() override;

    void SetEnableResize(bool on) { m_EnableResize = on; }
    bool GetEnableResize() const { return m_EnableResize; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override;
    bool InRectP(KvGraphContext& ctx, CRect rect) override;
    bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) override;
    bool Track(KvGraphContext& ctx, CPoint point) override;

private:
    bool m_EnableResize = true;
};

// An ellipse the user selects, drags and resizes; it starts movable and resizable. Selected, it
// grows by 10 pixels on every side for the tracker's handles.
class KvGEEEllipse : public KvGEEllipse {
public:
    KvGEEEllipse(double x0, double y0, double x1, double y1,
                 const KvGLineStyle& line = KvGLineStyle::Default,
                 const KvGFillStyle& fill = KvGFillStyle::Null);
    KvGEEEllipse(const KvRect& rect, const KvGLineStyle& line = KvGLineStyle::Default,
                 const KvGFillStyle& fill = KvGFillStyle::Null);
    // Reads tag 14's record after its tag: the ellipse's fields, then enable resize. Movable.
    explicit KvGEEEllipse(KvFromSocket from);
    KvGEEEllipse(const KvGEEEllipse&) = default;
    KvGEEEllipse& operator=(const KvGEEEllipse&) = default;
    ~KvGEEEllipse() override;

    void SetEnableResize(bool on) { m_EnableResize = on; }
    bool GetEnableResize() const { return m_EnableResize; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override;
    bool InRectP(KvGraphContext& ctx, CRect rect) override;
    bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) override;
    bool Track(KvGraphContext& ctx, CPoint point) override;

private:
    bool m_EnableResize = true;
};

// One device pixel at a world point. A copy (copy constructor, Copy) starts with all flags false;
// assignment copies them.
class KvGEPixel : public KvGraphElement {
public:
    KvGEPixel(double x, double y, COLORREF colour);
    KvGEPixel(const KvPoint& p, COLORREF colour);
    // Reads tag 9's record after its tag: colour, x, y.
    explicit KvGEPixel(KvFromSocket from);
    KvGEPixel(const KvGEPixel& other);
    KvGEPixel& operator=(const KvGEPixel&) = default;
    ~KvGEPixel() override;

    KvPoint GetPoint() const { return {m_X, m_Y}; }
    COLORREF GetColor() const { return m_Colour; }

    KvGraphElement* Copy() const override;
    // The empty rectangle at the mapped point (not truncated).
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

private:
    double m_X, m_Y;
    COLORREF m_Colour;
};

// A marker symbol centred on a world point (the shapes of KvGMarkerStyle), sized in world units
// or device pixels. A shape outside 1..7 fails a verification when drawn or measured.
class KvGEMarker : public KvGraphElement {
public:
    KvGEMarker(double x, double y, const KvGMarkerStyle& style = KvGMarkerStyle::Default);
    KvGEMarker(const KvPoint& p, const KvGMarkerStyle& style = KvGMarkerStyle::Default);
    // Reads tag 5's record after its tag: marker style, x, y.
    explicit KvGEMarker(KvFromSocket from);
    KvGEMarker(const KvGEMarker&) = default;
    KvGEMarker& operator=(const KvGEMarker&) = default;
    ~KvGEMarker() override;

    KvPoint GetPoint() const { return {m_X, m_Y}; }
    void SetPoint(const KvPoint& p);
    const KvGMarkerStyle& GetMarkerStyle() const { return m_Style; }

    KvGraphElement* Copy() const override;
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

protected:
    KvGEMarker(const KvGMarkerStyle& style, KvSocket socket);
    void SendRecord(KvSocket socket, std::int32_t tag) const;

    double m_X, m_Y;
    KvGMarkerStyle m_Style;
};

// A marker the user selects, drags and moves with the arrow keys. It starts movable, and its
// copies are movable whatever the source's flag.
class KvGEEMarker : public KvGEMarker {
public:
    KvGEEMarker(double x, double y, const KvGMarkerStyle& style = KvGMarkerStyle::Default);
    KvGEEMarker(const KvPoint& p, const KvGMarkerStyle& style = KvGMarkerStyle::Default);
    // Reads tag 6's record after its tag (the marker's fields). Movable.
    explicit KvGEEMarker(KvFromSocket from);
    KvGEEMarker(const KvGEEMarker& other);
    KvGEEMarker& operator=(const KvGEEMarker&) = default;
    ~KvGEEMarker() override;

    KvGraphElement* Copy() const override;
    // Grown by 6 on every side when selected.
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override;
    bool InRectP(KvGraphContext& ctx, CRect rect) override;
    // Moves by the step inside the book's limits; Ctrl makes no difference.
    bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) override;
    // Drags the marker; its centre (in integer halves) maps back to the new position when that
    // lies within the book's limits.
    bool Track(KvGraphContext& ctx, CPoint point) override;
};

// A block of text lines anchored at a world point, in a "Consolas" font whose size follows the
// zoom (a00 x 10 points). Lines break at CR, LF, CR LF or LF CR; an empty line is as high as a
// blank. Alignment: the block's left (1), centre (2) or right (4) at x; its top (8), middle (16)
// or bottom (32) at y; each line flush left (64), centred (128) or flush right (256). 2 wins over
// 4, 16 over 32, 128 over 256; with neither the first applies.
class KvGEText : public KvGraphElement {
public:
    enum Alignment : unsigned {
        Left = 1,
        HCenter = 2,
        Right = 4,
        Top = 8,
        VCenter = 16,
        Bottom = 32,
        LinesLeft = 64,
        LinesCenter = 128,
        LinesRight = 256,
    };

    KvGEText(double x, double y, const char* text, COLORREF colour = RGB(0, 0, 0),
             unsigned alignment = Left | Top | LinesLeft);
    KvGEText(const KvPoint& p, const char* text, COLORREF colour = RGB(0, 0, 0),
             unsigned alignment = Left | Top | LinesLeft);
    // Reads tag 4's record after its tag: x, y, text, colour, alignment.
    explicit KvGEText(KvFromSocket from);
    KvGEText(const KvGEText&) = default;
    KvGEText& operator=(const KvGEText&) = default;
    ~KvGEText() override;

    KvPoint GetPoint() const { return {m_X, m_Y}; }
    const std::string& GetText() const { return m_Text; }
    COLORREF GetColor() const { return m_Colour; }
    unsigned GetAlignment() const { return m_Alignment; }

    KvGraphElement* Copy() const override;
    // The block at its anchor, measured on the context's device context.
    KvRect RectHull(KvGraphContext& ctx) const override;
    // Sets the text colour (left so afterwards) and writes the lines.
    void Draw(KvGraphContext& ctx) const override;
    // Refuses a text the reader would refuse before the first byte.
    void Send(KvSocket socket) const override;

    // The lines of a text: split at CR, LF, CR LF and LF CR; a final break ends the last line.
    static std::vector<std::string> Lines(const std::string& text);

private:
    struct Layout;
    Layout Measure(KvGraphContext& ctx, double x, double y) const;

    double m_X, m_Y;
    std::string m_Text;
    COLORREF m_Colour;
    unsigned m_Alignment;
};

class KvGraphBookDisplay;

// Measures the text in the display's window as a KvGEText at (0, 0) aligned left, top and flush
// left (73) would be: size receives its hull ((1, 1, 0, 0) without a display server).
void KvGraphBookDisplayTextSize(KvGraphBookDisplay& display, const char* text, KvRect& size);

// Page functions: each appends a new, non-editable element on top of the page. Colours come as
// r, g, b of which the low 8 bits count; width and style make the pen, fill r, g, b and hatch the
// brush.
void KvGraphPageFrontLine(KvGraphPage& page, double x0, double y0, double x1, double y1, int r,
                          int g, int b, int width, int style);
void KvGraphPageFrontPolyline(KvGraphPage& page, const KvPoint* points, int n, int r, int g, int b,
                              int width, int style);
void KvGraphPageFrontPolygon(KvGraphPage& page, const KvPoint* points, int n, int r, int g, int b,
                             int width, int style, int fillR, int fillG, int fillB, int hatch);
void KvGraphPageFrontRect(KvGraphPage& page, double x0, double y0, double x1, double y1, int r,
                          int g, int b, int width, int style, int fillR, int fillG, int fillB,
                          int hatch);
// A negative size is in device pixels, as KvGMarkerStyle takes it.
void KvGraphPageFrontMarker(KvGraphPage& page, double x, double y, int shape, int size, int r,
                            int g, int b, int width, int style);
void KvGraphPageFrontText(KvGraphPage& page, double x, double y, const char* text, int r, int g,
                          int b, unsigned alignment);
