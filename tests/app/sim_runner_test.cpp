// quilmera2-sim as a person runs it: it says where its simulator listens, answers there as
// the simulator does, shows each command it receives, and stops on Ctrl+C.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/custom/protocol.h"
#include "drivers/epson/protocol.h"
#include "drivers/epson/web_protocol.h"
#include "drivers/micrelec/protocol.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "drivers/rch/keycode_protocol.h"
#include "platform/tcp_socket.h"
#include "support/answer_fault.h"

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// quilmera2-sim with its standard output on a pipe.
class SimProcess {
public:
    explicit SimProcess(std::vector<std::string> args) {
        args.insert(args.begin(), QUILMERA2_SIM_BINARY);
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], 1);
            dup2(fds[1], 2);
            close(fds[0]);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~SimProcess() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(out_);
    }

    // The next line it writes; "" when none comes within `limit` or the output ends.
    std::string line(std::chrono::milliseconds limit = 10s) {
        const auto end = Steady::now() + limit;
        for (;;) {
            const std::size_t nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
            pollfd p{out_, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char buf[512];
            const ssize_t n = read(out_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
    }

    // Asks it to stop, as Ctrl+C does, and gives its exit status.
    int interrupt() {
        kill(pid_, SIGINT);
        return status();
    }
    int status() {
        int s = 0;
        waitpid(pid_, &s, 0);
        exited_ = true;
        return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

// The simulator's pty opened as a till's program would, raw: -1 when it cannot be opened.
int openRaw(const std::string& pty) {
    const int fd = open(pty.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return fd;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// The text after `marker` in `line`, up to the next blank.
std::string after(const std::string& line, const std::string& marker) {
    const std::size_t at = line.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t from = at + marker.size();
    return line.substr(from, line.find(' ', from) - from);
}

// The port a network simulator listens on, read once it has said where it listens, how to
// point the server at it and that Ctrl+C stops it: empty when it names no port.
std::string portOf(SimProcess& sim) {
    const std::string port = after(sim.line(), "on 127.0.0.1:");
    if (port.empty()) return port;
    for (std::string l = sim.line(); !l.empty() && l != "Ctrl+C stops it.";) l = sim.line();
    return port;
}

// The line of a simulator on a pty, opened raw once it has said where it is and that Ctrl+C
// stops it: -1 when it names no pty or it cannot be opened.
int lineOf(SimProcess& sim) {
    const std::string pty = after(sim.line(), "on the pty ");
    if (pty.empty()) return -1;
    for (int i = 0; i < 4 && sim.line() != "Ctrl+C stops it."; ++i) {
    }
    return openRaw(pty);
}

// What `quilmera2-sim --help` prints, its empty lines too (they read as "": read on past them
// until the output has ended).
std::string helpText() {
    SimProcess help({"--help"});
    std::string text;
    for (int i = 0; i < 200; ++i) text += help.line() + "\n";
    EXPECT_EQ(help.status(), 0);
    return text;
}

// The README from its section on quilmera2-sim on; empty when it has none.
std::string readmeOnTheSimulator() {
    std::ifstream in(std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path() /
                     "README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    const std::string doc = readme.str();
    const std::size_t section = doc.find("\n## Trying a driver by hand: quilmera2-sim\n");
    return section == std::string::npos ? "" : doc.substr(section);
}

// --help's options of the simulator `name` name `option`, and the README's bullet for it shows
// "[option]".
void expectSwitchNamed(const std::string& help, const std::string& doc, const std::string& name,
                       const std::string& option) {
    SCOPED_TRACE(name + " " + option);
    const std::size_t at = help.find("  " + name + "\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t optionsAt = help.find("options:", at);
    EXPECT_NE(help.substr(optionsAt, help.find('\n', optionsAt) - optionsAt).find(option), std::string::npos);
    const std::size_t bullet = doc.find("\n- `" + name + " ");
    ASSERT_NE(bullet, std::string::npos);
    EXPECT_NE(doc.substr(bullet, doc.find('\n', bullet + 1) - bullet).find("[" + option + "]"), std::string::npos);
}

TEST(SimRunner, RunsTheSerialPrinterOnAPseudoTerminal) {
    SimProcess sim({"epson-serial", "--model", "25"});
    const std::string first = sim.line();
    EXPECT_NE(first.find("model 25"), std::string::npos) << first;
    const std::string pty = after(first, "on the pty ");
    ASSERT_FALSE(pty.empty()) << first;
    EXPECT_EQ(sim.line(), "QUILMERA2.INI: [PORTS] COM3=" + pty);
    EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=25 COMPORT=3");
    EXPECT_EQ(sim.line(), "Ctrl+C stops it.");

    const int fd = openRaw(pty);
    ASSERT_GE(fd, 0) << pty;
    const std::string frame = q2::epson::buildFrame(1, "1", "074", "01");
    ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    EXPECT_EQ(sim.line(), "<- 1/074/01");
    std::string answer;
    const auto end = Steady::now() + 10s;
    while (answer.find(q2::epson::ETX) == std::string::npos && Steady::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], q2::epson::ACK);
    EXPECT_EQ(answer[1], q2::epson::STX);

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// The key-code register takes an exchange in two frames, the function's select and then its
// data: an exchange shows once, with its text, even when the data frame comes a few of the
// runner's looks after the select.
TEST(SimRunner, TheKeycodeRegisterShowsEachExchangeWithItsText) {
    namespace keycode = q2::rch::keycode;
    SimProcess sim({"rch-keycode"});
    const int fd = lineOf(sim);
    ASSERT_GE(fd, 0);
    // Sends a frame and waits for the register's answer to it, up to the byte `last`.
    auto exchange = [fd](const std::string& frame, char last = keycode::ACK) {
        ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::string answer;
        const auto end = Steady::now() + 10s;
        while (answer.find(last) == std::string::npos && Steady::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
        }
        ASSERT_NE(answer.find(last), std::string::npos);
    };
    for (const char* text : {"u1001", "rPANE"}) {
        SCOPED_TRACE(text);
        // As the link goes: the select, the poll for the register's status, its ACK, and only
        // then the data frame.
        exchange(keycode::frameSelezione("110"));
        exchange(keycode::framePoll(), keycode::ETX);
        exchange(std::string(1, keycode::ACK), keycode::EOT);
        // The runner looks every tenth of a second: let it look a few times in between.
        EXPECT_EQ(sim.line(400ms), "");
        exchange(keycode::frameDati(text));
        EXPECT_EQ(sim.line(), std::string("<- 110 ") + text);
    }
    close(fd);
    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// --nak N: the key-code register refuses each select and each poll N times before it takes
// it, again each time the link selects a command anew after a busy status (--busy); the
// exchange still shows once, with its text.
TEST(SimRunner, TheKeycodeRegisterRefusesEachSelectAndPollAsOftenAsTold) {
    namespace keycode = q2::rch::keycode;
    SimProcess sim({"rch-keycode", "--nak", "2", "--busy", "1"});
    const int fd = lineOf(sim);
    ASSERT_GE(fd, 0);
    // Sends a frame and returns the register's answer: `size` bytes, or what came in 10 s.
    auto answer = [fd](const std::string& frame, std::size_t size) {
        EXPECT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        std::string got;
        const auto end = Steady::now() + 10s;
        while (got.size() < size && Steady::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            const ssize_t n = read(fd, buf, std::min(sizeof buf, size - got.size()));
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    };
    const std::string nak(1, keycode::NAK);
    for (const char status : {'C', 'A'}) {
        SCOPED_TRACE(status);
        for (int i = 0; i < 2; ++i) EXPECT_EQ(answer(keycode::frameSelezione("110"), 1), nak);
        EXPECT_EQ(answer(keycode::frameSelezione("110"), 1), std::string(1, keycode::ACK));
        for (int i = 0; i < 2; ++i) EXPECT_EQ(answer(keycode::framePoll(), 1), nak);
        const std::string block = answer(keycode::framePoll(), keycode::kLunghezzaStato);
        ASSERT_EQ(block.size(), keycode::kLunghezzaStato);
        EXPECT_EQ(block[0], keycode::SOH);
        EXPECT_EQ(keycode::carattereStato(block), status);
        EXPECT_EQ(answer(std::string(1, keycode::ACK), 1), std::string(1, keycode::EOT));
    }
    EXPECT_EQ(answer(keycode::frameDati("u1001"), 1), std::string(1, keycode::ACK));
    // The busy status counts as asking for time, told on a line of its own wherever the
    // runner's look fell.
    std::vector<std::string> shown;
    for (int i = 0; i < 3; ++i) {
        const std::string l = sim.line();
        if (l != "-- asked for time 1 time") shown.push_back(l);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"<- 110 (busy)", "<- 110 u1001"}));
    close(fd);
    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

TEST(SimRunner, RunsTheWebPrinterOnTheLoopbackPort) {
    SimProcess sim({"epson-web"});
    const std::string first = sim.line();
    const std::string port = after(first, "on 127.0.0.1:");
    ASSERT_FALSE(port.empty()) << first;
    EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=30 IP=127.0.0.1 TCPPORT=" + port);
    EXPECT_EQ(sim.line(), "Ctrl+C stops it.");

    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    ASSERT_EQ(socket.InviaStringa(q2::epsonweb::httpRequest(q2::epsonweb::kConnectionCheck, "10000")), 1);
    std::string answer;
    for (std::string piece; (piece = socket.RiceviStringa()) != "";) answer += piece;
    EXPECT_EQ(q2::epsonweb::readAnswer(answer, "", true).kind, q2::epsonweb::AnswerKind::Positive) << answer;
    EXPECT_EQ(sim.line(), "<- " + std::string(q2::epsonweb::kConnectionCheck));

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// A fault that struck one request leaves the printer as slow as --late says for the next: that
// answer comes whole when it falls due, even past the few seconds the simulator holds a spoiled
// answer's connection open (the run through the binary that leaves the serial number's question
// unanswered at the start, then takes every request late, counts on it).
TEST(SimRunner, TheWebPrinterStillAnswersLateAfterAFaultStruck) {
    SimProcess sim({"epson-web", "--late", "6000", "--fault", "missing:command=\"3217\""});
    const std::string port = portOf(sim);
    ASSERT_FALSE(port.empty());
    {
        q2::TcpSocket socket;
        ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
        ASSERT_EQ(socket.InviaStringa(q2::epsonweb::httpRequest(q2::epsonweb::kSerialRequest, "10000")), 1);
        EXPECT_EQ(sim.line(), "<- " + std::string(q2::epsonweb::kSerialRequest));
        EXPECT_EQ(sim.line(), "-- --fault missing:command=\"3217\" struck the answer to a command above");
        socket.Chiudi(1000);
    }

    q2::TcpSocket socket;
    socket.MaxInattivitaLetturaMs = 200;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    ASSERT_EQ(socket.InviaStringa(q2::epsonweb::httpRequest(q2::epsonweb::kConnectionCheck, "10000")), 1);
    const auto sent = Steady::now();
    std::string answer;
    while (q2::epsonweb::readAnswer(answer, "", false).kind == q2::epsonweb::AnswerKind::Incomplete &&
           Steady::now() - sent < 30s) {
        const std::string piece = socket.RiceviStringa();
        if (piece.empty() && !socket.Connesso()) break;
        answer += piece;
    }
    EXPECT_EQ(q2::epsonweb::readAnswer(answer, "", false).kind, q2::epsonweb::AnswerKind::Positive) << answer;
    EXPECT_GE(Steady::now() - sent, 6s);
    EXPECT_EQ(sim.line(), "<- " + std::string(q2::epsonweb::kConnectionCheck));
    EXPECT_EQ(sim.interrupt(), 0);
}

// --nak N: the Custom printer refuses each command on its first N sends and takes the next.
TEST(SimRunner, TheCustomPrinterRefusesEachCommandAsOftenAsTold) {
    SimProcess sim({"custom", "--model", "27", "--nak", "2"});
    const std::string port = portOf(sim);
    ASSERT_FALSE(port.empty());

    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    for (int send = 0; send < 3; ++send) {
        ASSERT_EQ(socket.InviaStringa(q2::custom::buildFrame("1", "009", "")), 1);
        EXPECT_EQ(sim.line(), "<- 1009/");
        const std::string answer = socket.RiceviStringa();
        ASSERT_FALSE(answer.empty()) << send;
        EXPECT_EQ(answer[0], send < 2 ? q2::custom::NAK : q2::custom::ACK) << send;
    }
    socket.Chiudi(1000);

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// --nak N on the serial Epson printer: each command refused on its first N sends, taken on
// the next. --help and the README's list name --nak on every simulator that takes it, and
// --unreadable on the Custom printers.
TEST(SimRunner, TheSerialPrinterRefusesEachCommandAsOftenAsTold) {
    {
        const std::string help = helpText(), doc = readmeOnTheSimulator();
        for (const auto& [name, option] :
             {std::pair{"epson-serial", "--nak N"}, std::pair{"framed", "--nak N"}, std::pair{"sfera", "--nak N"},
              std::pair{"ditron-serial", "--nak N"}, std::pair{"custom", "--nak N"},
              std::pair{"custom", "--unreadable N"}})
            expectSwitchNamed(help, doc, name, option);
    }
    SimProcess sim({"epson-serial", "--model", "25", "--nak", "2"});
    const int fd = lineOf(sim);
    ASSERT_GE(fd, 0);
    const std::string frame = q2::epson::buildFrame(1, "1", "074", "01");
    for (int send = 0; send < 3; ++send) {
        ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        EXPECT_EQ(sim.line(), "<- 1/074/01") << send;
        std::string answer;
        const auto end = Steady::now() + 10s;
        while (answer.find(q2::epson::NAK) == std::string::npos && answer.find(q2::epson::ETX) == std::string::npos &&
               Steady::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
        }
        ASSERT_FALSE(answer.empty()) << send;
        EXPECT_EQ(answer[0], send < 2 ? q2::epson::NAK : q2::epson::ACK) << send;
    }
    close(fd);

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

TEST(SimRunner, RunsTheCustomRtPrinterOnTheLoopbackPort) {
    SimProcess sim({"custom", "--model", "27"});
    const std::string first = sim.line();
    const std::string port = after(first, "on 127.0.0.1:");
    ASSERT_FALSE(port.empty()) << first;
    EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=27 IP=127.0.0.1 TCPPORT=" + port);
    EXPECT_EQ(sim.line(), "Ctrl+C stops it.");

    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    ASSERT_EQ(socket.InviaStringa(q2::custom::buildFrame("1", "009", "")), 1);
    EXPECT_EQ(sim.line(), "<- 1009/");
    const std::string answer = socket.RiceviStringa();
    ASSERT_GE(answer.size(), 2u);
    EXPECT_EQ(answer[0], q2::custom::ACK);
    socket.Chiudi(1000);

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// The Micrelec registers refuse each command as often as --refuse says, from the command it
// names on, and then answer it as their other switches say: on the serial one with --busy,
// the refusals (their status busy) come before the command's busy spell; on the network one
// --status busy has every reply from the command it names on say busy, the refusals too.
TEST(SimRunner, TheMicrelecRegistersRefuseEachCommandAsOftenAsTold) {
    namespace micrelec = q2::micrelec;
    {
        // --help and the README's list of the simulators name the switch on both.
        const std::string help = helpText(), doc = readmeOnTheSimulator();
        for (const std::string name : {"micrelec-serial", "micrelec-tcp"})
            expectSwitchNamed(help, doc, name, "--refuse TIMES[:COMMAND]");
        expectSwitchNamed(help, doc, "micrelec-tcp", "--status busy[:COMMAND]");
        expectSwitchNamed(help, doc, "micrelec-serial", "--refuse-at TIMES:COMMAND[:N]");
        expectSwitchNamed(help, doc, "micrelec-serial", "--refuse-at-busy MS");
    }
    struct Exchange {
        std::string command;
        std::string reply;  // how the reply's text begins: error, device and fiscal status
        std::chrono::milliseconds before{0};  // a pause before the command goes
        std::chrono::milliseconds ackNotBefore{0};  // how late the ACK to its ENQ must come at least
    };
    struct Row {
        std::vector<std::string> start;
        std::vector<Exchange> exchanges;
    } rows[] = {
        {{"micrelec-tcp", "--refuse", "2:,/10"},
         {{"a/", "00/00/00/"}, {",/10/", "01/00/00/"}, {",/10/", "01/00/00/"}, {",/10/", "00/00/00/"},
          {"a/", "01/00/00/"}, {"a/", "01/00/00/"}, {"a/", "00/00/00/"}}},
        {{"micrelec-tcp", "--refuse", "1:,/10", "--status", "busy:,/10"},
         {{"a/", "00/00/00/"}, {",/10/", "01/01/00/"}, {",/10/", "00/01/00/"}, {"a/", "01/01/00/"},
          {"a/", "00/01/00/"}}},
        {{"micrelec-serial", "--refuse", "3:,/10"},
         {{"a/", "00/00/00/"}, {",/10", "01/00/00/"}, {",/10", "01/00/00/"}, {",/10", "01/00/00/"},
          {",/10", "00/00/00/"}, {"a/", "01/00/00/"}}},
        {{"micrelec-serial", "--busy", "300:,/10", "--refuse", "2"},
         {{"a/", "00/00/00/"},
          {",/10", "01/01/00/"},
          {",/10", "01/01/00/"},
          {",/10", "1A/00/00/"},
          {",/10", "00/01/00/", 400ms},
          {"a/", "01/01/00/"}}},
        // Each ready test's "a/" answered not ready (paper out) once, the serial number's after
        // ",/10" as usual.
        {{"micrelec-serial", "--not-ready", "1"},
         {{"a/", "00/04/00/"}, {"a/", "00/00/00/"}, {",/10", "00/00/00/"}, {"a/", "00/00/00/"}, {"a/", "00/04/00/"}}},
        // --refuse-at: answered as usual up to the second "?/", which is refused twice in a row,
        // and only then the refusal before the busy spell, the busy answer and the answer.
        {{"micrelec-serial", "--refuse-at", "2:?/:2", "--busy", "300", "--refuse", "1"},
         {{"?/", "00/00/00/"},
          {"a/", "00/00/00/"},
          {"?/", "01/01/00/"},
          {"?/", "01/01/00/"},
          {"?/", "01/01/00/"},
          {"?/", "1A/00/00/"},
          {"?/", "00/01/00/", 400ms}}},
        // --refuse-at-busy: the third "?/" answered busy until 300 ms after its first busy
        // answer and only then refused, the ACK to its first ENQ held as --late-ack says (the
        // register has not seen the command yet), the one within the busy spell at once.
        {{"micrelec-serial", "--refuse-at", "2:?/:3", "--refuse-at-busy", "300", "--late-ack", "300"},
         {{"?/", "00/00/00/"},
          {"?/", "00/00/00/"},
          {"?/", "1A/00/00/", 0ms, 300ms},
          {"?/", "1A/00/00/"},
          {"?/", "01/01/00/", 400ms, 300ms},
          {"?/", "01/01/00/", 0ms, 300ms},
          {"?/", "00/00/00/", 0ms, 300ms}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.start));
        SimProcess sim(row.start);
        const std::string first = sim.line();
        const bool serial = row.start[0] == "micrelec-serial";
        q2::TcpSocket socket;
        int fd = -1;
        if (serial) {
            fd = openRaw(after(first, "on the pty "));
            ASSERT_GE(fd, 0) << first;
        } else {
            const std::string port = after(first, "on 127.0.0.1:");
            ASSERT_FALSE(port.empty()) << first;
            ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
        }
        std::string l = sim.line();
        while (!l.empty() && l != "Ctrl+C stops it.") l = sim.line();
        ASSERT_EQ(l, "Ctrl+C stops it.");
        // Reads from the pty until `done` holds what came; what came.
        const auto readUntil = [&](auto done) {
            std::string got;
            const auto end = Steady::now() + 10s;
            while (!done(got) && Steady::now() < end) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[256];
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
            return got;
        };
        for (const Exchange& e : row.exchanges) {
            SCOPED_TRACE(e.command);
            std::this_thread::sleep_for(e.before);
            std::string reply;
            if (serial) {
                // The link's ENQ, acknowledged; the frame, answered with ACK and the reply's frame,
                // which the link acknowledges.
                ASSERT_EQ(write(fd, &micrelec::ENQ, 1), 1);
                const auto enq = Steady::now();
                ASSERT_EQ(readUntil([](const std::string& got) { return !got.empty(); }), std::string(1, micrelec::ACK));
                EXPECT_GE(Steady::now() - enq, e.ackNotBefore);
                const std::string frame = micrelec::buildFrame(e.command);
                ASSERT_EQ(write(fd, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
                const std::string got =
                    readUntil([](const std::string& g) { return g.find(micrelec::ETX) != std::string::npos; });
                ASSERT_GE(got.size(), 5u);
                EXPECT_EQ(got.substr(0, 2), (std::string{micrelec::ACK, micrelec::STX}));
                reply = got.substr(2, got.find(micrelec::ETX) - 4);
                ASSERT_EQ(write(fd, &micrelec::ACK, 1), 1);
            } else {
                ASSERT_EQ(socket.InviaStringa(e.command), 1);
                reply = socket.RiceviStringa();
            }
            EXPECT_EQ(reply.substr(0, e.reply.size()), e.reply) << reply;
            // A busy answer is also told as time asked for, and the command --refuse-at starts
            // at as such.
            std::string shown = sim.line();
            while (shown.rfind("-- asked for time ", 0) == 0 || shown.rfind("-- --refuse-at ", 0) == 0)
                shown = sim.line();
            EXPECT_EQ(shown, "<- " + e.command);
        }
        if (fd >= 0) close(fd);
        socket.Chiudi(1000);
        EXPECT_EQ(sim.interrupt(), 0);
    }
}

// The Micrelec network registers with --closure-number none reply to every asking of the
// closure's number without one, the other replies as usual; the Sweda register with
// --subtotal-first answers the message it names with the error that asks for a subtotal first,
// refuses the subtotal after it, each as late as --late says, and takes the message when it
// comes again. --help and the
// README's list of the simulators name both switches.
TEST(SimRunner, TheCloseAndThePaymentCanBeAskedAgain) {
    {
        const std::string help = helpText(), doc = readmeOnTheSimulator();
        for (const auto& [name, option] : {std::pair{"micrelec-serial", "--closure-number none"},
                                           std::pair{"micrelec-tcp", "--closure-number none"},
                                           std::pair{"sweda", "--subtotal-first COMMAND"}})
            expectSwitchNamed(help, doc, name, option);
    }
    struct Row {
        std::string model;
        std::vector<std::pair<std::string, std::string>> exchanges;  // command, how its reply begins
    } rows[] = {
        {"45", {{"i/", "00/00/00/0/0/A/"}, {"9/", "00/00/00/"}, {"i/", "00/00/00/0/0/A/"}}},
        {"49", {{"X/", "00/00/00/"}, {"0/2/", "00/00/00/A/"}, {"0/2/", "00/00/00/A/"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.model);
        SimProcess sim({"micrelec-tcp", "--model", row.model, "--closure-number", "none"});
        const std::string port = portOf(sim);
        ASSERT_FALSE(port.empty());
        q2::TcpSocket socket;
        ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
        for (const auto& [command, reply] : row.exchanges) {
            SCOPED_TRACE(command);
            ASSERT_EQ(socket.InviaStringa(command), 1);
            const std::string got = socket.RiceviStringa();
            EXPECT_EQ(got.substr(0, reply.size()), reply) << got;
        }
        socket.Chiudi(1000);
        EXPECT_EQ(sim.interrupt(), 0);
    }
    for (const std::string model : {"2", "24"}) {
        SCOPED_TRACE(model);
        // Every answer 200 ms late, the error lines too.
        SimProcess sim({"sweda", "--model", model, "--late", "200", "--subtotal-first", "KXT1"});
        const int fd = lineOf(sim);
        ASSERT_GE(fd, 0);
        const std::string error = model == "24" ? "E" : "DE";
        for (const auto& [message, reply] : {std::pair{"KXT1", error + "3\r"}, std::pair{"KRCL", std::string("OK\r")},
                                              std::pair{"KRST", error + "1\r"}, std::pair{"KRCL", std::string("OK\r")},
                                              std::pair{"KXT1", std::string("OK\r")}}) {
            SCOPED_TRACE(message);
            const std::string sent = std::string(message) + "\r";
            const auto wrote = Steady::now();
            ASSERT_EQ(write(fd, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
            std::string got;
            const auto end = Steady::now() + 10s;
            while (got.find('\r') == std::string::npos && Steady::now() < end) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                char buf[64];
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            }
            EXPECT_EQ(got, reply);
            EXPECT_GE(Steady::now() - wrote, 200ms);
        }
        close(fd);
        EXPECT_EQ(sim.interrupt(), 0);
    }
}

// The Olivetti register away asking for time (--away with --ask-time, no --late): from the
// command that sends it away on it sends an XOFF every while, as long as it is away, and no
// answer; back, it answers the next command.
TEST(SimRunner, TheOlivettiRegisterAwayAsksForTimeAllTheWhile) {
    SimProcess sim({"olivetti-rt", "--model", "36", "--ask-time", "200", "--away", "700:1033"});
    const std::string first = sim.line();
    const std::string port = after(first, "on 127.0.0.1:");
    ASSERT_FALSE(port.empty()) << first;
    EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=36 IP=127.0.0.1 TCPPORT=" + port);
    EXPECT_EQ(sim.line(), "Ctrl+C stops it.");

    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    const std::string check = q2::olivetti::tcpFrame(q2::olivetti::buildBody("1033", 0, {}).value());
    ASSERT_EQ(socket.InviaStringa(check), 1);
    EXPECT_EQ(sim.line(), "<- 1033");
    EXPECT_EQ(sim.line(), "-- --away 700:1033: away from a command above");
    // Everything it sends until it has been quiet for 3 seconds, well past its 0.7 s away.
    socket.MaxInattivitaLetturaMs = 3000;
    std::string away;
    for (std::string chunk; (chunk = socket.RiceviStringa()) != "";) away += chunk;
    EXPECT_EQ(away, std::string(3, q2::olivetti::XOFF));
    std::string told;
    for (std::string l = sim.line(); !l.empty() && l.rfind("-- asked for time ", 0) == 0; l = sim.line()) {
        told = l;
        if (l == "-- asked for time 3 times") break;
    }
    EXPECT_EQ(told, "-- asked for time 3 times");

    ASSERT_EQ(socket.InviaStringa(check), 1);
    EXPECT_EQ(sim.line(), "<- 1033");
    std::string answer;
    for (std::string chunk; answer.find(q2::olivetti::ETX) == std::string::npos &&
                            (chunk = socket.RiceviStringa()) != "";)
        answer += chunk;
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(answer[0], q2::olivetti::ACK) << answer;
    EXPECT_NE(answer.find(q2::olivetti::ETX), std::string::npos) << answer;
    socket.Chiudi(1000);

    EXPECT_EQ(sim.interrupt(), 0);
}

// --help and the README's list of the simulators name the serial Micrelec register's switch
// for a register not ready at the ready test.
TEST(SimRunner, TheSerialMicrelecRegistersNotReadySwitchIsDocumented) {
    const std::string doc = readmeOnTheSimulator();
    expectSwitchNamed(helpText(), doc, "micrelec-serial", "--not-ready TIMES");
    EXPECT_NE(doc.find("`micrelec-serial` also takes `--not-ready TIMES`"), std::string::npos);
}

// A fault named by a frame's kind starts the Ditron register.
TEST(SimRunner, TheDitronRegisterTakesAFaultByItsFramesKind) {
    for (const char* fault : {"missing:sale", "refuse:payment:2", "cut:desc"}) {
        SimProcess sim({"ditron-serial", "--fault", fault});
        std::string l = sim.line();
        while (!l.empty() && l != "Ctrl+C stops it.") l = sim.line();
        EXPECT_EQ(l, "Ctrl+C stops it.") << fault;
        EXPECT_EQ(sim.interrupt(), 0) << fault;
    }
}

// The Custom printer's journal holds the total of the last receipt it names, where the
// drivers' LASTSCO query looks for it: the receipt's number (1004), its journal lines (8006),
// then each line (8004) up to the one that begins "TOTALE".
TEST(SimRunner, TheCustomPrintersJournalHoldsItsLastReceiptsTotal) {
    SimProcess sim({"custom", "--model", "27"});
    const std::string port = after(sim.line(), "on 127.0.0.1:");
    ASSERT_FALSE(port.empty());
    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    // The reply to one command, from its ACK to its ETX; reply position n is answer[n].
    const auto ask = [&](const char* gruppo, const char* comando, const std::string& dati) {
        EXPECT_EQ(socket.InviaStringa(q2::custom::buildFrame(gruppo, comando, dati)), 1);
        std::string answer;
        for (std::string piece; answer.find(q2::custom::ETX) == std::string::npos &&
                                (piece = socket.RiceviStringa()) != "";)
            answer += piece;
        EXPECT_GE(answer.size(), 41u) << answer;
        answer.resize(std::max<std::size_t>(answer.size(), 41), ' ');
        return answer;
    };
    const std::string numero = ask("1", "004", "").substr(9, 4);
    EXPECT_EQ(numero, "0057");
    const std::string righe = ask("8", "006", "0000" + numero + numero);
    const long first = std::stol(righe.substr(9, 9)), end = std::stol(righe.substr(18, 9));
    std::string totale;
    for (long line = first; line < end && totale.empty(); ++line) {
        std::string nine = std::to_string(line);
        nine.insert(0, 9 - nine.size(), '0');
        const std::string reply = ask("8", "004", nine);
        if (reply.substr(9, 6) == "TOTALE") totale = reply.substr(31, 10);
    }
    EXPECT_EQ(totale, "     12,50");
    socket.Chiudi(1000);
    EXPECT_EQ(sim.interrupt(), 0);
}

// The stream register shows every command line of a batch, not just the first one that had
// come when it looked.
TEST(SimRunner, ShowsEachLineOfADitronStreamBatch) {
    SimProcess sim({"ditron-stream"});
    const std::string first = sim.line();
    const std::string port = after(first, "on 127.0.0.1:");
    ASSERT_FALSE(port.empty()) << first;
    EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=39 COMPORT=1 IP=127.0.0.1 TCPPORT=" + port);
    EXPECT_EQ(sim.line(), "Ctrl+C stops it.");

    const std::vector<std::string> batch = {"BATCHSTART", "CLEAR", "CHIAVE REG", "vend rep= 1, pre=2.50, des='PANE'",
                                            "chius t= 1,imp=2.50", "BATCHEND"};
    q2::TcpSocket socket;
    ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
    for (const std::string& command : batch) {
        ASSERT_EQ(socket.InviaStringa(command + "\r\n"), 1);
        EXPECT_EQ(socket.RiceviRiga(), "R") << command;
    }
    for (const std::string& command : batch) EXPECT_EQ(sim.line(), "<- " + command);
    socket.Chiudi(1000);

    EXPECT_EQ(sim.interrupt(), 0);
    EXPECT_EQ(sim.line(), "stopped");
}

// One request to the Ditron web service on a connection of its own, logged in as its user
// pavex (password pavex), with `form` as its body: the response's status and body.
struct WebAnswer {
    int status = 0;
    std::string body;
};
WebAnswer askTheDitronWebService(int port, const std::string& method, const std::string& path,
                                 const std::string& form = "") {
    q2::TcpSocket socket;
    EXPECT_EQ(socket.Connetti("127.0.0.1", port, 0, 5000), 1) << socket.UltimoErrore();
    EXPECT_EQ(socket.InviaStringa(method + " " + path +
                                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic cGF2ZXg6cGF2ZXg=\r\n"
                                  "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                  std::to_string(form.size()) + "\r\n\r\n" + form),
              1);
    // The whole response: its head, then as many bytes as its Content-Length says.
    std::string answer;
    const auto whole = [&] {
        const std::size_t body = answer.find("\r\n\r\n");
        const std::size_t length = answer.find("Content-Length: ");
        return body != std::string::npos && length != std::string::npos &&
               answer.size() >= body + 4 + std::stoul(answer.substr(length + 16));
    };
    for (std::string piece; !whole() && (piece = socket.RiceviStringa()) != "";) answer += piece;
    socket.Chiudi(1000);
    const std::size_t body = answer.find("\r\n\r\n");
    if (answer.rfind("HTTP/1.1 ", 0) != 0 || body == std::string::npos) return {0, answer};
    return {std::stoi(answer.substr(9, 3)), answer.substr(body + 4)};
}

// --busy MS on the Ditron web service: each session's opening is answered busy, at once, each
// time it comes until MS after the session's first asking, and then opened; the next
// session's opening is busy again.
TEST(SimRunner, TheDitronWebServiceAnswersEachSessionsOpeningBusyAsLongAsTold) {
    expectSwitchNamed(helpText(), readmeOnTheSimulator(), "ditron-rest", "--busy MS");
    SimProcess sim({"ditron-rest", "--busy", "1000"});
    const std::string port = portOf(sim);
    ASSERT_FALSE(port.empty());
    for (int session = 0; session < 2; ++session) {
        SCOPED_TRACE(session);
        const auto first = Steady::now();
        EXPECT_EQ(askTheDitronWebService(std::stoi(port), "POST", "/ecrwec/init").body, "{\"result\":5}");
        std::string opened;
        while ((opened = askTheDitronWebService(std::stoi(port), "POST", "/ecrwec/init").body) == "{\"result\":5}" &&
               Steady::now() - first < 20s)
            std::this_thread::sleep_for(100ms);
        EXPECT_EQ(opened, "{\"result\":0}");
        EXPECT_GE(Steady::now() - first, 1000ms);
    }
    // It shows every asking, and counts each busy answer as the register asking for time.
    int asked = 0;
    bool told = false;
    for (std::string l = sim.line(); !l.empty(); l = sim.line(2s)) {
        asked += l == "<- POST /ecrwec/init";
        told = told || l.rfind("-- asked for time ", 0) == 0;
    }
    EXPECT_GE(asked, 4);
    EXPECT_TRUE(told);
    EXPECT_EQ(sim.interrupt(), 0);
}

// --answer-late MS on the Ditron web service: the answer file a batch names is there MS after
// the first GET of it; each GET before then is answered 404 at once, even beside --late, and
// the first one after it gets the file as late as --late says.
TEST(SimRunner, TheDitronWebServiceWritesEachAnswerFileAsLateAsTold) {
    expectSwitchNamed(helpText(), readmeOnTheSimulator(), "ditron-rest", "--answer-late MS");
    SimProcess sim({"ditron-rest", "--answer-late", "1500", "--late", "700"});
    const std::string port = portOf(sim);
    ASSERT_FALSE(port.empty());
    for (int batch = 0; batch < 2; ++batch) {
        SCOPED_TRACE(batch);
        EXPECT_EQ(askTheDitronWebService(std::stoi(port), "POST", "/ecrwec/cmd/batch",
                                         "file=scont.txt&content=CLEAR%0D%0AINFO+CODICE%3D10%2C+FILE%3D%27%2Ftmp%2F"
                                         "LASTSCO1.TXT%27%0D%0A&async=false")
                      .status,
                  200);
        const auto first = Steady::now();
        int notYet = 0;
        WebAnswer file;
        for (;;) {
            const auto asked = Steady::now();
            file = askTheDitronWebService(std::stoi(port), "GET", "/dwn/LASTSCO1.TXT");
            if (file.status != 404 || Steady::now() - first > 20s) {
                // The file, as late as --late says.
                EXPECT_GE(Steady::now() - asked, 700ms);
                break;
            }
            // Not there yet: at once, however late --late holds the other answers.
            EXPECT_LT(Steady::now() - asked, 700ms);
            ++notYet;
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(file.status, 200);
        EXPECT_EQ(file.body, "0012 0035\r\n");
        EXPECT_GE(Steady::now() - first, 1500ms);
        EXPECT_GE(notYet, 2);
    }
    // A file no batch named is never there: its GET goes by the register's route, late.
    const auto asked = Steady::now();
    EXPECT_EQ(askTheDitronWebService(std::stoi(port), "GET", "/dwn/STATORT1.TXT").status, 404);
    EXPECT_GE(Steady::now() - asked, 700ms);
    EXPECT_EQ(sim.line(), "<- POST /ecrwec/cmd/batch CLEAR | INFO CODICE=10, FILE='/tmp/LASTSCO1.TXT' | ");
    EXPECT_EQ(sim.line(), "<- GET /dwn/LASTSCO1.TXT");
    // It says when it gave each file, and after how many GETs answered 404.
    int given = 0;
    for (std::string l = sim.line(); !l.empty(); l = sim.line(2s)) {
        if (l.rfind("-- answer file LASTSCO1.TXT given to a GET ", 0) != 0) continue;
        ++given;
        EXPECT_NE(l.find(" s after its first, "), std::string::npos) << l;
        EXPECT_NE(l.find(" answered 404 before it"), std::string::npos) << l;
    }
    EXPECT_EQ(given, 2);
    EXPECT_EQ(sim.interrupt(), 0);
}

// --answer-late MS on the Ditron maker's service: the answer file a command file asks for is
// written MS after the service took the command file, not with the take.
TEST(SimRunner, TheDitronServiceWritesEachAnswerFileAsLateAsTold) {
    expectSwitchNamed(helpText(), readmeOnTheSimulator(), "ditron-file", "--answer-late MS");
    std::string folder = (std::filesystem::temp_directory_path() / "q2-ditron-file-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    {
        SimProcess sim({"ditron-file", "--dir", folder, "--answer-late", "1500"});
        for (int i = 0; i < 4 && sim.line() != "Ctrl+C stops it."; ++i) {
        }
        const std::string answer = folder + "/MATRICOLA.TXT";
        {
            std::ofstream out(folder + "/disco.tmp", std::ios::binary);
            out << "CLEAR\r\nINFO CODICE=1, FILE='" << answer << "'\r\n";
        }
        // The command file appears whole; the service takes it from then on.
        const auto written = Steady::now();
        std::filesystem::rename(folder + "/disco.tmp", folder + "/disco.txt");
        while (!std::filesystem::exists(answer) && Steady::now() - written < 20s) std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(std::filesystem::exists(answer));
        EXPECT_GE(Steady::now() - written, 1500ms);
        EXPECT_FALSE(std::filesystem::exists(folder + "/disco.txt"));
        EXPECT_EQ(sim.line().rfind("<- CLEAR | INFO CODICE=1, FILE=", 0), 0u);
        std::ifstream in(answer, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str(), "25IAT999999\r\n");
        EXPECT_EQ(sim.interrupt(), 0);
    }
    std::filesystem::remove_all(folder);
}

// A fault says when it strikes; one whose COMMAND no command held says at the stop that it
// spoiled nothing, rather than leaving the person to wonder why every answer came whole.
TEST(SimRunner, SaysWhetherItsFaultStruck) {
    const struct {
        const char* fault;
        const char* told;  // after the command, or at the stop
    } cases[] = {
        {"noise", "-- --fault noise struck the answer to a command above"},
        {"noise:1074", "-- --fault noise:1074 struck the answer to a command above"},
        {"noise:directio", "-- --fault noise:directio struck nothing: no command it could strike held \"directio\" "
                           "(letter case as it stands)"},
        {"missing::2", "-- --fault missing::2 struck nothing: fewer than 2 commands it could strike came"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        SimProcess sim({"epson-web", "--fault", c.fault});
        const std::string port = after(sim.line(), "on 127.0.0.1:");
        ASSERT_FALSE(port.empty());
        EXPECT_EQ(sim.line(), "settings store, [CONFIG]: MODEL=30 IP=127.0.0.1 TCPPORT=" + port);
        EXPECT_EQ(sim.line(), "Ctrl+C stops it.");
        q2::TcpSocket socket;
        ASSERT_EQ(socket.Connetti("127.0.0.1", std::stoi(port), 0, 5000), 1) << socket.UltimoErrore();
        ASSERT_EQ(socket.InviaStringa(q2::epsonweb::httpRequest(q2::epsonweb::kConnectionCheck, "10000")), 1);
        EXPECT_EQ(sim.line(), "<- " + std::string(q2::epsonweb::kConnectionCheck));
        socket.Chiudi(1000);
        const bool struck = std::string(c.told).find("struck nothing") == std::string::npos;
        if (struck) {
            EXPECT_EQ(sim.line(), c.told);
        }
        EXPECT_EQ(sim.interrupt(), 0);
        if (!struck) {
            EXPECT_EQ(sim.line(), c.told);
        }
        EXPECT_EQ(sim.line(), "stopped");
    }
}

TEST(SimRunner, RefusesWhatItDoesNotKnow) {
    const std::vector<std::vector<std::string>> calls = {
        {},
        {"epson-dot-matrix"},
        {"epson-serial", "--model", "30"},
        {"epson-serial", "--port", "9100"},
        {"epson-web", "--port"},
        {"epson-web", "--port", "nine"},
        {"custom", "--model", "25"},
        {"sarema", "--fault", "refuse"},
        {"epson-web", "--fault", "sideways"},
        // The Ditron register knows a frame by its kind only: a description's text never matches.
        {"ditron-serial", "--fault", "missing:ACQUA"},
        {"ditron-serial", "--fault", "refuse:PANE:2"},
        // Only the links of these models send a refused frame again.
        {"framed", "--model", "7", "--nak", "1"},
        {"ditron-serial", "--model", "10", "--nak", "1"},
        {"sfera", "--nak", "101"},
    };
    for (const auto& args : calls) {
        SimProcess sim(args);
        EXPECT_EQ(sim.status(), 2) << (args.empty() ? "" : args[0]) << " " << args.size();
    }
}

// Every kind of fault the simulators take is named in --help and in the README's account of
// the simulators, so that nobody has to read the code to find one.
TEST(SimRunner, TheHelpAndTheReadmeNameEveryKindOfFault) {
    SimProcess help({"--help"});
    std::string text;
    for (int i = 0; i < 200; ++i) text += help.line() + "\n";
    EXPECT_EQ(help.status(), 0);
    std::ifstream in(std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path() /
                     "README.md");
    std::stringstream readme;
    readme << in.rdbuf();
    const std::string doc = readme.str();
    const std::size_t from = doc.find("also takes `--fault KIND[:COMMAND[:N]]`");
    ASSERT_NE(from, std::string::npos);
    // From there to the table of the register's own answers, which the text before it names.
    const std::size_t table = doc.find("\n| simulator (models) |", from);
    ASSERT_NE(table, std::string::npos);
    const std::string list = doc.substr(from, table - from);
    using q2::test::Fault;
    for (Fault f : {Fault::Missing, Fault::Late, Fault::Noise, Fault::Foreign, Fault::Cut, Fault::Closed, Fault::Flood,
                    Fault::NoiseBeside, Fault::Echo, Fault::GarbledEcho, Fault::Stale, Fault::PaperOut,
                    Fault::Refuse}) {
        const std::string name = q2::test::faultName(f);
        // The name as a word of its own: not the start of a longer one ("echo" of "echo-x").
        bool named = false;
        for (std::size_t at = text.find(" " + name); at != std::string::npos && !named;
             at = text.find(" " + name, at + 1)) {
            const char after = at + 1 + name.size() < text.size() ? text[at + 1 + name.size()] : ' ';
            named = after == ',' || after == ';' || after == ' ' || after == '.';
        }
        EXPECT_TRUE(named) << name;
        EXPECT_NE(list.find("`" + name + "`"), std::string::npos) << name;
    }
}

// Every simulator that takes --fault says so in --help, with the register's own answers it
// gives (paper-out, refuse): it starts with each of them, and refuses the one its protocol
// does not have.
TEST(SimRunner, TheHelpNamesTheRegistersOwnAnswersEachSimulatorGives) {
    struct Row {
        std::vector<std::string> start;  // the simulator and its options
        bool paperOut, refuse;
    } rows[] = {
        {{"epson-serial"}, true, true},     {{"ditron-serial"}, false, true},  {{"epson-web"}, false, true},
        {{"olivetti-rt"}, true, true},      {{"olivetti-ela16"}, true, true},  {{"olivetti-ela20"}, false, true},
        {{"custom"}, true, true},           {{"framed", "--model", "5"}, true, true},
        {{"framed", "--model", "7"}, false, false}, {{"framed", "--model", "12"}, false, true},
        {{"framed", "--model", "13"}, false, true}, {{"framed", "--model", "14"}, false, false},
        {{"framed", "--model", "23"}, false, true}, {{"micrelec-serial"}, true, true},
        {{"micrelec-tcp"}, true, true},     {{"ditron-rest"}, false, true},    {{"ditron-stream"}, false, true},
        {{"sweda"}, true, true},            {{"sfera"}, false, true},          {{"rch-printf"}, true, true},
        {{"rch-printf-lan"}, true, true},   {{"rch-keycode"}, false, true},
    };
    SimProcess help({"--help"});
    std::string text;
    // Its empty lines read as "" too: read on past them until the output has ended.
    for (int i = 0; i < 200; ++i) text += help.line() + "\n";
    EXPECT_EQ(help.status(), 0);
    for (const Row& row : rows) {
        const std::string name = row.start[0];
        SCOPED_TRACE(::testing::PrintToString(row.start));
        const std::size_t at = text.find("  " + name + "\n");
        ASSERT_NE(at, std::string::npos);
        const std::size_t optionsAt = text.find("options:", at);
        const std::string options = text.substr(optionsAt, text.find('\n', optionsAt) - optionsAt);
        EXPECT_NE(options.find("--fault"), std::string::npos) << options;
        if (name != "framed") {
            EXPECT_EQ(options.find("paper-out") != std::string::npos, row.paperOut) << options;
            EXPECT_EQ(options.find("refuse") != std::string::npos, row.refuse) << options;
        }
        for (const auto& [kind, given] : {std::pair{"paper-out", row.paperOut}, std::pair{"refuse", row.refuse}}) {
            std::vector<std::string> args = row.start;
            args.push_back("--fault");
            args.push_back(kind);
            SimProcess sim(args);
            if (!given) {
                EXPECT_EQ(sim.status(), 2) << kind;
                continue;
            }
            std::string l = sim.line();
            while (!l.empty() && l != "Ctrl+C stops it.") l = sim.line();
            EXPECT_EQ(l, "Ctrl+C stops it.") << kind;
            EXPECT_EQ(sim.interrupt(), 0) << kind;
        }
    }
    // The service of model 31 spoils no answer: it only refuses.
    SimProcess file({"ditron-file", "--dir", ::testing::TempDir(), "--fault", "missing"});
    EXPECT_EQ(file.status(), 2);
}

}  // namespace
