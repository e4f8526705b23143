// The serial control on a real pseudo-terminal: the test holds the master side as the
// register would, and the slave side is the port the control opens.
#include "platform/serial_control.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/drain.h"
#include "platform/event_pump.h"
#include "platform/serial_line.h"
#include "platform/serial_speed.h"
#include "platform/types.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace q2 {
namespace {

constexpr std::int16_t kPort = 7;

std::string allByteValues() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

class SerialControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[128] = {};
        ASSERT_EQ(::openpty(&master_, &slave_, name, nullptr, nullptr), 0);
        slavePath_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        tmp_.write("QUILMERA2.INI", "[CONFIG]\r\nMODEL=1\r\n[PORTS]\r\nCOM7=" + slavePath_ +
                                        "\r\nCOM8=" + tmp_.file("missing-tty") + "\r\nCOM9=" +
                                        tmp_.file("QUILMERA2.INI") + "\r\n");
        control_ = std::make_unique<SerialControl>(tmp_.file("QUILMERA2.INI"), clock_,
                                                   [this](const std::string& line) { log_.push_back(line); });
    }
    void TearDown() override {
        control_.reset();
        ::close(master_);
        ::close(slave_);
    }

    void open(const std::string& settings = "9600,N,8,1") {
        control_->setCommPort(kPort);
        control_->setSettings(settings);
        control_->setPortOpen(true);
    }

    termios slaveTermios() const {
        termios t{};
        EXPECT_EQ(::tcgetattr(slave_, &t), 0);
        return t;
    }

    // The pty hands bytes over asynchronously: wait (bounded) until they are in the port's buffer.
    void waitForInput(int count) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (control_->ByteInAttesa() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(control_->ByteInAttesa(), count);
    }

    void sendFromRegister(const std::string& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    std::string readAtRegister(std::size_t count) {
        std::string got;
        char buf[512];
        while (got.size() < count) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    test::TempDir tmp_;
    test::FakeClock clock_;
    std::vector<std::string> log_;
    std::unique_ptr<SerialControl> control_;
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

struct LineCase {
    const char* text;
    unsigned baud;
    tcflag_t parity;  // PARENB, PARODD and CMSPAR as expected
    tcflag_t size;
    bool twoStop;
};
const LineCase kLineCases[] = {
    {"9600,N,8,1", 9600, 0, CS8, false},
    {"19200,E,7,2", 19200, PARENB, CS7, true},
    {"115200,O,8,1", 115200, PARENB | PARODD, CS8, false},
    {"2400,m,7,1", 2400, PARENB | PARODD | CMSPAR, CS7, false},
    {" 4800 , S , 8 , 1.5 ", 4800, PARENB | CMSPAR, CS8, true},
    {"14400,N,8,1", 14400, 0, CS8, false},  // no Bnnn constant: set through termios2
    {"1200,N,5,1", 1200, 0, CS5, false},
};

void expectRaw(const termios& t) {
    EXPECT_TRUE(t.c_cflag & CREAD);
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(t.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | PARMRK | BRKINT | INPCK), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

// Data bits and parity as composed: a pseudo-terminal forces 8 bits without parity.
TEST(SerialLine, SettingsComposeTheTermios) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.text);
        const auto line = serial_line::parse(c.text);
        ASSERT_TRUE(line);
        termios t{};
        t.c_iflag = ICRNL | IXON | ISTRIP;
        t.c_oflag = OPOST | ONLCR;
        t.c_lflag = ECHO | ICANON | ISIG | IEXTEN;
        t.c_cflag = CS8 | PARENB | CSTOPB | CRTSCTS;
        const unsigned custom = serial_line::compose(t, line, 0);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        if (c.baud == 14400) {
            EXPECT_EQ(custom, 14400u);
        } else {
            EXPECT_EQ(custom, 0u);
            EXPECT_NE(::cfgetospeed(&t), B0);
            EXPECT_EQ(::cfgetospeed(&t), ::cfgetispeed(&t));
        }
        expectRaw(t);
    }
}

TEST_F(SerialControlTest, LineSettingsReachTheDevice) {
    for (const auto& c : kLineCases) {
        SCOPED_TRACE(c.text);
        open(c.text);
        const termios t = slaveTermios();
        EXPECT_EQ(serial_speed::get(slave_), c.baud);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        expectRaw(t);
        EXPECT_EQ(control_->Settings(), c.text);
        control_->setPortOpen(false);
    }
}

