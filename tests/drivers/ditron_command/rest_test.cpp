// The REST driver (model 32) against a loopback web service: the requests of an exchange,
// the replies that decide its result, and the downloads of answer files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "core/ini.h"
#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/rest_sim.h"
#include "platform/files.h"
#include "support/loopback_relay.h"
#include "support/fault_outcome.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::DitronRestSim;
using Paths = std::vector<std::string>;
using Reply = DitronRestSim::Reply;
Currency money(double v) { return Currency::fromDouble(v); }

const char* const kSendError = "Errore nell'invio del pacchetto HTTP";

struct Rest : ::testing::Test {
    test::TestContext t;
    DitronRestSim sim;
    std::unique_ptr<DITRON_REST> drv;

    Rest() {
        t.clock.realGraceMs = 50;
        t.ctx.MaxTextLen = 30;
        t.ctx.fModoRT = true;
        t.ctx.cfg.CfgIP = sim.address();
        ScriviIni("MATRICOLART", "25IAT000003", t.ctx.iniPath(), "32");
        drv = std::make_unique<DITRON_REST>(t.ctx);
    }
    void route(const std::string& path, Reply reply) {
        sim.on(path, [reply](const DitronRestSim::Request&) { return reply; });
    }
    // A receipt of one sale paid in cash, all but its close (which posts the batch).
    void receiptBeforeItsClose() {
        std::int32_t n = 0;
        ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
        ASSERT_EQ(drv->InviaRiga(1, money(2), 1, "PANE", money(0), 0), 0);
        Currency amount = money(2);
        std::int16_t num = 0;
        ASSERT_EQ(drv->InviaTotale(amount, "C", num), 0);
    }
};

TEST_F(Rest, AOneShotCommandIsASessionWithOneBatch) {
    EXPECT_EQ(drv->InviaGiornaleIVA(), 0);
    EXPECT_EQ(sim.paths(), (Paths{"POST /ecrwec/init", "POST /ecrwec/cmd/batch", "POST /ecrwec/close"}));
    const auto batch = sim.requests()[1];
    EXPECT_EQ(batch.fields.at("file"), "scont.txt");
    EXPECT_EQ(batch.fields.at("content"), "CLEAR\r\nreport num=2\r\n");
    EXPECT_EQ(batch.fields.at("async"), "false");
    EXPECT_EQ(drv->Stato(), 0);
}

TEST_F(Rest, TheSessionOpeningDecides) {
    struct Case { const char* name; Reply init; std::int32_t result; Paths paths; const char* box; } cases[] = {
        {"result 2", Reply::json("{\"result\": 2}"), 0,
         {"POST /ecrwec/init", "POST /ecrwec/cmd/batch", "POST /ecrwec/close"}, nullptr},
        {"missing result", Reply::json("{\"x\":1}"), 10, {"POST /ecrwec/init"}, nullptr},
        {"result 7", Reply::json("{\"result\":7}"), 10, {"POST /ecrwec/init"}, nullptr},
        {"non-JSON 404", Reply{404, "<html>"}, 1, {"POST /ecrwec/init"}, kSendError},
    };
    for (const Case& c : cases) {
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        local.on("/ecrwec/init", [&](const DitronRestSim::Request&) { return c.init; });
        if (c.box) t.ui.expect(c.box);
        EXPECT_EQ(drv->InviaGiornaleIVA(), c.result) << c.name;
        EXPECT_EQ(local.paths(), c.paths) << c.name;
        EXPECT_TRUE(t.ui.allAnswered()) << c.name;
    }
}

TEST_F(Rest, ABusyRegisterIsAskedForTwoSeconds) {
    route("/ecrwec/init", Reply::json("{\"result\":5}"));
    const auto start = t.clock.monotonicMs();
    EXPECT_EQ(drv->InviaGiornaleIVA(), 200);
    EXPECT_GE(t.clock.monotonicMs() - start, 2000);
    const Paths paths = sim.paths();
    EXPECT_GE(paths.size(), 20u);
    for (const std::string& p : paths) EXPECT_EQ(p, "POST /ecrwec/init");
}

