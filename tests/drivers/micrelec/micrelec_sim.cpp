/*
 * Plays a Micrelec cash register for driver tests, over a pseudo-terminal or a loopback TCP
 * socket. On both paths a command goes through answerFor(), which records it and picks a scripted,
 * faulty or plain answer, and then through textFor(), which turns that answer into reply text. The
 * serial side adds framing, ENQ handling and a chain of timed hooks (busy, refused, not ready)
 * that may replace the answer before it is sent. mutex_ guards the record, the scripts and the
 * settings of the shared hooks, so a test can use them while a server thread answers. The
 * serial-only hooks are plain fields of the polling side, which is why they are set before
 * runOnThread().
 */
#include "drivers/micrelec/micrelec_sim.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace q2::test {

namespace {

// STX and ETX bracket a frame; its two check digits sit inside, just before ETX.
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char ENQ = '\x05';
constexpr char ACK = '\x06';
constexpr char NAK = '\x15';
constexpr char CAN = '\x18';

// Adds the bytes modulo 256, then keeps the last two decimal digits, with a leading zero when
// needed. For "a/" the sum is 97 + 47 = 144, so the check is "44"; a sum of 300 wraps to 44 and
// gives "44" too.
std::string checkOf(const std::string& text) {
    unsigned sum = 0;
    for (char c : text) sum = (sum + static_cast<unsigned char>(c)) % 256;
    const unsigned cc = sum % 100;
    return std::string{static_cast<char>('0' + cc / 10), static_cast<char>('0' + cc % 10)};
}

// Loops because send() may take only part of the bytes. An error ends it quietly, and MSG_NOSIGNAL
// keeps a connection closed by the driver from killing the test process with SIGPIPE.
void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The register

void MicrelecRegister::on(const std::string& kind, MicrelecAnswer answer, int times) {
    // Answers of one kind queue up and are used in the order they were added. An entry with
    // `times` -1 is never used up, so whatever is queued behind it is not reached until
    // clearScripts().
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[kind].emplace_back(std::move(answer), times);
}

void MicrelecRegister::rateFor(int model) {
    // Other models keep the rates they have. The resize fills up with "0.00": model 50 gets the
    // four rates and eight zeros, model 49 the four and six zeros.
    if (model != 49 && model != 50) return;
    aliquote = {"22.00", "10.00", "4.00", "5.00"};
    aliquote.resize(model == 50 ? 12 : 10, "0.00");
}

void MicrelecRegister::clearScripts() {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_.clear();
}

void MicrelecRegister::answerLate(int afterMs, const std::string& from) {
    std::lock_guard<std::mutex> lock(mutex_);
    lateMs_ = afterMs;
    lateFrom_ = from;
    lateStarted_ = false;
}

void MicrelecRegister::refuseEachFirst(int times, const std::string& from) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseEach_ = times;
    refuseFrom_ = from;
    refuseStarted_ = false;
    refusing_.clear();
    refusals_ = 0;
}

void MicrelecRegister::replyBusy(const std::string& from) {
    std::lock_guard<std::mutex> lock(mutex_);
    replyBusy_ = true;
    replyBusyFrom_ = from;
    replyBusyStarted_ = false;
}

// The start is latched: once a command has matched lateFrom_, later ones are held too, whatever
// their text. An empty lateFrom_ matches the first command that comes.
int MicrelecRegister::lateFor(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lateMs_ > 0 && command.rfind(lateFrom_, 0) == 0) lateStarted_ = true;
    return lateStarted_ ? lateMs_ : 0;
}

// Sleeps on the calling thread after lateFor() has released mutex_, so a test can still read the
// record meanwhile. The serial side does not use this; it queues its answer with a due time
// instead.
void MicrelecRegister::waitToAnswer(const std::string& command) {
    // The register takes its time over the command; it reads nothing meanwhile.
    if (const int late = lateFor(command); late > 0) std::this_thread::sleep_for(std::chrono::milliseconds(late));
}

