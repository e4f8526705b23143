// The TCP stream driver (model 39) against a loopback register: the lines of each batch,
// and every way a batch ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "core/ini.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/stream_sim.h"
#include "platform/files.h"
#include "support/fault_outcome.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::DitronStreamSim;
using Lines = std::vector<std::string>;
Currency money(double v) { return Currency::fromDouble(v); }

struct Streaming : ::testing::Test {
    test::TestContext t;
    DitronStreamSim sim;
    std::unique_ptr<DITRON_Streaming> drv;

    Streaming() {
        t.clock.realGraceMs = 50;
        t.ctx.MaxTextLen = 30;
        t.ctx.fModoRT = true;
        t.ctx.cfg.CfgIP = "127.0.0.1";
        t.ctx.cfg.CfgTcpPort = sim.port();
    }
    void start() { drv = std::make_unique<DITRON_Streaming>(t.ctx); }
    void knownSerial() { ScriviIni("MATRICOLART", "25IAT000001", t.ctx.iniPath(), "39"); }
    Lines last() {
        sim.settle();
        const auto b = sim.batches();
        return b.empty() ? Lines{} : b.back();
    }
};

TEST_F(Streaming, AReceiptGoesOutLineByLineAndTheLastReceiptLineIsZeros) {
    start();
    t.ui.expectInput("25iat000002");
    std::int32_t n = 0;
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    EXPECT_EQ(drv->matricola(), "25IAT000002");
    EXPECT_EQ(LeggiIni("MATRICOLART", "", t.ctx.iniPath(), "39"), "25IAT000002");
    drv->InviaRiga(2, money(1.5), 1, "PANE", money(0), 10);
    Currency amount = money(3);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    sim.settle();
    const auto b = sim.batches();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[0], (Lines{"BATCHSTART", "CLEAR", "CHIAVE REG", "INFO CODICE=1, FILE='" + t.programDir +
                           "/MATRICOLA.TXT'", "BATCHEND", ""}));
    EXPECT_EQ(b[1], (Lines{"BATCHSTART", "CLEAR", "CHIAVE REG", "inp term = TSAPRITRA",
                           "vend rep= 1, pre=1.50, qty=2, des='PANE'", "perca aliq=10.00", "chius t= 1,imp=3.00",
                           "inp term = TSCHIUTRA", "BATCHEND", ""}));
    EXPECT_EQ(b[2][2], "INFO CODICE=10, FILE='" + t.programDir + "/LASTSCO1.TXT'");
    // The stream brings no answer text back: the state file says the number is unknown.
    EXPECT_EQ(files::readAll(t.exchangeDir + "/LASTSCO1.txt"), "00000000\r\n");
    // Later openings use the stored serial number without asking.
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    EXPECT_EQ(t.ui.asked.size(), 1u);
}

