// The fault switch every register simulator takes: it spoils the answer to one chosen command
// the way a faulty cable, a busy register or a noisy line would, so that each family can show
// in a table that its link fails the line instead of taking it as done.
//
// A simulator hands every answer it is about to send, with the command it answers, to
// shape(), sends what comes back, and on each poll sends what due() gives (a late answer) and,
// while flooding() holds, floodChunk() for as long as the driver reads. After `close` it
// closes the connection (TCP) or hangs up its end of the line (pty).
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q2 {
class Clock;
}

namespace q2::test {

enum class Fault {
    None,
    Missing,  // the answer never comes
    Late,     // the whole answer, after `late`
    Noise,    // bytes no answer of the protocol has, in its place
    Foreign,  // the answer to the command before, in its place
    Cut,      // its first half, then nothing
    Closed,   // its first half, then the connection closed or the line hung up
    Flood,    // bytes without end, from the first of the answer on
    // The whole answer, with kBesideNoise just before it and just after it: a register that
    // did answer, on a line that adds bytes of its own around the answer.
    NoiseBeside,
    // Not an answer spoiled but a line that echoes: from the chosen command on, every command
    // comes back to the driver as it was sent, ahead of its answer (see echo()). No table of
    // every fault runs it.
    Echo,
    // The same line, with the chosen command's own echo spoiled on its way back: one byte of it
    // changed (see echo()). The register read the command as it was sent.
    GarbledEcho,
    // The register's answer to the command before, sent again just as the chosen command comes,
    // ahead of its echo on a line that echoes; the command's own answer follows (see echo()).
    Stale,
    // Not a spoiled answer but the register's own, in place of the one it would give: the
    // simulator builds it in its protocol's bytes (see registerAnswer()).
    PaperOut,  // its paper is out
    Refuse,    // it refuses the command with an error answer
};

// What a noisy line adds beside a whole answer: bytes no protocol's answer starts or ends
// with.
inline constexpr std::string_view kBesideNoise{"\xFF\x00", 2};

// "missing", "late", "noise", "foreign", "cut", "closed", "flood", "noise-beside", "echo",
// "garbled-echo", "stale", "paper-out", "refuse"; nullopt for another word.
std::optional<Fault> faultNamed(std::string_view name);
const char* faultName(Fault fault);

class AnswerFault {
public:
    using Clock = std::chrono::steady_clock;

    // Spoils the answer to the `nth` command from now on (1: the next) whose text holds
    // `match` (empty: any command); a later arm() replaces an earlier one.
    void arm(Fault fault, std::string match = {}, int nth = 1);
    // Arms from a quilmera2-sim option "kind[:match[:nth]]"; throws std::invalid_argument,
    // also for a register's own answer the simulator has not said it gives (gives()).
    void armFromOption(const std::string& option);
    // The register's own answers (PaperOut, Refuse) its protocol has and the simulator builds.
    void gives(std::initializer_list<Fault> own);
    // PaperOut or Refuse when one is armed and `command` is the one it strikes (it then
    // disarms itself, as a spoiled answer does), else nullopt. A simulator asks before it
    // builds its answer, and builds that answer in the register's bytes instead; `here` are
    // the answers this command can get (a register that tells of its paper only when asked
    // for its state), and only a command that can get the armed one counts towards it.
    std::optional<Fault> registerAnswer(std::string_view command,
                                        std::initializer_list<Fault> here = {Fault::PaperOut, Fault::Refuse});
    void disarm();
    // The answer has been spoiled (the switch then disarms itself).
    bool fired() const;

    // The time on the clock late answers are timed on (see useClock()).
    Clock::time_point now() const;

