/*
 * Draws the current image of a CImageDoc in a scroll area at an integer zoom m_Zoom, and adds
 * palettes for 8-bit images, a pixel read-out to the status bar and clipboard, flips and printing.
 * A positive zoom n magnifies n times, -n (n of 2 or more) shrinks by n, and 0 fits the canvas to
 * the client. ScaleLength maps canvas lengths to view pixels and ViewToImage maps view points
 * back. SetScrollSizes derives the bars from the scaled canvas, and Zoom keeps a chosen canvas
 * point under a chosen client point. m_Bmi holds the current image's header and the 256-entry
 * colour table that Raster gives to one-channel images. Document changes reach OnUpdate.
 */
#include "desk/image_view.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QRegion>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <tuple>

#include "desk/commands.h"
#include "desk/image_doc.h"
#include "desk/kvdesk.h"
#include "desk/printing.h"
#include "services/image/kvimage.h"

namespace {

// The widest zoom the steps can reach from a fit ratio; beyond it lengths would overflow.
constexpr int kZoomLimit = 1 << 20;
// Where the keys stop counting and the wheel stops.
constexpr int kZoomSteps = 48;

// Saturates to ±kZoomLimit; a value that is no number fails both tests and gives -kZoomLimit.
int TruncZoom(double v) {
    if (!(v > -kZoomLimit)) return -kZoomLimit;
    if (!(v < kZoomLimit)) return kZoomLimit;
    return static_cast<int>(v);
}

// A ratio that cannot be used (no client area) counts as 1.
double UsableRatio(double s) {
    return s > 0 ? s : 1.0;
}

// The first step above fit: a ratio of 2.6 gives 3, and 0.3 gives trunc(1 - 3.33) = -2. Ratios
// from 0.5 to below 1 give -1 or 0, which are not steps, so they become 1.
int UpFromRatio(double s) {
    s = UsableRatio(s);
    if (s >= 1) return TruncZoom(s + 1);
    const int c = TruncZoom(1 - 1 / s);
    return c == -1 || c == 0 ? 1 : c;
}

// The first step below fit: a ratio of 2.6 gives 1, and 0.3 gives trunc(-3.33 - 1) = -4.
int DownFromRatio(double s) {
    s = UsableRatio(s);
    return s >= 1 ? TruncZoom(s - 1) : TruncZoom(-1 / s - 1);
}

// Saturates a 64-bit product or sum to the int range instead of wrapping.
int ClampToInt(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

struct ZoomCommand {
    unsigned id;
    int zoom;
};
// The magnifying commands are taken as consecutive ids from ID_ZOOM_X1. The fit command sets zoom
// 0.
constexpr ZoomCommand kZoomCommands[] = {
    {ID_ZOOM_X1, 1},     {ID_ZOOM_X1 + 1, 2}, {ID_ZOOM_X1 + 2, 3}, {ID_ZOOM_X1 + 3, 4},
    {ID_ZOOM_X1 + 4, 5}, {ID_ZOOM_X1 + 5, 6}, {ID_ZOOM_DIV2, -2},  {ID_ZOOM_DIV3, -3},
    {ID_ZOOM_DIV4, -4},  {ID_ZOOM_DIV5, -5},  {ID_ZOOM_DIV6, -6},  {ID_ZOOM_FIT, 0},
};

struct PaletteCommand {
    unsigned id;
    int kind;
};
constexpr PaletteCommand kPaletteCommands[] = {
    {ID_PALETTE_GREY, KV_PALETTE_GREY},
    {ID_PALETTE_PSEUDOCOLOR, KV_PALETTE_PSEUDOCOLOR},
    {ID_PALETTE_THRESHOLD, KV_PALETTE_THRESHOLD},
    {ID_PALETTE_THERMOGRAPHY, KV_PALETTE_THERMOGRAPHY},
    {ID_PALETTE_SEPIA, KV_PALETTE_SEPIA},
};

// Only one- and three-channel images of positive size are painted, printed or read out; others
// show the window colour.
bool Shown(const KvImage* image) {
    return image != nullptr && (image->GetCha() == 1 || image->GetCha() == 3) &&
           image->Width() > 0 && image->Height() > 0;
}

}  // namespace

// Fills 256 entries in blue, green, red order with the fourth byte zero; each kind maps index i to
// a colour.
void KvImagePaletteTable(int kind, int threshold, RGBQUAD table[256]) {
    for (int i = 0; i < 256; ++i) {
        int r = i, g = i, b = i;
        switch (kind) {
            case KV_PALETTE_PSEUDOCOLOR:
                // Index 100 gives (44, 244, 188).
                r = 3 * i % 256;
                g = 5 * i % 256;
                b = 7 * i % 256;
                break;
            case KV_PALETTE_SEPIA:
                // Index 200 gives (200, 180, 100).
                g = static_cast<int>(0.9 * i);
                b = static_cast<int>(0.5 * i);
                break;
            case KV_PALETTE_THERMOGRAPHY:
                // Five ramps of 51 indices: black to blue, blue to cyan, cyan to yellow, yellow to
                // red and red to dark. Index 255 is white, and 127 gives (125, 255, 130).
                if (i <= 50) {
                    r = g = 0, b = 5 * i;
                } else if (i <= 101) {
                    r = 0, g = 5 * (i - 51), b = 255;
                } else if (i <= 152) {
                    r = 5 * (i - 102), g = 255, b = 255 - 5 * (i - 102);
                } else if (i <= 203) {
                    r = 255, g = 255 - 5 * (i - 153), b = 0;
                } else if (i <= 254) {
                    r = 255 - 5 * (i - 204), g = b = 0;
                } else {
                    r = g = b = 255;
                }
                break;
            case KV_PALETTE_THRESHOLD:
                // With threshold 128, index 127 is black and 128 is white.
                r = g = b = i < threshold ? 0 : 255;
                break;
            default:
                break;  // grey, 255 white
        }
        table[i] = {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                    static_cast<std::uint8_t>(r), 0};
    }
}

int KvZoomStepUp(int z, double s, bool wheel) {
    // The wheel stops at -1 and at ±kZoomSteps and changes nothing there; the keys are not held
    // there.
    if (wheel && (z == -1 || z >= kZoomSteps || z <= -kZoomSteps)) return z;
    // Shrinks get milder by one (-5 becomes -4), and magnifications from 1 to 47 grow by one.
    if (z < -2 || (z >= 1 && z < kZoomSteps)) return z + 1;
    // From -2 up goes straight to 1, over -1 and the fit zoom 0.
    if (z == -2) return 1;
    // Fit (0) and -1 step from the fit ratio, so the next zoom is the first one wider than the
    // fit.
    return UpFromRatio(s);
}

int KvZoomStepDown(int z, double s, bool wheel) {
    if (wheel && (z == -1 || z >= kZoomSteps || z <= -kZoomSteps)) return z;
    // -2 becomes -3 down to -kZoomSteps, and 2 becomes 1.
    if ((z > -kZoomSteps && z <= -2) || z > 1) return z - 1;
    // Below 1 comes -2, again skipping -1 and 0.
    if (z == 1) return -2;
    return DownFromRatio(s);
}

CImageView::CImageView(CImageDoc* document, QWidget* parent)
    : QAbstractScrollArea(parent), m_Document(document) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::CrossCursor);
    // The whole client area is painted: no background first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Starts with the grey palette; the threshold is kept for a later threshold palette.
    KvImagePaletteTable(KV_PALETTE_GREY, m_Threshold, m_Bmi.bmiColors);
    // The initial update: the first image, at zoom 1 on the whole canvas.
    if (HasImages()) {
        m_Current = 0;
        // TakeHeader lets the current image fill m_Bmi, whose biBitCount then decides whether
        // palette commands apply.
        TakeHeader();
    }
    SetScrollSizes();
}

