#include "core/result_codes.h"

#include <sstream>

#include "core/numbers.h"

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "support/nobody_at_server.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;

const char* const kAbort = "L'utente abortisce l'operazione";
const char* const kRetry = "L'utente riprova";
const char* const kIgnore = "L'utente ignora l'errore e prosegue con l'operazione";
const char* const kSilentAbort = "Modalità silenziosa: operazione interrotta";
const char* const kChiusura = "Per poter eseguire il comando è necessario prima eseguire una chusura fiscale";

std::vector<std::string> logLines(const TestContext& t) {
    std::vector<std::string> out;
    std::string text = t.logText();
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        out.push_back(toUtf8(text.substr(at, end - at)));
        at = end + 2;
    }
    return out;
}

struct ResultCodesTest : ::testing::Test {
    TestContext t;
    void SetUp() override {
        t.ctx.LogFile->PrintTimeStamp = false;
        t.ctx.MsgRisultato = "prima";
    }
};

// One row of an evaluation table: the situation, what the operator answers, and what
// comes out. Texts are UTF-8; no box is expected when `box` is null.
struct Caso {
    std::int32_t codice;
    bool autoIgnore = false;
    bool autoIgnoreGeneric = false;
    bool canRetry = true;
    int risposta = IDOK;
    Esito esito = Esito::Prosegui;
    std::string msg = "prima";
    const char* box = nullptr;
    bool chiede = false;
    const char* logRisposta = nullptr;
};

void PrintTo(const Caso& c, std::ostream* os);

std::string descrivi(const Caso& c) {
    std::ostringstream s;
    s << "code " << c.codice << " autoIgnore " << c.autoIgnore << " generic " << c.autoIgnoreGeneric << " canRetry "
      << c.canRetry << " answer " << c.risposta;
    return s.str();
}

void PrintTo(const Caso& c, std::ostream* os) { *os << descrivi(c); }

using Valutazione = Esito (*)(Context&, std::int32_t);

// `righe`: the line or lines the evaluation answers, as the log names them.
void verifica(ResultCodesTest& f, const Caso& c, Valutazione valuta, const std::string& righe) {
    SCOPED_TRACE(descrivi(c));
    TestContext& t = f.t;
    t.ctx.cfg.CfgAutoIgnore = c.autoIgnore;
    t.ctx.cfg.CfgAutoIgnoreErrGeneric = c.autoIgnoreGeneric;
    t.reg.canRetry = c.canRetry;
    if (c.box) t.ui.expect(cp(c.box), c.risposta);

    EXPECT_EQ(valuta(t.ctx, c.codice), c.esito);
    EXPECT_EQ(toUtf8(t.ctx.MsgRisultato), c.msg);
    EXPECT_TRUE(t.ui.allAnswered());
    ASSERT_EQ(t.ui.shown.size(), c.box ? 1u : 0u);

    std::vector<std::string> expectedLog;
    if (c.box) {
        const MessageBoxRequest& b = t.ui.shown[0];
        EXPECT_TRUE(b.systemModal);
        EXPECT_EQ(b.caption, "Quilmera2");
        if (c.chiede) {
            EXPECT_EQ(b.id, "error.ask");
            EXPECT_EQ(b.icon, Icon::Question);
            EXPECT_EQ(b.buttons, c.canRetry ? Buttons::AbortRetryIgnore : Buttons::Ok);
        } else {
            EXPECT_EQ(b.id, "error.inform");
            EXPECT_EQ(b.icon, Icon::None);
            EXPECT_EQ(b.buttons, Buttons::Ok);
        }
        expectedLog.push_back(c.box);
        if (c.logRisposta) expectedLog.push_back(c.logRisposta);
    }
    // The message is the code's own; the log names the line that failed. A switch that
    // passes a code over logs nothing.
    if (c.esito == Esito::Fallisci) expectedLog.push_back("Riga non eseguita" + righe + ": " + c.msg);
    EXPECT_EQ(logLines(t), expectedLog);
}

