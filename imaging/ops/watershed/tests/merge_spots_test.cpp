/*
 * Tests the two spot merges, QelWSHBrightSpots and QelWSHGradientSpots. Each takes a label image
 * plus a grey and gradient image, or a real gradient and a marker image, and returns an image that
 * gives every region's pixels a spot number, with 0 for no spot. The Bright and Gradient helpers
 * build the extra images on the labels' box and capture stdout, so tests check both the spots and
 * the printed step trace. Each MergeSpots test ends by checking that its box handler recorded
 * nothing, or only the expected conditions. Voronoi builds random label partitions, and
 * ExpectSpotsOfRegions checks the shape every result must have.
 */
#include "imaging/ops/watershed/merge_spots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/ops/watershed/tests/failing_collector.h"
#include "imaging/ops/watershed/tests/spot_test_util.h"
#include "imaging/testing/image_test_util.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

using qel_test::Image;
using qel_test::Pixels;
using qel_test::Read;
using qel_test::ThrownMessage;
using spot_test::Conditions;
using spot_test::Marks;

// Builds the runs of dashes that close each trace line; the counts must match the printed output
// exactly, so a changed count fails the string comparison.
std::string Dashes(int n) {
    return std::string(static_cast<std::size_t>(n), '-');
}

// The bright spots' step lines, for a table of max + 1 entries.
std::string BrightSteps(int length) {
    // length is the label table size, the largest label plus one: a single region labelled 1 gives
    // 2. The empty line after the growth step is part of the expected output.
    return "Crear las regiones de la imagen e inicializarlas: " + std::to_string(length) +
           " ----------------------------------------\n"
           "Contar los píxeles de las regiones y crear los Edges " +
           Dashes(43) + "\nActualizar los brillos de las regiones " + Dashes(68) +
           "\nBuscar los máximos locales del grafo " + Dashes(69) +
           "\nCrear las hojas del arbol e inicializar heap " + Dashes(62) +
           "\nCrecimiento de los máximos " + Dashes(47) + "\n\nCompletar los datos del árbol " +
           Dashes(45) + "\nSeleccionar las regiones " + Dashes(50) +
           "\nGenerar la imagen de salida " + Dashes(47) + "\nLiberar estructuras " + Dashes(54) +
           "\nSalir\n";
}

// grey and gradient are raster-order pixel lists for the labels' own box. Building the images on
// that box makes them cover the labels exactly, which the coverage check requires. When out is
// given, it receives the printed trace.
QelImage<QelLong> Bright(const QelImage<QelLong>& labels, const Pixels<QelByte>& grey,
                         const Pixels<QelLong>& gradient, double threshold,
                         std::string* out = nullptr) {
    // The box comes from the labels' region, so a label image with an offset origin gets images at
    // the same offset.
    const QelRect box = labels.GetRoD().Rect();
    QelImage<QelLong> spots;
    // StdoutOf returns what the lambda printed. The result is assigned inside the lambda, so spots
    // is default-built first.
    const std::string printed = kvtest::StdoutOf([&] {
        spots = QelWSHBrightSpots(labels, Image<QelByte>(box, 1, grey),
                                  Image<QelLong>(box, 1, gradient), threshold);
    });
    // A null out discards the trace; tests that only check pixels pass nothing.
    if (out != nullptr) *out = printed;
    return spots;
}

// marked lists the labels whose regions Marks sets in the marker image; an empty list gives a
// marker image with no marks.
QelImage<QelLong> Gradient(const QelImage<QelLong>& labels, const Pixels<QelReal>& gradient,
                           const std::vector<QelLong>& marked, std::string* out = nullptr) {
    QelImage<QelLong> spots;
    const std::string printed = kvtest::StdoutOf([&] {
        spots = QelWSHGradientSpots(labels, Image<QelReal>(labels.GetRoD().Rect(), 1, gradient),
                                    Marks(labels, marked));
    });
    if (out != nullptr) *out = printed;
    return spots;
}

// A fresh handler is created for each test, so boxes only holds reports from that test's own
// calls.
class MergeSpots : public testing::Test {
protected:
    KvRecordingBoxHandler boxes;
};

// Bright spots ---------------------------------------------------------------------------------

