// The display-book records: books, pages, containers and the checked helpers of every record.
#include "services/book/kvgraphbook_wire.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"

namespace detail {

namespace {

// Each reader builds its element from the record that follows the tag; KvGraphContainer::Recv has
// already read and consumed the tag. The container reader uses the socket constructor, which
// expects exactly that.
KvGraphElement* ReadContainer(KvSocket socket) {
    return new KvGraphContainer(socket);
}

KvGraphElement* ReadLine(KvSocket socket) {
    return new KvGELine(KvFromSocket{socket});
}

KvGraphElement* ReadRect(KvSocket socket) {
    return new KvGERect(KvFromSocket{socket});
}

KvGraphElement* ReadPolyLine(KvSocket socket) {
    return new KvGEPolyLine(KvFromSocket{socket});
}

KvGraphElement* ReadPolygon(KvSocket socket) {
    return new KvGEPolygon(KvFromSocket{socket});
}

KvGraphElement* ReadEllipse(KvSocket socket) {
    return new KvGEEllipse(KvFromSocket{socket});
}

KvGraphElement* ReadText(KvSocket socket) {
    return new KvGEText(KvFromSocket{socket});
}

KvGraphElement* ReadMarker(KvSocket socket) {
    return new KvGEMarker(KvFromSocket{socket});
}

KvGraphElement* ReadEditableMarker(KvSocket socket) {
    return new KvGEEMarker(KvFromSocket{socket});
}

KvGraphElement* ReadPixel(KvSocket socket) {
    return new KvGEPixel(KvFromSocket{socket});
}

KvGraphElement* ReadEditableRect(KvSocket socket) {
    return new KvGEERect(KvFromSocket{socket});
}

KvGraphElement* ReadEditableEllipse(KvSocket socket) {
    return new KvGEEEllipse(KvFromSocket{socket});
}

KvGraphElement* ReadImage(KvSocket socket) {
    return new KvGEImage(KvFromSocket{socket});
}

KvGraphElement* ReadEditableImage(KvSocket socket) {
    return new KvGEEImage(KvFromSocket{socket});
}

KvGraphElement* ReadImageMask(KvSocket socket) {
    return new KvGEEImageMask(KvFromSocket{socket});
}

// The element readers by tag. An element class puts its reader at its tag.
constexpr ElementReaderFn kReaders[KV_WIRE_TAG_COUNT] = {
    ReadLine,             // 0 KvGELine
    ReadPolyLine,         // 1 KvGEPolyLine
    ReadRect,             // 2 KvGERect
    ReadEditableRect,     // 3 KvGEERect
    ReadText,             // 4 KvGEText
    ReadMarker,           // 5 KvGEMarker
    ReadEditableMarker,   // 6 KvGEEMarker
    ReadContainer,        // 7 KvGraphContainer
    ReadPolygon,          // 8 KvGEPolygon
    ReadPixel,            // 9 KvGEPixel
    ReadImage,            // 10 KvGEImage (and what an overlay sends)
    ReadEditableImage,    // 11 KvGEEImage
    ReadImageMask,        // 12 KvGEEImageMask
    ReadEllipse,          // 13 KvGEEllipse
    ReadEditableEllipse,  // 14 KvGEEEllipse
};

// t_Nesting counts the containers this thread is currently sending or receiving. t_Budget is the
// innermost live WireBudget on this thread, and each budget links to the one it shadows.
thread_local int t_Nesting = 0;
thread_local detail::WireBudget* t_Budget = nullptr;

// How deep containers nest in the container, itself counted; every container's transform is
// checked on the way.
int Depth(const KvGraphContainer& container) {
    // The transform is checked here so that KvGraphBook::Send refuses a non-invertible transform
    // through CheckBook before any byte goes out.
    CheckWireTransform("KvGraphBook::Send", container.ViewTransform());
    int deepest = 0;
    for (const KvGraphElement* e : container)
        if (const auto* group = dynamic_cast<const KvGraphContainer*>(e))
            deepest = std::max(deepest, Depth(*group));
    // The container counts itself: a page holding a container that holds another container has
    // depth 3.
    return deepest + 1;
}

// Rows are padded to a multiple of 4 bytes, as KvImage keeps them: width 5 with 3 channels is 15
// bytes, and (15 + 3) / 4 * 4 gives a stride of 16.
std::int64_t Stride(std::int64_t width, std::int64_t channels) {
    return (width * channels + 3) / 4 * 4;
}

// A new image of checked sizes; allocation failure is reported as the link's failure.
KvImage* NewImage(const char* who, const char* name, std::int32_t width, std::int32_t height,
                  std::int32_t channels, std::int32_t ox, std::int32_t oy) {
    // Sizes and origin are checked, and the raster bytes charged to the budget, before anything is
    // allocated. For 5 x 2 pixels with 3 channels the charge is 2 * 16 = 32 bytes.
    CheckWireImage(who, width, height, channels);
    CheckWireOrigin(who, ox, oy, width, height);
    detail::WireBudget::Charge(who, height * Stride(width, channels));
    try {
        return new KvImage(name, static_cast<unsigned>(width), static_cast<unsigned>(height),
                           static_cast<unsigned>(channels), ox, oy);
    } catch (const std::bad_alloc&) {
        // Allocation failure leaves as the out-of-memory exception rather than std::bad_alloc.
        throw KvExcepOutOfMemory("%s: no memory for an image of %d x %d pixels", who, width,
                                 height);
    }
}

}  // namespace

ElementReaderFn ElementReader(std::int32_t tag) {
    // The range check comes before indexing kReaders, and an empty slot is refused like an unknown
    // tag.
    if (tag < 0 || tag >= KV_WIRE_TAG_COUNT || kReaders[tag] == nullptr)
        throw KvException("KvGraphContainer::Recv: protocol error, element tag %d", tag);
    return kReaders[tag];
}

WireNesting::WireNesting(const char* who) {
    // The guard refuses to go beyond KV_WIRE_MAX_NESTING active containers. If it throws, the
    // count was never raised and the destructor does not run, so the count stays balanced.
    if (t_Nesting >= KV_WIRE_MAX_NESTING)
        throw KvException("%s: protocol error, containers nested deeper than %d", who,
                          KV_WIRE_MAX_NESTING);
    ++t_Nesting;
}

WireNesting::~WireNesting() {
    --t_Nesting;
}

// The budget becomes the thread's current one and restores the outer one when destroyed, so
// budgets must be destroyed in reverse order of creation, as stack objects are.
WireBudget::WireBudget(std::int64_t bytes) : m_Limit(bytes), m_Outer(t_Budget) {
    t_Budget = this;
}

WireBudget::~WireBudget() {
    t_Budget = m_Outer;
}

void WireBudget::Charge(const char* who, std::int64_t bytes) {
    WireBudget* budget = t_Budget;
    // Without a live budget nothing is limited.
    if (budget == nullptr) return;
    // Comparing against the remaining room, instead of adding to m_Used, keeps the sum from
    // overflowing. A refused charge leaves m_Used unchanged.
    if (bytes > budget->m_Limit - budget->m_Used)
        throw KvException("%s: protocol error, more than %lld bytes in one request", who,
                          static_cast<long long>(budget->m_Limit));
    budget->m_Used += bytes;
}

void SendBool(KvSocket socket, bool value) {
    // A bool travels as a 4-byte integer.
    KvSendInt(socket, value ? 1 : 0);
}

bool RecvBool(KvSocket socket) {
    // Any nonzero integer is read as true, not only 1.
    return KvRecvInt(socket) != 0;
}

void SendRect(KvSocket socket, const KvRect& rect) {
    const double values[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    unsigned char bytes[32];
    for (int i = 0; i < 4; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        // The double's bits are written low byte first whatever the host's byte order, in the
        // order x0, y0, x1, y1.
        for (int b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<unsigned char>(bits >> (8 * b));
    }
    KvSend(socket, bytes, sizeof bytes);
}

KvRect RecvRect(KvSocket socket) {
    unsigned char bytes[32];
    KvRecv(socket, bytes, sizeof bytes);
    double values[4];
    for (int i = 0; i < 4; ++i) {
        std::uint64_t bits = 0;
        // This reassembles each double low byte first, mirroring SendRect.
        for (int b = 0; b < 8; ++b) bits |= std::uint64_t{bytes[8 * i + b]} << (8 * b);
        std::memcpy(&values[i], &bits, sizeof bits);
    }
    return KvRect(values[0], values[1], values[2], values[3]);
}

void CheckWireImage(const char* who, std::int64_t width, std::int64_t height,
                    std::int64_t channels) {
    // The sizes are 64-bit, so the product height * stride cannot overflow before it is compared
    // with INT32_MAX. Only 1 or 3 channels pass.
    const bool fits = width >= 0 && height >= 0 && width <= KV_WIRE_MAX_IMAGE_SIDE &&
                      height <= KV_WIRE_MAX_IMAGE_SIDE && (channels == 1 || channels == 3) &&
                      height * Stride(width, channels) <= INT32_MAX;
    if (!fits)
        throw KvException("%s: protocol error, image of %lld x %lld pixels and %lld channels", who,
                          static_cast<long long>(width), static_cast<long long>(height),
                          static_cast<long long>(channels));
}

void CheckWireOrigin(const char* who, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height) {
    // Negative origins pass; only the far corner, origin plus size, must fit in 32 bits.
    if (x + width > INT32_MAX || y + height > INT32_MAX)
        throw KvException("%s: protocol error, image of %lld x %lld pixels at (%lld, %lld)", who,
                          static_cast<long long>(width), static_cast<long long>(height),
                          static_cast<long long>(x), static_cast<long long>(y));
}

void CheckWireTransform(const char* who, const KvViewTransform& t) {
    bool finite = true;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j)
            finite = finite && std::isfinite(t(i, j)) && std::isfinite(t.GetIT(i, j));
    const double forward = t(0, 0) * t(1, 1) - t(0, 1) * t(1, 0);
    const double inverse = t.GetIT(0, 0) * t.GetIT(1, 1) - t.GetIT(0, 1) * t.GetIT(1, 0);
    // Both 2x2 determinants must be nonzero and finite. A transform that scales x by 0 gives a
    // forward determinant of 0 and is refused.
    if (!finite || forward == 0 || !std::isfinite(forward) || inverse == 0 ||
        !std::isfinite(inverse))
        throw KvException("%s: protocol error, view transform (%g, %g, %g, %g) not invertible", who,
                          t(0, 0), t(0, 1), t(1, 0), t(1, 1));
}

void CheckWireString(const char* who, const char* text) {
    // A null string counts as empty.
    const std::size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length > static_cast<std::size_t>(KV_MAX_WIRE_STRING))
        throw KvException("%s: protocol error, string of %zu bytes", who, length);
}

void CheckWirePoints(const char* who, std::int64_t capacity, std::int64_t count) {
    // The count must lie between 0 and the capacity, and the capacity must not exceed
    // KV_WIRE_MAX_POINTS.
    if (count < 0 || count > capacity || capacity > KV_WIRE_MAX_POINTS)
        throw KvException("%s: protocol error, %lld points in room for %lld", who,
                          static_cast<long long>(count), static_cast<long long>(capacity));
}

void SendRaster(KvSocket socket, const KvImage& image) {
    // The raster goes as one block in KvImage's own layout, bottom row first with padded rows.
    KvSend(socket, image.GetRaster(), static_cast<std::size_t>(image.GetRasterSize()));
}

void RecvRaster(KvSocket socket, KvImage& image) {
    // This fills the image's existing buffer, so the image must already have the sizes the sender
    // used.
    KvRecv(socket, image.GetRaster(), static_cast<std::size_t>(image.GetRasterSize()));
}

// KvGraphBook::Send uses this twice: in CheckBook before writing, and again in SendPageImage.
void CheckPageImage(const char* who, const KvImage& image) {
    CheckWireString(who, image.GetName());
    CheckWireImage(who, image.Width(), image.Height(), image.GetCha());
    CheckWireOrigin(who, image.GetOrigenX(), image.GetOrigenY(), image.Width(), image.Height());
}

void SendPageImage(KvSocket socket, const KvImage& image) {
    CheckPageImage("KvGraphBook::Send", image);
    // Field order is name, width, height, channels, origin; RecvPageImage reads the same order.
    KvSendString(socket, image.GetName());
    KvSendInt(socket, image.Width());
    KvSendInt(socket, image.Height());
    KvSendInt(socket, image.GetCha());
    KvSendInt(socket, image.GetOrigenX());
    KvSendInt(socket, image.GetOrigenY());
    SendRaster(socket, image);
}

KvImage* RecvPageImage(KvSocket socket, const char* who) {
    const std::string name = KvRecvString(socket);
    const std::int32_t width = KvRecvInt(socket);
    const std::int32_t height = KvRecvInt(socket);
    const std::int32_t channels = KvRecvInt(socket);
    const std::int32_t ox = KvRecvInt(socket);
    const std::int32_t oy = KvRecvInt(socket);
    // The unique_ptr frees the image if reading the raster throws.
    std::unique_ptr<KvImage> image(NewImage(who, name.c_str(), width, height, channels, ox, oy));
    RecvRaster(socket, *image);
    return image.release();
}

void SendElementImage(KvSocket socket, const KvImage& image) {
    CheckWireImage("KvGraphElement::Send", image.Width(), image.Height(), image.GetCha());
    CheckWireOrigin("KvGraphElement::Send", image.GetOrigenX(), image.GetOrigenY(), image.Width(),
                    image.Height());
    // Element images send the origin before the sizes and carry no name, unlike page images;
    // RecvElementImage reads the same order.
    KvSendInt(socket, image.GetOrigenX());
    KvSendInt(socket, image.GetOrigenY());
    KvSendInt(socket, image.Width());
    KvSendInt(socket, image.Height());
    KvSendInt(socket, image.GetCha());
    SendRaster(socket, image);
}

KvImage* RecvElementImage(KvSocket socket, const char* who) {
    const std::int32_t ox = KvRecvInt(socket);
    const std::int32_t oy = KvRecvInt(socket);
    const std::int32_t width = KvRecvInt(socket);
    const std::int32_t height = KvRecvInt(socket);
    const std::int32_t channels = KvRecvInt(socket);
    // Element images get an empty name.
    std::unique_ptr<KvImage> image(NewImage(who, "", width, height, channels, ox, oy));
    RecvRaster(socket, *image);
    return image.release();
}

KvImage* RecvRasterImage(KvSocket socket, const char* who, const char* name, std::int32_t width,
                         std::int32_t height, std::int32_t channels) {
    // Here the sizes come from the element record, and the origin is always (0, 0).
    std::unique_ptr<KvImage> image(NewImage(who, name, width, height, channels, 0, 0));
    RecvRaster(socket, *image);
    return image.release();
}

void RecvPointCounts(KvSocket socket, const char* who, std::int32_t& capacity,
                     std::int32_t& count) {
    const std::int32_t c = KvRecvInt(socket);
    const std::int32_t n = KvRecvInt(socket);
    CheckWirePoints(who, c, n);
    // Only the count is charged, not the capacity. The outputs are written only after the check
    // and the charge succeed.
    WireBudget::Charge(who, std::int64_t{n} * std::int64_t{sizeof(KvPoint)});
    capacity = c;
    count = n;
}

void CheckBook(const KvGraphBook& book) {
    static constexpr char kWho[] = "KvGraphBook::Send";
    // The whole book is checked before the first byte is written, so a refused book sends nothing.
    for (const KvGraphPage* p = book.GetFirstPage(); p != nullptr; p = p->GetNext()) {
        CheckWireString(kWho, p->GetName());
        if (const KvImage* image = p->GetBackgroundImage()) CheckPageImage(kWho, *image);
        // The depth includes the page itself.
        if (Depth(*p) > KV_WIRE_MAX_NESTING)
            throw KvException("%s: protocol error, containers nested deeper than %d", kWho,
                              KV_WIRE_MAX_NESTING);
    }
}

}  // namespace detail