// A register busy at each session's opening, as the simulator's --busy plays it: the link asks
// again a tenth of a second after each busy answer, so a register that opens the session
// within the link's two seconds takes the exchange, and one busy past them fails it.
TEST_F(Rest, ARegisterBusyAtEachSessionsOpeningIsAskedUntilItOpens) {
    const struct {
        int busyMs;
        std::int32_t result;
    } cases[] = {{1900, 0}, {2100, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.busyMs);
        DitronRestSim local;
        local.faults.useClock(t.clock);
        local.answerSessionsBusy(c.busyMs);
        t.ctx.cfg.CfgIP = local.address();
        const std::int64_t start = t.clock.monotonicMs();
        EXPECT_EQ(drv->InviaGiornaleIVA(), c.result);
        const Paths paths = local.paths();
        const auto asked = std::count(paths.begin(), paths.end(), "POST /ecrwec/init");
        EXPECT_GE(asked, c.busyMs / 100);
        EXPECT_EQ(local.faults.timesAskedForTime(), c.result == 0 ? asked - 1 : asked);
        if (c.result != 0) continue;
        EXPECT_GE(t.clock.monotonicMs() - start, c.busyMs);
        EXPECT_EQ(paths.back(), "POST /ecrwec/close");
        // The next exchange opens a session of its own, busy again as long.
        EXPECT_EQ(drv->InviaGiornaleIVA(), 0);
        const Paths again = local.paths();
        EXPECT_GE(std::count(again.begin() + static_cast<std::ptrdiff_t>(paths.size()), again.end(), "POST /ecrwec/init"),
                  c.busyMs / 100);
    }
}

TEST_F(Rest, NoAnswerToTheSessionOpening) {
    route("/ecrwec/init", Reply{200, "", true});
    // The connection closed without a response: the link, not the register, failed.
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 2);
}

// The receipt goes as one batch whose one reply confirms its sale, its payment and its close
// together: each way that reply can go wrong fails the receipt, and the batch is never sent
// a second time.
TEST_F(Rest, AReceiptIsDoneOnlyWhenTheReplyToItsBatchSaysSo) {
    for (const char* line : {"vend rep= 1", "chius t= 1", "inp term = TSCHIUTRA"}) {
        for (const test::Fault fault : test::kEveryFault) {
            SCOPED_TRACE(std::string(line) + " " + test::faultName(fault));
            const test::FaultOutcome expected = test::expectedOutcome(fault);
            DitronRestSim local;
            local.faults.useClock(t.clock);
            local.faults.setLate(std::chrono::milliseconds(test::kLateMs));
            t.ctx.cfg.CfgIP = local.address();
            receiptBeforeItsClose();
            local.faults.arm(fault, line);
            // The reply to the session's opening names no batch result: the operator is told.
            if (fault == test::Fault::Foreign) t.ui.expect("Stringa di risposta scorretta\r\n{\"result\":0}");
            const std::int32_t result = drv->InviaChiusuraScontrino(0);
            EXPECT_EQ(result, expected.code);
            EXPECT_EQ(test::clientMessage(t.ctx, result), expected.message);
            EXPECT_TRUE(local.faults.fired());
            EXPECT_TRUE(t.ui.allAnswered());
            int batches = 0;
            for (const std::string& p : local.paths()) batches += p == "POST /ecrwec/cmd/batch";
            EXPECT_EQ(batches, 1);
            EXPECT_EQ(drv->Stato(), 0);
        }
    }
}

