// The drawn elements of display books: lines and shapes (and, with services/kvgraphbookimage.h,
// images). Each keeps world coordinates and draws through the context's transform, truncating
// every device position toward zero; lines leave out their last point as the device context
// does, which the arrowheads and closed outlines rely on. Each writes and reads its own record
// of the display link (services/kvgraphbook.h).
//
// The styles live in services/kvgraphbookstyles.h, which the book model needs on its own.
#pragma once

#include "services/geometry.h"
#include "services/kvgraphbook.h"
#include "services/kvgraphbookstyles.h"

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

// An axis-aligned rectangle in world coordinates (x0, y0 meant as the smaller corner), outlined
// with the line style and, for a fill hatch other than hollow, filled. Its four corners go
// through the transform, so a rotating transform rotates it.
class KvGERect : public KvGraphElement {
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

    KvRect GetRect() const { return KvRect(m_X0, m_Y0, m_X1, m_Y1); }
    void SetRect(const KvRect& rect);
    const KvGLineStyle& GetLineStyle() const { return m_Line; }
    const KvGFillStyle& GetFillStyle() const { return m_Fill; }

    KvGraphElement* Copy() const override;
    // The mapped corners (not truncated) grown by h = width / 2 + 1, and by one more pixel on the
    // right and at the bottom.
    KvRect RectHull(KvGraphContext& ctx) const override;
    void Draw(KvGraphContext& ctx) const override;
    void Send(KvSocket socket) const override;

protected:
    KvGERect(const KvGLineStyle& line, const KvGFillStyle& fill, KvSocket socket);

    double m_X0, m_Y0, m_X1, m_Y1;
    KvGLineStyle m_Line;
    KvGFillStyle m_Fill;
};