std::vector<std::string> MicrelecRegister::commands() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

std::vector<std::string> MicrelecRegister::commandsWithoutPolls() const {
    std::vector<std::string> out;
    for (const std::string& c : commands())
        if (c != "a/") out.push_back(c);
    return out;
}

void MicrelecRegister::clearRecord() {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.clear();
}

// Keeps the slash as part of the kind, so "d/3/" gives "d/". A command without a slash is its own
// kind.
std::string MicrelecRegister::kindOf(const std::string& command) {
    const std::size_t slash = command.find('/');
    return slash == std::string::npos ? command : command.substr(0, slash + 1);
}

// With no error and the fields "1" and "0" the text is "00/00/00/1/0/".
std::string MicrelecRegister::replyText(const MicrelecAnswer& a, const std::vector<std::string>& fields) {
    std::string text = a.errore + "/" + a.dispositivo + "/" + a.fiscale + "/";
    for (const std::string& f : fields) text += f + "/";
    return text;
}

// pickAnswer() takes and releases mutex_ itself, so it has to run before the lock below; the mutex
// is not recursive.
MicrelecAnswer MicrelecRegister::answerFor(const std::string& command) {
    MicrelecAnswer a = pickAnswer(command);
    std::lock_guard<std::mutex> lock(mutex_);
    if (replyBusy_ && command.rfind(replyBusyFrom_, 0) == 0) replyBusyStarted_ = true;
    // Busy is bit 0 of the device status: paper out (04) becomes busy and paper out (05).
    if (replyBusyStarted_ && (a.dispositivo == "00" || a.dispositivo == "04")) a.dispositivo[1] += 1;
    return a;
}

// Records first, then asks the fault switch, the refusals of refuseEachFirst() and the scripts, in
// that order. A command refused by one of the first two leaves its scripted answer in the queue
// for a later try.
MicrelecAnswer MicrelecRegister::pickAnswer(const std::string& command) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_.push_back(command);
    // Paper out is the device status 04; the refusal the error code 01, one of the register's
    // errors the drivers do not tell apart.
    if (const auto own = faults.registerAnswer(command))
        return *own == Fault::PaperOut ? MicrelecAnswer::device("04") : MicrelecAnswer::error("01");
    if (refuseEach_ > 0 && command.rfind(refuseFrom_, 0) == 0) refuseStarted_ = true;
    if (refuseStarted_) {
        // A different command starts the count again. With refuseEach_ at 2, a command is refused
        // twice and goes on to the scripts the third time; a fourth arrival counts as a new
        // command and is refused again.
        if (command != refusing_) {
            refusing_ = command;
            refusals_ = 0;
        }
        if (refusals_ < refuseEach_) {
            ++refusals_;
            return MicrelecAnswer::error("01");
        }
        // Taken: the same command coming again is another one.
        refusing_.clear();
    }
    auto it = scripts_.find(kindOf(command));
    if (it == scripts_.end() || it->second.empty()) return MicrelecAnswer{};
    auto& [answer, times] = it->second.front();
    // Copied before pop_front(), which destroys the entry that `answer` refers to.
    MicrelecAnswer a = answer;
    if (times > 0 && --times == 0) it->second.pop_front();
    return a;
}

