// The display-book model without a GUI: books and pages, copies and ownership, container
// transforms, clipping, hulls, hit testing, selection and the press handler.
#include "services/book/kvgraphbook.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/book/tests/book_support.h"
#include "services/platform/box.h"
#include "services/testing/thrown_message.h"

namespace {

// A formatter marked delete-with-page that counts how often it is deleted.
struct CountedFormatter : KvCoorToStr {
    explicit CountedFormatter(int* deletions) : KvCoorToStr(true), deletions(deletions) {}
    ~CountedFormatter() override { ++*deletions; }
    std::string DoubleToStr(double v) const override { return "v" + std::to_string(int(v)); }
    int* deletions;
};

KvImage* Grey(int w, int h, int value) {
    auto* image = new KvImage("bg", w, h, 1, 3, 4);
    image->SetPixels(value);
    return image;
}

std::vector<std::string> Names(const KvGraphContainer& c) {
    std::vector<std::string> names;
    for (const KvGraphElement* e : c) names.push_back(static_cast<const TestBox*>(e)->name);
    return names;
}

std::vector<std::string> Selected(const KvGraphContainer& c) {
    std::vector<std::string> names;
    for (const KvGraphElement* e : c)
        if (e->GetSelected()) names.push_back(static_cast<const TestBox*>(e)->name);
    return names;
}

}  // namespace

TEST(KvGraphBook, PagesByIndexAndPointer) {
    KvGraphBook empty;
    EXPECT_EQ(empty.FindPageByIndex(0), nullptr);
    EXPECT_EQ(ThrownMessage([&] { empty.GetPageByIndex(0); }),
              "KvGraphBook::GetPageByIndex: Index out of range");

    KvGraphBook book;
    KvGraphPage* a = book.NewPage("a");
    KvGraphPage* b = book.NewPage("b");
    KvGraphBook other;
    KvGraphPage* foreign = other.NewPage("x");
    EXPECT_EQ(book.FindPageByIndex(-3), a);
    EXPECT_EQ(book.FindPageByIndex(1), b);
    EXPECT_EQ(book.FindPageByIndex(2), nullptr);
    EXPECT_EQ(book.GetPageIndex(b), 1);
    const struct {
        std::function<void()> call;
        const char* message;
    } failures[] = {
        {[&] { book.GetPageByIndex(2); }, "KvGraphBook::GetPageByIndex: Index out of range"},
        {[&] { book.DeletePage(2); }, "KvGraphBook::DeletePage: Index out of range"},
        {[&] { book.DeletePage(foreign); }, "KvGraphBook::DeletePage: Page not found"},
        {[&] { book.GetPageIndex(foreign); }, "KvGraphBook::GetPageIndex: page not found"},
    };
    for (const auto& f : failures) EXPECT_EQ(ThrownMessage(f.call), f.message);
    EXPECT_EQ(book.GetBookLength(), 2);

    // Deleting the last page makes the previous one last; new pages follow it.
    book.DeletePage(1);
    EXPECT_EQ(book.GetLastPage(), a);
    KvGraphPage* c = book.NewPage("c");
    EXPECT_EQ(a->GetNext(), c);
    book.DeletePage(a);
    EXPECT_EQ(book.GetFirstPage(), c);
    book.DeletePage(-1);
    EXPECT_EQ(book.GetFirstPage(), nullptr);
    EXPECT_EQ(book.GetLastPage(), nullptr);
    KvGraphPage* d = book.NewPage("d");
    EXPECT_EQ(book.GetFirstPage(), d);
    EXPECT_EQ(book.GetLastPage(), d);
}

