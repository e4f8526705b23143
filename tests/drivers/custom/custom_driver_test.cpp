// The Custom drivers (model 20 CUSTOM_FISCAL_PRINT_INT, model 27 CUSTOM_IP, model 40
// CUSTOM_RT_RS232) driven through the facade against the printer simulator: the exact frames of
// every operation, results, MsgRisultato, boxes and state files.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fields.h"
#include "core/services.h"
#include "drivers/custom/custom_bench.h"
#include "drivers/custom/link_tcp.h"
#include "drivers/custom/protocol.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"
#include "support/fault_outcome.h"

namespace q2 {
namespace {

using q2::fitted;
using test::CustomAnswer;
using test::CustomBench;
using test::CustomSim;
using test::eur;
using Frames = std::vector<std::string>;
using Kind = CustomAnswer::Kind;

const int kModels[] = {20, 27, 40};
const DateTime kData{2024, 3, 5, 0, 0, 0};
const char* const kBlocco =
    "Registratore probabilmente in blocco.\r\n1 - Chiudere Quilmera2\r\n"
    "2 - Spengere e riaccendere il registratore di cassa\r\n"
    "3 - Emettere manualmente uno scontrino (anche di un solo centesimno) direttamente sul registratore di cassa\r\n"
    "4 - Riavviare Quilmera2";

// Model 27 shows everything on its display unless told not to.
std::string quiet(int model) { return model == 27 ? "DISPLAYON=0\r\n" : ""; }
std::string text(const std::string& t) { return "1" + std::string(t.size() < 10 ? "0" : "") + std::to_string(t.size()) + t; }
std::int32_t open(CustomBench& b, std::string lotteria = "") {
    std::int32_t n = 0;
    return b.reg.InviaAperturaScontrino(n, lotteria);
}
std::int32_t pay(CustomBench& b, double amount, const std::string& type, std::int16_t number = 0) {
    Currency a = eur(amount);
    return b.reg.InviaTotale(a, type, number);
}

// ---------------------------------------------------------------------------------------
// Set-up

TEST(CustomDrivers, CreationReadsTheModelSection) {
    struct Case {
        const char* name;
        int model;
        std::string ini;
        std::string more;
        custom::LinkTiming timing;
        bool display;
        std::int16_t delayTest;
        std::int32_t delayFisclose;
        std::int16_t generazione;
        bool prefixed, paymentsOnRefund;
        std::int16_t resoMode;
    };
    const Case cases[] = {
        {"defaults 20", 20, "", "", {5, 3, 10, 1}, false, 100, 500, 2, false, false, 1},
        {"defaults 27", 27, "", "", {5, 3, 1, 1}, true, 0, 500, 2, true, true, 1},
        {"defaults 40", 40, "", "", {5, 3, 1, 1}, false, 0, 500, 2, true, true, 1},
        {"minimums 20", 20, "TIMOUT=0\r\nMAXRETRY=-3\r\nDELAY_TEST=-1\r\nGENERAZIONE_FW=7\r\nPREFIXED_PAYMENTS=1\r\n", "",
         {1, 1, 10, 1}, false, 0, 500, 7, false, false, 1},
        {"20 reads its payments from [27]", 20, "", "[27]\r\nPREFIXED_PAYMENTS=1\r\n", {5, 3, 10, 1}, false, 100, 500,
         2, true, false, 1},
        {"27 ranges", 27, "GENERAZIONE=7\r\nRESO_ANNULLO_MODE=5\r\nPAYMENTS_ON_REFUND=2\r\nDELAY_FISCLOSE=400\r\n", "",
         {5, 3, 1, 1}, true, 0, 40000, 2, true, true, 1},
        {"40 ranges", 40, "DELAYRS232=0\r\nPAYMENTS_ON_REFUND=2\r\nRESO_ANNULLO_MODE=0\r\nTIMOUT=99999\r\n", "",
         {1, 3, 1, 1}, false, 0, 500, 2, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomBench b(c.model, c.ini, true, c.more);
        auto& d = b.driver();
        EXPECT_EQ(d.link().timing.timeout, c.timing.timeout);
        EXPECT_EQ(d.link().timing.maxRetry, c.timing.maxRetry);
        EXPECT_EQ(d.link().timing.interMessageDelay, c.timing.interMessageDelay);
        EXPECT_EQ(d.link().timing.delayRs232, c.timing.delayRs232);
        EXPECT_EQ(d.displayOn(), c.display);
        EXPECT_EQ(d.delayTest(), c.delayTest);
        EXPECT_EQ(d.delayFisclose(), c.delayFisclose);
        EXPECT_EQ(d.generazione(), c.generazione);
        EXPECT_EQ(d.pagamentiPrefissati(), c.prefixed);
        EXPECT_EQ(d.paymentsOnRefund(), c.paymentsOnRefund);
        EXPECT_EQ(d.resoAnnulloMode(), c.resoMode);
        EXPECT_EQ(d.MatricolaRegistratore(), "-----------");
        EXPECT_EQ(&d.caps(), &capsOf(c.model));
        EXPECT_TRUE(b.sent().empty());
    }
}

// What turns RT mode on: any reply to the RT question but an error, whatever its data (the
// one character read is the first digit of the command the reply repeats). Model 20 is asked
// only after a check that found the printer ready; 27 and 40 at every check, ready or not.
TEST(CustomDrivers, AnyReplyToTheRtQuestionButAnErrorTurnsRtModeOn) {
    using Kind = CustomAnswer::Kind;
    struct Case {
        const char* name;
        const char* stato1009;
        std::optional<CustomAnswer> answer1510;
        bool rt20, rt27and40;
    };
    const Case cases[] = {
        {"reply", "00", std::nullopt, true, true},
        {"reply whose data read 0", "00", CustomAnswer::reply(CustomSim::replyWith("1510", {{9, "0000000000"}})), true,
         true},
        {"error", "00", CustomAnswer::error("01"), false, false},
        {"silence", "00", CustomAnswer::of(Kind::Silence), false, false},
        {"printer not ready", "01", std::nullopt, false, true},
    };
    for (int model : {20, 27, 40}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(model) + ", " + c.name);
            CustomBench b(model, quiet(model), false);
            b.sim->stato1009 = c.stato1009;
            if (c.answer1510) b.sim->on("1510", *c.answer1510);
            b.reg.VerificaRegistratoreConnesso();
            EXPECT_EQ(b.t.ctx.fModoRT, model == 20 ? c.rt20 : c.rt27and40);
        }
    }
}

TEST(CustomDrivers, ConnectionCheckAndRtQuestion) {
    {
        CustomBench b(20, "", false);
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        b.sim->stato1009 = "01";
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 30);
        // The facade asks the RT question after the first check that succeeded.
        EXPECT_EQ(b.sent(), (Frames{"1009/", "1510/", "1008/", "1009/"}));
        EXPECT_TRUE(b.t.ctx.fModoRT);
        b.clear();
        EXPECT_TRUE(b.driver().IsRT());
        EXPECT_EQ(b.sent(), (Frames{"1510/", "1008/"}));
        EXPECT_EQ(b.driver().MatricolaRegistratore(), "CU01234567");
    }
    for (int model : {27, 40}) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model), false);
        b.reg.set_fNoTest(true);
        b.driver().fNoTest = true;
        // Even without the check the RT question goes once, and switches RT mode on.
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_EQ(b.sent(), (Frames{"1510/", "1008/"}));
        EXPECT_TRUE(b.t.ctx.fModoRT);
        b.clear();
        EXPECT_TRUE(b.driver().IsRT());
        EXPECT_TRUE(b.sent().empty());
    }
    for (int model : {27, 40}) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model) + (model == 27 ? "NO_RT=1\r\n" : ""), true,
                      model == 27 ? "" : "[27]\r\nNO_RT=1\r\n");
        EXPECT_FALSE(b.driver().IsRT());
        EXPECT_FALSE(b.t.ctx.fModoRT);
        EXPECT_TRUE(b.sent().empty());
    }
}