TEST_F(SerialControlTest, SettingsChangedWhileOpenApplyAtOnce) {
    open("9600,N,8,1");
    control_->setSettings("38400,E,7,2");
    EXPECT_EQ(serial_speed::get(slave_), 38400u);
    EXPECT_TRUE(slaveTermios().c_cflag & CSTOPB);
}

TEST_F(SerialControlTest, EmptySettingsLeaveTheLineAsItIs) {
    open("19200,E,7,2");
    control_->setPortOpen(false);
    open("");
    const termios t = slaveTermios();
    EXPECT_EQ(serial_speed::get(slave_), 19200u);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    expectRaw(t);
}

TEST_F(SerialControlTest, HandshakingSelectsFlowControl) {
    struct Case { int value; bool xonxoff; bool rtscts; };
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        control_->setHandshaking(c.value);
        termios t = slaveTermios();
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == (IXON | IXOFF), c.xonxoff);
        EXPECT_EQ((t.c_iflag & (IXON | IXOFF)) == 0, !c.xonxoff);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        // The same holds when the value is set before opening.
        control_->setPortOpen(false);
        control_->setPortOpen(true);
        t = slaveTermios();
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts);
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xonxoff);
    }
}

TEST_F(SerialControlTest, EveryByteValuePassesBothWaysUnchanged) {
    const std::string bytes = allByteValues();
    open();

    sendFromRegister(bytes);
    waitForInput(256);
    EXPECT_EQ(control_->ByteInAttesa(), 256);
    EXPECT_EQ(control_->Ingresso(), bytes);
    EXPECT_EQ(control_->ByteInAttesa(), 0);
    EXPECT_EQ(control_->Ingresso(), "");

    control_->Uscita(bytes);
    EXPECT_EQ(readAtRegister(bytes.size()), bytes);
}

// Discarding the output takes only what the line holds back: bytes the device took (an
// acknowledgement just written) still reach the register, and a closed port is left alone.
TEST_F(SerialControlTest, DiscardingTheOutputNeverTakesWhatTheLineHasTaken) {
    control_->discardOutput();  // closed: nothing happens
    open();
    for (const std::string& bytes : {std::string("\x06"), allByteValues()}) {
        control_->Uscita(bytes);
        control_->discardOutput();
        EXPECT_EQ(readAtRegister(bytes.size()), bytes);
    }
}

TEST_F(SerialControlTest, BinaryInputModeGivesTheSameBytes) {
    open();
    control_->setInputMode(1);
    const std::string bytes("\x02\x00\x1b\xff\r\n\x03", 7);
    sendFromRegister(bytes);
    waitForInput(7);
    EXPECT_EQ(control_->Ingresso(), bytes);
}

TEST_F(SerialControlTest, LunghezzaLetturaLimitsEachRead) {
    open();
    sendFromRegister("ABCDEFGHIJ");
    waitForInput(10);
    control_->setLunghezzaLettura(4);
    EXPECT_EQ(control_->Ingresso(), "ABCD");
    EXPECT_EQ(control_->ByteInAttesa(), 6);
    EXPECT_EQ(control_->Ingresso(), "EFGH");
    control_->setLunghezzaLettura(0);
    EXPECT_EQ(control_->Ingresso(), "IJ");
}

TEST_F(SerialControlTest, OpeningEmptiesStaleInput) {
    open();
    sendFromRegister("stale");
    waitForInput(5);
    control_->setPortOpen(false);
    control_->setPortOpen(true);
    EXPECT_EQ(control_->ByteInAttesa(), 0);
}

