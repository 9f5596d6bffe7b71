// Synthetic input for the widget tests: mouse, wheel and key events sent at once or posted to be
// taken later (by a modal loop that starts after they were queued).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

inline QMouseEvent* NewMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                             Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    return new QMouseEvent(type, QPointF(p), QPointF(w.mapToGlobal(p)), button, buttons, mods);
}

// Sends at once (returns after the handler, modal loops included).
inline void SendMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    QMouseEvent* e = NewMouse(w, type, p, button, buttons, mods);
    QApplication::sendEvent(&w, e);
    delete e;
}

// Queues for the event loop.
inline void PostMouse(QWidget& w, QEvent::Type type, QPoint p, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
    QApplication::postEvent(&w, NewMouse(w, type, p, button, buttons, mods));
}

inline void SendKey(QWidget& w, QEvent::Type type, int key, Qt::KeyboardModifiers mods = {},
                    bool autoRepeat = false) {
    QKeyEvent e(type, key, mods, QString(), autoRepeat);
    QApplication::sendEvent(&w, &e);
}

inline void PostKey(QWidget& w, QEvent::Type type, int key, Qt::KeyboardModifiers mods = {}) {
    QApplication::postEvent(&w, new QKeyEvent(type, key, mods));
}

inline void SendWheel(QWidget& w, QPoint p, int deltaY) {
    QWheelEvent e(QPointF(p), QPointF(w.mapToGlobal(p)), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
}

inline QColor PixelOf(const QImage& image, int x, int y) {
    return QColor(image.pixel(x, y));
}
