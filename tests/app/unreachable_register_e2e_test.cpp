// A register that stops answering, through the real binary. Without an operator (no terminal,
// or silent mode) a receipt found while the connection check fails gets one check of its own,
// and is then answered as failed with the check's message, nothing of it sent and its ".err"
// copy kept; the checks go on, and once the register answers again the next receipt prints. With an operator at the
// terminal the receipt waits for the register instead. The loss and the return are logged
// once each, however many checks the register stays away.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/ditron_command/rest_sim.h"
#include "drivers/epson/epson_serial_sim.h"
#include "drivers/micrelec/micrelec_sim.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "app/unpluggable_epson.h"

namespace {

using namespace std::chrono_literals;
using q2::test::EpsonAnswer;
using q2::test::EpsonSerialSim;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::MicrelecAnswer;
using q2::test::MicrelecTcpSim;
using q2::test::readOr;
using q2::test::ServerOptions;
using q2::test::ServerProcess;
using q2::test::TempDir;
using q2::test::waitUntil;

// Room for a machine loaded with sanitizer builds; every wait ends as soon as its step is seen.
constexpr auto kPatience = 60s;

const std::string kLost = "Registratore sconnesso (verifica della connessione: ";
const std::string kBack = "Registratore di nuovo connesso";

// A register simulator that can fall silent and speak again.
class Register {
public:
    virtual ~Register() = default;
    virtual std::string model() const = 0;
    virtual std::string iniLines() const = 0;
    virtual std::string settingsLines() const = 0;
    // Every command from now on goes unanswered; or answered again.
    virtual void silence() = 0;
    virtual void speak() = 0;
    // The commands received since the last call; forgets them.
    virtual std::vector<std::string> take() = 0;
    // The connection check's own commands, the only ones a silent register may receive.
    virtual bool isCheck(const std::string& command) const = 0;
    // What the check gets from the silent register, and the message a receipt gets then.
    virtual std::string code() const { return "60"; }
    virtual std::string message() const { return "TIMEOUT: verificare connessione"; }
    // What the driver itself logs when a check fails: once for each loss, not at every check.
    virtual std::vector<std::string> reports() const { return {}; }
};

// The Epson RT serial printer (model 46) on a pseudo-terminal behind a link in the file
// system, as a USB adapter's stable name: the line can be pulled and plugged back.
class EpsonRegister : public Register {
public:
    std::string model() const override { return "46"; }
    std::string iniLines() const override {
        return "[PORTS]\nCOM3=" + line_.path() + "\n[46]\nTIMOUT=1\nINTERMSGDELAY=0\nDISPLAYON=0\n";
    }
    std::string settingsLines() const override { return "COMPORT=3\n"; }
    void silence() override {
        sim().paused([&] {
            for (const char* kind : {"1074", "1085", "1080", "1084", "1087", "2052", "1070", "1138", "3217"})
                sim().on(kind, EpsonAnswer::of(EpsonAnswer::Kind::Silence));
        });
    }
    void speak() override {
        sim().paused([&] {
            sim().clearScripts();
            sim().discardPending();
        });
    }
    std::vector<std::string> take() override {
        return sim().paused([&] {
            auto out = sim().commands();
            sim().clearRecord();
            return out;
        });
    }
    bool isCheck(const std::string& command) const override { return command == "1/074/01"; }

    void unplug() { line_.unplug(); }
    void plugIn() { line_.plugIn(); }

private:
    EpsonSerialSim& sim() { return line_.sim(); }
    q2::test::UnpluggableEpson line_;
};

// The Micrelec network register (model 45) on a loopback port: silent, it takes the
// connection and answers nothing.
class MicrelecRegister : public Register {
public:
    std::string model() const override { return "45"; }
    std::string iniLines() const override { return "[42]\nTIMEOUT=1\n"; }
    std::string settingsLines() const override {
        return "COMPORT=0\nIP=127.0.0.1\nTCPPORT=" + std::to_string(sim_.port()) + "\n";
    }
    void silence() override {
        for (const char* kind : {"a/", "?/", "e/", "d/", "3/", "5/", "9/", "i/", ",/"})
            sim_.on(kind, MicrelecAnswer::of(MicrelecAnswer::Kind::Silence));
    }
    void speak() override { sim_.clearScripts(); }
    std::vector<std::string> take() override {
        auto out = sim_.commands();
        sim_.clearRecord();
        return out;
    }
    bool isCheck(const std::string& command) const override { return command == "?/" || command == "a/"; }

private:
    MicrelecTcpSim sim_;
};

// The Ditron register's web service (model 32) on a loopback port, out of service: every
// session it is asked to open is refused with "503 Service Unavailable".
class DitronWebRegister : public Register {
    using Sim = q2::test::DitronRestSim;

public:
    std::string model() const override { return "32"; }
    std::string iniLines() const override { return "[31]\nMATRICOLART=25IAT000009\n"; }
    std::string settingsLines() const override { return "COMPORT=0\nIP=" + sim_.address() + "\n"; }
    void silence() override {
        sim_.on("/ecrwec/init", [](const Sim::Request&) { return Sim::Reply{503, "Service Unavailable"}; });
    }
    void speak() override {
        sim_.on("/ecrwec/init", [](const Sim::Request&) { return Sim::Reply::json("{\"result\":0}"); });
    }
    std::vector<std::string> take() override {
        const auto all = sim_.paths();
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(seen_), all.end());
        seen_ = all.size();
        return out;
    }
    bool isCheck(const std::string& request) const override {
        for (const char* path : {"/ecrwec/init", "/ecrwec/ecrconfig", "/ecrwec/close"})
            if (request.ends_with(path)) return true;
        return false;
    }
    std::string code() const override { return "1"; }
    std::string message() const override { return "ERRORE GENERICO!"; }
    // (Its box "Errore nell'invio del pacchetto HTTP" comes at every failed check, and once
    // more at the first receipt, for the serial number this transport does not carry.)
    std::vector<std::string> reports() const override { return {"Errore su SendHTTP:"}; }

private:
    Sim sim_;
    std::size_t seen_ = 0;
};