bool CImageView::HasImages() const {
    return m_Document->GetCount() > 0;
}

const KvImage* CImageView::CurrentImage() const {
    return m_Document->GetImage(m_Current);
}

void CImageView::TakeHeader() {
    if (const KvImage* image = CurrentImage()) image->Get(m_Bmi);
}

double CImageView::FitRatio() const {
    const CRect& canvas = m_Document->GetCanvas();
    if (canvas.Width() <= 0 || canvas.Height() <= 0) return 1.0;
    const QSize client = viewport()->size();
    // The smaller of the two ratios fits the whole canvas: a 400x300 client and an 800x400 canvas
    // give min(0.5, 0.75) = 0.5. An empty canvas counts as 1.
    return std::min(double(client.width()) / canvas.Width(),
                    double(client.height()) / canvas.Height());
}

int CImageView::ScaleLength(int n) const {
    // For 100 canvas pixels: zoom 3 gives 300, zoom -4 gives 25, zoom 0 at ratio 0.5 gives 50, and
    // -1 gives 100 unchanged.
    if (m_Zoom > 0) return ClampToInt(std::int64_t(n) * m_Zoom);
    if (m_Zoom <= -2) return n / -m_Zoom;
    if (m_Zoom == 0) return detail::TruncToInt(n * FitRatio());
    return n;
}

