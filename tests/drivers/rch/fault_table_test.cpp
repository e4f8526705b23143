// Every spoiled answer fails its line: the RCH PRINTF models 34, 41 and 22 carry a whole
// receipt through the executor to the register simulator, whose fault switch spoils the
// answer to a sale, a payment or the close. The receipt then fails there (nothing after the
// spoiled command goes out), never reported done; a held-back sale is judged like any other
// line, and nothing of a failed receipt reaches the next one.
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/executor.h"
#include "drivers/rch/keycode_driver.h"
#include "drivers/rch/keycode_protocol.h"
#include "drivers/fault_table.h"
#include "keycode_bench.h"
#include "rch_bench.h"
#include "support/nobody_at_server.h"

namespace q2 {
namespace {

using test::Fault;
using test::KeycodeBench;
using test::PrintfAnswer;
using test::RchBench;
using Bodies = std::vector<std::string>;
using Kind = PrintfAnswer::Kind;
using namespace std::chrono_literals;

const char* const kScontrino = "N\r\nR,1,2.50,ACQUA,R1\r\nR,1,1.00,PANE,R2\r\nT,0,CONTANTE\r\n-\r\n";

std::unique_ptr<RchBench> bench(int model) {
    std::unique_ptr<RchBench> b =
        model == 41 ? std::make_unique<RchBench>(RchBench::Tcp{}, "", true) : std::make_unique<RchBench>(model);
    b->t.ctx.fModoRT = true;
    // Nobody at the till: a failure is not asked about, the receipt fails.
    b->t.ctx.cfg.CfgSilent = true;
    b->locked([&] {
        b->engine.faults.setFloodLimit(1u << 20);
        return 0;
    });
    b->clear();
    return b;
}

bool esegui(RchBench& b, const std::string& scontrino) {
    b.t.writeReceipt(scontrino);
    b.t.openReceipt();
    const bool fatto = EseguiScontrino(b.t.ctx);
    b.t.ctx.scontrino.close();
    return fatto;
}

// What each model sends for kScontrino, in order.
Bodies inviati(int model) {
    Bodies out = model == 41 ? Bodies{} : Bodies{"=C1"};
    for (const char* s : {"=R1/$250/(ACQUA)", "=R2/$100/(PANE)", "=S", "=T1"}) out.push_back(s);
    if (model != 22) out.push_back("=c");
    return out;
}

TEST(RchPrintfFaults, EverySpoiledAnswerFailsItsLineAndTheReceipt) {
    for (int model : {34, 41, 22}) {
        SCOPED_TRACE(model);
        test::FaultTable<RchBench> table;
        table.make = [model] {
            std::unique_ptr<RchBench> b = bench(model);
            b->engine.faults.useClock(b->t.clock);
            return b;
        };
        table.faults = [](RchBench& b) -> test::AnswerFault& { return b.engine.faults; };
        table.receipt = kScontrino;
        table.next = "N\r\nR,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
        // Everything the model sends up to the command that starts with `comando`.
        auto upTo = [&](const std::string& comando) {
            Bodies attesi;
            for (const std::string& c : inviati(model)) {
                attesi.push_back(c);
                if (c.rfind(comando, 0) == 0) break;
            }
            return attesi;
        };
        // An acknowledgement names no command: another command's "O" is the same bytes as this
        // one's, and is taken as this one's. Model 41's sale follows the RT question, whose
        // answer carries data: that one is told (and so is every query's answer, below).
        const std::vector<test::FaultException> cannotTell = {{Fault::Foreign, std::nullopt}};
        // Models 34 and 41 send a sale with the next line, so the receipt fails there; the log
        // names the sale.
        const std::string saleFailsAt = "'R,1,2.50,ACQUA,R1'";
        table.points = {{"vendita", "=R1/", 1, "", {"=S", "=T1", "=c"}, saleFailsAt, upTo("=R1/"),
                         model == 41 ? std::vector<test::FaultException>{} : cannotTell},
                        {"pagamento", "=T1", 1, "", {"=c"}, "'T,0,CONTANTE'", upTo("=T1"), cannotTell}};
        // The Onda register closes its receipt with the payment.
        if (model != 22) table.points.push_back({"chiusura", "=c", 1, "", {}, "'-'", upTo("=c"), cannotTell});
        // On TCP a connection the register breaks under an exchange is that exchange's
        // time-out: a code the payments do not know.
        if (model == 41) {
            const test::FaultOutcome timeOut{Answer::LineLost, 60, "TIMEOUT: verificare connessione"};
            for (test::FaultPoint& point : table.points)
                point.exceptions.push_back(
                    {Fault::Closed, point.name == "pagamento" ? test::atPayment(timeOut) : timeOut});
        }
        table.run();
    }
}

// The register's own answers, as quilmera2-sim gives them by hand: paper out ("EP", nobody at
// the till to retry) fails the line with 30, a refusal ("EN") with 1; nothing after it goes.
// Nobody at the till is silent mode, or the headless server without a terminal.
TEST(RchPrintfFaults, PaperOutAndARefusalFailTheirLine) {
    for (bool silentMode : {true, false}) {
        for (int model : {34, 41, 22}) {
            SCOPED_TRACE(std::to_string(model) + (silentMode ? ", silent mode" : ", no terminal"));
            test::FaultTable<RchBench> table;
            table.make = [model, silentMode] {
                std::unique_ptr<RchBench> b = bench(model);
                b->t.ctx.cfg.CfgSilent = silentMode;
                b->driver().f_silent = silentMode;
                if (!silentMode) test::leaveTheServer(b->t.ui);
                return b;
            };
            table.faults = [](RchBench& b) -> test::AnswerFault& { return b.engine.faults; };
            table.receipt = kScontrino;
            table.next = "N\r\nR,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n";
            table.faultsToRun = {Fault::PaperOut, Fault::Refuse};
            table.exceptions = {{Fault::PaperOut, test::outcomeOf(Answer::Refused, 30)},
                                {Fault::Refuse, test::outcomeOf(Answer::Refused, 1)}};
            table.points = {{"vendita", "=R1/", 1, "", {"=S", "=T1", "=c"}, "'R,1,2.50,ACQUA,R1'"}};
            if (model != 22) table.points.push_back({"chiusura", "=c", 1, "", {}, "'-'"});
            table.run();
        }
    }
}

// The answer to a query (the RT probe of model 41's opening) where a sale's acknowledgement
// was due: the sale is not done.
TEST(RchPrintfFaults, AQueryAnswerToASaleFailsIt) {
    std::unique_ptr<RchBench> b = bench(41);
    b->t.ctx.fModoRT = false;
    b->locked([&] {
        b->engine.faults.arm(Fault::Foreign, "=R1/");
        return 0;
    });
    EXPECT_FALSE(esegui(*b, kScontrino));
    EXPECT_EQ(b->sent(), (Bodies{"<</?i/*3", "=R1/$250/(ACQUA)"}));
}

// A held-back sale the register refuses, or that finds it out of paper, fails the receipt at
// that sale: the payment and the close never go.
TEST(RchPrintfFaults, ARefusedHeldBackSaleFailsTheReceipt) {
    for (int model : {34, 41}) {
        for (const PrintfAnswer& risposta : {PrintfAnswer::error('N'), PrintfAnswer::of(Kind::Paper)}) {
            SCOPED_TRACE(model);
            std::unique_ptr<RchBench> b = bench(model);
            b->driver().f_silent = true;
            b->locked([&] {
                b->engine.on("R1/", risposta, 1);
                return 0;
            });
            EXPECT_FALSE(esegui(*b, kScontrino));
            Bodies attesi = model == 41 ? Bodies{} : Bodies{"=C1"};
            attesi.push_back("=R1/$250/(ACQUA)");
            EXPECT_EQ(b->sent(), attesi);
        }
    }
}

// A receipt that fails before its held-back sale went out leaves nothing behind: the next
// receipt sends only its own lines.
TEST(RchPrintfFaults, NothingOfAFailedReceiptReachesTheNext) {
    for (int model : {34, 41}) {
        SCOPED_TRACE(model);
        std::unique_ptr<RchBench> b = bench(model);
        EXPECT_FALSE(esegui(*b, "N\r\nR,1,2.50,ACQUA,R1\r\nT,5,T10\r\n-\r\n"));
        b->clear();
        EXPECT_TRUE(esegui(*b, "N\r\nR,1,20.00,CENA,R1\r\nT,0,CONTANTE\r\n-\r\n"));
        Bodies attesi = model == 41 ? Bodies{} : Bodies{"=C1"};
        for (const char* s : {"=R1/$2000/(CENA)", "=S", "=T1", "=c", "<</?7", "<</?s"}) attesi.push_back(s);
        EXPECT_EQ(b->sent(), attesi);
        // A gift that opens a receipt has no row of it to turn into a gift.
        b->clear();
        EXPECT_FALSE(esegui(*b, "N\r\nO\r\nT,0,CONTANTE\r\n-\r\n"));
        EXPECT_EQ(b->sent(), model == 41 ? Bodies{} : Bodies{"=C1"});
    }
}

// A lottery code goes whole or the opening is refused before anything is sent: cut to its
// eight characters it would be another customer's code.
TEST(RchPrintfFaults, ALotteryCodeIsNeverCut) {
    for (int model : {34, 41}) {
        SCOPED_TRACE(model);
        std::unique_ptr<RchBench> b = bench(model);
        std::int32_t numero = 0;
        std::string lungo = "ABCD12345";
        EXPECT_EQ(b->reg.InviaAperturaScontrino(numero, lungo), codice::ValoriNonValidi);
        EXPECT_TRUE(b->sent().empty());
        std::string giusto = "ABCD1234";
        EXPECT_EQ(b->reg.InviaAperturaScontrino(numero, giusto), 0);
        Bodies attesi = model == 41 ? Bodies{} : Bodies{"=C1"};
        attesi.push_back("=\"/?L/$1/(ABCD1234)");
        EXPECT_EQ(b->sent(), attesi);
    }
}

// A silent register fails the receipt at its first line, the opening, with the time-out.
TEST(RchPrintfFaults, ASilentRegisterFailsTheOpeningWithTheTimeOut) {
    std::unique_ptr<RchBench> b = bench(34);
    b->locked([&] {
        b->engine.on("", PrintfAnswer::of(Kind::Silence));
        return 0;
    });
    const std::int64_t inizio = b->t.clock.monotonic;
    EXPECT_FALSE(esegui(*b, kScontrino));
    EXPECT_EQ(b->t.ctx.MsgRisultato, "TIMEOUT: verificare connessione");
    EXPECT_EQ(b->sent(), Bodies{"=C1"});
    EXPECT_EQ(b->t.clock.monotonic - inizio, 20000);
}

// A line that echoes every byte we write (a half-duplex adapter), from the first command on:
// our frame comes back ahead of the register's ACK and answer, and is never that answer. A live
// register's answers are judged (the receipt is done), a silent one fails the opening with the
// time-out, and a question returns the register's data, never our own bytes.
TEST(RchPrintfFaults, AnEchoOfWhatWeWroteIsNoAnswer) {
    for (int model : {34, 22}) {
        SCOPED_TRACE(model);
        // What a clean line gives, the register's numbers asked after the close included.
        std::string matricola;
        Bodies puliti;
        {
            std::unique_ptr<RchBench> pulita = bench(model);
            matricola = pulita->reg.GetSerialNo();
            std::unique_ptr<RchBench> scontrino = bench(model);
            EXPECT_TRUE(esegui(*scontrino, kScontrino));
            puliti = scontrino->sent();
        }
        struct Row {
            const char* name;
            bool silent;
            bool done;
            Bodies sent;
            const char* message;
        };
        const Row rows[] = {
            {"a live register", false, true, puliti, ""},
            {"a silent register", true, false, Bodies{"=C1"}, "TIMEOUT: verificare connessione"},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            std::unique_ptr<RchBench> b = bench(model);
            b->locked([&] {
                b->engine.faults.arm(Fault::Echo);
                if (row.silent) b->engine.on("", PrintfAnswer::of(Kind::Silence));
                return 0;
            });
            EXPECT_EQ(esegui(*b, kScontrino), row.done);
            EXPECT_EQ(b->sent(), row.sent);
            if (!row.done) {
                EXPECT_EQ(b->t.ctx.MsgRisultato, row.message);
            }
        }
        std::unique_ptr<RchBench> b = bench(model);
        b->locked([&] {
            b->engine.faults.arm(Fault::Echo);
            return 0;
        });
        EXPECT_FALSE(matricola.empty());
        EXPECT_EQ(b->reg.GetSerialNo(), matricola);
    }
}

// The key-code registers: the answer to the data of a sale or of a payment, or the end of
// Mizar's closing unlock, spoiled every way: the receipt fails there. (A select or a poll
// that goes unanswered is asked again: the register does nothing on either.)
TEST(RchKeycodeFaults, EverySpoiledAnswerFailsItsLineAndTheReceipt) {
    // The executor hands the description over with a blank each side.
    std::string descrizione = " PANE ";
    descrizione.resize(20, ' ');
    const std::string vendita = "110 r" + descrizione + "00000100 01";
    for (int modello : {4, 18}) {
        SCOPED_TRACE(modello);
        test::FaultTable<KeycodeBench> table;
        table.make = [modello] {
            auto b = std::make_unique<KeycodeBench>(modello, modello == 18 ? "LOCK_ECR_KBD=1\r\n" : "");
            b->t.ctx.cfg.CfgSilent = true;
            return b;
        };
        table.faults = [](KeycodeBench& b) -> test::AnswerFault& { return b.sim.engine.faults; };
        table.receipt = "N,1\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";
        table.next = table.receipt;
        if (modello == 4) {
            // Anything but the ACK to the data (noise in its place, the answer before, bytes
            // without end) is the register's no: 1.
            const std::vector<test::FaultException> notAck = {
                {Fault::Noise, test::outcomeOf(Answer::Unreadable, {{Answer::Unreadable, 1}})},
                {Fault::Foreign, test::outcomeOf(Answer::Foreign, {{Answer::Foreign, 1}})},
                {Fault::Flood, test::outcomeOf(Answer::TooLong, {{Answer::TooLong, 1}})}};
            table.points = {{"vendita", "data r", 1, "110 r", {}, "'R,1,1.00,PANE,R1'", {vendita}, notAck},
                            {"pagamento", "data u1001", 1, "100 u1001", {}, "'T,0,CONTANTE'",
                             {vendita, "100 u1040", "100 u1001"}, notAck}};
        } else {
            // The fifth exchange (lock, sale, subtotal, payment, unlock) ends without its EOT.
            table.points = {{"chiusura", "ack", 5, "002", {}, "'-'", {"001", vendita, "100 u1035", "100 u1001", "002"}}};
        }
        table.run();
    }
}

// The register's NAK to a data frame, as quilmera2-sim gives it by hand for a refusal: the
// line fails with 1, its data went once, and nothing after it goes out.
TEST(RchKeycodeFaults, ARefusedLineFailsTheReceipt) {
    struct Case {
        const char* match;
        const char* named;
        std::vector<std::string> noneAfter;  // data frames that must not go
    } cases[] = {{"data r", "'R,1,1.00,PANE,R1'", {"data u1001"}}, {"data u1001", "'T,0,CONTANTE'", {}}};
    for (int modello : {4, 18}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(modello) + " " + c.match);
            KeycodeBench b(modello, modello == 18 ? "LOCK_ECR_KBD=1\r\n" : "");
            b.t.ctx.cfg.CfgSilent = true;
            b.sim.engine.faults.arm(Fault::Refuse, c.match);
            EXPECT_FALSE(test::FaultTable<KeycodeBench>::runReceipt(b, "N,1\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n"));
            EXPECT_TRUE(b.sim.engine.faults.fired());
            EXPECT_EQ(b.t.ctx.MsgRisultato, "ERRORE GENERICO!");
            EXPECT_NE(b.t.logText().find(std::string("Riga non eseguita ") + c.named + ": ERRORE GENERICO!"),
                      std::string::npos)
                << b.t.logText();
            const std::vector<std::string>& events = b.sim.engine.events;
            EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                    [&](const std::string& e) { return e.rfind(std::string("data ") + (c.match + 5), 0) == 0; }),
                      1);
            for (const std::string& later : c.noneAfter) {
                EXPECT_EQ(std::count(events.begin(), events.end(), later), 0) << later;
            }
        }
    }
}