TEST_F(Streaming, EveryWayABatchEnds) {
    struct Case {
        const char* name;
        std::function<DitronStreamSim::Action(std::size_t, const std::string&)> script;
        std::int32_t result;
        std::size_t linesSeen;
        std::string box;
        // The batch ended before its last line went out: it never reached the register whole.
        bool notSent;
    } cases[] = {
        {"acknowledged with blanks and lower case", [](std::size_t, const std::string&) {
             return DitronStreamSim::Action{DitronStreamSim::Action::Reply, "  r ok "};
         }, 0, 5, "", false},
        {"error at line 2", [](std::size_t i, const std::string&) {
             return i == 2 ? DitronStreamSim::Action{DitronStreamSim::Action::Reply, "E12 carta"}
                           : DitronStreamSim::Action{};
         }, 1, 3, "Errore: \r\nE12 carta", true},
        {"silence at line 1", [](std::size_t i, const std::string&) {
             return i == 1 ? DitronStreamSim::Action{DitronStreamSim::Action::Silence} : DitronStreamSim::Action{};
         }, 60, 2, "", true},
        {"silence on the final empty line", [](std::size_t i, const std::string&) {
             return i == 4 ? DitronStreamSim::Action{DitronStreamSim::Action::Silence} : DitronStreamSim::Action{};
         }, 60, 5, "", false},
        // A closed connection brings no reply: the time-out's code.
        {"early close", [](std::size_t i, const std::string&) {
             return i == 1 ? DitronStreamSim::Action{DitronStreamSim::Action::Close} : DitronStreamSim::Action{};
         }, 60, 2, "", true},
        // Bytes that are no text before a reply's letter are a noisy line's.
        {"noise before each reply", [](std::size_t, const std::string&) {
             return DitronStreamSim::Action{DitronStreamSim::Action::Reply, std::string("\xFF\x00R", 3)};
         }, 0, 5, "", false},
        {"a line of nothing but noise", [](std::size_t i, const std::string&) {
             return i == 1 ? DitronStreamSim::Action{DitronStreamSim::Action::Reply, std::string("\xFF\x00", 2)}
                           : DitronStreamSim::Action{};
         }, 1, 2, std::string("Errore: \r\n\xFF\x00", 12), true},
    };
    for (const Case& c : cases) {
        start();
        sim.script = c.script;
        if (!c.box.empty()) t.ui.expect(c.box);
        t.ctx.delivery.reset();
        EXPECT_EQ(drv->InviaGiornaleIVA(), c.result) << c.name;
        EXPECT_EQ(t.ctx.delivery.notSent(), c.notSent) << c.name;
        EXPECT_EQ(last().size(), c.linesSeen) << c.name;
        EXPECT_TRUE(t.ui.allAnswered()) << c.name;
        // The record never stays behind: the next check talks to the register.
        EXPECT_EQ(drv->Stato(), 0) << c.name;
    }
}

// The register's refusal through the fault switch, as quilmera2-sim gives it by hand (a reply
// beginning with "E"): the batch stops at the refused line with 1 and the box; nothing after it.
TEST_F(Streaming, ARefusedLineStopsTheBatch) {
    start();
    sim.faults.arm(test::Fault::Refuse, "report num=2");
    t.ui.expect("Errore: \r\nE");
    EXPECT_EQ(drv->InviaGiornaleIVA(), 1);
    EXPECT_TRUE(sim.faults.fired());
    const Lines seen = last();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "report num=2");
    EXPECT_TRUE(t.ui.allAnswered());
}

// No connection is answered as no reply: the time-out's code.
TEST_F(Streaming, ARegisterThatCannotBeReachedIsATimeOutUntilItIsBack) {
    knownSerial();
    t.ctx.cfg.CfgTcpPort = 1;  // nothing listens there
    start();
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 60);
    std::int32_t n = 0;
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0);
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 60);
    EXPECT_TRUE(sim.batches().empty());
    // Each batch connects anew: the next receipt reaches the register once it is back, and
    // carries nothing of the one that could not go.
    t.ctx.cfg.CfgTcpPort = sim.port();
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    drv->InviaRiga(1, money(4), 2, "PANE", money(0), 0);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    sim.settle();
    const Lines receipt = sim.batches().front();
    EXPECT_NE(std::find(receipt.begin(), receipt.end(), "vend rep= 2, pre=4.00, des='PANE'"), receipt.end());
    EXPECT_EQ(std::find(receipt.begin(), receipt.end(), "vend rep= 1, pre=2.50, des='ACQUA'"), receipt.end());
}

// A receipt that failed before its close leaves nothing to the next: neither its lines nor
// the customer's tax code it carried.
TEST_F(Streaming, NothingOfAFailedReceiptReachesTheNext) {
    knownSerial();
    start();
    std::int32_t n = 0;
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    ASSERT_EQ(drv->InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    ASSERT_EQ(drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0), 0);
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    ASSERT_EQ(drv->InviaRiga(1, money(4), 2, "PANE", money(0), 0), 0);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    sim.settle();
    Lines receipt;
    for (const Lines& b : sim.batches())
        if (b.size() > 3 && b[3] == "inp term = TSAPRITRA") receipt = b;
    EXPECT_EQ(receipt, (Lines{"BATCHSTART", "CLEAR", "CHIAVE REG", "inp term = TSAPRITRA",
                                            "vend rep= 2, pre=4.00, des='PANE'", "inp term = TSCHIUTRA", "BATCHEND",
                                            ""}));
}

