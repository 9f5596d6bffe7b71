// The view of an image window: the current image of its document on the canvas, with a choice
// of palettes for grey images, integer zoom steps, panning, a pixel readout on click (to the
// status bar, and to the clipboard) and flips. Printing puts the current image, in the view's
// colours, on one sheet, as large as the sheet allows.
//
// Zoom z: z > 0 magnifies z times, z <= -2 reduces to 1/|z|, 0 fits the canvas to the window
// (ratio s, the smaller of the two client-to-canvas ratios); -1 is not used. Logical points are
// client points plus the scroll position; canvas points are image coordinates.
#pragma once

#include <QAbstractScrollArea>
#include <QList>
#include <QPoint>
#include <QUrl>

#include "desk/frames.h"
#include "services/platform/gdi.h"

class CImageDoc;
class KvImage;
class QImage;
class QPrinter;

// Palette kinds (any other kind gives the grey table).
enum KvImagePalette : int {
    KV_PALETTE_THERMOGRAPHY = 1,
    KV_PALETTE_PSEUDOCOLOR = 2,
    KV_PALETTE_SEPIA = 3,
    KV_PALETTE_GREY = 4,
    KV_PALETTE_THRESHOLD = 5,
};

// The 256-entry colour table of a palette kind (the threshold kind uses the threshold).
void KvImagePaletteTable(int kind, int threshold, RGBQUAD table[256]);

// Zoom steps from z with fit ratio s. The keys: "+" (up) and "-" (down); the wheel's steps are
// the same, except that only zoom 0 starts from the fit ratio and at -1, 48 and more, and -48
// and less the wheel keeps the zoom.
int KvZoomStepUp(int z, double s, bool wheel);
int KvZoomStepDown(int z, double s, bool wheel);

class CImageView : public QAbstractScrollArea, public KvdeskView {
    Q_OBJECT
public:
    CImageView(CImageDoc* document, QWidget* parent = nullptr);

    CImageDoc* GetDocument() const { return m_Document; }

    void SetPalette(int kind);
    void SetThreshold(int threshold);
    void SetCurrentImage(int index);
    void SetZoom(int z);
    // The zoom about the canvas point under the screen point, which stays under it.
    void ZoomAt(int z, QPoint screenPoint);
    // A logical point's canvas coordinates.
    CPoint ViewToImage(CPoint logical) const;
    // A canvas length in zoomed pixels.
    int ScaleLength(int n) const;
    double FitRatio() const;

    int GetZoom() const { return m_Zoom; }
    int GetPalette() const { return m_Palette; }
    int GetThreshold() const { return m_Threshold; }
    int GetCurrentImage() const { return m_Current; }
    const BITMAPINFO& GetBitmapInfo() const { return m_Bmi; }
    bool GetCopyValue() const { return m_CopyValue; }
    bool GetCopyCoordinates() const { return m_CopyCoordinates; }
    // The scroll sizes (zoomed canvas) and the scroll position.
    QSize ScrollSizes() const { return m_ScrollSizes; }
    QPoint ScrollPosition() const;

    QString GetTitleText() const override;
    void UpdateTitle();
    // A change of the document; hint 1: its image list.
    void OnUpdate(int hint);

    // The view's commands, and print and print preview on the application's printer.
    bool OnViewCommand(unsigned id) override;
    bool GetCommandState(unsigned id, bool& enabled, bool& checked) const override;

    // The readout of a click at a client point: "Im[x,y]=value" to the status bar, and the
    // clipboard text by the copy marks (none: the clipboard is left alone). Returns the two
    // texts.
    std::pair<QString, QString> ReadOut(QPoint client);
    // Files dropped on the view: each that gives an image joins the document and is shown.
    void OnDropFiles(const QList<QUrl>& files);

    // One sheet: the current image fitted to it (its aspect kept, centred), or nothing.
    void Print(QPrinter& printer);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool HasImages() const;
    const KvImage* CurrentImage() const;
    // The raster of a shown image as it lies (its first row is the picture's bottom row), in
    // the view's colour table; it uses the image's memory.
    QImage Raster(const KvImage& image) const;
    void TakeHeader();
    void SetScrollSizes();
    // Scrolls to the logical point, each coordinate within 0 .. the scaled size (0 along an
    // axis without a scroll bar).
    void ScrollTo(int x, int y);
    void Zoom(int z, CPoint fixedCanvas, QPoint client);

    CImageDoc* m_Document;
    BITMAPINFO m_Bmi{};
    int m_Current = -1;
    int m_Palette = KV_PALETTE_GREY;
    int m_Threshold = 127;
    QPoint m_LastPoint;
    int m_Zoom = 1;
    bool m_CopyValue = false;
    bool m_CopyCoordinates = true;
    QSize m_ScrollSizes;
};
