// The QApplication that text drawing and widgets need, made once for the whole test program. It
// is never destroyed: at exit Qt's own globals (the input devices events create) go first.
#pragma once

#include <QApplication>

inline void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "KvbaseGuiTests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}