// Noise beside the register's whole answer, before it or after it, at each step of the
// exchanges: the register did the command, and the receipt is done with each command taken
// once.
TEST(RchKeycodeFaults, NoiseBesideAWholeAnswerIsSkipped) {
    const std::string noise("\xFF\x00", 2);
    const std::string ack(1, rch::keycode::ACK);
    const std::string eot(1, rch::keycode::EOT);
    const std::string status = test::KeycodeEngine::statusBlock('A');
    struct Case {
        const char* name;
        const char* match;
        int nth;
        std::string noisy;  // the whole answer, with the noise beside it
    };
    const Case cases[] = {
        {"before the ACK to the sale's select", "select 110", 1, noise + ack},
        {"before the second status block", "poll", 2, noise + status},
        {"after the second status block", "poll", 2, status + noise},
        {"before the second EOT", "ack", 2, noise + eot},
        {"before the ACK to the sale", "data r", 1, noise + ack},
        {"after the ACK to the payment", "data u1001", 1, ack + noise},
    };
    for (int modello : {4, 18}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(modello) + " " + c.name);
            KeycodeBench b(modello, modello == 18 ? "LOCK_ECR_KBD=1\r\n" : "");
            b.t.ctx.cfg.CfgSilent = true;
            b.sim.engine.faults.setNoise(c.noisy);
            b.sim.engine.faults.arm(Fault::Noise, c.match, c.nth);
            EXPECT_TRUE(test::FaultTable<KeycodeBench>::runReceipt(b, "N,1\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n"))
                << b.t.ctx.MsgRisultato;
            EXPECT_TRUE(b.sim.engine.faults.fired());
            const std::vector<std::string> sent = b.sent();
            EXPECT_EQ(test::FaultTable<KeycodeBench>::startingWith(sent, "110 r"), 1) << ::testing::PrintToString(sent);
            EXPECT_EQ(test::FaultTable<KeycodeBench>::startingWith(sent, "100 u1001"), 1);
        }
    }
}