std::vector<std::string> MicrelecRegister::normalFields(const std::string& command) const {
    // Each reply carries as many fields as the register gives for its command; the drivers
    // read only some of them.
    auto padded = [](std::vector<std::string> f, std::size_t n) {
        f.resize(n, "0");
        return f;
    };
    const std::string kind = kindOf(command);
    if (kind == "a/") return padded({matricola0, "0", matricola2}, 5);
    if (kind == "e/") return aliquote;
    if (kind == "d/" || kind == ":/") {
        // The kinds handled here are two characters long, so the department number starts at
        // offset 2: "d/3/" gives 3. atoi() stops at the next slash and gives 0 when there are no
        // digits.
        const int n = std::atoi(command.c_str() + 2);
        auto it = reparti.find(n);
        return padded({std::to_string(n), it == reparti.end() ? "1" : it->second}, 11);
    }
    if (kind == ",/") return padded({rt}, 2);
    if (kind == "9/") return padded({"0", "0", "0", "0", "0", std::to_string(scontrino)}, 8);
    if (kind == "i/") return padded({"0", "0", std::to_string(chiusura)}, 9);
    if (kind == "X/") return {"0", std::to_string(scontrino)};
    if (kind == "0/") return {std::to_string(chiusura)};
    return {};
}

std::string MicrelecRegister::textFor(const MicrelecAnswer& a, const std::string& command) const {
    if (a.kind == MicrelecAnswer::Kind::Raw) return a.raw;
    // An empty `campi` list that has been set still counts as given and sends no data fields; only
    // an unset one brings in the normal fields.
    return replyText(a, a.campi ? *a.campi : normalFields(command));
}

// ---------------------------------------------------------------------------------------
// Serial

MicrelecSerialSim::MicrelecSerialSim(CallbackPump& pump) : pump_(pump) {
    pollerId_ = pump_.add([this] { poll(); });
}

MicrelecSerialSim::~MicrelecSerialSim() {
    // The thread has to end before the members that poll() uses are destroyed, and the pump must
    // drop its callback because that holds `this`.
    stopThread();
    pump_.remove(pollerId_);
}

void MicrelecSerialSim::clearEvents() {
    events.clear();
    acks = cans = enqs = 0;
    clearRecord();
    // Forgetting the command being tried keeps the next CAN from reporting one that was refused
    // before the clearing. The busy and refusal hooks keep their own progress.
    trying_.clear();
    std::lock_guard<std::mutex> lock(givenUpMutex_);
    givenUp_.clear();
}

std::vector<std::string> MicrelecSerialSim::givenUp() const {
    std::lock_guard<std::mutex> lock(givenUpMutex_);
    return givenUp_;
}

void MicrelecSerialSim::onNewExchange() {
    // A CAN with nothing refused or busy before it is just the normal start of an exchange and
    // changes no hook.
    if (trying_.empty()) return;
    const auto times = [](int n) { return std::to_string(n) + (n == 1 ? " time" : " times"); };
    {
        std::lock_guard<std::mutex> lock(givenUpMutex_);
        givenUp_.push_back(trying_ + ", refused " + times(triedRefused_) + ", busy " + times(triedBusy_));
    }
    // The same text in the new exchange is another command.
    trying_.clear();
    busyText_.clear();
    refusedText_.clear();
    refused_ = 0;
}

void MicrelecSerialSim::writeNow(const std::string& bytes) { pty_.write(bytes); }

void MicrelecSerialSim::sendAfter(const std::string& bytes, std::chrono::milliseconds after) {
    // Bytes without a delay still queue up when others are held, since writing them now would let
    // them overtake an earlier answer.
    if (after.count() <= 0 && held_.empty()) {
        writeNow(bytes);
        return;
    }
    auto at = faults.now() + after;
    // Due times never decrease along the queue, so poll() need only look at its front. If a reply
    // is held for another 300 ms, an ACK asked for at once also goes out in 300 ms, behind it.
    if (!held_.empty()) at = std::max(at, held_.back().first);
    held_.emplace_back(at, bytes);
    faults.sendsAt(at);
}

void MicrelecSerialSim::answerFrame(const std::string& text, const std::string& bytes,
                                    std::chrono::milliseconds after) {
    // An empty result from the fault switch means that nothing is sent for this frame.
    if (const std::string shaped = tail.shape(text, bytes); !shaped.empty()) sendAfter(shaped, after);
    // A closing fault pulls the line at once, the answer's first half out.
    if (tail.closing()) (void)tail.finish(ptyLine(pty_));
}

