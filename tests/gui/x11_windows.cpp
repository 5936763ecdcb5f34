/*
 * Finds a process's top-level windows over a raw XCB connection and sends them close requests and
 * key strokes. The constructor opens one connection and keeps it with the root window of the first
 * screen; the queries and events all go through that pair. A caller gets a window id by process id
 * and title, then passes it to the calls that close, type or check focus. With no display the
 * connection stays null, and the public calls then return an empty result or do nothing.
 */
#include "x11_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// XCB allocates replies with malloc, so the deleter has to be free rather than delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T* raw)
{
    return Reply<T>(raw, &std::free);
}

}  // namespace

X11Windows::X11Windows()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even when it fails, and that object still has to be
        // released.
        xcb_disconnect(connection);
        return;
    }
    connection_ = connection;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
}

X11Windows::~X11Windows()
{
    if (connection_ != nullptr) xcb_disconnect(connection_);
}

std::uint32_t X11Windows::atom(const char* name) const
{
    // The 0 asks the server to create an atom that does not exist yet, so NONE comes back only
    // when the request itself fails. There is no null check here: callers test connection_ first.
    auto r =
        reply(xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, std::strlen(name), name), nullptr));
    return r ? r->atom : static_cast<std::uint32_t>(XCB_ATOM_NONE);
}

std::vector<X11Windows::Window> X11Windows::shown_windows_of(pid_t pid) const
{
    std::vector<Window> windows;
    if (connection_ == nullptr) return windows;
    const xcb_atom_t wm_pid = atom("_NET_WM_PID");
    const xcb_atom_t wm_name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    // Without a window manager the program's windows are children of the root.
    auto tree = reply(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree) return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < count; ++i) {
        const xcb_window_t window = children[i];
        auto owner = reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // The length asked for above is one 32-bit unit, so a usable process id is exactly 4
        // bytes. A window without the property gives length 0, and one destroyed since the tree
        // was read gives no reply; both are skipped.
        if (!owner || xcb_get_property_value_length(owner.get()) != 4) continue;
        if (*static_cast<const std::uint32_t*>(xcb_get_property_value(owner.get())) !=
            static_cast<std::uint32_t>(pid)) {
            continue;
        }
        auto attributes = reply(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
        // The 1024 counts 32-bit units, so a title is cut after 4096 bytes. A window without this
        // property is still listed, with an empty title.
        auto name = reply(xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, wm_name, utf8, 0, 1024), nullptr));
        Window shown{window, {}};
        if (name) {
            shown.title.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                               static_cast<size_t>(xcb_get_property_value_length(name.get())));
        }
        windows.push_back(shown);
    }
    return windows;
}

// Children come in stacking order from the bottom, so of several windows with the same title the
// lowest wins. 0 means none matched.
std::uint32_t X11Windows::shown_window(pid_t pid, const std::string& title) const
{
    for (const Window& window : shown_windows_of(pid)) {
        if (window.title == title) return window.id;
    }
    return 0;
}

void X11Windows::request_close(std::uint32_t window) const
{
    if (connection_ == nullptr) return;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // No reply is awaited, so without the flush the event could stay in the output buffer.
    xcb_flush(connection_);
}

bool X11Windows::has_input_focus(std::uint32_t window) const
{
    if (connection_ == nullptr) return false;
    auto focus = reply(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    return focus && focus->focus == window;
}

void X11Windows::type_key(std::uint32_t window, std::uint32_t keysym) const
{
    if (connection_ == nullptr) return;
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto mapping = reply(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, static_cast<xcb_keycode_t>(first), static_cast<uint8_t>(count)),
        nullptr));
    if (!mapping) return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int per_keycode = mapping->keysyms_per_keycode;
    xcb_keycode_t keycode = 0;
    for (int i = 0; i < count && keycode == 0; ++i) {
        // Each keycode owns per_keycode entries, and only the first, the one without modifiers, is
        // compared. With a lowest keycode of 8, a match at i = 30 gives keycode 38. A keysym
        // reachable only with Shift is not found, and nothing is sent.
        if (keysyms[i * per_keycode] == keysym) keycode = static_cast<xcb_keycode_t>(first + i);
    }
    if (keycode == 0) return;
    for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
        xcb_key_press_event_t key{};
        key.response_type = type;
        key.detail = keycode;
        key.time = XCB_CURRENT_TIME;
        key.root = root_;
        key.event = window;
        key.child = XCB_NONE;
        key.same_screen = 1;
        const uint32_t mask = type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE;
        xcb_send_event(connection_, 1, window, mask, reinterpret_cast<const char*>(&key));
    }
    xcb_flush(connection_);
}
