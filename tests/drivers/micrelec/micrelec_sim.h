// Micrelec registers for the tests of the Micrelec drivers.
//
// MicrelecRegister answers the command language by kind of command ("a/", "3/", ":/", ...):
// as scripted, else with the register's normal reply built from its public members (serial
// number, VAT rates, departments, RT state, receipt and closure numbers). It records every
// command it takes, repeats included.
//
// MicrelecSerialSim is that register on the master side of a pty (models 26 and 50), polled
// on the test's own event pump: it records and drops CAN, answers ENQ with ACK (or as
// scripted), checks each frame's two-digit check, answers with ACK and the framed reply in
// one write (or as scripted) and expects the driver's ACK after each reply.
//
// MicrelecTcpSim is that register as a loopback TCP server on a thread of its own (models
// 45, 47 and 49): each burst it receives is one command.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/event_pump.h"
#include "support/fault_tail.h"
#include "support/pty_pair.h"

namespace q2::test {

struct MicrelecAnswer {
    enum class Kind {
        Reply,         // the reply (serial: ACK and the frame in one write)
        AckThenReply,  // serial: ACK now, the frame on the next poll
        WithoutAck,    // serial: the frame without its ACK
        AckOnly,       // serial: ACK and nothing more
        Nak,           // serial: NAK to the frame
        Garbage,       // serial: one unexpected byte instead of ACK
        Silence,       // nothing at all
        Pieces,        // network: the reply in two writes, the second a moment later
        FirstPiece,    // network: only the first half of the reply
        Close,         // network: the connection closed instead of a reply
        Raw,           // `raw` as it stands (network: as the reply text)
    };
    Kind kind = Kind::Reply;
    std::string errore = "00";
    std::string dispositivo = "00";
    std::string fiscale = "00";
    std::optional<std::vector<std::string>> campi;  // the data fields instead of the normal ones
    std::string raw;

    static MicrelecAnswer of(Kind k) {
        MicrelecAnswer a;
        a.kind = k;
        return a;
    }
    static MicrelecAnswer error(std::string code) {
        MicrelecAnswer a;
        a.errore = std::move(code);
        return a;
    }
    static MicrelecAnswer device(std::string status) {
        MicrelecAnswer a;
        a.dispositivo = std::move(status);
        return a;
    }
    static MicrelecAnswer fields(std::vector<std::string> f) {
        MicrelecAnswer a;
        a.campi = std::move(f);
        return a;
    }
    static MicrelecAnswer rawText(std::string r) {
        MicrelecAnswer a;
        a.kind = Kind::Raw;
        a.raw = std::move(r);
        return a;
    }
};

class MicrelecRegister {
public:
    MicrelecRegister() { faults.gives({Fault::PaperOut, Fault::Refuse}); }
    // The register's state.
    std::string matricola0 = "12345678";  // "a/" field 0
    std::string matricola2 = "MX";        // "a/" field 2
    std::vector<std::string> aliquote = {"22.00", "10.00", "4.00", "5.00", "0.00"};
    std::map<int, std::string> reparti;   // department -> its VAT index; "1" when not given
    std::string rt = "1";
    // The register's twelve (50) or ten (49) VAT rates instead of the Edipos five.
    void rateFor(int model);
    int scontrino = 42;
    int chiusura = 7;

    // How to answer the next `times` commands of a kind ("a/", "3/", ",/"); -1: every one.
    void on(const std::string& kind, MicrelecAnswer answer, int times = -1);
    void clearScripts();

    std::vector<std::string> commands() const;
    // The commands other than the ready test's "a/".
    std::vector<std::string> commandsWithoutPolls() const;
    void clearRecord();

    static std::string kindOf(const std::string& command);

