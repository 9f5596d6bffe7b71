/*
 * Holds drawable graph elements in containers, pages and a book, and draws, hit-tests, selects and
 * moves them through a KvGraphContext that carries the device context, the current view transform
 * and the book. Each container composes its own transform onto the parent's in ChildContext and
 * passes the composed context down, so nested groups draw and hit-test in their own coordinates.
 * Search records the transform of the container that holds the best hit, and mouse handling uses
 * it to address the element in its own context. Pages add a background colour, an optional image
 * and a coordinate grid, and share coordinate formatters counted by holders. The book owns its
 * pages in a singly linked list.
 */
#include "services/book/kvgraphbook.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "services/kernel/exception.h"

namespace {

// The platform's failing check of a window behind the device context; OK goes on without it.
CWnd* WindowOf(const KvGraphContext& ctx) {
    CWnd* window = ctx.dc->GetWindow();
    if (window == nullptr) KvVerifyFun("pWnd", __FILE__, __LINE__, "");
    return window;
}

// Invalidates (with erasing) the device rectangle, truncated.
void Invalidate(CWnd* window, const CRect& rect) {
    // A null window, as after WindowOf's failed check, invalidates nothing.
    if (window != nullptr) window->InvalidateRect(&rect, true);
}

CRect Truncated(const KvRect& r) {
    return static_cast<CRect>(r);
}

CRect Ordered(int x0, int y0, int x1, int y1) {
    CRect r(x0, y0, x1, y1);
    // NormalizeRect swaps edges so that left <= right and top <= bottom: (10, 40, 5, 20) becomes
    // (5, 20, 10, 40).
    r.NormalizeRect();
    return r;
}

}  // namespace

// ---- KvGraphElement: the defaults

KvGraphElement::~KvGraphElement() = default;