// One turn of the register: take in the new bytes, let the fault tail proceed, send what is due,
// then work through the input. While the tail is unfinished the turn ends early and the input
// stays in rx_ for a later one.
void MicrelecSerialSim::poll() {
    if (pty_.hungUp()) return;
    rx_ += pty_.readAvailable();
    if (!tail.finish(ptyLine(pty_))) return;
    // Sent before the input is read, so a frame that onFrame() leaves here goes out on a later
    // poll than its ACK and the driver can see the two apart.
    if (!later_.empty()) {
        writeNow(later_);
        later_.clear();
    }
    for (const auto now = faults.now(); !held_.empty() && held_.front().first <= now; held_.pop_front())
        writeNow(held_.front().second);
    while (!rx_.empty()) {
        const char c = rx_[0];
        if (c == STX) {
            const std::size_t etx = rx_.find(ETX);
            if (etx == std::string::npos) return;  // the rest of the frame is still coming
            const std::string inner = rx_.substr(1, etx - 1);
            rx_.erase(0, etx + 1);
            // Splits the check from the text: "a/44" gives "a/" and "44". With fewer than two
            // characters the text is empty and the check is too short to match, so onFrame()
            // answers NAK.
            const std::string text = inner.size() >= 2 ? inner.substr(0, inner.size() - 2) : std::string();
            onFrame(text, inner.size() >= 2 ? inner.substr(inner.size() - 2) : inner);
            continue;
        }
        rx_.erase(0, 1);
        if (c == CAN) {
            ++cans;
            events.push_back("CAN");
            onNewExchange();
        } else if (c == ACK) {
            ++acks;
            events.push_back("ACK");
        } else if (c == ENQ) {
            ++enqs;
            events.push_back("ENQ");
            std::string how = "ACK";
            // A register away answers nothing, the link's ENQ neither.
            if (faults.away()) {
                // This branch comes before enqAnswers, so a scripted ENQ answer is not used up
                // while the register is away.
                how = "silence";
            } else if (!enqAnswers.empty()) {
                how = enqAnswers.front();
                enqAnswers.pop_front();
            }
            // Called on every ENQ and kept in a variable because it also sets refuseAtHeld_;
            // inside the condition below it could be skipped.
            const bool heldForRefuseAt = holdsForRefuseAt();
            // The ACK is late when it is held for refuseAt()'s command, or when late ACKs have
            // started and refuseAt() is unset or already reached. Either busy spell overrides
            // this, so the link's repeated tries use up the spell and not the wait for an ACK.
            const bool lateAck = (heldForRefuseAt || (ackLateStarted_ && (refuseAtTimes_ == 0 || refuseAtReached_))) &&
                                 !inBusySpell() && !inRefuseAtBusySpell();
            // The ACK goes through the queue even without a delay and so stays behind held bytes;
            // NAK and literal bytes are written directly.
            if (how == "ACK") sendAfter(std::string(1, ACK), lateAck ? ackLate_ : std::chrono::milliseconds(0));
            else if (how == "NAK") writeNow(std::string(1, NAK));
            else if (how != "silence") writeNow(how);
        } else {
            events.push_back(std::string("junk ") + c);
        }
    }
}