// ---------------------------------------------------------------------------------------
// Receipt opening and sale lines

TEST(CustomDrivers, SaleLinesAreTheSameFramesOnEveryModel) {
    const std::string d = fitted("ACQUA MINERALE", 22);
    struct Case {
        const char* name;
        float qta;
        double prezzo;
        std::int16_t reparto;
        double scontoValore;
        float sconto;
        std::int32_t result;
        Frames frames;
    };
    const Case cases[] = {
        {"one piece", 1, 2.50, 3, 0, 0, 0, {"3101/10322" + d + "000000250"}},
        {"two with 10%", 2, 1.50, 3, 0, 10, 0,
         {"3002/122" + fitted("2 x 1,50", 22), "3101/10322" + d + "000000300", "3101/30311Sconto  10%000000030"}},
        {"surcharge amount", 1, 4.00, 3, -2, 0, 0, {"3101/10322" + d + "000000400", "3101/20307Magg. 2000000200"}},
        {"discount amount with four decimals", 1, 4.00, 3, 1.2345, 0, 0,
         {"3101/10322" + d + "000000400", "3101/30313Sconto 1.2345000000123"}},
        {"return", -2, 1.50, 3, 0, 0, 0, {"3002/122" + fitted("Reso: -2 x 1,50", 22), "3101/90322" + d + "000000300"}},
        {"quantity not exactly one", 1.0001f, 2.50, 3, 0, 0, 0,
         {"3002/122" + fitted("1,0001 x 2,50", 22), "3101/10322" + d + "000000250"}},
        // A discount on a return would go out negative: refused before anything is sent.
        {"percentage on a return", -2, 1.50, 3, 0, 10, 310, {}},
        {"department of three digits", 1, 2.50, 100, 0, 0, 310, {}},
        {"amount of ten digits", 1, 10'000'000.00, 3, 0, 0, 310, {}},
    };
    for (int model : kModels) {
        CustomBench b(model, quiet(model));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << model << " " << c.name);
            b.clear();
            EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), c.reparto, "ACQUA MINERALE", eur(c.scontoValore), c.sconto),
                      c.result);
            EXPECT_EQ(b.sent(), c.frames);
        }
    }
}

// Each fault's result as the printers' own tables give it: a wait that ends without a reply
// the link can cut is a time-out, whatever came in its place (nothing, half a reply, text no
// reply starts with). A serial port that fails under the command is the link's run-time
// error (1); a TCP connection that closes under it is the connection's code (2). Another
// command's reply and a flood, which the tables do not name, keep the codes every family
// gives them.
test::FaultOutcome customOutcome(int model, test::Fault fault) {
    using test::Fault;
    const std::pair<Fault, std::int32_t> codes[] = {
        {Fault::Missing, 60}, {Fault::Late, 60}, {Fault::Noise, 60},
        {Fault::Foreign, 10}, {Fault::Cut, 60},  {Fault::Closed, model == 27 ? 2 : 1},
        {Fault::Flood, 10},
    };
    for (const auto& [f, code] : codes)
        if (f == fault) return test::outcomeOf(test::answerTo(fault), code);
    ADD_FAILURE() << "no code for " << test::faultName(fault);
    return test::expectedOutcome(fault);
}

// Every way the answer to a sale, a payment or the close can go wrong on the line or the
// connection ends that line as failed, on every model: nothing after it is taken as done.
TEST(CustomDrivers, AnAnswerThatGoesWrongFailsTheLine) {
    using test::Fault;
    enum class Line { Sale, Payment, Close };
    for (int model : kModels) {
        const std::pair<Line, std::string> lines[] = {
            {Line::Sale, "3101/"}, {Line::Payment, model == 20 ? "3004/" : "3007/"}, {Line::Close, "3015/"}};
        for (const auto& [line, match] : lines) {
            for (const Fault fault : test::kEveryFault) {
                SCOPED_TRACE(::testing::Message() << model << " " << match << " " << test::faultName(fault));
                const test::FaultOutcome expected = customOutcome(model, fault);
                CustomBench b(model, quiet(model));
                ASSERT_EQ(open(b), 0);
                b.sim->faults.useClock(b.t.clock);
                b.sim->faults.setLate(std::chrono::milliseconds(test::kLateMs));
                b.sim->faults.setFloodLimit(4u << 20);
                if (model != 20) b.t.ui.expect(kBlocco);
                if (line != Line::Sale) {
                    ASSERT_EQ(b.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", {}, 0), 0);
                }
                if (line == Line::Close) {
                    ASSERT_EQ(pay(b, 2.50, "C"), 0);
                }
                b.sim->faults.arm(fault, match);
                std::int32_t r = 0;
                switch (line) {
                    case Line::Sale: r = b.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", {}, 0); break;
                    case Line::Payment: r = pay(b, 2.50, "C"); break;
                    case Line::Close: r = b.reg.InviaChiusuraScontrino(0); break;
                }
                EXPECT_TRUE(b.sim->faults.fired());
                EXPECT_EQ(r, expected.code) << "expected " << answerName(expected.answer);
                EXPECT_EQ(test::clientMessage(b.t.ctx, r), expected.message);
                // The command whose answer went wrong went out once: never again blind.
                EXPECT_EQ(b.sim->commandsOf(match.substr(0, 4)).size(), 1u);
            }
        }
    }
}

// The printer's own answers, as quilmera2-sim gives them by hand. The paper is told only in
// the state (1009 and 1011, "01" in place of "00"): the connection check answers 30, a
// receipt that would open on it 200 with nothing sent. A refusal (error frame, code 99) fails its line
// with 1 and "Errore 99", and the line is not sent again.
TEST(CustomDrivers, PaperOutAndARefusalAsThePrinterGivesThem) {
    using test::Fault;
    for (int model : kModels) {
        SCOPED_TRACE(model);
        {
            CustomBench b(model, quiet(model));
            b.sim->faults.arm(Fault::PaperOut);
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 30);
            EXPECT_TRUE(b.sim->faults.fired());
            b.clear();
            b.sim->faults.arm(Fault::PaperOut);
            EXPECT_EQ(open(b), 200);
            EXPECT_EQ(b.sim->commandsOf("1011").size(), 1u);
            EXPECT_EQ(b.sim->commandsOf("3001").size(), 0u);
        }
        const std::pair<const char*, std::string> lines[] = {{"sale", "3101/"}, {"close", "3015/"}};
        for (const auto& [name, match] : lines) {
            SCOPED_TRACE(name);
            CustomBench b(model, quiet(model));
            ASSERT_EQ(open(b), 0);
            if (model != 20) b.t.ui.expect(kBlocco);
            if (match == "3015/") {
                ASSERT_EQ(b.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", {}, 0), 0);
                ASSERT_EQ(pay(b, 2.50, "C"), 0);
            }
            b.sim->faults.arm(Fault::Refuse, match);
            const std::int32_t r = match == "3101/" ? b.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", {}, 0)
                                                    : b.reg.InviaChiusuraScontrino(0);
            EXPECT_TRUE(b.sim->faults.fired());
            EXPECT_EQ(r, 1);
            EXPECT_EQ(b.t.ctx.MsgRisultato, "Errore 99");
            EXPECT_EQ(b.sim->commandsOf(match.substr(0, 4)).size(), 1u);
        }
    }
}

// A line that echoes every frame back, on every model: our own frame coming back is no answer
// (it names the command sent, but a reply of the printer is never the command itself), and
// each command is judged by the printer's own answer. Taken as the answer, the echo made the
// connection check and the state check read the frame's checksum as the printer's state.
TEST(CustomDrivers, AnEchoOfTheFrameIsNoAnswer) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        b.sim->faults.arm(test::Fault::Echo);
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
        EXPECT_TRUE(b.sim->faults.fired());
        EXPECT_EQ(open(b), 0);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", {}, 0), 0);
        EXPECT_EQ(pay(b, 2.50, "C"), 0);
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        // Every command went out once.
        std::vector<std::string> sent = b.sent();
        std::sort(sent.begin(), sent.end());
        EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end()) << ::testing::PrintToString(b.sent());

        // The echo alone confirms nothing, and the printer's refusal still reads as its own.
        b.sim->on("3101", CustomAnswer::of(Kind::Silence), 1);
        if (model != 20) b.t.ui.expect(kBlocco);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", {}, 0), 60);
        b.sim->on("3101", CustomAnswer::error("99"), 1);
        if (model != 20) b.t.ui.expect(kBlocco);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(2), 1, "Y", {}, 0), 1);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Errore 99");
    }
}