// The register takes the logged-in batch and the connection closes before its answer gets
// back: the receipt fails as a lost connection, and the batch is booked once, not posted
// again on a new connection. The login challenge before it is the one request that goes twice.
TEST_F(Rest, ABatchWhoseAnswerIsLostIsNeverPostedAgain) {
    test::LoopbackRelay relay(sim.port());
    t.ctx.cfg.CfgIP = relay.address();
    receiptBeforeItsClose();
    relay.loseAnswerTo("POST /ecrwec/cmd/batch",
                       [](const std::string& answer) { return answer.starts_with("HTTP/1.1 401"); });
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 2);
    EXPECT_EQ(relay.lost(), 1);
    int batches = 0;
    for (const DitronRestSim::Request& r : sim.requests())
        batches += r.path == "/ecrwec/cmd/batch" && r.loggedIn;
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(drv->Stato(), 0);
    // The next receipt goes through the same relay as usual.
    receiptBeforeItsClose();
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 0);
}

int booked(const DitronRestSim& sim, const std::string& path = "/ecrwec/cmd/batch") {
    int n = 0;
    for (const DitronRestSim::Request& r : sim.requests()) n += r.path == path && r.loggedIn;
    return n;
}

// The batch's reply comes a byte at a time: the whole of it is due ten seconds after the batch
// went out, however often a byte comes, so a receipt keeps the till no longer than the
// README's table says. A reply whole within the time is the answer.
TEST_F(Rest, AReplyThatTricklesIsDueWholeWithinTheTimeOut) {
    struct Case { const char* name; std::int64_t pauseMs; bool endless; std::int32_t result; } cases[] = {
        {"21 bytes, one every 6 s", 6000, false, 60},
        {"bytes without end, one every 6 s", 6000, true, 60},
        {"21 bytes, one every 0.3 s", 300, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        Reply reply = Reply::json("{\"code\":0,\"msg\":\"OK\"}");
        ASSERT_EQ(reply.body.size(), 21u);
        reply.trickleClock = &t.clock;
        reply.trickleMs = c.pauseMs;
        reply.endless = c.endless;
        local.on("/ecrwec/cmd/batch", [reply](const DitronRestSim::Request&) { return reply; });
        const std::int64_t start = t.clock.monotonicMs();
        EXPECT_EQ(drv->InviaRapportoTotali(), c.result);
        const std::int64_t waited = t.clock.monotonicMs() - start;
        if (c.result != 0) {
            EXPECT_GE(waited, 10000);
        }
        EXPECT_LE(waited, 20000);
        EXPECT_EQ(booked(local), 1);
        EXPECT_EQ(local.paths().back(), "POST /ecrwec/close");
    }
}

// Every request goes on a connection of its own: a server that closes a kept-alive
// connection just as the next request goes out, or that has a stray response waiting on it,
// never meets a request of ours there. Each receipt is booked once and answered by the
// reply to its own batch.
TEST_F(Rest, EachRequestHasAConnectionOfItsOwn) {
    using KeptAlive = DitronRestSim::KeptAlive;
    struct Case { const char* name; KeptAlive keptAlive; } cases[] = {
        {"closed after each answer", KeptAlive::Closed},
        {"a stray response waiting", KeptAlive::Stray},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        local.onKeptAlive(c.keptAlive, "{\"result\":0,\"code\":0,\"msg\":\"OK\"}");
        local.on("/ecrwec/cmd/batch", [](const DitronRestSim::Request&) { return Reply::json("{\"code\":0}"); });
        local.on("/dwn/", [](const DitronRestSim::Request&) { return Reply{200, "0012 0034\r\n"}; });
        // The receipt's batch, then the question for its numbers and their file.
        const Paths exchange = {"POST /ecrwec/init",    "POST /ecrwec/cmd/batch", "POST /ecrwec/close",
                                "POST /ecrwec/init",    "POST /ecrwec/cmd/batch", "POST /ecrwec/close",
                                "GET /dwn/LASTSCO1.TXT"};
        Paths expected;
        for (int i = 1; i <= 5; ++i) {
            receiptBeforeItsClose();
            EXPECT_EQ(drv->InviaChiusuraScontrino(0), 0) << i;
            expected.insert(expected.end(), exchange.begin(), exchange.end());
            EXPECT_EQ(local.paths(), expected) << i;
            EXPECT_EQ(booked(local), 2 * i);
            int receipts = 0;
            for (const DitronRestSim::Request& r : local.requests()) {
                const auto content = r.fields.find("content");
                receipts += r.loggedIn && content != r.fields.end() && content->second.find("TSCHIUTRA") != std::string::npos;
            }
            EXPECT_EQ(receipts, i);
        }
        EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 0);
        EXPECT_EQ(booked(local, "/ecrwec/ecrconfig"), 1);
    }
}