// ---- Containers

void KvGraphContainer::Send(KvSocket socket) const {
    // Sending counts nesting too, so a book sent from here stays within what a receiver accepts.
    const detail::WireNesting nesting("KvGraphContainer::Send");
    KvSendInt(socket, KV_WIRE_CONTAINER_TAG);
    m_Transform.Send(socket);
    detail::SendRect(socket, m_Clip);
    detail::SendBool(socket, m_ClipActive);
    // Each element writes its own record, tag included.
    for (const KvGraphElement* e : *this) e->Send(socket);
    KvSendInt(socket, KV_WIRE_END_MARK);
}

// The body runs after the delegated constructor completes, so if Recv throws, the destructor runs
// and releases the elements appended so far.
KvGraphContainer::KvGraphContainer(KvSocket socket) : KvGraphContainer() {
    Recv(socket);
}

void KvGraphContainer::Recv(KvSocket socket) {
    const detail::WireNesting nesting("KvGraphContainer::Recv");
    m_Transform.Recv(socket);
    // The transform is checked as soon as it is read, before any element record.
    detail::CheckWireTransform("KvGraphContainer::Recv", m_Transform);
    m_Clip = detail::RecvRect(socket);
    m_ClipActive = detail::RecvBool(socket);
    // Any negative tag ends the list, not only the end mark -1.
    for (std::int32_t tag = KvRecvInt(socket); tag >= 0; tag = KvRecvInt(socket)) {
        // Every record costs memory of its own, however small it is on the wire.
        detail::WireBudget::Charge("KvGraphContainer::Recv", KV_WIRE_RECORD_BYTES);
        // The unique_ptr keeps the element if PushBack throws; release hands it over only once the
        // list holds it.
        std::unique_ptr<KvGraphElement> element(detail::ElementReader(tag)(socket));
        PushBack(element.get());
        element.release();
    }
}