const std::string kReceipt = "N\nR,1,2.50,ACQUA,R1\nT,0,CONTANTE\n-\n";

struct Case {
    const char* name;
    std::unique_ptr<Register> (*make)();
    bool silentMode;  // SILENT=1, with a terminal the server could ask on
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UnreachableRegister : public ::testing::TestWithParam<Case> {};

// The server, with a connection check every few looks.
struct Server {
    // `checks`: how often the server looks for a receipt, and after how many looks it checks
    // the connection.
    Server(Register& reg, bool silentMode, bool terminal, const std::string& checks = "INTERVAL=50\nCICLICHECK=4\n") {
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"})
            std::filesystem::create_directories(dir.file(d));
        dir.write("config/QUILMERA2/settings.ini",
                  exchanged("[CONFIG]\nMODEL=" + reg.model() + "\n" + reg.settingsLines() + "ID=1\nPATH=" +
                            dir.file("exchange") + "\nLOG=Y\n"));
        dir.write("prog/QUILMERA2.INI",
                  exchanged("[CONFIG]\nSYNCMODE=1\n" + checks +
                            (silentMode ? "SILENT=1\n" : "") + reg.iniLines()));
        process = std::make_unique<ServerProcess>(QUILMERA2_BINARY, dir, std::vector<std::string>{},
                                                  ServerOptions{.terminal = terminal});
    }
    std::string log() const { return readOr(dir, "prog/QUILMERA2.LOG"); }
    int count(const std::string& line) const {
        const std::string text = log();
        int n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    bool logged(const std::string& line, int times) const {
        return waitUntil([&] { return count(line) >= times; }, kPatience);
    }

    TempDir dir;
    std::unique_ptr<ServerProcess> process;
};

// Waits until the register has received `n` more connection checks: the server went on
// checking while it stayed silent. Returns what it received meanwhile.
std::vector<std::string> checksSeen(Register& reg, int n) {
    std::vector<std::string> seen;
    waitUntil(
        [&] {
            const auto more = reg.take();
            seen.insert(seen.end(), more.begin(), more.end());
            return std::count_if(seen.begin(), seen.end(), [&](const std::string& c) { return reg.isCheck(c); }) >= n;
        },
        kPatience);
    return seen;
}

// A receipt while the register is silent: failed at once with the check's message, its copy
// kept, nothing of it sent.
void answeredWithoutSending(Server& server, Register& reg) {
    const TempDir& dir = server.dir;
    reg.take();
    EXPECT_EQ(q2::test::deliver(dir, exchanged(kReceipt), kPatience),
              exchanged("VER=1.0\nRESULT= 1\nMSG=" + reg.message() + "\n"))
        << server.log();
    EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), exchanged(kReceipt));
    std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    // Two more checks: whatever the register got meanwhile was only ever a check.
    for (const std::string& c : checksSeen(reg, 2)) EXPECT_TRUE(reg.isCheck(c)) << c;
}

// The register answers again: the next receipt prints and succeeds.
void printsAgain(Server& server, Register& reg, int returns) {
    reg.speak();
    ASSERT_TRUE(server.logged(kBack, returns)) << server.log();
    reg.take();
    EXPECT_EQ(q2::test::deliver(server.dir, exchanged(kReceipt), 20s), exchanged("VER=1.0\nRESULT= 0\n"))
        << server.log();
    const auto sent = reg.take();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const std::string& c) { return !reg.isCheck(c); }))
        << ::testing::PrintToString(sent);
}