TEST_F(Rest, TheBatchReplyDecides) {
    struct Case { const char* name; Reply batch; std::int32_t result; const char* box; } cases[] = {
        {"code 0", Reply::json("{\"code\":0}"), 0, nullptr},
        {"code 3", Reply::json("{\"code\":3,\"msg\":\"carta\"}"), 10, "Errore nell'esecuzione del comando:\r\ncarta"},
        {"code 3 without msg", Reply::json("{\"code\":3}"), 10, "Errore nell'esecuzione del comando:\r\n{\"code\":3}"},
        {"no code", Reply::json("{\"x\":1}"), 10, "Stringa di risposta scorretta\r\n{\"x\":1}"},
        {"status 500", Reply{500, "oops"}, 1, kSendError},
        {"dropped", Reply{200, "", true}, 2, nullptr},
    };
    for (const Case& c : cases) {
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        local.on("/ecrwec/cmd/batch", [&](const DitronRestSim::Request&) { return c.batch; });
        if (c.box) t.ui.expect(c.box);
        EXPECT_EQ(drv->InviaRapportoTotali(), c.result) << c.name;
        EXPECT_TRUE(t.ui.allAnswered()) << c.name;
        // The session is closed whenever it was opened.
        const Paths paths = local.paths();
        EXPECT_TRUE(!paths.empty() && paths.back() == "POST /ecrwec/close") << c.name;
    }
}

// Only the batch is the line's command; the session around it is the link's own. A batch
// whose session was refused or never opened never went, and no switch may pass the line
// over; a batch that went may have been carried out, whatever its reply or its close.
TEST_F(Rest, ALineCountsAsSentOnceItsBatchWent) {
    struct Case {
        const char* name;
        const char* path;
        Reply reply;
        std::int32_t result;
        const char* box;
        bool notSent;
    } cases[] = {
        {"session refused", "/ecrwec/init", Reply{500, "oops"}, 1, kSendError, true},
        {"session opening unreadable", "/ecrwec/init", Reply::json("{\"result\":7}"), 10, nullptr, true},
        {"session opening unanswered", "/ecrwec/init", Reply{200, "", true}, 2, nullptr, true},
        {"batch refused with 500", "/ecrwec/cmd/batch", Reply{500, "oops"}, 1, kSendError, false},
        {"batch unanswered", "/ecrwec/cmd/batch", Reply{200, "", true}, 2, nullptr, false},
        {"batch refused, its close failing", "/ecrwec/close", Reply{500, "oops"}, 10,
         "Errore nell'esecuzione del comando:\r\ncarta", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        local.on("/ecrwec/cmd/batch", [](const DitronRestSim::Request&) {
            return Reply::json("{\"code\":3,\"msg\":\"carta\"}");
        });
        local.on(c.path, [&](const DitronRestSim::Request&) { return c.reply; });
        receiptBeforeItsClose();
        if (c.box) t.ui.expect(c.box);
        t.ctx.delivery.reset();
        EXPECT_EQ(drv->InviaChiusuraScontrino(0), c.result);
        EXPECT_EQ(t.ctx.delivery.notSent(), c.notSent);
        EXPECT_TRUE(t.ui.allAnswered());
        EXPECT_EQ(booked(local), c.notSent ? 0 : 1);
    }
    // A void is not carried on this transport: it never went.
    t.ctx.cfg.CfgIP = sim.address();
    t.ui.expect(kSendError);
    t.ctx.delivery.reset();
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 1);
    EXPECT_TRUE(t.ctx.delivery.notSent());
}