TEST_F(SerialControlTest, PollRaisesOnCommOnlyWithAThreshold) {
    int calls = 0;
    std::int16_t eventSeen = -1;
    std::string received;
    bool readInHandler = true;
    control_->OnComm = [&] {
        ++calls;
        eventSeen = control_->EventoComm();
        control_->poll();  // the handler may yield to the pump: no nested dispatch
        if (readInHandler) received += control_->Ingresso();
    };
    open();

    control_->poll();
    EXPECT_EQ(calls, 0);  // nothing waiting

    sendFromRegister("A1");
    waitForInput(2);
    control_->poll();
    EXPECT_EQ(calls, 0);  // threshold 0: the drivers poll for input themselves
    EXPECT_EQ(control_->Ingresso(), "A1");

    control_->setRThreshold(1);
    sendFromRegister("OK\r");
    waitForInput(3);
    control_->poll();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(eventSeen, 2);
    EXPECT_EQ(control_->EventoComm(), 0);
    EXPECT_EQ(received, "OK\r");
    control_->poll();
    EXPECT_EQ(calls, 1);  // nothing new

    // A handler that leaves the bytes is called again only when more arrive.
    readInHandler = false;
    sendFromRegister("X");
    waitForInput(1);
    control_->poll();
    control_->poll();
    EXPECT_EQ(calls, 2);
    sendFromRegister("Y");
    waitForInput(2);
    control_->poll();
    EXPECT_EQ(calls, 3);

    // The driver drains the left bytes itself before its next command, and the answer, a
    // single byte, comes before the pump looks again: fewer bytes than were waiting before,
    // and still the event.
    EXPECT_EQ(control_->Ingresso(), "XY");
    sendFromRegister("\x06");
    waitForInput(1);
    control_->poll();
    EXPECT_EQ(calls, 4);

    // Bytes that come while the handler runs, after it has read, raise it once more.
    readInHandler = true;
    received.clear();
    control_->OnComm = [&] {
        ++calls;
        received += control_->Ingresso();
        if (calls == 5) {
            sendFromRegister("L");
            waitForInput(1);
        }
    };
    sendFromRegister("K");
    waitForInput(2);
    control_->poll();
    EXPECT_EQ(calls, 5);
    EXPECT_EQ(received, std::string("\x06") + "K");
    control_->poll();
    EXPECT_EQ(calls, 6);
    EXPECT_EQ(received, std::string("\x06") + "KL");

    control_->setPortOpen(false);
    control_->poll();
    EXPECT_EQ(calls, 6);
}

TEST_F(SerialControlTest, PortNumbersMapToDevices) {
    EXPECT_EQ(control_->devicePathOf(kPort), slavePath_);
    EXPECT_EQ(control_->devicePathOf(1), "/dev/ttyS0");
    EXPECT_EQ(control_->devicePathOf(3), "/dev/ttyS2");
    EXPECT_EQ(control_->devicePathOf(0), "");
    control_->setCommPort(kPort);
    EXPECT_EQ(control_->devicePath(), slavePath_);
    EXPECT_EQ(control_->CommPort(), kPort);
}

TEST_F(SerialControlTest, OpenFailuresAreRunErrors) {
    struct Case { std::int16_t port; std::int32_t number; };
    const Case cases[] = {
        {8, commerr::InvalidPort},          // the device does not exist
        {9, commerr::DeviceNotAvailable},   // a file that is no terminal
        {0, commerr::InvalidPort},          // no port given
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        control_->setCommPort(c.port);
        try {
            control_->setPortOpen(true);
            ADD_FAILURE() << "opened";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), c.number);
        }
        EXPECT_FALSE(control_->PortOpen());
    }
}

TEST_F(SerialControlTest, TheDeviceBelongsToOneOpener) {
    open();
    SerialControl other(tmp_.file("QUILMERA2.INI"), clock_);
    other.setCommPort(kPort);
    try {
        other.setPortOpen(true);
        ADD_FAILURE() << "opened twice";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), commerr::PortAlreadyOpen);
    }
    // Once closed, the other control may have it.
    control_->setPortOpen(false);
    other.setPortOpen(true);
    EXPECT_TRUE(other.PortOpen());
}

TEST_F(SerialControlTest, MisuseOfAnOpenOrClosedPortIsARunError) {
    auto errorOf = [](auto&& call) -> std::int32_t {
        try {
            call();
        } catch (const RunError& e) {
            return e.number();
        }
        return 0;
    };
    EXPECT_EQ(errorOf([&] { control_->Uscita("x"); }), commerr::PortNotOpen);
    EXPECT_EQ(errorOf([&] { control_->Ingresso(); }), commerr::PortNotOpen);
    EXPECT_EQ(errorOf([&] { control_->ByteInAttesa(); }), commerr::PortNotOpen);
    EXPECT_EQ(errorOf([&] { control_->setPortOpen(false); }), 0);

    open();
    EXPECT_EQ(errorOf([&] { control_->setCommPort(3); }), commerr::PortAlreadyOpen);
    EXPECT_EQ(control_->CommPort(), kPort);
    EXPECT_EQ(errorOf([&] { control_->setPortOpen(true); }), commerr::PortAlreadyOpen);
    EXPECT_TRUE(control_->PortOpen());
}

