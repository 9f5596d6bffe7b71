// Screenshots of libKvbaseGui's widgets for review (scripts/screenshots-gui): a display book
// with every element kind and a selected rectangle and ellipse, a rectangle tracker in the
// middle of a drag, a mask in the middle of a stroke and with its brush cursor, and a value list
// with an open edit box. Writes PNGs to the folder given.
#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>

#include "services/book/kvgraphbookimage.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/gui/kvgraphbookctrl.h"
#include "services/gui/valuelistctrl.h"

namespace {

// World units: the page is 512 x 384, so a 640 x 480 window shows it at about 1:1.
KvGraphBook* DemoBook() {
    constexpr double S = 8;
    auto* book = new KvGraphBook;
    auto* image = new KvImage("gradient", 512, 384, 3);
    for (int y = 0; y < 384; ++y)
        for (int x = 0; x < 512; ++x) image->SetPixel(x, y, RGB(200 + x / 16, 200 + y / 8, 230));
    KvGraphPage* page = book->NewPage("demo", image, true, true);
    page->SetBackgroundColor(RGB(240, 240, 240));
    const KvGLineStyle red(RGB(200, 0, 0), 1, PS_SOLID);
    const KvGLineStyle blue(RGB(0, 0, 200), 2, PS_SOLID);
    page->PushBack(new KvGELine(2 * S, 2 * S, 20 * S, 10 * S, red, true, true));
    const KvPoint poly[] = {{24 * S, 2 * S}, {30 * S, 10 * S}, {36 * S, 3 * S}, {42 * S, 9 * S}};
    page->PushBack(new KvGEPolyLine(poly, 4, blue));
    const KvPoint tri[] = {{46 * S, 2 * S}, {60 * S, 2 * S}, {53 * S, 12 * S}};
    page->PushBack(
        new KvGEPolygon(tri, 3, red, KvGFillStyle(RGB(255, 200, 0), KvGFillStyle::Solid)));
    page->PushBack(new KvGERect(2 * S, 16 * S, 14 * S, 26 * S, blue, KvGFillStyle::Null));
    page->PushBack(new KvGEEllipse(18 * S, 16 * S, 30 * S, 26 * S, red, KvGFillStyle::Null));
    auto* rect = new KvGEERect(34 * S, 16 * S, 46 * S, 26 * S, blue, KvGFillStyle::Null);
    rect->SetSelected(true);
    page->PushBack(rect);
    auto* ellipse = new KvGEEEllipse(50 * S, 16 * S, 62 * S, 26 * S, red, KvGFillStyle::Null);
    ellipse->SetSelected(true);
    page->PushBack(ellipse);
    page->PushBack(new KvGEText(2 * S, 30 * S, "KvGEText\nsecond line"));
    for (int i = 0; i < 40; ++i) page->PushBack(new KvGEPixel(30 * S + i, 32 * S, RGB(0, 120, 0)));
    page->PushBack(new KvGEMarker(44 * S, 36 * S));
    page->PushBack(new KvGEEMarker(54 * S, 36 * S, KvGMarkerStyle(7, 20)));
    return book;
}

// A mask over a grey gradient: a stroke painted with the brush.
KvGraphBook* MaskBook() {
    auto* book = new KvGraphBook;
    auto* image = new KvImage("image", 160, 120, 3);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) image->SetPixel(x, y, RGB(60 + x, 60 + x, 60 + y));
    auto* mask = new KvImage("mask", 160, 120, 1);
    mask->SetPixels(0);
    auto* element = new KvGEEImageMask(0, 0, 160, 120, image, mask);
    element->SetBrushRadius(6, nullptr);
    element->SetTransparency(0.4, nullptr);
    book->NewPage("mask")->PushBack(element);
    return book;
}

void Send(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button,
          Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

void Save(QWidget& w, const QString& folder, const char* name) {
    const QString path = folder + "/" + name;
    if (!w.grab().save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else
        std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? argv[1] : "screenshots";
    QDir().mkpath(folder);

    KvGraphBookCtrl ctrl;
    ctrl.resize(640, 480);
    ctrl.Show(DemoBook(), true);
    ctrl.show();
    QApplication::processEvents();
    Save(ctrl, folder, "book.png");

    // A drag of the selected rectangle, photographed from inside the tracker's loop.
    const KvViewTransform& t = ctrl.GetViewTransform();
    const QPoint from(t.ApplyX(40 * 8, 21 * 8), t.ApplyY(40 * 8, 21 * 8));
    const QPoint to = from + QPoint(60, 50);
    QTimer::singleShot(0, [&] {
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(ctrl.mapToGlobal(to)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&ctrl, &move);
        Save(ctrl, folder, "tracker-drag.png");
        QApplication::postEvent(
            &ctrl,
            new QMouseEvent(QEvent::MouseButtonRelease, QPointF(to), QPointF(ctrl.mapToGlobal(to)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), QPointF(ctrl.mapToGlobal(from)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ctrl, &press);

    // The mask in the middle of a stroke, the brush cursor under the mouse.
    KvGraphBookCtrl maskCtrl;
    maskCtrl.resize(480, 360);
    maskCtrl.Show(MaskBook(), true);
    maskCtrl.show();
    QApplication::processEvents();
    Send(maskCtrl, QEvent::MouseButtonPress, QPoint(60, 80), Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 12; ++i)
        Send(maskCtrl, QEvent::MouseMove, QPoint(60 + 25 * i, 80 + (i % 4) * 30), Qt::NoButton,
             Qt::LeftButton);
    Save(maskCtrl, folder, "mask-stroke.png");
    Send(maskCtrl, QEvent::MouseButtonRelease, QPoint(360, 80), Qt::LeftButton, Qt::NoButton);
    // The element draws its brush cursor while the mouse only hovers.
    Send(maskCtrl, QEvent::MouseMove, QPoint(300, 250), Qt::NoButton, Qt::NoButton);
    Save(maskCtrl, folder, "mask-cursor.png");

    CValueListCtrl list;
    list.resize(320, 160);
    list.InsertColumn(0, "Parameter", Qt::AlignLeft, 120);
    list.InsertColumn(1, "Value", Qt::AlignLeft, 120);
    const char* names[] = {"Threshold", "Radius", "Iterations", "Gain"};
    const char* values[] = {"128", "3.5", "10", "1.25"};
    for (int r = 0; r < 4; ++r) {
        list.InsertItem(r, names[r]);
        list.SetItemText(r, 1, values[r]);
    }
    list.SetEditLabels(true);
    list.show();
    QApplication::setActiveWindow(&list);
    list.SetSelectedFocused(1);
    if (CListValueEdit* box = list.EditSubLabel(1, 1)) box->setText("4.75");
    QApplication::processEvents();
    Save(list, folder, "valuelist-edit.png");
    return 0;
}
