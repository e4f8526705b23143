/*
 * Runs the model 30 web driver against a simulated printer on the loopback address and compares
 * the XML it posts, and the results it returns, with expected values written out by hand. `Banco`
 * ties simulator, context and facade together: a test gives it settings and scripted answers, lets
 * `avvia` create the driver and drop the creation traffic, makes its calls, then reads `inviati`.
 * Receipt calls gather in a document the driver holds, and the close posts it in one request, so
 * many tests look at `comandiDocumento` and expect nothing sent. Whole receipt files run through
 * `EseguiScontrino`, with the operator's answers queued first.
 */
#include "drivers/epson/EPSON_MATE_WEB.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <regex>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/executor.h"
#include "core/receipt_preview.h"
#include "drivers/epson/web_drivers.h"
#include "drivers/epson/web_protocol.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "support/fault_outcome.h"
#include "support/recording_serial_control.h"
#include "support/test_context.h"
#include "web_sim.h"
#include "web_xml.h"

namespace q2 {
namespace {

using test::EpsonWebSim;
using test::WebReply;
using namespace test::web_xml;

Currency eur(double v) { return Currency::fromDouble(v); }

// ---------------------------------------------------------------------------------------
// The expected XML, written out.

const std::string k1074 = command(dio("1074", "01"));
// The driver derives the RT state from the answer to this command and sends it before 3217,
// because the form of the serial number depends on that state.
const std::string k1138 = command(dio("1138", "01"));
const std::string k3217 = command(dio("3217", "01"));
const std::string kSerial = "77XAB123456";
// Key for the requests that carry a fiscal document. Answers and faults tied to it leave the
// queries made at creation alone.
const std::string kDoc = "<printerFiscalReceipt>";
// The two numbers end up in the state file as four digits each: 12 and 345 become "00120345".
const WebReply kNumbers =
    WebReply::ok("<addInfo><zRepNumber>12</zRepNumber><fiscalReceiptNumber>345</fiscalReceiptNumber></addInfo>");

// A port nothing listens on.
int closedPort() {
    // The port in the zeroed address is 0, so the bind lets the system choose a free one,
    // `getsockname` reads it back, and closing the socket leaves the number without a listener. A
    // connection to it is then refused at once and does not wait for a time-out.
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // `getsockname` reads this as the room available and writes back the size used, so it must be
    // set before the call.
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

// Ties the requests that contain `key` to scripted answers. Several replies serve successive
// requests, as in the retry cases, where silence comes first and the receipt numbers second.
struct Regola {
    std::string key;
    std::vector<WebReply> replies;
};

// Real time the driver's socket waits give the simulator's thread before fake time moves on.
constexpr int kSimGraceMs = 50;

// The simulator, a context and the facade with model 30 in it.
struct Banco {
    // The order of these members matters: the simulator has its port before the constructor body
    // writes it into the configuration, and the serial double and the facade hold references to
    // what stands above them. Destruction runs the other way, so the facade goes first.
    EpsonWebSim sim;
    test::TestContext tc;
    std::vector<std::string> events;
    test::RecordingSerialControl comm1{tc.ctx.iniPath(), tc.clock, events};
    Quilmera reg{tc.ctx, comm1};

    // `section`: the lines of [30]; `regole`: the printer's answers besides the defaults.
    explicit Banco(const std::string& section = "", const std::vector<Regola>& regole = {}) {
        // The facade can create model 30 only once the driver is registered, so this comes before
        // any `setModelloRegistratore`.
        registerEpsonWebDriver();
        tc.clock.realGraceMs = kSimGraceMs;
        // Without time stamps the log text depends on the exchange alone and can be searched for
        // fixed strings.
        tc.ctx.LogFile->PrintTimeStamp = false;
        tc.ctx.cfg.CfgIP = "127.0.0.1";
        tc.ctx.cfg.CfgTcpPort = sim.port();
        tc.ctx.fModoRT = false;
        // The settings are read when the model is set, so the file has to be written here, before
        // `avvia` or a direct `setModelloRegistratore`. Lines in `section` need their own line
        // ends.
        tc.tmp.write("prog/QUILMERA2.INI", "[30]\r\n" + section);
        // The default for fiscal documents is set before the test's own rules, so a rule with the
        // same key, such as a refusal or a silence, takes its place.
        sim.on(kDoc, kNumbers);
        for (const Regola& r : regole) sim.on(r.key, r.replies);
    }
    // Sets the model; what its creation sent is dropped.
    EPSON_MATE_WEB& avvia() {
        // Setting the model creates the driver, which at once asks for the RT state and the serial
        // number. Those requests are cleared so that a test sees just its own; the creation tests
        // set the model themselves to keep them.
        reg.setModelloRegistratore(30);
        tc.ctx.reg = &reg;
        sim.clear();
        return driver();
    }
    // Needs model 30 to be set already: before that there is no driver of this class for the cast
    // to find, and the result is dereferenced unchecked.
    EPSON_MATE_WEB& driver() { return *dynamic_cast<EPSON_MATE_WEB*>(reg.driver()); }
    std::vector<std::string> inviati() {
        // The simulator answers on its own thread, so its list may lag behind the driver's return.
        // Reading it without settling could miss the last request.
        sim.settle();
        return sim.commands();
    }
    // The marker tells a state file that was never written from one that is empty.
    std::string lastSco() const {
        return tc.tmp.exists("exchange/LASTSCO1.txt") ? tc.tmp.read("exchange/LASTSCO1.txt") : "<none>";
    }
};

// ---------------------------------------------------------------------------------------
// Creation and identity

TEST(EpsonWebDriver, CreationAsksTheRtStateAndTheSerialNumber) {
    // The rules replace the simulator's default answers, which report an RT printer. A refused,
    // missing or short answer to 1138 counts as not RT, and creation still goes on to ask for the
    // serial number.
    struct Caso {
        const char* nome;
        std::vector<Regola> regole;
        bool rt;
        const char* tipo;
        const char* matricola;
    } casi[] = {
        {"RT", {}, true, "X", "77XAB123456"},
        {"not RT", {{"1138", {WebReply::data("01X01000")}}}, false, "", "123456AB77"},
        {"probe without responseData", {{"1138", {WebReply::ok()}}}, false, "", "123456AB77"},
        {"probe with a short responseData", {{"1138", {WebReply::data("01X0")}}}, false, "", "123456AB77"},
        {"probe refused", {{"1138", {WebReply::fail("EPTR")}}}, false, "", "123456AB77"},
        {"serial without responseData", {{"3217", {WebReply::ok()}}}, true, "X", "-----------"},
        {"serial refused", {{"3217", {WebReply::fail("EPTR")}}}, true, "X", "-----------"},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Banco b("", c.regole);
        b.reg.setModelloRegistratore(30);
        // RT mode changes the serial number's form. The simulator's answer 01123456AB77 stays
        // 123456AB77 when the printer is not RT; in RT mode the parts are reordered around the
        // type letter into 77 X AB 123456.
        EXPECT_EQ(b.tc.ctx.fModoRT, c.rt);
        EXPECT_EQ(b.driver().tipoMatricola(), c.tipo);
        EXPECT_EQ(b.driver().matricolaStampante(), c.matricola);
        // `matricolaStampante` shows eleven dashes when no serial number was obtained, while
        // `GetSerialNo` gives an empty string for the same state.
        EXPECT_EQ(b.driver().GetSerialNo(), c.matricola == std::string("-----------") ? "" : c.matricola);
        EXPECT_EQ(b.driver().transport().stato(), epsonweb::kPronta);
        const auto inviati = b.inviati();
        ASSERT_GE(inviati.size(), 2u);
        EXPECT_EQ(inviati[0], k1138);
        EXPECT_EQ(inviati[1], k3217);
    }
}

TEST(EpsonWebDriver, EverySettingIsReadBeforeTheFirstRequest) {
    // The value goes into the request line as whole milliseconds: 2500.7 is cut to 2500. Empty,
    // non-numeric, zero and negative values fall back to 10000.
    struct {
        const char* valore;
        const char* timeout;
    } casi[] = {{"", "10000"}, {"2500.7", "2500"}, {"abc", "10000"}, {"0", "10000"}, {"-5", "10000"}};
    for (const auto& c : casi) {
        SCOPED_TRACE(c.valore);
        Banco b(std::string("PRINTERTIMEOUT=") + c.valore + "\r\n");
        // The model is set directly, without `avvia`, because the requests under test are the two
        // made at creation. Their request line must already carry the configured time-out.
        b.reg.setModelloRegistratore(30);
        b.sim.settle();
        const auto richieste = b.sim.requests();
        // One connection per request, each on the configured port: nothing else was opened.
        ASSERT_EQ(richieste.size(), 2u);
        for (const auto& r : richieste)
            EXPECT_EQ(r.bytes.substr(0, r.bytes.find("\r\n")),
                      std::string("POST /cgi-bin/fpmate.cgi?devid=local_printer&timeout=") + c.timeout + " HTTP/1.1");
    }
}

TEST(EpsonWebDriver, UnreachablePrinter) {
    Banco b;
    // The port changes after the simulator was set up and before the driver exists, so even the
    // first request goes nowhere.
    b.tc.ctx.cfg.CfgTcpPort = closedPort();
    // Starts from true so that the check below proves creation turned the flag off, and not that
    // it was off all along.
    b.tc.ctx.fModoRT = true;
    b.reg.setModelloRegistratore(30);
    EXPECT_FALSE(b.tc.ctx.fModoRT);
    EXPECT_EQ(b.driver().matricolaStampante(), "-----------");
    EXPECT_EQ(b.driver().tipoMatricola(), "");
    // Not reached is a failed request, as a connection that drops mid-answer: the same 1,
    // but marked as never sent, so that AUTOIGNORE_ERR_GENERIC never passes a line over that
    // the printer never got.
    b.tc.ctx.delivery.reset();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), codice::ErroreGenerico);
    EXPECT_TRUE(b.tc.ctx.delivery.notSent());
    EXPECT_TRUE(b.inviati().empty());
}

TEST(EpsonWebDriver, ConnectionCheckAsksTheRtStateWhileRtIsOff) {
    Banco b;
    b.avvia();
    // `avvia` has left RT mode on, because the simulator answers as an RT printer. Turning it off
    // makes the connection check ask again: first 1074, then the two creation queries, after which
    // the flag is back on.
    b.tc.ctx.fModoRT = false;
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.tc.ctx.fModoRT);
    EXPECT_EQ(b.inviati(), (std::vector<std::string>{k1074, k1138, k3217}));