    // A register that answers as late as the link still takes it: from the first command whose
    // text begins with `from` on (empty: the next one), every answer goes `afterMs` after its
    // command came.
    void answerLate(int afterMs, const std::string& from);
    // A register that refuses each command (the error 01) the first `times` times it comes, and
    // takes it the time after: the link sends a refused command again, up to its tries. From
    // the first command whose text begins with `from` on (empty: the next one).
    void refuseEachFirst(int times, const std::string& from = {});
    // A register that says it is busy (device status 01) in every reply and still takes the
    // command: the link pauses its second after each reply, a refusal's too. From the first
    // command whose text begins with `from` on (empty: the next one).
    void replyBusy(const std::string& from);
    // The reply text ("EE/DD/FF/" and each field followed by "/").
    static std::string replyText(const MicrelecAnswer& a, const std::vector<std::string>& fields);

    // Spoils the answer to a chosen command (serial: the ACK and the frame that answer a
    // frame; network: the reply text); the command itself is taken and recorded as usual.
    AnswerFault faults;
    // Shapes every answer through `faults`; the poll ends through it.
    FaultTail tail{faults};

protected:
    // How long answerLate() holds the answer to `command`, in milliseconds (0: not at all).
    int lateFor(const std::string& command);
    // Takes the time answerLate() asks for before the answer to `command`.
    void waitToAnswer(const std::string& command);
    // Records the command and picks its answer, its status busy where replyBusy() says so.
    MicrelecAnswer answerFor(const std::string& command);
    MicrelecAnswer pickAnswer(const std::string& command);
    std::vector<std::string> normalFields(const std::string& command) const;
    std::string textFor(const MicrelecAnswer& a, const std::string& command) const;

    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::map<std::string, std::deque<std::pair<MicrelecAnswer, int>>> scripts_;
    int lateMs_ = 0;            // under mutex_
    std::string lateFrom_;      // under mutex_
    bool lateStarted_ = false;  // under mutex_
    int refuseEach_ = 0;         // under mutex_
    std::string refuseFrom_;     // under mutex_
    bool refuseStarted_ = false;  // under mutex_
    bool replyBusy_ = false;        // under mutex_
    std::string replyBusyFrom_;      // under mutex_
    bool replyBusyStarted_ = false;  // under mutex_
    std::string refusing_;       // under mutex_: the command refused, until it is taken
    int refusals_ = 0;           // under mutex_: how often it was refused
};

class MicrelecSerialSim : public MicrelecRegister {
public:
    explicit MicrelecSerialSim(CallbackPump& pump);
    ~MicrelecSerialSim();
    MicrelecSerialSim(const MicrelecSerialSim&) = delete;
    MicrelecSerialSim& operator=(const MicrelecSerialSim&) = delete;

    const std::string& slavePath() const { return pty_.slavePath(); }

    // How to answer the next ENQs: "ACK" (the default), "NAK", "silence" or a byte.
    std::deque<std::string> enqAnswers;

