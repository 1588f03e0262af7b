#include "platform/linux/x11_keyboard_hook.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace pindle {

X11KeyboardHook::X11KeyboardHook(const char* display) { m_conn = xcb_connect(display, nullptr); }

X11KeyboardHook::~X11KeyboardHook() { xcb_disconnect(m_conn); }

Result<void*> X11KeyboardHook::install(HookProc proc) {
    if (m_proc) return fail("keyboard hook is installed already");
    if (xcb_connection_has_error(m_conn)) return fail("cannot connect to the X display");
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_conn, &xcb_input_id);
    if (!ext || !ext->present) return fail("the X server has no XInput extension");
    m_xi_opcode = ext->major_opcode;
    auto* version = xcb_input_xi_query_version_reply(
        m_conn, xcb_input_xi_query_version(m_conn, 2, 2), nullptr);
    const bool xi2 = version && version->major_version >= 2;
    std::free(version);
    if (!xi2) return fail("the X server has no XInput 2");

    uint16_t keyboard = 0;
    auto* devices = xcb_input_xi_query_device_reply(
        m_conn, xcb_input_xi_query_device(m_conn, XCB_INPUT_DEVICE_ALL), nullptr);
    if (devices) {
        for (auto it = xcb_input_xi_query_device_infos_iterator(devices); it.rem;
             xcb_input_xi_device_info_next(&it)) {
            std::string_view name(xcb_input_xi_device_info_name(it.data),
                                  static_cast<size_t>(xcb_input_xi_device_info_name_length(it.data)));
            if (name.find("XTEST") != std::string_view::npos)
                m_xtest_devices.push_back(it.data->deviceid);
            if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_KEYBOARD && !keyboard)
                keyboard = it.data->deviceid;
        }
        std::free(devices);
    }
    if (!keyboard) return fail("the X server has no keyboard");

    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    const uint32_t mask = XCB_INPUT_XI_EVENT_MASK_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_KEY_RELEASE;
    const uint32_t any_modifier = XCB_INPUT_MODIFIER_MASK_ANY;
    xcb_generic_error_t* error = nullptr;
    auto* grab = xcb_input_xi_passive_grab_device_reply(
        m_conn,
        xcb_input_xi_passive_grab_device(m_conn, XCB_CURRENT_TIME, root, XCB_NONE,
                                         RIGHT_ALT_KEYCODE, keyboard, 1, 1,
                                         XCB_INPUT_GRAB_TYPE_KEYCODE, XCB_INPUT_GRAB_MODE_22_SYNC,
                                         XCB_INPUT_GRAB_MODE_22_ASYNC, 0, &mask, &any_modifier),
        &error);
    const bool refused = !grab || grab->num_modifiers > 0;
    std::free(grab);
    std::free(error);
    if (refused) return fail("cannot grab the right Alt key: another client holds it");
    m_proc = proc;
    return static_cast<void*>(this);
}

int X11KeyboardHook::fd() const {
    return xcb_connection_has_error(m_conn) ? -1 : xcb_get_file_descriptor(m_conn);
}

void X11KeyboardHook::dispatch() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC && ge->extension == m_xi_opcode &&
            (ge->event_type == XCB_INPUT_KEY_PRESS || ge->event_type == XCB_INPUT_KEY_RELEASE)) {
            auto* key = reinterpret_cast<xcb_input_key_press_event_t*>(event);
            const bool press = ge->event_type == XCB_INPUT_KEY_PRESS;
            const bool injected = std::find(m_xtest_devices.begin(), m_xtest_devices.end(),
                                            key->sourceid) != m_xtest_devices.end();
            KeyboardEvent translated{
                key->detail == RIGHT_ALT_KEYCODE ? VK_RMENU_CODE : 0,
                LLKHF_EXTENDED_FLAG | (injected ? LLKHF_INJECTED_FLAG : 0)};
            // The grab freezes the keyboard until it is answered, so every path answers:
            // a failing procedure counts as passing the event on.
            HookAction action = HookAction::pass_on;
            try {
                if (m_proc) action = m_proc(0, press ? MSG_SYSKEYDOWN : MSG_SYSKEYUP, &translated);
            } catch (...) {
                action = HookAction::pass_on;
            }
            xcb_input_xi_allow_events(m_conn, key->time, key->deviceid,
                                      action == HookAction::swallow
                                          ? XCB_INPUT_EVENT_MODE_ASYNC_DEVICE
                                          : XCB_INPUT_EVENT_MODE_REPLAY_DEVICE,
                                      0, XCB_NONE);
            xcb_flush(m_conn);
        }
        std::free(event);
    }
}

}  // namespace pindle
