/*
 * Keeps a widget's last shown picture as a 32-bit RGB image, on which input handlers draw between
 * paints through one shared painter counted by its users. BeginPicturePaint opens the painter for
 * the first user and saves its state for each user; EndPicturePaint restores that state, ends the
 * painter with the last user and schedules a repaint. KvClientDC ties one such pair to its own
 * lifetime. PaintContent either shows the picture again or draws the content off-screen and stores
 * the result.
 */
#include "services/gui/picture_widget.h"

#include <algorithm>
#include <cstring>

#include "services/gui/memdc.h"

KvPictureWidget::KvPictureWidget(QWidget* parent) : QWidget(parent) {
    m_Picture = QImage(1, 1, QImage::Format_RGB32);
    m_Picture.fill(Qt::white);
}

KvPictureWidget::~KvPictureWidget() {
    if (m_Painter.isActive()) m_Painter.end();
}

void KvPictureWidget::EnsurePicture() {
    if (m_Users > 0) return;  // the painter holds the picture: it keeps its size
    const QSize wanted(std::max(1, width()), std::max(1, height()));
    if (m_Picture.size() == wanted) return;
    // The old pixels stay at the top-left and new area is white; the content is marked dirty so
    // the next paint draws it at the new size.
    QImage resized(wanted, QImage::Format_RGB32);
    resized.fill(Qt::white);
    QPainter p(&resized);
    p.drawImage(0, 0, m_Picture);
    p.end();
    m_Picture = resized;
    m_ContentDirty = true;
}

QPainter& KvPictureWidget::BeginPicturePaint() {
    if (m_Users == 0) {
        EnsurePicture();
        m_Painter.begin(&m_Picture);
    }
    ++m_Users;
    // Saved for every user, so a nested user's restore leaves the outer user's pen, clip and
    // transform as they were.
    m_Painter.save();
    return m_Painter;
}

void KvPictureWidget::EndPicturePaint() {
    // An EndPicturePaint without a matching begin does nothing.
    if (m_Users == 0) return;
    m_Painter.restore();
    if (--m_Users == 0) m_Painter.end();
    ShowPicture();
}

void KvPictureWidget::ShowPicture() {
    update();
}

void KvPictureWidget::StorePicture(const QImage& image) {
    if (m_Users == 0) {
        m_Picture = image.format() == QImage::Format_RGB32
                        ? image
                        : image.convertToFormat(QImage::Format_RGB32);
        return;
    }
    // While painting, a picture of another size is dropped, and rows are copied into the existing
    // buffer, because replacing m_Picture would leave the active painter on a discarded image.
    if (image.size() != m_Picture.size()) return;
    const QImage source = image.convertToFormat(QImage::Format_RGB32);
    const int rowBytes = source.width() * 4;
    for (int y = 0; y < source.height(); ++y)
        std::memcpy(m_Picture.scanLine(y), source.constScanLine(y), rowBytes);
}

void KvPictureWidget::DrawPicture(QPainter& painter, const QRect& area) const {
    painter.drawImage(area, m_Picture, area);
}

KvClientDC::KvClientDC(KvPictureWidget& widget, CWnd* window) : m_Widget(widget) {
    m_DC.emplace(widget.BeginPicturePaint());
    m_DC->SetWindow(window);
}

KvClientDC::~KvClientDC() {
    // The device context lets the painter go before the widget restores the painter's state.
    m_DC.reset();
    m_Widget.EndPicturePaint();
}

void KvPictureWidget::PaintContent(const std::function<void(CDC*)>& draw) {
    QPainter painter(this);
    // Drawn afresh when the content is dirty or the widget was resized since the picture was made.
    if (!ContentDirty() && Picture().size() == size()) {
        DrawPicture(painter, rect());
        return;
    }
    KvPainterDC paintDC(painter);
    const CRect client(0, 0, width(), height());
    CMemDC mem(&paintDC, &client);
    // Cleared before draw runs, so a draw that marks the content dirty again keeps it dirty for
    // the next paint.
    SetContentDirty(false);
    draw(&mem);
    StorePicture(mem.Image());
}
