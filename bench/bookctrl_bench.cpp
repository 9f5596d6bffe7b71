// Painting the display-book control beside the page's own drawing: a 1000 x 800 control showing
// a page with a 2048 x 2048 colour background image and 10,000 elements (lines, rectangles,
// ellipses and markers), fitted to the window. BM_BookCtrlPaint is one whole paint of the
// control (off-screen drawing, one copy to the target); BM_BookPageDraw is the page's Draw into
// a QImage of the client size with the same transform. Both on the calling thread, offscreen.
#if KV_BENCH_GUI
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <random>

#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/kvgraphbookctrl.h"
#include "services/gui/painter_dc.h"

namespace {

struct Scene {
    std::unique_ptr<QApplication> app;
    KvGraphBook book;
    std::unique_ptr<KvGraphBookCtrl> ctrl;

    Scene() {
        if (QCoreApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "KvBench";
            static char* argv[] = {name, nullptr};
            app = std::make_unique<QApplication>(argc, argv);
        }
        auto* image = new KvImage("background", 2048, 2048, 3);
        for (int y = 0; y < 2048; ++y)
            for (int x = 0; x < 2048; ++x)
                image->SetPixel(x, y, RGB(x & 255, y & 255, (x ^ y) & 255));
        KvGraphPage* page = book.NewPage("bench", image, true);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> at(0, 2048);
        std::uniform_real_distribution<double> size(2, 40);
        const KvGLineStyle pen(RGB(255, 0, 0), 1, PS_SOLID);
        for (int i = 0; i < 10000; ++i) {
            const double x = at(rng), y = at(rng), s = size(rng);
            switch (i % 4) {
                case 0:
                    page->PushBack(new KvGELine(x, y, x + s, y + s * 0.5, pen));
                    break;
                case 1:
                    page->PushBack(new KvGERect(x, y, x + s, y + s, pen, KvGFillStyle::Null));
                    break;
                case 2:
                    page->PushBack(new KvGEEllipse(x, y, x + s, y + s, pen, KvGFillStyle::Null));
                    break;
                default:
                    page->PushBack(new KvGEMarker(x, y));
                    break;
            }
        }
        ctrl = std::make_unique<KvGraphBookCtrl>();
        ctrl->resize(1000, 800);
        ctrl->Show(book);
        ctrl->ZoomToWindow(0);
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_BookCtrlPaint(benchmark::State& state) {
    Scene& scene = TheScene();
    QImage target(1000, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        scene.ctrl->Invalidate();
        scene.ctrl->render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BookCtrlPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BookPageDraw(benchmark::State& state) {
    Scene& scene = TheScene();
    QImage target(1000, 800, QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter painter(&target);
        KvPainterDC dc(painter);
        KvGraphContext ctx{nullptr, &dc, &scene.ctrl->GetViewTransform(), &scene.book};
        scene.book.GetFirstPage()->Draw(ctx);
        painter.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_BookPageDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
#endif