std::string kNonGestito(std::int32_t codice) {
    return "prima; ricevuto messaggio non gestito " + signedText(codice) + ": CONTATTARE ASSISTENZA";
}

constexpr Esito P = Esito::Prosegui, R = Esito::Ripeti, E = Esito::Esci, F = Esito::Fallisci, S = Esito::Saltata;

// The line the evaluations below answer, as the log names it, and the payment lines.
const std::string L = " 'R,1,2.50,ACQUA,R1'";
const std::string T = " 'T,2,SN' 'T,3,sn'";

// The per-line table, with every code and the answers that steer it.
const Caso kRiga[] = {
    {.codice = 1, .esito = F, .msg = "ERRORE GENERICO!", .box = "ERRORE GENERICO!"},
    {.codice = 1, .autoIgnoreGeneric = true, .esito = S},
    {.codice = 2, .risposta = IDABORT, .esito = F, .msg = "ERRORE DI CONNESSIONE!",
     .box = "ERRORE DI CONNESSIONE!", .chiede = true, .logRisposta = kAbort},
    {.codice = 2, .risposta = IDRETRY, .esito = R, .msg = "ERRORE DI CONNESSIONE!", .box = "ERRORE DI CONNESSIONE!",
     .chiede = true, .logRisposta = kRetry},
    {.codice = 2, .risposta = IDIGNORE, .esito = P, .msg = "ERRORE DI CONNESSIONE!", .box = "ERRORE DI CONNESSIONE!",
     .chiede = true, .logRisposta = kIgnore},
    // Without Retry the box offers OK alone, and OK ends the receipt.
    {.codice = 2, .canRetry = false, .risposta = IDOK, .esito = F, .msg = "ERRORE DI CONNESSIONE!",
     .box = "ERRORE DI CONNESSIONE!", .chiede = true, .logRisposta = kAbort},
    {.codice = 5, .esito = P, .msg = "ERRORE DI SINTASSI!", .box = "ERRORE DI SINTASSI!"},
    {.codice = 10, .risposta = IDRETRY, .esito = R, .msg = "ERRORE DI PROTOCOLLO!", .box = "ERRORE DI PROTOCOLLO!",
     .chiede = true, .logRisposta = kRetry},
    {.codice = 20, .esito = P, .msg = "ERRORE DI SEQUENZA COMANDI!", .box = "ERRORE DI SEQUENZA COMANDI!"},
    {.codice = 30, .risposta = IDIGNORE, .esito = P, .msg = "Verificare carta scontrino",
     .box = "Verificare carta scontrino", .chiede = true, .logRisposta = kIgnore},
    {.codice = 40, .esito = P, .msg = "ERRORE HARDWARE!", .box = "ERRORE HARDWARE!"},
    {.codice = 60, .risposta = IDABORT, .esito = F, .msg = "TIMEOUT: verificare connessione",
     .box = "ERRORE DI TIMEOUT!", .chiede = true, .logRisposta = kAbort},
    {.codice = 60, .autoIgnore = true, .esito = S, .msg = "TIMEOUT: verificare connessione"},
    {.codice = 70, .risposta = IDRETRY, .esito = R, .msg = kChiusura, .box = kChiusura, .chiede = true,
     .logRisposta = kRetry},
    {.codice = 80, .esito = F, .msg = "Funzione non ammessa", .box = "Funzione non ammessa"},
    {.codice = 200, .risposta = IDABORT, .esito = F, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kAbort},
    {.codice = 200, .risposta = IDRETRY, .esito = R, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kRetry},
    {.codice = 200, .risposta = IDIGNORE, .esito = R, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kIgnore},
    {.codice = 300, .esito = P, .msg = "Funzione non supportata", .box = "Funzione non supportata"},
    {.codice = 310, .risposta = IDIGNORE, .esito = P, .msg = "Valori non validi", .box = "Valori non validi",
     .chiede = true, .logRisposta = kIgnore},
    {.codice = 310, .risposta = IDABORT, .esito = F, .msg = "Valori non validi", .box = "Valori non validi",
     .chiede = true, .logRisposta = kAbort},
    {.codice = 1000, .esito = F, .msg = kNonGestito(1000), .box = "ERRORE SCONOSCIUTO!"},
    // AUTOIGNORE covers only the time-out of a line.
    {.codice = 7, .autoIgnore = true, .esito = F, .msg = kNonGestito(7), .box = "ERRORE SCONOSCIUTO!"},
};

