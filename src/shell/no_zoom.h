#pragma once

#include <QObject>

namespace pindle {

// Keeps the pages at their own size: wheel turns with Ctrl held and zoom gestures (touchpad
// pinch) never reach a window. Installed on the application, so it sees the events before
// the web views, whose input widgets come and go with their pages.
class NoZoom : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pindle