    b.sim.clear();
    // With this flag set the connection check answers 0 without any request. The model is set
    // again afterwards, and what that sends is cleared so that it is not taken for the check's own
    // traffic.
    b.reg.set_fNoTest(true);
    b.reg.setModelloRegistratore(30);
    b.sim.clear();
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
    EXPECT_TRUE(b.inviati().empty());
}

// ---------------------------------------------------------------------------------------
// The exchange

TEST(EpsonWebDriver, AnswersAndTheirResults) {
    const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    const WebReply ok = WebReply::ok();
    // Declares nine bytes, the length of "Not found", and then keeps the connection open. The
    // client has to finish by counting, since no close will tell it that the answer is over.
    WebReply keptOpen = WebReply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found");
    keptOpen.waitForClientClose = true;
    // The same open connection behind a positive answer, so completion without a close is tested
    // for both outcomes.
    WebReply okKeptOpen = ok;
    okKeptOpen.waitForClientClose = true;
    struct Caso {
        const char* nome;
        WebReply risposta;
        std::int32_t risultato;
    } casi[] = {
        {"soapenv", ok, 0},
        {"s prefix", WebReply::soap("true", "", "", "s"), 0},
        {"HTTP/1.0", WebReply::soap("true", "", "", "soapenv", "HTTP/1.0"), 0},
        {"in pieces", ok.split(7), 0},
        {"left open by the printer", okKeptOpen, 0},
        {"negative", WebReply::fail("EPTR_REC_EMPTY"), 1},
        {"TRUE in capitals", WebReply::soap("TRUE"), 1},
        {"no response element",
         WebReply::raw("HTTP/1.1 200 OK\r\n\r\n<soapenv:Envelope><soapenv:Body>\n<other success=\"true\"/>"
                       "</soapenv:Body></soapenv:Envelope>"),
         1},
        {"404 without body", WebReply::raw("HTTP/1.1 404 Not Found\r\n\r\n"), 1},
        {"404 with body, by its length", keptOpen, 1},
        {"404 with body, by the close", WebReply::raw("HTTP/1.1 404 Not Found\r\n\r\nNot found"), 1},
        {"404 in pieces", WebReply::raw("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found").split(5), 1},
        // An interim answer only says the request is being read: the answer after it decides.
        {"100 Continue, then the answer", WebReply{{kContinue, ok.pieces.at(0)}}, 0},
        {"100 Continue, then a negative answer", WebReply{{kContinue, WebReply::fail("X").pieces.at(0)}}, 1},
        // The connection, not the printer, failed: a failed request all the same, at once.
        {"closed without answer", WebReply::raw(""), 1},
        {"closed within the answer", WebReply::raw(ok.pieces.at(0).substr(0, 40)), 1},
    };
    // One driver serves the whole table, so a case that left the transport in a wrong state would
    // also upset the next one.
    Banco b;
    b.avvia();
    // With RT mode on the check is a single request. With it off, 1138 and 3217 would follow and
    // the count of one below would fail.
    b.tc.ctx.fModoRT = true;
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        b.sim.on("1074", c.risposta);
        // Time is read from the test clock, which the driver's waits move forward; the limit does
        // not measure the speed of the machine.
        const std::int64_t prima = b.tc.clock.monotonic;
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), c.risultato);
        // Completed by the answer, well before the ten seconds of the time-out.
        EXPECT_LT(b.tc.clock.monotonic - prima, 5000);
        // The driver has consumed the answer and released the transport, also after a failure. Any
        // state of a request in progress would make the next call answer 200.
        EXPECT_EQ(b.driver().transport().stato(), epsonweb::kPronta);
        b.sim.settle();
        const auto richieste = b.sim.requests();
        ASSERT_EQ(richieste.size(), 1u);
        EXPECT_EQ(richieste[0].command, k1074);
        // Each connection ends with its answer, whatever the printer does.
        if (c.risposta.waitForClientClose) {
            EXPECT_TRUE(richieste[0].clientClosed);
        }
        b.sim.clear();
    }
}

TEST(EpsonWebDriver, SilenceIsATimeOut) {
    // The setting is in seconds and governs how long the driver waits, whereas PRINTERTIMEOUT, in
    // milliseconds, is passed on to the printer in the request line.
    Banco b("TIMEOUT=1\r\n", {{"1074", {WebReply::silence()}}});
    b.avvia();
    b.tc.ctx.fModoRT = true;
    const std::int64_t prima = b.tc.clock.monotonic;
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60);
    const std::int64_t atteso = b.tc.clock.monotonic - prima;
    // The wait must last more than the one second configured. The upper limit leaves room for the
    // steps in which the clock advances, yet rules out the default of ten seconds.
    EXPECT_GT(atteso, 1000);
    EXPECT_LE(atteso, 2200);
    b.sim.settle();
    // After a time-out the client closes its side. A connection left open could still receive the
    // late answer.
    EXPECT_TRUE(b.sim.requests().at(0).clientClosed);
    // The next request starts afresh.
    b.sim.on("1074", WebReply::ok());
    EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 0);
}

TEST(EpsonWebDriver, ASecondRequestWhileOneWaitsIsBusy) {
    // Sending the answer in pieces keeps the first request waiting long enough for the pump to run
    // in the middle of it.
    Banco b("", {{"1074", {WebReply::ok().split(40)}}});
    EPSON_MATE_WEB& d = b.avvia();
    b.tc.ctx.fModoRT = true;
    std::optional<std::int32_t> interno;
    // The pump runs while the driver waits, so this calls the driver again from inside its own
    // request. The optional lets just the first turn try; later turns would otherwise overwrite
    // the result.
    b.tc.pump.add([&] {
        if (!interno) interno = d.InviaAperturaCassetto();
    });
    EXPECT_EQ(d.VerificaRegistratoreConnesso(), 0);
    // The inner call is turned away with 200 and sends nothing, and the outer one still gets its
    // answer.
    EXPECT_EQ(interno, 200);
    EXPECT_EQ(b.inviati(), std::vector<std::string>{k1074});
}

TEST(EpsonWebDriver, AnAnswerLeftUnreadDoesNotHoldUpTheNextRequest) {
    Banco b;
    b.avvia();
    // A transport of its own, apart from the driver's, whose state can be set by hand. Used alone
    // it stays at `kRisposta` after an answer, since nobody has read it; through the driver it
    // returns to `kPronta`.
    epsonweb::WebTransport http(b.tc.ctx);
    http.setStato(epsonweb::kRisposta);
    EXPECT_EQ(http.InviaRichiestaHttp(k1074), 0);
    EXPECT_EQ(http.stato(), epsonweb::kRisposta);
    // These three states mean a request is under way, and a new one is refused with 200 before
    // anything is sent. The single request in the list is the one made from `kRisposta`.
    for (std::int32_t inCorso : {epsonweb::kInviata, epsonweb::kInRicezione, epsonweb::kCreata}) {
        http.setStato(inCorso);
        EXPECT_EQ(http.InviaRichiestaHttp(k1074), 200);
    }
    EXPECT_EQ(b.inviati(), std::vector<std::string>{k1074});
}