// A line of the fiscal record is never passed over by a box: what an inform box would let go
// on fails the receipt; the operator's own Ignore still goes on (the executor then ends the
// receipt as failed). The switches the installer set pass it over as any line.
const Caso kRigaFiscale[] = {
    {.codice = 5, .esito = F, .msg = "ERRORE DI SINTASSI!", .box = "ERRORE DI SINTASSI!"},
    {.codice = 20, .esito = F, .msg = "ERRORE DI SEQUENZA COMANDI!", .box = "ERRORE DI SEQUENZA COMANDI!"},
    {.codice = 40, .esito = F, .msg = "ERRORE HARDWARE!", .box = "ERRORE HARDWARE!"},
    {.codice = 300, .esito = F, .msg = "Funzione non supportata", .box = "Funzione non supportata"},
    {.codice = 80, .esito = F, .msg = "Funzione non ammessa", .box = "Funzione non ammessa"},
    {.codice = 1, .autoIgnoreGeneric = true, .esito = S},
    {.codice = 60, .autoIgnore = true, .esito = S, .msg = "TIMEOUT: verificare connessione"},
    {.codice = 10, .risposta = IDIGNORE, .esito = P, .msg = "ERRORE DI PROTOCOLLO!", .box = "ERRORE DI PROTOCOLLO!",
     .chiede = true, .logRisposta = kIgnore},
    {.codice = 1000, .esito = F, .msg = kNonGestito(1000), .box = "ERRORE SCONOSCIUTO!"},
};

// The payment-loop table: every payment is of the fiscal record. Ignore leaves the loop, 200
// asks as for a line.
const Caso kPagamento[] = {
    {.codice = 1, .esito = F, .msg = "ERRORE GENERICO!", .box = "ERRORE GENERICO!"},
    {.codice = 1, .autoIgnoreGeneric = true, .esito = S},
    {.codice = 2, .risposta = IDABORT, .esito = F, .msg = "ERRORE DI CONNESSIONE!",
     .box = "ERRORE DI CONNESSIONE!", .chiede = true, .logRisposta = kAbort},
    {.codice = 2, .risposta = IDRETRY, .esito = R, .msg = "ERRORE DI CONNESSIONE!", .box = "ERRORE DI CONNESSIONE!",
     .chiede = true, .logRisposta = kRetry},
    {.codice = 2, .risposta = IDIGNORE, .esito = E, .msg = "ERRORE DI CONNESSIONE!", .box = "ERRORE DI CONNESSIONE!",
     .chiede = true, .logRisposta = kIgnore},
    {.codice = 2, .canRetry = false, .risposta = IDOK, .esito = F, .msg = "ERRORE DI CONNESSIONE!",
     .box = "ERRORE DI CONNESSIONE!", .chiede = true, .logRisposta = kAbort},
    {.codice = 5, .esito = F, .msg = "ERRORE DI SINTASSI!", .box = "ERRORE DI SINTASSI!"},
    {.codice = 10, .esito = F, .msg = "ERRORE DI PROTOCOLLO!", .box = "ERRORE DI PROTOCOLLO!"},
    {.codice = 20, .esito = F, .msg = "ERRORE DI SEQUENZA COMANDI!", .box = "ERRORE DI SEQUENZA COMANDI!"},
    {.codice = 30, .risposta = IDIGNORE, .esito = E, .msg = "Verificare carta scontrino",
     .box = "Verificare carta scontrino", .chiede = true, .logRisposta = kIgnore},
    {.codice = 30, .risposta = IDRETRY, .esito = R, .msg = "Verificare carta scontrino",
     .box = "Verificare carta scontrino", .chiede = true, .logRisposta = kRetry},
    {.codice = 40, .esito = F, .msg = "ERRORE HARDWARE!", .box = "ERRORE HARDWARE!"},
    {.codice = 80, .esito = F, .msg = "Funzione non ammessa", .box = "Funzione non ammessa"},
    {.codice = 300, .esito = F, .msg = "Funzione non supportata", .box = "Funzione non supportata"},
    {.codice = 310, .esito = F, .msg = "Valori non validi", .box = "Valori non validi"},
    // A payment the register did not answer is a code the payments do not know: told, not
    // asked, so no Retry sends it again.
    {.codice = 60, .esito = F, .msg = kNonGestito(60), .box = "ERRORE SCONOSCIUTO!"},
    {.codice = 70, .esito = F, .msg = kNonGestito(70), .box = "ERRORE SCONOSCIUTO!"},
    // AUTOIGNORE passes over a payment's time-out and every code it does not know: the loop
    // is left and the close is sent.
    {.codice = 60, .autoIgnore = true, .esito = S, .msg = kNonGestito(60)},
    {.codice = -3, .autoIgnore = true, .esito = S, .msg = kNonGestito(-3)},
    {.codice = 70, .autoIgnore = true, .esito = S, .msg = kNonGestito(70)},
    // A busy register is asked about; the payment is not counted as done.
    {.codice = 200, .risposta = IDABORT, .esito = F, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kAbort},
    {.codice = 200, .risposta = IDRETRY, .esito = R, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kRetry},
    {.codice = 200, .risposta = IDIGNORE, .esito = R, .msg = "REGISTRATORE DI CASSA OCCUPATO",
     .box = "REGISTRATORE DI CASSA OCCUPATO", .chiede = true, .logRisposta = kIgnore},
};

