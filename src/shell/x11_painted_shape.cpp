#include "shell/x11_painted_shape.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "shell/painted_rectangles.h"
#include "shell/x11_connection.h"

namespace pindle {

namespace {

// A pixel at least half opaque is kept: a soft shadow's faint pixels would show as dark
// ones, while a see-through fill of about two thirds stays whole.
constexpr int KEPT_ALPHA = 128;

// Frames are looked at this far apart at the closest: a look renders the window once more and
// takes milliseconds on a scaled screen, while a recording's level bars repaint at the
// display's rate inside a pill whose cut they leave as it is.
constexpr std::chrono::milliseconds LOOK_INTERVAL{100};

using Rectangles = std::vector<xcb_rectangle_t>;

bool same(const Rectangles& a, const Rectangles& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].width != b[i].width || a[i].height != b[i].height)
            return false;
    return true;
}

}  // namespace

Rectangles painted_rectangles(const QImage& frame) {
    const QImage image = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    Rectangles rectangles;
    std::vector<std::pair<int, int>> band;  // the runs [begin, end) of the rows being joined
    std::vector<std::pair<int, int>> runs;
    size_t band_start = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        runs.clear();
        for (int x = 0; x < image.width();) {
            if (qAlpha(row[x]) < KEPT_ALPHA) {
                ++x;
                continue;
            }
            const int begin = x;
            while (x < image.width() && qAlpha(row[x]) >= KEPT_ALPHA) ++x;
            runs.emplace_back(begin, x);
        }
        if (!runs.empty() && runs == band) {
            for (size_t i = band_start; i < rectangles.size(); ++i) ++rectangles[i].height;
            continue;
        }
        band = runs;
        band_start = rectangles.size();
        for (const auto& [begin, end] : runs)
            rectangles.push_back({static_cast<int16_t>(begin), static_cast<int16_t>(y),
                                  static_cast<uint16_t>(end - begin), 1});
    }
    return rectangles;
}

namespace {

// Whether the X server is XWayland, whose windows the Wayland compositor always composites,
// also when its X window manager claims no compositing selection. XWayland 23.1 and later
// announce themselves with an extension of that name; older ones name their RandR outputs
// XWAYLAND<n>, which Qt gives as its screens' names.
bool on_xwayland(xcb_connection_t* c) {
    static constexpr char NAME[] = "XWAYLAND";
    xcb_query_extension_reply_t* reply =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof NAME - 1, NAME), nullptr);
    const bool announced = reply && reply->present;
    std::free(reply);
    if (announced) return true;
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->name().startsWith(QLatin1String(NAME))) return true;
    return false;
}

// The number of the X screen whose root window this is.
int screen_number(xcb_connection_t* c, xcb_window_t root) {
    int n = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it), ++n)
        if (it.data->root == root) return n;
    return 0;
}

// Watches the compositing manager of the window's X screen (the owner of its _NET_WM_CM_S<n>
// selection) and keeps the window's bounding shape: none while a compositor runs, else the
// pixels of its last frame. A frame is looked at after the window has repainted (the latest
// one within LOOK_INTERVAL), and only while no compositor runs.
class PaintedShape : public QObject, public QAbstractNativeEventFilter {
public:
    PaintedShape(QWidget& window, xcb_connection_t* c, uint8_t xfixes_first_event)
        : QObject(&window), m_window(window), m_c(c),
          m_selection_notify(static_cast<uint8_t>(xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY)) {
        m_look.setSingleShot(true);
        QObject::connect(&m_look, &QTimer::timeout, this, [this] { follow(); });
        window.installEventFilter(this);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (m_selection == XCB_ATOM_NONE || type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != m_selection_notify) return false;
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection != m_selection) return false;
        m_compositing = notify->subtype == XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER && notify->owner != XCB_WINDOW_NONE;
        look_soon();
        return false;  // Qt follows the compositor too
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_window) return false;
        if (event->type() == QEvent::Show) {
            watch_compositor();
            // Shown before its first frame is looked at, the window shows nothing rather than
            // a black rectangle; unwatched, it is never cut, as nothing would take a cut away.
            if (m_selection != XCB_ATOM_NONE && !m_compositing && !shaped_now()) set_shape({});
            look_soon();
        } else if (event->type() == QEvent::UpdateRequest && m_selection != XCB_ATOM_NONE && !m_compositing) {
            look_soon();
        }
        return false;
    }

