#include "platform/serial_control.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/clock.h"
#include "platform/delivery.h"
#include "platform/ini_file.h"
#include "platform/serial_line.h"
#include "platform/serial_speed.h"
#include "platform/types.h"

namespace q2 {

namespace {

constexpr long kMaxWaitingReported = 32767;
// The control's own receive buffer: past this the line's bytes are dropped, as a port's
// receive buffer overruns, so that a device that floods a port nobody reads cannot grow
// memory without end.
constexpr std::size_t kReceiveBufferSize = 1 << 20;

std::string systemText(int err) { return std::strerror(err); }

[[noreturn]] void invalidValue() {
    throw RunError(commerr::InvalidPropertyValue, "Invalid property value");
}

bool blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

bool refusedByDevice(int err) { return err == ENOTTY || err == EINVAL; }

}  // namespace

SerialControl::SerialControl(std::string iniPath, Clock& clock, OperatorLog log)
    : iniPath_(std::move(iniPath)), clock_(clock), log_(std::move(log)) {}

SerialControl::~SerialControl() { closePort(); }

bool SerialControl::PortOpen() const { return fd_ >= 0; }

void SerialControl::setPortOpen(bool open) {
    if (!open) {
        closePort();
        return;
    }
    if (fd_ >= 0) throw RunError(commerr::PortAlreadyOpen, "Port already open");
    const std::string path = devicePath();
    if (port_ < 1 || path.empty()) throw RunError(commerr::InvalidPort, "Invalid port number");

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const std::string where = ": " + path + ": " + systemText(err);
        if (err == ENOENT || err == ENXIO || err == ENODEV)
            throw RunError(commerr::InvalidPort, "Invalid port number" + where);
        if (err == EBUSY) throw RunError(commerr::PortAlreadyOpen, "Port already open" + where);
        throw RunError(commerr::DeviceNotAvailable, "The device is not available" + where);
    }
    termios probe{};
    if (::tcgetattr(fd, &probe) != 0) {
        const int err = errno;
        ::close(fd);
        throw RunError(commerr::DeviceNotAvailable, "The device is not available: " + path + ": " + systemText(err));
    }
    // Like a COM port, the device belongs to one opener at a time: the lock keeps out other
    // users of this convention (root included), the exclusive mode everybody else.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        throw RunError(commerr::PortAlreadyOpen, "Port already open: " + path + ": " + systemText(err));
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    openPath_ = path;
    try {
        applyLineSettings();
        ::tcflush(fd_, TCIOFLUSH);
        applyModemLines();
    } catch (...) {
        closePort();
        throw;
    }
    received_.clear();
    lineFailure_.clear();
    lastWaiting_ = 0;
}

void SerialControl::reopen() {
    const std::string failure = lineFailure_;
    closePort();
    try {
        setPortOpen(true);
    } catch (...) {
        // Still gone: whoever asks next learns the line is lost, not merely closed.
        lineFailure_ = failure.empty() ? "device not available" : failure;
        throw;
    }
}

void SerialControl::closePort() {
    lineFailure_.clear();
    if (fd_ < 0) return;
    // The exclusive mark outlives our descriptor while others hold the tty open.
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
    openPath_.clear();
    received_.clear();
    lastWaiting_ = 0;
}

void SerialControl::takeFromDevice() {
    if (fd_ < 0 || !lineFailure_.empty()) return;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            const std::size_t room = kReceiveBufferSize - std::min(kReceiveBufferSize, received_.size());
            received_.append(buf, std::min(room, static_cast<std::size_t>(n)));
            continue;
        }
        if (n == 0) {
            // A raw tty reads 0 bytes when none wait; a hung-up one says so through poll.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR))) lineFailure_ = "device hung up";
            return;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) lineFailure_ = systemText(errno);
        return;
    }
}

std::int16_t SerialControl::CommPort() const { return port_; }

void SerialControl::setCommPort(std::int16_t n) {
    if (fd_ >= 0) throw RunError(commerr::PortAlreadyOpen, "Port already open");
    // An invalid number is refused when the port is opened, so that a failed change
    // never leaves the previous port to be opened in its place.
    port_ = n;
}

std::string SerialControl::Settings() const { return settings_; }