// Takes a frame whose check fits, lets the hooks replace the normal answer, keeps the tally for
// givenUp() and sends the result. The first hook in the chain that claims the frame wins, so their
// order decides what a command goes through: busy before refuseAt()'s refusals, those refusals,
// not ready, refusals before busy, and last the busy spell.
void MicrelecSerialSim::onFrame(const std::string& text, const std::string& check) {
    // A frame with a bad check is not a command: it reaches neither the record nor the hooks'
    // counters.
    if (check != checkOf(text)) {
        checksOk = false;
        events.push_back("bad check " + text);
        writeNow(std::string(1, NAK));
        return;
    }
    events.push_back("frame " + text);
    // The reply is held (--late, --late-ack) while the line is still read.
    std::chrono::milliseconds after(lateFor(text));
    // Runs ahead of the hooks, so each try of a command is recorded even when a hook then replaces
    // its answer.
    MicrelecAnswer a = answerFor(text);
    if (!beforeRefuseAt(text)) {
        if (ackLate_.count() > 0 && text.rfind(ackLateFrom_, 0) == 0) ackLateStarted_ = true;
        // Once late ACKs have started, their delay replaces the one from answerLate(); the two are
        // not added.
        if (ackLateStarted_) after = ackLate_;
        if (busyBeforeRefusals(text, after)) {
            a = MicrelecAnswer::error("1A");
        } else if (refusedAt(text)) {
            a = MicrelecAnswer::error("01");
            a.dispositivo = "01";
        } else if (answersNotReady(text)) {
            a = MicrelecAnswer::device("04");
            after = std::chrono::milliseconds(0);
        } else if (refusesBeforeBusy(text)) {
            a = MicrelecAnswer::error("01");
            a.dispositivo = "01";
        } else {
            switch (answersBusy(text, after)) {
                case Occupato::No: break;
                case Occupato::Ancora: a = MicrelecAnswer::error("1A"); break;
                case Occupato::Finito:
                    // Only a plain successful reply is marked busy here; a scripted error or
                    // device status goes out as it was set.
                    if (a.kind == MicrelecAnswer::Kind::Reply && a.errore == "00" && a.dispositivo == "00")
                        a.dispositivo = "01";
                    break;
            }
        }
    }
    // A refusal or a busy answer leaves the command to the link's next try; a reply without
    // an error ends it, and what answers no command (a NAK, silence) leaves it as it was.
    using K = MicrelecAnswer::Kind;
    if ((a.kind == K::Reply || a.kind == K::AckThenReply) && a.errore != "00") {
        // The tallies belong to one command, so a different text starts both again from zero.
        if (text != trying_) triedRefused_ = triedBusy_ = 0;
        trying_ = text;
        // The error codes 1A and 0E both count as busy, any other error as a refusal.
        ++(a.errore == "1A" || a.errore == "0E" ? triedBusy_ : triedRefused_);
    } else if (a.kind != K::Nak && a.kind != K::Silence && a.kind != K::Garbage && a.kind != K::AckOnly) {
        trying_.clear();
    }
    const std::string reply = textFor(a, text);
    const std::string frame = std::string(1, STX) + reply + checkOf(reply) + ETX;
    switch (a.kind) {
        case K::Reply:
        case K::Pieces:
        // Splitting a reply is a network matter: on the serial line Pieces and FirstPiece send the
        // whole frame as Reply does.
        case K::FirstPiece: answerFrame(text, std::string(1, ACK) + frame, after); break;
        case K::AckThenReply:
            // This pair goes around both the delay queue and the fault switch.
            writeNow(std::string(1, ACK));
            later_ = frame;
            break;
        case K::WithoutAck: answerFrame(text, frame); break;
        case K::AckOnly: writeNow(std::string(1, ACK)); break;
        case K::Nak: writeNow(std::string(1, NAK)); break;
        case K::Garbage: writeNow("Z"); break;
        case K::Raw: answerFrame(text, a.raw); break;
        case K::Silence:
        case K::Close: break;
    }
}

void MicrelecSerialSim::answerBusy(int forMs, std::string from) {
    busyForMs_ = forMs;
    busyFrom_ = std::move(from);
    busyStarted_ = false;
}

void MicrelecSerialSim::answerLateAck(int afterMs, std::string from) {
    ackLate_ = std::chrono::milliseconds(afterMs);
    ackLateFrom_ = std::move(from);
    // From the start when no command is named: the first command's ENQ too.
    ackLateStarted_ = ackLateFrom_.empty();
}

