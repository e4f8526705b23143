// The main window's logic: poll timer, poll cycle, connection check, operator commands,
// the facade's error event and the notification icon. The front ends draw it through
// MainWindowView; nothing here knows a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace q2 {

struct Context;
class QuilmeraApi;

// What the logic asks of the window a front end shows.
class MainWindowView {
public:
    virtual ~MainWindowView() = default;
    virtual void setStatus(const std::string& text) = 0;          // lbStatus
    virtual void setRelease(const std::string& text) = 0;         // lbRelease
    virtual void setConnectedPicture(bool connected) = 0;         // imgConnesso / imgSconnesso
    virtual void setToggleCaption(const std::string& caption) = 0;  // cmdToggleServer
    virtual void setToggleEnabled(bool enabled) = 0;
    virtual void showWindow() = 0;  // shown and brought in front of the other windows
    virtual void hideWindow() = 0;
    virtual void addTrayIcon(const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    virtual void showPopupMenu() = 0;  // mnFile
    // The poll timer Timer1: its ticks call frmStato::Timer1_Timer.
    virtual void startTimer(int intervalMs) = 0;
    virtual void stopTimer() = 0;
    virtual bool timerActive() const = 0;
    // Ends the program once frmStato has cleaned up (receipt closed, facade released).
    virtual void quit(int exitCode) = 0;
};

// The configuration dialog: shown modally, answers its result text "OK" or "KO".
class ConfigDialog {
public:
    virtual ~ConfigDialog() = default;
    virtual std::string showModal() = 0;
};

}  // namespace q2