// Each way a reply can go wrong, at a sale, at a payment and at the close of a receipt: the
// batch stops at that line, unconfirmed, and nothing after it goes out. The replies name no
// command, so the reply to the line before in the place of a line's own is, on this stream,
// that line's acknowledgement ("R" either way): with a whole reply beside noise, the cases
// that end confirmed. Noise, never ended by a line end, is no reply line within the wait
// (60), and a closed connection no reply either (60).
TEST_F(Streaming, AReceiptIsDoneOnlyWhenEveryLineWasAcknowledged) {
    const auto outcome = [](test::Fault fault) -> test::FaultOutcome {
        switch (fault) {
            case test::Fault::Foreign:
            case test::Fault::NoiseBeside: return {Answer::Confirmed, 0, ""};
            case test::Fault::Noise: return {Answer::Cut, 60, "TIMEOUT: verificare connessione"};
            case test::Fault::Closed: return {Answer::LineLost, 60, "TIMEOUT: verificare connessione"};
            default: return test::expectedOutcome(fault);
        }
    };
    std::vector<test::Fault> faults(std::begin(test::kEveryFault), std::end(test::kEveryFault));
    faults.push_back(test::Fault::NoiseBeside);
    knownSerial();
    sim.faults.useClock(t.clock);
    sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
    struct Target {
        const char* name;
        const char* line;
    } targets[] = {{"sale", "vend rep"}, {"payment", "chius t="}, {"close", "inp term = TSCHIUTRA"}};
    for (const Target& target : targets) {
        for (const test::Fault fault : faults) {
            SCOPED_TRACE(std::string(target.name) + " " + test::faultName(fault));
            const std::int32_t expected = outcome(fault).code;
            start();
            std::int32_t n = 0;
            ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
            ASSERT_EQ(drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0), 0);
            Currency amount = money(2.5);
            std::int16_t num = 0;
            ASSERT_EQ(drv->InviaTotale(amount, "C", num), 0);
            sim.faults.arm(fault, target.line);
            const std::size_t before = sim.batches().size();
            const std::int32_t result = drv->InviaChiusuraScontrino(0);
            EXPECT_EQ(result, expected);
            if (expected != 0) {
                EXPECT_EQ(test::clientMessage(t.ctx, result), outcome(fault).message);
            }
            EXPECT_TRUE(sim.faults.fired());
            EXPECT_TRUE(t.ui.allAnswered());
            sim.settle();
            const Lines receipt = sim.batches().at(before);
            if (expected != 0) {
                EXPECT_NE(receipt.back().find(target.line), std::string::npos) << receipt.back();
            }
            // Nothing of this receipt is kept for the next one.
            EXPECT_EQ(drv->Stato(), 0);
            sim.faults.disarm();
        }
    }
}

// A reply line that never ends is no reply, whatever it began with: the wait for it runs
// out, 60, and the lines after it never go out, the close among them: the batch never
// reached the register whole, and no switch passes it over.
TEST_F(Streaming, AReplyLineNeverEndedIsATimeOutWhateverItBegins) {
    knownSerial();
    ScriviIni("DITRONTIMEOUT", "1", t.ctx.iniPath(), "39");
    for (const std::string begun : {"R", "E 12", "X?", "\x01\x02"}) {
        SCOPED_TRACE(begun);
        sim.script = [&](std::size_t, const std::string& line) {
            if (line.find("vend rep") == std::string::npos) return DitronStreamSim::Action{};
            return DitronStreamSim::Action{DitronStreamSim::Action::Unfinished, begun};
        };
        start();
        std::int32_t n = 0;
        ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
        ASSERT_EQ(drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0), 0);
        const std::size_t before = sim.batches().size();
        EXPECT_EQ(drv->InviaChiusuraScontrino(0), 60);
        EXPECT_TRUE(t.ctx.delivery.notSent());
        EXPECT_TRUE(t.ui.shown.empty());
        sim.settle();
        EXPECT_NE(sim.batches().at(before).back().find("vend rep"), std::string::npos);
    }
}