TEST(KvGraphBook, NewPagesAndDefaults) {
    KvGraphBook book(true);
    KvGraphPage* page = book.NewPage(nullptr);
    EXPECT_TRUE(book.YAxisUpP());
    EXPECT_EQ(book.GetLimits(), KvRect(-1e99, -1e99, 1e99, 1e99));
    EXPECT_STREQ(page->GetName(), "");
    EXPECT_EQ(page->GetBackgroundColor(), RGB(255, 255, 255));
    EXPECT_TRUE(page->GetImageInterpolation());
    EXPECT_EQ(page->GetXToStr(), &KvGraphPage::DefaultCoorToStr);
    EXPECT_EQ(page->GetYToStr(), &KvGraphPage::DefaultCoorToStr);
    EXPECT_FALSE(page->ClipRectActiveP());
    EXPECT_EQ(page->GetClipRect(), KvRect(0, 0, 0, 0));
    EXPECT_EQ(KvGraphPage::DefaultCoorToStr.DoubleToStr(0.1), "0.1");
    EXPECT_EQ(KvGraphPage::DefaultCoorToStr.DoubleToStr(-2.5e20), "-2.5e+20");
}

// Copies have their own pages, elements and images and share the formatters, which are
// deleted once, by the last page that holds them, whatever the order.
TEST(KvGraphBook, CopiesOwnTheirImagesAndShareFormatters) {
    int deletions = 0;
    {
        auto original = std::make_unique<KvGraphBook>(true);
        original->SetLimits(KvRect(0, 0, 10, 10));
        KvGraphPage* page = original->NewPage("p", Grey(2, 2, 7), true, true);
        page->PushBack(new TestBox("box", KvRect(0, 0, 1, 1)));
        page->GetFront()->SetSelected(true);
        page->SetSelected(true);
        auto* formatter = new CountedFormatter(&deletions);
        page->SetXToStr(formatter);
        page->SetYToStr(formatter);  // both axes
        page->SetBackgroundColor(RGB(1, 2, 3));
        page->SetImageInterpolation(false);

        KvGraphBook copy(*original);
        KvGraphPage* twin = copy.GetFirstPage();
        ASSERT_NE(twin, page);
        EXPECT_TRUE(copy.YAxisUpP());
        EXPECT_EQ(copy.GetLimits(), KvRect(0, 0, 10, 10));
        EXPECT_NE(twin->GetBackgroundImage(), page->GetBackgroundImage());
        EXPECT_TRUE(twin->GetBackgroundImage()->Equal(page->GetBackgroundImage()));
        EXPECT_TRUE(twin->GetImDeletable());
        EXPECT_NE(twin->GetFront(), page->GetFront());
        EXPECT_TRUE(twin->GetFront()->GetSelected());  // elements are copied whole
        EXPECT_FALSE(twin->GetSelected());             // the page's own flags are not
        EXPECT_EQ(twin->GetXToStr(), formatter);
        EXPECT_EQ(twin->GetYToStr(), formatter);
        EXPECT_EQ(twin->GetBackgroundColor(), RGB(1, 2, 3));
        EXPECT_FALSE(twin->GetImageInterpolation());
        EXPECT_TRUE(twin->GetCoors());

        KvGraphBook assigned;
        assigned.NewPage("old");
        assigned = copy;
        assigned = assigned;
        EXPECT_EQ(assigned.GetBookLength(), 1);
        EXPECT_STREQ(assigned.GetFirstPage()->GetName(), "p");

        original.reset();
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(twin->GetXToStr()->DoubleToStr(3), "v3");
        copy.Clear();
        EXPECT_EQ(deletions, 0);
    }
    EXPECT_EQ(deletions, 1);

    // Replacing a formatter deletes it when no page holds it any more.
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("p");
    page->SetXToStr(new CountedFormatter(&deletions));
    page->SetXToStr(page->GetXToStr());  // the same one again: kept
    EXPECT_EQ(deletions, 1);
    page->SetXToStr(nullptr);
    EXPECT_EQ(deletions, 2);
}

