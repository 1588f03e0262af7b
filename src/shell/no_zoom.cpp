/*
 * Swallows zoom input: a Ctrl-held wheel turn, or a zoom or smart-zoom gesture, returns true and
 * goes no further. Every other event, including a plain wheel turn, falls through to the base
 * filter.
 */
#include "shell/no_zoom.h"

#include <QEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>

namespace pindle {

bool NoZoom::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Wheel:
        if (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier) return true;
        break;
    case QEvent::NativeGesture: {
        const Qt::NativeGestureType gesture = static_cast<QNativeGestureEvent*>(event)->gestureType();
        if (gesture == Qt::ZoomNativeGesture || gesture == Qt::SmartZoomNativeGesture) return true;
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pindle
