/*
 * Decides, for each command a simulator receives, whether its answer goes out whole, late, spoiled
 * or not at all. A command passes through registerAnswer() and echo() where the simulator uses
 * them, then shape(), which returns the bytes to send now and queues the rest for due() to release
 * on later polls. An armed fault waits for its command, strikes once and disarms itself. The state
 * sits behind one non-recursive mutex: the public methods take it, while matches(), awayAt() and
 * wakeAt() expect it to be held already. For that reason now() must be called before locking, not
 * under the lock.
 */
#include "support/answer_fault.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "platform/clock.h"
#include "support/fake_clock.h"

namespace q2::test {

namespace {

struct Named {
    Fault fault;
    const char* name;
};
// Read in both directions, by faultNamed() and faultName(); a fault without a row here could not
// be armed from an option and would be shown as "?".
constexpr Named kNames[] = {
    {Fault::None, "none"},     {Fault::Missing, "missing"}, {Fault::Late, "late"},
    {Fault::Noise, "noise"},   {Fault::Foreign, "foreign"}, {Fault::Cut, "cut"},
    {Fault::Closed, "closed"}, {Fault::Flood, "flood"},   {Fault::NoiseBeside, "noise-beside"},
    {Fault::Echo, "echo"},     {Fault::GarbledEcho, "garbled-echo"}, {Fault::Stale, "stale"},
    {Fault::PaperOut, "paper-out"},
    {Fault::Refuse, "refuse"},
};

// The register's own answers: no answer is spoiled, the simulator gives another of its own.
bool ownAnswer(Fault fault) { return fault == Fault::PaperOut || fault == Fault::Refuse; }

// Rounds down: 5 bytes give the first 2, and a single byte gives nothing.
std::string firstHalf(const std::string& answer) { return answer.substr(0, answer.size() / 2); }

// Faults of what comes ahead of an answer, not of the answer itself.
bool echoFault(Fault fault) { return fault == Fault::Echo || fault == Fault::GarbledEcho || fault == Fault::Stale; }

// One byte of `raw` changed the way a noisy line changes it: its middle one, to a byte no
// protocol's frame marks with.
std::string garbled(std::string raw) {
    if (raw.empty()) return raw;
    // For "ABCD" the index is 2, giving "AB?D". A middle byte that is already '?' becomes '!', so
    // the result differs from what was sent.
    char& c = raw[raw.size() / 2];
    c = c == '?' ? '!' : '?';
    return raw;
}

}  // namespace

std::optional<Fault> faultNamed(std::string_view name) {
    for (const Named& n : kNames)
        if (name == n.name) return n.fault;
    return std::nullopt;
}

const char* faultName(Fault fault) {
    for (const Named& n : kNames)
        if (n.fault == fault) return n.name;
    return "?";
}

// A count below 1 is taken as 1. An echo begun by an earlier fault ends here, but answers already
// waiting in due() and a flood under way go on.
void AnswerFault::arm(Fault fault, std::string match, int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = fault;
    match_ = std::move(match);
    left_ = nth < 1 ? 1 : nth;
    fired_ = false;
    echoing_ = false;
}

void AnswerFault::armFromOption(const std::string& option) {
    const std::size_t colon = option.find(':');
    const auto fault = faultNamed(option.substr(0, colon));
    if (!fault) throw std::invalid_argument("unknown fault: " + option.substr(0, colon));
    std::string match;
    int nth = 1;
    if (colon != std::string::npos) {
        match = option.substr(colon + 1);
        // The last colon sets off the count, so a match that holds a colon itself needs one
        // written out: "cut:A:B:2" waits for the second command holding "A:B", while "cut:A:B"
        // throws because "B" is no number.
        const std::size_t second = match.rfind(':');
        if (second != std::string::npos) {
            try {
                nth = std::stoi(match.substr(second + 1));
            } catch (const std::exception&) {
                throw std::invalid_argument("not a count: " + match.substr(second + 1));
            }
            match.resize(second);
        }
    }
    if (ownAnswer(*fault)) {
        // The lock is confined to this block, since arm() below takes the same mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::find(own_.begin(), own_.end(), *fault) == own_.end())
            throw std::invalid_argument(std::string("this register has no answer for ") + faultName(*fault));
    }
    arm(*fault, std::move(match), nth);
}

void AnswerFault::gives(std::initializer_list<Fault> own) {
    std::lock_guard<std::mutex> lock(mutex_);
    own_.assign(own.begin(), own.end());
}

std::optional<Fault> AnswerFault::registerAnswer(std::string_view command, std::initializer_list<Fault> here) {
    std::lock_guard<std::mutex> lock(mutex_);
    // matches() must stay last: it counts the command down, and a command that cannot get the
    // armed answer must not count.
    if (!ownAnswer(fault_) || std::find(here.begin(), here.end(), fault_) == here.end() || !matches(command))
        return std::nullopt;
    const Fault fault = std::exchange(fault_, Fault::None);
    fired_ = true;
    return fault;
}

// Drops the armed fault and all that is waiting to go out. The settings of answerLateFrom() and
// awayFrom() stay in force, as does a line set by echoingLine(), and fired() still tells of a
// fault that struck before.
void AnswerFault::disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    fault_ = Fault::None;
    flooding_ = false;
    echoing_ = false;
    lateBytes_.clear();
    lateAt_.reset();
    held_.clear();
    asks_.clear();
}

