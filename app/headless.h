// The headless front end: no windows. Status changes and boxes go to the terminal and
// the log; questions are asked on the terminal when standard input is one, otherwise
// answered the way silent mode acts (so too once the terminal's input has ended).
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "core/main_window.h"
#include "core/startup.h"
#include "platform/operator_ui.h"

namespace q2 {

struct Context;
class Clock;

class HeadlessOperator : public OperatorUi {
public:
    // `interactive`: ask on `in`/`out`; otherwise answer by default and log the box.
    HeadlessOperator(bool interactive, std::istream& in, std::ostream& out);
    // The context whose log and receipt file the operator uses (set once it exists).
    void attach(Context& ctx) { ctx_ = &ctx; }
    // Keeps the receipt file as its ".err" copy before a default answer lets it be removed.
    void setKeepCopy(std::function<void()> keepCopy) { keepCopy_ = std::move(keepCopy); }
    // Called when a read from the terminal fails: true when a stop signal interrupted it
    // (the check also hands the stop to the server, which ends after the cycle).
    void setStopCheck(std::function<bool()> stopCheck) { stopCheck_ = std::move(stopCheck); }
    int messageBox(const MessageBoxRequest& request) override;
    // Interactive: the line typed (an empty one keeps the default text; the end of input
    // cancels). Otherwise cancelled, as nobody is there to answer.
    bool inputBox(const InputBoxRequest& request, std::string& answer) override;
    void beep() override;
    // Only while questions are asked on the terminal (not once its input has ended).
    bool attended() const override { return asking(); }

    // The answer a box gets when nobody can be asked.
    static int defaultAnswer(const MessageBoxRequest& request);
    // The answer a box gets when a stop interrupts it: the one that leaves the receipt as
    // it is (kept where the client put it, asked about again at the next start).
    static int stopAnswer(const MessageBoxRequest& request);

private:
    enum class Reading { Answered, Stopped, Ended };
    // Asks on the terminal until a choice is typed; Ended: the input has ended (Ctrl+D, or
    // the terminal is gone), and from then on no question is asked there any more.
    Reading ask(const MessageBoxRequest& request, int& answer);
    bool asking() const { return interactive_ && !inputEnded_; }
    void logLine(const std::string& text);
    // After a failed read: the terminal is still there for the questions that follow.
    void restoreInput();

    Context* ctx_ = nullptr;
    std::function<void()> keepCopy_;
    std::function<bool()> stopCheck_;
    bool interactive_;
    bool inputEnded_ = false;
    std::istream& in_;
    std::ostream& out_;
};

class HeadlessView : public MainWindowView {
public:
    HeadlessView(std::ostream& out, Clock& clock) : out_(out), clock_(clock) {}
    void setStatus(const std::string& text) override;
    void setRelease(const std::string&) override {}
    void setConnectedPicture(bool connected) override { connected_ = connected; }
    void setToggleCaption(const std::string&) override {}
    void setToggleEnabled(bool) override {}
    void showWindow() override {}
    void hideWindow() override {}
    void addTrayIcon(const std::string&) override {}
    void removeTrayIcon() override {}
    void showPopupMenu() override {}
    void startTimer(int intervalMs) override;
    void stopTimer() override { active_ = false; }
    bool timerActive() const override { return active_; }
    void quit(int exitCode) override {
        quit_ = true;
        exitCode_ = exitCode;
    }

    bool quitRequested() const { return quit_; }
    int exitCode() const { return exitCode_; }
    int intervalMs() const { return interval_; }
    // Monotonic time of the next tick while the timer runs.
    std::int64_t deadline() const { return deadline_; }
    const std::string& status() const { return status_; }

private:
    std::ostream& out_;
    Clock& clock_;
    std::string status_;
    std::string printed_;
    bool connected_ = false;
    bool active_ = false;
    int interval_ = 500;
    std::int64_t deadline_ = 0;
    bool quit_ = false;
    int exitCode_ = 0;
};

class HeadlessSplash : public SplashView {
public:
    explicit HeadlessSplash(std::ostream& out) : out_(out) {}
    void show(const std::string& versionText) override;
    void close() override {}
    bool visible() const override { return false; }

private:
    std::ostream& out_;
};

// Without a display the configuration cannot be edited here: it says what is missing,
// where the settings live, and answers "KO".
class HeadlessConfigDialog : public ConfigDialog {
public:
    HeadlessConfigDialog(Context& ctx, std::ostream& err) : ctx_(ctx), err_(err) {}
    std::string showModal() override;
    bool editable() const override { return false; }

private:
    Context& ctx_;
    std::ostream& err_;
};

struct HeadlessOptions {
    std::string programDir;
    bool interactive = false;
    bool dbg = false;  // /DBG on the command line
};

// Runs the server until it is told to stop (SIGINT, SIGTERM, SIGHUP or the operator's answer).
int runHeadless(const HeadlessOptions& options);

}  // namespace q2