    std::vector<std::string> events;  // "CAN", "ENQ", "frame <text>", "bad check <text>", "ACK"
    // A register that answers busy ("1A") as long as its link asks again: from the first
    // command that begins with `from` on (any when empty), each command is answered busy, and
    // so is each time it comes again before `forMs` have passed since its first busy answer
    // went out, that busy answer held as answerLate() or answerLateAck() says but never past those
    // `forMs`; the first time it comes after them it is answered, its device status still
    // saying busy (01) (quilmera2-sim --busy MS[:COMMAND]). Call before runOnThread().
    void answerBusy(int forMs, std::string from = {});
    // With answerBusy(): each command it answers busy is refused first, `times` times (the
    // error 01, its device status saying busy), each refusal held as late as the other
    // answers, before its busy spell starts; the link sends a refused command again, so a
    // command can take its failed tries and then the whole busy way. Call before runOnThread().
    void refuseBeforeBusy(int times) { refuseFirst_ = times; }
    // A register not ready at each ready test (quilmera2-sim --not-ready TIMES): an "a/" that
    // comes as a command of its own (not one refused or answered busy coming again), unless it
    // follows a ",/" command (the RT state, which the serial number's "a/" follows), is
    // answered not ready `times` times in a row, its device status saying paper out (04) and
    // no error, each reply at once after the ACK to its ENQ (itself as late as answerLateAck()
    // says); the link's ready test sends "a/" again, and the one after them goes as the other
    // hooks say. A not-ready reply ends its "a/" at its first try, so a late ACK fits within
    // the ready test's ten seconds. Call before runOnThread().
    void answerNotReady(int times) { notReadyTimes_ = times; }
    // A register slow on both waits of its link (quilmera2-sim --late-ack MS[:COMMAND]): from
    // the first command that begins with `from` on (any when empty), the ACK to each ENQ
    // comes `afterMs` after it and the reply `afterMs` after its frame, timed on the fault
    // switch's clock (a bench's fake one once useClock() is called). While a command answered
    // busy may still be answered busy again (answerBusy()), its ENQs are acknowledged at once.
    // Call before runOnThread().
    void answerLateAck(int afterMs, std::string from = {});
    // A register that answers as usual until the `nth` command that begins with `command` (the
    // connection check the server runs once it polls, say), refuses that one `times` times in
    // a row (the error 01, its device status saying busy: every try of the link's, so that it
    // fails), and only then starts what answerLateAck(), answerBusy(), refuseBeforeBusy() and
    // answerNotReady() ask for, as if each named that command: the refusals already as late
    // as answerLateAck() says (the first try's ACK excepted, which goes before the register
    // knows the command), the same command coming again after them as a new one
    // (quilmera2-sim --refuse-at TIMES:COMMAND[:N]). Call before runOnThread().
    void refuseAt(int times, std::string command, int nth);
    // With refuseAt(): that command goes its longest way to failing. The register cannot know
    // a command before it has acknowledged its ENQ, so it holds the ACK to each ENQ from the
    // command before it on (the (nth - 1)th that begins with `command`; from the start when
    // nth is 1) until that command comes, as late as answerLateAck() says; and it answers the
    // command busy (1A) each time it comes until `forMs` after its first busy answer went out,
    // as answerBusy() does, before the refusals (quilmera2-sim --refuse-at-busy MS). Call
    // before runOnThread().
    void busyBeforeRefuseAt(int forMs) { refuseAtBusyMs_ = forMs; }
    // refuseAt()'s command has come: the register refuses it now, or has done so.
    bool reachedRefuseAt() const { return refuseAtReached_; }
    // busyBeforeRefuseAt() has held the ACK to that command's first ENQ.
    bool heldForRefuseAt() const { return refuseAtHeld_; }
    // The commands the link gave up while the register still refused them or answered them
    // busy, oldest first, each with how often it was refused and answered busy ("a/, refused 3
    // times, busy 2 times"): the link began another exchange (its CAN) before the command's
    // answer came. The command coming again in that exchange is another one: its refusals,
    // busy spell and not-ready answers start again.
    std::vector<std::string> givenUp() const;
    int acks = 0;
    int cans = 0;
    int enqs = 0;
    bool checksOk = true;

    void clearEvents();
    void poll();
    // Polls from a thread of its own (a driver in another process).
    void runOnThread();
    void stopThread();

private:
    void writeNow(const std::string& bytes);
    // Sends `bytes` `after` from now, behind whatever is held already.
    void sendAfter(const std::string& bytes, std::chrono::milliseconds after);
    // The answer to the frame `text`, through the fault switch, `after` from now.
    void answerFrame(const std::string& text, const std::string& bytes,
                     std::chrono::milliseconds after = std::chrono::milliseconds(0));
    void onFrame(const std::string& text, const std::string& check);

