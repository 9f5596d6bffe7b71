// Test support for display books without a GUI: a window that records what the model asks of
// it and answers drags as told, and a plain editable box element.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "services/book/kvgraphbook.h"
#include "services/testing/fake_dc.h"

// A window that records invalidations and answers tracking with set results.
class FakeWindow : public CWnd {
public:
    std::vector<CRect> invalidated;
    bool focus = false;
    int inputAfter = -1;  // InputPending turns true after this many questions (-1: never)
    int questions = 0;
    // Track: whether the drag succeeds and where it leaves the rectangle (moved by `drag`).
    bool trackResult = false;
    CPoint drag{0, 0};
    std::vector<KvTrackerRequest> tracked;
    // TrackRubberBand: the band to answer, or none.
    bool bandResult = false;
    CRect band;

    void InvalidateRect(const CRect* rect, bool erase) override {
        invalidated.push_back(rect != nullptr ? *rect : CRect(-1, -1, -1, -1));
        (void)erase;
    }
    bool HasFocus() const override { return focus; }
    bool InputPending() override { return inputAfter >= 0 && ++questions > inputAfter; }
    bool Track(KvTrackerRequest& request, CPoint) override {
        tracked.push_back(request);
        if (!trackResult) return false;
        request.rect = CRect(request.rect.left + drag.x, request.rect.top + drag.y,
                             request.rect.right + drag.x, request.rect.bottom + drag.y);
        return true;
    }
    bool TrackRubberBand(CPoint, CRect& rect) override {
        rect = band;
        return bandResult;
    }
};

// A box element in world coordinates: its hull is its mapped corners (grown by 6 when
// selected), it is hit inside its hull with the hull's area as distance, and tracking moves it by
// the window's answer. Draw records "Box <name>" as text on the device context.
class TestBox : public KvGraphElement {
public:
    TestBox(std::string name, KvRect rect, bool movable = true)
        : name(std::move(name)), rect(rect) {
        SetMovable(movable);
    }

    KvGraphElement* Copy() const override { return new TestBox(*this); }
    KvRect RectHull(KvGraphContext& ctx) const override {
        KvPoint a = ctx.transform->Apply(KvPoint(rect.x0, rect.y0));
        KvPoint b = ctx.transform->Apply(KvPoint(rect.x1, rect.y1));
        KvRect hull(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
        if (GetSelected()) hull = KvRect(hull.x0 - 6, hull.y0 - 6, hull.x1 + 6, hull.y1 + 6);
        return hull;
    }
    void Draw(KvGraphContext& ctx) const override { ctx.dc->TextOut(0, 0, "Box " + name); }
    void Send(KvSocket) const override {}
    bool HitP(KvGraphContext& ctx, CPoint point, double& distance) override {
        const CRect hull = static_cast<CRect>(RectHull(ctx));
        distance = static_cast<double>(hull.Width()) * hull.Height();
        return hull.PtInRect(point);
    }
    bool InRectP(KvGraphContext& ctx, CRect r) override {
        const CRect hull = static_cast<CRect>(RectHull(ctx));
        return r.PtInRect(hull.TopLeft()) && r.PtInRect(hull.BottomRight());
    }
    bool Track(KvGraphContext& ctx, CPoint point) override {
        KvTrackerRequest request;
        request.shape = KvTrackerRequest::Marker;
        request.rect = static_cast<CRect>(RectHull(ctx));
        if (!ctx.dc->GetWindow()->Track(request, point)) return false;
        const KvPoint p = ctx.transform->InvApply(KvPoint(request.rect.left, request.rect.top));
        rect = KvRect(p.x, p.y, p.x + rect.Width(), p.y + rect.Height());
        return true;
    }
    bool GroupMoveKey(KvGraphContext&, unsigned key, unsigned, int step) override {
        keys.push_back(key);
        rect = KvRect(rect.x0 + step, rect.y0, rect.x1 + step, rect.y1);
        return true;
    }
    bool OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point) override {
        presses.push_back(point);
        pressTransform = *ctx.transform;
        (void)flags;
        return handlesPress;
    }

    std::string name;
    KvRect rect;
    bool handlesPress = false;
    std::vector<CPoint> presses;
    std::vector<unsigned> keys;
    KvViewTransform pressTransform;
};

// A context over a device context (and its window) with a transform and a book.
struct TestContext {
    explicit TestContext(FakeWindow* window = nullptr) {
        dc.SetWindow(window);
        ctx = KvGraphContext{window, &dc, &transform, &book};
    }
    FakeDC dc;
    KvViewTransform transform;
    KvGraphBook book;
    KvGraphContext ctx{};
};
