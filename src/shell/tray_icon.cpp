/*
 * Builds the tray icon and its context menu from a TraySpec and returns a handle per named entry
 * for enabling it later. Each action's click calls the spec's menu handler with the entry id while
 * the application still exists.
 */
#include "shell/tray_icon.h"

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QPixmap>

#include "shell/main_thread.h"

namespace pindle {

namespace {

// Holds the action through a guarded pointer, so set_enabled fails once the menu is gone instead
// of touching a deleted action.
class QtMenuItem final : public MenuItem {
public:
    explicit QtMenuItem(QAction* action) : m_action(action) {}
    Status set_enabled(bool enabled) override {
        return run_on_main([&]() -> Status {
            if (!m_action) return fail("menu item is gone");
            m_action->setEnabled(enabled);
            return Ok{};
        });
    }

private:
    QPointer<QAction> m_action;
};

}  // namespace

Result<std::map<std::string, std::shared_ptr<MenuItem>>> make_tray_icon(const AppHandle& app, TraySpec spec,
                                                                        QPointer<QSystemTrayIcon>& out) {
    if (!spec.icon.rgba || spec.icon.width == 0 || spec.icon.height == 0) return fail("tray icon has no image");
    const QImage image(spec.icon.rgba, static_cast<int>(spec.icon.width), static_cast<int>(spec.icon.height),
                       QImage::Format_RGBA8888);
    // The QImage wraps the caller's rgba buffer without copying it; copy() gives the pixmap its
    // own pixels.
    auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image.copy())));
    auto* menu = new QMenu();
    // The menu has no parent; it is deleted after the tray icon is.
    QObject::connect(tray, &QObject::destroyed, menu, &QObject::deleteLater);
    std::map<std::string, std::shared_ptr<MenuItem>> items;
    auto handler = std::make_shared<decltype(spec.on_menu_event)>(std::move(spec.on_menu_event));
    // A weak reference, so the actions do not keep the application alive, and clicks after it is
    // gone do nothing.
    std::weak_ptr<Application> weak = app;
    for (const MenuEntry& entry : spec.entries) {
        if (entry.kind == MenuEntry::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.text));
        action->setEnabled(entry.enabled);
        if (entry.kind == MenuEntry::Kind::check) {
            action->setCheckable(true);
            action->setChecked(entry.checked);
        }
        QObject::connect(action, &QAction::triggered, action, [weak, handler, id = entry.id] {
            if (auto strong = weak.lock(); strong && *handler) (*handler)(strong, id);
        });
        // Separators get no handle; a repeated id keeps only the last entry's handle, though both
        // actions stay in the menu.
        items[entry.id] = std::make_shared<QtMenuItem>(action);
    }
    tray->setContextMenu(menu);
    tray->setToolTip(QString::fromStdString(spec.tooltip));
    if (spec.menu_on_left_click) {
        QObject::connect(tray, &QSystemTrayIcon::activated, menu, [menu](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) menu->popup(QCursor::pos());
        });
    }
    // Without a tray host the icon waits until one appears.
    tray->show();
    out = tray;
    return items;
}

}  // namespace pindle