// The register's refusal through the fault switch, as quilmera2-sim gives it by hand (a batch
// reply with a code other than 0 and its words): 10 and the box with those words.
TEST_F(Rest, ARefusedBatchFails) {
    sim.faults.arm(test::Fault::Refuse);
    t.ui.expect("Errore nell'esecuzione del comando:\r\nERRORE 9");
    EXPECT_EQ(drv->InviaRapportoTotali(), 10);
    EXPECT_TRUE(sim.faults.fired());
    EXPECT_TRUE(t.ui.allAnswered());
}

TEST_F(Rest, AFailingCloseAfterTheBatchKeepsTheResult) {
    route("/ecrwec/close", Reply{500, "oops"});
    EXPECT_EQ(drv->InviaGiornaleIVA(), 0);
    EXPECT_NE(t.logText().find("Chiusura sessione non riuscita"), std::string::npos);
}

TEST_F(Rest, AWrongPasswordIsReportedAndNeverLogged) {
    sim.password = "secret";
    ScriviIni("PWD", "wrongpass", t.ctx.iniPath(), "32");
    drv = std::make_unique<DITRON_REST>(t.ctx);
    t.ui.expect("Verificare parametri autenticazione accesso ECR").expect(kSendError);
    EXPECT_EQ(drv->InviaGiornaleIVA(), 1);
    EXPECT_NE(t.logText().find("Errore di autenticazione"), std::string::npos);
    EXPECT_EQ(t.logText().find("wrongpass"), std::string::npos);
    EXPECT_EQ(t.logText().find("pavex"), std::string::npos);
}

TEST_F(Rest, TheConnectionCheckAsksTheConfiguration) {
    for (int status : {200, 404, 405}) {
        DitronRestSim local;
        t.ctx.cfg.CfgIP = local.address();
        local.on("/ecrwec/ecrconfig", [status](const DitronRestSim::Request&) { return Reply{status, "x"}; });
        EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 0) << status;
        EXPECT_EQ(local.paths(), (Paths{"POST /ecrwec/init", "GET /ecrwec/ecrconfig", "POST /ecrwec/close"}));
        EXPECT_EQ(local.requests()[1].fields.at("id"), "7");
    }
}

// While the service stays away the server checks again every few seconds: the operator
// sees the box at every failed check, the log says why once for each loss.
TEST_F(Rest, EveryFailedConnectionCheckShowsItsBox) {
    const auto logged = [&] {
        const std::string log = t.logText();
        int n = 0;
        for (auto at = log.find("Errore su SendHTTP:"); at != std::string::npos; at = log.find("Errore su SendHTTP:", at + 1))
            ++n;
        return n;
    };
    const Reply down{503, "Service Unavailable"};
    route("/ecrwec/init", down);
    for (int check = 1; check <= 3; ++check) {
        t.ui.expect(kSendError);
        EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 1) << check;
        EXPECT_TRUE(t.ui.allAnswered()) << check;
    }
    EXPECT_EQ(logged(), 1);
    route("/ecrwec/init", Reply::json("{\"result\":0}"));
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 0);
    route("/ecrwec/init", down);
    t.ui.expect(kSendError);
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 1);
    EXPECT_TRUE(t.ui.allAnswered());
    EXPECT_EQ(logged(), 2);
}