// A line whose data frame never left (the select answered by a wrong byte, or not at all)
// never reached the register: neither switch passes it over, and the receipt fails there.
// Once the data frame has left, a time-out is the register's silence, which AUTOIGNORE passes.
TEST(RchKeycodeFaults, NoSwitchPassesOverALineWhoseDataNeverLeft) {
    using Engine = test::KeycodeEngine;
    const char* const scontrino = "N,1\r\nR,1,1.00,PANE,R1\r\nT,0,CONTANTE\r\n-\r\n";
    struct Case {
        const char* name;
        std::function<void(KeycodeBench&)> spoil;
        const char* message;
        const char* named;
        std::vector<std::string> taken;  // the commands the register took with their data, in order
    };
    const auto wrongByte = [](std::string bytes, const char* match, int nth = 1) {
        return [=](KeycodeBench& b) {
            b.sim.engine.faults.setNoise(bytes);
            b.sim.engine.faults.arm(Fault::Noise, match, nth);
        };
    };
    const Case cases[] = {
        {"a bit flipped in the ACK to the sale's select", wrongByte("\x46", "select 110"), "ERRORE GENERICO!",
         "'R,1,1.00,PANE,R1'", {}},
        {"a letter for the ACK to the sale's select", wrongByte("A", "select 110"), "ERRORE GENERICO!",
         "'R,1,1.00,PANE,R1'", {}},
        {"the sale's select echoed for its ACK", wrongByte(rch::keycode::frameSelezione("110"), "select 110"),
         "ERRORE GENERICO!", "'R,1,1.00,PANE,R1'", {}},
        {"a wrong byte for the ACK to the payment's select", wrongByte("\x46", "select 100", 2), "ERRORE GENERICO!",
         "'T,0,CONTANTE'", {"sale", "subtotal"}},
        {"the register silent at the sale's select",
         [](KeycodeBench& b) { b.sim.engine.on(Engine::Step::Select, Engine::silence(), 3); },
         "TIMEOUT: verificare connessione", "'R,1,1.00,PANE,R1'", {}},
    };
    std::string descrizione = " PANE ";
    descrizione.resize(20, ' ');
    const std::string vendita = "110 r" + descrizione + "00000100 01";
    for (const int modello : {4, 18}) {
        for (const bool errGeneric : {false, true}) {
            for (const Case& c : cases) {
                SCOPED_TRACE(std::to_string(modello) + (errGeneric ? " AUTOIGNORE_ERR_GENERIC, " : " AUTOIGNORE, ") +
                             c.name);
                KeycodeBench b(modello);
                b.t.ctx.cfg.CfgSilent = true;
                b.t.ctx.cfg.CfgAutoIgnore = !errGeneric;
                b.t.ctx.cfg.CfgAutoIgnoreErrGeneric = errGeneric;
                c.spoil(b);
                EXPECT_FALSE(test::FaultTable<KeycodeBench>::runReceipt(b, scontrino));
                EXPECT_EQ(b.t.ctx.MsgRisultato, c.message);
                EXPECT_NE(b.t.logText().find(std::string("Riga non eseguita ") + c.named + ": " + c.message),
                          std::string::npos)
                    << b.t.logText();
                std::vector<std::string> taken;
                for (const std::string& t : c.taken)
                    taken.push_back(t == "sale" ? vendita : modello == 4 ? "100 u1040" : "100 u1035");
                // What the register took with its data (a select it acknowledged, its data
                // never come, is none).
                std::vector<std::string> withData;
                for (const std::string& t : b.sent())
                    if (t.find(' ') != std::string::npos) withData.push_back(t);
                EXPECT_EQ(withData, taken);
            }
        }
    }
    // The sale's data frame left and its ACK never came: the register may hold the sale.
    KeycodeBench b(4);
    b.t.ctx.cfg.CfgSilent = true;
    b.t.ctx.cfg.CfgAutoIgnore = true;
    b.sim.engine.faults.arm(Fault::Missing, "data r");
    EXPECT_TRUE(test::FaultTable<KeycodeBench>::runReceipt(b, scontrino)) << b.t.ctx.MsgRisultato;
    EXPECT_EQ(test::FaultTable<KeycodeBench>::startingWith(b.sent(), "110 r"), 1);
}

// A tax code the keys cannot type whole is refused before anything goes: typed in part it
// would print as another code.
TEST(RchKeycodeFaults, ATaxCodeGoesWholeOrNotAtAll) {
    KeycodeBench b(4);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501UX"), codice::ValoriNonValidi);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("IT{0123456789"), codice::ValoriNonValidi);
    EXPECT_EQ(b.driver().codiceFiscaleCliente(), "RSSMRA80A01H501U");
    EXPECT_TRUE(b.sent().empty());
}

}  // namespace
}  // namespace q2
