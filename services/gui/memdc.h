// CMemDC: a device context that draws off-screen and shows the result in one go (flicker-free
// painting). Made on a target device context for an area, it draws into a picture of that area
// filled with the target's background colour, using the target's coordinates; when it goes, the
// picture is copied onto the target at the same place in one draw.
//
// The display-book control paints through it, and so does Kvdesk's book view.
#pragma once

#include <QImage>
#include <QPainter>

#include "services/gui/painter_dc.h"

namespace detail {

// The picture and its painter, made and started before the device context that draws through
// them.
struct MemDCStore {
    MemDCStore(CDC* target, const CRect* rect);

    CRect area;
    QImage image;
    QImage sink;  // takes the drawing when the picture could not be made
    QPainter painter;
};

}  // namespace detail

class CMemDC : private detail::MemDCStore, public KvPainterDC {
public:
    // The area is the given rectangle, else the target's clip box. A picture that cannot be
    // made shows "Error creando el CreateCompatibleDC" in a message box; drawing then goes
    // nowhere and nothing is copied to the target.
    explicit CMemDC(CDC* target, const CRect* rect = nullptr);
    ~CMemDC() override;
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    // The off-screen picture (area-sized; null when it could not be made).
    const QImage& Image() const { return image; }
    const CRect& Area() const { return area; }
    // Whether drawing goes off-screen (always here: there are no printer contexts).
    bool IsOffScreen() const { return m_OffScreen; }

private:
    CDC* m_Target;
    bool m_OffScreen = true;
};