TEST_F(SerialControlTest, BadPropertyValuesAreRefused) {
    const char* badSettings[] = {"9600,N,8",   "9600,N,8,1,1", "abc",         "9600,X,8,1", "9600,N,9,1",
                                 "9600,N,4,1", "9600,N,8,3",   "-9600,N,8,1", "0,N,8,1",    "9600,NN,8,1",
                                 ",N,8,1",     "9600,,8,1"};
    for (const char* text : badSettings) {
        SCOPED_TRACE(text);
        try {
            control_->setSettings(text);
            ADD_FAILURE() << "accepted";
        } catch (const RunError& e) {
            EXPECT_EQ(e.number(), commerr::InvalidPropertyValue);
        }
        EXPECT_EQ(control_->Settings(), "9600,N,8,1");
    }
    EXPECT_THROW(control_->setHandshaking(4), RunError);
    EXPECT_THROW(control_->setHandshaking(-1), RunError);
    EXPECT_THROW(control_->setInputMode(2), RunError);
    EXPECT_THROW(control_->setRThreshold(-1), RunError);
    EXPECT_THROW(control_->setLunghezzaLettura(-1), RunError);
    EXPECT_NO_THROW(control_->setSettings(""));
    EXPECT_EQ(control_->Settings(), "");
}

TEST_F(SerialControlTest, ModemLinesThePtyRefusesAreLoggedNotFatal) {
    control_->setDTREnable(true);
    control_->setRTSEnable(true);
    open();
    EXPECT_TRUE(control_->PortOpen());
    ASSERT_EQ(log_.size(), 2u);
    EXPECT_NE(log_[0].find("DTR"), std::string::npos);
    EXPECT_NE(log_[0].find(slavePath_), std::string::npos);
    EXPECT_NE(log_[1].find("RTS"), std::string::npos);

    control_->setDTREnable(false);
    EXPECT_FALSE(control_->DTREnable());
    EXPECT_EQ(log_.size(), 3u);

    // RTS belongs to the tty driver under RTS/CTS handshaking: it is not switched by hand.
    control_->setHandshaking(2);
    const auto before = log_.size();
    control_->setRTSEnable(false);
    EXPECT_EQ(log_.size(), before);
}

TEST_F(SerialControlTest, SendTimesOutWhenTheDeviceTakesNothing) {
    open();
    const std::string big(1 << 20, 'x');  // far more than the pty buffers
    try {
        control_->Uscita(big);
        ADD_FAILURE() << "sent";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), commerr::WriteError);
    }
    // The limit counts from the last byte the device took.
    EXPECT_GE(clock_.sleptMs, SerialControl::kSendTimeoutMs);
}