TEST_F(MergeSpots, BrightOneRegionIsASpotUpToThresholdZero) {
    // A single region labelled 1 on all six pixels, so the trace reports a table of 2 entries.
    const QelImage<QelLong> labels = Image<QelLong>(3, 2, 1, Pixels<QelLong>(6, 1));
    // The root's value is 0, so the only region is a spot (number 1) for thresholds -1 and 0 and
    // none for 0.5.
    for (double threshold : {-1.0, 0.0, 0.5}) {
        std::string out;
        const QelImage<QelLong> spots =
            Bright(labels, Pixels<QelByte>(6, 9), Pixels<QelLong>(6, 7), threshold, &out);
        EXPECT_EQ(Read(spots), Pixels<QelLong>(6, threshold <= 0 ? 1 : 0)) << threshold;
        EXPECT_EQ(out, BrightSteps(2));
    }
    // No condition was reported by any of the three runs.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MergeSpots, BrightTwoRegionsByBoundaryGradient) {
    // A (label 1, grey 200) left of B (label 2, grey 100); A's boundary pixels have gradient a,
    // B's 50, the inner pixels 999 (never read).
    const QelImage<QelLong> labels = Image<QelLong>(4, 2, 1, {1, 1, 2, 2, 1, 1, 2, 2});
    const Pixels<QelByte> grey{200, 200, 100, 100, 200, 200, 100, 100};
    // a is A's boundary gradient, threshold is passed to the merge, and spots is the whole
    // expected image in raster order.
    struct Case {
        QelLong a;
        double threshold;
        Pixels<QelLong> spots;
    } cases[] = {
        {10, 10, {1, 1, 0, 0, 1, 1, 0, 0}},  // A's leaf reaches the threshold
        {10, 10.5, Pixels<QelLong>(8, 0)},   // ... or not; the root's 0 loses to it
        {10, -1, {1, 1, 0, 0, 1, 1, 0, 0}},
        {0, 0, Pixels<QelLong>(8, 1)},  // a tie at 0 goes to the root
        {0, 0.5, Pixels<QelLong>(8, 0)},
        {-5, 0, Pixels<QelLong>(8, 1)},  // a negative leaf never beats the root's 0
    };
    // Pixels 1 and 5 are A's columns next to B and pixels 2 and 6 are B's. A's boundary mean is
    // therefore a, and B's is 50.
    for (const Case& c : cases) {
        const Pixels<QelLong> gradient{999, c.a, 50, 999, 999, c.a, 50, 999};
        EXPECT_EQ(Read(Bright(labels, grey, gradient, c.threshold)), c.spots)
            << c.a << " " << c.threshold;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Grey {3,3} and {3,4} give sums 6 and 7 over two pixels, so both regions get brightness 3 by
// integer division, and region 3's grey of 0 keeps it below them.
TEST_F(MergeSpots, BrightnessIsAnIntegerQuotient) {
    // Sums 6 and 7 over two pixels: brightness 3 and 3, one plateau and one leaf {1, 2} whose
    // boundary is the pixel next to region 3 (gradient 1). As 3 and 3.5, the leaf {2} (boundary
    // mean 5) would be the spot.
    const QelImage<QelLong> labels = Image<QelLong>(6, 1, 1, {1, 1, 2, 2, 3, 3});
    EXPECT_EQ(Read(Bright(labels, {3, 3, 3, 4, 0, 0}, {0, 5, 9, 1, 0, 0}, 0)),
              (Pixels<QelLong>{1, 1, 1, 1, 0, 0}));
}

// Region 3 gets spot 1 and region 1 gets spot 2, because numbering follows the tree's pre-order.
TEST_F(MergeSpots, BrightSpotsAreNumberedInPreOrder) {
    // Two maxima (1 and 3, grey 90 and 80) either side of region 2 (grey 10), whose boundary
    // gradients are low: each maximum's leaf is a spot. Region 2 joins the tree of 1 first and
    // of 3 next; the tree joined last comes first.
    const QelImage<QelLong> labels = Image<QelLong>(6, 1, 1, {1, 1, 2, 2, 3, 3});
    EXPECT_EQ(Read(Bright(labels, {90, 90, 10, 10, 80, 80}, {0, 20, 1, 1, 30, 0}, 0)),
              (Pixels<QelLong>{2, 2, 0, 0, 1, 1}));
}

// g is 2^30, so the two boundary pixels sum to 2^31, one above the largest 32-bit signed value.
// Their mean 1,073,741,824 still passes the 1e9 threshold, so A's leaf is the spot.
TEST_F(MergeSpots, BrightSumsDoNotWrap) {
    // A's two boundary pixels sum to 2^31: a 32-bit sum would turn negative and lose.
    const QelImage<QelLong> labels = Image<QelLong>(4, 2, 1, {1, 1, 2, 2, 1, 1, 2, 2});
    const QelLong g = 1 << 30;
    EXPECT_EQ(Read(Bright(labels, {200, 200, 100, 100, 200, 200, 100, 100},
                          {0, g, 0, 0, 0, g, 0, 0}, 1e9)),
              (Pixels<QelLong>{1, 1, 0, 0, 1, 1, 0, 0}));
}

// 4096 x 2100 gives 8,601,600 pixels, and times 255 that is 2,193,408,000, above 2,147,483,647.
TEST_F(MergeSpots, BrightGreySumOfALargeRegionDoesNotWrap) {
    // 4096 x 2100 pixels of 255 in region 1: a 32-bit sum wraps negative and would make the
    // small region 2 (grey 200) the maximum.
    const int w = 4096, h = 2100;
    // Only the first pixel belongs to region 2, so region 2 is a single pixel at the origin and
    // region 1 is everything else.
    Pixels<QelLong> l(static_cast<std::size_t>(w) * h, 1);
    l[0] = 2;
    Pixels<QelByte> grey(l.size(), 255);
    grey[0] = 200;
    Pixels<QelLong> gradient(l.size(), 10);
    const QelImage<QelLong> spots = Bright(Image<QelLong>(w, h, 1, l), grey, gradient, 1);
    // The single pixel of region 2 gets no spot, while region 1's first and last pixels both carry
    // spot 1.
    EXPECT_EQ(spots(0, 0, 0, 0, 0), 0);
    EXPECT_EQ(spots(1, 0, 0, 0, 0), 1);
    EXPECT_EQ(spots(w - 1, h - 1, 0, 0, 0), 1);
}

// Gradient spots -------------------------------------------------------------------------------

// The gradient spots' first two lines, for a table of max + 1 entries.
std::string GradientHead(int length) {
    return "Crear las regiones de la imagen e inicializarlas: " + std::to_string(length) +
           " ----------------------------------------\n"
           "Contar los píxeles de las regiones y crear los Edges " +
           Dashes(43) + "\n";
}

// A lone region gets no spot whether it is marked or not. The marker only adds the "Marker" line
// to the trace.
TEST_F(MergeSpots, GradientOneRegionIsNeverASpot) {
    const QelImage<QelLong> labels = Image<QelLong>(3, 2, 1, Pixels<QelLong>(6, 1));
    for (bool marked : {false, true}) {
        std::string out;
        const QelImage<QelLong> spots =
            Gradient(labels, Pixels<QelReal>(6, 3.0),
                     marked ? std::vector<QelLong>{1} : std::vector<QelLong>{}, &out);
        EXPECT_EQ(Read(spots), Pixels<QelLong>(6, 0));
        EXPECT_EQ(out, GradientHead(2) +
                           "Calcular los gradientes medios de los edges\n"
                           "Union de regiones\n"
                           "Completar los datos del arbol\n"
                           "Seleccionar las regiones\n" +
                           (marked ? "Marker\n" : "") +
                           "Regiones de salida: 0\n"
                           "Crear la LUT\n");
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(MergeSpots, GradientTwoRegions) {
    // A = 1 (marked) and B = 2; A's boundary pixel has gradient a, B's b. The lower side is
    // merged (B's, scanned first, on ties); A's leaf is a spot when a > 0, the root never.
    const QelImage<QelLong> labels = Image<QelLong>(4, 1, 1, {1, 1, 2, 2});
    // merge is the trace text for the chosen edge and the regions it joins, and spot says whether
    // A's pixels carry 1.
    struct Case {
        double a, b;
        std::string merge;
        bool spot;
    } cases[] = {
        {3, 5, "[Edge 2:2]\nRegiones a unir: [Region:1] [Region:2]\n", true},
        {5, 5, "[Edge 1:1]\nRegiones a unir: [Region:2] [Region:1]\n", true},
        {0, 5, "[Edge 2:2]\nRegiones a unir: [Region:1] [Region:2]\n", false},
    };
    // Gradient pixels {9, a, b, 9}: pixel 1 is A's boundary and pixel 2 is B's, so the two edge
    // means are a and b. On the 5/5 tie the trace lists Region 2 first.
    for (const Case& c : cases) {
        std::string out;
        const QelImage<QelLong> spots = Gradient(labels, {9, c.a, c.b, 9}, {1}, &out);
        // A spot prints "SET 1=1" after the LUT line, and no spot prints no SET line.
        const QelLong v = c.spot ? 1 : 0;
        EXPECT_EQ(Read(spots), (Pixels<QelLong>{v, v, 0, 0}));
        EXPECT_EQ(out, GradientHead(3) +
                           "Edge no encontrado: Crear uno nuevo\n"
                           "Edge no encontrado: Crear uno nuevo\n"
                           "Calcular los gradientes medios de los edges\n"
                           "Union de regiones\n"
                           "Se ha encontrado un edge: " +
                           c.merge +
                           "Crear la lista de regiones vecinas a la union\n"
                           "Regiones vecinas: 0\n"
                           "Generar la lista de los edges de las regiones a unir \n"
                           "Lista de los edges de las regiones a unir: 0\n"
                           "Eliminar las regiones a unir\n"
                           "Completar los datos del arbol\n"
                           "Seleccionar las regiones\n"
                           "Marker\n"
                           "Regiones de salida: " +
                           (c.spot ? "1\nCrear la LUT\nSET 1=1\n" : "0\nCrear la LUT\n"));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

// With no region marked, no region becomes a spot, even with distinct gradients.
TEST_F(MergeSpots, GradientWithoutMarkersHasNoSpot) {
    const QelImage<QelLong> labels = Image<QelLong>(6, 1, 1, {1, 1, 2, 2, 3, 3});
    EXPECT_EQ(Read(Gradient(labels, {0, 4, 2, 7, 1, 0}, {})), Pixels<QelLong>(6, 0));
}

TEST_F(MergeSpots, GradientPixelTouchingThreeRegionsStaysOnTheUnionsBoundary) {
    // Region 1's pixels see {2, 3}, the first pixels of 2 and 3 see {1, 3} and {1, 2}: once 2
    // and 3 are one (their {3} and {2} edges are the only edges), those two pixels make the
    // union's edge {1} (mean 4, below 1's 5, so the union's side is merged next).
    const QelImage<QelLong> labels = Image<QelLong>(5, 2, 1,
                                                    {1, 1, 2, 2, 2,  //
                                                     1, 1, 3, 3, 3});
    // Only region 2 is marked, yet both 2 and 3 carry spot 1. The second merge joins their union,
    // printed as Region -1, with region 1.
    std::string out;
    const QelImage<QelLong> spots = Gradient(labels,
                                             {0, 5, 4, 1, 1,  //
                                              0, 5, 4, 2, 2},
                                             {2}, &out);
    EXPECT_EQ(Read(spots), (Pixels<QelLong>{0, 0, 1, 1, 1, 0, 0, 1, 1, 1}));
    // Five "Edge no encontrado" lines are expected before the means are computed.
    const std::string found = "Edge no encontrado: Crear uno nuevo\n";
    EXPECT_EQ(out, GradientHead(4) + found + found + found + found + found +
                       "Calcular los gradientes medios de los edges\n"
                       "Union de regiones\n"
                       "Se ha encontrado un edge: [Edge 3:3]\n"
                       "Regiones a unir: [Region:2] [Region:3]\n"
                       "Crear la lista de regiones vecinas a la union\n"
                       "Regiones vecinas: 1\n"
                       "Generar la lista de los edges de las regiones a unir \n"
                       "Lista de los edges de las regiones a unir: 2\n"
                       "Eliminar las regiones a unir\n"
                       "Se ha encontrado un edge: [Edge 1:1]\n"
                       "Regiones a unir: [Region:-1] [Region:1]\n"
                       "Crear la lista de regiones vecinas a la union\n"
                       "Regiones vecinas: 0\n"
                       "Generar la lista de los edges de las regiones a unir \n"
                       "Lista de los edges de las regiones a unir: 0\n"
                       "Eliminar las regiones a unir\n"
                       "Completar los datos del arbol\n"
                       "Seleccionar las regiones\n"
                       "Marker\n"
                       "Regiones de salida: 1\n"
                       "Crear la LUT\n"
                       "SET 2=1\n"
                       "SET 3=1\n");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Both ---------------------------------------------------------------------------------------

TEST_F(MergeSpots, ImagesMustCoverTheLabels) {
    // The labels span x 1..3 and y 1..2 because their origin is (1, 1).
    const QelImage<QelLong> labels = Image<QelLong>(3, 2, 1, Pixels<QelLong>(6, 1), 1, 1);
    // inside equals the label box, cut stops at y 1, shifted stops at x 2, and wide holds
    // everything. So only inside and wide cover the labels.
    const QelRect inside{1, 1, 0, 0, 3, 2, 0, 0}, cut{1, 1, 0, 0, 3, 1, 0, 0},
        shifted{0, 1, 0, 0, 2, 2, 0, 0}, wide{0, 0, 0, 0, 9, 9, 0, 0};
    const std::string bright = "QelWSHBrightSpots: The images do not cover the labels' region";
    const std::string gradient = "QelWSHGradientSpots: The images do not cover the labels' region";
    // All 16 pairs are tried. Either image failing to cover the labels makes both calls throw,
    // each with its own message.
    for (const QelRect& a : {inside, cut, shifted, wide}) {
        for (const QelRect& b : {inside, cut, shifted, wide}) {
            const auto holds = [](const QelRect& r) {
                return r.BeginX <= 1 && r.BeginY <= 1 && r.EndX >= 3 && r.EndY >= 2;
            };
            const bool covered = holds(a) && holds(b);
            const auto runBright = [&] {
                kvtest::StdoutOf([&] {
                    QelWSHBrightSpots(labels, QelImage<QelByte>(a, 1, QelByte{1}),
                                      QelImage<QelLong>(b, 1, QelLong{1}), 0);
                });
            };
            const auto runGradient = [&] {
                kvtest::StdoutOf([&] {
                    QelWSHGradientSpots(labels, QelImage<QelReal>(a, 1, 1.0),
                                        QelImage<QelBool>(b, 1, false));
                });
            };
            // ThrownMessage gives "(nothing thrown)" when the call returns normally.
            EXPECT_EQ(ThrownMessage(runBright), covered ? "(nothing thrown)" : bright);
            EXPECT_EQ(ThrownMessage(runGradient), covered ? "(nothing thrown)" : gradient);
        }
    }
    // A default-built label image is empty. Both calls fail in QelMax before any coverage check,
    // with empty images for the other arguments.
    const QelImage<QelLong> empty;
    EXPECT_EQ(ThrownMessage([&] { QelWSHBrightSpots(empty, {}, {}, 0); }),
              "QelMax:Valor indefinido por imagen vacia");
    EXPECT_EQ(ThrownMessage([&] { QelWSHGradientSpots(empty, {}, {}); }),
              "QelMax:Valor indefinido por imagen vacia");
}

TEST_F(MergeSpots, BadLabelsAreReportedAndLeftOut) {
    // A 0 pixel and a label (2) without pixels: reported by the bright spots, and neither takes
    // part; the result is that of regions 1 and 3 alone.
    const QelImage<QelLong> labels = Image<QelLong>(4, 2, 1, {1, 1, 3, 3, 0, 1, 3, 3});
    const Pixels<QelByte> grey{200, 200, 100, 100, 0, 200, 100, 100};
    EXPECT_EQ(Read(Bright(labels, grey, {0, 10, 50, 0, 0, 10, 50, 0}, 5)),
              (Pixels<QelLong>{1, 1, 0, 0, 0, 1, 0, 0}));
    // The bright run reports first the 0 pixel, then region 2's zero area. The expected spots are
    // those of regions 1 and 3 alone.
    EXPECT_EQ(Conditions(boxes), (std::vector<std::string>{"*pLab>0 && *pLab<labelReg.GetLength()",
                                                           "pRegion->m_Area!=0"}));
    // Clearing the reports lets the gradient run's conditions be checked on their own.
    boxes.Clear();
    // Region 1 (marked) has the weaker side; only the 0 pixel is reported.
    EXPECT_EQ(Read(Gradient(labels, {0, 4, 6, 0, 0, 4, 6, 0}, {1})),
              (Pixels<QelLong>{1, 1, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(Conditions(boxes),
              (std::vector<std::string>{"*pLab>0 && *pLab<labelReg.GetLength()"}));
}

// Each pixel the label (1..n) of its nearest seed (n distinct ones), the lower label on ties.
QelImage<QelLong> Voronoi(int w, int h, int n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::pair<int, int>> seeds;
    std::set<std::pair<int, int>> taken;
    while (static_cast<int>(seeds.size()) < n) {
        const std::pair<int, int> p{static_cast<int>(random() % w), static_cast<int>(random() % h)};
        if (taken.insert(p).second) seeds.push_back(p);
    }
    Pixels<QelLong> l;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int best = 0;
            // -1 marks "no seed seen yet" for the squared-distance comparison.
            long bestD = -1;
            for (int k = 0; k < n; ++k) {
                const long dx = x - seeds[k].first, dy = y - seeds[k].second;
                const long d = dx * dx + dy * dy;
                // The strict less-than keeps the earlier seed on equal distances. That gives the
                // lower label, since seed k becomes label k + 1.
                if (bestD < 0 || d < bestD) {
                    bestD = d;
                    best = k;
                }
            }
            l.push_back(best + 1);
        }
    return Image<QelLong>(w, h, 1, l);
}

// Every region carries one number, the numbers are 1..k (each used), and each spot is
// 8-connected.
void ExpectSpotsOfRegions(const QelImage<QelLong>& labels, const QelImage<QelLong>& spots) {
    const QelRect b = labels.GetRoD().Rect();
    const int w = b.EndX - b.BeginX + 1, h = b.EndY - b.BeginY + 1;
    const Pixels<QelLong> l = Read(labels), s = Read(spots);
    ASSERT_EQ(l.size(), s.size());
    std::map<QelLong, QelLong> of;
    QelLong k = 0;
    for (std::size_t i = 0; i < l.size(); ++i) {
        const auto [at, added] = of.insert({l[i], s[i]});
        EXPECT_EQ(at->second, s[i]) << "region " << l[i];
        EXPECT_GE(s[i], 0);
        k = std::max(k, s[i]);
    }
    // pixels[v] counts the pixels carrying spot v; index 0 counts pixels outside any spot.
    std::vector<int> pixels(static_cast<std::size_t>(k) + 1, 0);
    for (QelLong v : s) ++pixels[static_cast<std::size_t>(v)];
    for (QelLong v = 1; v <= k; ++v) {
        EXPECT_GT(pixels[static_cast<std::size_t>(v)], 0) << v;
        // Flood the spot from its first pixel.
        std::vector<char> seen(s.size(), 0);
        std::vector<int> stack;
        // The loop stops at the first pixel of spot v, because the stack is no longer empty.
        for (std::size_t i = 0; i < s.size() && stack.empty(); ++i)
            if (s[i] == v) stack.push_back(static_cast<int>(i));
        int reached = 0;
        seen[static_cast<std::size_t>(stack[0])] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++reached;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    // i is a raster index into the w-wide box, so i % w and i / w give its column
                    // and row.
                    const int x = i % w + dx, y = i / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h) continue;
                    const std::size_t j = static_cast<std::size_t>(y * w + x);
                    if (s[j] == v && !seen[j]) {
                        seen[j] = 1;
                        stack.push_back(static_cast<int>(j));
                    }
                }
        }
        // The flood reaching every pixel of spot v means the spot is one 8-connected piece.
        EXPECT_EQ(reached, pixels[static_cast<std::size_t>(v)]) << "spot " << v;
    }
}

TEST_F(MergeSpots, RandomPartitions) {
    for (unsigned seed : {1u, 2u, 3u}) {
        // 60 x 40 pixels split among 80 regions, so regionGrey has 81 slots indexed by labels
        // 1..80.
        const QelImage<QelLong> labels = Voronoi(60, 40, 80, seed);
        const Pixels<QelLong> l = Read(labels);
        // Grey by region, gradient by pixel.
        std::mt19937 random(seed + 100);
        std::vector<int> regionGrey(81);
        for (int& g : regionGrey) g = static_cast<int>(random() % 256);
        Pixels<QelByte> grey;
        Pixels<QelLong> longGradient;
        Pixels<QelReal> gradient;
        for (QelLong v : l) {
            grey.push_back(static_cast<QelByte>(regionGrey[static_cast<std::size_t>(v)]));
            longGradient.push_back(static_cast<QelLong>(random() % 100));
            gradient.push_back(static_cast<double>(random() % 1000) / 7);
        }
        std::vector<QelLong> marked;
        // Labels 1, 4, ..., 79 are marked, which makes 27 markers.
        for (QelLong v = 1; v <= 80; v += 3) marked.push_back(v);

        std::string first, second;
        const QelImage<QelLong> bright = Bright(labels, grey, longGradient, 3, &first);
        ExpectSpotsOfRegions(labels, bright);
        // A second run on the same input must give the same spots and the same trace, so the
        // result must not depend on state left by an earlier call.
        EXPECT_EQ(Read(Bright(labels, grey, longGradient, 3, &second)), Read(bright));
        EXPECT_EQ(second, first);

        const QelImage<QelLong> spots = Gradient(labels, gradient, marked, &first);
        ExpectSpotsOfRegions(labels, spots);
        EXPECT_EQ(Read(Gradient(labels, gradient, marked, &second)), Read(spots));
        EXPECT_EQ(second, first);
        // Some spots, but not every region a spot.
        const Pixels<QelLong> b = Read(bright), g = Read(spots);
        EXPECT_GT(*std::max_element(b.begin(), b.end()), 0) << seed;
        EXPECT_GT(*std::max_element(g.begin(), g.end()), 0) << seed;
        // At least one bright pixel has no spot, so the threshold of 3 does not make every region
        // a spot.
        EXPECT_NE(std::count(b.begin(), b.end(), 0), 0) << seed;
    }
    // None of the six runs on well-formed partitions reported a condition.
    EXPECT_EQ(Conditions(boxes), std::vector<std::string>{});
}

TEST_F(MergeSpots, ShortCutsGiveTheResultsOfTheFullWalks) {
    // Few grey and gradient levels, so that plateaus and ties abound; the gradient spots also
    // with a boundary pixel that is not a number (whose edges have no place in the index).
    for (unsigned seed : {7u, 8u, 9u, 10u}) {
        const QelImage<QelLong> labels = Voronoi(50, 40, 150, seed);
        const QelRect box = labels.GetRoD().Rect();
        std::mt19937 random(seed);
        std::vector<int> regionGrey(151);
        // Grey levels are only 0, 20, 40 and 60, and gradients only 0 to 2.
        for (int& g : regionGrey) g = static_cast<int>(random() % 4) * 20;
        Pixels<QelByte> grey;
        Pixels<QelLong> longGradient;
        Pixels<QelReal> gradient;
        for (QelLong v : Read(labels)) {
            grey.push_back(static_cast<QelByte>(regionGrey[static_cast<std::size_t>(v)]));
            longGradient.push_back(static_cast<QelLong>(random() % 3));
            gradient.push_back(static_cast<double>(random() % 3));
        }
        // With seed 10, every 97th gradient pixel is NaN.
        if (seed == 10u)
            for (std::size_t i = 0; i < gradient.size(); i += 97) gradient[i] = qel_test::NaN;
        const QelImage<QelByte> image = Image<QelByte>(box, 1, grey);
        const QelImage<QelLong> g1 = Image<QelLong>(box, 1, longGradient);
        const QelImage<QelReal> g2 = Image<QelReal>(box, 1, gradient);
        const QelImage<QelBool> marks = Marks(labels, {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144});
        std::string firstOut;
        Pixels<QelLong> firstBright, firstSpots;
        // The first pass, walk false, stores the trace and spots. The second pass, walk true, must
        // reproduce them exactly.
        for (bool walk : {false, true}) {
            QelImage<QelLong> bright, spots;
            const std::string out = kvtest::StdoutOf([&] {
                bright = detail::BrightSpots(labels, image, g1, 0.5, walk);
                spots = detail::GradientSpots(labels, g2, marks, walk);
            });
            if (!walk) {
                firstOut = out;
                firstBright = Read(bright);
                firstSpots = Read(spots);
                continue;
            }
            EXPECT_EQ(out, firstOut) << seed;
            EXPECT_EQ(Read(bright), firstBright) << seed;
            EXPECT_EQ(Read(spots), firstSpots) << seed;
            // These checks make sure the comparison is not between two results that are all zero.
            EXPECT_GT(*std::max_element(firstBright.begin(), firstBright.end()), 0) << seed;
            EXPECT_GT(*std::max_element(firstSpots.begin(), firstSpots.end()), 0) << seed;
        }
    }
    EXPECT_EQ(Conditions(boxes), std::vector<std::string>{});
}

TEST_F(MergeSpots, ARefusedAllocationLeavesNothingBehind) {
    const QelImage<QelLong> labels = Voronoi(30, 20, 25, 4);
    const QelRect box = labels.GetRoD().Rect();
    Pixels<QelByte> grey;
    Pixels<QelLong> longGradient;
    Pixels<QelReal> gradient;
    for (QelLong v : Read(labels)) {
        grey.push_back(static_cast<QelByte>(v * 37 % 256));
        longGradient.push_back(v % 5);
        gradient.push_back(v % 3);
    }
    const QelImage<QelByte> image = Image<QelByte>(box, 1, grey);
    const QelImage<QelLong> g1 = Image<QelLong>(box, 1, longGradient);
    const QelImage<QelReal> g2 = Image<QelReal>(box, 1, gradient);
    const QelImage<QelBool> marks = Marks(labels, {1, 4, 9, 16});
    // Each call is first run with nothing refused to count its allocations, then once per
    // allocation with that one refused.
    const std::function<void()> calls[] = {
        [&] { QelWSHBrightSpots(labels, image, g1, 1); },
        [&] { QelWSHGradientSpots(labels, g2, marks); },
    };
    for (const auto& call : calls) {
        int all = 0;
        {
            // The counting collector's scope ends before the refusing runs begin.
            FailingCollector count(0);
            kvtest::StdoutOf(call);
            all = FailingCollector::Calls();
        }
        // More than three allocations, so the refusals cover several steps.
        EXPECT_GT(all, 3);
        const std::size_t before = KvGetMemSz();
        for (int k = 1; k <= all; ++k) {
            {
                FailingCollector refuse(k);
                EXPECT_EQ(ThrownMessage([&] { kvtest::StdoutOf(call); }),
                          "allocation " + std::to_string(k) + " refused");
            }
            // After each refused allocation and the exception it causes, the tracked memory size
            // must equal its size before the runs.
            ASSERT_EQ(KvGetMemSz(), before) << "refused at " << k;
        }
    }
}

TEST_F(MergeSpots, GrowthChainsAreWalkedWithoutRecursion) {
    // n regions of two pixels in a row. Bright: region 1 the only maximum, the others grow one
    // by one onto its tree. Gradient: the gradient rises along the row, so each union takes the
    // next region.
    const int n = 5000;
    Pixels<QelLong> l;
    Pixels<QelByte> grey;
    Pixels<QelLong> longGradient;
    Pixels<QelReal> gradient;
    for (int x = 0; x < 2 * n; ++x) {
        l.push_back(x / 2 + 1);
        grey.push_back(x < 2 ? 200 : 100);
        longGradient.push_back(x < 2 ? 5 : 1);
        gradient.push_back(x);
    }
    const QelImage<QelLong> labels = Image<QelLong>(2 * n, 1, 1, l);
    const QelImage<QelByte> image = Image<QelByte>(2 * n, 1, 1, grey);
    const QelImage<QelLong> g1 = Image<QelLong>(2 * n, 1, 1, longGradient);
    const QelImage<QelReal> g2 = Image<QelReal>(2 * n, 1, 1, gradient);
    QelImage<QelLong> bright, spots;
    const std::string out = kvtest::StdoutOf([&] {
        // The calls run on a small stack, so the growth chains must be walked without deep
        // recursion.
        spot_test::OnSmallStack([&] {
            bright = QelWSHBrightSpots(labels, image, g1, 0);
            spots = QelWSHGradientSpots(labels, g2, Marks(labels, {1}));
        });
    });
    // Bright: the leaf {1} (boundary gradient 5) is the spot; every union above it has 1.
    // Gradient: the unions' values rise up the chain, so the highest one below the root (all
    // regions but the last) is the spot.
    const Pixels<QelLong> b = Read(bright);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], 1);
    // Exactly two pixels, region 1's, carry a bright spot.
    EXPECT_EQ(std::count(b.begin(), b.end(), 1), 2);
    const Pixels<QelLong> s = Read(spots);
    EXPECT_EQ(s[0], 1);
    // Pixel 2n - 3 belongs to region n - 1 and pixel 2n - 1 to region n. So every region but the
    // last lies in the spot.
    EXPECT_EQ(s[2 * n - 3], 1);
    EXPECT_EQ(s[2 * n - 1], 0);
    EXPECT_NE(out.find("Regiones de salida: 1\n"), std::string::npos);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(MergeSpotsDeathTest, TheLargestLabelEndsInOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map more than the limit leaves";
#endif
    // The largest label is 2147483647, the largest 32-bit signed value. The table is sized from
    // the largest label, so each merge must end the process through ExitByOutOfMemory with exit
    // code 3.
    const QelImage<QelLong> labels = Image<QelLong>(3, 1, 1, {1, 2, 2147483647});
    const QelImage<QelByte> image(labels.GetRoD(), 1, QelByte{0});
    const QelImage<QelLong> gradient(labels.GetRoD(), 1, QelLong{0});
    const QelImage<QelReal> realGradient(labels.GetRoD(), 1, 0.0);
    const QelImage<QelBool> markers(labels.GetRoD(), 1, false);
    // which selects the bright merge (0) or the gradient merge (1), each in its own death test.
    for (int which = 0; which < 2; ++which)
        EXPECT_EXIT(spot_test::ExitByOutOfMemory([&] {
                        kvtest::StdoutOf([&] {
                            if (which == 0)
                                QelWSHBrightSpots(labels, image, gradient, 0);
                            else
                                QelWSHGradientSpots(labels, realGradient, markers);
                        });
                    }),
                    testing::ExitedWithCode(3), "")
            << which;
}

}  // namespace