// `nth` counts from 1. The text to refuse and the refusals left are not set here but when that
// command arrives, in beforeRefuseAt().
void MicrelecSerialSim::refuseAt(int times, std::string command, int nth) {
    refuseAtTimes_ = times;
    refuseAtCommand_ = std::move(command);
    refuseAtNth_ = nth;
    refuseAtSeen_ = 0;
    refuseAtReached_ = false;
}

bool MicrelecSerialSim::beforeRefuseAt(const std::string& text) {
    if (refuseAtTimes_ <= 0 || refuseAtReached_) return false;
    // The count goes up only for commands with the right beginning, so this must run exactly once
    // per frame. With `nth` 2 the first match is answered as usual; the second makes the count 2,
    // is not below `nth`, and starts the refusals with its full text.
    if (text.rfind(refuseAtCommand_, 0) != 0 || ++refuseAtSeen_ < refuseAtNth_) return true;
    refuseAtText_ = text;
    refuseAtLeft_ = refuseAtTimes_;
    refuseAtReached_ = true;
    return false;
}

bool MicrelecSerialSim::refusedAt(const std::string& text) {
    if (refuseAtLeft_ <= 0) return false;
    // Another command ends the refusals.
    if (text != refuseAtText_) {
        refuseAtLeft_ = 0;
        return false;
    }
    --refuseAtLeft_;
    return true;
}

bool MicrelecSerialSim::holdsForRefuseAt() {
    // With `nth` 3 the holding starts once two matching commands have been seen, since the next
    // ENQ may then announce the third. It ends when that command's frame arrives; from there
    // ackLateStarted_ decides.
    if (refuseAtBusyMs_ <= 0 || refuseAtReached_ || refuseAtSeen_ < refuseAtNth_ - 1) return false;
    refuseAtHeld_ = true;
    return true;
}

bool MicrelecSerialSim::inRefuseAtBusySpell() const {
    return refuseAtBusyStarted_ && !refuseAtBusyOver_ &&
           faults.now() < refuseAtBusySince_ + std::chrono::milliseconds(refuseAtBusyMs_);
}

// Leaves refuseAtLeft_ alone, so the full number of refusals still follows the busy spell. Nothing
// resets refuseAtBusyOver_, so the spell runs only once.
bool MicrelecSerialSim::busyBeforeRefusals(const std::string& text, std::chrono::milliseconds& after) {
    if (refuseAtBusyMs_ <= 0 || refuseAtBusyOver_ || refuseAtLeft_ <= 0 || text != refuseAtText_) return false;
    const auto now = faults.now();
    if (!refuseAtBusyStarted_) {
        refuseAtBusyStarted_ = true;
        // The spell is counted from when the first busy answer goes out, not from when the command
        // came in.
        refuseAtBusySince_ = now + after;
    } else {
        const auto spellEnd = refuseAtBusySince_ + std::chrono::milliseconds(refuseAtBusyMs_);
        if (now >= spellEnd) {
            refuseAtBusyOver_ = true;
            return false;
        }
        // The last busy answer goes out just as the spell ends.
        after = std::min(after, std::chrono::duration_cast<std::chrono::milliseconds>(spellEnd - now));
    }
    faults.askedForTime();
    return true;
}

bool MicrelecSerialSim::inBusySpell() const {
    // busySince_ means something only while busyText_ names a command. It may lie in the future
    // while the first busy answer is still held, and that time counts as inside the spell.
    return !busyText_.empty() && faults.now() < busySince_ + std::chrono::milliseconds(busyForMs_);
}