// A line that echoes every byte we write, our ACKs and the ACK to a NAK included, on the
// serial printers and on TCP: our ACK for the last answer comes back ahead of the next frame's
// echo (on TCP the ACK we send as soon as the printer's comes, too). What we wrote coming
// back, all of it, is no answer: two receipts go through, the drawer's lone ACK and a frame
// the printer refused once among them, and the printer took every command once (the refused
// one twice), each answer acknowledged.
TEST(CustomDrivers, ALineThatEchoesEveryByteWeWriteIsNoAnswer) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model) + "APRI_CASSETTO=1\r\n");
        b.sim->faults.arm(test::Fault::Echo);
        b.sim->on("3101", CustomAnswer::reply().withNaks(1), 1);
        for (const char* item : {"ACQUA", "PANE"}) {
            SCOPED_TRACE(item);
            const bool refused = item == std::string("ACQUA");
            EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
            EXPECT_EQ(open(b), 0);
            EXPECT_EQ(b.reg.InviaRiga(1, eur(2.50), 1, item, {}, 0), 0);
            EXPECT_EQ(pay(b, 2.50, "C"), 0);
            EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
            EXPECT_EQ(b.t.ctx.MsgRisultato, "");
            // Every command of the receipt once, the refused sale twice, the drawer last.
            std::vector<std::string> sent = b.sent();
            ASSERT_FALSE(sent.empty());
            EXPECT_TRUE(sent.back().starts_with("7008/"));
            for (const std::string& c : sent)
                EXPECT_EQ(std::count(sent.begin(), sent.end(), c), refused && c.starts_with("3101/") ? 2 : 1) << c;
            // Every answer the printer gave was acknowledged: its replies, the drawer's ACK
            // alone, and on the serial printers its NAK; nothing else reached it.
            b.t.pump.doEvents();
            const int answers = static_cast<int>(sent.size()) - (model == 27 && refused ? 1 : 0);
            if (model == 27) {
                EXPECT_TRUE(b.sim->awaitAcks(answers));
            }
            EXPECT_EQ(b.sim->acks(), answers);
            const std::vector<std::string> events = b.sim->events();
            EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                    [](const std::string& e) { return e.starts_with("junk"); }),
                      0);
            b.clear();
        }
        EXPECT_TRUE(b.sim->faults.fired());
    }
}

TEST(CustomDrivers, AFailedSaleLineShowsTheBlockedRegisterOnTheRtModels) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        b.sim->on("3101", CustomAnswer::error("99"));
        if (model != 20) b.t.ui.expect(kBlocco);
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", {}, 0), 1);
        EXPECT_EQ(b.t.ctx.MsgRisultato, "Errore 99");
    }
}

