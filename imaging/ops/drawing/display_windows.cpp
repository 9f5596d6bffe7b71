// The display functions of display.h: library images shown in image windows and display books.
#include <cstdio>
#include <memory>
#include <vector>

#include "imaging/ops/drawing/display.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"

namespace {

// True when an open request that left its window id at 0 found no display server at all: it
// then took nothing, and what it was given is still the caller's.
bool NothingTaken(std::intptr_t id) {
    return id == 0 && KvServerWindow == nullptr && KvServerSocket == KV_INVALID_SOCKET;
}

// Converted images, released (the last first) unless they have been handed over.
class KvImageList {
public:
    ~KvImageList() {
        if (!m_Handed) Release();
    }
    void Add(KvImage* image) { m_Images.push_back(image); }
    // The null-terminated array, handed over to the display side from now on.
    KvImage* const* HandOver() {
        m_Images.push_back(nullptr);
        m_Handed = true;
        return m_Images.data();
    }
    void Release() {
        for (auto i = m_Images.rbegin(); i != m_Images.rend(); ++i) delete *i;
        m_Images.clear();
    }

private:
    std::vector<KvImage*> m_Images;
    bool m_Handed = false;
};

}  // namespace

void QelDisplay(const char* title, const QelGenericImage* const* images) {
    KvImageList list;
    for (const QelGenericImage* const* p = images; p != nullptr && *p != nullptr; ++p)
        // A float or pointer image gives null (after its consistency check): it is left out, so
        // that it does not end the list early.
        if (KvImage* k = QelImageToKvImage(**p)) list.Add(k);
    KvDisplayImage window;
    window.Open(title, title, -1, -1, -1, -1, list.HandOver(), false);
    if (NothingTaken(window.GetId())) list.Release();
    window.Detach();
}

void QelDisplay2(const char* title, const QelGenericImage* const* images) {
    auto book = std::make_unique<KvGraphBook>(false);
    int i = 0;
    for (const QelGenericImage* const* p = images; p != nullptr && *p != nullptr; ++p, ++i) {
        std::unique_ptr<KvImage> k(QelImageToKvImage(**p));
        char name[32];
        std::snprintf(name, sizeof name, "Page %d", i);
        book->NewPage(name, k.get(), true, false);
        k.release();  // the page's now
    }
    detail::ShowBookDetached(std::move(book), title, title, -1, -1, -1, -1, false, true);
}

void QelDisplay2(const char* title, const QelGenericImage& image) {
    const QelGenericImage* list[] = {&image, nullptr};
    QelDisplay2(title, list);
}

void QelDisplay2(const QelGenericImage& image) {
    QelDisplay2("Default", image);
}

KvGLineStyle QelPlotLineStyle(int k) {
    static constexpr COLORREF Colours[19] = {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF,
                                             0xFF00FF, 0xFFFF00, 0x000080, 0x008000, 0x800000,
                                             0x008080, 0x800080, 0x80FF00, 0x0080FF, 0x8000FF,
                                             0x80FF00, 0x00FF80, 0xFF0080, 0xFF8000};
    const int i = k % 19;
    if (i == 0) return KvGLineStyle::Default;
    return KvGLineStyle(Colours[i < 0 ? i + 19 : i], 1, 0);
}

void QelAddGraphElement(KvGraphPage* page, const KvGraphElement& element) {
    page->PushBack(element);
}

#define QEL_DISPLAY_PTRS1 &i0
#define QEL_DISPLAY_PTRS2 QEL_DISPLAY_PTRS1, &i1
#define QEL_DISPLAY_PTRS3 QEL_DISPLAY_PTRS2, &i2
#define QEL_DISPLAY_PTRS4 QEL_DISPLAY_PTRS3, &i3
#define QEL_DISPLAY_PTRS5 QEL_DISPLAY_PTRS4, &i4
#define QEL_DISPLAY_PTRS6 QEL_DISPLAY_PTRS5, &i5
#define QEL_DISPLAY_PTRS7 QEL_DISPLAY_PTRS6, &i6
#define QEL_DISPLAY_PTRS8 QEL_DISPLAY_PTRS7, &i7
#define QEL_DISPLAY_PTRS9 QEL_DISPLAY_PTRS8, &i8
#define QEL_DISPLAY_PTRS10 QEL_DISPLAY_PTRS9, &i9
#define QEL_DISPLAY_PTRS11 QEL_DISPLAY_PTRS10, &i10
#define QEL_DISPLAY_PTRS12 QEL_DISPLAY_PTRS11, &i11
#define QEL_DISPLAY_PTRS13 QEL_DISPLAY_PTRS12, &i12
#define QEL_DISPLAY_PTRS14 QEL_DISPLAY_PTRS13, &i13
#define QEL_DISPLAY_PTRS15 QEL_DISPLAY_PTRS14, &i14
#define QEL_DEFINE_DISPLAY_FORMS(N)                                     \
    void QelDisplay(const char* title, QEL_DISPLAY_ARGS##N) {           \
        const QelGenericImage* list[] = {QEL_DISPLAY_PTRS##N, nullptr}; \
        QelDisplay(title, list);                                        \
    }                                                                   \
    void QelDisplay(QEL_DISPLAY_ARGS##N) {                              \
        QelDisplay("Default", QEL_DISPLAY_NAMES##N);                    \
    }                                                                   \
    static_assert(true)
QEL_DISPLAY_ARITIES(QEL_DEFINE_DISPLAY_FORMS);