TEST_P(UnreachableRegister, AReceiptIsAnsweredAtOnceAndTheRegisterIsUsedAgainWhenItAnswers) {
    const Case& c = GetParam();
    auto reg = c.make();
    // Silent from the start.
    reg->silence();
    Server server(*reg, c.silentMode, c.silentMode);
    ASSERT_TRUE(server.logged(kLost, 1)) << readOr(server.dir, "stdout.txt") << server.log();
    answeredWithoutSending(server, *reg);
    printsAgain(server, *reg, 1);

    // Silent for a while with nothing to do, then a receipt.
    reg->silence();
    ASSERT_TRUE(server.logged(kLost, 2)) << server.log();
    checksSeen(*reg, 3);
    answeredWithoutSending(server, *reg);
    printsAgain(server, *reg, 2);

    server.process->stop();
    EXPECT_EQ(server.process->wait(kPatience), 0);
    // One line for each loss and each return, although every silence took several checks.
    EXPECT_EQ(server.count(kLost), 2) << server.log();
    EXPECT_EQ(server.count(kBack), 2) << server.log();
    const std::string log = server.log();
    for (const std::string& report : reg->reports()) EXPECT_EQ(server.count(report), 2) << report << "\n" << log;
    EXPECT_NE(log.find(kLost + "risposta " + reg->code() + ", " + reg->message() +
                       q2::cp("); finché non torna, ogni scontrino riceve RESULT= 1 senza che nulla sia inviato")),
              std::string::npos)
        << log;
}

const Case kCases[] = {
    {"epson_serial", [] { return std::unique_ptr<Register>(new EpsonRegister); }, false},
    {"epson_serial_silent_mode", [] { return std::unique_ptr<Register>(new EpsonRegister); }, true},
    {"micrelec_network", [] { return std::unique_ptr<Register>(new MicrelecRegister); }, false},
    {"ditron_web_service", [] { return std::unique_ptr<Register>(new DitronWebRegister); }, false},
};

INSTANTIATE_TEST_SUITE_P(Models, UnreachableRegister, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With an operator at the terminal the receipt waits for the register: nothing is answered
// and nothing sent while it stays silent, and it prints once the register answers again.
TEST(UnreachableRegisterWithAnOperator, TheReceiptWaitsForTheRegister) {
    EpsonRegister reg;
    reg.silence();
    Server server(reg, false, true);
    ASSERT_TRUE(server.logged(kLost, 1)) << server.log();
    EXPECT_NE(server.log().find(q2::cp("nessuno scontrino viene eseguito finché non torna")), std::string::npos);
    q2::test::drop(server.dir, exchanged(kReceipt));
    for (const std::string& c : checksSeen(reg, 3)) EXPECT_TRUE(reg.isCheck(c)) << c;
    EXPECT_EQ(readOr(server.dir, "exchange/RESULT1.RES"), kAbsent);
    EXPECT_TRUE(server.dir.exists("exchange/SCONTR1.TXT"));

    reg.speak();
    ASSERT_TRUE(waitUntil([&] { return server.dir.exists("exchange/RESULT1.RES"); }, kPatience)) << server.log();
    waitUntil([&] { return readOr(server.dir, "exchange/RESULT1.RES").ends_with("\r\n"); }, kPatience);
    EXPECT_EQ(readOr(server.dir, "exchange/RESULT1.RES"), exchanged("VER=1.0\nRESULT= 0\n"));
    std::filesystem::remove(server.dir.file("exchange/RESULT1.RES"));
    EXPECT_TRUE(waitUntil([&] { return !server.dir.exists("exchange/SCONTR1.TXT"); }, kPatience));
    EXPECT_EQ(server.count(kBack), 1);
    EXPECT_FALSE(server.dir.exists("exchange/SCONTR1.TXT.err"));
    server.process->stop();
    EXPECT_EQ(server.process->wait(kPatience), 0);
}

// Without an operator the serial adapter is pulled and a check finds the register gone;
// then it is plugged back under the same name. A receipt dropped before the next periodic
// check gets a check of its own, finds the register there and prints.
TEST(UnreachableRegisterWithoutAnOperator, AReceiptFindsTheRegisterPluggedBack) {
    EpsonRegister reg;
    // A check every four seconds or so: the receipt comes well before the next one.
    Server server(reg, false, false, "INTERVAL=100\nCICLICHECK=40\n");
    ASSERT_TRUE(q2::test::waitPolling(server.dir, kPatience)) << server.log();
    EXPECT_EQ(q2::test::deliver(server.dir, exchanged(kReceipt), 20s), exchanged("VER=1.0\nRESULT= 0\n"))
        << server.log();

    reg.unplug();
    ASSERT_TRUE(server.logged(kLost, 1)) << server.log();
    reg.plugIn();
    EXPECT_EQ(q2::test::deliver(server.dir, exchanged(kReceipt), 20s), exchanged("VER=1.0\nRESULT= 0\n"))
        << server.log();
    const auto sent = reg.take();
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const std::string& c) { return !reg.isCheck(c); }))
        << ::testing::PrintToString(sent);
    EXPECT_EQ(server.count(kBack), 1) << server.log();
    EXPECT_FALSE(server.dir.exists("exchange/SCONTR1.TXT.err"));
    server.process->stop();
    EXPECT_EQ(server.process->wait(kPatience), 0);
}

}  // namespace