TEST(CustomDrivers, TheOpeningChecksTheStateThenDrawerAndLotteryInTheModelsOrder) {
    struct Case {
        int model;
        Frames frames;
    };
    const std::string lotteria = "3019/08ABC12345";
    const Case cases[] = {
        {20, {"1011/", "7008/1"}},
        {27, {"1008/", "1011/", "7008/1", lotteria}},
        {40, {"1008/", "1011/", lotteria, "7008/1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        CustomBench b(c.model, quiet(c.model) + "APRI_CASSETTO=2\r\n");
        // A code longer than its field of 8 is refused, never cut, on the models that send it.
        if (c.model != 20) {
            EXPECT_EQ(open(b, "ABC12345X"), 310);
            EXPECT_TRUE(b.sent().empty());
        }
        EXPECT_EQ(open(b, "ABC12345"), 0);
        EXPECT_EQ(b.sent(), c.frames);

        // Busy: neither drawer nor lottery code.
        b.clear();
        b.sim->stato1011 = "11";
        EXPECT_EQ(open(b, "ABC12345"), 200);
        EXPECT_EQ(b.sent(), (Frames{"1011/"}));

        // A control byte would travel inside the frame.
        b.clear();
        EXPECT_EQ(open(b, "AB\x03" "12345"), c.model == 20 ? 200 : 310);
        EXPECT_EQ(b.sent(), c.model == 20 ? Frames{"1011/"} : Frames{});
    }
}

TEST(CustomDrivers, TaxCodesThatDoNotFitTheBoxAreRefused) {
    CustomBench b(27, quiet(27));
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501UX"), 310);
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01\x07"), 310);
    EXPECT_EQ(b.driver().CodiceFiscaleCliente(), "");
    EXPECT_EQ(b.reg.InviaCodiceFiscale("RSSMRA80A01H501U"), 0);
    EXPECT_EQ(b.driver().CodiceFiscaleCliente(), "RSSMRA80A01H501U");
    EXPECT_TRUE(b.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Payments

TEST(CustomDrivers, PaymentFramesByModelAndForm) {
    struct Case {
        const char* name;
        int model;
        std::string ini, more;
        double amount;
        const char* type;
        std::int16_t number;
        std::int32_t result;
        Frames frames;
    };
    const std::string prefixed20 = "[27]\r\nPREFIXED_PAYMENTS=1\r\n";
    const std::string described = "PREFIXED_PAYMENTS=0\r\n";
    const Case cases[] = {
        {"20 prefixed cash", 20, "", prefixed20, 12.50, "C", 0, 0, {"3007/010100000001250"}},
        {"20 prefixed numbered", 20, "", prefixed20, 12.50, "", 4, 0, {"3007/040100000001250"}},
        {"27 prefixed with description", 27, "", "", 12.50, "C", 0, 0, {"3007/010008CONTANTE000001250"}},
        {"27 prefixed without description", 27, "DESCR_TOTALI=0\r\n", "", 12.50, "C", 0, 0, {"3007/010000000001250"}},
        {"27 tickets divided", 27, "", "", 30.00, "TR", 4, 0, {"3007/050417TICKET RESTAURANT000000750"}},
        {"40 tickets undivided", 40, "", "", 30.00, "TR", 4, 0, {"3007/050400000003000"}},
        {"20 described bancomat", 20, "", "", 20.00, "B", 0, 0, {"3006/08Bancomat000002000"}},
        {"20 described cash", 20, "", "", 20.00, "C", 0, 0, {"3004/08Contante000002000"}},
        {"20 described credit", 20, "", "", 20.00, "N", 0, 0, {"3005/07Credito000002000"}},
        {"20 numbered seven", 20, "", "", 20.00, "", 7, 0, {"3004/18Mezzo pagamento  7000002000"}},
        {"20 numbered six", 20, "", "", 20.00, "", 6, 0, {"3005/11Buono pasto000002000"}},
        {"27 goods credit", 27, described, "", 5.00, "CM", 0, 0, {"3005/13CREDITO MERCI000000500"}},
        {"40 goods credit", 40, described, "", 5.00, "CM", 0, 0, {"3004/18Mezzo pagamento  0000000500"}},
        {"payment of the rest", 40, described, "", 0, "C", 0, 0, {"3004/08Contante000000000"}},
        // A negative amount would go out with a minus sign in a nine-digit field.
        {"negative amount", 20, "", "", -1.00, "C", 0, 310, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomBench b(c.model, quiet(c.model) + c.ini, true, c.more);
        EXPECT_EQ(pay(b, c.amount, c.type, c.number), c.result);
        EXPECT_EQ(b.sent(), c.frames);
    }
}

TEST(CustomDrivers, PaymentDisplayShowsWhatIsStillDueOrTheChange) {
    CustomBench b(27);
    b.sim->daPagare = "0000001000";
    std::int16_t tickets = 4;
    Currency amount = eur(30);
    EXPECT_EQ(b.reg.InviaTotale(amount, "TR", tickets), 0);
    EXPECT_EQ(amount, eur(30));
    EXPECT_EQ(tickets, 4);
    EXPECT_EQ(b.sim->commandsOf("7007"),
              (Frames{std::string(16, ' ') + "7,50" + alignedRight("da pagare: ", "10,00", 20)}));
    b.clear();
    b.sim->daPagare = "-000000250";
    EXPECT_EQ(pay(b, 5, "C"), 0);
    EXPECT_EQ(b.sim->commandsOf("7007"), (Frames{std::string(16, ' ') + "5,00" + alignedRight("RESTO: ", "2,50", 20)}));
}

TEST(CustomDrivers, PaymentOrderPutsCashBeforeCreditOnlyOnModel20) {
    CustomBench b20(20), b40(40);
    EXPECT_EQ(b20.reg.GetOrdineTotali()->at(3), "C");
    EXPECT_EQ(b20.reg.GetOrdineTotali()->at(4), "N");
    EXPECT_EQ(b40.reg.GetOrdineTotali()->at(3), "N");
    EXPECT_EQ(b40.reg.GetOrdineTotali()->size(), 19u);
}

// ---------------------------------------------------------------------------------------
// Receipt close

TEST(CustomDrivers, CloseSequencesAndTheStateFile) {
    struct Case {
        const char* name;
        int model;
        std::string ini;
        std::function<void(CustomBench&)> before;
        std::int32_t result;
        Frames frames;
        std::string lastSco;
        int boxes;
    };
    const std::string box1 = "3010/132" + std::string(20, '*') + std::string(12, ' ');
    const Case cases[] = {
        {"27 plain", 27, "", [](CustomBench&) {}, 0, {"3011/", "3015/", "1003/", "1104/"}, "00420123\r\n", 0},
        // The state line as the RT models build it: the next closure first, then the receipt.
        {"20 plain", 20, "", [](CustomBench&) {}, 0, {"3011/", "3012/100", "3015/", "1003/", "1104/"}, "00420123\r\n", 0},
        {"20 courtesy and drawer", 20, "APRI_CASSETTO=1\r\n",
         [](CustomBench& b) {
             b.reg.InviaVarCourtesy("PRIMA");
             b.reg.InviaVarCourtesy("  Grazie e arrivederci  ");
         },
         0, {"3011/", "3012/" + text("Grazie e arrivederci"), "3015/", "1003/", "1104/", "7008/1"}, "00420123\r\n", 0},
        {"27 courtesy lines", 27, "",
         [](CustomBench& b) {
             b.reg.InviaVarCourtesy("Grazie");
             b.reg.InviaVarCourtesy("Arrivederci");
         },
         0, {"3011/", "3012/106Grazie", "3012/111Arrivederci", "3015/", "1003/", "1104/"}, "00420123\r\n", 0},
        {"27 VAT number", 27, "", [](CustomBench& b) { b.reg.InviaCodiceFiscale("01234567890"); }, 0,
         {box1, "3010/132*  P. IVA cliente  *" + std::string(12, ' '),
          "3010/132* 01234567890      *" + std::string(12, ' '), box1, "3011/", "3015/", "1003/", "1104/"},
         "00420123\r\n", 0},
        // A time-out in the box stops the close: a receipt without the code it was asked to carry is not closed.
        {"40 box line silent", 40, "",
         [](CustomBench& b) {
             b.reg.InviaCodiceFiscale("RSSMRA80A01H501U");
             b.sim->on("3010", CustomAnswer::reply(), 1);
             b.sim->on("3010", CustomAnswer::of(Kind::Silence));
         },
         60, {box1, "3010/132*  Codice fiscale  *" + std::string(12, ' ')}, "<none>", 1},
        {"40 end of sales silent", 40, "", [](CustomBench& b) { b.sim->on("3011", CustomAnswer::of(Kind::Silence)); }, 60,
         {"3011/", "1003/", "1104/"}, "00420123\r\n", 1},
        {"20 failed close keeps the drawer shut", 20, "APRI_CASSETTO=1\r\n",
         [](CustomBench& b) { b.sim->on("3015", CustomAnswer::error("99")); }, 1,
         {"3011/", "3012/100", "3015/", "1003/", "1104/"}, "00420123\r\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomBench b(c.model, quiet(c.model) + c.ini);
        for (int i = 0; i < c.boxes; ++i) b.t.ui.expect(kBlocco);
        c.before(b);
        b.clear();
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), c.result);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_EQ(b.lastSco(), c.lastSco);
    }
}

TEST(CustomDrivers, AReturnDocumentIsSettledAtTheCloseOnlyWhenConfigured) {
    for (const char* ini : {"", "NO_TENDER_ON_REFUND=0\r\nPREFIXED_PAYMENTS=0\r\n"}) {
        SCOPED_TRACE(ini);
        CustomBench b(27, quiet(27) + ini);
        EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 345, 12, "", ""), 0);
        // Inside the return document the payments are left out unless configured.
        b.clear();
        EXPECT_EQ(pay(b, 5, "C"), 0);
        const bool sent = std::string(ini).empty() ? false : true;
        EXPECT_EQ(b.sent().size(), sent ? 1u : 0u);
        b.clear();
        EXPECT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
        Frames expected = {"3011/", "3015/", "1003/", "1104/"};
        if (sent) expected.insert(expected.begin(), "3004/08Contante000000000");
        EXPECT_EQ(b.sent(), expected);
        EXPECT_FALSE(b.driver().fResoAperto());
    }
}

// ---------------------------------------------------------------------------------------
// Subtotal

TEST(CustomDrivers, SubtotalWithPercentageOrAmount) {
    struct Case {
        const char* name;
        double scontoValore;
        float sconto;
        Frames frames;
    };
    const Case cases[] = {
        {"none", 0, 0, {"3003/"}},
        {"10%", 0, 10, {"3003/", "1003/", "3001/313Sconto 10,00%000000250"}},
        {"-5%", 0, -5, {"3003/", "1003/", "3001/211Magg. 5,00%000000125"}},
        {"percentage wins", 3, 10, {"3003/", "1003/", "3001/313Sconto 10,00%000000250"}},
        {"surcharge amount", -2, 0, {"3003/", "3001/210Magg. 2,00000000200"}},
    };
    for (int model : kModels) {
        CustomBench b(model, quiet(model));
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << model << " " << c.name);
            b.clear();
            EXPECT_EQ(b.reg.InviaSubtotale(eur(c.scontoValore), c.sconto), 0);
            EXPECT_EQ(b.sent(), c.frames);
        }
        b.clear();
        b.sim->subtotale = "0000000000";
        EXPECT_EQ(b.reg.InviaSubtotale({}, 10), 0);
        EXPECT_EQ(b.sent(), (Frames{"3003/", "1003/"}));
    }
}