// A register not reached gets nothing of the receipt, which is sent whole at its close: the
// close answers the time-out's 60, marked as never sent, so that no switch passes it over.
TEST_F(Streaming, ARegisterNotReachedGetsNothingAndTheCloseSaysSo) {
    knownSerial();
    ScriviIni("DITRONTIMEOUT", "1", t.ctx.iniPath(), "39");
    start();
    std::int32_t n = 0;
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    ASSERT_EQ(drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0), 0);
    t.ctx.cfg.CfgTcpPort = 1;  // nothing listens there
    t.ctx.delivery.reset();
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 60);
    EXPECT_TRUE(t.ctx.delivery.notSent());
    EXPECT_EQ(drv->Stato(), 0);
    // A reply to the batch's last line that never came is a time-out a switch may pass
    // over: the whole batch went out.
    t.ctx.cfg.CfgTcpPort = sim.port();
    sim.script = [](std::size_t, const std::string& line) {
        return DitronStreamSim::Action{line.empty() ? DitronStreamSim::Action::Silence : DitronStreamSim::Action::Reply};
    };
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    ASSERT_EQ(drv->InviaRiga(1, money(2.5), 1, "ACQUA", money(0), 0), 0);
    t.ctx.delivery.reset();
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 60);
    EXPECT_FALSE(t.ctx.delivery.notSent());
}

TEST_F(Streaming, BatchModeAndLongTimeouts) {
    ScriviIni("BATCH_MODE", "2", t.ctx.iniPath(), "31");
    ScriviIni("DITRONTIMEOUT", "33", t.ctx.iniPath(), "39");
    start();
    EXPECT_EQ(drv->InviaAperturaCassetto(), 0);
    EXPECT_EQ(last(), (Lines{"CLEAR", "inp term=TSAPCA"}));
    ScriviIni("BATCH_MODE", "1.0", t.ctx.iniPath(), "31");
    start();
    EXPECT_EQ(drv->InviaAperturaCassetto(), 0);
    EXPECT_EQ(last(), (Lines{"BATCHSTART", "CLEAR", "inp term=TSAPCA", "BATCHEND", ""}));
}

TEST_F(Streaming, VoidAndRefundNameThisRegister) {
    knownSerial();
    start();
    t.ctx.fModoRT = false;
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 300);
    t.ctx.fModoRT = true;
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), "99XYZ000001"), 300);
    const std::size_t before = sim.batches().size();  // the serial-number question
    ASSERT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), "25IAT000001"), 0);
    EXPECT_EQ(sim.batches().size(), before + 1);
    EXPECT_EQ(last(), (Lines{"BATCHSTART", "CLEAR", "INP TERM=188", "INP TERM=145", "INP ALFA='25IAT000001', TERM=145",
                             "INP ALFA=00120034, TERM=145", "INP NUM=010324, TERM=145", "INP TERM=145", "CLEAR",
                             "BATCHEND", ""}));
    ASSERT_EQ(drv->InviaAperturaPraticaReso(DateTime{2024, 3, 1}, 34, 12, ""), 0);
    EXPECT_EQ(drv->Stato(), 3);
    t.ctx.fResoInCorso = true;
    Currency amount = money(3);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    drv->InviaTotale(amount, "A", num);
    EXPECT_EQ(drv->record().RigheChiusura, "CHIUS\r\n");
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    sim.settle();
    const Lines refund = sim.batches()[sim.batches().size() - 2];
    EXPECT_EQ(refund, (Lines{"BATCHSTART", "CLEAR", "CHIAVE REG", "INP TERM=180", "INP TERM = 145",
                             "INP ALFA='25IAT000001', TERM=145", "INP ALFA = 00120034, TERM = 145",
                             "INP NUM=010324, TERM = 145", "CLEAR", "CHIUS", "BATCHEND", ""}));
}

}  // namespace
}  // namespace q2