Esito rigaNonFiscale(Context& ctx, std::int32_t codice) { return ValutaRiga(ctx, codice, false, L); }
Esito rigaFiscale(Context& ctx, std::int32_t codice) { return ValutaRiga(ctx, codice, true, L); }
Esito pagamento(Context& ctx, std::int32_t codice) { return ValutaPagamento(ctx, codice, T); }

class ValutaRigaTest : public ResultCodesTest, public ::testing::WithParamInterface<Caso> {};
class ValutaPagamentoTest : public ResultCodesTest, public ::testing::WithParamInterface<Caso> {};
class ValutaRigaFiscaleTest : public ResultCodesTest, public ::testing::WithParamInterface<Caso> {};

TEST_P(ValutaRigaTest, FollowsTheTable) { verifica(*this, GetParam(), &rigaNonFiscale, L); }
TEST_P(ValutaRigaFiscaleTest, NeverPassesTheLineOver) { verifica(*this, GetParam(), &rigaFiscale, L); }
TEST_P(ValutaPagamentoTest, FollowsTheTable) { verifica(*this, GetParam(), &pagamento, T); }

INSTANTIATE_TEST_SUITE_P(Codici, ValutaRigaTest, ::testing::ValuesIn(kRiga));
INSTANTIATE_TEST_SUITE_P(Codici, ValutaRigaFiscaleTest, ::testing::ValuesIn(kRigaFiscale));
INSTANTIATE_TEST_SUITE_P(Codici, ValutaPagamentoTest, ::testing::ValuesIn(kPagamento));

// A switch passes its codes over without a word, even with LOG on: the start-up's warning
// is all the log says of it.
TEST_F(ResultCodesTest, APassOverIsNotLogged) {
    t.ctx.cfg.CfgLog = true;
    t.ctx.cfg.CfgAutoIgnore = true;
    t.ctx.cfg.CfgAutoIgnoreErrGeneric = true;
    EXPECT_EQ(rigaFiscale(t.ctx, 60), Esito::Saltata);
    EXPECT_EQ(rigaFiscale(t.ctx, 1), Esito::Saltata);
    EXPECT_EQ(pagamento(t.ctx, 60), Esito::Saltata);
    EXPECT_EQ(pagamento(t.ctx, 1), Esito::Saltata);
    EXPECT_EQ(t.logText(), "");
}

