#include "shell/x11_window.h"

#include <QEvent>
#include <QObject>
#include <QWidget>

#include <optional>
#include <utility>

#include "shell/x11_connection.h"

namespace pindle {

namespace {

// The wishes for one window, applied to its native window whenever that is about to be shown.
class NativeWindowState : public QObject {
public:
    explicit NativeWindowState(QWidget& window) : QObject(&window), m_window(window) {
        setObjectName(NAME);
        window.installEventFilter(this);
    }

    // The window's one state object, found by its name (the class has no meta-object of its own).
    static NativeWindowState& of(QWidget& window) {
        auto* state = window.findChild<QObject*>(NAME, Qt::FindDirectChildrenOnly);
        return state ? *static_cast<NativeWindowState*>(state) : *new NativeWindowState(window);
    }

    void empty_title() {
        m_empty_title = true;
        apply(true, false);
    }

    // Each placement moves the window only; its name stays as it was set.
    void position(int32_t x, int32_t y) {
        m_position = {x, y};
        apply(false, true);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Show) apply(true, true);
        return false;
    }

private:
    void apply(bool title, bool position) {
        const auto id = static_cast<xcb_window_t>(m_window.internalWinId());
        xcb_connection_t* c = qt_x11_connection();
        if (!id || !c) return;
        if (title && m_empty_title) {
            if (m_net_wm_name == XCB_ATOM_NONE) m_net_wm_name = x11_atom(c, "_NET_WM_NAME");
            if (m_utf8_string == XCB_ATOM_NONE) m_utf8_string = x11_atom(c, "UTF8_STRING");
            if (m_net_wm_name != XCB_ATOM_NONE && m_utf8_string != XCB_ATOM_NONE)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, m_net_wm_name, m_utf8_string, 8, 0, "");
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
        }
        if (position && m_position) {
            // The protocol carries the signed coordinates in 32-bit words.
            const uint32_t values[] = {static_cast<uint32_t>(m_position->first),
                                       static_cast<uint32_t>(m_position->second)};
            xcb_configure_window(c, id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        }
        xcb_flush(c);
    }

    static constexpr const char* NAME = "pindle-native-window-state";

    QWidget& m_window;
    bool m_empty_title = false;
    std::optional<std::pair<int32_t, int32_t>> m_position;
    xcb_atom_t m_net_wm_name = xcb_atom_t{XCB_ATOM_NONE};
    xcb_atom_t m_utf8_string = xcb_atom_t{XCB_ATOM_NONE};
};

}  // namespace

void keep_native_title_empty(QWidget& window) { NativeWindowState::of(window).empty_title(); }

void place_native_window(QWidget& window, int32_t x, int32_t y) { NativeWindowState::of(window).position(x, y); }

}  // namespace pindle