// The default fast draw draws in full and reports itself finished, so an element without its own
// FastDraw is never interrupted.
bool KvGraphElement::FastDraw(KvGraphContext& ctx, HWND) const {
    Draw(ctx);
    return true;
}
// The default handlers return false, meaning the event is not taken;
// KvGraphContainer::OnLButtonDown then goes on to selection.
bool KvGraphElement::HitP(KvGraphContext&, CPoint, double&) {
    return false;
}
bool KvGraphElement::InRectP(KvGraphContext&, CRect) {
    return false;
}
bool KvGraphElement::GroupMoveKey(KvGraphContext&, unsigned, unsigned, int) {
    return false;
}
bool KvGraphElement::Track(KvGraphContext&, CPoint) {
    return false;
}
bool KvGraphElement::OnMouseMove(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnMouseWheel(KvGraphContext&, unsigned, short, CPoint) {
    return false;
}
bool KvGraphElement::OnMButtonDown(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnMButtonUp(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnMButtonDblClk(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnLButtonDown(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnLButtonUp(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnRButtonDown(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnLButtonDblClk(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnRButtonUp(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnRButtonDblClk(KvGraphContext&, unsigned, CPoint) {
    return false;
}
bool KvGraphElement::OnKeyDown(KvGraphContext&, unsigned, unsigned, unsigned) {
    return false;
}
bool KvGraphElement::OnKeyUp(KvGraphContext&, unsigned, unsigned, unsigned) {
    return false;
}
bool KvGraphElement::OnChar(KvGraphContext&, unsigned, unsigned, unsigned) {
    return false;
}
void KvGraphElement::InFocus(KvGraphContext&) {}
void KvGraphElement::OutFocus(KvGraphContext&) {}
void KvGraphElement::OnChangeZoom(KvGraphContext&) {}

// ---- KvGraphContainer

KvGraphContainer::KvGraphContainer() : m_Clip(0, 0, 0, 0) {}

KvGraphContainer::KvGraphContainer(const KvGraphContainer& other)
    : KvGraphElement(),
      KvList<KvGraphElement>(other),
      m_Transform(other.m_Transform),
      m_Clip(other.m_Clip),
      m_ClipActive(other.m_ClipActive) {}

KvGraphContainer& KvGraphContainer::operator=(const KvGraphContainer& other) {
    if (&other == this) return *this;
    KvGraphElement::operator=(other);
    KvList<KvGraphElement>::operator=(other);
    m_Transform = other.m_Transform;
    m_Clip = other.m_Clip;
    m_ClipActive = other.m_ClipActive;
    return *this;
}

KvGraphContainer::~KvGraphContainer() = default;

void KvGraphContainer::SetClipRect(const KvRect& rect) {
    // Setting a clip rectangle turns clipping on for RectHull and Draw.
    m_Clip = rect;
    m_ClipActive = true;
}

KvGraphElement* KvGraphContainer::Copy() const {
    return new KvGraphContainer(*this);
}

KvGraphContext KvGraphContainer::ChildContext(const KvGraphContext& ctx,
                                              KvViewTransform& composed) const {
    // The caller supplies composed because the returned context holds its address. It is the
    // parent's transform with this container's composed onto it, and is valid only while composed
    // lives.
    composed = *ctx.transform;
    composed.Compose(m_Transform);
    return {ctx.window, ctx.dc, &composed, ctx.book};
}

KvRect KvGraphContainer::RectHull(KvGraphContext& ctx) const {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    // (1, 1, 0, 0) is the empty hull, with x0 above x1, that the children's union grows. With no
    // children it stays empty.
    KvRect hull(1, 1, 0, 0);
    for (const KvGraphElement* e : *this) hull |= e->RectHull(child);
    if (m_ClipActive) {
        // The mapped corners are ordered, so that a transform that turns an axis round does not
        // empty the hull.
        const KvPoint a = composed.Apply(KvPoint(m_Clip.x0, m_Clip.y0));
        const KvPoint b = composed.Apply(KvPoint(m_Clip.x1, m_Clip.y1));
        // Example: a hull of (0, 0, 100, 100) and clip corners mapped to (80, 10) and (20, 60)
        // give (20, 10, 80, 60).
        hull.x0 = std::max(hull.x0, std::min(a.x, b.x));
        hull.y0 = std::max(hull.y0, std::min(a.y, b.y));
        hull.x1 = std::min(hull.x1, std::max(a.x, b.x));
        hull.y1 = std::min(hull.y1, std::max(a.y, b.y));
    }
    return hull;
}

void KvGraphContainer::Draw(KvGraphContext& ctx) const {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    if (m_ClipActive) {
        // The clip corners are mapped through the composed transform and ordered before they
        // become a device rectangle.
        const CRect clip =
            Ordered(composed.ApplyX(m_Clip.x0, m_Clip.y0), composed.ApplyY(m_Clip.x0, m_Clip.y0),
                    composed.ApplyX(m_Clip.x1, m_Clip.y1), composed.ApplyY(m_Clip.x1, m_Clip.y1));
        // Not restored: it clips whatever the device context draws next too.
        ctx.dc->IntersectClipRect(clip);
    }
    for (const KvGraphElement* e : *this) e->Draw(child);
}

bool KvGraphContainer::FastDraw(KvGraphContext& ctx, HWND window) const {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    // Input is checked after each child, so a redraw gives way between elements and reports false.
    for (const KvGraphElement* e : *this) {
        e->Draw(child);
        if (KvInputPending(window)) return false;
    }
    return true;
}

// The best hit so far and the transform of its container.
struct KvGraphContainer::Hit {
    KvGraphElement* element = nullptr;
    double distance = 1e99;
    KvViewTransform transform;
};

void KvGraphContainer::Search(const KvGraphContext& ctx, CPoint point, Hit& hit) {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    // The loop stops at an exact hit, distance 0, since nothing can beat it. Nested Search calls
    // stop on the same test.
    for (const Node* node = GetFrontNode(); node != nullptr && hit.distance > 0;
         node = node->next) {
        KvGraphElement* e = node->element;
        // An element that is neither movable nor takes messages is no target itself. Only a
        // container among such elements is searched into, with the composed context.
        if (!e->GetMovable() && !e->GetAllowsMessages()) {
            if (auto* group = dynamic_cast<KvGraphContainer*>(e)) group->Search(child, point, hit);
            continue;
        }
        double distance = 1e99;
        // Strictly less: on equal distances the element met first keeps the hit.
        if (e->HitP(child, point, distance) && distance < hit.distance) {
            hit.element = e;
            hit.distance = distance;
            // The transform of the container that holds the element, from which OnLButtonDown
            // builds the element's own context.
            hit.transform = composed;
        }
    }
}

KvGraphElement* KvGraphContainer::GraphHit(KvGraphContext& ctx, CPoint point) {
    Hit hit;
    Search(ctx, point, hit);
    return hit.element;
}

namespace {
enum SelectHow { kSelectAll, kDeselectAll, kSelectInRect };
}

// Walks the tree like Search: fixed containers are entered and other fixed elements are skipped.
// Each movable element changes its selection and has its hull invalidated.
void KvGraphContainer::Select(const KvGraphContext& ctx, CWnd* window, int how, const CRect* rect) {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    for (KvGraphElement* e : *this) {
        if (!e->GetMovable()) {
            if (auto* group = dynamic_cast<KvGraphContainer*>(e))
                group->Select(child, window, how, rect);
            continue;
        }
        if (how == kDeselectAll) {
            if (!e->GetSelected()) continue;
            const CRect hull = Truncated(e->RectHull(child));  // with its selection frame
            e->SetSelected(false);
            Invalidate(window, hull);
            continue;
        }
        if (e->GetSelected()) continue;
        // rect is read only for kSelectInRect, where SelectInRect passes it; the other callers
        // pass null.
        if (how == kSelectInRect && !e->InRectP(child, *rect)) continue;
        e->SetSelected(true);
        Invalidate(window, Truncated(e->RectHull(child)));
    }
}

void KvGraphContainer::SelectAll(KvGraphContext& ctx) {
    Select(ctx, WindowOf(ctx), kSelectAll, nullptr);
}

void KvGraphContainer::DeselectAll(KvGraphContext& ctx) {
    Select(ctx, WindowOf(ctx), kDeselectAll, nullptr);
}

void KvGraphContainer::SelectInRect(KvGraphContext& ctx, const CRect& rect) {
    Select(ctx, WindowOf(ctx), kSelectInRect, &rect);
}

void KvGraphContainer::MoveKey(const KvGraphContext& ctx, CWnd* window, unsigned key,
                               unsigned flags, int step) {
    KvViewTransform composed;
    KvGraphContext child = ChildContext(ctx, composed);
    for (KvGraphElement* e : *this) {
        if (!e->GetMovable()) {
            if (auto* group = dynamic_cast<KvGraphContainer*>(e))
                group->MoveKey(child, window, key, flags, step);
            continue;
        }
        if (!e->GetSelected()) continue;
        // The hulls before and after the move are invalidated together, so the old place is erased
        // and the new one drawn.
        const CRect before = Truncated(e->RectHull(child));
        e->GroupMoveKey(child, key, flags, step);
        const CRect after = Truncated(e->RectHull(child));
        Invalidate(window, before | after);
    }
}

bool KvGraphContainer::GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) {
    MoveKey(ctx, WindowOf(ctx), key, flags, step);
    // Always false, whether or not anything moved.
    return false;
}

void KvGraphContainer::OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point,
                                     KvGraphElement*& target) {
    // Taken straight from the device context, without WindowOf's check; a null window skips
    // invalidation and the rubber band.
    CWnd* window = ctx.dc->GetWindow();
    Hit hit;
    Search(ctx, point, hit);
    // The hit's own context: the transform of the container that holds it.
    KvGraphContext own{ctx.window, ctx.dc, &hit.transform, ctx.book};
    KvGraphElement* e = hit.element;
    // The hit becomes the target only when it takes messages, and a true return from its handler
    // ends the click there.
    if (e != nullptr && e->GetAllowsMessages()) {
        target = e;
        if (e->OnLButtonDown(own, flags, point)) return;
    }
    // Without Shift the selection is cleared first, so clicking a selected element selects it
    // alone. With Shift the same click deselects it.
    if ((flags & MK_SHIFT) == 0) DeselectAll(ctx);
    if (e != nullptr) {
        const CRect before = Truncated(e->RectHull(own));
        // When Track reports true the element ends selected, and both its old and new hulls are
        // redrawn.
        if (e->Track(own, point)) {
            e->SetSelected(true);
            Invalidate(window, before | Truncated(e->RectHull(own)));
        } else if (!e->GetSelected()) {
            e->SetSelected(true);
            Invalidate(window, Truncated(e->RectHull(own)));
        } else {
            e->SetSelected(false);
            Invalidate(window, before);
        }
        return;
    }
    CRect band;
    // A click on nothing starts a rubber band. The band is normalised, since it may be dragged up
    // or left, and the movable elements in it are selected.
    if (window != nullptr && window->TrackRubberBand(point, band)) {
        band.NormalizeRect();
        SelectInRect(ctx, band);
    }
}

// ---- KvCoorToStr

KvCoorToStr& KvCoorToStr::operator=(const KvCoorToStr& other) {
    // The holder count is not copied: it counts the page slots that hold this object, and a copy
    // does not change those.
    m_DeleteWithPage = other.m_DeleteWithPage;
    return *this;
}

KvCoorToStr::~KvCoorToStr() = default;

std::string KvCoorToStr::DoubleToStr(double value) const {
    char text[64];
    // %g gives six significant digits: 1234567.0 prints as 1.23457e+06 and 0.5 as 0.5.
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// ---- KvGraphPage

constinit KvCoorToStr KvGraphPage::DefaultCoorToStr(false);

KvGraphPage::KvGraphPage(const char* name, KvImage* image, bool owned, bool showCoors)
    : m_Name(name == nullptr ? "" : name),
      m_Image(image),
      m_ImageOwned(owned),
      m_ShowCoors(showCoors),
      m_XToStr(&DefaultCoorToStr),
      m_YToStr(&DefaultCoorToStr),
      m_Background(GetSysColor(COLOR_WINDOW)) {}

KvGraphPage::KvGraphPage(const KvGraphPage& other)
    : KvGraphContainer(other),
      m_Name(other.m_Name),
      m_Image(other.m_Image == nullptr ? nullptr : new KvImage(*other.m_Image)),
      m_ImageOwned(true),
      m_ShowCoors(other.m_ShowCoors),
      m_XToStr(nullptr),
      m_YToStr(nullptr),
      m_Background(other.m_Background),
      m_Interpolation(other.m_Interpolation) {
    SetXToStr(other.m_XToStr);
    SetYToStr(other.m_YToStr);
}

KvGraphPage::~KvGraphPage() {
    // The formatters are set to null, so this page gives up its hold on each.
    if (m_ImageOwned) delete m_Image;
    SetXToStr(nullptr);
    SetYToStr(nullptr);
}

KvGraphPage& KvGraphPage::operator=(const KvGraphPage& other) {
    if (&other == this) return *this;
    // The copy is made first: the other page may show the same image.
    KvImage* image = other.m_Image == nullptr ? nullptr : new KvImage(*other.m_Image);
    KvGraphContainer::operator=(other);
    m_Name = other.m_Name;
    m_ShowCoors = other.m_ShowCoors;
    SetXToStr(other.m_XToStr);
    SetYToStr(other.m_YToStr);
    m_Background = other.m_Background;
    m_Interpolation = other.m_Interpolation;
    // The fresh copy always differs from m_Image, so an image this page owned is deleted here.
    SetBackgroundImage(image, true);
    return *this;
}

void KvGraphPage::SetBackgroundImage(KvImage* image, bool owned) {
    // Setting the image the page already shows keeps it alive, while the owned flag is replaced.
    if (m_ImageOwned && m_Image != image) delete m_Image;
    m_Image = image;
    m_ImageOwned = owned;
}

void KvGraphPage::ReplaceFormatter(KvCoorToStr*& slot, KvCoorToStr* formatter) {
    // Held first, so that setting the formatter a slot already holds keeps it.
    if (formatter != nullptr && formatter->m_DeleteWithPage) formatter->m_Holders.fetch_add(1);
    KvCoorToStr* old = std::exchange(slot, formatter);
    // fetch_sub returns the count before it, so 1 means this slot was the last holder. With two
    // pages sharing a formatter, the first to drop it sees 2 and keeps it, and the second sees 1
    // and deletes it. Formatters not deleted with the page are never counted.
    if (old != nullptr && old->m_DeleteWithPage && old->m_Holders.fetch_sub(1) == 1) delete old;
}

KvRect KvGraphPage::RectHull(KvGraphContext& ctx) const {
    KvRect hull = KvGraphContainer::RectHull(ctx);
    // The image's rectangle, from its origin to origin plus size, is mapped through the context
    // transform and joins the elements' hull. Origin (10, 20) and 100 x 50 pixels under the
    // identity give (10, 20, 110, 70).
    if (m_Image != nullptr) {
        const KvViewTransform& t = *ctx.transform;
        const double x0 = m_Image->GetOrigenX(), y0 = m_Image->GetOrigenY();
        const double x1 = x0 + m_Image->Width(), y1 = y0 + m_Image->Height();
        const CRect r =
            Ordered(t.ApplyX(x0, y0), t.ApplyY(x0, y0), t.ApplyX(x1, y1), t.ApplyY(x1, y1));
        hull |= KvRect(r);
    }
    return hull;
}

void KvGraphPage::DrawBackground(KvGraphContext& ctx, bool mirror) const {
    CRect box;
    // The clip box is filled with the background colour first, so areas outside the image do not
    // keep old pixels.
    ctx.dc->GetClipBox(&box);
    ctx.dc->FillRect(box, CBrush(m_Background));
    if (m_Image == nullptr) return;
    const KvViewTransform& t = *ctx.transform;
    // The half-pixel shift puts pixel centres on whole coordinates: with origin 0 and width 4 the
    // image spans -0.5 to 3.5.
    const double x0 = m_Image->GetOrigenX() - 0.5, y0 = m_Image->GetOrigenY() - 0.5;
    const double x1 = x0 + m_Image->Width(), y1 = y0 + m_Image->Height();
    CRect r(t.ApplyX(x0, y0), t.ApplyY(x0, y0), t.ApplyX(x1, y1), t.ApplyY(x1, y1));
    // Corners as they come: a transform that turns an axis round mirrors the image.
    if (!mirror) r.NormalizeRect();
    m_Image->Draw(ctx.dc, r.left, r.top, r.right, r.bottom,
                  m_Interpolation ? HALFTONE : COLORONCOLOR);
}

// A null interrupted means a full draw with its own font. A non-null one means a fast draw that
// keeps the current font and stops at pending input.
void KvGraphPage::DrawGrid(KvGraphContext& ctx, HWND window, bool* interrupted) const {
    KvDC& dc = *ctx.dc;
    const KvViewTransform& t = *ctx.transform;
    CFont font;
    CFont oldFont;
    const bool fast = interrupted != nullptr;
    if (!fast) {
        font.CreatePointFont(100, "Consolas");
        oldFont = dc.SelectObject(font);
    }
    CRect box;
    dc.GetClipBox(&box);
    // Each previous pen, text colour and mode is kept for restore, which runs on the early exits
    // as well as at the end.
    const CPen oldPen = dc.SelectObject(CPen(PS_DOT, 1, RGB(200, 200, 200)));
    const COLORREF oldText = dc.SetTextColor(RGB(0, 0, 0));
    const int oldMode = dc.SetBkMode(TRANSPARENT);
    auto restore = [&] {
        dc.SetBkMode(oldMode);
        dc.SetTextColor(oldText);
        dc.SelectObject(oldPen);
        if (!fast) dc.SelectObject(oldFont);
    };
    // A label drawn; true when drawing must give way to input.
    auto label = [&](int x, int y, const std::string& text) {
        dc.TextOut(x, y, text);
        return fast && KvInputPending(window);
    };
    // The x labels' row along the bottom, from the first x label on: a y label that would
    // print over it is left out (its grid line stays), so the corner's two labels stay apart.
    const int rowTop = box.bottom - 20;
    const int rowHeight = dc.GetTextExtent("0").cy;
    // There is an x row only when x labels are drawn and the box is wider than 50 pixels.
    const bool xRow = m_XToStr != nullptr && box.left + 50 < box.right;
    auto overRow = [&](int y, const std::string& text) {
        return xRow && y < rowTop + rowHeight && rowTop < y + dc.GetTextExtent(text).cy &&
               box.left + 10 + dc.GetTextExtent(text).cx > box.left + 50;
    };
    if (m_YToStr != nullptr) {
        // Grid lines fall every 100 pixels, starting 50 inside the box. Each label shows the world
        // coordinate at its line, found through the inverse transform.
        for (int y = box.top + 50; y < box.bottom; y += 100) {
            dc.MoveTo(box.left, y);
            dc.LineTo(box.right, y);
            const std::string text = m_YToStr->DoubleToStr(t.InvApplyY(box.left, y));
            if (overRow(y, text)) continue;
            if (label(box.left + 10, y, text)) {
                restore();
                *interrupted = true;
                return;
            }
        }
    }
    if (m_XToStr != nullptr) {
        for (int x = box.left + 50; x < box.right; x += 100) {
            dc.MoveTo(x, box.top);
            dc.LineTo(x, box.bottom);
            if (label(x, box.bottom - 20, m_XToStr->DoubleToStr(t.InvApplyX(x, box.bottom)))) {
                restore();
                *interrupted = true;
                return;
            }
        }
    }
    restore();
}

void KvGraphPage::Draw(KvGraphContext& ctx) const {
    // Draw passes mirror true, so a transform that turns an axis round shows the image mirrored.
    // FastDraw normalises the rectangle and shows it unmirrored.
    DrawBackground(ctx, true);
    if (m_ShowCoors) DrawGrid(ctx, nullptr, nullptr);
    KvGraphContainer::Draw(ctx);
}

bool KvGraphPage::FastDraw(KvGraphContext& ctx, HWND window) const {
    DrawBackground(ctx, false);
    if (m_ShowCoors) {
        bool interrupted = false;
        DrawGrid(ctx, window, &interrupted);
        // False reports an interrupted draw, and the elements are not drawn.
        if (interrupted) return false;
    }
    return KvGraphContainer::FastDraw(ctx, window);
}

KvImage* KvGraphPage::DrawToImage(const CSize& size, KvGraphBook& book) const {
    // Negative sizes throw; a zero width or height gives an empty image without drawing.
    if (size.cx < 0 || size.cy < 0)
        throw KvException("KvGraphPage::DrawToImage: no picture of %d x %d pixels", size.cx,
                          size.cy);
    // The unique_ptr deletes the image if drawing throws.
    std::unique_ptr<KvImage> image(
        new KvImage("raster", static_cast<unsigned>(size.cx), static_cast<unsigned>(size.cy), 3));
    if (size.cx == 0 || size.cy == 0) return image.release();
    const std::unique_ptr<KvOffscreenSurface> surface = KvCreateOffscreenSurface(size.cx, size.cy);
    KvViewTransform identity;
    // No window, the identity transform and the given book: the page draws in its own coordinates
    // onto the offscreen surface.
    KvGraphContext ctx{nullptr, &surface->DC(), &identity, &book};
    Draw(ctx);
    image->Set(&surface->DC(), surface->Bitmap());
    return image.release();
}

// ---- KvGraphBook

KvGraphBook::KvGraphBook(bool yAxisUp) : m_YAxisUp(yAxisUp) {}

KvGraphBook::KvGraphBook(const KvGraphBook& other)
    : m_YAxisUp(other.m_YAxisUp), m_Limits(other.m_Limits) {
    // On a throw the pages already appended are deleted, since the destructor does not run for a
    // constructor that throws.
    try {
        for (const KvGraphPage* p = other.m_First; p != nullptr; p = p->m_Next)
            Append(new KvGraphPage(*p));
    } catch (...) {
        Clear();
        throw;
    }
}

KvGraphBook::~KvGraphBook() {
    Clear();
}

KvGraphBook& KvGraphBook::operator=(const KvGraphBook& other) {
    if (&other == this) return *this;
    // The copy is built first, so a throw leaves this book unchanged. After the swap, the copy's
    // destructor deletes the old pages.
    KvGraphBook copy(other);
    std::swap(m_First, copy.m_First);
    std::swap(m_Last, copy.m_Last);
    m_YAxisUp = other.m_YAxisUp;
    m_Limits = other.m_Limits;
    return *this;
}

void KvGraphBook::Clear() {
    KvGraphPage* page = m_First;
    // The list is detached before deleting, and exchange reads each page's next before that page
    // is deleted.
    m_First = m_Last = nullptr;
    while (page != nullptr) delete std::exchange(page, page->m_Next);
}

void KvGraphBook::Append(KvGraphPage* page) {
    if (m_Last == nullptr)
        m_First = page;
    else
        m_Last->m_Next = page;
    m_Last = page;
}

KvGraphPage* KvGraphBook::NewPage(const char* name, KvImage* image, bool owned, bool showCoors) {
    KvGraphPage* page = new KvGraphPage(name, image, owned, showCoors);
    Append(page);
    return page;
}

KvGraphPage* KvGraphBook::FindPageByIndex(int index) const {
    KvGraphPage* page = m_First;
    // An index at or past the end gives null: with three pages, index 3 finds nothing.
    for (int i = 0; i < index && page != nullptr; ++i) page = page->m_Next;
    return page;
}

KvGraphPage* KvGraphBook::GetPageByIndex(int index) const {
    KvGraphPage* page = FindPageByIndex(index);
    if (page == nullptr) throw KvException("KvGraphBook::GetPageByIndex: Index out of range");
    return page;
}

void KvGraphBook::Unlink(KvGraphPage* page, KvGraphPage* previous) {
    if (previous == nullptr)
        m_First = page->m_Next;
    else
        previous->m_Next = page->m_Next;
    // Removing the last page makes the one before it last, or null when the book is now empty.
    if (m_Last == page) m_Last = previous;
    delete page;
}

void KvGraphBook::DeletePage(int index) {
    KvGraphPage* page = FindPageByIndex(index);
    if (page == nullptr) throw KvException("KvGraphBook::DeletePage: Index out of range");
    DeletePage(page);
}

void KvGraphBook::DeletePage(KvGraphPage* page) {
    KvGraphPage* previous = nullptr;
    // Searched from the front to find the previous page; a page not in this book is not deleted.
    for (KvGraphPage* p = m_First; p != nullptr; previous = p, p = p->m_Next) {
        if (p == page) {
            Unlink(p, previous);
            return;
        }
    }
    throw KvException("KvGraphBook::DeletePage: Page not found");
}

int KvGraphBook::GetBookLength() const {
    int n = 0;
    for (const KvGraphPage* p = m_First; p != nullptr; p = p->m_Next) ++n;
    return n;
}

int KvGraphBook::GetPageIndex(const KvGraphPage* page) const {
    int i = 0;
    for (const KvGraphPage* p = m_First; p != nullptr; p = p->m_Next, ++i)
        if (p == page) return i;
    throw KvException("KvGraphBook::GetPageIndex: page not found");
}

KvRect KvGraphBook::RectHull(KvGraphContext& ctx) const {
    KvRect hull(1, 1, 0, 0);
    // Every page's hull in the same context is united; an empty book gives the empty hull (1, 1,
    // 0, 0).
    for (const KvGraphPage* p = m_First; p != nullptr; p = p->m_Next) hull |= p->RectHull(ctx);
    return hull;
}
