// The display-book wire format over socket pairs: exact bytes, round trips, and malformed or
// hostile streams, which must end in a KvException and never in a box.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/platform/box.h"
#include "services/testing/link_test_util.h"
#include "services/testing/thrown_message.h"
#include "services/testing/wire_test_util.h"

namespace {

using link_test::Wire;
using wire_test::Capture;
using wire_test::Double;
using wire_test::Feed;
using wire_test::Identity;

// Reads a book from a descriptor that Feed fills with the given bytes; a throw from the
// constructor reaches the caller, which is how ThrownMessage sees protocol errors below.
std::unique_ptr<KvGraphBook> ReceiveBook(const std::string& bytes) {
    std::unique_ptr<KvGraphBook> book;
    Feed(bytes, [&](int fd) { book = std::make_unique<KvGraphBook>(fd); });
    return book;
}

// Returns exactly what Send writes, so expectations can compare whole byte strings.
std::string Bytes(const KvGraphBook& book) {
    return Capture([&](int fd) { book.Send(fd); });
}

// The bytes of `depth` containers nested in one another, the outermost tag included.
std::string NestedContainers(int depth) {
    // Each level opens with tag 7 and the container header after it: identity transform, a 32-byte
    // zero clip and a zero int.
    std::string bytes;
    // All headers come before any terminator, so every container holds the next one as its only
    // element.
    for (int i = 0; i < depth; ++i)
        bytes += Wire().Int(7).Raw(Identity()).Raw(std::string(32, '\0')).Int(0).Bytes();
    // One -1 per level closes the containers, innermost first.
    for (int i = 0; i < depth; ++i) bytes += Wire().Int(-1).Bytes();
    return bytes;
}

KvImage* Pattern(const char* name, int w, int h, int c, int ox, int oy) {
    auto* image = new KvImage(name, w, h, c, ox, oy);
    // Each raster byte gets i * 7 + 1 cut to eight bits (i = 0 gives 1, i = 37 gives 260 - 256 =
    // 4), so a shifted or dropped byte changes the comparison.
    for (int i = 0; i < image->GetRasterSize(); ++i)
        image->GetRaster()[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return image;
}

// A book with two pages, images, transforms, clips and containers nested three deep.
std::unique_ptr<KvGraphBook> SampleBook() {
    // true sets the y-axis-up flag, the first int on the wire.
    auto book = std::make_unique<KvGraphBook>(true);
    // The page owns this three-channel 3 x 2 image with a negative x origin and draws coordinates;
    // both flags travel with the page.
    KvGraphPage* first = book->NewPage("first", Pattern("bg", 3, 2, 3, -4, 5), true, true);
    first->SetBackgroundColor(RGB(10, 20, 30));
    first->ViewTransform().Translate(1.5, -2);
    first->SetClipRect(KvRect(0.25, 0.5, 100, 200));
    auto* outer = new KvGraphContainer;
    outer->ViewTransform().Scale(2, -3);
    outer->SetClipRect(KvRect(-1, -2, 3, 4));
    // The rectangle survives CleanClipRect, so the wire must carry an inactive clip as well as an
    // active one.
    outer->CleanClipRect();  // kept, inactive
    auto* inner = new KvGraphContainer;
    inner->ViewTransform().Rotate(0.5);
    inner->SetClipRect(KvRect(1, 1, 2, 2));
    // An empty container at the third level makes the nesting three deep.
    inner->PushBack(new KvGraphContainer);
    outer->PushBack(inner);
    first->PushBack(outer);
    first->PushBack(new KvGraphContainer);
    // A second page with an empty name and a one-channel image, owned but without coordinates,
    // covers the other branches of the page header.
    book->NewPage("", Pattern("", 5, 2, 1, 0, 0), true, false);
    return book;
}

}  // namespace

TEST(KvGraphBookWire, EmptyBookAndBarePageBytes) {
    // An empty book is only the y-axis flag followed by a page count of zero.
    EXPECT_EQ(Bytes(KvGraphBook(true)), Wire().Int(1).Int(0).Bytes());

    KvGraphBook book;
    KvGraphPage* page = book.NewPage("ab", nullptr, true, true);
    page->SetBackgroundColor(0x123456);
    const std::string bytes = Bytes(book);
    // Eight bytes of book header, the name's two characters, and 156 more: four ints of page
    // header (name length, colour, no image, coordinates) and the page's own 140-byte container
    // record.
    EXPECT_EQ(bytes.size(), 8u + 156 + 2);
    EXPECT_EQ(bytes, Wire()
                         .Int(0)
                         .Int(1)
                         .Str("ab")
                         .Int(0x123456)
                         .Int(0)
                         .Int(1)
                         .Int(7)
                         .Raw(Identity())
                         .Raw(std::string(32, '\0'))  // clip (0, 0, 0, 0)
                         .Int(0)
                         .Int(-1)
                         .Bytes());
}

TEST(KvGraphBookWire, PageImageBlocks) {
    // The raster sizes show rows padded to four bytes: 3 pixels x 3 channels is 9, padded to 12,
    // times 2 rows is 24; 5 x 1 is 5, padded to 8, times 2 is 16.
    for (const auto& [w, h, c, rasterBytes] : {std::tuple{3, 2, 3, 24}, {5, 2, 1, 16}}) {
        KvGraphBook book;
        KvImage* image = Pattern("im", w, h, c, -1, 2);
        // The page neither owns the image nor draws coordinates, so Int(0) follows the raster and
        // the test deletes the image itself.
        book.NewPage("p", image, false, false);
        const std::string raster(reinterpret_cast<const char*>(image->GetRaster()), rasterBytes);
        const std::string expected = Wire()
                                         .Int(0)
                                         .Int(1)
                                         .Str("p")
                                         .Int(0xFFFFFF)
                                         .Int(1)
                                         .Str("im")
                                         .Int(w)
                                         .Int(h)
                                         .Int(c)
                                         .Int(-1)
                                         .Int(2)
                                         .Raw(raster)
                                         .Int(0)
                                         .Bytes();
        const std::string bytes = Bytes(book);
        // Only the prefix is compared; what follows it is checked by length alone.
        EXPECT_EQ(bytes.substr(0, expected.size()), expected) << c;
        EXPECT_EQ(bytes.size(), expected.size() + 140) << c;  // the container record
        delete image;
    }
}

// A book read back writes the same bytes: nested containers, transforms, clips and images.
TEST(KvGraphBookWire, BooksRoundTripByteForByte) {
    const std::unique_ptr<KvGraphBook> book = SampleBook();
    const std::string bytes = Bytes(*book);
    const std::unique_ptr<KvGraphBook> back = ReceiveBook(bytes);
    ASSERT_NE(back, nullptr);
    // Sending what was read gives back the original bytes, which checks every field the sample
    // sets, the inactive clip and the rotation included, without naming each one.
    EXPECT_EQ(Bytes(*back), bytes);

    EXPECT_TRUE(back->YAxisUpP());
    ASSERT_EQ(back->GetBookLength(), 2);
    const KvGraphPage* first = back->GetFirstPage();
    EXPECT_STREQ(first->GetName(), "first");
    EXPECT_EQ(first->GetBackgroundColor(), RGB(10, 20, 30));
    EXPECT_TRUE(first->GetCoors());
    EXPECT_TRUE(first->ClipRectActiveP());
    EXPECT_EQ(first->GetClipRect(), KvRect(0.25, 0.5, 100, 200));
    EXPECT_TRUE(first->GetImDeletable());
    EXPECT_TRUE(first->GetBackgroundImage()->Equal(book->GetFirstPage()->GetBackgroundImage()));
    EXPECT_STREQ(first->GetBackgroundImage()->GetName(), "bg");
    // The page's first element must come back as a container and not as another element type.
    const auto* outer = dynamic_cast<const KvGraphContainer*>(first->GetFront());
    ASSERT_NE(outer, nullptr);
    // The clip keeps its value while its active flag stays off.
    EXPECT_FALSE(outer->ClipRectActiveP());
    EXPECT_EQ(outer->GetClipRect(), KvRect(-1, -2, 3, 4));
    // Scale(2, -3) left -3 in entry (1, 1) of the container's transform.
    EXPECT_EQ(outer->ViewTransform().GetT(1, 1), -3);
    EXPECT_FALSE(outer->GetSelected());
    EXPECT_EQ(back->GetLastPage()->GetBackgroundImage()->GetCha(), 1);
}

TEST(KvGraphBookWire, StylesRoundTrip) {
    const KvGLineStyle line(RGB(1, 2, 3), 4, PS_DASHDOT);
    const KvGFillStyle fill(RGB(4, 5, 6), KvGFillStyle::DiagCross);
    const KvGMarkerStyle marker(KvGMarkerStyle::Asterisk, -7, line);
    const std::string bytes = Capture([&](int fd) {
        line.Send(fd);
        fill.Send(fd);
        marker.Send(fd);
    });
    // 12 bytes for the line style's three ints, 8 for the fill's two and 28 for the marker.
    EXPECT_EQ(bytes.size(), 12u + 8 + 28);
    // The marker's bytes begin with its whole line style (RGB(1, 2, 3) is 0x030201), then one int,
    // the size as a double (the -7 goes out as 7) and a last int.
    EXPECT_EQ(bytes.substr(20),
              Wire().Int(0x030201).Int(4).Int(3).Int(6).Raw(Double(7)).Int(0).Bytes());
    // The styles are read back in the order they were sent, so each constructor must take exactly
    // its own bytes for the next one to line up.
    Feed(bytes, [&](int fd) {
        EXPECT_EQ(KvGLineStyle(fd), line);
        EXPECT_EQ(KvGFillStyle(fd), fill);
        EXPECT_EQ(KvGMarkerStyle(KvFromSocket{fd}), marker);
    });
}

TEST(KvGraphBookWire, NegativePageCountsReadAsEmptyBooks) {
    // A negative count is read as no pages rather than refused.
    EXPECT_EQ(ReceiveBook(Wire().Int(0).Int(-5).Bytes())->GetBookLength(), 0);
}

// Every cut of a valid stream, and every hostile field, ends in a KvException, with no box.
TEST(KvGraphBookWire, MalformedStreamsThrow) {
    // Catches verification boxes for the whole test; the check at the end shows that no refusal
    // raised one.
    KvRecordingBoxHandler boxes;
    const std::string valid = Bytes(*SampleBook());
    // Every prefix up to 64 bytes, then every 13th length, all short of the full stream; each cut
    // must run out of input and not yield a book or a different error.
    for (std::size_t n = 0; n < valid.size(); n += (n < 64 ? 1 : 13)) {
        EXPECT_EQ(ThrownMessage([&] { ReceiveBook(valid.substr(0, n)); }),
                  "Socket connection closed")
            << n;
    }

    // Book header with the y axis down, one page, the name "p" and colour 0.
    const std::string pageHead = Wire().Int(0).Int(1).Str("p").Int(0).Bytes();
    // bare ends where the page's own container record begins, so NestedContainers after it counts
    // the page as its outermost level, as the writer does.
    const std::string bare = pageHead + Wire().Int(0).Int(0).Bytes();  // no image, no coordinates
    // What follows tag 7 in a container record: identity transform, zero clip and a zero int.
    const std::string containerHead =
        Wire().Raw(Identity()).Raw(std::string(32, '\0')).Int(0).Bytes();
    // Stops after size, channels and an origin of (0, 0), so these refusals come before any raster
    // is read.
    auto image = [&](int w, int h, int c) {
        return pageHead + Wire().Int(1).Str("n").Int(w).Int(h).Int(c).Int(0).Int(0).Bytes();
    };
    // Each stream ends soon after its bad field; since none of the messages is "Socket connection
    // closed", every refusal happens before the reader asks for more bytes.
    const struct {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"page tag", bare + Wire().Int(6).Bytes(),
         "KvGraphBook::KvGraphBook: protocol error, page tag 6 where 7 belongs"},
        {"element tag 15", bare + Wire().Int(7).Raw(containerHead).Int(15).Bytes(),
         "KvGraphContainer::Recv: protocol error, element tag 15"},
        {"element tag INT_MAX", bare + Wire().Int(7).Raw(containerHead).Int(INT_MAX).Bytes(),
         "KvGraphContainer::Recv: protocol error, element tag 2147483647"},
        {"negative width", image(-1, 2, 1),
         "KvGraphBook::KvGraphBook: protocol error, image of -1 x 2 pixels and 1 channels"},
        {"huge height", image(2, 65537, 1),
         "KvGraphBook::KvGraphBook: protocol error, image of 2 x 65537 pixels and 1 channels"},
        {"two channels", image(2, 2, 2),
         "KvGraphBook::KvGraphBook: protocol error, image of 2 x 2 pixels and 2 channels"},
        {"raster past a KvImage", image(65536, 65536, 1),
         "KvGraphBook::KvGraphBook: protocol error, image of 65536 x 65536 pixels and 1 channels"},
        {"negative name length", Wire().Int(0).Int(1).Int(-4).Bytes(),
         "KvRecvString: protocol error, string length -4"},
        {"huge name length", Wire().Int(0).Int(1).Int(INT_MAX).Bytes(),
         "KvRecvString: protocol error, string length 2147483647"},
        {"nested too deep", bare + NestedContainers(KV_WIRE_MAX_NESTING + 1),
         "KvGraphContainer::Recv: protocol error, containers nested deeper than 64"},
        // Values that would only fail when drawn.
        {"origin past an int",
         pageHead + Wire().Int(1).Str("n").Int(2).Int(2).Int(1).Int(INT_MAX - 1).Int(0).Bytes(),
         "KvGraphBook::KvGraphBook: protocol error, image of 2 x 2 pixels at (2147483646, 0)"},
        {"zero scale", bare + Wire().Int(7).Raw(Double(0) + Identity().substr(8)).Bytes(),
         "KvGraphContainer::Recv: protocol error, view transform (0, 0, 0, 1) not invertible"},
        {"NaN in the transform",
         bare + Wire()
                    .Int(7)
                    .Raw(Identity().substr(0, 16) + Double(NAN) + Identity().substr(24))
                    .Bytes(),
         "KvGraphContainer::Recv: protocol error, view transform (1, 0, 0, 1) not invertible"},
        {"infinite inverse scale",
         bare + Wire()
                    .Int(7)
                    .Raw(Identity().substr(0, 48) + Double(INFINITY) + Identity().substr(56))
                    .Bytes(),
         "KvGraphContainer::Recv: protocol error, view transform (1, 0, 0, 1) not invertible"},
        {"marker without a shape",
         bare + Wire()
                    .Int(7)
                    .Raw(containerHead)
                    .Int(5)
                    .Int(0)
                    .Int(1)
                    .Int(0)
                    .Int(0)
                    .Raw(Double(3))
                    .Int(1)
                    .Raw(Double(0))
                    .Raw(Double(0))
                    .Bytes(),
         "KvGEMarker::KvGEMarker: protocol error, marker shape 0"},
        {"marker of NaN size",
         bare + Wire()
                    .Int(7)
                    .Raw(containerHead)
                    .Int(6)
                    .Int(0)
                    .Int(1)
                    .Int(0)
                    .Int(4)
                    .Raw(Double(NAN))
                    .Int(1)
                    .Raw(Double(0))
                    .Raw(Double(0))
                    .Bytes(),
         "KvGEMarker::KvGEMarker: protocol error, marker size nan"},
    };
    // The case name is printed on failure to show which stream broke.
    for (const auto& c : cases) {
        EXPECT_EQ(ThrownMessage([&] { ReceiveBook(c.bytes); }), c.message) << c.name;
    }
    // A hatch and a marker shape outside 0..7.
    Feed(Wire().Int(0).Int(8).Int(0).Int(1).Int(1).Int(9).Raw(Double(1)).Int(0).Bytes(),
         [](int fd) {
             // The fill reader takes both of its ints before it refuses the hatch, so the marker
             // reader after it starts at the marker's line style.
             EXPECT_EQ(ThrownMessage([&] { KvGFillStyle{fd}; }),
                       "KvGFillStyle::KvGFillStyle: protocol error, hatch 8");
             EXPECT_EQ(ThrownMessage([&] { KvGMarkerStyle{KvFromSocket{fd}}; }),
                       "KvGMarkerStyle::KvGMarkerStyle: protocol error, marker shape 9");
         });
    // Point counts for the polyline and polygon readers.
    Feed(
        Wire().Int(3).Int(4).Int(-1).Int(0).Int(KV_WIRE_MAX_POINTS + 1).Int(0).Bytes(), [](int fd) {
            // Each call reads a capacity and a count: 4 points in a capacity of 3, a capacity of
            // -1, and a capacity one past KV_WIRE_MAX_POINTS, which the message shows as 16777217.
            std::int32_t capacity, count;
            for (const char* message : {"L: protocol error, 4 points in room for 3",
                                        "L: protocol error, 0 points in room for -1",
                                        "L: protocol error, 0 points in room for 16777217"})
                EXPECT_EQ(ThrownMessage([&] { detail::RecvPointCounts(fd, "L", capacity, count); }),
                          message);
        });
    // The deepest nesting allowed is read.
    EXPECT_NO_THROW(ReceiveBook(bare + NestedContainers(KV_WIRE_MAX_NESTING)));
    // Every refusal above came as an exception, and none raised a verification box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// What the reader refuses is refused before the book's first byte.
TEST(KvGraphBookWire, WritersRefuseWhatReadersRefuse) {
    // Keeps Send's message and checks that nothing reached the socket, so the whole book must be
    // checked before its first byte.
    const auto refused = [](const KvGraphBook& book) {
        std::string message;
        const std::string bytes =
            Capture([&](int fd) { message = ThrownMessage([&] { book.Send(fd); }); });
        EXPECT_TRUE(bytes.empty()) << bytes.size();
        return message;
    };
    KvGraphBook longName;
    longName.NewPage("fine");
    // The long name sits on the second page, yet not even the first page's bytes go out.
    longName.NewPage(std::string(KV_MAX_WIRE_STRING + 1, 'x').c_str());
    EXPECT_EQ(refused(longName), "KvGraphBook::Send: protocol error, string of 65537 bytes");

    KvGraphBook twoChannels;
    twoChannels.NewPage("p", new KvImage("two", 2, 2, 2));
    EXPECT_EQ(refused(twoChannels),
              "KvGraphBook::Send: protocol error, image of 2 x 2 pixels and 2 channels");

    KvGraphBook deep;
    KvGraphContainer* c = deep.NewPage("p");
    // 63 containers under the page make 64 levels with the page counted, the most allowed.
    for (int i = 1; i < KV_WIRE_MAX_NESTING; ++i) {
        auto* next = new KvGraphContainer;
        c->PushBack(next);
        c = next;
    }
    EXPECT_FALSE(Bytes(deep).empty());  // 64 deep, the page counted, goes
    // One more level takes it past the limit.
    c->PushBack(new KvGraphContainer);
    EXPECT_EQ(refused(deep), "KvGraphBook::Send: protocol error, containers nested deeper than 64");

    KvGraphBook farImage;
    // An origin this close to INT_MAX is refused by the writer, as the reader refuses it.
    farImage.NewPage("p", new KvImage("far", 2, 2, 1, 0, INT_MAX - 1));
    EXPECT_EQ(refused(farImage),
              "KvGraphBook::Send: protocol error, image of 2 x 2 pixels at (0, 2147483646)");
    KvGraphBook flat;
    auto* group = new KvGraphContainer;
    // A zero y scale makes the transform singular.
    group->ViewTransform().Scale(1, 0);
    flat.NewPage("p")->PushBack(group);
    EXPECT_EQ(refused(flat),
              "KvGraphBook::Send: protocol error, view transform (1, 0, 0, 0) not invertible");
    KvGraphBook noShape;
    noShape.NewPage("p")->PushBack(new KvGEMarker(1, 2, KvGMarkerStyle(KvGMarkerStyle::NoMarker)));
    // Not checked with refused: the shape is checked in the marker's own Send, so earlier bytes
    // may already be written.
    EXPECT_EQ(ThrownMessage([&] { Capture([&](int fd) { noShape.Send(fd); }); }),
              "KvGEMarker::Send: protocol error, marker shape 0");

    // 8 is cast into the hatch type, outside the range the reader takes; the style's Send alone
    // still writes nothing.
    KvGFillStyle badHatch(0, static_cast<KvGFillStyle::FillHatch>(8));
    EXPECT_TRUE(Capture([&](int fd) {
                    EXPECT_EQ(ThrownMessage([&] { badHatch.Send(fd); }),
                              "KvGFillStyle::Send: protocol error, hatch 8");
                }).empty());
}

namespace {

// A budget bounds what one read may allocate, images, point arrays and the records themselves
// alike, before anything is made; without one only each record's own limits hold.
TEST(KvGraphBookWire, ABudgetBoundsWhatOneReadAllocates) {
    const std::string book = Bytes(*SampleBook());  // page images of 24 and 16 raster bytes
    {
        // Each block sets its own budget, which covers the reads made while it is in scope.
        detail::WireBudget budget(1 << 20);
        // 24 + 16 are the two rasters and 5 is the length of "first"; the empty second name adds
        // nothing.
        EXPECT_NE(ReceiveBook(book), nullptr);
        // Two pages (one named "first") and four containers.
        EXPECT_EQ(budget.Used(), 24 + 16 + 6 * KV_WIRE_RECORD_BYTES + 5);
    }
    {
        // 20 bytes are less than the first raster alone, so the read is refused.
        detail::WireBudget budget(20);
        EXPECT_EQ(ThrownMessage([&] { ReceiveBook(book); }),
                  "KvGraphBook::KvGraphBook: protocol error, more than 20 bytes in one request");
    }
    KvGraphBook polyline;
    const KvPoint points[3] = {KvPoint(0, 0), KvPoint(1, 1), KvPoint(2, 0)};
    polyline.NewPage("p")->PushBack(new KvGEPolyLine(points, 3));
    const std::int64_t records = 2 * KV_WIRE_RECORD_BYTES + 1;  // the page "p" and the polyline
    {
        // One byte short of the records and three points; the message's records + 47 shows each
        // KvPoint is charged 16 bytes.
        detail::WireBudget budget(records + 3 * sizeof(KvPoint) - 1);
        EXPECT_EQ(ThrownMessage([&] { ReceiveBook(Bytes(polyline)); }),
                  "KvGEPolyLine::KvGEPolyLine: protocol error, more than " +
                      std::to_string(records + 47) + " bytes in one request");
    }
    // With no budget in scope only each record's own limits hold, and the same bytes are read.
    EXPECT_NE(ReceiveBook(Bytes(polyline)), nullptr);
}

// Small records still cost memory: a flood of pixels passes the budget. A polyline that claims
// room for the most points the wire allows but sends none is charged, and given, room for what
// it sent only; it keeps its capacity, and points put later still fit.
TEST(KvGraphBookWire, RecordsAreChargedAndRoomIsMadeForThePointsSent) {
    KvGraphBook pixels;
    KvGraphPage* page = pixels.NewPage("");
    for (int i = 0; i < 5000; ++i) page->PushBack(new KvGEPixel(i, i, RGB(1, 2, 3)));
    {
        // 5000 small pixel records together still cross 1 MiB.
        detail::WireBudget budget(1 << 20);
        EXPECT_EQ(ThrownMessage([&] { ReceiveBook(Bytes(pixels)); }),
                  "KvGraphContainer::Recv: protocol error, more than 1048576 bytes in one request");
    }
    KvGraphBook claims;
    KvGraphPage* claiming = claims.NewPage("");
    // Each polyline claims KV_WIRE_MAX_POINTS of room but holds no points.
    for (int i = 0; i < 64; ++i) claiming->PushBack(new KvGEPolyLine(KV_WIRE_MAX_POINTS));
    detail::WireBudget budget(1 << 20);
    const std::unique_ptr<KvGraphBook> received = ReceiveBook(Bytes(claims));
    ASSERT_NE(received, nullptr);
    // Only records are charged: the page and 64 polylines, nothing for the claimed room or the
    // empty name.
    EXPECT_EQ(budget.Used(), 65 * KV_WIRE_RECORD_BYTES);
    auto* first = dynamic_cast<KvGEPolyLine*>(*received->GetPageByIndex(0)->begin());
    ASSERT_NE(first, nullptr);
    // The received polyline still reports the claimed capacity, though no room was charged for it.
    EXPECT_EQ(first->GetSize(), KV_WIRE_MAX_POINTS);
    // 100 points put after the read all fit.
    for (int i = 0; i < 100; ++i) first->Put(i, -i);
    EXPECT_EQ(first->GetNPoints(), 100);
    // A copy keeps both the capacity and the 100 points.
    const KvGEPolyLine copy(*first);
    EXPECT_EQ(copy.GetSize(), KV_WIRE_MAX_POINTS);
    EXPECT_EQ(copy.GetNPoints(), 100);
}

}  // namespace
