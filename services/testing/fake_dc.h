// A device context for tests without a GUI: it draws nothing and records each drawing call as
// one line of text, with the pen and brush it would use, so tests can compare what was drawn.
// Text is measured as 8 pixels a byte and 16 high.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "services/platform/dc.h"

class FakeDC : public KvDC {
public:
    explicit FakeDC(CRect bounds = CRect(0, 0, 640, 480)) : m_Bounds(bounds) {}

    // One line per recorded call, in call order. GetDIBits, GetPixel and GetTextExtent record
    // nothing.
    std::vector<std::string> calls;

    int SetStretchBltMode(int mode) override {
        Record("SetStretchBltMode %d", mode);
        return 0;
    }
    int StretchDIBits(int xd, int yd, int wd, int hd, int xs, int ys, int ws, int hs, const void*,
                      const BITMAPINFO*, unsigned, std::uint32_t) override {
        Record("StretchDIBits %d %d %d %d <- %d %d %d %d", xd, yd, wd, hd, xs, ys, ws, hs);
        // Returns the source height as the count of lines drawn.
        return hs;
    }
    int SetDIBitsToDevice(int xd, int yd, unsigned w, unsigned h, int xs, int ys, unsigned,
                          unsigned lines, const void*, const BITMAPINFO*, unsigned) override {
        Record("SetDIBitsToDevice %d %d %u %u <- %d %d", xd, yd, w, h, xs, ys);
        // Returns the lines count it was given, as if every line was drawn.
        return static_cast<int>(lines);
    }
    // Returns 0 and leaves the buffer untouched: no bits are kept to read back.
    int GetDIBits(HBITMAP, unsigned, unsigned, void*, BITMAPINFO*, unsigned) override { return 0; }

    // Built by appending strings rather than through Record, so any number of points fits without
    // the 255-character cut. Points (1,2) and (3,4) give "Polyline 1,2 3,4" followed by the pen;
    // there is no brush because a polyline fills nothing.
    bool Polyline(const CPoint* points, int count) override {
        std::string text = "Polyline";
        for (int i = 0; i < count; ++i)
            text += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        calls.push_back(text + Pen());
        return true;
    }
    // Same point format as Polyline, but with both pen and brush because the shape is filled.
    bool Polygon(const CPoint* points, int count) override {
        std::string text = "Polygon";
        for (int i = 0; i < count; ++i)
            text += " " + std::to_string(points[i].x) + "," + std::to_string(points[i].y);
        calls.push_back(text + Pen() + Brush());
        return true;
    }
    bool Rectangle(int l, int t, int r, int b) override {
        Record("Rectangle %d %d %d %d%s%s", l, t, r, b, Pen().c_str(), Brush().c_str());
        return true;
    }
    bool Ellipse(int l, int t, int r, int b) override {
        Record("Ellipse %d %d %d %d%s%s", l, t, r, b, Pen().c_str(), Brush().c_str());
        return true;
    }
    bool Arc(int l, int t, int r, int b, int xs, int ys, int xe, int ye) override {
        Record("Arc %d %d %d %d %d %d %d %d%s", l, t, r, b, xs, ys, xe, ye, Pen().c_str());
        return true;
    }
    bool FillRect(const CRect& r, const CBrush& brush) override {
        // The brush passed in is recorded, not the current one: its kind as a number and its
        // colour as six hex digits.
        Record("FillRect %d %d %d %d brush %d %06x", r.left, r.top, r.right, r.bottom,
               static_cast<int>(brush.GetKind()), brush.GetColor());
        return true;
    }
    COLORREF SetPixel(int x, int y, COLORREF colour) override {
        Record("SetPixel %d %d %06x", x, y, colour);
        // Returns the colour asked for, as if it was set exactly.
        return colour;
    }
    // CLR_INVALID for every pixel, since nothing is drawn.
    COLORREF GetPixel(int, int) const override { return CLR_INVALID; }
    bool TextOut(int x, int y, const char* text, int length) override {
        Record("TextOut %d %d \"%.*s\" colour %06x mode %d", x, y, length, text, GetTextColor(),
               GetBkMode());
        return true;
    }
    // Measured by byte count, not by the text: length 3 gives 24 x 16.
    CSize GetTextExtent(const char*, int length) const override { return {8 * length, 16}; }

    void SetBounds(CRect bounds) { m_Bounds = bounds; }
    // The clip rectangle in force, or "none".
    std::string Clip() const {
        // Otherwise it gives "left top right bottom", for example "0 0 100 50".
        if (!HasClip()) return "none";
        const CRect& r = ClipRect();
        return std::to_string(r.left) + " " + std::to_string(r.top) + " " +
               std::to_string(r.right) + " " + std::to_string(r.bottom);
    }

protected:
    // The rectangle given at construction (640 x 480 by default) or by the last SetBounds.
    CRect DeviceBounds() const override { return m_Bounds; }

private:
    template <class... A>
    void Record(const char* format, A... args) {
        // snprintf cuts a line at 255 characters, so very long calls are recorded truncated.
        char text[256];
        std::snprintf(text, sizeof text, format, args...);
        calls.push_back(text);
    }
    // Starts with a space so it can be appended directly to a call's text; the style and width are
    // numbers and the colour is six hex digits.
    std::string Pen() const {
        const CPen& p = GetCurrentPen();
        char text[64];
        std::snprintf(text, sizeof text, " pen %d %d %06x", p.GetStyle(), p.GetWidth(),
                      p.GetColor());
        return text;
    }
    // Same layout as Pen, with the brush's kind and hatch.
    std::string Brush() const {
        const CBrush& b = GetCurrentBrush();
        char text[64];
        std::snprintf(text, sizeof text, " brush %d %d %06x", static_cast<int>(b.GetKind()),
                      b.GetHatch(), b.GetColor());
        return text;
    }

    CRect m_Bounds;
};