bool AnswerFault::fired() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fired_;
}

void AnswerFault::setLate(std::chrono::milliseconds late) {
    std::lock_guard<std::mutex> lock(mutex_);
    late_ = late;
}

void AnswerFault::answerLateFrom(std::chrono::milliseconds late, std::string from, bool ackFirst) {
    std::lock_guard<std::mutex> lock(mutex_);
    lateEvery_ = late;
    lateFrom_ = std::move(from);
    // Lateness starts afresh: answers go out at once again until a command beginning with `from`
    // arrives.
    lateStarted_ = false;
    lateAckFirst_ = ackFirst;
    held_.clear();
}

void AnswerFault::answerLateFromOption(const std::string& option, bool ackFirst) {
    const std::size_t colon = option.find(':');
    int ms = 0;
    const std::string digits = option.substr(0, colon);
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    // The number must fill the whole part before the colon, so "50x" is refused rather than read
    // as 50.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("--late: milliseconds[:command]");
    if (ms <= 0 || ms > 600000) throw std::invalid_argument("--late: 1 to 600000 milliseconds");
    // All that follows the first colon is the command's beginning, further colons included:
    // "200:A:B" waits for "A:B".
    answerLateFrom(std::chrono::milliseconds(ms), colon == std::string::npos ? std::string() : option.substr(colon + 1),
                   ackFirst);
}

void AnswerFault::awayFrom(std::chrono::milliseconds away, std::string match, int nth) {
    std::lock_guard<std::mutex> lock(mutex_);
    awayFor_ = away;
    awayMatch_ = std::move(match);
    awayLeft_ = nth < 1 ? 1 : nth;
    // Forgetting the earlier absence lets awayAt() start a new one; while `backAt_` is set, even
    // in the past, no command sends the register away again.
    backAt_.reset();
}

void AnswerFault::awayFromOption(const std::string& option) {
    const std::size_t colon = option.find(':');
    const std::string digits = option.substr(0, colon);
    int ms = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), ms);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw std::invalid_argument("--away: milliseconds[:command[:nth]]");
    if (ms <= 0 || ms > 600000) throw std::invalid_argument("--away: 1 to 600000 milliseconds");
    std::string match = colon == std::string::npos ? std::string() : option.substr(colon + 1);
    int nth = 1;
    // As in armFromOption(), the last colon of the remainder sets off the count: "3000:A:2" is
    // 3000 ms from the second command holding "A", and "3000:A" from the first.
    if (const std::size_t second = match.rfind(':'); second != std::string::npos) {
        const std::string count = match.substr(second + 1);
        const auto [last, wrong] = std::from_chars(count.data(), count.data() + count.size(), nth);
        if (count.empty() || wrong != std::errc() || last != count.data() + count.size() || nth < 1)
            throw std::invalid_argument("--away: not a count: " + count);
        match.resize(second);
    }
    awayFrom(std::chrono::milliseconds(ms), std::move(match), nth);
}

bool AnswerFault::away() const {
    // Read before the lock is taken, because now() locks the same mutex.
    const Clock::time_point at = now();
    std::lock_guard<std::mutex> lock(mutex_);
    return backAt_ && at < *backAt_;
}

bool AnswerFault::wentAway() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return backAt_.has_value();
}

bool AnswerFault::awayAt(std::string_view command, Clock::time_point now) {
    // The countdown comes last in the condition, so only matching commands lower it, and only
    // while no absence has begun. The command that brings it to 0 is itself left unanswered, as
    // `now` then lies before `backAt_`.
    if (awayFor_.count() > 0 && !backAt_ && command.find(awayMatch_) != std::string_view::npos &&
        --awayLeft_ == 0) {
        backAt_ = now + awayFor_;
        // A register that asks for time does so all the while it is away, in place of
        // silence: `askBytes_` every `askEvery_` from the command that sent it away on.
        if (askEvery_.count() > 0)
            for (auto ask = now + askEvery_; ask < *backAt_; ask += askEvery_) {
                // Inserted in order, because times for an answer held earlier may already be
                // queued and due() looks only at the front. Away for 1000 ms and asking every 300,
                // the register asks at 300, 600 and 900.
                asks_.insert(std::upper_bound(asks_.begin(), asks_.end(), ask), ask);
                wakeAt(ask);
            }
    }
    return backAt_ && now < *backAt_;
}

