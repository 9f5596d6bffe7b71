// The QApplication that text drawing and widgets need, made once for the whole test program.
#pragma once

#include <QApplication>

inline void EnsureGuiApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "KvbaseGuiTests";
        static char* argv[] = {name, nullptr};
        static QApplication app(argc, argv);
    }
}
