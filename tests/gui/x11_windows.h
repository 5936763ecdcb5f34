// The X server as a window manager sees it, for tests that run the real
// program under Xvfb (scripts/test.sh runs the tests inside xvfb-run).
//
// A close request here is the WM_DELETE_WINDOW message of the ICCCM, which a
// window manager sends when the user clicks a window's close button; Qt
// turns it into the window's close event. A key typed here is a key event
// sent to that window, as the X server delivers a keyboard's.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct xcb_connection_t;

class X11Windows {
public:
    struct Window {
        std::uint32_t id = 0;
        std::string title;  // _NET_WM_NAME, UTF-8
    };

    // Connects to $DISPLAY.
    X11Windows();
    ~X11Windows();
    X11Windows(const X11Windows&) = delete;
    X11Windows& operator=(const X11Windows&) = delete;

    bool connected() const { return connection_ != nullptr; }

    // The top-level windows of process `pid` (by _NET_WM_PID) that are shown.
    std::vector<Window> shown_windows_of(pid_t pid) const;
    // The shown window of `pid` with this title, or 0.
    std::uint32_t shown_window(pid_t pid, const std::string& title) const;

    void request_close(std::uint32_t window) const;
    // Whether `window` holds the keyboard focus. The toolkit sends a key to
    // the window it last saw get the focus, so a key typed into a window
    // that has only just shown may still land in the one before.
    bool has_input_focus(std::uint32_t window) const;
    // Presses and releases the key that gives `keysym` (e.g. 0x79 for 'y').
    void type_key(std::uint32_t window, std::uint32_t keysym) const;

private:
    std::uint32_t atom(const char* name) const;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
};