TEST_F(ResultCodesTest, ZeroClearsTheMessageOnlyPerLine) {
    EXPECT_EQ(pagamento(t.ctx, 0), Esito::Prosegui);
    EXPECT_EQ(t.ctx.MsgRisultato, "prima");
    EXPECT_EQ(rigaFiscale(t.ctx, 0), Esito::Prosegui);
    EXPECT_EQ(t.ctx.MsgRisultato, "");
    EXPECT_TRUE(t.ui.shown.empty());
}

TEST(MessaggioNonGestitoTest, SignedCodeAfterThePreviousMessage) {
    EXPECT_EQ(MessaggioNonGestito("", 70), "; ricevuto messaggio non gestito  70: CONTATTARE ASSISTENZA");
    EXPECT_EQ(MessaggioNonGestito("", 0), "; ricevuto messaggio non gestito  0: CONTATTARE ASSISTENZA");
    EXPECT_EQ(MessaggioNonGestito("Carta finita", -5),
              "Carta finita; ricevuto messaggio non gestito -5: CONTATTARE ASSISTENZA");
}

TEST_F(ResultCodesTest, ErrorObjectPrefixesItsDescription) {
    RunError err(13, "Type mismatch");
    t.ui.expect("ERRORE Type mismatch inviando", IDOK, "error.inform");
    EXPECT_EQ(MostraErrore(t.ctx, &err, " inviando", false), IDIGNORE);
    t.ui.expect("ERRORE SCONOSCIUTO!", IDOK, "error.inform");
    EXPECT_EQ(MostraErrore(t.ctx, nullptr, "ERRORE SCONOSCIUTO!", false), IDIGNORE);
    EXPECT_EQ(logLines(t), (std::vector<std::string>{"ERRORE Type mismatch inviando", "ERRORE SCONOSCIUTO!"}));
}

TEST_F(ResultCodesTest, AskOffersRetryWhenThereIsNoFacade) {
    t.ctx.reg = nullptr;
    t.ui.expect("x", IDRETRY, "error.ask");
    EXPECT_EQ(MostraErrore(t.ctx, nullptr, "x", true), IDRETRY);
    ASSERT_EQ(t.ui.shown.size(), 1u);
    EXPECT_EQ(t.ui.shown[0].buttons, Buttons::AbortRetryIgnore);
}

TEST_F(ResultCodesTest, NothingIsLoggedWhenLoggingIsOff) {
    t.ctx.cfg.CfgLog = false;
    t.ui.expect("x", IDABORT);
    EXPECT_EQ(MostraErrore(t.ctx, nullptr, "x", true), IDABORT);
    EXPECT_EQ(t.logText(), "");
}

// In silent mode nobody answers: nothing is shown, the receipt file is left alone for the
// poll cycle to keep, an inform report goes on as Ignore and a question ends the receipt.
TEST_F(ResultCodesTest, SilentModeShowsNothingAndAnswersByItself) {
    t.ctx.cfg.CfgSilent = true;
    t.writeReceipt("N\r\n-\r\n");
    t.openReceipt();

    EXPECT_EQ(MostraErrore(t.ctx, nullptr, "avviso", false), IDIGNORE);
    EXPECT_EQ(MostraErrore(t.ctx, nullptr, "domanda", true), IDABORT);
    EXPECT_TRUE(t.ui.shown.empty());
    EXPECT_TRUE(t.ctx.scontrino.isOpen());
    EXPECT_TRUE(t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_FALSE(t.tmp.exists("exchange/SCONTR1.TXT.err"));
    EXPECT_EQ(logLines(t), (std::vector<std::string>{"avviso", "domanda", kSilentAbort}));
}

// The tables in silent mode: nobody reads a report, so every code that would show or ask
// fails the receipt, even on a line that changes nothing fiscal. Only
// the switches still let a code pass unseen, on every line.
TEST_F(ResultCodesTest, SilentModeSteersTheTables) {
    t.ctx.cfg.CfgSilent = true;
    t.ctx.cfg.CfgAutoIgnore = true;
    struct {
        Valutazione valuta;
        std::int32_t codice;
        Esito esito;
        std::string msg;
    } casi[] = {
        {&rigaNonFiscale, 5, F, "ERRORE DI SINTASSI!"},
        {&rigaNonFiscale, 300, F, "Funzione non supportata"},
        {&rigaNonFiscale, 80, F, "Funzione non ammessa"},
        {&rigaNonFiscale, 2, F, "ERRORE DI CONNESSIONE!"},
        {&rigaNonFiscale, 200, F, "REGISTRATORE DI CASSA OCCUPATO"},
        {&rigaNonFiscale, 60, S, "TIMEOUT: verificare connessione"},
        {&rigaFiscale, 60, S, "TIMEOUT: verificare connessione"},
        {&pagamento, 300, F, "Funzione non supportata"},
        {&pagamento, 30, F, "Verificare carta scontrino"},
        {&pagamento, 200, F, "REGISTRATORE DI CASSA OCCUPATO"},
        {&pagamento, 60, S, kNonGestito(60)},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.codice);
        t.ctx.MsgRisultato = "prima";
        EXPECT_EQ(c.valuta(t.ctx, c.codice), c.esito);
        EXPECT_EQ(toUtf8(t.ctx.MsgRisultato), c.msg);
    }
    EXPECT_TRUE(t.ui.shown.empty());
}

