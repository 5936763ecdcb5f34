// The pointer while the UI thread waits for the service or a mail server.
//
// Those waits block the UI thread (no nested event loop), so the window
// neither redraws nor reacts; the wait cursor tells the user why. It is set
// before the wait starts, which pushes it to the window system at once, and
// taken back when the wait ends. Scopes nest.
//
//     {
//         const WaitCursor waiting;
//         result = query_tougao_plan_api(values);
//     }
//     MessageBox::warning(...);  // after the wait: the normal pointer
#pragma once

#include <QtCore/qnamespace.h>

// The pointer `shape` over the whole application for the scope's lifetime.
class ScopedCursor {
public:
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;

protected:
    explicit ScopedCursor(Qt::CursorShape shape);
    ~ScopedCursor();

private:
    bool set_ = false;
};

class WaitCursor : public ScopedCursor {
public:
    WaitCursor() : ScopedCursor(Qt::WaitCursor) {}
};

// The normal pointer for the scope's lifetime, also inside a WaitCursor
// scope: a message box that a waiting action shows must not look busy.
class NormalCursor : public ScopedCursor {
public:
    NormalCursor() : ScopedCursor(Qt::ArrowCursor) {}
};
