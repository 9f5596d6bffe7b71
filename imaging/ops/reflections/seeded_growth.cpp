/*
 * Computes the population contrast the variants measure with, and provides the growth engine's
 * debug helpers. These are a one-page graph book that ignores drawing until it is opened and hands
 * itself to a window when shown, coloured overlays of one label or of a growth state, and the
 * per-seed start line printed to standard output.
 */
#include "imaging/ops/reflections/seeded_growth.h"

#include <cmath>
#include <iostream>

#include "imaging/ops/arith/compare.h"
#include "imaging/ops/drawing/compose.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"

double QelPopulationContrast(double nA, double sA, double qA, double nB, double sB, double qB) {
    // An empty or NaN count on either side returns 0.0 before any division.
    if (nA == 0.0 || nB == 0.0 || std::isnan(nA) || std::isnan(nB)) return 0.0;
    // This is the population variance, qA/nA less the squared mean.
    const double varA = (nA * qA - sA * sA) / (nA * nA);
    const double varB = (nB * qB - sB * sB) / (nB * nB);
    // This is the mean of (a - b)² over all pairs. For A {0, 2} against B {4}: (4·1 + 2·16 −
    // 2·2·4)/2 = 10, varA is 1 and varB is 0, so the result is (10 − 0)·2/9 ≈ 2.22.
    const double d = (qA * nB + nA * qB - 2.0 * sA * sB) / (nA * nB);
    // The doubled variance of B only when strictly smaller (a tie or a NaN takes A's).
    const double least = 2.0 * varB < 2.0 * varA ? 2.0 * varB : 2.0 * varA;
    return (d - least) * nA * nB / ((nA + nB) * (nA + nB));
}

namespace detail::seeded_growth {

DebugBook::DebugBook() = default;
DebugBook::~DebugBook() = default;

void DebugBook::Open(const char* page) {
    // This replaces any earlier book and page with new ones.
    m_Book = std::make_unique<KvGraphBook>(true);
    m_Page = m_Book->NewPage(page, nullptr, false, true);
}

void DebugBook::Marker(double x, double y, int shape, int size, const KvGLineStyle& style) {
    // Each drawing call tests only m_Page, so it does nothing before Open and after Show.
    if (m_Page) m_Page->PushBack(KvGEMarker(x, y, KvGMarkerStyle(shape, size, style)));
}

void DebugBook::MarkerFirst(double x, double y, int shape, int size, COLORREF colour) {
    if (m_Page)
        m_Page->PushFront(
            KvGEMarker(x, y, KvGMarkerStyle(shape, size, KvGLineStyle(colour, 1, 0))));
}

void DebugBook::LineFirst(double x0, double y0, double x1, double y1, COLORREF colour) {
    if (m_Page)
        m_Page->PushFront(KvGELine(x0, y0, x1, y1, KvGLineStyle(colour, 1, 0), false, false));
}

void DebugBook::Line(double x0, double y0, double x1, double y1, COLORREF colour) {
    if (m_Page)
        m_Page->PushBack(KvGELine(x0, y0, x1, y1, KvGLineStyle(colour, 1, 0), false, false));
}

void DebugBook::Show(const char* title) {
    if (!m_Book) return;
    // The page is cleared first so that later drawing calls cannot reach the book once it has been
    // handed over.
    m_Page = nullptr;
    detail::ShowBookDetached(std::move(m_Book), title, title, -1, -1, -1, -1, false, false);
}

QelImage<QelByte> RegionView(const QelImage<QelByte>& img, const QelImage<QelLong>& labels,
                             QelLong label, const QelBasePoint<int>& seed) {
    QelImage<QelByte> view =
        QelOverlay<QelByte>(img, QelPointEqual<QelLong>(labels, label), 0, 255, 0);
    // The seed is painted after the green overlay, so it shows red in channels 0 to 2 even when it
    // carries the label.
    view(seed.x, seed.y, seed.z, seed.t, 0) = 255;
    view(seed.x, seed.y, seed.z, seed.t, 1) = 0;
    view(seed.x, seed.y, seed.z, seed.t, 2) = 0;
    return view;
}

QelImage<QelByte> StateView(const QelImage<QelByte>& img, const QelImage<QelLong>& snapshot,
                            QelLong green, QelLong yellow) {
    // The yellow overlay is applied last, so yellow wins where a cell matches both values.
    return QelOverlay<QelByte>(
        QelOverlay<QelByte>(img, QelPointEqual<QelLong>(snapshot, green), 0, 255, 0),
        QelPointEqual<QelLong>(snapshot, yellow), 255, 255, 0);
}

void PrintSeedStart(const QelBasePoint<int>& at, int grey) {
    // std::endl flushes the line at once.
    std::cout << "Extender max "
              << "(" << at.x << ", " << at.y << ", " << at.z << ", " << at.t << ")"
              << ": " << grey << std::endl;
}

}  // namespace detail::seeded_growth
