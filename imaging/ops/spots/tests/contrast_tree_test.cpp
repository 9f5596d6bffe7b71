/*
 * Checks the contrast spot tree that QelBrightSpotsGen builds from an image and a contrast image.
 * It covers the node fields on small images, the label image and its -2 frame, and selection with
 * RegionGenSelect once the mean contrasts are computed or forced. It also covers painting with
 * RegionGenPaint, the contrast table, the QelBrightSpotsContrast pipeline and its window,
 * refusals, and random images compared with a plain flood fill. The fixture connects a recording
 * display server before each test so opened windows can be read from server.opened. Gen fails the
 * test if the entry and exit trace differs or a check box is raised.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/ops/spots/contrast_tree.h"
#include "imaging/ops/spots/tests/spot_checks.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Read;
using qel_test::Row;
using qel_test::ThrownMessage;
using Node = CRegionGen<QelByte>;

// The node's children in sibling-list order, so a test can name them by position.
std::vector<const Node*> Children(const Node* node) {
    std::vector<const Node*> out;
    for (const Node* c = node->m_pChild; c != nullptr; c = c->m_pSibling) out.push_back(c);
    return out;
}

// SetUp and TearDown bracket each test with the recording server; a window opened while it is
// connected lands in server.opened with its title and pages.
class ContrastTree : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvDisconnectIOServer(); }

    // The tree, with the traces checked and no check box shown.
    std::unique_ptr<Node> Gen(const QelImage<QelByte>& image, const QelImage<QelByte>& contrast,
                              QelImage<QelLong>& labels, const QelImage<QelBool>& con = QelCon8) {
        KvRecordingBoxHandler boxes;
        kvtest::CapturedStdout out;
        std::unique_ptr<Node> root(
            QelBrightSpotsGen<QelByte, QelByte>(image, contrast, labels, con));
        // A finished build prints exactly its entry and exit lines; a refused one prints only the
        // entry line, as Refusals checks.
        EXPECT_EQ(out.Take(), ">>QelBrightSpotsGen\n<<QelBrightSpotsGen\n");
        EXPECT_TRUE(boxes.Boxes().empty());
        return root;
    }
    // The label image of the contrast pipeline as a flat vector; its printed trace is captured and
    // dropped.
    std::vector<QelLong> Contrast(const QelImage<QelByte>& image, double threshold,
                                  const QelImage<QelBool>& con = QelCon8) {
        kvtest::CapturedStdout out;
        return Read(QelBrightSpotsContrast<QelByte>(image, threshold, con));
    }
    qel_test::RecordingServer server;
};

// A constant image is a single regional maximum, so there is one seed and one node with no parent
// or child, and every pixel is labelled 1.
TEST_F(ContrastTree, ConstantImageIsOneNodeOverTheRegion) {
    const auto image = Image<QelByte>(4, 3, 1, std::vector<QelByte>(12, 77));
    const auto contrast = Image<QelByte>(4, 3, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    QelImage<QelLong> labels;
    const auto root = Gen(image, contrast, labels);
    EXPECT_EQ(root->m_Level, 77);
    EXPECT_EQ(root->m_NPixels, 12);
    EXPECT_EQ(root->m_Sum, 12 * 77);
    EXPECT_EQ(root->m_Sum2, 12 * 77 * 77);
    // Every pixel but the two inner ones touches the frame.
    EXPECT_EQ(root->m_NBorder, 10);
    EXPECT_EQ(root->m_BorderSum, 10 * 77);
    // m_BorderContrast sums the contrast image over the border pixels: 1 + ... + 12 = 78, less the
    // inner pixels (1, 1) and (2, 1) whose contrasts are 6 and 7, gives 65.
    EXPECT_EQ(root->m_BorderContrast, 78 - 6 - 7);
    EXPECT_EQ(root->m_pChild, nullptr);
    EXPECT_EQ(root->m_pParent, nullptr);
    EXPECT_EQ(root->m_pIn, &image(3, 2, 0, 0, 0));  // the seed's last pixel
    EXPECT_EQ(Read(labels), std::vector<QelLong>(12, 1));
    // (-1, -1) and (4, 3) lie outside the 4 x 3 region, in the frame, and read -2.
    EXPECT_EQ(labels(-1, -1, 0, 0, 0), -2);
    EXPECT_EQ(labels(4, 3, 0, 0, 0), -2);
}

TEST_F(ContrastTree, TwoPeaksMeetThroughTheBackground) {
    // The pixel of 10 makes a parent at 10 over each leaf, then the first absorbs the second,
    // whose child goes to the front of the list.
    const auto image = Row<QelByte>({200, 10, 180});
    const auto contrast = Row<QelByte>({1, 2, 4});
    QelImage<QelLong> labels;
    const auto root = Gen(image, contrast, labels);
    EXPECT_EQ(root->m_Level, 10);
    EXPECT_EQ(root->m_NPixels, 3);
    // m_Sum 390 = 200 + 10 + 180; m_Sum2 squares each value, the middle 10 giving 100.
    EXPECT_EQ(root->m_Sum, 390);
    EXPECT_EQ(root->m_Sum2, 200 * 200 + 100 + 180 * 180);
    // In a one-row image every pixel touches the frame, so all 3 are border pixels and
    // m_BorderContrast is 1 + 2 + 4 = 7.
    EXPECT_EQ(root->m_NBorder, 3);
    EXPECT_EQ(root->m_BorderContrast, 7);
    EXPECT_EQ(root->m_pIn, &image(0, 0, 0, 0, 0));
    const auto children = Children(root.get());
    ASSERT_EQ(children.size(), 2u);
    EXPECT_EQ(children[0]->m_Level, 180);
    EXPECT_EQ(children[1]->m_Level, 200);
    for (const Node* c : children) {
        EXPECT_EQ(c->m_NPixels, 1);
        EXPECT_EQ(c->m_pChild, nullptr);
        EXPECT_EQ(c->m_pParent, root.get());
        EXPECT_FALSE(c->m_Selected);
    }
    // The middle pixel carries label 1, the seed label of the 200 peak, while the 180 peak keeps
    // label 2.
    EXPECT_EQ(Read(labels), (std::vector<QelLong>{1, 1, 2}));
}

// Scores here are the forced mean contrast times the node's pixel count: the root covers 3 pixels
// and each leaf 1, so a root mean of 10 scores 30.
TEST_F(ContrastTree, SelectionTiesAndThePaintOrder) {
    const auto image = Row<QelByte>({200, 10, 180});
    QelImage<QelLong> labels;
    const auto root = Gen(image, Row<QelByte>({0, 0, 0}), labels);
    Node* leaf180 = root->m_pChild;
    Node* leaf200 = leaf180->m_pSibling;
    QelDisplacementArray labOffsets, inOffsets;
    labOffsets.FromNonZeroPixels(labels.GetRaster(), QelCon8);
    inOffsets.FromNonZeroPixels(image.GetRaster(), QelCon8);
    // paint clears the labels and paints from counter 1, so the labels follow the paint order of
    // the selected nodes.
    auto paint = [&] {
        labels.SetPixels(QelLong{0});
        int counter = 1;
        RegionGenPaint(labOffsets, inOffsets, root.get(), counter);
        return Read(labels);
    };
    // select clears earlier marks first, so each call judges only the three means given; it
    // returns RegionGenSelect's result.
    auto select = [&](double rootMean, double mean200, double mean180, double t) {
        RegionGenResetSelection(root.get());
        root->m_MeanContrast = rootMean;
        leaf200->m_MeanContrast = mean200;
        leaf180->m_MeanContrast = mean180;
        return RegionGenSelect(root.get(), t);
    };
    // A parent and a child of equal scores (3 x 10, 1 x 30) are both selected; the child's label
    // is painted after the parent's, over its pixel.
    EXPECT_EQ(select(10, 30, 0, 5), 30);
    EXPECT_TRUE(root->m_Selected && leaf200->m_Selected && !leaf180->m_Selected);
    // The root, painted first with 1, covers all three pixels; leaf200's 2 then covers pixel 0.
    EXPECT_EQ(paint(), (std::vector<QelLong>{2, 1, 1}));
    EXPECT_EQ(root->m_Label, 1);
    EXPECT_EQ(leaf200->m_Label, 2);
    // Children must reach their ancestors' scores; a score below the threshold is not selected,
    // though it beats its children; a total above the node's score wins.
    EXPECT_EQ(select(10, 20, 10, 5), 30);
    EXPECT_TRUE(root->m_Selected && !leaf200->m_Selected && !leaf180->m_Selected);
    // The root's 30 is under the threshold 31, and the leaves' 2 and 1 are too, so nothing is
    // selected and 0 comes back.
    EXPECT_EQ(select(10, 2, 1, 31), 0);
    EXPECT_FALSE(root->m_Selected || leaf200->m_Selected || leaf180->m_Selected);
    EXPECT_EQ(select(10, 40, 20, 5), 40);
    EXPECT_TRUE(!root->m_Selected && leaf200->m_Selected && !leaf180->m_Selected);
    // Not a number is never selected.
    EXPECT_EQ(select(qel_test::NaN, 40, 20, 5), 60);
    EXPECT_TRUE(!root->m_Selected && leaf200->m_Selected && leaf180->m_Selected);
    // The root is not painted, so the middle pixel stays 0; the leaves are painted in list order,
    // leaf180 with 1 at pixel 2 and leaf200 with 2 at pixel 0.
    EXPECT_EQ(paint(), (std::vector<QelLong>{2, 0, 1}));
    // The table of mean contrasts by label, truncated.
    select(qel_test::NaN, 40.9, 20.2, 5);
    paint();
    // Entry 0 is 0, then one entry per label: leaf180's 20.2 truncates to 20 and leaf200's 40.9 to
    // 40.
    EXPECT_EQ(Read(RegionGenContrastTable(root.get())), (std::vector<QelLong>{0, 20, 40}));
}

TEST_F(ContrastTree, ContrastSpotsAndTheirWindow) {
    // 10 x 10 of 10, a 5 x 5 square of 100 (x, y 2..6) around a 3 x 3 one of 200: the contrast
    // (3 x 3 dilation minus the image) is 100 on the ring of 100 and 0 inside the square of 200
    // and on the image's edge. The node at 100 scores 25 x 100, the square of 200 and the root
    // 0.
    std::vector<QelByte> v(100, 10);
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x)
            v[y * 10 + x] = x == 2 || x == 6 || y == 2 || y == 6 ? 100 : 200;
    const auto image = Image<QelByte>(10, 10, 1, v);
    std::vector<QelLong> square(100, 0);
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x) square[y * 10 + x] = 1;
    // Threshold 2500 equals the 100 node's 25 x 100, and a score reaching the threshold is
    // selected, so exactly the 5 x 5 square is labelled 1.
    EXPECT_EQ(Contrast(image, 2500), square);
    // The pipeline opens one window of three 10 x 10 pages; Refusals checks that a refused call
    // opens none.
    ASSERT_EQ(server.opened.size(), 1u);
    EXPECT_EQ(server.opened[0].title, "QelBrightSpotsContrast");
    EXPECT_EQ(server.opened[0].pages, (std::vector<std::string>(3, "10 x 10")));

    // A threshold above every score: a one-entry table of 0 and nothing painted.
    EXPECT_EQ(Contrast(image, 2501), std::vector<QelLong>(100, 0));
    QelImage<QelLong> labels;
    // With the image as its own contrast, no node reaches 1e9, so the largest label stays 0 and
    // the table is just its entry 0.
    const auto root = Gen(image, image, labels);
    RegionGenMeanContrast(root.get());
    RegionGenSelect(root.get(), 1e9);
    EXPECT_EQ(RegionGenMaxLabel(root.get()), 0);
    EXPECT_EQ(Read(RegionGenContrastTable(root.get())), (std::vector<QelLong>{0}));
}

// Each refused build throws before touching labels and prints only its entry line. The first case
// pairs a refused connectivity with two-channel images and gets the connectivity message, so the
// connectivity is checked before the channels.
TEST_F(ContrastTree, Refusals) {
    const auto image = Row<QelByte>({1, 2});
    const auto two = Image<QelByte>(2, 1, 2, {1, 2, 3, 4});
    const QelImage<QelBool> noOrigin = Image<QelBool>(QelRect{1, 0, 0, 0, 1, 0, 0, 0}, 1, {1});
    const QelImage<QelBool> twoChannels =
        Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 2, {1, 0, 1, 1, 0, 1});
    const QelImage<QelLong> before = Row<QelLong>({5});
    struct Case {
        const QelImage<QelByte>& image;
        const QelImage<QelByte>& contrast;
        const QelImage<QelBool>& con;
        std::string message;
    } cases[] = {
        {two, two, noOrigin,
         "QelBrightSpotsGen: Dimensions of the connectivity image are not allowed"},
        {image, image, twoChannels,
         "QelBrightSpotsGen: Dimensions of the connectivity image are not allowed"},
        {image, two, QelCon8, "QelBrightSpotsGen: Different number of channels"},
        {two, two, QelCon8, "QelBrightSpotsGen: It only accepts images with one channel (2)"},
    };
    for (const Case& c : cases) {
        QelImage<QelLong> labels = before;
        std::string message;
        const std::string out = kvtest::StdoutOf([&] {
            message = ThrownMessage(
                [&] { QelBrightSpotsGen<QelByte, QelByte>(c.image, c.contrast, labels, c.con); });
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(out, ">>QelBrightSpotsGen\n");
        EXPECT_EQ(labels.GetData(), before.GetData());  // untouched
    }
    kvtest::CapturedStdout quiet;
    // The pipeline reports its refusal under the QelBrightSpotsGen name.
    EXPECT_EQ(ThrownMessage([&] { QelBrightSpotsContrast<QelByte>(two, 0, QelCon8); }),
              "QelBrightSpotsGen: It only accepts images with one channel (2)");
    EXPECT_TRUE(server.opened.empty());
}

// The connectivity rows gives only the left and right neighbours, so each of the 1000 rows is its
// own component and the region falls apart. However many rows do so, exactly one check box with
// that condition is recorded.
TEST_F(ContrastTree, ARegionFallingApartShowsOneBox) {
    const QelImage<QelBool> rows = Image<QelBool>(QelRect{-1, 0, 0, 0, 1, 0, 0, 0}, 1, {1, 0, 1});
    const int h = 1000;
    std::vector<QelByte> v;
    for (int y = 0; y < h; ++y)
        for (QelByte x : y % 2 ? std::vector<QelByte>{0, 1, 50} : std::vector<QelByte>{50, 1, 0})
            v.push_back(x);
    const auto image = Image<QelByte>(3, h, 1, v);
    KvRecordingBoxHandler boxes;
    kvtest::CapturedStdout out;
    QelImage<QelLong> labels;
    std::unique_ptr<Node> root(QelBrightSpotsGen<QelByte, QelByte>(image, image, labels, rows));
    EXPECT_EQ(out.Take(), ">>QelBrightSpotsGen\n<<QelBrightSpotsGen\n");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Line 2316\r\nCond: "
                                         "labels[i-1].m_pRegion==labels[i].m_pRegion"),
              std::string::npos);
    EXPECT_EQ(root->m_NPixels, 3);  // the first row's tree
}

// Under 8-connectivity a node's pixel count is its component: the pixels at or above its level
// connected to its seed pixel; children lie above their parent.
void ExpectComponentCounts(const Node* root, const QelImage<QelByte>& image,
                           const std::vector<QelByte>& v, int w, int h) {
    // Walks the whole tree with an explicit stack; each node's seed pixel is its pointer offset
    // from pixel (0, 0), used as an index into v.
    const spot_test::Steps steps = spot_test::StepsOf(QelCon8);
    std::vector<const Node*> pending{root};
    while (!pending.empty()) {
        const Node* x = pending.back();
        pending.pop_back();
        const int seed = static_cast<int>(x->m_pIn - &image(0, 0, 0, 0, 0));
        // A plain flood from the seed through pixels at or above the node's level; its size must
        // equal m_NPixels.
        const auto set =
            spot_test::Component(w, h, steps, seed, [&](int j) { return v[j] >= x->m_Level; });
        ASSERT_EQ(x->m_NPixels, std::count(set.begin(), set.end(), 1));
        for (const Node* c = x->m_pChild; c != nullptr; c = c->m_pSibling) {
            // A child's level lies strictly above its parent's.
            ASSERT_GT(c->m_Level, x->m_Level);
            ASSERT_EQ(c->m_pParent, x);
            pending.push_back(c);
        }
    }
}

// Eight plateau images, each built under 4- and 8-connectivity. Component counts are checked only
// under 8; coverage, border and painting are checked under both.
TEST_F(ContrastTree, RandomImagesPaintTheirNodesComponents) {
    const int w = 19, h = 13;
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const auto v = spot_test::Plateaus<QelByte>(w * h, 7, seed);
        const auto image = Image<QelByte>(w, h, 1, v);
        const auto contrast =
            Image<QelByte>(w, h, 1, spot_test::Plateaus<QelByte>(w * h, 20, seed + 40));
        for (const auto* con : {&QelCon4, &QelCon8}) {
            const std::string what =
                "seed " + std::to_string(seed) + (con == &QelCon4 ? " con4" : " con8");
            QelImage<QelLong> labels;
            const auto root = Gen(image, contrast, labels, *con);
            if (con == &QelCon8) ExpectComponentCounts(root.get(), image, v, w, h);
            // At the end every pixel belongs: the border is what touches the frame.
            EXPECT_EQ(root->m_NPixels, w * h) << what;
            // The border of a 19 x 13 image is 2 x (19 + 13) - 4 = 60 pixels.
            EXPECT_EQ(root->m_NBorder, 2 * (w + h) - 4) << what;
            RegionGenMeanContrast(root.get());
            // Thresholds 0 and 30 give different selections; the label image is cleared before
            // each painting.
            for (double t : {0.0, 30.0}) {
                RegionGenResetSelection(root.get());
                RegionGenSelect(root.get(), t);
                QelDisplacementArray labOffsets, inOffsets;
                labOffsets.FromNonZeroPixels(labels.GetRaster(), *con);
                inOffsets.FromNonZeroPixels(image.GetRaster(), *con);
                labels.SetPixels(QelLong{0});
                int counter = 1;
                RegionGenPaint(labOffsets, inOffsets, root.get(), counter);
                // The same painting done plainly: each selected node's component, in pre-order,
                // over what was painted before.
                std::vector<QelLong> expected(w * h, 0);
                QelLong label = 0;
                std::vector<const Node*> pending{root.get()};
                while (!pending.empty()) {
                    const Node* x = pending.back();
                    pending.pop_back();
                    // Labels go to selected nodes in pre-order, so the k-th selected node met must
                    // hold m_Label k, and its component overwrites earlier labels.
                    if (x->m_Selected) {
                        ++label;
                        ASSERT_EQ(x->m_Label, label) << what;
                        const int start = static_cast<int>(x->m_pIn - &image(0, 0, 0, 0, 0));
                        const auto set =
                            spot_test::Component(w, h, spot_test::StepsOf(*con), start,
                                                 [&](int j) { return v[j] >= x->m_Level; });
                        for (int i = 0; i < w * h; ++i)
                            if (set[i]) expected[i] = label;
                    }
                    std::vector<const Node*> children = Children(x);
                    // Children are pushed in reverse so the first child comes off the stack first,
                    // matching the pre-order of the painting.
                    pending.insert(pending.end(), children.rbegin(), children.rend());
                }
                // Each threshold must select at least one node.
                ASSERT_GT(label, 0) << what;
                ASSERT_EQ(Read(labels), expected) << what << " t " << t;
            }
        }
    }
}

}  // namespace