TEST(KvGraphBook, PageImagesAndSelfAssignment) {
    KvGraphBook book;
    KvImage* image = Grey(3, 2, 9);
    KvGraphPage* page = book.NewPage("p", image, true, false);
    page->SetBackgroundImage(image, true);  // the image it owns: kept
    EXPECT_EQ(page->GetBackgroundImage()->GetPixel(3, 4, 0), 9);

    page->PushBack(new TestBox("a", KvRect(0, 0, 1, 1)));
    KvGraphElement* element = page->GetFront();
    *page = *page;
    EXPECT_EQ(page->GetBackgroundImage(), image);
    EXPECT_EQ(page->GetFront(), element);
    KvGraphContainer& container = *page;
    container = container;
    EXPECT_EQ(page->GetFront(), element);

    // Assignment copies the other page's image into one of its own.
    KvGraphPage* other = book.NewPage("q", Grey(1, 1, 4), true, false);
    *other = *page;
    EXPECT_NE(other->GetBackgroundImage(), image);
    EXPECT_TRUE(other->GetImDeletable());
    EXPECT_STREQ(other->GetName(), "p");
    EXPECT_EQ(Names(*other), std::vector<std::string>{"a"});
    EXPECT_EQ(other->GetNext(), nullptr);
    EXPECT_EQ(page->GetNext(), other);
}

// A container's elements are mapped by the parent's transform composed with the container's,
// the container's first; hulls are cut to the clip's mapped corners.
TEST(KvGraphContainer, TransformsComposeAndClipCutsTheHull) {
    TestContext t;
    t.transform.Scale(2);
    KvGraphContainer group;
    group.ViewTransform().Translate(10, 0);
    group.PushBack(new TestBox("b", KvRect(0, 0, 1, 1)));
    group.PushBack(new TestBox("c", KvRect(2, 2, 3, 3)));
    EXPECT_EQ(group.RectHull(t.ctx), KvRect(20, 0, 26, 6));
    group.SetClipRect(KvRect(0.5, 0.25, 2.5, 1.5));
    EXPECT_EQ(group.RectHull(t.ctx), KvRect(21, 0.5, 25, 3));
    group.CleanClipRect();
    EXPECT_EQ(group.GetClipRect(), KvRect(0.5, 0.25, 2.5, 1.5));
    EXPECT_EQ(group.RectHull(t.ctx), KvRect(20, 0, 26, 6));

    // With the y axis turned round the clip still cuts (the mapped corners are ordered).
    group.SetClipRect(KvRect(0.5, 0.25, 2.5, 1.5));
    t.transform.SetIdentity();
    t.transform.Scale(1, -1);
    EXPECT_EQ(group.RectHull(t.ctx), KvRect(10.5, -1.5, 12.5, -0.25));

    KvGraphContainer empty;
    EXPECT_TRUE(empty.RectHull(t.ctx).EmptyP());
}

TEST(KvGraphContainer, DrawLeavesItsClipFastDrawIgnoresItAndGivesWay) {
    FakeWindow window;
    TestContext t(&window);
    t.dc.SetBounds(CRect(-10, -10, 100, 100));
    KvGraphContainer group;
    group.SetClipRect(KvRect(-1.5, 3.9, 2.7, -1.5));  // truncated toward zero, then ordered
    for (const char* name : {"a", "b", "c"}) group.PushBack(new TestBox(name, KvRect(0, 0, 1, 1)));
    group.Draw(t.ctx);
    EXPECT_EQ(t.dc.Clip(), "-1 -1 2 3");  // still in force for what comes next
    EXPECT_EQ(t.dc.calls.size(), 3u);

    TestContext fast(&window);
    EXPECT_TRUE(group.FastDraw(fast.ctx, &window));
    EXPECT_EQ(fast.dc.Clip(), "none");
    EXPECT_EQ(fast.dc.calls.size(), 3u);

    // Input waiting after the first element ends the drawing.
    TestContext interrupted(&window);
    window.inputAfter = 0;
    EXPECT_FALSE(group.FastDraw(interrupted.ctx, &window));
    EXPECT_EQ(interrupted.dc.calls,
              std::vector<std::string>{"TextOut 0 0 \"Box a\" colour 000000 mode 2"});
}