// ---------------------------------------------------------------------------------------
// Non-fiscal documents

TEST(CustomDrivers, NonFiscalDocumentSumsItsLinesAndPrintsChange) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
        EXPECT_EQ(b.reg.InviaRiga(2, eur(1.50), 1, "ACQUA", eur(0.50), 10), 0);
        EXPECT_EQ(b.driver().TotaleNF(), eur(2.20));
        EXPECT_EQ(b.reg.InviaSubtotale({}, 0), 0);
        EXPECT_EQ(pay(b, 5, "C"), 0);
        EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
        Frames expected = {"4001/1", "4002/", "4003/" + text("n. 2 X 1,50"),
                           "4003/" + text(alignedRight("Sconto 10% ", "-0,30", 21)),
                           "4003/" + text(alignedRight("Sconto ", "-0,50", 21)),
                           // The closing line carries every adjustment printed above it.
                           "4003/" + text(alignedRight("ACQUA", "2,20", 32))};
        if (model != 20) expected.push_back("4003/100");
        expected.push_back("4003/" + text(alignedRight("Subtotale", "2,20", 20)));
        if (model != 20) expected.push_back("4003/100");
        expected.push_back("4003/" + text(alignedRight("CONTANTE", "5,00", 32)));
        expected.push_back("4003/" + text(alignedRight("RESTO", "2,80", 32)));
        expected.push_back("4004/");
        EXPECT_EQ(b.sent(), expected);
    }
}

TEST(CustomDrivers, AFailedNonFiscalLineGivesTheLinksCode) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        EXPECT_EQ(b.reg.InviaAperturaScontrinoNF(0), 0);
        b.sim->on("4003", CustomAnswer::error("99"));
        EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", {}, 0), 1);
        EXPECT_EQ(b.reg.InviaSubtotale({}, 0), model == 20 ? 1 : 1);
        EXPECT_EQ(pay(b, 1, "C"), 1);
        // A text too long for its two-digit length.
        b.sim->clearScripts();
        b.clear();
        EXPECT_EQ(b.reg.InviaTesto(std::string(120, 'x')), model == 20 ? 0 : 310);
        EXPECT_EQ(b.sent().size(), model == 20 ? 1u : 0u);
    }
}

TEST(CustomDrivers, LongNonFiscalLinesPrintWithoutFilling) {
    CustomBench b(40);
    b.reg.InviaAperturaScontrinoNF(0);
    b.clear();
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1'000'000), 1, std::string(22, 'D'), {}, 0), 0);
    EXPECT_EQ(b.sent().back(), "4003/" + text(std::string(22, 'D') + "1.000.000,00"));
}

// ---------------------------------------------------------------------------------------
// Voids and returns

TEST(CustomDrivers, VoidOfAnEarlierDocument) {
    for (int model : {27, 40}) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "", ""), 0);
        EXPECT_EQ(b.sent(), (Frames{"1011/", "7101/A00120345050324800", "1011/", "7101/A00120345050324100"}));
        EXPECT_TRUE(b.t.ctx.fAnnulloEseguito);

        // The register's own document: 1000, and the state file when asked for.
        b.clear();
        b.t.ctx.cfg.CfgWrStatoRTOnVoid = true;
        b.t.ctx.fModoRT = false;
        b.driver().IsRT();
        ASSERT_TRUE(b.t.ctx.fModoRT);
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "CU01234567", ""), 1000);
        EXPECT_EQ(b.sim->commandsOf("7101"), (Frames{"A00120345050324810CU01234567", "A00120345050324110CU01234567"}));
        EXPECT_EQ(b.lastSco(), "00420123\r\n");

        // Refused by the register: 80, nothing executed.
        b.clear();
        b.sim->esitoVerifica = "0";
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "", ""), 80);
        EXPECT_EQ(b.sim->commandsOf("7101").size(), 1u);

        // A number the four-digit field cannot hold.
        b.clear();
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 12345, 12, {}, "", ""), 310);
        EXPECT_TRUE(b.sent().empty());

        b.t.ctx.fModoRT = false;
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "", ""), 300);
    }
}