// ---- Books

void KvGraphBook::Send(KvSocket socket) const {
    // Checking comes first so that a refused book writes nothing.
    detail::CheckBook(*this);
    detail::SendBool(socket, m_YAxisUp);
    KvSendInt(socket, GetBookLength());
    for (const KvGraphPage* p = m_First; p != nullptr; p = p->m_Next) {
        KvSendString(socket, p->GetName());
        // The colour travels as a 32-bit integer.
        KvSendInt(socket, static_cast<std::int32_t>(p->m_Background));
        detail::SendBool(socket, p->m_Image != nullptr);
        if (p->m_Image != nullptr) detail::SendPageImage(socket, *p->m_Image);
        detail::SendBool(socket, p->m_ShowCoors);
        // The container part writes its own tag 7, which KvGraphBook::Recv expects after the page
        // fields.
        p->Send(socket);
    }
}

KvGraphBook::KvGraphBook(KvSocket socket) : m_YAxisUp(false) {
    try {
        Recv(socket);
    } catch (...) {
        // A constructor that throws gets no destructor call, so the pages received so far are
        // deleted here before the exception goes on.
        Clear();
        throw;
    }
}

void KvGraphBook::Recv(KvSocket socket) {
    static constexpr char kWho[] = "KvGraphBook::KvGraphBook";
    m_YAxisUp = detail::RecvBool(socket);
    // A count of zero or below reads no pages.
    const std::int32_t pages = KvRecvInt(socket);
    for (std::int32_t i = 0; i < pages; ++i) {
        const std::string name = KvRecvString(socket);
        // Each page is charged a record's cost plus its name before its image is read.
        detail::WireBudget::Charge(kWho,
                                   KV_WIRE_RECORD_BYTES + static_cast<std::int64_t>(name.size()));
        const auto background = static_cast<COLORREF>(KvRecvInt(socket));
        std::unique_ptr<KvImage> image;
        if (detail::RecvBool(socket)) image.reset(detail::RecvPageImage(socket, kWho));
        const bool showCoors = detail::RecvBool(socket);
        // The page is told it owns the image, but release comes only after NewPage returns, so a
        // throw inside NewPage still frees the image.
        KvGraphPage* page = NewPage(name.c_str(), image.get(), true, showCoors);
        image.release();
        page->SetBackgroundColor(background);
        // Anything other than a container record is refused before the page's contents are read.
        if (const std::int32_t tag = KvRecvInt(socket); tag != KV_WIRE_CONTAINER_TAG)
            throw KvException("%s: protocol error, page tag %d where 7 belongs", kWho, tag);
        // This reads the container part into the page itself, appending its elements.
        page->Recv(socket);
    }
}