void AnswerFault::askForTimeEvery(std::chrono::milliseconds every, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    askEvery_ = every;
    askBytes_ = std::move(bytes);
    // Requests already queued were timed for the old interval and are dropped; new ones are queued
    // when the next answer is held or the register goes away.
    asks_.clear();
}

void AnswerFault::askForTimeFromOption(const std::string& option, std::string bytes) {
    int ms = 0;
    const auto [end, error] = std::from_chars(option.data(), option.data() + option.size(), ms);
    if (option.empty() || error != std::errc() || end != option.data() + option.size())
        throw std::invalid_argument("--ask-time: milliseconds");
    if (ms <= 0 || ms > 600000) throw std::invalid_argument("--ask-time: 1 to 600000 milliseconds");
    askForTimeEvery(std::chrono::milliseconds(ms), std::move(bytes));
}

void AnswerFault::askedForTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++asked_;
}

int AnswerFault::timesAskedForTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
}

void AnswerFault::setNoise(std::string noise) {
    std::lock_guard<std::mutex> lock(mutex_);
    noise_ = std::move(noise);
}

void AnswerFault::setFloodLimit(std::size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    floodLimit_ = bytes;
}

void AnswerFault::useClock(q2::Clock& clock) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Times taken on one clock mean nothing on the other, so the clock has to be set before
    // anything is held or timed.
    clock_ = &clock;
}

AnswerFault::Clock::time_point AnswerFault::now() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The fake clock's milliseconds are put into a steady_clock time point, so the rest of the
    // code handles one type whichever clock runs.
    return clock_ ? Clock::time_point(std::chrono::milliseconds(clock_->monotonicMs())) : Clock::now();
}

void AnswerFault::wakeAt(Clock::time_point at) {
    // A wait on the fake clock that finds nothing ready jumps to its end: it is stopped when
    // the held answer falls due, so that the answer comes within the wait it falls in.
    if (auto* fake = dynamic_cast<FakeClock*>(clock_))
        fake->wakeAt(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
}

void AnswerFault::sendsAt(Clock::time_point at) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeAt(at);
}

AnswerFault::Out AnswerFault::shape(std::string_view command, const std::string& answer) {
    return shape(command, answer, now());
}

std::string AnswerFault::due() { return due(now()); }

bool AnswerFault::matches(std::string_view command) {
    // An empty `match_` is found in any command.
    if (fault_ == Fault::None || command.find(match_) == std::string_view::npos) return false;
    // Each call for a matching command uses up one count, so a command may be counted in one place
    // only. With `left_` at 2, the first match leaves 1 and returns false, the second reaches 0
    // and returns true; the caller then clears `fault_`.
    return --left_ == 0;
}

std::string AnswerFault::echo(std::string_view command, std::string_view raw) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fault_ == Fault::Stale && matches(command)) {
        fault_ = Fault::None;
        fired_ = true;
        // The repeated answer goes ahead of the echo, and the command is echoed only if the line
        // was echoing already: a stale answer does not start an echo.
        return previous_ + ((echoing_ || echoingLine_) ? std::string(raw) : std::string());
    }
    // On a silent line only an armed Echo whose command has come gets past here. GarbledEcho is
    // let through to be counted below.
    if (!echoing_ && !echoingLine_ && fault_ != Fault::GarbledEcho) {
        if (fault_ != Fault::Echo || !matches(command)) return {};
        fault_ = Fault::None;
        fired_ = true;
        echoing_ = true;
    }
    // On a line that echoes already, the commands before the chosen one fall through and come back
    // whole.
    if (fault_ == Fault::GarbledEcho && matches(command)) {
        fault_ = Fault::None;
        fired_ = true;
        echoing_ = true;
        return garbled(std::string(raw));
    }
    // Reached while a garbled echo still waits for its command on a line that does not echo yet.
    if (!echoing_ && !echoingLine_) return {};
    return std::string(raw);
}

bool AnswerFault::echoing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return echoing_ || echoingLine_;
}

void AnswerFault::echoingLine() {
    std::lock_guard<std::mutex> lock(mutex_);
    echoingLine_ = true;
}