// With a spell of 2000 ms and answers held 500 ms, a command arriving at 0 is answered busy at
// 500, so its spell ends at 2500. Coming again at 2300 it has its delay cut to 200 and is answered
// busy at 2500; coming at 2500 or later it gets its real answer.
MicrelecSerialSim::Occupato MicrelecSerialSim::answersBusy(const std::string& text, std::chrono::milliseconds& after) {
    if (busyForMs_ <= 0) return Occupato::No;
    if (!busyStarted_ && text.rfind(busyFrom_, 0) == 0) busyStarted_ = true;
    if (!busyStarted_) return Occupato::No;
    // On the clock late answers are timed on: a bench's fake one moves as the link waits.
    const auto now = faults.now();
    const auto spellEnd = busySince_ + std::chrono::milliseconds(busyForMs_);
    if (text != busyText_) {
        busyText_ = text;
        busySince_ = now + after;
    } else if (now >= spellEnd) {
        // Answered now; the same command coming again is another one.
        busyText_.clear();
        refusedText_.clear();
        return Occupato::Finito;
    } else {
        // Busy again, as late as asked but within the spell: the last busy answer goes out
        // just as it ends.
        after = std::min(after, std::chrono::duration_cast<std::chrono::milliseconds>(spellEnd - now));
    }
    faults.askedForTime();
    return Occupato::Ancora;
}

bool MicrelecSerialSim::answersNotReady(const std::string& text) {
    if (notReadyTimes_ <= 0) return false;
    // A command refused or answered busy coming again is the same one.
    if ((!refusedText_.empty() && text == refusedText_) || (!busyText_.empty() && text == busyText_)) return false;
    // Has to look at lastCommand_ before the next line overwrites it. With notReadyTimes_ at 2,
    // two "a/" in a row are answered not ready; the third is let through and sets the count back
    // to 0, so a later "a/" can start a new series.
    const bool notReady = text == "a/" && notReadyGiven_ < notReadyTimes_ && lastCommand_.rfind(",/", 0) != 0;
    lastCommand_ = text;
    notReadyGiven_ = notReady ? notReadyGiven_ + 1 : 0;
    return notReady;
}

// Works only together with answerBusy(). It runs ahead of answersBusy(), so it has to latch
// busyStarted_ itself, or the first matching command would go straight to its busy spell.
bool MicrelecSerialSim::refusesBeforeBusy(const std::string& text) {
    if (refuseFirst_ <= 0 || busyForMs_ <= 0) return false;
    if (!busyStarted_ && text.rfind(busyFrom_, 0) == 0) busyStarted_ = true;
    // Once its busy spell has started, the command is no longer refused.
    if (!busyStarted_ || !busyText_.empty()) return false;
    if (text != refusedText_) {
        refusedText_ = text;
        refused_ = 0;
    }
    // With refuseFirst_ at 3 the fourth try returns false here; answersBusy() then sets busyText_,
    // which keeps further tries from being refused.
    if (refused_ >= refuseFirst_) return false;
    ++refused_;
    return true;
}

void MicrelecSerialSim::runOnThread() {
    // Taken off the pump before the thread starts, so that poll() never runs on two threads: rx_,
    // held_ and the hook fields have no lock.
    pump_.remove(pollerId_);
    pollerId_ = 0;
    thread_ = std::thread([this] {
        while (!stop_) {
            pty_.waitForInput(5);
            // Runs after each wait whether or not input came, because held bytes that are due must
            // go out too.
            poll();
        }
    });
}

void MicrelecSerialSim::stopThread() {
    // The flag is never set back, so a simulator that has been stopped cannot be run on a thread
    // again. Calling this twice is harmless, as the second call finds nothing to join.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

// ---------------------------------------------------------------------------------------
// TCP

MicrelecTcpSim::MicrelecTcpSim(int port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 4) != 0)
        throw std::runtime_error("listen failed");
    // With port 0 the system picks the port, and only getsockname() tells which one; the call
    // fills `addr` again.
    socklen_t len = sizeof addr;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
}

MicrelecTcpSim::~MicrelecTcpSim() {
    refuse();
}