CPoint CImageView::ViewToImage(CPoint logical) const {
    const CRect& canvas = m_Document->GetCanvas();
    // At zoom 3 with the canvas left at 10, view x 31 maps to 31 / 3 + 10 = 20.
    if (m_Zoom >= 1) return {logical.x / m_Zoom + canvas.left, logical.y / m_Zoom + canvas.top};
    if (m_Zoom <= -2)
        return {ClampToInt(canvas.left + std::int64_t(-m_Zoom) * logical.x),
                ClampToInt(canvas.top + std::int64_t(-m_Zoom) * logical.y)};
    // The fit ratio divides, and floor rounds toward minus infinity, so points left of or above
    // the canvas keep negative offsets.
    const double s = UsableRatio(FitRatio());
    return {detail::TruncToInt(std::floor(logical.x / s + canvas.left)),
            detail::TruncToInt(std::floor(logical.y / s + canvas.top))};
}

QPoint CImageView::ScrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void CImageView::SetScrollSizes() {
    const CRect& canvas = m_Document->GetCanvas();
    // The scaled canvas is the scrollable extent; a page is the client size and a line a tenth of
    // it.
    m_ScrollSizes = QSize(ScaleLength(canvas.Width()), ScaleLength(canvas.Height()));
    const QSize client = viewport()->size();
    for (auto [bar, size, page] :
         {std::tuple{horizontalScrollBar(), m_ScrollSizes.width(), client.width()},
          std::tuple{verticalScrollBar(), m_ScrollSizes.height(), client.height()}}) {
        // An 800-wide canvas at zoom 2 is 1600 wide, so a 500-wide client scrolls from 0 to 1100.
        // A canvas that fits gives the range 0 to 0.
        bar->setRange(0, std::max(0, size - page));
        bar->setPageStep(std::max(1, page));
        bar->setSingleStep(std::max(1, page / 10));
    }
}

void CImageView::ScrollTo(int x, int y) {
    // The bars keep each coordinate within their range, which is 0 without a bar.
    horizontalScrollBar()->setValue(std::clamp(x, 0, std::max(0, m_ScrollSizes.width())));
    verticalScrollBar()->setValue(std::clamp(y, 0, std::max(0, m_ScrollSizes.height())));
}

