// The QGuiApplication that text drawing needs, made once for the whole test program.
#pragma once

#include <QGuiApplication>

inline void EnsureGuiApplication() {
    if (QGuiApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "KvbaseGuiTests";
        static char* argv[] = {name, nullptr};
        static QGuiApplication app(argc, argv);
    }
}
