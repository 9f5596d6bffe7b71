/*
 * Draws off-screen into a picture, then puts that picture on the target. The store is the first
 * base class, so its picture and painter are built and begun before KvPainterDC's constructor
 * takes the painter. The destructor ends painting and copies the picture back at the area's
 * top-left corner. It does this through the target's painter when the target is a KvPainterDC, and
 * otherwise as a top-down 24-bit DIB.
 */
#include "services/gui/memdc.h"

#include "services/kernel/exception.h"
#include "services/platform/box.h"

namespace {

CRect AreaOf(CDC* target, const CRect* rect) {
    if (rect != nullptr) return *rect;
    CRect clip;
    target->GetClipBox(&clip);
    return clip;
}

QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

}  // namespace

namespace detail {

MemDCStore::MemDCStore(CDC* target, const CRect* rect) : area(AreaOf(target, rect)) {
    area.NormalizeRect();
    if (!area.IsRectEmpty()) {
        image = QImage(area.Width(), area.Height(), QImage::Format_RGB32);
        if (image.isNull()) KvMessageBox("Error creando el CreateCompatibleDC", MB_OK);
    }
    if (image.isNull()) {
        // A one-pixel sink keeps the painter active, so drawing calls still have a device when the
        // picture could not be made.
        sink = QImage(1, 1, QImage::Format_RGB32);
        painter.begin(&sink);
        return;
    }
    image.fill(ToQColor(target->GetBkColor()));
    painter.begin(&image);
    // Drawing uses the target's coordinates: the area's top-left corner is the picture's origin.
    painter.translate(-area.left, -area.top);
}

}  // namespace detail

CMemDC::CMemDC(CDC* target, const CRect* rect)
    : detail::MemDCStore(target, rect), KvPainterDC(painter), m_Target(target) {
    SetBkColor(target->GetBkColor());
}

CMemDC::~CMemDC() {
    painter.end();
    if (image.isNull()) return;
    if (auto* dc = dynamic_cast<KvPainterDC*>(m_Target); dc != nullptr) {
        QPainter& out = dc->Painter();
        out.save();
        // Source mode replaces the target's pixels with the picture's instead of blending them.
        out.setCompositionMode(QPainter::CompositionMode_Source);
        out.drawImage(area.left, area.top, image);
        out.restore();
        return;
    }
    // Another kind of device context: through its own device-independent-bitmap call.
    const QImage rgb = image.convertToFormat(QImage::Format_BGR888);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = rgb.width();
    // A negative height makes the DIB top-down, which is the row order of the QImage.
    bmi.bmiHeader.biHeight = -rgb.height();
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // Rows of a DIB are padded to four bytes, as QImage pads its own.
    m_Target->SetDIBitsToDevice(area.left, area.top, rgb.width(), rgb.height(), 0, 0, 0,
                                rgb.height(), rgb.constBits(), &bmi, DIB_RGB_COLORS);
}