    // How long a late answer waits (default 5 s: past every link's time-out).
    void setLate(std::chrono::milliseconds late);
    // A register as slow as its link allows: from the first command that begins with `from`
    // (any command when empty) on, every answer left whole comes `late` after its command,
    // each after the one before it (quilmera2-sim --late MS[:COMMAND]). `ackFirst`: the
    // answer's first byte (a register's acknowledgement) comes `late` after the command and
    // the rest `late` after that (quilmera2-sim --late-ack MS[:COMMAND]). On a bench's fake
    // clock (useClock) each held answer stops the clock when it falls due, as its bytes would
    // end a wait on a real line; the simulator must then poll on the test's own thread.
    void answerLateFrom(std::chrono::milliseconds late, std::string from = {}, bool ackFirst = false);
    // Arms answerLateFrom() from a quilmera2-sim option "MS[:COMMAND]"; throws
    // std::invalid_argument.
    void answerLateFromOption(const std::string& option, bool ackFirst = false);
    // A register away for a while: from the `nth` command from now on (1: the next) whose text
    // holds `match` (any command when empty), it answers nothing at all, whatever the command,
    // for `away`; then it answers again, late where answerLateFrom() says so (quilmera2-sim
    // --away MS:COMMAND[:N]). Answers it held before it went away still come when due.
    void awayFrom(std::chrono::milliseconds away, std::string match = {}, int nth = 1);
    // Arms awayFrom() from a quilmera2-sim option "MS[:COMMAND[:N]]"; throws
    // std::invalid_argument.
    void awayFromOption(const std::string& option);
    // The register is away now: a simulator that answers a link's own probe (an ENQ) beside
    // shape() leaves it unanswered meanwhile.
    bool away() const;
    // It has gone away (it may be back by now).
    bool wentAway() const;
    // While an answer is held by answerLateFrom(), the register asks for time: `bytes` (an
    // XOFF) go out `every` after the command and every `every` after that, as long as they
    // come before the answer (quilmera2-sim --ask-time MS). A register sent away by
    // awayFrom() asks for time the same way all the while it is away, from the command that
    // sent it away on: `bytes` every `every`, as long as they come before it is back, and no
    // answer (quilmera2-sim --away with --ask-time).
    void askForTimeEvery(std::chrono::milliseconds every, std::string bytes);
    // Arms askForTimeEvery() from a quilmera2-sim option "MS"; throws std::invalid_argument.
    void askForTimeFromOption(const std::string& option, std::string bytes);
    // The register asked for time once more in a way of its own (a busy answer); counted
    // with the bytes askForTimeEvery() sent.
    void askedForTime();
    // How many times the register asked for time so far.
    int timesAskedForTime() const;
    // Times late answers on `clock` (the bench's fake one, which moves as the driver waits)
    // rather than on the system's, so a late answer falls due after the wait it misses
    // however slowly the machine runs. The clock outlives the switch.
    void useClock(q2::Clock& clock);
    // What a noisy line sends in place of the answer (default "X").
    void setNoise(std::string noise);
    // How much a flood sends at the most (default 64 MiB), so a test ends by itself.
    void setFloodLimit(std::size_t bytes);

    struct Out {
        std::string now;     // to send at once
        bool close = false;  // then close the connection or hang up
    };
    // What to send in place of `answer` to `command`. Remembers every answer sent whole, for
    // the next Foreign fault.
    Out shape(std::string_view command, const std::string& answer);
    Out shape(std::string_view command, const std::string& answer, Clock::time_point now);
    // What the line hands back of a command as it arrives, `raw` being its bytes: the command
    // itself once an echo has been armed and its command has come (from then on every
    // command, until disarm() or the next arm()), else nothing; a garbled echo hands back the
    // chosen command with its middle byte changed, and every later one whole; a stale answer
    // puts the answer to the command before ahead of the chosen command's echo. A simulator
    // sends it before it answers the command.
    std::string echo(std::string_view command, std::string_view raw);
    // The line echoes now: every byte the driver writes (an acknowledgement too) comes back.
    bool echoing() const;
    // The line echoes from the start and for good, whatever is armed and disarmed: a register
    // refusing a command on an echoing line (quilmera2-sim --line echo).
    void echoingLine();
    // A late answer whose time has come (empty when none).
    std::string due();
    std::string due(Clock::time_point now);
    // When the next late answer is due (nullopt when none waits), for a poll's time-out.
    std::optional<Clock::time_point> nextDue() const;
    // Answers held by answerLateFrom() are still to go out.
    bool holdsLateAnswers() const;
    // A flood goes on: send floodChunk() whenever the driver can take more.
    bool flooding() const;
    // Up to `size` more bytes of the flood; counts them against the limit.
    std::string floodChunk(std::size_t size = 4096);

    // A simulator will send at `at` (an answer it holds itself): a wait on the bench's fake
    // clock stops there (see useClock()); nothing on the real clock.
    void sendsAt(Clock::time_point at);

private:
    bool matches(std::string_view command);
    // Whether the answer to `command`, due `now`, falls while the register is away; the
    // command that awayFrom() waits for sends it away.
    bool awayAt(std::string_view command, Clock::time_point now);
    void wakeAt(Clock::time_point at);

    mutable std::mutex mutex_;
    Fault fault_ = Fault::None;
    std::string match_;
    int left_ = 0;
    bool fired_ = false;
    bool echoing_ = false;
    bool echoingLine_ = false;
    std::vector<Fault> own_;
    std::chrono::milliseconds late_{5000};
    std::string noise_ = "X";
    std::size_t floodLimit_ = 64u << 20;
    std::size_t flooded_ = 0;
    bool flooding_ = false;
    std::string previous_;
    std::string lateBytes_;
    std::optional<Clock::time_point> lateAt_;
    std::chrono::milliseconds lateEvery_{0};
    std::string lateFrom_;
    bool lateStarted_ = false;
    bool lateAckFirst_ = false;
    // awayFrom(): how long, which command starts it and how many more to wait for, and when
    // the register is back once it has gone.
    std::chrono::milliseconds awayFor_{0};
    std::string awayMatch_;
    int awayLeft_ = 0;
    std::optional<Clock::time_point> backAt_;
    // The answers held by answerLateFrom(), in order, each with the time it falls due.
    std::deque<std::pair<Clock::time_point, std::string>> held_;
    // When the register asks for time while an answer is held, in order.
    std::deque<Clock::time_point> asks_;
    std::chrono::milliseconds askEvery_{0};
    std::string askBytes_;
    int asked_ = 0;
    q2::Clock* clock_ = nullptr;
};

}  // namespace q2::test