TEST(KvGraphContainer, GraphHitPrefersTheSmallestAndTheFirst) {
    TestContext t;
    const struct Case {
        const char* name;
        std::function<void(KvGraphContainer&)> fill;
        const char* expected;  // null: no hit
    } cases[] = {
        {"smaller area wins",
         [](auto& c) {
             c.PushBack(new TestBox("big", KvRect(0, 0, 10, 10)));
             c.PushBack(new TestBox("small", KvRect(2, 2, 6, 6)));
         },
         "small"},
        {"equal areas: the first",
         [](auto& c) {
             c.PushBack(new TestBox("first", KvRect(0, 0, 6, 6)));
             c.PushBack(new TestBox("second", KvRect(1, 1, 7, 7)));
         },
         "first"},
        {"visible-only elements are never hit",
         [](auto& c) {
             c.PushBack(new TestBox("under", KvRect(0, 0, 10, 10)));
             c.PushBack(new TestBox("visible", KvRect(2, 2, 6, 6), false));
         },
         "under"},
        {"message-receiving elements are hit",
         [](auto& c) {
             auto* box = new TestBox("talker", KvRect(2, 2, 6, 6), false);
             box->SetAllowsMessages(true);
             c.PushBack(box);
         },
         "talker"},
        {"non-movable containers are searched inside",
         [](auto& c) {
             auto* group = new KvGraphContainer;
             group->ViewTransform().Translate(2, 2);
             group->PushBack(new TestBox("inner", KvRect(0, 0, 3, 3)));
             c.PushBack(new TestBox("big", KvRect(0, 0, 10, 10)));
             c.PushBack(group);
         },
         "inner"},
        {"movable containers are one element",
         [](auto& c) {
             auto* group = new KvGraphContainer;
             group->SetMovable(true);
             group->PushBack(new TestBox("inner", KvRect(0, 0, 10, 10)));
             c.PushBack(group);
         },
         nullptr},
        {"nothing under the point",
         [](auto& c) { c.PushBack(new TestBox("far", KvRect(20, 20, 30, 30))); }, nullptr},
    };
    for (const Case& c : cases) {
        KvGraphContainer page;
        c.fill(page);
        auto* hit = dynamic_cast<TestBox*>(page.GraphHit(t.ctx, CPoint(3, 3)));
        EXPECT_EQ(hit == nullptr ? std::string("none") : hit->name,
                  c.expected == nullptr ? "none" : c.expected)
            << c.name;
    }
}

class PressTest : public ::testing::Test {
protected:
    PressTest() : t(&window) {
        for (auto [name, x] : {std::pair{"a", 0}, {"b", 20}, {"c", 40}})
            page.PushBack(new TestBox(name, KvRect(x, 0, x + 10, 10)));
    }
    TestBox* Box(int i) { return static_cast<TestBox*>(page.GetByIndex(i)); }
    KvGraphElement* Press(unsigned flags, CPoint point) {
        KvGraphElement* target = nullptr;
        page.OnLButtonDown(t.ctx, flags, point, target);
        return target;
    }

    FakeWindow window;
    TestContext t;
    KvGraphContainer page;
};

TEST_F(PressTest, PlainClickSelectsOnlyTheHit) {
    Box(0)->SetSelected(true);
    Box(2)->SetSelected(true);
    EXPECT_EQ(Press(0, CPoint(25, 5)), nullptr);
    EXPECT_EQ(Selected(page), std::vector<std::string>{"b"});
    // The deselected hulls (with their frames) and the new hull with its frame.
    EXPECT_EQ(window.invalidated,
              (std::vector<CRect>{{-6, -6, 16, 16}, {34, -6, 56, 16}, {14, -6, 36, 16}}));
}

