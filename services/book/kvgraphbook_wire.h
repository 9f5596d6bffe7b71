// The display-book wire format's limits and the checked reading and writing helpers that every
// record uses (the format itself is described in services/book/kvgraphbook.h).
//
// Element records are read through one table of readers indexed by tag (ElementReader, in
// kvgraphbook_wire.cpp); an element class adds its reader there. A reader gets the socket after
// the tag has been read and returns the new element, or throws. Readers use the helpers below
// for everything whose size or value comes from the peer, so that a malformed or hostile stream
// ends in a KvException ("<reader>: protocol error, ...") before anything is allocated from it,
// and never in a verification box. Writers check the same limits before the first byte of their
// record, so what is sent can always be read back.
#pragma once

#include <cstdint>

#include "services/book/geometry.h"
#include "services/image/kvimage.h"

class KvGraphBook;
class KvGraphElement;

// Tags: 0 to 14; 7 is a nested container. A negative tag ends a container's elements.
constexpr std::int32_t KV_WIRE_TAG_COUNT = 15;
constexpr std::int32_t KV_WIRE_CONTAINER_TAG = 7;
constexpr std::int32_t KV_WIRE_END_MARK = -1;

// Images: width and height at most this many pixels each, 1 or 3 channels, and a raster that a
// KvImage can hold (at most INT32_MAX bytes).
constexpr std::int32_t KV_WIRE_MAX_IMAGE_SIDE = 65536;
// Polylines and polygons: 0 <= count <= capacity <= this many points.
constexpr std::int32_t KV_WIRE_MAX_POINTS = 1 << 24;
// What one element record is charged to a request's budget besides its points, rasters and
// text: the element object, its list entry and the allocator's overhead.
constexpr std::int64_t KV_WIRE_RECORD_BYTES = 256;
// Containers nested in one another, the page's own counted: at most this many.
constexpr int KV_WIRE_MAX_NESTING = 64;

namespace detail {

// Reads the record of one element class after its tag.
using ElementReaderFn = KvGraphElement* (*)(KvSocket socket);
// The reader of a tag; a tag outside 0..14, or one without reader, throws KvException
// "KvGraphContainer::Recv: protocol error, element tag %d".
ElementReaderFn ElementReader(std::int32_t tag);

// Counts the containers being read or written on this thread; the constructor throws
// "<who>: protocol error, containers nested deeper than 64" past the limit.
class WireNesting {
public:
    explicit WireNesting(const char* who);
    ~WireNesting();
    WireNesting(const WireNesting&) = delete;
    WireNesting& operator=(const WireNesting&) = delete;
};

// Bounds what the records read on this thread while it lives may allocate: image rasters, point
// arrays, texts and every element record are charged as they are read, and one that would pass the
// limit throws
// "<who>: protocol error, more than N bytes in one request". Without a budget only the limits
// of each record hold. Budgets do not nest: a new one replaces the outer one while it lives.
class WireBudget {
public:
    explicit WireBudget(std::int64_t bytes);
    ~WireBudget();
    WireBudget(const WireBudget&) = delete;
    WireBudget& operator=(const WireBudget&) = delete;

    // Bytes charged so far.
    std::int64_t Used() const { return m_Used; }
    // Charges the current budget of the thread, if any.
    static void Charge(const char* who, std::int64_t bytes);

private:
    std::int64_t m_Limit;
    std::int64_t m_Used = 0;
    WireBudget* m_Outer;
};

// A bool: written 0 or 1; any other value than 0 reads as true.
void SendBool(KvSocket socket, bool value);
bool RecvBool(KvSocket socket);
// A rectangle: x0, y0, x1, y1.
void SendRect(KvSocket socket, const KvRect& rect);
KvRect RecvRect(KvSocket socket);

// Throws "<who>: protocol error, image of W x H pixels and C channels" unless the sizes are
// within the limits above.
void CheckWireImage(const char* who, std::int64_t width, std::int64_t height,
                    std::int64_t channels);
// Throws "<who>: protocol error, image of W x H pixels at (X, Y)" when the image's far sides
// (origin + size) lie past an int.
void CheckWireOrigin(const char* who, std::int64_t x, std::int64_t y, std::int64_t width,
                     std::int64_t height);
// Throws "<who>: protocol error, view transform ..." unless all twelve values are finite and the
// map can be inverted (its scales are neither zero nor infinite).
void CheckWireTransform(const char* who, const KvViewTransform& transform);
// Throws "<who>: protocol error, string of N bytes" for a text longer than KvRecvString takes.
void CheckWireString(const char* who, const char* text);
// Throws "<who>: protocol error, N points in room for M" unless 0 <= count <= capacity <=
// KV_WIRE_MAX_POINTS.
void CheckWirePoints(const char* who, std::int64_t capacity, std::int64_t count);

// The raster: height x stride bytes as the image keeps them, in one send and one receive.
void SendRaster(KvSocket socket, const KvImage& image);
void RecvRaster(KvSocket socket, KvImage& image);

// The page image block: name, width, height, channels, origin x, origin y, raster.
void CheckPageImage(const char* who, const KvImage& image);  // what Send refuses
void SendPageImage(KvSocket socket, const KvImage& image);
KvImage* RecvPageImage(KvSocket socket, const char* who);
// The element image block: origin x, origin y, width, height, channels, raster.
void SendElementImage(KvSocket socket, const KvImage& image);
KvImage* RecvElementImage(KvSocket socket, const char* who);
// A raster of an image of the given sizes received on its own (the mask element's mask and
// background): checked, made with origin (0, 0) and the name, and filled.
KvImage* RecvRasterImage(KvSocket socket, const char* who, const char* name, std::int32_t width,
                         std::int32_t height, std::int32_t channels);
// What KvGraphBook::Send refuses before the book's first byte: a page name too long, a page
// image out of limits, a view transform the reader refuses, containers nested too deep.
void CheckBook(const KvGraphBook& book);
// The two point counts of a polyline or polygon: capacity, then count, checked.
void RecvPointCounts(KvSocket socket, const char* who, std::int32_t& capacity, std::int32_t& count);

}  // namespace detail