TEST_F(Rest, AReceiptAndItsLastReceiptDownload) {
    int asked = 0;
    sim.on("/dwn/LASTSCO1.TXT", [&](const DitronRestSim::Request&) {
        return ++asked < 2 ? Reply{404, "not yet"} : Reply{200, "0012 0034\r\n"};
    });
    std::int32_t n = 0;
    drv->InviaAperturaScontrino(n);
    drv->InviaRiga(1, money(2), 1, "PANE & VINO", money(0), 10);
    Currency amount = money(12.5);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(sim.requests()[1].fields.at("content"),
              "CLEAR\r\nCHIAVE REG\r\ninp term = TSAPRITRA\r\nvend rep= 1, pre=2.00, des='PANE e VINO'\r\n"
              "perca aliq=10.00, descr='Sconto 10.00%'\r\nchius t= 1,imp=12.50\r\ninp term = TSCHIUTRA\r\n");
    EXPECT_EQ(sim.paths().back(), "GET /dwn/LASTSCO1.TXT");
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(files::readAll(t.exchangeDir + "/LASTSCO1.txt"), "0012 0034\r\n");
}

TEST_F(Rest, ADownloadThatNeverComesWritesZeros) {
    std::int32_t n = 0;
    drv->InviaAperturaScontrino(n);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    EXPECT_EQ(files::readAll(t.exchangeDir + "/LASTSCO1.txt"), "00000000\r\n");
}

// A register slow to write the answer file, as the simulator's --answer-late plays it: the link
// asks again every 2 seconds and once more when DOWNLOAD_TIMEOUT (5) from its first GET has
// passed, so a file written just before then is taken by that last GET, and one written after
// it is never read.
TEST_F(Rest, TheAnswerFileIsAskedForUntilTheDownloadTimeOut) {
    const struct {
        int writtenAfterMs;
        const char* lastSco;
    } cases[] = {{4900, "0012 0035\r\n"}, {5100, "00000000\r\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.writtenAfterMs);
        DitronRestSim local;
        local.faults.useClock(t.clock);
        local.writeAnswerFilesLate(c.writtenAfterMs);
        t.ctx.cfg.CfgIP = local.address();
        std::int32_t n = 0;
        drv->InviaAperturaScontrino(n);
        ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
        const Paths paths = local.paths();
        EXPECT_EQ(std::count(paths.begin(), paths.end(), "GET /dwn/LASTSCO1.TXT"), 4);
        EXPECT_EQ(files::readAll(t.exchangeDir + "/LASTSCO1.txt"), c.lastSco);
        const auto given = local.answerFilesGiven();
        if (c.writtenAfterMs > 5000) {
            EXPECT_TRUE(given.empty());
            continue;
        }
        ASSERT_EQ(given.size(), 1u);
        EXPECT_EQ(given[0].name, "LASTSCO1.TXT");
        EXPECT_EQ(given[0].notYet, 3);
        EXPECT_GE(given[0].afterMs, 5000);
    }
}

TEST_F(Rest, ClosureVoidAndReturnDocuments) {
    EXPECT_EQ(drv->InviaChiusuraFiscale(), 0);
    EXPECT_EQ(sim.requests()[1].fields.at("content"), "CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\nRTEJ INVIOAE\r\n");
    // Voids and returns are not carried out on this transport.
    t.ui.expect(kSendError);
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 1);
    EXPECT_EQ(drv->InviaAperturaPraticaReso(DateTime{2024, 3, 1}, 34, 12, ""), 0);
    t.ui.expect(kSendError);
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 1);
    t.ctx.fModoRT = false;
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 300);
}

TEST_F(Rest, TheSerialNumberComesFromTheIniOrTheOperator) {
    // The question is not carried on this transport: the box, then the stored number.
    t.ui.expect(kSendError);
    t.ui.expectInput("ab123");
    EXPECT_EQ(drv->Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_EQ(drv->matricola(), "AB123");
    EXPECT_EQ(LeggiIni("MATRICOLART", "", t.ctx.iniPath(), "31"), "AB123");
    t.ui.expect(kSendError);
    EXPECT_EQ(drv->GetSerialNo(), "");
    EXPECT_EQ(t.ui.asked.size(), 1u);
}

}  // namespace
}  // namespace q2