TEST_F(PressTest, ShiftClickOnASelectedElementDeselectsOnlyIt) {
    Box(0)->SetSelected(true);
    Box(1)->SetSelected(true);
    Press(MK_SHIFT, CPoint(25, 5));
    EXPECT_EQ(Selected(page), std::vector<std::string>{"a"});
    EXPECT_EQ(window.invalidated, std::vector<CRect>{CRect(14, -6, 36, 16)});
    Press(MK_SHIFT, CPoint(45, 5));
    EXPECT_EQ(Selected(page), (std::vector<std::string>{"a", "c"}));
}

TEST_F(PressTest, ATrackedElementMovesAndIsSelected) {
    window.trackResult = true;
    window.drag = CPoint(100, 0);
    Press(0, CPoint(5, 5));
    EXPECT_EQ(Box(0)->rect, KvRect(100, 0, 110, 10));
    EXPECT_EQ(Selected(page), std::vector<std::string>{"a"});
    ASSERT_EQ(window.tracked.size(), 1u);
    EXPECT_EQ(window.tracked[0].rect, CRect(0, 0, 10, 10));
    EXPECT_EQ(window.invalidated.back(), CRect(0, -6, 116, 16));  // old hull and new, framed
}

TEST_F(PressTest, ElementsThatTakeMessagesGetThePressFirst) {
    Box(1)->SetAllowsMessages(true);
    Box(1)->handlesPress = true;
    Box(0)->SetSelected(true);
    EXPECT_EQ(Press(0, CPoint(25, 5)), Box(1));
    EXPECT_EQ(Box(1)->presses, std::vector<CPoint>{CPoint(25, 5)});
    EXPECT_EQ(Selected(page), std::vector<std::string>{"a"});  // handled: nothing else
    EXPECT_TRUE(window.invalidated.empty());

    Box(1)->handlesPress = false;
    EXPECT_EQ(Press(0, CPoint(25, 5)), Box(1));
    EXPECT_EQ(Selected(page), std::vector<std::string>{"b"});
}

TEST_F(PressTest, ARubberBandSelectsWhatItEncloses) {
    window.bandResult = true;
    window.band = CRect(31, 11, -1, -1);  // drawn up and left; ordered before use
    Box(2)->SetSelected(true);
    EXPECT_EQ(Press(0, CPoint(15, 30)), nullptr);
    // a (0..10) lies inside; b's right edge 30 is inside a band that ends at 31 (excluded);
    // c was deselected by the press.
    EXPECT_EQ(Selected(page), (std::vector<std::string>{"a", "b"}));

    for (int i = 0; i < 3; ++i) Box(i)->SetSelected(false);
    window.band = CRect(-1, -1, 30, 11);  // b's right edge on the band's excluded edge
    Press(0, CPoint(15, 30));
    EXPECT_EQ(Selected(page), std::vector<std::string>{"a"});

    window.bandResult = false;
    Press(0, CPoint(15, 30));
    EXPECT_TRUE(Selected(page).empty());
}

// An element hit inside a transformed container is handled in that container's coordinates.
TEST_F(PressTest, NestedHitsGetTheirOwnContext) {
    auto* group = new KvGraphContainer;
    group->ViewTransform().Translate(100, 0);
    auto* inner = new TestBox("inner", KvRect(0, 0, 10, 10));
    inner->SetAllowsMessages(true);
    group->PushBack(inner);
    page.PushBack(group);
    window.trackResult = true;
    window.drag = CPoint(5, 0);
    EXPECT_EQ(Press(0, CPoint(105, 5)), inner);
    EXPECT_EQ(inner->pressTransform.GetT(0, 2), 100);
    EXPECT_EQ(inner->rect, KvRect(5, 0, 15, 10));  // moved 5 in its own coordinates
    EXPECT_EQ(window.invalidated.back(), CRect(99, -6, 121, 16));
}