TEST(CustomDrivers, VoidWaitsForTheRegisterAtMostThirtySeconds) {
    for (int model : kModels) {
        SCOPED_TRACE(model);
        CustomBench b(model, quiet(model));
        b.sim->on("1011", CustomAnswer::reply(), 1);
        b.sim->on("1011", CustomAnswer::reply(CustomSim::replyWith("1011", {{9, "11"}})));
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "", ""), 200);
        EXPECT_GE(b.t.clock.monotonic - start, 30'000);
        EXPECT_EQ(b.sim->commandsOf("7101").size(), 1u);
    }
}

TEST(CustomDrivers, VoidWithPreviewAsksTheOperator) {
    CustomBench b(40, "PREVIEW_IN_ANNULLASCO=1\r\nRESO_ANNULLO_MODE=0\r\n");
    b.t.ui.expect(cp("Verificare lo scontrino: se è corretto premere 'Si' per effettuare l'annullamento, premere 'No' "
                     "in caso contrario"),
                  IDNO);
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "", ""), 80);
    EXPECT_EQ(b.sim->commandsOf("7101"), (Frames{"A001203450503240"}));
    EXPECT_FALSE(b.t.ctx.fAnnulloEseguito);
}

TEST(CustomDrivers, Model20VoidAndReturnHaveNoSerialField) {
    CustomBench b(20);
    b.sim->on("1011", CustomAnswer::reply(), 1);
    b.sim->on("1011", CustomAnswer::of(Kind::Silence), 1);
    // The execution request goes after a time-out of the state wait too.
    EXPECT_EQ(b.reg.AnnullaDocumento(kData, 345, 12, {}, "CU01234567", ""), 0);
    EXPECT_EQ(b.sim->commandsOf("7101"), (Frames{"A001203450503240", "A001203450503241"}));
    EXPECT_FALSE(b.t.ctx.fAnnulloEseguito);
    b.clear();
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 345, 12, "CU01234567", ""), 0);
    EXPECT_EQ(b.sent(), (Frames{"1011/", "7101/R00120345050324"}));
}

TEST(CustomDrivers, ReturnDocumentsAndReferences) {
    CustomBench b(27, quiet(27));
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso(kData, 345, 12, "", ""), 0);
    EXPECT_EQ(b.sent(), (Frames{"1011/", "7101/R00120345050324000", "7101/R00120345050324800"}));
    EXPECT_TRUE(b.driver().fResoAperto());
    b.clear();
    EXPECT_EQ(b.reg.InviaAperturaPraticaResoSpeciale(kData, "whatever", ""), 0);
    EXPECT_EQ(b.sent(), (Frames{"1011/", "7114/R02ND050324"}));
    b.clear();
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "12345", ""), 0);
    EXPECT_EQ(b.sent(), (Frames{"1011/", "7114/A0512345050324"}));
    b.clear();
    b.sim->on("7114", CustomAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, "12345", ""), 80);
    EXPECT_EQ(b.reg.AnnullaDocumentoSpeciale(kData, std::string(100, '9'), ""), 310);
}

// ---------------------------------------------------------------------------------------
// RT lines, barcodes, header, display and drawer

TEST(CustomDrivers, RtLinesBarcodesHeaderAndDrawer) {
    CustomBench b(40);
    EXPECT_EQ(b.reg.InviaRigaOmaggio(), 0);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(12.345)), 0);
    EXPECT_EQ(b.reg.StornoAcconto(eur(12.345)), 0);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(-1)), 310);
    EXPECT_EQ(b.sent(), (Frames{"3001/G00000000000", "3001/F00000001235", "3001/F00000001235"}));

    b.clear();
    EXPECT_EQ(b.reg.InviaBarcodeEx("EAN13", 0, true, "8001234567890"), 0);
    EXPECT_EQ(b.reg.InviaBarcodeEx("QR", 12, false, "abc"), 0);
    EXPECT_EQ(b.reg.InviaBarcodeEx("UPCA", 3, false, "123"), 300);
    EXPECT_EQ(b.reg.InviaBarcodeEx("QR", 3, false, "a\nb"), 310);
    EXPECT_EQ(b.reg.InviaBarcodeEx("QR", 3, false, std::string(100, 'x')), 310);
    EXPECT_EQ(b.sent(), (Frames{"3021/1210138001234567890", "3021/609003abc"}));

    b.clear();
    EXPECT_EQ(b.reg.InviaIntestazione({"NEGOZIO", "", std::string(40, 'x')}), 0);
    EXPECT_EQ(b.sent(), (Frames{"6302/1132" + fitted("NEGOZIO", 32), "6302/2132" + std::string(32, ' '),
                                "6302/3132" + std::string(32, 'x'), "6301/3"}));
    b.clear();
    EXPECT_EQ(b.reg.InviaIntestazione({"NEGOZIO", "RIGA\r"}), 310);
    EXPECT_TRUE(b.sent().empty());

    b.sim->on("7008", CustomAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaAperturaCassetto(), 0);
    EXPECT_EQ(b.reg.ImpostaReparti({"1"}), 300);
}

TEST(CustomDrivers, DisplayLines) {
    CustomBench b(27);
    EXPECT_EQ(b.reg.Display(std::string(25, 'A'), "", 1), 0);
    EXPECT_EQ(b.reg.ClearDisplay(), 0);
    EXPECT_EQ(b.sent(), (Frames{"7007/" + std::string(20, 'A') + std::string(20, ' '), "7007/" + std::string(40, ' ')}));
    CustomBench quietBench(40);
    EXPECT_EQ(quietBench.reg.Display("X", "Y", 2), 0);
    EXPECT_TRUE(quietBench.sent().empty());
}

// ---------------------------------------------------------------------------------------
// Closure, reports, journal and queries

TEST(CustomDrivers, ClosureByModel) {
    struct Case {
        const char* name;
        int model;
        std::string ini;
        Frames frames;
        std::int64_t pause;
    };
    const Case cases[] = {
        {"27", 27, "", {"2102/", "2002/"}, 500},
        {"40 without the extended closure", 40, "FISCLOSE_EXTEND=0\r\n", {"2002/"}, 0},
        {"20 keeps the closure number", 20, "DELAY_FISCLOSE=2.5\r\n", {"2102/", "2002/", "1104/"}, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomBench b(c.model, quiet(c.model) + c.ini);
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
        EXPECT_EQ(b.sent(), c.frames);
        EXPECT_GE(b.t.clock.monotonic - start, c.pause * 10);
        EXPECT_EQ(b.t.tmp.exists("exchange/LASTCHIUSURA1.TXT"), c.model == 20);
        if (c.model == 20) {
            EXPECT_EQ(b.t.tmp.read("exchange/LASTCHIUSURA1.TXT"), "0041\r\n");
        }
    }
}

TEST(CustomDrivers, Model20ClosureDoneIsDoneEvenWhenItsNumberIsNotRead) {
    CustomBench b(20);
    b.sim->on("1104", CustomAnswer::of(Kind::Silence));
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 0);
    EXPECT_FALSE(b.t.tmp.exists("exchange/LASTCHIUSURA1.TXT"));
    EXPECT_NE(b.t.logText().find("numero della chiusura non letto"), std::string::npos);
    b.clear();
    b.sim->on("2002", CustomAnswer::error("54"));
    EXPECT_EQ(b.reg.InviaChiusuraFiscale(), 70);
}