TEST_F(SerialControlTest, PollTakesTheInputSoThatTheDescriptorRestsUntilMoreComes) {
    open();
    sendFromRegister("ACK");
    pollfd p{control_->descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    control_->poll();
    // The bytes wait in the control, not on the device: a wait is not woken for them again.
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    EXPECT_EQ(control_->ByteInAttesa(), 3);
    EXPECT_EQ(control_->Ingresso(), "ACK");
}

// The drain before a command: what waits is thrown away up to its cap, the receive handler
// sees none of it, and it is handed back afterwards; a slow tail is waited for on the pump.
TEST_F(SerialControlTest, TheDrainThrowsAwayWhatWaitsUpToItsCap) {
    open();
    CallbackPump pump;
    pump.addInput([this] { return control_->poll(); }, [this] { return control_->descriptor(); });
    control_->setRThreshold(1);
    int handled = 0;
    control_->OnComm = [&] { ++handled; };
    sendFromRegister("0123456789");
    waitForInput(10);
    control_->setLunghezzaLettura(4);
    Drained d = drain(*control_, pump, clock_, {6, 0, 1000});
    EXPECT_EQ(d.bytes, "012345");
    EXPECT_EQ(d.count, 8u);
    EXPECT_TRUE(d.capped);
    EXPECT_EQ(control_->ByteInAttesa(), 2);
    control_->setLunghezzaLettura(0);
    d = drain(*control_, pump, clock_, {64, 0, 1000});
    EXPECT_EQ(d.bytes, "89");
    EXPECT_FALSE(d.capped);

    // A tail still on its way: the drain waits until the line has been quiet for its time.
    sendFromRegister("late");
    clock_.realGraceMs = 5000;  // the pty hands the bytes over on the system's time
    const std::int64_t start = clock_.monotonic;
    d = drain(*control_, pump, clock_, {64, 50, 1000});
    EXPECT_EQ(d.bytes, "late");
    EXPECT_FALSE(d.capped);
    EXPECT_EQ(clock_.monotonic - start, 50);
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(control_->OnComm);
    control_->OnComm();
    EXPECT_EQ(handled, 1);
}

TEST_F(SerialControlTest, BytesBeforeAHangUpAreHandedOutFirst) {
    open();
    sendFromRegister("ultimi");
    waitForInput(6);
    ::close(master_);
    master_ = ::open("/dev/null", O_RDONLY);  // keeps TearDown simple
    control_->poll();
    EXPECT_EQ(control_->descriptor(), -1);  // a dead line wakes no wait
    EXPECT_EQ(control_->Ingresso(), "ultimi");
    EXPECT_THROW(control_->Ingresso(), RunError);
}

TEST_F(SerialControlTest, ReadFailsWhenTheDeviceGoesAway) {
    open();
    ::close(master_);
    master_ = -1;
    EXPECT_THROW(control_->Ingresso(), RunError);
    master_ = ::open("/dev/null", O_RDONLY);  // keeps TearDown simple
}

// The adapter is pulled and plugged back under the same name (a link in the file system
// standing for it, as the names of a USB adapter do): the lost line says so apart from a
// silent one, and reopen() opens the device the name now stands for, with every setting.
TEST_F(SerialControlTest, ALostLineIsOpenedAgainUnderItsNameWithItsSettings) {
    const std::string name = tmp_.file("ttyUSB0");
    std::filesystem::create_symlink(slavePath_, name);
    tmp_.write("QUILMERA2.INI", "[PORTS]\r\nCOM7=" + name + "\r\n");
    open("19200,E,7,1");
    control_->setHandshaking(1);
    EXPECT_FALSE(control_->lineLost());
    EXPECT_NO_THROW(control_->checkLine());

    ::close(master_);
    master_ = ::open("/dev/null", O_RDONLY);  // keeps TearDown simple
    control_->poll();
    EXPECT_TRUE(control_->lineLost());
    EXPECT_EQ(control_->lineFailure(), "device hung up");
    EXPECT_EQ(control_->descriptor(), -1);
    try {
        control_->checkLine();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), commerr::ReadError);
    }

    // Still unplugged: the port stays closed and the line lost.
    std::filesystem::remove(name);
    EXPECT_THROW(control_->reopen(), RunError);
    EXPECT_FALSE(control_->PortOpen());
    EXPECT_TRUE(control_->lineLost());
    try {
        control_->ByteInAttesa();
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), commerr::ReadError) << "a lost line, not a port nobody opened";
    }

    // Plugged back: a new device behind the same name.
    int master = -1, slave = -1;
    char path[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, path, nullptr, nullptr), 0);
    std::filesystem::create_symlink(path, name);
    control_->reopen();
    EXPECT_TRUE(control_->PortOpen());
    EXPECT_FALSE(control_->lineLost());
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    // (A pseudo-terminal keeps the speed and the flow control, not the parity.)
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(t.c_iflag & IXON);
    ASSERT_EQ(::write(master, "OK", 2), 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (control_->ByteInAttesa() < 2 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(control_->Ingresso(), "OK");
    control_->setPortOpen(false);
    ::close(master);
    ::close(slave);
}

TEST_F(SerialControlTest, AWriteThatFailsLosesTheLine) {
    open();
    ::close(master_);
    master_ = ::open("/dev/null", O_RDONLY);
    EXPECT_THROW(control_->Uscita("x"), RunError);
    EXPECT_TRUE(control_->lineLost());
}

}  // namespace
}  // namespace q2
