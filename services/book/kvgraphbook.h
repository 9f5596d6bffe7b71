// Display books: what a program hands to the display to show drawings.
//
// A KvGraphBook is a chain of KvGraphPages; a page is a KvGraphContainer (a tree of drawable
// KvGraphElements with its own view transform and clip) with a background colour, an optional
// background image, coordinate-grid labels and a name. Elements keep world coordinates
// (doubles); a KvViewTransform maps them to device pixels, and every device position is
// truncated toward zero, never rounded. Element order is drawing order: later elements lie on
// top, and adding on top means appending.
//
// Ownership: a book owns its pages; a page owns its elements, its background image when its
// owned flag is set, and its coordinate formatters when they are marked delete-with-page (shared
// between pages and axes, and deleted when the last page holding one lets it go); a container
// owns its elements and nested containers. Nothing here locks: a book is used by one thread at a
// time, the one that owns the window showing it.
//
// Every drawing, hit-testing and editing operation takes a KvGraphContext. Descending into a
// container builds a child context whose transform is the parent's composed with the
// container's (the container's applied first). The window that gets invalidated, and on which
// the trackers run, is the device context's (KvDC::GetWindow).
//
// Wire format (KvGraphBook::Send and the receiving constructors; all integers 4 bytes and
// doubles 8 bytes, little-endian; strings a length and their bytes; bools 0 or 1):
//   book        y axis up (bool), page count n, n pages
//   page        name (string), background colour, has image (bool), [page image block],
//               show coordinates (bool), container record
//   page image  name (string), width, height, channels, origin x, origin y, raster
//   container   tag 7, view transform (12 doubles), clip rectangle (4 doubles), clip active
//               (bool), one element record per element, end mark -1
//   element     tag, then the class's fields (tags 0-14; 7 is a nested container)
//   raster      height x stride bytes as KvImage keeps them (bottom row first, rows padded)
// Elements' selection flags, the book's limits, a page's image-owned and interpolation flags and
// its formatters do not travel. Readers check every size and tag before using it
// (services/book/kvgraphbook_wire.h holds the limits and the helpers element records use) and throw
// KvException on anything malformed; writers refuse what readers would refuse before writing
// the record's first byte.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "services/book/geometry.h"
#include "services/book/kvgraphbookstyles.h"
#include "services/image/kvimage.h"
#include "services/kernel/kvlist.h"
#include "services/platform/dc.h"
#include "services/platform/gdi.h"
#include "services/platform/wnd.h"

class KvGraphBook;
class KvGraphPage;

// What every drawing, hit-testing and editing operation works in: the window drawn or handled
// (may be null), the device context (always set), the transform from the coordinates of the
// elements handled to the device context's pixels, and the book holding them (its limits bound
// editing moves).
struct KvGraphContext {
    CWnd* window;
    KvDC* dc;
    KvViewTransform* transform;
    KvGraphBook* book;
};

// The abstract element. Flags start false and are copied by copy construction and assignment.
class KvGraphElement {
public:
    KvGraphElement() = default;
    KvGraphElement(const KvGraphElement&) = default;
    KvGraphElement& operator=(const KvGraphElement&) = default;

    bool GetSelected() const { return m_Selected; }
    void SetSelected(bool on) { m_Selected = on; }
    // Movable elements take part in selection, keyboard moves and tracking.
    bool GetMovable() const { return m_Movable; }
    void SetMovable(bool on) { m_Movable = on; }
    // Elements that allow messages receive pointer and key events themselves.
    bool GetAllowsMessages() const { return m_AllowsMessages; }
    void SetAllowsMessages(bool on) { m_AllowsMessages = on; }

