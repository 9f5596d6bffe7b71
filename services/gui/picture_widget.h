// KvPictureWidget: a widget that keeps the picture it showed last, so that input handling can
// draw on the window between paints as the platform's client-area device contexts did.
//
// Qt paints a widget only inside its paint event. Drawing made while handling input (tracker
// feedback, an element drawing itself under the mouse) goes onto the retained picture instead,
// through one shared painter, and the widget is then repainted from the picture without drawing
// its content again. A paint that draws the content stores its result as the new picture.
//
// Every user of the picture painter brackets its drawing with BeginPicturePaint and
// EndPicturePaint; the painter's state is saved and restored around each user, so nested users
// (handlers dispatched inside a tracking loop) leave each other's state alone.
#pragma once

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <optional>

#include "services/gui/painter_dc.h"
#include "services/platform/wnd.h"

class KvPictureWidget : public QWidget {
public:
    explicit KvPictureWidget(QWidget* parent = nullptr);
    ~KvPictureWidget() override;

    // The picture last shown, at least 1 x 1, the size of the widget once it has been painted.
    const QImage& Picture() const { return m_Picture; }

    // A painter on the picture, its state saved. Each call needs its EndPicturePaint, which
    // restores the state and repaints the widget from the picture.
    QPainter& BeginPicturePaint();
    void EndPicturePaint();
    bool PicturePainting() const { return m_Users > 0; }

    // Repaints the widget from the picture, without drawing its content again.
    void ShowPicture();

protected:
    // A paint event's work: the picture again when nothing changed since it was drawn, else the
    // whole content drawn anew off-screen (CMemDC, services/gui/memdc.h) and shown in one draw,
    // and kept as the picture.
    void PaintContent(const std::function<void(CDC*)>& draw);
    // Stores a freshly drawn picture of the whole widget. While the picture painter is in use the
    // pixels are copied into the picture in place (same size only), so the painter stays valid.
    void StorePicture(const QImage& image);
    // Whether the next paint must draw the content (else it shows the picture).
    bool ContentDirty() const { return m_ContentDirty; }
    void SetContentDirty(bool dirty) { m_ContentDirty = dirty; }
    // Draws the picture on the painter of a paint event.
    void DrawPicture(QPainter& painter, const QRect& area) const;

private:
    void EnsurePicture();

    QImage m_Picture;
    QPainter m_Painter;
    int m_Users = 0;
    bool m_ContentDirty = true;
};

// A device context on a picture widget's picture, linked to a window (the platform's
// CClientDC): what input handlers hand to elements. The widget is repainted from the picture
// when it goes.
class KvClientDC {
public:
    KvClientDC(KvPictureWidget& widget, CWnd* window);
    ~KvClientDC();
    KvClientDC(const KvClientDC&) = delete;
    KvClientDC& operator=(const KvClientDC&) = delete;

    KvDC& DC() { return *m_DC; }

private:
    KvPictureWidget& m_Widget;
    std::optional<KvPainterDC> m_DC;
};
