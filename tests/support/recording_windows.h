// Stand-ins for the windows a front end lends the facade and the drivers: the wait window
// and the mouse pointer. Each writes what it is asked to its sink, so that a test sees
// them in order with the other events it records.
#pragma once

#include <string>
#include <vector>

#include "facade/mouse_pointer.h"
#include "facade/wait_window.h"

namespace q2::test {

class RecordingWaitWindow : public WaitWindow {
public:
    explicit RecordingWaitWindow(std::vector<std::string>& sink) : sink_(sink) {}
    void show(const WaitWindowTexts& texts) override {
        shown = texts;
        visible = true;
        sink_.push_back("show");
    }
    void hide() override {
        visible = false;
        sink_.push_back("hide");
    }
    WaitWindowTexts shown;  // the texts of the last showing
    bool visible = false;

private:
    std::vector<std::string>& sink_;
};

class RecordingMousePointer : public MousePointer {
public:
    explicit RecordingMousePointer(std::vector<std::string>& sink) : sink_(sink) {}
    void setBusy(bool on) override {
        busy = on;
        sink_.push_back(on ? "busy" : "default");
    }
    bool busy = false;

private:
    std::vector<std::string>& sink_;
};

}  // namespace q2::test