    // The virtual operations, in this order.
    virtual ~KvGraphElement();
    // A new deep copy of the same class.
    virtual KvGraphElement* Copy() const = 0;
    // The hull in device coordinates of the context.
    virtual KvRect RectHull(KvGraphContext& ctx) const = 0;
    virtual void Draw(KvGraphContext& ctx) const = 0;
    // Drawing that gives way to input waiting for the window; false when it did. By default
    // Draw, then true.
    virtual bool FastDraw(KvGraphContext& ctx, HWND window) const;
    // Writes the element's record, tag included.
    virtual void Send(KvSocket socket) const = 0;
    // Whether the device point hits the element; distance says how well (the container keeps
    // the smallest, and 0 ends its search).
    virtual bool HitP(KvGraphContext& ctx, CPoint point, double& distance);
    // Whether the element lies inside the device rectangle.
    virtual bool InRectP(KvGraphContext& ctx, CRect rect);
    // Moves (or resizes) by a key; true when the element changed.
    virtual bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step);
    // Drags the element from the device point; true when it changed.
    virtual bool Track(KvGraphContext& ctx, CPoint point);
    // Pointer and key events, as the window messages of the same names; true when handled.
    virtual bool OnMouseMove(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnMouseWheel(KvGraphContext& ctx, unsigned flags, short delta, CPoint point);
    virtual bool OnMButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnMButtonUp(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnMButtonDblClk(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnLButtonUp(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnRButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnLButtonDblClk(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnRButtonUp(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnRButtonDblClk(KvGraphContext& ctx, unsigned flags, CPoint point);
    virtual bool OnKeyDown(KvGraphContext& ctx, unsigned key, unsigned repeat, unsigned flags);
    virtual bool OnKeyUp(KvGraphContext& ctx, unsigned key, unsigned repeat, unsigned flags);
    virtual bool OnChar(KvGraphContext& ctx, unsigned key, unsigned repeat, unsigned flags);
    // The element became (stopped being) the window's focus element; the zoom changed.
    virtual void InFocus(KvGraphContext& ctx);
    virtual void OutFocus(KvGraphContext& ctx);
    virtual void OnChangeZoom(KvGraphContext& ctx);

private:
    bool m_Selected = false;
    bool m_Movable = false;
    bool m_AllowsMessages = false;
};

extern template class KvRefList<KvGraphElement>;
extern template class KvList<KvGraphElement>;

// A group of elements with its own view transform (from its elements' coordinates to its
// parent's) and an optional clip rectangle in its own coordinates.
//
// Selection, keyboard moves and the press handler need a window behind the device context;
// without one they fail a verification ("pWnd") and go on. They invalidate, with erasing, the
// device hull of every element they change (truncated).
class KvGraphContainer : public KvGraphElement, public KvList<KvGraphElement> {
public:
    // Empty, identity transform, clip rectangle (0, 0, 0, 0) inactive.
    KvGraphContainer();
    // Copies of the elements, the transform and the clip; the container's own flags are false.
    KvGraphContainer(const KvGraphContainer& other);
    // Reads a container record whose tag has been read already.
    explicit KvGraphContainer(KvSocket socket);
    // The flags, copies of the elements, the transform and the clip; assigning to itself does
    // nothing.
    KvGraphContainer& operator=(const KvGraphContainer& other);
    ~KvGraphContainer() override;

    void SetViewTransform(const KvViewTransform& transform) { m_Transform = transform; }
    KvViewTransform& ViewTransform() { return m_Transform; }
    const KvViewTransform& ViewTransform() const { return m_Transform; }
    // Stores the rectangle and makes the clip active.
    void SetClipRect(const KvRect& rect);
    // Makes the clip inactive; the rectangle is kept.
    void CleanClipRect() { m_ClipActive = false; }
    bool ClipRectActiveP() const { return m_ClipActive; }
    const KvRect& GetClipRect() const { return m_Clip; }

    KvGraphElement* Copy() const override;
    // The union of the elements' hulls (from (1, 1, 0, 0)), cut to the mapped clip corners when
    // the clip is active.
    KvRect RectHull(KvGraphContext& ctx) const override;
    // Narrows the device context's clipping to the active clip rectangle, and leaves it so for
    // whatever is drawn after; then draws the elements in order.
    void Draw(KvGraphContext& ctx) const override;
    // Draws the elements (their Draw), asking after each whether input waits; no clipping.
    bool FastDraw(KvGraphContext& ctx, HWND window) const override;
    void Send(KvSocket socket) const override;
    // Moves the selected movable elements (nested non-movable containers too); always false.
    bool GroupMoveKey(KvGraphContext& ctx, unsigned key, unsigned flags, int step) override;

    // The element under the device point, or null: the smallest distance wins (the first on
    // ties; 0 ends the search). Elements that are neither movable nor allow messages are not
    // tested, but such containers are searched inside.
    KvGraphElement* GraphHit(KvGraphContext& ctx, CPoint point);
    void SelectAll(KvGraphContext& ctx);
    void DeselectAll(KvGraphContext& ctx);
    // Selects the movable elements lying inside the device rectangle.
    void SelectInRect(KvGraphContext& ctx, const CRect& rect);
    // The press on the page: the hit that allows messages gets it first (and target names it);
    // else the selection changes (Shift keeps the others), the hit is tracked, or a rubber band
    // selects what it encloses. Elements hit inside nested containers get their own context.
    void OnLButtonDown(KvGraphContext& ctx, unsigned flags, CPoint point, KvGraphElement*& target);
    using KvGraphElement::OnLButtonDown;

    // Appends copies of a polyline through the points with the line style (unless its pen is
    // PS_NULL) and of a marker at each point (unless the shape is NoMarker); none is editable.
    // Built with the elements (services/book/kvgraphbookprimitives.cpp).
    void PlotXY(const KvPoint* points, int n, const KvGLineStyle& line,
                const KvGMarkerStyle& marker);

    // Reads a container record (tag already read) into this container, appending the elements.
    void Recv(KvSocket socket);

protected:
    // The context of this container's elements; composed receives their transform.
    KvGraphContext ChildContext(const KvGraphContext& ctx, KvViewTransform& composed) const;

private:
    struct Hit;
    void Search(const KvGraphContext& ctx, CPoint point, Hit& hit);
    void Select(const KvGraphContext& ctx, CWnd* window, int how, const CRect* rect);
    void MoveKey(const KvGraphContext& ctx, CWnd* window, unsigned key, unsigned flags, int step);

    KvViewTransform m_Transform;
    KvRect m_Clip;
    bool m_ClipActive = false;
};

// Formats one coordinate of a page's grid labels; derive to format otherwise. A formatter whose
// delete-with-page flag is set belongs to the pages that hold it: the last page (or axis) to let
// it go deletes it.
class KvCoorToStr {
public:
    constexpr explicit KvCoorToStr(bool deleteWithPage = false)
        : m_DeleteWithPage(deleteWithPage) {}
    KvCoorToStr(const KvCoorToStr& other) : m_DeleteWithPage(other.m_DeleteWithPage) {}
    KvCoorToStr& operator=(const KvCoorToStr& other);
    virtual ~KvCoorToStr();

    // printf "%g" of the value.
    virtual std::string DoubleToStr(double value) const;

    bool GetDeleteWithPage() const { return m_DeleteWithPage; }

private:
    friend class KvGraphPage;
    bool m_DeleteWithPage;
    std::atomic<int> m_Holders{0};  // page axes holding it
};

// A page of a book. Pages are made only by their book.
class KvGraphPage : public KvGraphContainer {
public:
    // The formatter every page starts with on both axes (never deleted).
    static KvCoorToStr DefaultCoorToStr;

    ~KvGraphPage() override;
    // The container part, the name, coordinates flag, formatters (shared), colour and
    // interpolation; a copy of the background image, owned; the next link is kept. Assigning to
    // itself does nothing.
    KvGraphPage& operator=(const KvGraphPage& other);

    KvGraphPage* GetNext() const { return m_Next; }
    const char* GetName() const { return m_Name.c_str(); }
    void SetName(const char* name) { m_Name = name == nullptr ? "" : name; }
    KvImage* GetBackgroundImage() const { return m_Image; }
    // Deletes the current image when the page owns it (unless it is this image), then keeps the
    // new one, owned or not.
    void SetBackgroundImage(KvImage* image, bool owned);
    bool GetImDeletable() const { return m_ImageOwned; }
    void SetImDeletable(bool owned) { m_ImageOwned = owned; }
    bool GetCoors() const { return m_ShowCoors; }
    void SetCoors(bool on) { m_ShowCoors = on; }
    KvCoorToStr* GetXToStr() const { return m_XToStr; }
    KvCoorToStr* GetYToStr() const { return m_YToStr; }
    // Lets the axis's formatter go (deleting it when it is marked delete-with-page and no other
    // page or axis holds it), then holds the new one (null: no labels on that axis).
    void SetXToStr(KvCoorToStr* formatter) { ReplaceFormatter(m_XToStr, formatter); }
    void SetYToStr(KvCoorToStr* formatter) { ReplaceFormatter(m_YToStr, formatter); }
    COLORREF GetBackgroundColor() const { return m_Background; }
    void SetBackgroundColor(COLORREF colour) { m_Background = colour; }
    // Whether the background image is stretched smoothly (HALFTONE) or by nearest pixels.
    bool GetImageInterpolation() const { return m_Interpolation; }
    void SetImageInterpolation(bool on) { m_Interpolation = on; }

    // The container's hull united with the background image's device rectangle (the image's
    // pixels taken as world units, mapped by the context's transform, not the page's).
    KvRect RectHull(KvGraphContext& ctx) const override;
    // Background colour over the clip box, the image (its corners mapped as they come, so a
    // transform that flips an axis mirrors it), the grid in a 10-point "Consolas" font, then the
    // elements.
    void Draw(KvGraphContext& ctx) const override;
    // As Draw, with the image never mirrored, the device context's own font, and input asked for
    // after each grid label and each element.
    bool FastDraw(KvGraphContext& ctx, HWND window) const override;

    // The page drawn with the identity transform into a new white size.cx x size.cy picture:
    // a three-channel KvImage "raster" with origin (0, 0), which the caller owns. Needs the
    // drawing back end of libKvbaseGui (KvCreateOffscreenSurface). Sizes below 0 throw.
    KvImage* DrawToImage(const CSize& size, KvGraphBook& book) const;

private:
    friend class KvGraphBook;
    KvGraphPage(const char* name, KvImage* image, bool owned, bool showCoors);
    KvGraphPage(const KvGraphPage& other);

    static void ReplaceFormatter(KvCoorToStr*& slot, KvCoorToStr* formatter);
    void DrawGrid(KvGraphContext& ctx, HWND window, bool* interrupted) const;
    void DrawBackground(KvGraphContext& ctx, bool mirror) const;

    KvGraphPage* m_Next = nullptr;
    std::string m_Name;
    KvImage* m_Image;
    bool m_ImageOwned;
    bool m_ShowCoors;
    KvCoorToStr* m_XToStr;
    KvCoorToStr* m_YToStr;
    COLORREF m_Background;
    bool m_Interpolation = true;
};

// A book: an ordered chain of pages, whether displays show it with the y axis up, and the
// limits within which editable elements may be moved.
class KvGraphBook {
public:
    explicit KvGraphBook(bool yAxisUp = false);
    // Copies of the pages, the y-axis flag and the limits.
    KvGraphBook(const KvGraphBook& other);
    // Reads a book record; a malformed one throws KvException.
    explicit KvGraphBook(KvSocket socket);
    ~KvGraphBook();
    KvGraphBook& operator=(const KvGraphBook& other);

    // Deletes every page (the flag and limits stay).
    void Clear();
    // Appends a new page and returns it.
    KvGraphPage* NewPage(const char* name, KvImage* image = nullptr, bool owned = true,
                         bool showCoors = false);
    // An index below 1 gives the first page (null for an empty book); else the page that many
    // links on, or null past the end.
    KvGraphPage* FindPageByIndex(int index) const;
    // As FindPageByIndex; a missing page throws "KvGraphBook::GetPageByIndex: Index out of
    // range".
    KvGraphPage* GetPageByIndex(int index) const;
    void DeletePage(int index);
    void DeletePage(KvGraphPage* page);
    int GetBookLength() const;
    int GetPageIndex(const KvGraphPage* page) const;
    KvGraphPage* GetFirstPage() const { return m_First; }
    KvGraphPage* GetLastPage() const { return m_Last; }
    // The union of the pages' hulls, from (1, 1, 0, 0).
    KvRect RectHull(KvGraphContext& ctx) const;

    bool YAxisUpP() const { return m_YAxisUp; }
    void SetLimits(const KvRect& limits) { m_Limits = limits; }
    const KvRect& GetLimits() const { return m_Limits; }

    // Writes the book record.
    void Send(KvSocket socket) const;

private:
    void Append(KvGraphPage* page);
    void Unlink(KvGraphPage* page, KvGraphPage* previous);
    void Recv(KvSocket socket);

    KvGraphPage* m_First = nullptr;
    KvGraphPage* m_Last = nullptr;
    bool m_YAxisUp;
    KvRect m_Limits{-1e99, -1e99, 1e99, 1e99};
};