void CImageView::Zoom(int z, CPoint fixedCanvas, QPoint client) {
    const CRect& canvas = m_Document->GetCanvas();
    m_Zoom = z;
    SetScrollSizes();
    // The fit zoom shows the whole canvas from its top-left corner.
    if (z == 0)
        ScrollTo(0, 0);
    else
        ScrollTo(ScaleLength(fixedCanvas.x - canvas.left) - client.x(),
                 ScaleLength(fixedCanvas.y - canvas.top) - client.y());
    viewport()->update();
}

// Keeps the centre of the visible part of the canvas at the client's centre across the zoom
// change.
void CImageView::SetZoom(int z) {
    if (z == m_Zoom) return;
    const CRect& canvas = m_Document->GetCanvas();
    const QPoint scroll = ScrollPosition();
    const QSize client = viewport()->size();
    const CPoint topLeft = ViewToImage({scroll.x(), scroll.y()});
    CPoint bottomRight = ViewToImage({scroll.x() + client.width(), scroll.y() + client.height()});
    // Capped at the canvas edge, so when the canvas is smaller than the client, the centre is that
    // of the visible picture and not of the blank area beyond it.
    bottomRight.x = std::min(bottomRight.x, canvas.right);
    bottomRight.y = std::min(bottomRight.y, canvas.bottom);
    // Summed in 64 bits, so two large coordinates cannot overflow before halving.
    const CPoint centre{ClampToInt((std::int64_t(topLeft.x) + bottomRight.x) / 2),
                        ClampToInt((std::int64_t(topLeft.y) + bottomRight.y) / 2)};
    Zoom(z, centre, QPoint(client.width() / 2, client.height() / 2));
}

// Keeps the canvas point under the mouse in place, so the wheel zooms about the cursor.
void CImageView::ZoomAt(int z, QPoint screenPoint) {
    if (z == m_Zoom) return;
    const QPoint client = viewport()->mapFromGlobal(screenPoint);
    const QPoint logical = client + ScrollPosition();
    Zoom(z, ViewToImage({logical.x(), logical.y()}), client);
}

void CImageView::SetPalette(int kind) {
    m_Palette = kind;
    // The table is rebuilt from kind and threshold; the title shows the threshold only with the
    // threshold palette.
    KvImagePaletteTable(kind, m_Threshold, m_Bmi.bmiColors);
    UpdateTitle();
    viewport()->update();
}

void CImageView::SetThreshold(int threshold) {
    // Values outside 0 to 255 are held at the ends, and any change switches to the threshold
    // palette.
    m_Threshold = std::clamp(threshold, 0, 255);
    SetPalette(KV_PALETTE_THRESHOLD);
}

void CImageView::SetCurrentImage(int index) {
    if (!HasImages()) return;
    // Wraps round: with 3 images, the next after index 2 is 0, and the one before 0 is 2.
    if (index >= m_Document->GetCount()) index = 0;
    if (index < 0) index = m_Document->GetCount() - 1;
    m_Current = index;
    TakeHeader();
    viewport()->update();
    UpdateTitle();
}

QString CImageView::GetTitleText() const {
    const QString title = QString::fromStdString(m_Document->GetTitle());
    const KvImage* image = CurrentImage();
    // "title index:name" plus " Thr=n": document "scan", image 1 named "b", threshold 100 gives
    // "scan 1:b Thr=100".
    QString text = title;
    if (image != nullptr)
        text =
            QString("%1 %2:%3").arg(title).arg(m_Current).arg(QString::fromUtf8(image->GetName()));
    if (m_Palette == KV_PALETTE_THRESHOLD) text += QString(" Thr=%1").arg(m_Threshold);
    return text;
}

void CImageView::UpdateTitle() {
    KvdeskUpdateCaption(this);
}

void CImageView::OnUpdate(int hint) {
    if (hint == KV_HINT_IMAGES) {
        SetScrollSizes();
        if (HasImages()) {
            // After the last image is removed, the index falls back to the new last one. An empty
            // list leaves the index as it was, and CurrentImage then gives null.
            m_Current = std::clamp(m_Current, 0, m_Document->GetCount() - 1);
            TakeHeader();
        }
        UpdateTitle();
    }
    viewport()->update();
}