    CallbackPump& pump_;
    int pollerId_ = 0;
    PtyPair pty_;
    std::string rx_;
    enum class Occupato { No, Ancora, Finito };
    // Whether to answer `text` busy (Ancora), or with the answer that ends its busy spell
    // (Finito), as busyForMs_ says; `after`, how long the answer is held, is cut to the end
    // of the spell.
    Occupato answersBusy(const std::string& text, std::chrono::milliseconds& after);
    // Whether refuseBeforeBusy() refuses `text` once more before its busy spell.
    bool refusesBeforeBusy(const std::string& text);
    // A command answered busy may still be answered busy again.
    bool inBusySpell() const;
    // Whether answerNotReady() answers `text` not ready.
    bool answersNotReady(const std::string& text);
    // Whether the register still answers `text` as usual, before refuseAt()'s command.
    bool beforeRefuseAt(const std::string& text);
    // Whether refuseAt() refuses `text` once more.
    bool refusedAt(const std::string& text);
    // Whether busyBeforeRefuseAt() answers `text` busy, before its refusals; `after` as in
    // answersBusy().
    bool busyBeforeRefusals(const std::string& text, std::chrono::milliseconds& after);
    // Whether busyBeforeRefuseAt() holds the ACK to the ENQ that comes now, which may be the
    // first of refuseAt()'s command.
    bool holdsForRefuseAt();
    // A command busyBeforeRefuseAt() answered busy may still be answered busy again.
    bool inRefuseAtBusySpell() const;
    // The link began another exchange: a command still refused or answered busy was given up.
    void onNewExchange();

    std::string later_;  // a frame to send on the next poll
    int busyForMs_ = 0;     // 0: never busy
    std::string busyFrom_;
    bool busyStarted_ = false;
    std::string busyText_;  // the command answered busy, until it is answered
    AnswerFault::Clock::time_point busySince_;  // when its first busy answer went out
    int refuseFirst_ = 0;      // refusals before each busy spell
    std::string refusedText_;  // the command refused, until its busy spell ends
    int refused_ = 0;          // how often it was refused
    int notReadyTimes_ = 0;        // answerNotReady(); 0: never
    std::string lastCommand_;      // the last command that came as one of its own
    int notReadyGiven_ = 0;        // the "a/" answered not ready in a row up to it
    std::chrono::milliseconds ackLate_{0};      // 0: no --late-ack
    std::string ackLateFrom_;
    bool ackLateStarted_ = false;
    int refuseAtTimes_ = 0;        // refuseAt(); 0: never
    std::string refuseAtCommand_;
    int refuseAtNth_ = 0;
    int refuseAtSeen_ = 0;         // the commands that began with it so far
    std::string refuseAtText_;     // the command refused, while refusals are left
    int refuseAtLeft_ = 0;
    std::atomic<bool> refuseAtReached_{false};
    int refuseAtBusyMs_ = 0;        // busyBeforeRefuseAt(); 0: no busy spell
    std::atomic<bool> refuseAtHeld_{false};
    bool refuseAtBusyStarted_ = false;
    bool refuseAtBusyOver_ = false;
    AnswerFault::Clock::time_point refuseAtBusySince_;
    std::string trying_;           // the command last refused or answered busy, until answered
    int triedRefused_ = 0;         // how often it was refused in its exchange
    int triedBusy_ = 0;            // how often it was answered busy in its exchange
    mutable std::mutex givenUpMutex_;
    std::vector<std::string> givenUp_;  // under givenUpMutex_
    // Bytes held for later, in order, each with the time it goes out.
    std::deque<std::pair<AnswerFault::Clock::time_point, std::string>> held_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class MicrelecTcpSim : public MicrelecRegister {
public:
    // `port` 0: a free one.
    explicit MicrelecTcpSim(int port = 0);
    ~MicrelecTcpSim();
    MicrelecTcpSim(const MicrelecTcpSim&) = delete;
    MicrelecTcpSim& operator=(const MicrelecTcpSim&) = delete;

    int port() const { return port_; }
    // Model 47: a check field after the data.
    std::atomic<bool> checkField{false};
    // Connections accepted so far.
    int connections() const { return connections_.load(); }
    // Sends text on the open connection now, as a late piece of a reply.
    void inject(const std::string& text);
    // Stops listening: the next connection is refused.
    void refuse();

private:
    void run();
    void answer(int fd, const std::string& command);
    // Sends through the fault switch; closes the connection when it says so.
    void shaped(int fd, const std::string& command, const std::string& reply);
    void closeClient();

    int listen_ = -1;
    int port_ = 0;
    int client_ = -1;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace q2::test