void MicrelecTcpSim::refuse() {
    stop_ = true;
    // run() uses both descriptors, so the thread is joined before they are closed. Setting them to
    // -1 lets the destructor call this again after a test already has.
    if (thread_.joinable()) thread_.join();
    if (client_ >= 0) ::close(client_);
    if (listen_ >= 0) ::close(listen_);
    client_ = listen_ = -1;
}

void MicrelecTcpSim::closeClient() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) ::close(client_);
    client_ = -1;
}

// Must be called without mutex_ held, since closeClient() locks it.
void MicrelecTcpSim::shaped(int fd, const std::string& command, const std::string& reply) {
    sendAll(fd, tail.shape(command, reply));
    if (tail.closing()) {
        tail.forget();
        closeClient();
    }
}

void MicrelecTcpSim::inject(const std::string& text) {
    // The lock keeps run() from closing or replacing the connection while a test's thread is
    // sending on it.
    std::lock_guard<std::mutex> lock(mutex_);
    if (client_ >= 0) sendAll(client_, text);
}

// Serves one connection at a time; a newly accepted one replaces the one before it. The 5 ms limit
// on poll() is what lets the loop notice stop_ and move the fault tail along when no input comes.
void MicrelecTcpSim::run() {
    while (!stop_) {
        // A flood goes on as soon as the driver takes more.
        pollfd p[2] = {{listen_, POLLIN, 0}, {client_, static_cast<short>(faults.flooding() ? POLLIN | POLLOUT : POLLIN), 0}};
        ::poll(p, client_ >= 0 ? 2 : 1, 5);
        if (client_ >= 0) {
            (void)tail.finish(socketLine(client_));
        }
        if (p[0].revents & POLLIN) {
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd >= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (client_ >= 0) ::close(client_);
                client_ = fd;
                ++connections_;
                // A flood or a late answer belonged to the connection the driver left.
                if (faults.flooding() || faults.nextDue()) faults.disarm();
            }
            // The events in p[1] belong to the connection polled before the accept, so they must
            // not be applied to the new one.
            continue;
        }
        if (client_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[1024];
            const ssize_t n = ::recv(client_, buf, sizeof buf, 0);
            // Zero means that the driver closed the connection and a negative value an error; both
            // drop the client and go on listening.
            if (n <= 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                ::close(client_);
                client_ = -1;
                // A flood or a late answer belonged to the connection the driver closed.
                if (faults.flooding() || faults.nextDue()) faults.disarm();
                continue;
            }
            // There is no framing on the network: what one recv() returns, at most 1024 bytes, is
            // taken as a whole command.
            answer(client_, std::string(buf, static_cast<std::size_t>(n)));
        }
    }
}

void MicrelecTcpSim::answer(int fd, const std::string& command) {
    // The wait comes before answerFor(), so a late command shows up in commands() only once its
    // delay is over.
    waitToAnswer(command);
    const MicrelecAnswer a = answerFor(command);
    std::string reply = textFor(a, command);
    // The check field is a fixed text, not computed from the reply; a raw answer goes out without
    // it.
    if (checkField && a.kind != MicrelecAnswer::Kind::Raw) reply += "12/";
    using K = MicrelecAnswer::Kind;
    switch (a.kind) {
        case K::Silence: return;
        case K::Close: {
            std::lock_guard<std::mutex> lock(mutex_);
            ::close(client_);
            client_ = -1;
            return;
        }
        case K::Pieces: {
            // Splits by length, not at a field border: "00/00/00/" becomes "00/0" and "0/00/". The
            // pause gives the driver the chance to read the first part on its own.
            const std::size_t half = reply.size() / 2;
            sendAll(fd, reply.substr(0, half));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            sendAll(fd, reply.substr(half));
            return;
        }
        case K::FirstPiece: sendAll(fd, reply.substr(0, reply.size() / 2)); return;
        // The serial-only kinds, such as Nak and AckOnly, also end here and send the ordinary
        // reply text.
        default: shaped(fd, command, reply); return;
    }
}

}  // namespace q2::test