bool CImageView::OnViewCommand(unsigned id) {
    for (const PaletteCommand& command : kPaletteCommands)
        if (command.id == id) {
            // Palette commands are always consumed, but only 8-bit images change; others keep
            // their colours.
            if (m_Bmi.bmiHeader.biBitCount == 8) SetPalette(command.kind);
            return true;
        }
    for (const ZoomCommand& command : kZoomCommands)
        if (command.id == id) {
            SetZoom(command.zoom);
            return true;
        }
    switch (id) {
        case ID_COPY_COORDINATES:
            m_CopyCoordinates = !m_CopyCoordinates;
            return true;
        case ID_COPY_VALUE:
            m_CopyValue = !m_CopyValue;
            return true;
        case ID_FLIP_VERTICAL:
        case ID_FLIP_HORIZONTAL:
            // The flip changes the shared image, so every view of the document is updated, not
            // only this one.
            if (KvImage* image = m_Document->GetImage(m_Current)) {
                id == ID_FLIP_VERTICAL ? image->FlipY() : image->FlipX();
                m_Document->UpdateAllViews(KV_HINT_IMAGES);
            }
            return true;
        case ID_ZOOM_FIT_X:
        case ID_ZOOM_FIT_Y:
            return true;  // listed, never served
        default:
            // Other ids go to KvdeskRunPrintCommand with Print as the page painter, and its answer
            // is returned.
            if (CKvdeskApp* app = KvdeskApp())
                return KvdeskRunPrintCommand(id, app->Printer(), app->GetMainFrame(),
                                             [this](QPrinter& printer) { Print(printer); });
            return false;
    }
}

bool CImageView::GetCommandState(unsigned id, bool& enabled, bool& checked) const {
    for (const PaletteCommand& command : kPaletteCommands)
        if (command.id == id) {
            enabled = m_Bmi.bmiHeader.biBitCount == 8;
            checked = m_Palette == command.kind;
            return true;
        }
    for (const ZoomCommand& command : kZoomCommands)
        if (command.id == id) {
            enabled = true;
            // A zoom command is ticked when it is the current zoom, so none is ticked at -1 or at
            // steps outside the table.
            checked = m_Zoom == command.zoom;
            return true;
        }
    // The defaults are the answer for the commands below that set nothing themselves.
    enabled = true;
    checked = false;
    switch (id) {
        case ID_COPY_COORDINATES:
            checked = m_CopyCoordinates;
            return true;
        case ID_COPY_VALUE:
            checked = m_CopyValue;
            return true;
        case ID_FLIP_VERTICAL:
        case ID_FLIP_HORIZONTAL:
            return true;
        case ID_ZOOM_FIT_X:
        case ID_ZOOM_FIT_Y:
            enabled = false;
            return true;
        default:
            return false;
    }
}