TEST(EpsonWebDriver, TracesWhenDebugIsOn) {
    Banco b("DEBUG=1\r\n");
    b.avvia();
    EXPECT_TRUE(b.tc.ctx.CfgDebug);
    // Clearing the simulator does not touch the log, so the creation requests can still be found
    // here with their answers.
    const std::string log = b.tc.logText();
    EXPECT_NE(log.find("Invio:\r\nPOST /cgi-bin/fpmate.cgi?devid=local_printer&timeout=10000 HTTP/1.1"),
              std::string::npos);
    EXPECT_NE(log.find("IsRT pkt: "), std::string::npos);
    EXPECT_NE(log.find("<responseData>01123456AB77</responseData>"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Members called one by one

TEST(EpsonWebDriver, QueriesAndFixedAnswers) {
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    // Query names are matched in capitals. "LASTSCO" gets the two-line form with NUM and TOT,
    // whereas "lastsco" falls to the general reply that repeats the name.
    EXPECT_EQ(b.reg.Query("MAT"), "MAT: ERR ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("LASTSCO"), "NUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.Query("lastsco"), "lastsco: ERR NOT_SUPPORTED");
    EXPECT_EQ(b.reg.StampaDGFE(0, {}, {}, 0, 0), 300);
    EXPECT_EQ(b.reg.ImpostaReparti({"1,22"}), 300);
    // These calls succeed without doing anything on this printer, so a receipt that contains them
    // goes on. The two above answer 300 and are reported as not supported.
    EXPECT_EQ(b.reg.InviaIntestazione({"RIGA"}), 0);
    EXPECT_EQ(b.reg.InviaCourtesy({"RIGA"}), 0);
    EXPECT_EQ(b.reg.InviaVarCourtesy("RIGA"), 0);
    EXPECT_EQ(b.reg.InviaConferma(), 0);
    EXPECT_EQ(b.reg.PaperEndResume(), 0);
    // The receipt's payments are sent in this order and not in the order of the file: checks and
    // cards go before cash, tickets and the numbered types come last.
    EXPECT_EQ(b.reg.GetOrdineTotali(), (std::vector<std::string>{"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                                                 "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_STREQ(d.caps().className, "EPSON_MATE_WEB");
    EXPECT_TRUE(b.inviati().empty());
}

TEST(EpsonWebDriver, SubtotalLimits) {
    // The percentage is written in hundredths with four digits: 99.99 becomes 9999 and fits, while
    // 100 would be 10000 and is refused with 310. A negative percentage is a surcharge and goes
    // out as 1025 without its sign. With neither value the plain subtotal 1086 is added.
    struct {
        Currency valore;
        float sconto;
        std::int32_t risultato;
        const char* aggiunto;
    } casi[] = {
        {{}, 99.99f, 0, "<directIO command=\"1026\" data=\"019999\" />"},
        {{}, -5, 0, "<directIO command=\"1025\" data=\"010500\" />"},
        {eur(2.5), 0, 0, "<directIO command=\"1024\" data=\"01000000250\" />"},
        {{}, 0, 0, "<directIO command=\"1086\" data=\"01000\" />"},
        {{}, 100, 310, ""},
        {{}, -100, 310, ""},
        {eur(-1), 0, 300, ""},
        {eur(10000000), 0, 310, ""},
    };
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    // Opening a receipt starts the document again from `kB`, so the rows do not pile up although
    // they share one driver. A refused row must leave exactly `kB` behind.
    for (const auto& c : casi) {
        std::int32_t n = 0;
        std::string lotteria;
        b.reg.InviaAperturaScontrino(n, lotteria);
        EXPECT_EQ(b.reg.InviaSubtotale(c.valore, c.sconto), c.risultato) << c.sconto;
        EXPECT_EQ(d.comandiDocumento(), kB + c.aggiunto) << c.sconto;
    }
}

// Values too large for their fields are refused before anything is added.
TEST(EpsonWebDriver, ValuesThatDoNotFitAreRefused) {
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    std::int32_t n = 0;
    std::string lotteria;
    b.reg.InviaAperturaScontrino(n, lotteria);
    // Ten million euro are 1000000000 cents, ten digits for a field of nine. The next two rows
    // exceed the quantity's seven digits and the department's two in the same way.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(10000000), 1, "X", {}, 0), 310);
    EXPECT_EQ(b.reg.InviaRiga(10000, eur(1), 1, "X", {}, 0), 310);
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 100, "X", {}, 0), 310);
    // Here the line itself is valid and its discount is not. The line must be refused together
    // with the discount; otherwise the total checked below would hold it.
    EXPECT_EQ(b.reg.InviaRiga(1, eur(1), 1, "X", eur(10000000), 0), 310);
    EXPECT_EQ(b.reg.BuonoMonouso(eur(10000000)), 310);
    // `InviaTotale` takes the amount and the ticket count by reference and can write to them,
    // hence the named variables. One hundred tickets need three digits where the printer's field
    // has two.
    Currency merce = eur(10000000);
    std::int16_t zero = 0, tickets = 100;
    EXPECT_EQ(b.reg.InviaTotale(merce, "CM", zero), 310);
    Currency ticket = eur(300);
    EXPECT_EQ(b.reg.InviaTotale(ticket, "TR", tickets), 310);
    EXPECT_EQ(b.reg.AnnullaDocumento({2024, 2, 3}, 10000, 1, {}, "", ""), 310);
    EXPECT_EQ(b.reg.InviaAperturaPraticaReso({2024, 2, 3}, 1, -1, "", ""), 310);
    EXPECT_EQ(d.InviaAperturaPraticaResoSpeciale({2024, 2, 3}, 10000, 1, "", ""), 310);
    // The total still being zero shows that no refused call was counted before its check failed.
    EXPECT_EQ(d.totaleDocumento(), Currency{});
    EXPECT_TRUE(b.inviati().empty());
}

TEST(EpsonWebDriver, PaymentThatMatchesNoRuleIsNotSupported) {
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    std::int32_t n = 0;
    // The code given at the opening is kept by the driver and does not appear in the document yet.
    std::string lotteria = "ABC123";
    b.reg.InviaAperturaScontrino(n, lotteria);
    b.reg.InviaRiga(1, eur(10), 1, "X", {}, 0);
    // Taken after the sale line, so the comparison below catches anything a refused payment might
    // add, the lottery command included.
    const std::string prima = d.comandiDocumento();
    struct {
        const char* tipo;
        std::int16_t numero;
    } casi[] = {{"", 0}, {"", -1}, {"XX", 0}};
    for (const auto& c : casi) {
        Currency importo = eur(5);
        std::int16_t numero = c.numero;
        EXPECT_EQ(b.reg.InviaTotale(importo, c.tipo, numero), 300) << c.tipo;
    }
    EXPECT_EQ(d.comandiDocumento(), prima);
    EXPECT_EQ(d.totaleDocumento(), eur(10));
    // The lottery code waits for the first payment that goes in.
    Currency resto;
    std::int16_t zero = 0;
    // An amount of zero asks for the whole open total, and the amount charged is written back to
    // the caller: `resto` comes back as 10. The lottery command goes in just ahead of this
    // payment.
    EXPECT_EQ(b.reg.InviaTotale(resto, "R", zero), 0);
    EXPECT_EQ(resto, eur(10));
    EXPECT_EQ(d.comandiDocumento(),
              prima + dio("1135", "01ABC123          0000") + tot("Pagam.Elettron.", "10,00", "2", "1", "2"));
}

TEST(EpsonWebDriver, ReferenceReturnTakesTheDocumentNumbers) {
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    // The facade's three-argument call does not fit this class.
    EXPECT_EQ(b.reg.InviaAperturaPraticaResoSpeciale({2024, 2, 3}, "REF", ""), 300);
    // Called on the driver itself, because this overload takes the closure and document numbers,
    // which the facade's shorter call does not pass. They are padded to four digits: 12 and 345
    // become "0012 0345".
    EXPECT_EQ(d.InviaAperturaPraticaResoSpeciale({2024, 2, 3}, 12, 345, "REF", "LOTT"), 0);
    EXPECT_EQ(d.comandiDocumento(),
              "<printerFiscalReceipt><printRecMessage Ope=\"1\" Text=\"REFUND 0012 0345 "
              "03022024\" Type=\"4\" Index=\"1\" Font=\"4\" />");
    // Turning RT mode off makes the RT operations answer 80. The check comes before any change to
    // the document or request to the printer, as the empty list at the end shows.
    b.tc.ctx.fModoRT = false;
    EXPECT_EQ(d.InviaAperturaPraticaResoSpeciale({2024, 2, 3}, 12, 345, "REF", ""), 80);
    EXPECT_EQ(d.AnnullaDocumentoSpeciale({2024, 2, 3}, "REF", ""), 80);
    EXPECT_EQ(d.BuonoMonouso(eur(1)), 80);
    EXPECT_EQ(d.StornoAcconto(eur(1)), 80);
    EXPECT_EQ(d.InviaRigaOmaggio(), 80);
    EXPECT_EQ(d.ScontoPagare(eur(1)), 80);
    // With the last argument left out these two calls answer 300, not 80: the shorter form is
    // unsupported whatever the RT mode.
    EXPECT_EQ(d.AnnullaDocumento({2024, 2, 3}, 1, 1, {}, ""), 300);
    EXPECT_EQ(d.InviaAperturaPraticaReso({2024, 2, 3}, 1, 1, ""), 300);
    EXPECT_TRUE(b.inviati().empty());
}

TEST(EpsonWebDriver, SettingsThatShapeTheXml) {
    // `aggiunto` is what the call adds behind the receipt's opening. An empty string means that
    // the setting suppresses the command, as with DISPLAYON=01.
    struct Caso {
        const char* ini;
        std::function<void(QuilmeraApi&)> chiamata;
        std::string aggiunto;
    } casi[] = {
        {"USE_1060_1061=01\r\n", [](QuilmeraApi& r) { r.InviaCodiceFiscale("RSSMRA80A01H501U"); },
         dio("1061", "01RSSMRA80A01H501U")},
        {"USE_1060_1061=1.0\r\n", [](QuilmeraApi& r) { r.InviaCodiceFiscale("01234567890"); },
         dio("1060", "0101234567890")},
        {"", [](QuilmeraApi& r) { r.InviaCodiceFiscale("01234567890"); },
         dio("1066", "01" + pad("C.F. / P. IVA: 01234567890", 32))},
        {"ECRTEXTLEN=10\r\n", [](QuilmeraApi& r) { r.InviaTesto("Arrivederci e grazie"); },
         dio("1066", "01Arrivederc")},
        {"CLEAN_CHARS_LEVEL=4\r\n", [](QuilmeraApi& r) { r.InviaTesto("Caff\xE8 & latte!"); },
         dio("1066", "01" + pad("Caffe   latte", 32))},
        {"BARCODEHEIGHT=80\r\nBARCODELEFT=7\r\n", [](QuilmeraApi& r) { r.InviaBarcodeEx("EAN8", 50, false, "1234"); },
         "<printBarCode operator=\"1\" position=\"7\" width=\"2\" height=\"80\" hRIPosition=\"0\" hRIFont=\"A\" "
         "codeType=\"EAN8\" code=\"1234\" />"},
        {"BARCODEHEIGHT=40\r\n", [](QuilmeraApi& r) { r.InviaBarcodeEx("CODE128", 50, true, "1234"); },
         "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"50\" hRIPosition=\"1\" hRIFont=\"A\" "
         "codeType=\"CODE128\" code=\"{C1234\" />"},
        {"", [](QuilmeraApi& r) { r.InviaBarcodeEx("code128", 50, true, "1234"); },
         "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"50\" hRIPosition=\"1\" hRIFont=\"A\" "
         "codeType=\"\" code=\"1234\" />"},
        {"", [](QuilmeraApi& r) { r.InviaBarcodeEx("UPCA", 50, true, "1234"); },
         "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"50\" hRIPosition=\"1\" hRIFont=\"A\" "
         "codeType=\"UPC-A\" code=\"1234\" />"},
        {"DISPLAYON=01\r\n", [](QuilmeraApi& r) { r.Display("A", "B", 3); }, ""},
        {"", [](QuilmeraApi& r) { r.Display("Pane & latte", "Totale 3,50", 3); }, disp("Pane e latte", "Totale 3,50")},
    };
    // A new bench for every row, because the settings are read once, when the driver is created.
    // In the barcode rows the taller height wins: 80 from the settings over 50 from the call, but
    // 50 over a configured 40. CODE128 gets the prefix {C, while "code128" is not recognised and
    // leaves `codeType` empty.
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.ini);
        Banco b(c.ini);
        EPSON_MATE_WEB& d = b.avvia();
        std::int32_t n = 0;
        std::string lotteria;
        b.reg.InviaAperturaScontrino(n, lotteria);
        c.chiamata(b.reg);
        EXPECT_EQ(d.comandiDocumento(), kB + c.aggiunto);
        EXPECT_TRUE(b.inviati().empty());
    }
}

TEST(EpsonWebDriver, Code25IsNotSupported) {
    Banco b;
    EPSON_MATE_WEB& d = b.avvia();
    b.reg.InviaAperturaScontrinoNF(0);
    // The refusal must come before anything is appended: the document still holds its bare
    // opening, so it can be continued and closed.
    EXPECT_EQ(b.reg.InviaBarcodeEx("CODE25", 50, true, "1234"), 300);
    EXPECT_EQ(d.comandiDocumento(), kBnf);
}

TEST(EpsonWebDriver, SaleLineAmounts) {
    // A positive `sconto` or `valore` lowers the line and a negative one raises it, so -10 percent
    // on 10 gives 11.00. When both are given the percentage counts and the amount is ignored: 2
    // off and 5 percent give 9.50.
    struct Caso {
        const char* nome;
        float qta;
        double prezzo;
        double valore;
        float sconto;
        double totale;
        double ultima;
    } casi[] = {
        {"plain", 2, 1.25, 0, 0, 2.50, 2.50},
        {"return line lowers the total", -1, 1.25, 0, 0, -1.25, -1.25},
        {"percentage discount", 1, 10, 0, 10, 9.00, 9.00},
        {"percentage surcharge", 1, 10, 0, -10, 11.00, 11.00},
        {"discount by amount", 1, 10, 1.5, 0, 8.50, 8.50},
        {"surcharge by amount", 1, 10, -1.5, 0, 11.50, 11.50},
        {"percentage wins", 1, 10, 2, 5, 9.50, 9.50},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Banco b;
        EPSON_MATE_WEB& d = b.avvia();
        std::int32_t n = 0;
        std::string lotteria;
        b.reg.InviaAperturaScontrino(n, lotteria);
        // `totaleDocumento` and `importoUltimaRiga` must both include the adjustment, and a
        // negative quantity makes both negative.
        EXPECT_EQ(b.reg.InviaRiga(c.qta, eur(c.prezzo), 3, "X", eur(c.valore), c.sconto), 0);
        EXPECT_EQ(d.totaleDocumento(), eur(c.totale));
        EXPECT_EQ(d.importoUltimaRiga(), eur(c.ultima));
    }
}

// Two non-fiscal documents each show their total on the preview at their first payment.
TEST(EpsonWebDriver, NonFiscalTotalOnThePreview) {
    Banco b;
    b.avvia();
    // The second round shows that the total and the mark for having printed it start afresh with
    // each document; a leftover would give 4,00 or no total line.
    for (int i = 0; i < 2; ++i) {
        b.reg.InviaAperturaScontrinoNF(0);
        b.reg.InviaRiga(1, eur(2), 1, "X", {}, 0);
        // The payments exceed the total of 2 on purpose: the preview must show the document's
        // total, not what was paid, and the second payment must not print it again.
        Currency tre = eur(3), uno = eur(1);
        std::int16_t zero = 0;
        b.reg.InviaTotale(tre, "C", zero);
        b.reg.InviaTotale(uno, "B", zero);
        EXPECT_EQ(b.reg.InviaChiusuraScontrinoNF(0), 0);
    }
    std::vector<std::string> righe;
    for (const PreviewLine& l : frmScontrinoDemo(b.tc.ctx).lines()) righe.push_back(l.plainText());
    const std::string totale = " TOTALE" + std::string(22, ' ') + "2,00";
    EXPECT_EQ(righe, (std::vector<std::string>{totale, " ", totale, " ", ""}));
    // The two posts are identical. In a non-fiscal document a payment is just a text line with its
    // name, here without an amount.
    EXPECT_EQ(b.inviati(), (std::vector<std::string>(2, kBnf + normal("X" + std::string(26, ' ') + " 2,00") +
                                                            normal("CONTANTE") + normal("BANCOMAT") + kEnf)));
}

// ---------------------------------------------------------------------------------------
// Whole receipt files

struct Caso {
    std::string nome;
    // Lines of the receipt file as the program reads them; the test converts them and adds the
    // line ends.
    std::vector<std::string> righe;  // UTF-8
    std::vector<std::string> inviati;
    // Result expected from the whole run. It is false as well when the operator ignores an error
    // and the receipt goes on without the refused line.
    bool esito = true;
    std::string msg = {};
    // Message boxes in the order they must appear, each with the operator's answer. The run has to
    // use up the whole list.
    std::vector<std::pair<std::string, int>> box = {};
    std::string ini = {};
    // Answers that differ from the bench's defaults. In the void case 2052 answers 01230007 and
    // 1070 answers 010345, and the state file then reads 00080345: the closure number is one more
    // than the 0007 received.
    std::vector<Regola> regole = {};
    std::optional<std::string> lastSco = std::nullopt;  // "<none>": no state file
    bool lastScoSuAnnullo = false;
    // Expected content of the query result file; left unset, the file is not looked at.
    std::optional<std::string> qry = std::nullopt;
};

// GoogleTest finds this function by its name and uses it to show a parameter in its messages.
// Without it a failing case would be listed as a dump of its bytes.
void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

// The driver writes "&" as "e" in descriptions, so this is the padded form of "Acqua & limone"
// from the first case.
const std::string kAcqua = pad("Acqua e limone", 32);

// Payments appear in the driver's own order, not the file's: ASSEGNI is sent before CONTANTE
// although it was written after it. Three tickets for 6 go out as 2,00 each with the count 03. A
// cash payment of 9.70 on 10 is completed by 0,30 with its own type, which does not happen after a
// card. Where a case expects two equal requests, the operator chose to retry and the same document
// was posted again.
const Caso kCasi[] = {
    {"SaleWithDiscountsAndEveryPayment",
     {"N,,LOTT1234",
      "R,2,1.25,Acqua & limone,R3",
      "R,1,10,PANE,R1,-10%",
      "R,1,10,VINO,R2,+1.5",
      "R,1,5,OLIO,R1,-1",
      "R,-1,1.25,RESO,R3",
      "S,-10%",
      "T,5,CONTANTE",
      "T,2,ASSEGNI",
      "T,3,CARTACREDITO",
      "T,1,BANCOMAT",
      "T,1,CREDITO",
      "T,1,CM",
      "T,1,CS",
      "T,1,CF",
      "T,1,SN",
      "T,6,TR,3",
      "T,2,T4",
      "T,0,T7",
      "-"},
     {kB + dio("1080", "01" + kAcqua + "0002000" + "000000125" + "03" + "1") + disp("Acqua e limone 2,5", kAcqua) +
      dio("1080", "01" + pad("PANE", 32) + "0001000" + "000001000" + "01" + "1") +
      dio("1083", "01" + pad("Sconto  10%", 32) + "000000100" + "0011") + disp("PANE           10", "Sconto  10%") +
      dio("1080", "01" + pad("VINO", 32) + "0001000" + "000001000" + "02" + "1") +
      dio("1083", "01" + pad("Magg. 1.5", 32) + "000000150" + "5011") + disp("VINO           10", "Magg. 1.5") +
      dio("1080", "01" + pad("OLIO", 32) + "0001000" + "000000500" + "01" + "1") +
      dio("1083", "01" + pad("Sconto 1", 32) + "000000100" + "0011") + disp("OLIO           5", "Sconto 1") +
      dio("1081", "01" + pad("RESO", 32) + "0001000" + "000000125" + "03" + "1") +
      disp("RESO           1,25", "RESO") + dio("1026", "011000") + dio("1135", "01LOTT1234        0000") +
      tot("Assegni", "2,00", "1", "0", "2") + tot("Pagam.Elettron.", "1,00", "2", "1", "2") +
      tot("Pagam.Elettron.", "3,00", "2", "1", "2") + tot("Non riscosso", "1,00", "2", "0", "1") +
      tot("Contante", "5,00", "0", "0", "2") +
      dio("1084", "01" + pad("NON RISCOSSO MERCE", 38) + "000000100" + "5011") +
      dio("1084", "01" + pad("NON RISCOSSO SERVIZI", 38) + "000000100" + "5021") +
      tot("Non risc. segue fatt.", "1,00", "5", "04", "1") + tot("Non riscosso SSN", "1,00", "5", "05", "1") +
      tot("Ticket restaurant", "2,00", "4", "03", "1") + tot("Ticket rest.", "2,00", "3", "0", "1") +
      tot("Contante", "1,75", "0", "0", "2") + kE},
     true,
     "",
     {},
     "",
     {},
     "00120345\r\n"},
    {"CreditAsGoodsNotCollected",
     {"N", "R,1,4,X,R1", "T,,CREDITO", "-"},
     {kB + dio("1080", "01" + pad("X", 32) + "0001000000000400011") + disp("X              4", "X") +
      "<printRecTotal operator=\"01\" description=\"Non riscosso\" amount=\"4,00\" Type=\"5\" index=\"01\" "
      "justification=\"1\" />" +
      kE},
     true,
     "",
     {},
     "CREDITO_AS_CM=1\r\nDISPLAYON=1\r\n"},
    {"CashRestBelowFiftyCents",
     {"N", "R,1,10,X,R1", "T,9.70,CONTANTE", "-"},
     {kB + dio("1080", "01" + pad("X", 32) + "0001000000001000011") + disp("X              10", "X") +
      tot("Contante", "9,70", "0", "0", "2") +
      "<printRecTotal operator=\"1\" description=\"Contante\" amount=\"0,30\" Type=\"0\" index=\"1\" "
      "justification=\"1\" />" +
      kE}},
    {"NoCashRestAfterACard",
     {"N", "R,1,10,X,R1", "T,9.70,BANCOMAT", "-"},
     {kB + dio("1080", "01" + pad("X", 32) + "0001000000001000011") + disp("X              10", "X") +
      tot("Pagam.Elettron.", "9,70", "2", "1", "2") + kE}},
    {"NonFiscalDocument",
     {"N,-", "R,3,1.50,PANE,R1", "R,1,2,LATTE,R1,-10%", "D,Grazie & arrivederci <3>", "§,1,Pane,Latte", "S",
      "B,EAN13,50,1,8001234567890", "B,QR,0,0,A&B", "T,10,CONTANTE", "T,1,T5", "-"},
     {kBnf + normal("n. 3 X 1,50") + normal(pad("PANE", 27) + " 4,50") + normal(pad("LATTE", 27) + " 2,00") +
      normal(pad("Sconto 10% ", 26) + "-0,20") + normal("Grazie e arrivederci 3") + disp("Pane", "Latte") + normal("") +
      normal("Subtotale       6,30") + normal("") +
      "<printBarCode operator=\"1\" position=\"10\" width=\"2\" height=\"50\" hRIPosition=\"1\" hRIFont=\"A\" "
      "codeType=\"EAN13\" code=\"8001234567890\" />"
      "<printBarCode operator=\"01\" qRCodeAlignment=\"1\" qRCodeSize =\"5\" qRCodeErrorCorrection=\"2\" "
      "codeType=\"91\" code=\"A&amp;B\" />" +
      normal("CONTANTE") + normal("TOTALE  5") + kEnf}},
    {"TextOnlyInsideADocument",
     {"D,testo", "N", "D,testo", "-"},
     {kB + dio("1066", "01" + pad("testo", 32)) + kE},
     true,
     "",
     {{"ERRORE DI SEQUENZA COMANDI!", IDOK}}},
    {"TaxCode",
     {"N", "P,RSSMRA80A01H501U", "-"},
     {kB + dio("1066", "01" + pad("C.F. / P. IVA: RSSMRA80A01H501U", 32)) + kE}},
    {"OversizedLineIsRefused",
     {"N", "R,1,10000000,X,R1", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + disp("ACQUA          2,5", "ACQUA") +
      tot("Contante", "2,50", "0", "0", "2") + kE},
     // The operator lets the receipt go on without the line: it is not confirmed whole.
     false,
     "Valori non validi",
     {{"Valori non validi", IDIGNORE}}},
    // More tickets than the printer counts: the document is never posted, so nothing of the
    // receipt reaches the printer and nothing is left open there.
    {"TooManyTicketsFailTheReceiptUnposted",
     {"N", "R,1,2.50,ACQUA,R1", "T,2.50,TR,100", "-"},
     {},
     false,
     "Valori non validi",
     {{"Valori non validi", IDOK}}},
    {"RtAdjustments",
     {"N", "R,1,10,X,R1,-1", "O", "U,5", "V,5", "Q,0.78", "T,,CONTANTE", "-"},
     {kB + dio("1080", "01" + pad("X", 32) + "0001000000001000011") +
      dio("1083", "01" + pad("Sconto 1", 32) + "0000001000011") + disp("X              10", "Sconto 1") +
      dio("1090", "01" + std::string(38, ' ') + "000000900" + "01" + "01" + "1") +
      dio("1090", "01" + std::string(38, ' ') + "000000500" + "02" + "01" + "1") +
      dio("1090", "01" + std::string(38, ' ') + "000000500" + "00" + "01" + "1") +
      "<printRecTotal operator=\"1\" description=\"Buono multiuso\" amount=\"0,78\" Type=\"6\" index=\"01\" "
      "justification=\"2\" />" +
      tot("Contante", "3,22", "0", "0", "2") + kE}},

    // Voids and returns.
    {"VoidOfThisPrintersDocument",
     {"*,03/02/2024,345,12", "N", "R,1,2.50,ACQUA,R1", "-"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" timeout=\"10000\" />"),
      command(dio("2052", "01")), "<printerCommand><directIO command=\"1070\" data=\"01\"/></printerCommand>"},
     true,
     "",
     {},
     "",
     {{"2052", {WebReply::data("01230007")}}, {"1070", {WebReply::data("010345")}}},
     "00080345\r\n",
     true},
    {"VoidWithoutTheNumbers",
     {"*,03/02/2024,345,12"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" timeout=\"10000\" />"),
      command(dio("2052", "01")), "<printerCommand><directIO command=\"1070\" data=\"01\"/></printerCommand>"},
     true,
     "",
     {},
     "",
     {{"2052", {WebReply::fail("X")}}, {"1070", {WebReply::fail("X")}}},
     "00000000\r\n",
     true},
    {"VoidOfAnotherPrintersDocument",
     {"*,03/02/2024,345,12,,99MEY000001"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 99MEY000001\" timeout=\"10000\" />")},
     true,
     "",
     {},
     "",
     {},
     "<none>",
     true},
    // The receipt prepared after the void is a new fiscal one: nothing of the non-fiscal
    // document before it (its kind, its unpaid total) carries over.
    {"VoidOfAnotherPrintersDocumentAfterANonFiscalOne",
     {"N,-", "R,1,4,X,R1", "-", "*,03/02/2024,345,12,,99MEY000001", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kBnf + normal("X" + std::string(26, ' ') + " 4,00") + kEnf,
      command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 99MEY000001\" timeout=\"10000\" />"),
      command(disp("ACQUA          2,5", "ACQUA")),
      kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + tot("Contante", "2,50", "0", "0", "2") + kE}},
    // The text lines after the void go into the receipt it prepared, as its sale lines do.
    {"TextAfterAVoidOfAnotherPrintersDocument",
     {"*,03/02/2024,345,12,,99MEY000001", "R,1,2.50,ACQUA,R1", "D,Grazie", "T,,CONTANTE", "-"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 99MEY000001\" timeout=\"10000\" />"),
      command(disp("ACQUA          2,5", "ACQUA")),
      kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + dio("1066", "01" + pad("Grazie", 32)) +
          tot("Contante", "2,50", "0", "0", "2") + kE}},
    {"VoidOfThisPrinterNamed",
     {"*,03/02/2024,345,12,,77XAB123456", "X"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" timeout=\"10000\" />")},
     true,
     "",
     {},
     "",
     {{"1078", {WebReply::data("51")}}}},
    {"VoidNamedBelowTheMark",
     {"*,03/02/2024,345,12,,77XAB123456", "X"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" timeout=\"10000\" />"),
      command("<openDrawer operator=\"01\" />")},
     true,
     "",
     {},
     "",
     {{"1078", {WebReply::data("50")}}}},
    {"VoidRefused",
     {"*,03/02/2024,345,12"},
     {command("<directIO command=\"1078\" data=\"0140001VOID 0012 0345 03022024 77XAB123456\" timeout=\"10000\" />")},
     false,
     "ERRORE GENERICO!",
     {{"ERRORE GENERICO!", IDOK}},
     "",
     {{"1078", {WebReply::fail("X")}}}},
    {"SpecialVoid",
     {"*,03/02/2024,REF-1", "R,1,2.50,ACQUA,R1", "D,Nota", "T,2.50,CONTANTE", "-"},
     {"<printerFiscalReceipt><directIO command=\"1078\" data=\"0140001VOID 0000 0000 03022024 REF-1      \" "
      "timeout=\"10000\" />"
      "<printRecRefund operator=\"1\" justification=\"1\" department=\"1\" unitPrice=\"2,50\" quantity=\"1,000\" "
      "description=\"ACQUA\"/>" +
      dio("1066", "01" + pad("Nota", 32)) + kZeroCash + kE},
     true,
     "",
     {},
     "",
     {},
     "00120345\r\n"},
    {"ReturnInRtMode",
     {"/,03/02/2024,345,12,,ABCDEFGH", "R,2,1.25,Acqua,R3", "T,2.50,CONTANTE", "-"},
     {"<printerFiscalReceipt><printRecMessage  operator=\"1\" messageType=\"4\" "
      "message=\"REFUND 0012 0345 03022024 77XAB123456\" font=\"1\" index=\"1\" />"
      "<printRecRefund operator=\"1\" justification=\"1\" department=\"3\" unitPrice=\"1,25\" quantity=\"2,000\" "
      "description=\"Acqua\"/>" +
      dio("1135", "01ABCDEFGH        0000") + kZeroCash + kE},
     true,
     "",
     {},
     "",
     {},
     "00120345\r\n"},
    {"ReferenceReturnIsNotSupported",
     {"/,03/02/2024,REF"},
     {},
     false,
     "Funzione non supportata",
     {{"Funzione non supportata", IDOK}}},

    // Reports and the rest.
    {"Reports",
     {"C", "A", "M", "2", "X", "Y", "§,1,Pane & latte,\"Totale 3,50\"", "^,Grazie", "I", "RIGA 1"},
     {"<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura fiscale\" /><printZReport operator=\"1\" />"
      "</printerFiscalReport>",
      "<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura non fiscale\" /><printXReport operator=\"1\" />"
      "</printerFiscalReport>",
      command(dio("2003", "01")), command("<printDuplicateReceipt operator=\"01\" />"),
      command("<openDrawer operator=\"01\" />"), command("<clearText operator=\"01\" />"),
      command(disp("Pane e latte", "Totale 3,50"))}},
    {"DisplayOff", {"§,1,A,B", "Y", "X"}, {command("<openDrawer operator=\"01\" />")}, true, "", {}, "DISPLAYON=0\r\n"},
    {"ClosureAnsweredWithoutAnswerCounts",
     {"C"},
     {"<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura fiscale\" /><printZReport operator=\"1\" />"
      "</printerFiscalReport>"},
     true,
     "",
     {},
     "NOERRONFISCLOSE=1\r\n",
     {{"printZReport", {WebReply::fail("FP_NO_ANSWER")}}}},
    {"ClosureFailsWithoutTheSetting",
     {"C"},
     {"<printerFiscalReport><displayText operator=\"1\" data=\"Chiusura fiscale\" /><printZReport operator=\"1\" />"
      "</printerFiscalReport>"},
     false,
     "ERRORE GENERICO!",
     {{"ERRORE GENERICO!", IDOK}},
     "",
     {{"printZReport", {WebReply::fail("FP_NO_ANSWER")}}}},
    {"JournalIsNotSupported",
     {"@,0", "X"},
     {command("<openDrawer operator=\"01\" />")},
     true,
     "",
     {{"Funzione non supportata", IDOK}}},
    {"Code25IsNotSupported",
     {"N,-", "B,CODE25,50,1,1234", "-"},
     {kBnf + kEnf},
     true,
     "",
     {{"Funzione non supportata", IDOK}}},
    {"Queries",
     {"?,MAT,LASTSCO,lastsco"},
     {},
     true,
     "",
     {},
     "",
     {},
     std::nullopt,
     false,
     "MAT: ERR ERR NOT_SUPPORTED\r\nNUM: ERR NOT_SUPPORTED\r\nTOT: ERR NOT_SUPPORTED\r\nlastsco: ERR "
     "NOT_SUPPORTED\r\n\r\n"},

    // A retried close posts the same document again, once complete.
    {"RetryAfterATimedOutClose",
     {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     std::vector<std::string>(2, kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") +
                                     disp("ACQUA          2,5", "ACQUA") + tot("Contante", "2,50", "0", "0", "2") + kE),
     true,
     "",
     {{"ERRORE DI TIMEOUT!", IDRETRY}},
     "TIMEOUT=1\r\n",
     {{kDoc, {WebReply::silence(), kNumbers}}},
     "00120345\r\n"},
    {"NonFiscalRetryAfterATimedOutClose",
     {"N,-", "D,riga", "-"},
     std::vector<std::string>(2, kBnf + normal("riga") + kEnf),
     true,
     "",
     {{"ERRORE DI TIMEOUT!", IDRETRY}},
     "TIMEOUT=1\r\n",
     {{"<printerNonFiscal>", {WebReply::silence(), WebReply::ok()}}}},
    // Once posted, a document is gone: what follows with no document open answers 20 and
    // posts nothing, never the last receipt again.
    {"ReferenceReturnAfterAReceiptPostsNothingAgain",
     {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-", "/,03/02/2024,REF", "R,1,2,X,R1", "T,2,CONTANTE", "-"},
     {kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + disp("ACQUA          2,5", "ACQUA") +
      tot("Contante", "2,50", "0", "0", "2") + kE},
     false,
     "Funzione non supportata",
     {{"Funzione non supportata", IDOK}},
     "",
     {},
     "00120345\r\n"},
    {"DisplayTextAndCloseAfterAReceiptPostOnlyTheDisplay",
     {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-", "§,1,Ciao", "D,testo", "-"},
     {kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + disp("ACQUA          2,5", "ACQUA") +
          tot("Contante", "2,50", "0", "0", "2") + kE,
      command(disp("Ciao", ""))},
     false,
     "ERRORE DI SEQUENZA COMANDI!",
     // The text goes on; the payment of the file's close line fails the receipt.
     {{"ERRORE DI SEQUENZA COMANDI!", IDOK},
      {"ERRORE DI SEQUENZA COMANDI!", IDOK}}},
    // A failed close whose error is ignored is over: its document is not posted again.
    {"IgnoredTimedOutCloseIsNotPostedAgain",
     {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-", "R,1,1,X,R1", "-"},
     {kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + disp("ACQUA          2,5", "ACQUA") +
      tot("Contante", "2,50", "0", "0", "2") + kE},
     false,
     "ERRORE DI SEQUENZA COMANDI!",
     {{"ERRORE DI TIMEOUT!", IDIGNORE},
      {"ERRORE DI SEQUENZA COMANDI!", IDOK}},
     "TIMEOUT=1\r\n",
     {{kDoc, {WebReply::silence()}}},
     "<none>"},
    {"RefusedCloseWritesNoState",
     {"N", "R,1,2.50,ACQUA,R1", "-"},
     {kB + dio("1080", "01" + pad("ACQUA", 32) + "0001000000000250011") + disp("ACQUA          2,5", "ACQUA") + kE},
     false,
     "ERRORE GENERICO!",
     {{"ERRORE GENERICO!", IDOK}},
     "",
     {{kDoc, {WebReply::fail("EPTR")}}},
     "<none>"},
};

// A close that failed for good (the operator gave up) leaves nothing for the next receipt
// file to post: even a close reached with the display off, without any other request.
TEST(EpsonWebDriver, AFailedCloseIsNotPostedByTheNextReceipt) {
    // The first close is never answered, and a second one would get the receipt numbers, so a
    // document wrongly posted again would succeed and show up in the count.
    Banco b("TIMEOUT=1\r\nDISPLAYON=0\r\n", {{kDoc, {WebReply::silence(), kNumbers}}});
    b.avvia();
    // Runs one receipt file from start to end on the same driver, so what the first file leaves
    // behind is still there for the second.
    auto esegui = [&](const std::string& file) {
        b.tc.writeReceipt(file);
        b.tc.openReceipt();
        return EseguiScontrino(b.tc.ctx);
    };
    // Boxes must be queued before the run that shows them. IDABORT is the operator giving up,
    // unlike IDRETRY, which posts the document again.
    b.tc.ui.expect(cp("ERRORE DI TIMEOUT!"), IDABORT);
    EXPECT_FALSE(esegui("N\r\nR,1,2.50,ACQUA,R1\r\nT,,CONTANTE\r\n-\r\n"));
    ASSERT_EQ(b.inviati().size(), 1u);

    // The close of nothing is not done either, and says so.
    b.tc.ui.expect(cp("ERRORE DI SEQUENZA COMANDI!"), IDOK);
    EXPECT_FALSE(esegui(cp("§,1,Ciao\r\n-\r\n")));
    // With the display off the text makes no request either, so a second entry could only come
    // from the close.
    EXPECT_EQ(b.inviati().size(), 1u) << "nothing more was posted";
    EXPECT_TRUE(b.tc.ui.allAnswered());
}

// The web printer takes the whole receipt in one request at its close: every way its answer
// can go wrong fails the receipt, with the code the printer's tables give it. A wait that ends
// without a whole HTTP answer is a time-out, whatever came in its place (nothing, the start of
// one, text no HTTP answer starts with); a connection that fails is a failed request; a flood,
// which the tables do not name, keeps the code every family gives it. A request has a
// connection of its own, which carries its answer and nothing else, so no answer to another
// request can come in its place (the table has no foreign row).
TEST(EpsonWebDriver, AnAnswerThatGoesWrongFailsTheReceipt) {
    using test::Fault;
    // Five of the seven faults end in a time-out or a failed request, 60 or 1, which differ in
    // whether the connection itself broke off or the wait ran out; the flood keeps its own 10, and
    // the printer's refusal is 1 too.
    const std::pair<Fault, std::int32_t> codici[] = {
        {Fault::Missing, 60}, {Fault::Late, 60},   {Fault::Noise, 60},
        {Fault::Cut, 60},     {Fault::Closed, 1}, {Fault::Flood, 10},
        // The printer's own refusal, a negative answer, as quilmera2-sim gives it by hand.
        {Fault::Refuse, 1},
    };
    for (const auto& [fault, codice] : codici) {
        SCOPED_TRACE(test::faultName(fault));
        // The expected message is looked up from the code with the shared helper, so the table
        // needs no texts of its own.
        const std::string messaggio = test::outcomeOf(test::answerTo(fault), codice).message;
        // The service reads what has come every tenth of a second: a flood is given the time
        // to pass the longest answer however slowly a busy machine lets the printer write it,
        // so that only its length ends it.
        Banco b(fault == Fault::Flood ? "TIMEOUT=30\r\nDISPLAYON=0\r\n" : "TIMEOUT=1\r\nDISPLAYON=0\r\n");
        b.avvia();
        // No box answers are queued in this test; the outcome is read from `MsgRisultato` instead.
        b.tc.ctx.cfg.CfgSilent = true;
        // The late answer has to be measured on the test clock, which the driver's time-out also
        // follows. On real time the two could pass each other.
        b.sim.faults.useClock(b.tc.clock);
        b.sim.faults.setLate(std::chrono::milliseconds(test::kLateMs));
        // 8 shifted left by 20 is 8388608 bytes, where the simulator stops a flood that the driver
        // has not cut short.
        b.sim.faults.setFloodLimit(std::size_t{8} << 20);
        // Armed after `avvia` and tied to the fiscal document, so the creation queries are
        // answered normally and the fault meets the close.
        b.sim.faults.arm(fault, kDoc);
        b.tc.writeReceipt("N\r\nR,1,2.50,ACQUA,R1\r\nT,,CONTANTE\r\n-\r\n");
        b.tc.openReceipt();
        EXPECT_FALSE(EseguiScontrino(b.tc.ctx));
        EXPECT_EQ(b.tc.ctx.MsgRisultato, messaggio);  // the close posts the receipt
        // Shows that the failure came from the armed fault. A receipt that failed earlier for
        // another reason would pass the checks above this one more easily.
        EXPECT_TRUE(b.sim.faults.fired());
        EXPECT_EQ(b.inviati().size(), 1u) << "the receipt was posted once";
    }
}

class EpsonWebReceipt : public ::testing::TestWithParam<Caso> {};

TEST_P(EpsonWebReceipt, PostsExactlyThis) {
    const Caso& c = GetParam();
    Banco b(c.ini, c.regole);
    b.avvia();
    // The expected XML assumes RT mode, which creation turns on from the simulator's answer. Going
    // on without it would produce a long list of misleading differences.
    ASSERT_TRUE(b.tc.ctx.fModoRT);
    // Set after creation and before the run; the void cases use it to have the state file written
    // when a document is voided.
    b.tc.ctx.cfg.CfgWrStatoRTOnVoid = c.lastScoSuAnnullo;
    // The tables are in UTF-8 and the program's texts are not, so boxes and receipt lines pass
    // through `cp`, and the final message comes back through `toUtf8`.
    for (const auto& [testo, risposta] : c.box) b.tc.ui.expect(cp(testo), risposta);
    std::string file;
    for (const std::string& riga : c.righe) file += cp(riga) + "\r\n";
    b.tc.writeReceipt(file);
    b.tc.openReceipt();

    EXPECT_EQ(EseguiScontrino(b.tc.ctx), c.esito);
    EXPECT_EQ(b.inviati(), c.inviati);
    EXPECT_EQ(toUtf8(b.tc.ctx.MsgRisultato), c.msg);
    if (c.lastSco) {
        EXPECT_EQ(b.lastSco(), *c.lastSco);
    }
    // A box that was expected and never shown fails the case here, even when the requests and the
    // result are right.
    EXPECT_TRUE(b.tc.ui.allAnswered());
    if (c.qry) {
        EXPECT_EQ(b.tc.tmp.read("exchange/QRYRES1.txt"), *c.qry);
    }
}

// The case name becomes part of the test name, so GoogleTest requires it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(File, EpsonWebReceipt, ::testing::ValuesIn(kCasi),
                         [](const auto& info) { return info.param.nome; });

// ---------------------------------------------------------------------------------------
// Client text in the XML

// ---------------------------------------------------------------------------------------
// Round trip: the document the printer receives, read as XML, holds every sale and refund
// line in its own element, with the description, quantity, price and department the line
// was given, for generated descriptions and for numbers inside and outside each field's
// range; or the line is refused with 310 and the document does not change.

struct Elemento {
    std::string nome;
    // Values as a reader of the XML would see them, with the entities already turned back into
    // characters.
    std::map<std::string, std::string> attributi;
};

std::string unescaped(std::string s) {
    // "&amp;" has to come last: decoded first, "&amp;lt;" would turn into "&lt;" and then into
    // "<". The search goes on one character behind each replacement, so a restored "&" is not read
    // again as the start of an entity.
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::string(from).size(), to);
    return s;
}

// The elements of a posted document, in order; fails the test when anything but tags is
// found between them (a text that left its attribute).
std::vector<Elemento> elementi(const std::string& xml) {
    // Groups are the closing slash, the name, the attributes and the self-closing slash. Attribute
    // values may not contain quotes or angle brackets, so a description that was not escaped
    // breaks the match and shows up as text between elements.
    static const std::regex tag(R"(<(/?)([A-Za-z]+)((?:\s+[A-Za-z]+\s*=\s*"[^"<>]*")*)\s*(/?)>)");
    // The pattern contains a parenthesis followed by a quote, which would end a plain raw string;
    // the delimiter `re` prevents that.
    static const std::regex attr(R"re(([A-Za-z]+)\s*=\s*"([^"]*)")re");
    std::vector<Elemento> out;
    std::size_t pos = 0;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        // Each tag must start exactly where the one before it ended. A gap means the expression
        // skipped something that is not a tag.
        EXPECT_EQ(static_cast<std::size_t>(it->position()), pos) << "text between elements: " << xml.substr(pos);
        pos = static_cast<std::size_t>(it->position() + it->length());
        // Closing tags are recorded too, with the same name and no attributes, so a caller that
        // counts elements has to expect both.
        Elemento e{(*it)[2], {}};
        const std::string a = (*it)[3];
        for (auto m = std::sregex_iterator(a.begin(), a.end(), attr); m != std::sregex_iterator(); ++m)
            e.attributi[(*m)[1]] = unescaped((*m)[2]);
        out.push_back(e);
    }
    // The loop checks the gap before a tag, which leaves the rest after the last one to this line.
    // It also catches a text with no tag at all.
    EXPECT_EQ(pos, xml.size()) << "text after the last element: " << xml.substr(pos);
    return out;
}

// "1,25" or "-2,000" as a number.
double decimale(std::string s) {
    // `std::stod` expects a point in the default locale and would stop at the comma, reading
    // "1,25" as 1.
    std::replace(s.begin(), s.end(), ',', '.');
    return std::stod(s);
}

TEST(EpsonWebRoundTrip, SaleAndRefundLinesReadBackFromThePostedXml) {
    // Mixes plain characters with the ones XML reserves, two control bytes and a byte above 0x7F.
    const std::string alphabet = std::string("AZaz09 /&<>\"'%") + '\x03' + '\r' + "\xE8";
    // The fixed seed gives the same descriptions in every run, so a failure can be repeated.
    std::mt19937 gen(30);
    std::vector<std::string> testi = {"Pane", "2 PANINI", "</printerFiscalReceipt>", "a\"b&c"};
    for (int i = 0; i < 10; ++i) {
        std::string t;
        // Lengths run from 0 to 39, which covers the empty description and those longer than the
        // 32 characters of the field.
        const int n = static_cast<int>(gen() % 40);
        for (int k = 0; k < n; ++k) t += alphabet[gen() % alphabet.size()];
        testi.push_back(t);
    }
    // `entra` says whether the numbers fit. The largest that do are 9999.999 pieces (9999999
    // thousandths), 9999999.99 euro (999999999 cents) and department 99; one step beyond any of
    // them must be refused, as must negative values and infinity.
    struct Numeri {
        float qta;
        double prezzo;
        std::int16_t reparto;
        bool entra;
    } numeri[] = {
        {1, 1.25, 3, true},     {2.5f, 9999999.99, 12, true}, {9999.999f, 0.01, 99, true},
        {10000, 1, 1, false},   {1, 10000000, 1, false},      {1, -1, 1, false},
        {1, 1, 100, false},     {1, 1, -1, false},            {std::numeric_limits<float>::infinity(), 1, 1, false},
    };
    const DateTime data{2024, 2, 3};
    for (const bool reso : {false, true}) {
        Banco b("CLEAN_CHARS_LEVEL=0\r\n");
        b.avvia();
        for (const std::string& testo : testi) {
            for (const Numeri& n : numeri) {
                SCOPED_TRACE(std::string(reso ? "refund " : "sale ") + "[" + testo + "] " + std::to_string(n.qta) +
                             " " + std::to_string(n.prezzo) + " R" + std::to_string(n.reparto));
                std::int32_t numero = 0;
                std::string lotteria;
                if (reso) {
                    // A document voided by reference takes its lines as refunds, with named
                    // attributes, while a normal receipt packs them into the fixed record of 1080.
                    ASSERT_EQ(b.reg.AnnullaDocumentoSpeciale(data, "REF", ""), 0);
                } else {
                    b.reg.InviaAperturaScontrino(numero, lotteria);
                }
                // The document with its opening and no line yet; a refused line has to leave it
                // exactly so.
                const std::string prima = b.driver().comandiDocumento();
                const std::int32_t r = b.reg.InviaRiga(n.qta, eur(n.prezzo), n.reparto, testo, {}, 0);
                if (!n.entra) {
                    EXPECT_EQ(r, 310);
                    EXPECT_EQ(b.driver().comandiDocumento(), prima);
                    // The document stays open here. The next round opens a new one, which replaces
                    // it.
                    continue;
                }
                ASSERT_EQ(r, 0);
                // Called for its wait: requests still on their way must arrive before the list is
                // cleared, or they would be mixed with the close.
                b.inviati();
                b.sim.clear();
                ASSERT_EQ(b.reg.InviaChiusuraScontrino(0), 0);
                const std::vector<std::string> inviati = b.inviati();
                ASSERT_FALSE(inviati.empty());
                std::vector<Elemento> righe;
                // The close is the last request. Among its elements just the line itself is kept:
                // a refund, or a record of 1080 for a sale or 1081 for a return.
                for (const Elemento& e : elementi(inviati.back()))
                    if (e.nome == "printRecRefund" ||
                        (e.nome == "directIO" && (e.attributi.at("command") == "1080" || e.attributi.at("command") == "1081")))
                        righe.push_back(e);
                // Exactly one line was sent. A description such as "</printerFiscalReceipt>" must
                // not have made a second element or hidden the first.
                ASSERT_EQ(righe.size(), 1u) << inviati.back();
                const auto& a = righe[0].attributi;
                if (reso) {
                    EXPECT_EQ(a.at("department"), std::to_string(n.reparto));
                    // The tolerance is half of the last printed digit, half a cent here and half a
                    // thousandth for the quantity, so rounding passes and a wrong digit does not.
                    EXPECT_NEAR(decimale(a.at("unitPrice")), n.prezzo, 0.005);
                    EXPECT_NEAR(decimale(a.at("quantity")), n.qta, 0.0005);
                    // The cast matters where `char` is signed: 0xE8 would be negative and count as
                    // a control byte.
                    for (char c : a.at("description")) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20);
                    continue;
                }
                // Operator, description (32), quantity (7), price (9), department (2), "1".
                const std::string& d = a.at("data");
                // The parts add up to 53 characters. The offsets below depend on this length, so
                // the test stops here when it is wrong.
                ASSERT_EQ(d.size(), 2u + 32 + 7 + 9 + 2 + 1) << d;
                for (char c : d) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20);
                // Only descriptions made of plain letters, digits and blanks are compared in full,
                // since others may be altered on their way. Trimming comes before the padding to
                // 32.
                if (testo.find_first_not_of("AZaz09 ") == std::string::npos) {
                    EXPECT_EQ(d.substr(2, 32), fitted(trim(testo), 32));
                }
                // The fields follow one another: quantity from 34, price from 41, department from
                // 50. For 2.5 pieces the seven digits are 0002500.
                EXPECT_EQ(std::stoll(d.substr(34, 7)), std::llround(n.qta * 1000.0));
                EXPECT_EQ(std::stoll(d.substr(41, 9)), std::llround(n.prezzo * 100));
                EXPECT_EQ(std::stoi(d.substr(50, 2)), n.reparto);
                EXPECT_EQ(d.substr(52), "1");
            }
        }
    }
}

