// A main window and a configuration dialog that record what the logic asks of them.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/main_window.h"

namespace q2::test {

class FakeView : public MainWindowView {
public:
    std::vector<std::string> statuses;
    std::string release;
    bool connectedPicture = false;
    std::string caption;
    bool toggleEnabled = true;
    bool visible = false;
    int shows = 0;
    std::string trayTip;
    bool trayPresent = false;
    int popups = 0;
    bool timer = false;
    int interval = 0;
    std::optional<int> quitCode;

    std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }

    // Called with each status before it is shown (a test can make the window fail there).
    std::function<void(const std::string&)> onStatus;

    void setStatus(const std::string& text) override {
        if (onStatus) onStatus(text);
        statuses.push_back(text);
    }
    void setRelease(const std::string& text) override { release = text; }
    void setConnectedPicture(bool connected) override { connectedPicture = connected; }
    void setToggleCaption(const std::string& c) override { caption = c; }
    void setToggleEnabled(bool enabled) override { toggleEnabled = enabled; }
    void showWindow() override {
        visible = true;
        ++shows;
    }
    void hideWindow() override { visible = false; }
    void addTrayIcon(const std::string& tip) override {
        trayTip = tip;
        trayPresent = true;
    }
    void removeTrayIcon() override { trayPresent = false; }
    void showPopupMenu() override { ++popups; }
    void startTimer(int intervalMs) override {
        timer = true;
        interval = intervalMs;
    }
    void stopTimer() override { timer = false; }
    bool timerActive() const override { return timer; }
    void quit(int exitCode) override { quitCode = exitCode; }
};

class FakeConfigDialog : public ConfigDialog {
public:
    std::deque<std::string> answers;  // "KO" once they run out
    int shown = 0;
    std::function<void()> onShow;  // what the operator does while the dialog is open
    bool canEdit = true;           // false: a front end without windows
    bool editable() const override { return canEdit; }
    std::string showModal() override {
        ++shown;
        if (onShow) onShow();
        if (answers.empty()) return "KO";
        std::string a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace q2::test