AnswerFault::Out AnswerFault::shape(std::string_view command, const std::string& answer, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked before the fault, so a command that arrives during the absence is not counted by
    // matches() here and an armed fault waits on.
    if (awayAt(command, now)) {
        // Nothing goes out; a slow register's lateness still starts where it would.
        if (lateEvery_.count() > 0 && command.substr(0, lateFrom_.size()) == lateFrom_) lateStarted_ = true;
        return {};
    }
    // An echo is the line's, not an answer's: echo() counts the commands it waits for, and
    // registerAnswer() those a register's own answer waits for.
    if (echoFault(fault_) || ownAnswer(fault_) || !matches(command)) {
        // Kept even when the answer is held back below. Spoiled answers do not come here, so a
        // later Foreign or Stale fault repeats the last whole one.
        previous_ = answer;
        if (lateEvery_.count() > 0 && !lateStarted_ && command.substr(0, lateFrom_.size()) == lateFrom_)
            lateStarted_ = true;
        if (!lateStarted_ || answer.empty()) return {answer, false};
        // Behind any answer still held, so that the answers keep their order.
        auto at = now + lateEvery_;
        // At 200 ms late, commands at 0 and 50 are answered at 200 and 250. With the first byte
        // sent apart, the first answer takes 200 and 400, so the second moves from 250 to 400 and
        // ends at 600.
        if (!held_.empty()) at = std::max(at, held_.back().first);
        if (lateAckFirst_ && answer.size() > 1) {
            held_.emplace_back(at, answer.substr(0, 1));
            held_.emplace_back(at + lateEvery_, answer.substr(1));
            wakeAt(at);
            wakeAt(at + lateEvery_);
        } else {
            held_.emplace_back(at, answer);
            wakeAt(at);
            // The register asks for time until its answer is ready.
            if (askEvery_.count() > 0)
                for (auto ask = now + askEvery_; ask < at; ask += askEvery_) {
                    asks_.push_back(ask);
                    wakeAt(ask);
                }
        }
        return {};
    }
    const Fault fault = fault_;
    // Disarmed before the answer is spoiled, so that the next command is answered normally.
    fault_ = Fault::None;
    fired_ = true;
    switch (fault) {
        case Fault::None: break;
        case Fault::Missing: return {};
        case Fault::Late:
            // Appended, so a second late answer joins one still waiting, and the new due time then
            // holds for both.
            lateBytes_ += answer;
            lateAt_ = now + late_;
            return {};
        case Fault::Noise: return {noise_, false};
        // With no earlier answer to repeat, the noise stands in for it.
        case Fault::Foreign: return {previous_.empty() ? noise_ : previous_, false};
        case Fault::Cut: return {firstHalf(answer), false};
        case Fault::Closed: return {firstHalf(answer), true};
        case Fault::Flood:
            // Only the first half goes out here; the simulator fetches the endless part with
            // floodChunk().
            flooding_ = true;
            flooded_ = 0;
            return {firstHalf(answer), false};
        case Fault::NoiseBeside: {
            const std::string noise(kBesideNoise);
            return {noise + answer + noise, false};
        }
        // The test above has already passed these answers on whole.
        case Fault::Echo:
        case Fault::GarbledEcho:
        case Fault::Stale:
        case Fault::PaperOut:
        case Fault::Refuse: break;
    }
    return {answer, false};
}

std::string AnswerFault::due(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (;;) {
        // The requests for time and the answers go out in the order they fall due.
        const bool ask = !asks_.empty() && asks_.front() <= now &&
                         (held_.empty() || asks_.front() <= held_.front().first);
        if (ask) {
            out += askBytes_;
            ++asked_;
            asks_.pop_front();
        } else if (!held_.empty() && held_.front().first <= now) {
            out += held_.front().second;
            held_.pop_front();
        } else {
            break;
        }
    }
    if (!lateAt_ || now < *lateAt_) return out;
    lateAt_.reset();
    // Only now has the late answer been sent, so only from here on can a Foreign or Stale fault
    // repeat it.
    previous_ = lateBytes_;
    return out + std::exchange(lateBytes_, {});
}

std::optional<AnswerFault::Clock::time_point> AnswerFault::nextDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> next = lateAt_;
    // The fronts are enough, as both queues are read in order of time. A flood has no due time and
    // does not show here; flooding() tells of it.
    for (const auto at : {held_.empty() ? std::optional<Clock::time_point>() : held_.front().first,
                          asks_.empty() ? std::optional<Clock::time_point>() : asks_.front()})
        if (at && (!next || *at < *next)) next = at;
    return next;
}

bool AnswerFault::holdsLateAnswers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !held_.empty();
}

bool AnswerFault::flooding() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return flooding_;
}

std::string AnswerFault::floodChunk(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!flooding_) return {};
    // The last chunk is cut to what the limit leaves: with a limit of 10000, calls for 4096 give
    // 4096, 4096 and 1808 bytes, and the flood is then over.
    const std::size_t n = std::min(size, floodLimit_ - flooded_);
    flooded_ += n;
    if (flooded_ >= floodLimit_) flooding_ = false;
    // Digits: inside every protocol's answer, never its end.
    return std::string(n, '0');
}

}  // namespace q2::test
