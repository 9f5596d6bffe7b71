// A display server for tests, bound in-process with KvConnectIOWinServer: it takes what each
// open hands over (images, books), records what the window would show, and answers opens with
// a new window id. Requests about an open window (detach, close, ...) are recorded by message
// and id only. With keepPictures set, image windows also keep their pictures as byte images.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/ops/drawing/display.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/image/kvimage.h"
#include "services/kernel/display_link.h"
#include "services/platform/request_sink.h"

namespace qel_test {

class RecordingServer : public KvRequestSink {
public:
    struct Window {
        unsigned message;
        std::string name, title;
        int left, top, right, bottom;
        bool activate, keepAspect;
        std::vector<std::string> pages;  // books: the page names; image windows: "w x h"
        bool yUp = false;
        std::vector<std::string> elements;        // books: every page's elements, described
        std::vector<int> widths;                  // books: the pen width of each of those
        std::vector<QelImage<QelByte>> pictures;  // image windows, with keepPictures
    };
    bool keepPictures = false;
    std::vector<Window> opened;
    std::vector<std::pair<unsigned, WPARAM>> others;

    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override {
        if (wParam != 0) {
            others.emplace_back(message, wParam);
            return 1;
        }
        const auto& r = *reinterpret_cast<const KvDisplayOpenRequest*>(lParam);
        Window w{message,           r.name, r.title, r.left, r.top, r.right, r.bottom, r.activate,
                 r.keepAspectRatio, {},     false,   {},     {},    {}};
        if (message == KV_MSG_IMAGE_OPEN) {
            for (KvImage* const* k = static_cast<KvImage* const*>(r.payload); *k != nullptr; ++k) {
                w.pages.push_back(std::to_string((*k)->Width()) + " x " +
                                  std::to_string((*k)->Height()));
                if (keepPictures) w.pictures.push_back(QelKvImageToQelImage(*k));
                delete *k;
            }
        } else if (message == KV_MSG_BOOK_OPEN) {
            auto* book = static_cast<KvGraphBook*>(r.payload);
            w.yUp = book->YAxisUpP();
            for (KvGraphPage* p = book->GetFirstPage(); p != nullptr; p = p->GetNext()) {
                w.pages.push_back(std::string(p->GetName()) +
                                  (p->GetBackgroundImage() != nullptr ? " image" : "") +
                                  (p->GetCoors() ? " coordinates" : ""));
                for (KvGraphElement* e : *p) {
                    w.elements.push_back(Describe(e));
                    w.widths.push_back(Width(e));
                }
            }
            delete book;
        }
        opened.push_back(w);
        KvPostThreadMessage(r.thread, message, ++m_Id, 0);
        return 1;
    }
    void Post(unsigned, WPARAM, LPARAM) override {}

    // The titles of the windows opened, in order.
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const Window& w : opened) t.push_back(w.title);
        return t;
    }

private:
    static std::string Point(const KvPoint& p) {
        char text[64];
        std::snprintf(text, sizeof text, "(%g,%g)", p.x, p.y);
        return text;
    }
    // "polyline <colour> <points>", "line <colour> (x0,y0)-(x1,y1) <arrows>", "marker ...".
    static std::string Describe(KvGraphElement* e) {
        char colour[16];
        if (auto* l = dynamic_cast<KvGEPolyLine*>(e)) {
            std::snprintf(colour, sizeof colour, "%06X", unsigned(l->GetLineStyle().GetColor()));
            std::string text = std::string("polyline ") + colour;
            for (int i = 0; i < l->GetNPoints(); ++i) {
                text += ' ';
                text += Point(l->Point(i));
            }
            return text;
        }
        if (auto* l = dynamic_cast<KvGELine*>(e)) {
            std::snprintf(colour, sizeof colour, "%06X", unsigned(l->GetLineStyle().GetColor()));
            return std::string("line ") + colour + " " + Point(l->GetP0()) + "-" +
                   Point(l->GetP1()) + (l->GetArrow0() ? " <" : "") + (l->GetArrow1() ? " >" : "");
        }
        if (auto* m = dynamic_cast<KvGEMarker*>(e)) {
            const KvGMarkerStyle& style = m->GetMarkerStyle();
            std::snprintf(colour, sizeof colour, "%06X", unsigned(style.GetLineStyle().GetColor()));
            return "marker " + std::to_string(style.GetMarkerStyle()) + " " +
                   std::to_string(int(style.GetMarkerSize())) + " " + colour + " " +
                   Point(m->GetPoint());
        }
        return "other";
    }
    static int Width(KvGraphElement* e) {
        if (auto* l = dynamic_cast<KvGEPolyLine*>(e)) return l->GetLineStyle().GetWidth();
        if (auto* l = dynamic_cast<KvGELine*>(e)) return l->GetLineStyle().GetWidth();
        if (auto* m = dynamic_cast<KvGEMarker*>(e))
            return m->GetMarkerStyle().GetLineStyle().GetWidth();
        return 0;
    }

    WPARAM m_Id = 40;
};

}  // namespace qel_test