TEST_F(PressTest, SelectionAndKeysNeedAWindow) {
    page.SelectAll(t.ctx);
    EXPECT_EQ(Selected(page), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(window.invalidated.size(), 3u);

    // Keys move the selected movable elements, nested ones too, and invalidate before and
    // after.
    auto* group = new KvGraphContainer;
    auto* inner = new TestBox("inner", KvRect(0, 20, 10, 30));
    inner->SetSelected(true);
    group->PushBack(inner);
    page.PushBack(group);
    Box(2)->SetSelected(false);
    window.invalidated.clear();
    EXPECT_FALSE(page.GroupMoveKey(t.ctx, 39, 0, 5));
    EXPECT_EQ(Box(0)->keys, std::vector<unsigned>{39});
    EXPECT_TRUE(Box(2)->keys.empty());
    EXPECT_EQ(inner->rect, KvRect(5, 20, 15, 30));
    EXPECT_EQ(window.invalidated.front(), CRect(-6, -6, 21, 16));

    page.DeselectAll(t.ctx);
    EXPECT_TRUE(Selected(page).empty());
    EXPECT_FALSE(inner->GetSelected());

    // Without a window behind the device context: one verification box each, and no crash.
    KvRecordingBoxHandler boxes;
    TestContext bare;
    page.SelectAll(bare.ctx);
    page.GroupMoveKey(bare.ctx, 37, 0, 1);
    page.SelectInRect(bare.ctx, CRect(0, 0, 1, 1));
    KvGraphElement* target = nullptr;
    page.OnLButtonDown(bare.ctx, 0, CPoint(500, 500), target);
    page.DeselectAll(bare.ctx);
    ASSERT_EQ(boxes.Boxes().size(), 5u);
    for (const KvBox& box : boxes.Boxes()) {
        EXPECT_TRUE(box.check);
        EXPECT_NE(box.text.find("kvgraphbook.cpp"), std::string::npos);
        EXPECT_NE(box.text.find("Cond: pWnd\r\nMessage: "), std::string::npos);
    }
    EXPECT_TRUE(Selected(page).empty());
}

// DrawToImage needs libKvbaseGui's drawing back end, which this program does not load.
TEST(KvGraphPage, DrawToImageNeedsADrawingBackEnd) {
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("p");
    EXPECT_EQ(ThrownMessage([&] { delete page->DrawToImage(CSize(4, 4), book); }),
              "KvCreateOffscreenSurface: no drawing back end is loaded (libKvbaseGui)");
    EXPECT_EQ(ThrownMessage([&] { delete page->DrawToImage(CSize(-1, 4), book); }),
              "KvGraphPage::DrawToImage: no picture of -1 x 4 pixels");
    std::unique_ptr<KvImage> empty(page->DrawToImage(CSize(0, 3), book));
    EXPECT_EQ(empty->Height(), 3);
    EXPECT_EQ(empty->Width(), 0);
}

// The grid's labels never print over each other: where a y label would run into the x labels'
// row at the bottom left, it is left out and its line stays.
TEST(KvGraphPage, GridLabelsStayApart) {
    struct Label {
        int x, y, w;
    };
    for (const bool fast : {false, true}) {
        TestContext t;
        t.dc.SetBounds(CRect(0, 0, 260, 470));  // y lines at 50 ... 450, the x row at 450
        t.transform.Scale(0.7);                 // labels of several digits: "642.857" at y 450
        KvGraphPage* page = t.book.NewPage("p", nullptr, false, true);
        if (fast)
            page->FastDraw(t.ctx, nullptr);
        else
            page->Draw(t.ctx);
        std::vector<Label> labels;
        int yLines = 0;
        for (const std::string& call : t.dc.calls) {
            int x = 0, y = 0;
            char text[64] = "";
            if (std::sscanf(call.c_str(), "TextOut %d %d \"%63[^\"]", &x, &y, text) == 3)
                labels.push_back({x, y, 8 * int(std::string(text).size())});
            if (call.rfind("Polyline 0,", 0) == 0) ++yLines;
        }
        EXPECT_EQ(yLines, 5) << fast;
        EXPECT_EQ(labels.size(), 4u + 3u) << fast;  // y labels 50 to 350, x labels 50 to 250
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                const Label &a = labels[i], &b = labels[j];
                EXPECT_FALSE(a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + 16 && b.y < a.y + 16)
                    << fast << ": labels at " << a.x << "," << a.y << " and " << b.x << "," << b.y;
            }
    }
}