void SerialControl::setSettings(const std::string& s) {
    if (!blank(s) && !serial_line::parse(s)) invalidValue();
    const std::string previous = settings_;
    settings_ = s;
    if (fd_ < 0) return;
    try {
        applyLineSettings();
    } catch (...) {
        settings_ = previous;
        try { applyLineSettings(); } catch (...) {}
        throw;
    }
}

std::int16_t SerialControl::RThreshold() const { return rThreshold_; }

void SerialControl::setRThreshold(std::int16_t n) {
    if (n < 0) invalidValue();
    rThreshold_ = n;
}

int SerialControl::Handshaking() const { return handshaking_; }

void SerialControl::setHandshaking(int h) {
    if (h < 0 || h > 3) invalidValue();
    const int previous = handshaking_;
    handshaking_ = h;
    if (fd_ < 0) return;
    try {
        applyLineSettings();
        applyModemLines();
    } catch (...) {
        handshaking_ = previous;
        try { applyLineSettings(); } catch (...) {}
        throw;
    }
}

int SerialControl::InputMode() const { return inputMode_; }

void SerialControl::setInputMode(int m) {
    if (m != 0 && m != 1) invalidValue();
    inputMode_ = m;
}

bool SerialControl::DTREnable() const { return dtr_; }

void SerialControl::setDTREnable(bool on) {
    dtr_ = on;
    if (fd_ >= 0) applyModemLine(TIOCM_DTR, on, "DTR");
}

bool SerialControl::RTSEnable() const { return rts_; }

void SerialControl::setRTSEnable(bool on) {
    rts_ = on;
    if (fd_ >= 0 && handshaking_ < 2) applyModemLine(TIOCM_RTS, on, "RTS");
}

std::int16_t SerialControl::LunghezzaLettura() const { return readLength_; }

void SerialControl::setLunghezzaLettura(std::int16_t n) {
    if (n < 0) invalidValue();
    readLength_ = n;
}

std::int16_t SerialControl::EventoComm() const { return commEvent_; }

void SerialControl::requireOpen(const char* member) const {
    // A line lost and not yet back says so, rather than that nobody opened the port.
    if (fd_ < 0 && !lineFailure_.empty())
        throw RunError(commerr::ReadError, "Error reading comm device: " + devicePath() + ": " + lineFailure_);
    if (fd_ < 0)
        throw RunError(commerr::PortNotOpen, std::string("Operation valid only when the port is open (") + member + ")");
}

void SerialControl::checkLine() const {
    if (!lineFailure_.empty())
        throw RunError(commerr::ReadError,
                       "Error reading comm device: " + (fd_ >= 0 ? openPath_ : devicePath()) + ": " + lineFailure_);
}

std::int16_t SerialControl::ByteInAttesa() {
    requireOpen("ByteInAttesa");
    takeFromDevice();
    return static_cast<std::int16_t>(std::min<long>(static_cast<long>(received_.size()), kMaxWaitingReported));
}

std::string SerialControl::Ingresso() {
    requireOpen("Ingresso");
    takeFromDevice();
    // What came before a failure is handed out first; the failure is raised once the
    // buffer is empty.
    if (received_.empty() && !lineFailure_.empty())
        throw RunError(commerr::ReadError, "Error reading comm device: " + openPath_ + ": " + lineFailure_);
    const std::size_t count =
        readLength_ > 0 ? std::min(received_.size(), static_cast<std::size_t>(readLength_)) : received_.size();
    std::string out = received_.substr(0, count);
    received_.erase(0, count);
    // Bytes taken out, in OnComm or in a driver's own wait loop, are no longer there to be
    // announced: the next byte that comes raises OnComm again, however short the reply.
    lastWaiting_ = std::max<long>(0, lastWaiting_ - static_cast<long>(out.size()));
    return out;
}

void SerialControl::Uscita(const std::string& bytes) {
    WriteReport sent(delivery_, bytes.size());
    std::size_t& done = sent.done;
    requireOpen("Uscita");
    std::int64_t idleSince = clock_.monotonicMs();
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            idleSince = clock_.monotonicMs();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            lineFailure_ = systemText(errno);
            throw RunError(commerr::WriteError, "Error writing comm device: " + openPath_ + ": " + lineFailure_);
        }
        // The output buffer is full (flow control or a slow line): wait for room, within limits.
        const std::int64_t left = kSendTimeoutMs - (clock_.monotonicMs() - idleSince);
        if (left <= 0 || !clock_.waitForInput({{fd_, POLLOUT}}, left)) {
            if (clock_.monotonicMs() - idleSince < kSendTimeoutMs) continue;
            throw RunError(commerr::WriteError, "Error writing comm device: " + openPath_ + ": time-out, " +
                                                    std::to_string(bytes.size() - done) + " bytes not sent");
        }
    }
}