TEST(CustomDrivers, ReportsAndJournalPrint) {
    CustomBench b(40);
    EXPECT_EQ(b.reg.InviaGiornaleIVA(), 0);
    EXPECT_EQ(b.reg.InviaRapportoTotali(), 0);
    EXPECT_EQ(b.sent(), (Frames{"2103/", "2003/"}));
    b.clear();
    const DateTime first{2024, 3, 1}, last{2024, 3, 31};
    b.t.ui.expect("Attendere il termine della stampa prima di proseguire.");
    EXPECT_EQ(b.reg.StampaDGFE(2, first, last, 0, 0), 0);
    EXPECT_EQ(b.reg.StampaDGFE(3, first, last, 5, 12345), 310);
    EXPECT_EQ(b.reg.StampaDGFE(7, first, last, 0, 0), 310);
    EXPECT_EQ(b.sent(), (Frames{"8001/0103243103240"}));
}

TEST(CustomDrivers, QueriesOfSerialNumberAndLastReceipt) {
    CustomBench b20(20), b27(27, "GENERAZIONE=3\r\n" + quiet(27)), b40(40);
    EXPECT_EQ(b20.reg.Query("MAT"), "MAT: CU01234567");
    EXPECT_EQ(b27.reg.Query("MAT"), "CU01234567");
    EXPECT_EQ(b40.reg.Query("mat"), "mat: ERR NOT_SUPPORTED");
    EXPECT_EQ(b27.reg.Query("LASTSCO"), "NUM: 0057\r\nTOT:     12,50");

    // Journal lines past 32767: a printer that has worked a while.
    b40.sim->primaRiga = 40'000;
    b40.sim->fineRighe = 40'003;
    b40.sim->giornale[40'001] = fitted("totale", 22) + "  1.234,50";
    b40.clear();
    EXPECT_EQ(b40.reg.Query("LASTSCO"), "NUM: 57\r\nTOT:   1234.50");
    EXPECT_EQ(b40.sent(), (Frames{"1004/", "8006/000000570057", "8004/000040000", "8004/000040001"}));
    // A range no receipt spans is not read line by line.
    b40.sim->fineRighe = 999'999'999;
    b40.clear();
    EXPECT_EQ(b40.reg.Query("LASTSCO"), "NUM: 57\r\nTOT: ERR NO_DATA");
    EXPECT_EQ(b40.sent(), (Frames{"1004/", "8006/000000570057"}));
    b40.sim->ultimoScontrino = "0000";
    EXPECT_EQ(b40.reg.Query("LASTSCO"), "NUM: ERR NO_DATA\r\nTOT: ERR NO_DATA");
}

TEST(CustomDrivers, Model20ReprintRebuildsTheReceiptFromTheJournal) {
    CustomBench b(20);
    b.sim->giornale[121] = "ACQUA          1,50";
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 0);
    EXPECT_EQ(b.sent(), (Frames{"1004/", "8006/000000570057", "8004/000000120", "8004/000000121", "8004/000000122",
                                "4001/1", "4002/", "4003/" + text("COPIA SCONTRINO"), "4003/" + text("RIGA 120"),
                                "4003/" + text("ACQUA          1,50"), "4003/" + text("RIGA 122"), "4004/"}));
    EXPECT_EQ(b.reg.RistampaScontrino(kData, 0), 300);

    // The journal range not read: its code, nothing printed.
    b.clear();
    b.sim->on("8006", CustomAnswer::error("99"));
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 1);
    EXPECT_EQ(b.sent(), (Frames{"1004/", "8006/000000570057"}));

    b.sim->clearScripts();
    b.sim->fineRighe = 999'999'999;
    b.clear();
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 10);
    EXPECT_EQ(b.sent(), (Frames{"1004/", "8006/000000570057"}));

    // Nothing to reprint.
    b.clear();
    b.sim->ultimoScontrino = "0000";
    EXPECT_EQ(b.reg.RistampaScontrino(DateTime::zero(), 0), 0);
    EXPECT_EQ(b.sent(), (Frames{"1004/"}));

    CustomBench rt(27, quiet(27));
    EXPECT_EQ(rt.reg.RistampaScontrino(DateTime::zero(), 0), 0);
    EXPECT_EQ(rt.sent(), (Frames{"4007/"}));
}

// ---------------------------------------------------------------------------------------
// Client text in the frames

