// The main window's mouse pointer, which a few drivers turn into the hourglass while they
// connect to the register or wait for it. A front end that draws a main window lends its
// own through Context::mousePointer; without one (headless) nothing is shown.
#pragma once

namespace q2 {

struct Context;

class MousePointer {
public:
    virtual ~MousePointer() = default;
    // The hourglass (true) or the default pointer (false). Not counted: the last call wins.
    virtual void setBusy(bool busy) = 0;
};

// The hourglass for as long as the guard holds it: however the scope ends (a result, an
// error, an exception), the pointer is the default one again.
class BusyPointer {
public:
    // `busyNow`: the hourglass at once; otherwise the guard waits for busy().
    explicit BusyPointer(Context& ctx, bool busyNow = true);
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    void busy();
    // The default pointer, whoever set the hourglass.
    void normal();

private:
    MousePointer* pointer_;
    bool busy_ = false;
};

}  // namespace q2