namespace {

// Bytes the device's driver holds that have not left on the line (0 where it cannot say).
int unsentBytes(int fd) {
    int queued = 0;
    return ::ioctl(fd, TIOCOUTQ, &queued) == 0 ? queued : 0;
}

}  // namespace

void SerialControl::discardOutput() {
    if (fd_ < 0 || unsentBytes(fd_) == 0) return;
    clock_.sleepMs(kHeldOutputMs);
    if (fd_ < 0) return;
    const int held = unsentBytes(fd_);
    if (held <= 0) return;
    ::tcflush(fd_, TCOFLUSH);
    reportDropped(static_cast<std::size_t>(held));
}

void SerialControl::reportDropped(std::size_t bytes) {
    if (delivery_) delivery_->dropped(bytes);
}

bool SerialControl::poll() {
    if (fd_ < 0) return false;
    // The bytes move into the control's buffer at every turn, so that the descriptor is no
    // longer ready and a wait does not wake again for them.
    const std::size_t before = received_.size();
    const bool failedBefore = !lineFailure_.empty();
    takeFromDevice();
    // A line that fails now is news too: the descriptor is no longer watched, so a wait
    // must end here to let its reader find the failure.
    const bool came = received_.size() != before || (!failedBefore && !lineFailure_.empty());
    if (inOnComm_) return came;
    const long waiting = std::min<long>(static_cast<long>(received_.size()), kMaxWaitingReported);
    if (rThreshold_ <= 0 || !OnComm || waiting < rThreshold_ || waiting <= lastWaiting_) {
        lastWaiting_ = waiting;
        return came;
    }
    // The bytes waiting now are announced; what the handler reads comes off that count, and
    // what arrives while it runs is announced by the next call.
    lastWaiting_ = waiting;
    struct Dispatch {
        SerialControl& c;
        explicit Dispatch(SerialControl& s) : c(s) { c.inOnComm_ = true; c.commEvent_ = 2; }
        ~Dispatch() {
            c.commEvent_ = 0;
            c.inOnComm_ = false;
        }
    } dispatch(*this);
    OnComm();
    return came;
}

std::string SerialControl::devicePath() const { return devicePathOf(port_); }

std::string SerialControl::devicePathOf(std::int16_t port) const {
    if (port < 1) return {};
    const std::string mapped = ini::getProfileString("PORTS", "COM" + std::to_string(port), "", iniPath_);
    if (!mapped.empty()) return mapped;
    return "/dev/ttyS" + std::to_string(port - 1);
}

void SerialControl::applyLineSettings() {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0)
        throw RunError(commerr::SetCommStateFailed, "Could not set comm state: " + systemText(errno));
    std::optional<serial_line::LineSettings> line;
    if (!blank(settings_)) line = serial_line::parse(settings_);
    const unsigned customSpeed = serial_line::compose(t, line, handshaking_);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0 || (customSpeed != 0 && !serial_speed::setCustom(fd_, customSpeed)))
        throw RunError(commerr::SetCommStateFailed, "Could not set comm state: " + systemText(errno));
}

void SerialControl::applyModemLine(int bit, bool on, const char* name) {
    if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return;
    const int err = errno;
    if (refusedByDevice(err)) {
        // A pseudo-terminal or a USB adapter without modem lines: the line simply is not there.
        if (log_)
            log_("Porta COM" + std::to_string(port_) + " (" + openPath_ + "): il dispositivo non gestisce la linea " +
                 name + " (" + systemText(err) + ")");
        return;
    }
    throw RunError(commerr::SetCommStateFailed, "Could not set comm state: " + std::string(name) + ": " + systemText(err));
}

void SerialControl::applyModemLines() {
    applyModemLine(TIOCM_DTR, dtr_, "DTR");
    // With RTS/CTS handshaking the driver of the tty owns the RTS line.
    if (handshaking_ < 2) applyModemLine(TIOCM_RTS, rts_, "RTS");
}

}  // namespace q2