// Every kind of receipt text against the bytes an XML request cannot carry, at cleaning
// level 0: a printed text goes into the request with a blank for each control byte, in the
// same elements; a code that must reach the printer exactly is refused with 310 and neither
// the document nor the printer hears of it.
TEST(EpsonWebTextGuard, NoReceiptTextBreaksTheXml) {
    struct Kind {
        const char* name;
        // True for codes that must arrive unaltered, which are refused; false for printed texts,
        // where a blank takes the place of the control byte.
        bool refused;
        std::string ini;
        // Brings the driver to the state the call needs, for example an open receipt. Its requests
        // are cleared before the call is judged.
        std::function<void(QuilmeraApi&)> before;
        std::function<std::int32_t(QuilmeraApi&, const std::string&)> call;
    };
    auto openReceipt = [](QuilmeraApi& r) {
        std::int32_t n = 0;
        std::string nessuna;
        r.InviaAperturaScontrino(n, nessuna);
    };
    auto openNonFiscal = [](QuilmeraApi& r) { r.InviaAperturaScontrinoNF(0); };
    auto nothing = [](QuilmeraApi&) {};
    // The lambdas that need the date capture it by reference, so it has to outlive the table
    // below.
    const DateTime data{2024, 2, 3};
    const Kind kinds[] = {
        {"sale description", false, "", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaRiga(2, eur(1.5), 1, t, {}, 10); }},
        {"sale description, non-fiscal", false, "", openNonFiscal,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaRiga(1, eur(1.5), 1, t, {}, 0); }},
        {"return line", false, "", [&](QuilmeraApi& r) { r.AnnullaDocumentoSpeciale(data, "REF", ""); },
         [](QuilmeraApi& r, const std::string& t) { return r.InviaRiga(1, eur(1.5), 1, t, {}, 0); }},
        {"text line", false, "", openReceipt, [](QuilmeraApi& r, const std::string& t) { return r.InviaTesto(t); }},
        {"text line, non-fiscal", false, "", openNonFiscal,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaTesto(t); }},
        {"display", false, "", nothing, [](QuilmeraApi& r, const std::string& t) { return r.Display(t, t, 3); }},
        {"display in a document", false, "", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.Display(t, "", 3); }},
        {"tax code", true, "USE_1060_1061=1\r\n", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaCodiceFiscale(t); }},
        {"tax code as a text", true, "", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaCodiceFiscale(t); }},
        {"lottery code", true, "", nothing,
         [](QuilmeraApi& r, const std::string& t) {
             std::int32_t n = 0;
             std::string codice = t;
             return r.InviaAperturaScontrino(n, codice);
         }},
        {"barcode", true, "", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaBarcodeEx("CODE128", 50, true, t); }},
        {"QR code", true, "", openReceipt,
         [](QuilmeraApi& r, const std::string& t) { return r.InviaBarcodeEx("QR", 0, false, t); }},
        {"void reference", true, "", nothing,
         [&](QuilmeraApi& r, const std::string& t) { return r.AnnullaDocumentoSpeciale(data, t, ""); }},
        {"void serial number", true, "", nothing,
         [&](QuilmeraApi& r, const std::string& t) { return r.AnnullaDocumento(data, 345, 12, {}, t, ""); }},
        {"return lottery code", true, "", nothing,
         [&](QuilmeraApi& r, const std::string& t) { return r.InviaAperturaPraticaReso(data, 345, 12, "", t); }},
    };
    // The NUL is built with a length because a plain "\0" literal would end at once and give an
    // empty string. The last entry joins a control byte with a closing tag, so blanking and
    // escaping are tested together.
    const std::string delimiters[] = {std::string(1, '\0'), "\x02", "\x03", "\x1B", "\x7F", "\r\n", "\t",
                                      "\x03</printerFiscalReceipt>"};
    // Replaces byte for byte, so the length stays the same and "\r\n" becomes two blanks.
    auto blanked = [](std::string t) {
        for (char& c : t)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\x7F') c = ' ';
        return t;
    };
    // What the driver made of the call: the document it holds and every request it posted.
    auto outcome = [](Banco& b, std::int32_t r) {
        // Joins result, held document and posted requests into one string, so a single comparison
        // covers them. The call is made as an argument and has therefore finished before the
        // document is read here.
        std::string all = std::to_string(r) + "|" + b.driver().comandiDocumento();
        for (const std::string& x : b.inviati()) all += "|" + x;
        return all;
    };
    for (const Kind& k : kinds) {
        for (const std::string& d : delimiters) {
            SCOPED_TRACE(std::string(k.name) + " with byte " + std::to_string(static_cast<unsigned char>(d[0])));
            // The byte sits in the middle of the text, where trimming the ends cannot remove it
            // unnoticed.
            const std::string text = "AB12" + d + "CD34";
            // Cleaning is switched off so that the driver's own guard is tested, and the display
            // is on so that texts for it do go out.
            const std::string ini = "CLEAN_CHARS_LEVEL=0\r\nDISPLAYON=1\r\n" + k.ini;
            // A new bench for each pair of kind and byte, so no document or stored code from one
            // pair can affect another.
            Banco hostile(ini);
            hostile.avvia();
            k.before(hostile.reg);
            hostile.inviati();
            hostile.sim.clear();
            // Read after the preparation and before the call, as the state a refusal must
            // preserve.
            const std::string before = hostile.driver().comandiDocumento();
            const std::string got = outcome(hostile, k.call(hostile.reg, text));
            // CR and LF are let through by this check; one that came from the text would still
            // show in the comparison with the blanked run below.
            for (char c : got) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\r' && c != '\n');
            if (k.refused) {
                // Nothing may follow the document in the string: a posted request would have added
                // another "|" with its text.
                EXPECT_EQ(got, "310|" + before);
                continue;
            }
            // A second driver gets the same preparation and a text whose control bytes are already
            // blanks. Equal outcomes show that the guard does just this replacement and leaves the
            // other characters and elements as they would be anyway.
            Banco plain(ini);
            plain.avvia();
            k.before(plain.reg);
            plain.inviati();
            plain.sim.clear();
            EXPECT_EQ(got, outcome(plain, k.call(plain.reg, blanked(text))));
        }
    }
}

}  // namespace
}  // namespace q2