// Whether every byte the driver wrote since the last clear was a well-formed frame (STX, a
// body free of control bytes, a right checksum, ETX) or an acknowledgement.
::testing::AssertionResult onlyWholeFrames(CustomBench& b) {
    for (const std::string& e : b.sim->events())
        if (e.rfind("junk", 0) == 0) return ::testing::AssertionFailure() << "stray bytes: " << e;
    for (const auto& f : b.sim->frames()) {
        if (!f.checksumOk) return ::testing::AssertionFailure() << "bad checksum: " << f.raw;
        if (!custom::printable(f.raw.substr(1, f.raw.size() - 2)))
            return ::testing::AssertionFailure() << "control byte in " << f.raw;
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------
// Round trip: the sale and void frames read back, at the positions and lengths the printer
// reads them, to the fields the operation meant, for generated descriptions and for numbers
// inside and outside each field's range; or nothing goes out and the answer is 310.

TEST(CustomRoundTrip, SaleFramesReadBackToTheirFields) {
    const std::string alphabet = std::string("AZaz09 /-.,%") + '\x03' + '\x02' + '\r' + "\xE8";
    std::mt19937 gen(30);
    std::vector<std::string> testi = {"", "2 PANINI", "99999R1OMAGGIO", std::string(40, '9')};
    for (int i = 0; i < 12; ++i) {
        std::string t;
        const int n = static_cast<int>(gen() % 40);
        for (int k = 0; k < n; ++k) t += alphabet[gen() % alphabet.size()];
        testi.push_back(t);
    }
    const float inf = std::numeric_limits<float>::infinity();
    struct Numeri {
        float qta;
        double prezzo;
        std::int16_t reparto;
        bool entra;
    } numeri[] = {
        {1, 1.5, 3, true},      {2, 4999999.99, 12, true}, {-2, 1.5, 99, true},  {1, 10000000, 1, false},
        {1, -1, 1, false},      {1, 1, 100, false},        {1, 1, -1, false},    {inf, 1, 1, false},
        {1e30f, 1, 1, false},   {std::nanf(""), 1, 1, false},
    };
    for (const int model : {40, 27}) {
        CustomBench b(model, "CLEAN_CHARS_LEVEL=0\r\nDISPLAYON=0\r\n");
        for (const std::string& testo : testi) {
            for (const Numeri& n : numeri) {
                SCOPED_TRACE(std::to_string(model) + " [" + custom::printableText(testo) + "] " + std::to_string(n.qta) +
                             " " + std::to_string(n.prezzo) + " R" + std::to_string(n.reparto));
                open(b);
                b.clear();
                const std::int32_t r = b.reg.InviaRiga(n.qta, eur(n.prezzo), n.reparto, testo, {}, 0);
                b.t.pump.doEvents();
                if (!n.entra) {
                    EXPECT_EQ(r, 310);
                    EXPECT_EQ(b.sent(), Frames{});
                    continue;
                }
                EXPECT_EQ(r, 0);
                Frames vendite;
                for (const std::string& f : b.sent())
                    if (f.rfind("3101/", 0) == 0) vendite.push_back(f);
                ASSERT_EQ(vendite.size(), 1u) << ::testing::PrintToString(b.sent());
                // Kind, department, the text's length and the text, the line's amount in cents.
                const std::string& f = vendite[0];
                ASSERT_EQ(f.size(), 5u + 1 + 2 + 2 + 22 + 9) << f;
                EXPECT_EQ(f[5], n.qta <= 0 ? '9' : '1');
                EXPECT_EQ(std::stoi(f.substr(6, 2)), n.reparto);
                EXPECT_EQ(f.substr(8, 2), "22");
                std::string pulito = testo;
                pulito = custom::printableText(PulisciTesto(pulito, 0, false));
                EXPECT_EQ(f.substr(10, 22), fitted(pulito, 22));
                EXPECT_EQ(std::stoll(f.substr(32, 9)), std::llround(n.prezzo * std::fabs(n.qta) * 100));
            }
        }
    }
}

TEST(CustomRoundTrip, VoidNumbersReadBackOrAreRefused) {
    const std::int16_t numeri[] = {1, 345, 9999, 0, -1, -34, 10000, 32767};
    CustomBench b(40);
    for (const std::int16_t doc : numeri) {
        for (const std::int16_t z : {std::int16_t{12}, doc}) {
            SCOPED_TRACE(std::to_string(doc) + " " + std::to_string(z));
            b.clear();
            const std::int32_t r = b.reg.AnnullaDocumento(kData, doc, z, {}, "", "");
            b.t.pump.doEvents();
            if (doc < 0 || doc > 9999 || z < 0 || z > 9999) {
                EXPECT_EQ(r, 310);
                EXPECT_EQ(b.sent(), Frames{});
                continue;
            }
            Frames annulli;
            for (const std::string& f : b.sent())
                if (f.rfind("7101/", 0) == 0) annulli.push_back(f);
            ASSERT_FALSE(annulli.empty());
            // "A", closure and document in four digits each, the date.
            const std::string& f = annulli[0];
            EXPECT_EQ(f.substr(5, 15), "A" + *digits(z, 4) + *digits(doc, 4) + "050324");
        }
    }
}

// Every kind of receipt text against every byte that means something on the line, at
// cleaning level 0, on the serial and the network printer: a printed text goes out as if its
// control bytes had never been there, in the same frames; a code that must reach the
// printer exactly is refused with 310 and nothing of its operation goes out.
TEST(CustomTextGuard, NoReceiptTextSplitsAFrame) {
    struct Kind {
        const char* name;
        bool refused;
        int onlyModel;  // 0: every model of the table
        std::function<void(CustomBench&)> before;
        std::function<std::int32_t(CustomBench&, const std::string&)> call;
    };
    auto openReceipt = [](CustomBench& b) { open(b); };
    auto openNonFiscal = [](CustomBench& b) { b.reg.InviaAperturaScontrinoNF(0); };
    auto nothing = [](CustomBench&) {};
    const Kind kinds[] = {
        {"sale description", false, 0, openReceipt,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaRiga(2, eur(1.5), 1, t, {}, 10); }},
        {"sale description, non-fiscal", false, 0, openNonFiscal,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaRiga(1, eur(1.5), 1, t, {}, 0); }},
        {"text line", false, 0, openReceipt, [](CustomBench& b, const std::string& t) { return b.reg.InviaTesto(t); }},
        {"text line, non-fiscal", false, 0, openNonFiscal,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaTesto(t); }},
        {"display", false, 0, nothing, [](CustomBench& b, const std::string& t) { return b.reg.Display(t, t, 3); }},
        {"courtesy line, printed at the close", false, 0, openReceipt,
         [](CustomBench& b, const std::string& t) {
             const std::int32_t r = b.reg.InviaVarCourtesy(t);
             return r != 0 ? r : b.reg.InviaChiusuraScontrino(0);
         }},
        {"tax code", true, 0, openReceipt,
         [](CustomBench& b, const std::string& t) {
             const std::int32_t r = b.reg.InviaCodiceFiscale(t);
             return r != 0 ? r : b.reg.InviaChiusuraScontrino(0);
         }},
        {"lottery code", true, 0, nothing, [](CustomBench& b, const std::string& t) { return open(b, t); }},
        {"barcode", true, 0, openNonFiscal,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaBarcodeEx("QR", 5, true, t); }},
        {"header", true, 0, nothing,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaIntestazione({"NEGOZIO", t}); }},
        {"void serial number", true, 0, nothing,
         [](CustomBench& b, const std::string& t) { return b.reg.AnnullaDocumento(kData, 345, 12, {}, t, ""); }},
        {"return serial number", true, 0, nothing,
         [](CustomBench& b, const std::string& t) { return b.reg.InviaAperturaPraticaReso(kData, 345, 12, t, ""); }},
        {"void reference", true, 27, nothing,
         [](CustomBench& b, const std::string& t) { return b.reg.AnnullaDocumentoSpeciale(kData, t, ""); }},
    };
    // The frame bytes, line noise, and a whole second frame (a fiscal closure) inside a text.
    const std::string delimiters[] = {
        std::string("\x02"), "\x03", "\x06", "\x15", std::string(1, '\0'), "\x7F", "\x1B", "\r\n",
        "\x03\x02" "0002002" "02" "\x03",
    };
    for (const int model : {40, 27}) {
        const std::string ini = "CLEAN_CHARS_LEVEL=0\r\nDISPLAYON=1\r\n";
        for (const Kind& k : kinds) {
            if (k.onlyModel != 0 && k.onlyModel != model) continue;
            for (const std::string& d : delimiters) {
                SCOPED_TRACE(std::to_string(model) + " " + k.name + " with byte " +
                             std::to_string(static_cast<unsigned char>(d[0])));
                const std::string text = "AB12" + d + "CD34";
                CustomBench hostile(model, ini);
                k.before(hostile);
                hostile.clear();
                const std::int32_t r = k.call(hostile, text);
                hostile.t.pump.doEvents();
                EXPECT_TRUE(onlyWholeFrames(hostile));
                if (k.refused) {
                    EXPECT_EQ(r, 310);
                    EXPECT_EQ(hostile.sent(), Frames{});
                    continue;
                }
                CustomBench plain(model, ini);
                k.before(plain);
                plain.clear();
                EXPECT_EQ(r, k.call(plain, custom::printableText(text)));
                plain.t.pump.doEvents();
                EXPECT_EQ(hostile.sent(), plain.sent());
            }
        }
    }
}

}  // namespace
}  // namespace q2
