#include "services/kvgraphbookprimitives.h"

#include "services/display_link.h"
#include "services/exception.h"
#include "services/kvgraphbook_wire.h"

// Constant-initialised: ready before any static initialiser of any library runs.
constexpr KvGLineStyle KvGLineStyle::Default(RGB(0, 0, 0), 1, PS_SOLID);
constexpr KvGLineStyle KvGLineStyle::Null(RGB(0, 0, 0), 1, PS_NULL);
constexpr KvGFillStyle KvGFillStyle::Default(RGB(0, 0, 0), KvGFillStyle::Solid);
constexpr KvGFillStyle KvGFillStyle::Null(RGB(0, 0, 0), KvGFillStyle::Hollow);
constinit const KvGMarkerStyle KvGMarkerStyle::Default(KvGMarkerStyle::Cross, 10,
                                                       KvGLineStyle::Default);
constinit const KvGMarkerStyle KvGMarkerStyle::Null(KvGMarkerStyle::NoMarker, 10,
                                                    KvGLineStyle::Null);

namespace {

// Hatches and marker shapes run from 0 to 7; the readers refuse others, so that a peer's value
// never reaches a verification box, and the writers refuse what the readers would.
void CheckCode(const char* who, const char* what, int value) {
    if (value < 0 || value > 7) throw KvException("%s: protocol error, %s %d", who, what, value);
}

}  // namespace

// ---- KvGLineStyle

KvGLineStyle::KvGLineStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Width(KvRecvInt(socket)),
      m_Style(KvRecvInt(socket)) {}

void KvGLineStyle::SetPen(CPen& pen) const {
    pen.CreatePen(m_Style, m_Width, m_Colour);
}

void KvGLineStyle::Send(KvSocket socket) const {
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, m_Width);
    KvSendInt(socket, m_Style);
}

// ---- KvGFillStyle

KvGFillStyle::KvGFillStyle(KvSocket socket)
    : m_Colour(static_cast<COLORREF>(KvRecvInt(socket))),
      m_Hatch(static_cast<FillHatch>(KvRecvInt(socket))) {
    CheckCode("KvGFillStyle::KvGFillStyle", "hatch", m_Hatch);
}

void KvGFillStyle::SetBrush(CBrush& brush) const {
    // The platform's hatch codes of the hatches 2 to 7.
    static constexpr int kHatches[] = {HS_BDIAGONAL, HS_CROSS,      HS_DIAGCROSS,
                                       HS_FDIAGONAL, HS_HORIZONTAL, HS_VERTICAL};
    switch (m_Hatch) {
        case Hollow:
            brush.CreateStockObject(HOLLOW_BRUSH);
            return;
        case Solid:
            brush.CreateSolidBrush(m_Colour);
            return;
        case BDiagonal:
        case Cross:
        case DiagCross:
        case FDiagonal:
        case Horizontal:
        case Vertical:
            brush.CreateHatchBrush(kHatches[m_Hatch - BDiagonal], m_Colour);
            return;
    }
    brush.DeleteObject();
    KvVerifyFun("0", __FILE__, __LINE__, "");
}

void KvGFillStyle::Send(KvSocket socket) const {
    CheckCode("KvGFillStyle::Send", "hatch", m_Hatch);
    KvSendInt(socket, static_cast<std::int32_t>(m_Colour));
    KvSendInt(socket, m_Hatch);
}

// ---- KvGMarkerStyle

KvGMarkerStyle::KvGMarkerStyle(KvFromSocket from)
    : m_Line(from.socket),
      m_Shape(static_cast<MarkerStyle>(KvRecvInt(from.socket))),
      m_Size(KvRecvDouble(from.socket)),
      m_SizeInWorld(detail::RecvBool(from.socket)) {
    CheckCode("KvGMarkerStyle::KvGMarkerStyle", "marker shape", m_Shape);
}

void KvGMarkerStyle::Send(KvSocket socket) const {
    CheckCode("KvGMarkerStyle::Send", "marker shape", m_Shape);
    m_Line.Send(socket);
    KvSendInt(socket, m_Shape);
    KvSendDouble(socket, m_Size);
    detail::SendBool(socket, m_SizeInWorld);
}