// Who is at the server decides the box's outcome: an operator's answer steers the line, and
// with nobody there (silent mode, or the headless front end without a terminal) every box is
// decided as silent mode decides it, even a report on a line that changes nothing the
// customer pays. The message is the code's own either way.
TEST(NobodyAtTheServerTest, DecidesEveryBoxAsSilentMode) {
    enum class Chi { Operatore, Silenzioso, Nessuno };
    struct Riga {
        Valutazione valuta;
        std::int32_t codice;
        int risposta;     // the operator's
        Esito operatore;  // the outcome with the operator's answer
        const char* msg;
    } righe[] = {
        {&rigaNonFiscale, 300, IDOK, P, "Funzione non supportata"},
        {&rigaNonFiscale, 5, IDOK, P, "ERRORE DI SINTASSI!"},
        {&rigaNonFiscale, 20, IDOK, P, "ERRORE DI SEQUENZA COMANDI!"},
        {&rigaNonFiscale, 40, IDOK, P, "ERRORE HARDWARE!"},
        {&rigaNonFiscale, 2, IDIGNORE, P, "ERRORE DI CONNESSIONE!"},
        {&rigaNonFiscale, 30, IDRETRY, R, "Verificare carta scontrino"},
        {&rigaNonFiscale, 200, IDRETRY, R, "REGISTRATORE DI CASSA OCCUPATO"},
        {&rigaFiscale, 310, IDIGNORE, P, "Valori non validi"},
        {&pagamento, 30, IDIGNORE, E, "Verificare carta scontrino"},
        {&pagamento, 300, IDOK, F, "Funzione non supportata"},
    };
    for (const Riga& r : righe) {
        for (Chi chi : {Chi::Operatore, Chi::Silenzioso, Chi::Nessuno}) {
            SCOPED_TRACE("code " + std::to_string(r.codice) + " who " + std::to_string(static_cast<int>(chi)));
            TestContext t;
            t.ctx.MsgRisultato = "prima";
            if (chi == Chi::Operatore) t.ui.expect(cp(r.msg), r.risposta);
            if (chi == Chi::Silenzioso) t.ctx.cfg.CfgSilent = true;
            if (chi == Chi::Nessuno) test::leaveTheServer(t.ui);

            EXPECT_EQ(r.valuta(t.ctx, r.codice), chi == Chi::Operatore ? r.operatore : F);
            EXPECT_EQ(toUtf8(t.ctx.MsgRisultato), r.msg);
            EXPECT_TRUE(t.ui.allAnswered());
            // Nothing is shown in silent mode; the headless front end still writes its box.
            EXPECT_EQ(t.ui.shown.size(), chi == Chi::Silenzioso ? 0u : 1u);
        }
    }
}

}  // namespace
}  // namespace q2