std::pair<QString, QString> CImageView::ReadOut(QPoint client) {
    const QPoint logical = client + ScrollPosition();
    const CPoint at = ViewToImage({logical.x(), logical.y()});
    QString value = "unbound";
    const KvImage* image = CurrentImage();
    if (Shown(image)) {
        // Canvas coordinates become offsets inside the current image; points outside it keep the
        // value "unbound".
        const int x = at.x - image->GetOrigenX(), y = at.y - image->GetOrigenY();
        if (x >= 0 && x < image->Width() && y >= 0 && y < image->Height()) {
            // Rows bottom-up, each padded to 4 bytes.
            const std::uint8_t* row =
                image->GetRaster() + std::int64_t(image->Height() - 1 - y) * image->GetLineSize();
            // One channel gives the byte; three channels are stored blue, green, red, and are
            // shown as (red, green, blue).
            if (image->GetCha() == 1)
                value = QString::number(row[x]);
            else
                value =
                    QString("(%1, %2, %3)").arg(row[3 * x + 2]).arg(row[3 * x + 1]).arg(row[3 * x]);
        }
    }
    const QString status = QString("Im[%1,%2]=%3").arg(at.x).arg(at.y).arg(value);
    if (CKvdeskApp* app = KvdeskApp())
        if (CMainFrame* frame = app->GetMainFrame()) frame->SetMessageText(status);
    const QString coordinates = QString("(%1, %2)").arg(at.x).arg(at.y);
    QString copied;
    // With both copy modes, coordinates (12, 7) and value 200 give "((12, 7), 200)". With neither,
    // the clipboard is left alone.
    if (m_CopyCoordinates && m_CopyValue)
        copied = "(" + coordinates + ", " + value + ")";
    else if (m_CopyValue)
        copied = value;
    else if (m_CopyCoordinates)
        copied = coordinates;
    if (!copied.isEmpty()) QGuiApplication::clipboard()->setText(copied);
    return {status, copied};
}

void CImageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect clip = event->rect();
    // The parts without a picture take the system window colour.
    const QColor window(GetRValue(GetSysColor(COLOR_WINDOW)), GetGValue(GetSysColor(COLOR_WINDOW)),
                        GetBValue(GetSysColor(COLOR_WINDOW)));
    const KvImage* image = CurrentImage();
    if (!HasImages() || !Shown(image)) {
        painter.fillRect(clip, window);
        return;
    }
    const CRect& canvas = m_Document->GetCanvas();
    const int x0 = image->GetOrigenX() - canvas.left, y0 = image->GetOrigenY() - canvas.top;
    const int w = image->Width(), h = image->Height();
    // At zoom 1 the rectangle is exact. Otherwise each corner is scaled on its own, so the edges
    // follow ScaleLength, and the inclusive corner takes 1 off.
    QRect target = m_Zoom == 1 ? QRect(x0, y0, w, h)
                               : QRect(QPoint(ScaleLength(x0), ScaleLength(y0)),
                                       QPoint(ScaleLength(x0 + w) - 1, ScaleLength(y0 + h) - 1));
    target.translate(-ScrollPosition());

    if (!target.isEmpty()) {
        // The raster's first row is the picture's bottom row: the painter flips it.
        const QImage raw = Raster(*image);
        painter.save();
        painter.setClipRect(clip);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The painter's origin moves to the target's bottom edge and y is reversed, so the
        // raster's first row is drawn there.
        painter.translate(target.left(), target.top() + target.height());
        painter.scale(1, -1);
        painter.drawImage(QRectF(0, 0, target.width(), target.height()), raw, QRectF(0, 0, w, h));
        painter.restore();
    }
    // The opaque-paint attribute leaves unpainted parts undefined, so whatever the picture does
    // not cover is filled.
    for (const QRect& rest : QRegion(clip).subtracted(QRegion(target)))
        painter.fillRect(rest, window);
}

QImage CImageView::Raster(const KvImage& image) const {
    // The QImage uses the KvImage's buffer without copying, so it must not outlive that image.
    QImage raw(image.GetRaster(), image.Width(), image.Height(), image.GetLineSize(),
               image.GetCha() == 1 ? QImage::Format_Indexed8 : QImage::Format_BGR888);
    // One-channel pixels are indices into m_Bmi's table, so palette changes show at the next
    // paint.
    if (image.GetCha() == 1) {
        QList<QRgb> table(256);
        for (int i = 0; i < 256; ++i) {
            const RGBQUAD& q = m_Bmi.bmiColors[i];
            table[i] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        raw.setColorTable(table);
    }
    return raw;
}

void CImageView::Print(QPrinter& printer) {
    KvdeskPrintPages(printer, 1, [this](QPainter& painter, int) {
        const KvImage* image = CurrentImage();
        if (!HasImages() || !Shown(image)) return;  // an empty sheet
        const QSizeF sheet(painter.device()->width(), painter.device()->height());
        const int w = image->Width(), h = image->Height();
        // Fits the image on the sheet, aspect kept and centred: a 1000x1400 sheet and a 500x200
        // image give scale 2 and a 1000x400 picture at (0, 500).
        const double s = std::min(sheet.width() / w, sheet.height() / h);
        const QRectF target((sheet.width() - w * s) / 2, (sheet.height() - h * s) / 2, w * s,
                            h * s);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // The raster is bottom-up, so a vertical mirror puts it upright.
        painter.drawImage(target, Raster(*image).mirrored(false, true));
    });
}

void CImageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The bars follow the client size; at zoom 0 so do the scaled sizes.
    SetScrollSizes();
}

