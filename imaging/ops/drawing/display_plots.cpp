// The plot functions of display.h: image rows as curves, two-channel fields as arrows and
// lists of points as crosses, each in a display book of its own.
#include <memory>
#include <vector>

#include "imaging/ops/drawing/display.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/exception.h"

namespace {

// A book with y down and one page "Graph" over the converted background image.
std::unique_ptr<KvGraphBook> BookOver(const QelGenericImage& background, KvGraphPage*& page) {
    auto book = std::make_unique<KvGraphBook>(false);
    std::unique_ptr<KvImage> k(QelImageToKvImage(background));
    page = book->NewPage("Graph", k.get(), true, false);
    k.release();  // the page's now
    return book;
}

// Calls the worker with the image as its own pixel type. Complex images are refused; float and
// pointer images fail a consistency check and the worker is not called.
template <class Worker>
void ByPlotType(const QelGenericImage& image, Worker worker) {
    switch (image.GetPixelType()) {
        case QelPixelType::Bool:
            return worker(QelImage<QelBool>(image));
        case QelPixelType::Byte:
            return worker(QelImage<QelByte>(image));
        case QelPixelType::Short:
            return worker(QelImage<QelShort>(image));
        case QelPixelType::Long:
            return worker(QelImage<QelLong>(image));
        case QelPixelType::Real:
            return worker(QelImage<QelReal>(image));
        case QelPixelType::Complex:
            throw KvException("No se puede dibujar la gráfica de una imagen complex");
        default:
            KvVerifyFun("0", "display", __LINE__, nullptr);
    }
}

}  // namespace

template <class T>
void QelPlotImageRows(KvGraphPage* page, const QelImage<T>& image) {
    const int channels = image.GetCSz();
    if (channels != 1 && channels != 2)
        throw KvException("Sólo se puede dibujar la gráfica de imágenes con uno o dos canales");
    const QelRoDRef& rod = image.GetRoD();
    const int bx = rod.BeginX(), ex = rod.EndX();
    if (ex < bx) return;
    std::vector<KvPoint> points(static_cast<std::size_t>(std::int64_t(ex) - bx + 1));
    int k = 0;
    for (std::int64_t y64 = rod.BeginY(); y64 <= rod.EndY(); ++y64, ++k) {
        const int y = static_cast<int>(y64);
        // Read through the checked access: a region that is not defined at z = t = 0 (or not
        // along the whole row) is refused by the image's own message.
        for (std::size_t i = 0; i < points.size(); ++i) {
            const int x = bx + static_cast<int>(i);
            if (channels == 1)
                points[i] = {static_cast<double>(x),
                             static_cast<double>(image.GetPixel(x, y, 0, 0, 0))};
            else {  // channel 0 read first, so its refusal is the one reported
                const double px = static_cast<double>(image.GetPixel(x, y, 0, 0, 0));
                points[i] = {px, static_cast<double>(image.GetPixel(x, y, 0, 0, 1))};
            }
        }
        page->PlotXY(points.data(), static_cast<int>(points.size()), QelPlotLineStyle(k),
                     KvGMarkerStyle::Null);
    }
}

template <class T>
void QelPlotVectorArrows(KvGraphPage* page, const QelImage<T>& field, int step) {
    if (field.GetCSz() != 2)
        throw KvException("Sólo se puede dibujar un campo de vectores de imágenes con dos canales");
    // A step below 1 would never leave the sampling loops.
    if (step < 1) throw KvException("QelPlotVectorField: el paso ha de ser mayor que cero");
    static constexpr KvGLineStyle Arrow(0x0000FF, 1, 0);
    const QelRoDRef& rod = field.GetRoD();
    const std::int64_t h = step / 2;
    for (std::int64_t y = rod.BeginY() + h; y < rod.EndY(); y += step)
        for (std::int64_t x = rod.BeginX() + h; x < rod.EndX(); x += step) {
            const int xi = static_cast<int>(x), yi = static_cast<int>(y);
            if (!rod.InP(xi, yi, 0, 0)) continue;
            const double dx = static_cast<double>(field(xi, yi, 0, 0, 0));
            const double dy = static_cast<double>(field(xi, yi, 0, 0, 1));
            if (dx == 0 && dy == 0) continue;
            page->PushBack(KvGELine(x, y, x + dx, y + dy, Arrow, false, true));
        }
}

#define QEL_PLOT_WORKERS(T)                                              \
    template void QelPlotImageRows<T>(KvGraphPage*, const QelImage<T>&); \
    template void QelPlotVectorArrows<T>(KvGraphPage*, const QelImage<T>&, int)
QEL_PLOT_WORKERS(QelBool);
QEL_PLOT_WORKERS(QelByte);
QEL_PLOT_WORKERS(QelShort);
QEL_PLOT_WORKERS(QelLong);
QEL_PLOT_WORKERS(QelReal);

void QelPlot(const char* title, const QelGenericImage& image) {
    auto book = std::make_unique<KvGraphBook>(true);
    KvGraphPage* page = book->NewPage("Graph", nullptr, false, true);
    ByPlotType(image, [&](const auto& typed) { QelPlotImageRows(page, typed); });
    detail::ShowBookDetached(std::move(book), title, title, -1, -1, -1, -1, true, false);
}

void QelPlot(const QelGenericImage& image) {
    QelPlot("Default plot", image);
}

void QelPlotVectorField(const char* title, const QelGenericImage& background,
                        const QelGenericImage& field, int step) {
    KvGraphPage* page = nullptr;
    auto book = BookOver(background, page);
    ByPlotType(field, [&](const auto& typed) { QelPlotVectorArrows(page, typed, step); });
    detail::ShowBookDetached(std::move(book), title, title, -1, -1, -1, -1, false, true);
}

void QelPlotVectorField(const QelGenericImage& background, const QelGenericImage& field, int step) {
    QelPlotVectorField("Default VectorField", background, field, step);
}

void QelPlotPoints(const char* title, const QelGenericImage& background,
                   const QelImage<QelReal>& points) {
    KvGraphPage* page = nullptr;
    auto book = BookOver(background, page);
    static constexpr KvGMarkerStyle Cross(KvGMarkerStyle::Cross, 2, KvGLineStyle(0x00FF00, 1, 0));
    const QelRoDRef& rod = points.GetRoD();
    for (std::int64_t i = rod.BeginX(); i <= rod.EndX(); ++i) {
        // Checked reads: a row not defined at y = z = t = 0 or a single channel is refused.
        const int x = static_cast<int>(i);
        const double px = points.GetPixel(x, 0, 0, 0, 0);  // channel 0 first
        const double py = points.GetPixel(x, 0, 0, 0, 1);
        page->PushBack(KvGEMarker(px, py, Cross));
    }
    detail::ShowBookDetached(std::move(book), title, title, -1, -1, -1, -1, false, true);
}

void QelPlotPoints(const QelGenericImage& background, const QelImage<QelReal>& points) {
    QelPlotPoints("Default Points", background, points);
}