// A page draws its background colour over the clip box, its image, the grid every 100 pixels
// from 50 with "%g" labels of the world coordinates, then its elements, and gives back the
// pen, font, text colour and background mode it changed.
TEST(KvGraphPage, DrawPaintsBackgroundGridAndElements) {
    int deletions = 0;  // outlives the book that deletes the formatter
    FakeWindow window;
    TestContext t(&window);
    t.dc.SetBounds(CRect(0, 0, 260, 160));
    t.transform.Translate(-10, 0);
    KvGraphPage* page = t.book.NewPage("p", Grey(2, 2, 5), true, true);
    page->SetBackgroundColor(RGB(1, 2, 3));
    page->SetImageInterpolation(false);
    page->PushBack(new TestBox("a", KvRect(0, 0, 1, 1)));
    auto* y = new CountedFormatter(&deletions);
    page->SetYToStr(nullptr);
    page->Draw(t.ctx);
    const std::vector<std::string> expected = {
        "FillRect 0 0 260 160 brush 2 030201",
        "SetStretchBltMode 3",
        // The image at origin (3, 4): corners (2.5, 3.5) and (4.5, 5.5) moved by -10.
        "StretchDIBits -7 3 2 2 <- 0 0 2 2",
        "Polyline 50,0 50,160 pen 2 1 c8c8c8",
        "TextOut 50 140 \"60\" colour 000000 mode 1",
        "Polyline 150,0 150,160 pen 2 1 c8c8c8",
        "TextOut 150 140 \"160\" colour 000000 mode 1",
        "Polyline 250,0 250,160 pen 2 1 c8c8c8",
        "TextOut 250 140 \"260\" colour 000000 mode 1",
        "TextOut 0 0 \"Box a\" colour 000000 mode 2",
    };
    EXPECT_EQ(t.dc.calls, expected);
    EXPECT_EQ(t.dc.GetCurrentPen(), CPen(PS_SOLID, 1, 0));
    EXPECT_EQ(t.dc.GetCurrentFont().GetFaceName(), "DejaVu Sans Mono");

    // FastDraw gives way to input after a label, with the state given back.
    page->SetYToStr(y);
    TestContext fast(&window);
    fast.dc.SetBounds(CRect(0, 0, 260, 160));
    window.inputAfter = 1;
    EXPECT_FALSE(page->FastDraw(fast.ctx, &window));
    ASSERT_EQ(fast.dc.calls.size(), 7u);
    EXPECT_EQ(fast.dc.calls[3], "Polyline 0,50 260,50 pen 2 1 c8c8c8");
    EXPECT_EQ(fast.dc.calls[4], "TextOut 10 50 \"v50\" colour 000000 mode 1");
    EXPECT_EQ(fast.dc.calls[6], "TextOut 10 150 \"v150\" colour 000000 mode 1");
    EXPECT_EQ(fast.dc.GetCurrentPen(), CPen(PS_SOLID, 1, 0));
    EXPECT_EQ(fast.dc.GetTextColor(), RGB(0, 0, 0));
    EXPECT_EQ(fast.dc.GetBkMode(), OPAQUE);
    window.inputAfter = -1;
    TestContext whole(&window);
    EXPECT_TRUE(page->FastDraw(whole.ctx, &window));
    EXPECT_EQ(whole.dc.calls.back(), "TextOut 0 0 \"Box a\" colour 000000 mode 2");
}