private:
    xcb_window_t native_id() const { return static_cast<xcb_window_t>(m_window.internalWinId()); }

    // Whether the shape set last is on the window's present native window (Qt makes a new one
    // when some flags change).
    bool shaped_now() const {
        const xcb_window_t id = native_id();
        return id && m_shaped == id;
    }

    void watch_compositor() {
        const xcb_window_t id = native_id();
        if (m_selection != XCB_ATOM_NONE || !id) return;
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, id), nullptr);
        if (!geometry) return;
        const xcb_window_t root = geometry->root;
        std::free(geometry);
        const std::string name = "_NET_WM_CM_S" + std::to_string(screen_number(m_c, root));
        m_selection = x11_atom(m_c, name.c_str());
        if (m_selection == XCB_ATOM_NONE) return;
        // XFixes serves a client that has asked for its version; Qt has asked on this
        // connection already, and asking again changes nothing.
        xcb_discard_reply(m_c, xcb_xfixes_query_version(m_c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION).sequence);
        // All three events, as Qt selects them on its connection: a client's selection for a
        // window and selection replaces its last one.
        xcb_xfixes_select_selection_input(m_c, root, m_selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        m_compositing = compositor_runs();
    }

    bool compositor_runs() {
        xcb_get_selection_owner_reply_t* reply =
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, m_selection), nullptr);
        const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
        std::free(reply);
        return owned;
    }

    // Many repaints in a row are looked at once, from the event loop's next turn or once
    // LOOK_INTERVAL has passed since the last look.
    void look_soon() {
        if (m_look.isActive()) return;
        const auto since = std::chrono::milliseconds(m_since_look.isValid() ? m_since_look.elapsed() : LOOK_INTERVAL.count());
        m_look.start(std::max(std::chrono::milliseconds(0), LOOK_INTERVAL - since));
    }

    // Kept out of line: bench/indicator_looks.mjs counts the looks at its entry.
    [[gnu::noinline]] void follow() {
        const xcb_window_t id = native_id();
        if (!id || m_selection == XCB_ATOM_NONE) return;
        if (m_compositing) {
            if (shaped_now()) {
                xcb_shape_mask(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, id, 0, 0, XCB_PIXMAP_NONE);
                xcb_flush(m_c);
            }
            m_shaped = XCB_WINDOW_NONE;
            return;
        }
        Rectangles painted;
        if (m_window.isVisible()) {
            painted = painted_rectangles(m_window.grab().toImage());
            m_since_look.start();
        }
        if (!shaped_now() || !same(m_shape, painted)) set_shape(std::move(painted));
    }

    void set_shape(Rectangles rectangles) {
        const xcb_window_t id = native_id();
        xcb_shape_rectangles(m_c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_YX_BANDED, id, 0, 0,
                             static_cast<uint32_t>(rectangles.size()), rectangles.data());
        xcb_flush(m_c);
        m_shape = std::move(rectangles);
        m_shaped = id;
    }

    QWidget& m_window;
    xcb_connection_t* m_c;
    const uint8_t m_selection_notify;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    bool m_compositing = false;
    QTimer m_look;
    QElapsedTimer m_since_look;
    Rectangles m_shape;                       // the shape set last,
    xcb_window_t m_shaped = XCB_WINDOW_NONE;  // on this native window; none: no shape set
};

}  // namespace

void cut_to_painted_pixels(QWidget& window) {
    xcb_connection_t* c = qt_x11_connection();
    if (!c) return;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(c, &xcb_shape_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!shape || !shape->present || !xfixes || !xfixes->present || on_xwayland(c)) return;
    new PaintedShape(window, c, xfixes->first_event);
}

}  // namespace pindle