void CImageView::keyPressEvent(QKeyEvent* event) {
    if (!HasImages()) return QAbstractScrollArea::keyPressEvent(event);
    const Qt::KeyboardModifiers mods = event->modifiers();
    switch (event->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // The document's update clamps the current index, so the view then shows the image
            // that took its place or the new last one.
            m_Document->RemoveImage(m_Current);
            return;
        case Qt::Key_PageUp:
            return SetCurrentImage(m_Current - 1);
        case Qt::Key_PageDown:
            return SetCurrentImage(m_Current + 1);
        case Qt::Key_Left:
            return SetThreshold(m_Threshold - 1);
        case Qt::Key_Right:
            return SetThreshold(m_Threshold + 1);
        case Qt::Key_0:
            // Ctrl+0 fits; Ctrl+Alt+0 returns to 1:1.
            if (mods & Qt::ControlModifier) return SetZoom(mods & Qt::AltModifier ? 1 : 0);
            break;
        default:
            break;
    }
    // The typed text is matched, so any key that types + or - steps the zoom.
    if (event->text() == "+") return SetZoom(KvZoomStepUp(m_Zoom, FitRatio(), false));
    if (event->text() == "-") return SetZoom(KvZoomStepDown(m_Zoom, FitRatio(), false));
    QAbstractScrollArea::keyPressEvent(event);
}

void CImageView::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (!HasImages() || delta == 0) return QAbstractScrollArea::wheelEvent(event);
    // Each wheel notch steps once, up or down by the sign of its delta.
    const int z = delta > 0 ? KvZoomStepUp(m_Zoom, FitRatio(), true)
                            : KvZoomStepDown(m_Zoom, FitRatio(), true);
    ZoomAt(z, event->globalPosition().toPoint());
    event->accept();
}

void CImageView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // The point is the start of a drag as well as the point read out.
    m_LastPoint = event->position().toPoint();
    ReadOut(m_LastPoint);
}

void CImageView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // The picture follows the mouse.
    const QPoint point = event->position().toPoint();
    // The scroll moves against the mouse: dragging 10 pixels right scrolls 10 pixels left.
    const QPoint scroll = ScrollPosition() - (point - m_LastPoint);
    ScrollTo(std::max(0, scroll.x()), std::max(0, scroll.y()));
    m_LastPoint = point;
}

void CImageView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CImageView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CImageView::dropEvent(QDropEvent* event) {
    OnDropFiles(event->mimeData()->urls());
    event->acceptProposedAction();
}

void CImageView::OnDropFiles(const QList<QUrl>& files) {
    for (const QUrl& url : files) {
        if (!url.isLocalFile()) continue;
        const std::string path = url.toLocalFile().toStdString();
        std::unique_ptr<KvImage> image;
        try {
            image.reset(KvReadImage(path.c_str()));
        } catch (const std::exception&) {
            continue;  // a file that gives no image is skipped
        }
        if (!image) continue;
        m_Document->AddImage(image.release());
        // Each added image becomes the shown one, so after several drops the last one read is
        // shown.
        SetCurrentImage(m_Document->GetCount() - 1);
    }
}
