#include "core/main_window.h"

#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/execution_journal.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/folder_watch.h"
#include "support/fake_window.h"
#include "support/no_inotify_instance.h"
#include "support/test_context.h"

namespace q2 {
namespace {

// A step of the receipt's life run inside a handler of the window, as the window's own
// handlers run it: the operator's commands wait until it ends.
template <typename Passo>
void comeGestore(frmStato& stato, Passo&& passo) {
    frmStato::Impegno impegno(stato);
    passo();
}

using test::FakeConfigDialog;
using test::FakeView;
using test::TestContext;

// A recording facade whose calls can run operator commands while they are on the stack,
// as window messages do while a driver waits for its register.
class HookFacade : public test::RecordingFacade {
public:
    std::function<void()> onRiga;
    std::function<void()> onVerifica;
    std::function<void()> onChiusura;
    std::function<void()> onTotale;
    bool pagamentoChiude = false;  // the register ends a receipt with its last payment

    bool PagamentoChiudeScontrino() const override { return pagamentoChiude; }
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override {
        if (onTotale) onTotale();
        return RecordingFacade::InviaTotale(Importo, TotType, TotNum);
    }
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override {
        if (onRiga) onRiga();
        return RecordingFacade::InviaRiga(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto);
    }
    std::int32_t VerificaRegistratoreConnesso() override {
        if (onVerifica) onVerifica();
        return RecordingFacade::VerificaRegistratoreConnesso();
    }
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override {
        if (onChiusura) onChiusura();
        return RecordingFacade::InviaChiusuraScontrino(NumeroScontrino);
    }
};

const std::string kScontrino = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";
const std::string kRisultatoOk = "VER=1.0\r\nRESULT= 0\r\n";
const std::string kRisultatoNonAmmessa = "VER=1.0\r\nRESULT= 1\r\nMSG=Funzione non ammessa\r\n";
// The question about a receipt that was under way, and the same on the one line of a result.
const std::string kDomandaInCorso = cp(
    "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
    "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?");
std::string unaRiga(std::string testo) {
    for (auto at = testo.find("\r\n"); at != std::string::npos; at = testo.find("\r\n", at)) testo.replace(at, 2, " ");
    return testo;
}
const std::string kProseguo = "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma)";
const std::string kProseguoAnnulla =
    "Proseguo il lavoro ?\r\n(si = prosegue, no = esce dal programma, annulla = cancella lo scontrino pendente e "
    "prosegue)";
const std::string kAnnullare = "Si desidera annullare l'emissione dello scontrino?";

std::size_t occorrenze(const std::string& testo, const std::string& parte) {
    std::size_t n = 0;
    for (std::size_t p = testo.find(parte); p != std::string::npos; p = testo.find(parte, p + 1)) ++n;
    return n;
}

// The server window with everything around it: exchange folder, fake clock, scripted
// operator, a fake view and dialog, and a hookable facade created by the window.
// The latest entry of a receipt with these bytes, a removed one too; none when there is none.
std::optional<ExecutionJournal::Entry> latestOf(const ExecutionJournal& journal, const ExecutionJournal::Receipt& r) {
    std::optional<ExecutionJournal::Entry> found;
    for (auto& e : journal.entries())
        if (e.receipt == r) found = std::move(e);
    return found;
}

// Faults of the file system for one test, taken back when it ends.
struct GuastiFile {
    explicit GuastiFile(files::FaultsForTests f) { files::faultsForTests() = std::move(f); }
    ~GuastiFile() { files::faultsForTests() = {}; }
};

// Whether the exchange folder can be watched: not without an inotify instance, which the
// test may take away, or the machine may have none left to give (other processes of the
// user hold them all).
bool cartellaOsservabile(const TestContext& t) {
    return FolderWatch(files::folderOf(t.ctx.FileScontrino), FolderWatch::Follows::Writers).watching();
}

struct Banco {
    TestContext t;
    FakeView view;
    FakeConfigDialog dialog;
    HookFacade* facade = nullptr;
    int facadesCreated = 0;
    std::vector<std::string> risultati;  // result files the client took, in order
    std::unique_ptr<frmStato> frm;

    Banco() {
        t.ctx.reg = nullptr;
        t.ctx.cfg.CfgSyncMode = true;
        frm = std::make_unique<frmStato>(t.ctx, view, dialog, [this]() -> std::unique_ptr<QuilmeraApi> {
            auto f = std::make_unique<HookFacade>();
            facade = f.get();
            ++facadesCreated;
            return f;
        });
        frm->Form_Load();
    }
    ~Banco() { EXPECT_TRUE(t.ui.allAnswered()) << "a box the test expected was not shown"; }

    // The register answers the first check: the server polls.
    void avvia() {
        frm->AttivaTimer(true);
        ASSERT_TRUE(frm->connected());
    }
    // A client that takes each result file as soon as the server waits for it.
    void clienteRitira() {
        t.pump.add([this] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                risultati.push_back(t.tmp.read("exchange/RESULT1.RES"));
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        });
    }
    bool scontrinoPresente() const { return t.tmp.exists("exchange/SCONTR1.TXT"); }
    std::size_t righeInviate() const { return facade->callsOf("InviaRiga").size(); }
    std::size_t verifiche() const { return facade->callsOf("VerificaRegistratoreConnesso").size(); }
};

// ---------------------------------------------------------------------------------------

TEST(MainWindow, LoadCreatesTheFacadeOnceAndWiresItsEvents) {
    Banco b;
    EXPECT_EQ(b.facadesCreated, 1);
    EXPECT_EQ(b.t.ctx.reg, b.facade);
    EXPECT_EQ(&b.frm->reg(), b.facade);
    EXPECT_EQ(b.view.release, "release 2.0.0");
    EXPECT_EQ(b.view.caption, " in Avvio");
    EXPECT_FALSE(b.frm->connected());

    b.frm->Form_Load();
    EXPECT_EQ(b.facadesCreated, 1);

    b.t.ctx.ImpostaStato("verifica sintattica file scontrino...");
    EXPECT_EQ(b.view.status(), "verifica sintattica file scontrino...");

    b.t.ui.expect("Errore  1 - prova", IDOK, "facade.error");
    b.facade->GeneraErrore(1, "prova");
}

TEST(MainWindow, ErrorEventIsHandledByNumber) {
    Banco b;
    b.t.ctx.cfg.CfgModel = 5;
    const std::string sequenza = "Sequenza errata: Prima di impostare il modello deve essere impostata la porta.";

    b.t.ui.expect("Registratore non supportato", IDOK, "facade.unsupported-model");
    b.facade->GeneraErrore(static_cast<std::int32_t>(0x80040001u), "Registratore non supportato");
    EXPECT_TRUE(b.frm->fErroreModello());
    EXPECT_FALSE(b.t.ui.shown.back().systemModal);
    EXPECT_EQ(b.t.settings.getSetting(kSettingsApp, "CONFIG", "MODEL", "?"), "-1");
    EXPECT_EQ(occorrenze(b.t.logText(), "Errore Registratore non supportato - 5"), 1u);

    const std::string logPrima = b.t.logText();
    b.facade->GeneraErrore(60, "TIMEOUT");
    EXPECT_EQ(b.t.logText(), logPrima);
    EXPECT_EQ(b.t.ui.shown.size(), 1u);

    b.t.ui.expect("Errore -2147221502 - " + sequenza, IDOK, "facade.error");
    b.facade->GeneraErrore(static_cast<std::int32_t>(0x80040002u), sequenza);
    EXPECT_TRUE(b.t.ui.shown.back().systemModal);
    EXPECT_EQ(occorrenze(b.t.logText(), "Errore -2147221502 - " + sequenza), 1u);
}

TEST(MainWindow, ConnectionCheckOutcomes) {
    struct Case {
        const char* nome;
        std::optional<std::int32_t> risposta;  // none: the check throws
        std::string stato;
        bool connesso;
        std::string caption;
        bool mostrata;
    };
    const Case cases[] = {
        {"connesso", 0, "attesa scontrino...", true, "&Ferma", false},
        {"carta", 30, "Verificare carta scontrino", false, " in Avvio", false},
        {"sconnesso", 2, "registratore sconnesso...", false, "&Ferma", true},
        {"eccezione", std::nullopt, "registratore sconnesso...", false, "&Ferma", true},
        {"eccezione della libreria", std::nullopt, "registratore sconnesso...", false, "&Ferma", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.t.ctx.cfg.CfgInterval = 750;
        if (c.risposta) {
            b.facade->answer("VerificaRegistratoreConnesso", {*c.risposta});
        } else if (std::string(c.nome) == "eccezione") {
            b.facade->errors["VerificaRegistratoreConnesso"].push_back(RunError(8010, "The device is not available"));
        } else {
            b.facade->onVerifica = [] { throw std::runtime_error("The device is not available"); };
        }
        b.frm->AttivaTimer(true);
        EXPECT_EQ(b.view.statuses.front(), "verifica connessione in corso...");
        EXPECT_EQ(b.view.statuses.at(1), "attendere: verifica connessione registratore di cassa");
        EXPECT_EQ(b.view.status(), c.stato);
        EXPECT_EQ(b.frm->connected(), c.connesso);
        EXPECT_EQ(b.view.connectedPicture, c.connesso);
        EXPECT_EQ(b.view.caption, c.caption);
        EXPECT_TRUE(b.view.timer);
        EXPECT_EQ(b.view.interval, 750);
        EXPECT_EQ(b.view.visible, c.mostrata);
        EXPECT_EQ(b.t.ui.beeps, c.mostrata ? 1 : 0);
        // A register not connected is logged once, with what the check said.
        const std::string numero = std::string(c.nome) == "eccezione" ? "8010" : "5";
        const std::string perche = c.risposta ? "risposta 2, ERRORE DI CONNESSIONE!"
                                              : "Errore " + numero + " - The device is not available";
        EXPECT_EQ(occorrenze(b.t.logText(), "Registratore sconnesso (verifica della connessione: " + perche + "); "),
                  c.mostrata ? 1u : 0u);
        b.facade->onVerifica = nullptr;

        // The check is over whatever its outcome: the button acts at once.
        b.frm->cmdToggleServer_Click();
        EXPECT_EQ(b.view.status(), "SERVER FERMO!");
        EXPECT_EQ(b.view.caption, "&Avvia");
        EXPECT_FALSE(b.view.timer);
        b.frm->cmdToggleServer_Click();
        EXPECT_TRUE(b.view.timer);
    }
}

TEST(MainWindow, StartStopPressedDuringACheckRunsWhenTheCheckEnds) {
    struct Case {
        const char* nome;
        bool avviato;  // a periodic check of a running server, else the first check of a start
        std::int32_t risposta;
        std::string statoDurante;
        bool timerDopo;
        std::string captionDopo;
        bool abilitatoDopo;
    };
    const std::string poi = cp("\r\nil comando verrà eseguito appena possibile");
    const Case cases[] = {
        {"ferma, connesso", true, 0, "FERMA SERVER:" + poi, false, "&Avvia", true},
        {"ferma, sconnesso", true, 2, "FERMA SERVER:" + poi, false, "&Avvia", true},
        {"ferma, carta", true, 30, "FERMA SERVER:" + poi, true, "&Ferma", false},
        {"avvio", false, 0, "AVVIA SERVER:" + poi, true, "&Ferma", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        if (c.avviato) b.avvia();
        std::string statoDurante;
        bool abilitatoDurante = true;
        bool premuto = false;
        b.facade->onVerifica = [&] {
            if (premuto) return;
            premuto = true;
            b.frm->cmdToggleServer_Click();
            statoDurante = b.view.status();
            abilitatoDurante = b.view.toggleEnabled;
        };
        b.facade->answer("VerificaRegistratoreConnesso", {c.risposta});
        b.frm->AttivaTimer(true);
        EXPECT_EQ(statoDurante, c.statoDurante);
        EXPECT_FALSE(abilitatoDurante);
        EXPECT_EQ(b.view.timer, c.timerDopo);
        EXPECT_EQ(b.view.caption, c.captionDopo);
        EXPECT_EQ(b.view.toggleEnabled, c.abilitatoDopo);
        if (!c.timerDopo) { EXPECT_EQ(b.view.status(), "SERVER FERMO!"); }

        if (c.risposta == 30) {
            // After the paper warning the request waits for the next check.
            b.frm->AttivaTimer(true);
            EXPECT_FALSE(b.view.timer);
            EXPECT_EQ(b.view.caption, "&Avvia");
            EXPECT_TRUE(b.view.toggleEnabled);
        }
    }
}

TEST(MainWindow, ConfiguraChosenDuringACheckOpensTheDialogWhenTheCheckEnds) {
    Banco b;
    int mostratoDurante = -1;
    bool scelto = false;
    b.facade->onVerifica = [&] {
        if (scelto) return;
        scelto = true;
        b.frm->mnConfig_Click();
        mostratoDurante = b.dialog.shown;
        EXPECT_EQ(b.view.status(), cp("CONFIGURA:\r\nil comando verrà eseguito appena possibile"));
        EXPECT_TRUE(b.view.visible);
    };
    b.frm->AttivaTimer(true);
    EXPECT_EQ(mostratoDurante, 0);
    EXPECT_EQ(b.dialog.shown, 1);
    EXPECT_TRUE(b.frm->connected());
    EXPECT_TRUE(b.view.timer);
}

TEST(MainWindow, TickChecksTheConnectionEveryCicliCheckTicks) {
    struct Case {
        std::int32_t cicli;
        int ticks;
        std::size_t verifiche;
    };
    const Case cases[] = {{1, 3, 3}, {0, 2, 2}, {10, 9, 0}, {10, 10, 1}, {10, 25, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "CICLICHECK " << c.cicli << ", " << c.ticks << " ticks");
        Banco b;
        b.t.ctx.cfg.CfgCicliCheck = c.cicli;
        b.avvia();
        const std::size_t prima = b.verifiche();
        for (int i = 0; i < c.ticks; ++i) {
            b.frm->Timer1_Timer();
            EXPECT_TRUE(b.view.timer);
        }
        EXPECT_EQ(b.verifiche() - prima, c.verifiche);
        EXPECT_EQ(b.view.status(), "attesa scontrino...");
    }
}

TEST(MainWindow, DisconnectedServerPollsNothing) {
    Banco b;
    b.facade->answer("VerificaRegistratoreConnesso", {2});
    b.frm->AttivaTimer(true);
    b.t.writeReceipt(kScontrino);
    EXPECT_TRUE(b.frm->ElaboraScontrino());
    EXPECT_TRUE(b.scontrinoPresente());
    EXPECT_EQ(b.righeInviate(), 0u);
}

TEST(MainWindow, ExecutedReceiptIsAnsweredThenDeleted) {
    for (bool sync : {true, false}) {
        SCOPED_TRACE(sync ? "SYNCMODE on" : "SYNCMODE off");
        Banco b;
        b.t.ctx.cfg.CfgSyncMode = sync;
        b.avvia();
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_EQ(b.risultati, sync ? std::vector<std::string>{kRisultatoOk} : std::vector<std::string>{});
        EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(b.view.status(), "attesa scontrino...");
        EXPECT_TRUE(b.view.timer);
        if (!sync) { EXPECT_EQ(b.t.clock.sleptMs, 0); }

        // Nothing left: the next tick does nothing.
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
    }
}

// A tick cut short by a fault, whatever is thrown: it is logged and the timer runs again. The
// receipt it was dealing with is never sent again on the strength of the step cut short: one
// answered stays until the till puts its next receipt in its place, which is taken; one under
// way is asked about at the next tick, as a start after a kill would ask. One not sent yet is
// taken again from the start at the next tick, and runs once.
TEST(MainWindow, ATickThatFailsIsLoggedAndTheServerGoesOn) {
    struct Caso {
        const char* nome;
        std::function<void(Banco&)> guasto;
        std::string registro;               // what the log says of the fault
        std::size_t righe;                  // its sale lines the register got
        std::vector<std::string> risposte;  // what the till reads of it
        bool resta;                         // it stays under the name
    };
    const Caso casi[] = {
        {"the window fails while the answered receipt is removed",
         [](Banco& b) {
             b.view.onStatus = [volta = false](const std::string& stato) mutable {
                 if (stato == "eliminazione file scontrino..." && !std::exchange(volta, true))
                     throw std::runtime_error("finestra non disponibile");
             };
         },
         "(finestra non disponibile): il server prosegue", 1, {kRisultatoOk}, true},
        {"a change of stage refused during the run",
         [](Banco& b) {
             b.facade->onRiga = [&b, volta = false]() mutable {
                 if (!std::exchange(volta, true)) b.frm->vita().ApriScontrino();
             };
             // The next tick asks about it as a start after a kill would; Yes cancels it.
             b.t.ui.expect(kDomandaInCorso, IDYES, "startup.pending-receipt");
         },
         cp("(lo scontrino non può passare dallo stato Running allo stato Claimed): il server prosegue"), 0,
         {"VER=1.0\r\nRESULT= 1\r\nMSG=" + unaRiga(kDomandaInCorso) + "\r\n"}, false},
        {"the window fails at the receipt's own check, before anything is sent",
         [](Banco& b) {
             // Nobody at the server, the register lost: a receipt gets a check of its own.
             b.t.ctx.cfg.CfgSilent = true;
             b.t.ctx.cfg.CfgCicliCheck = 1;
             b.facade->answer("VerificaRegistratoreConnesso", {2});
             b.frm->Timer1_Timer();
             ASSERT_FALSE(b.frm->connected());
             b.t.ctx.cfg.CfgCicliCheck = 1000;
             b.view.onStatus = [volta = false](const std::string& stato) mutable {
                 if (stato == "attendere: verifica connessione registratore di cassa" &&
                     !std::exchange(volta, true))
                     throw std::runtime_error("finestra non disponibile");
             };
         },
         "(finestra non disponibile): il server prosegue", 1, {kRisultatoOk}, false},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        c.guasto(b);
        const auto ritira = [&b] {
            if (!b.t.tmp.exists("exchange/RESULT1.RES")) return;
            b.risultati.push_back(b.t.tmp.read("exchange/RESULT1.RES"));
            std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
        };
        b.t.pump.add(ritira);

        b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        EXPECT_TRUE(b.view.timer) << "the timer runs again";
        EXPECT_NE(b.t.logText().find("Errore nel ciclo di attesa scontrino " + c.registro), std::string::npos)
            << b.t.logText();
        for (int i = 0; i < 3; ++i) {
            b.frm->Timer1_Timer();
            ritira();
        }
        EXPECT_EQ(b.righeInviate(), c.righe);
        EXPECT_EQ(b.risultati, c.risposte);
        EXPECT_EQ(b.scontrinoPresente(), c.resta);
        EXPECT_TRUE(b.view.timer);
        EXPECT_EQ(b.view.status(), "attesa scontrino...");

        // The till's next receipt, in its place: taken at the next tick.
        b.t.writeReceiptRenamed(kScontrino);
        b.frm->Timer1_Timer();
        ritira();
        EXPECT_EQ(b.righeInviate(), c.righe + 1);
        EXPECT_FALSE(b.scontrinoPresente());
        std::vector<std::string> attese = c.risposte;
        attese.push_back(kRisultatoOk);
        EXPECT_EQ(b.risultati, attese);
        EXPECT_TRUE(b.view.timer);
    }
}

TEST(MainWindow, FailedReceiptAsksWhetherToCancelIt) {
    for (int risposta : {IDYES, IDNO}) {
        SCOPED_TRACE(risposta == IDYES ? "Yes" : "No");
        Banco b;
        b.avvia();
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        b.facade->answer("InviaRiga", {80});
        b.t.ui.expect("Funzione non ammessa", IDOK, "error.inform");
        b.t.ui.expect(kAnnullare, risposta, "poll.cancel-receipt");
        EXPECT_EQ(b.frm->ElaboraScontrino(), risposta == IDYES);
        EXPECT_EQ(b.scontrinoPresente(), risposta == IDNO);
        if (risposta == IDYES) {
            EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoNonAmmessa});
        } else {
            EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"), kRisultatoNonAmmessa);
        }
        const std::string log = b.t.logText();
        EXPECT_EQ(occorrenze(log, "<-- copia dello scontrino errato"), 1u);
        // The line that failed, then the copy.
        EXPECT_EQ(occorrenze(log, "Riga non eseguita 'R,1,2.50,ACQUA,R1': Funzione non ammessa"), 1u);
        EXPECT_EQ(occorrenze(log, "R,1,2.50,ACQUA,R1"), 2u);
        EXPECT_EQ(occorrenze(log, "fine scontrino errato --> "), 1u);
    }
}

TEST(MainWindow, RefusedReceiptIsAnsweredWithTheCheckersMessage) {
    Banco b;
    b.avvia();
    b.t.writeReceipt("N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n");
    b.t.ui.expect(cp("Riga in formato non corretto (campo quantità errato)\r\nR,0,2.50,ACQUA,R1"), IDOK);
    b.t.ui.expect(kAnnullare, IDNO, "poll.cancel-receipt");
    EXPECT_FALSE(b.frm->ElaboraScontrino());
    EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"),
              cp("VER=1.0\r\nRESULT= 1\r\nMSG=Riga in formato non corretto (campo quantità errato) "
                 "'R,0,2.50,ACQUA,R1'\r\n"));
    EXPECT_EQ(b.righeInviate(), 0u);
    EXPECT_TRUE(b.scontrinoPresente());
}

TEST(MainWindow, ContinueQuestionAfterAKeptReceipt) {
    for (int risposta : {IDYES, IDNO, IDCANCEL}) {
        SCOPED_TRACE(risposta);
        Banco b;
        b.avvia();
        b.frm->AggiungiIconaTray("Registratore di cassa V.2.0.0");
        b.t.writeReceipt(kScontrino);
        b.facade->answer("InviaRiga", {80});
        b.t.ui.expect("Funzione non ammessa", IDOK, "error.inform");
        b.t.ui.expect(kAnnullare, IDNO, "poll.cancel-receipt");
        b.t.ui.expect(kProseguoAnnulla, risposta, "poll.continue-pending");
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.t.ui.shown.back().buttons, Buttons::YesNoCancel);
        EXPECT_EQ(b.t.ui.shown.back().icon, Icon::Question);

        if (risposta == IDYES) {
            // Kept: the next tick executes it again from its first line.
            EXPECT_TRUE(b.view.timer);
            b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), 2u);
            EXPECT_FALSE(b.scontrinoPresente());
        } else if (risposta == IDNO) {
            EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"),
                      "VER=1.0\r\nRESULT= 1\r\nMSG=L'utente richiede di chiudere il programma\r\nCLOSED\r\n");
            EXPECT_EQ(b.view.quitCode, 0);
            EXPECT_EQ(b.t.ctx.reg, nullptr);
            EXPECT_FALSE(b.view.trayPresent);
            EXPECT_FALSE(b.view.timer);
            EXPECT_TRUE(b.scontrinoPresente());
        } else {
            EXPECT_FALSE(b.scontrinoPresente());
            EXPECT_TRUE(b.view.timer);
            EXPECT_FALSE(b.view.quitCode);
        }
    }
}

TEST(MainWindow, ReceiptExecutedButNotDeletedRunsOnlyOnce) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "not silent");
        Banco b;
        b.t.ctx.cfg.CfgSilent = silent;
        b.avvia();
        b.clienteRitira();
        bool eliminabile = false;
        b.frm->vita().eliminaFile = [&](const std::string& nome, const files::Identity& letto,
                                        const std::function<void()>& prima) {
            if (!eliminabile) throw RunError(70, "Permission denied");
            return files::removeIfSame(nome, letto, nullptr, nullptr, prima);
        };
        b.t.writeReceipt(kScontrino);
        const std::string nome = b.t.ctx.FileScontrino;
        if (!silent) {
            b.t.ui.expect("ERRORE Permission denied eliminando lo scontrino\r\nELIMINARE IL FILE '" + nome +
                              "' MANUALMENTE E RIAVVIARE IL SERVER DEL REGISTRATORE DI CASSA!!!",
                          IDOK, "error.inform");
            b.t.ui.expect(kProseguo, IDYES, "poll.continue");
        }
        for (int i = 0; i < 4; ++i) b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        EXPECT_TRUE(b.scontrinoPresente());
        EXPECT_EQ(occorrenze(b.t.logText(), cp("Scontrino già eseguito e non eliminato: ") + nome), 1u);

        // The client writes a new receipt: that one runs.
        eliminabile = true;
        b.t.writeReceipt("N,1\r\nR,2,2.50,ACQUA,R1\r\nT,5,CONTANTE\r\n-\r\n");
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 2u);
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

// A client that drops its next receipt the moment it has its answer, either over the
// answered one while the server still waits to delete it, or right after the deletion: the
// new file is a new receipt. It is never deleted, copied or kept for the one answered, and
// the next tick checks it, runs it and answers it.
TEST(MainWindow, TheNextReceiptDroppedAtOnceIsANewReceipt) {
    const std::string rifiutato = "N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n";
    const std::string successivo = "N,1\r\nR,2,2.50,ACQUA,R1\r\nT,5,CONTANTE\r\n-\r\n";
    struct Case {
        const char* nome;
        std::string primo;
        std::int32_t codiceRiga;
        std::string risultato;
        std::size_t righe;
        struct Finestra {
            std::string testo;
            int risposta;
            std::string id;
        };
        std::vector<Finestra> finestre;  // not silent
    };
    const Case cases[] = {
        {"executed", kScontrino, 0, kRisultatoOk, 1, {}},
        {"refused by the check", rifiutato, 0,
         cp("VER=1.0\r\nRESULT= 1\r\nMSG=Riga in formato non corretto (campo quantità errato) "
            "'R,0,2.50,ACQUA,R1'\r\n"),
         0,
         {{cp("Riga in formato non corretto (campo quantità errato)\r\nR,0,2.50,ACQUA,R1"), IDOK, ""},
          {kAnnullare, IDYES, "poll.cancel-receipt"}}},
        {"failed on the register", kScontrino, 80, kRisultatoNonAmmessa, 1,
         {{"Funzione non ammessa", IDOK, "error.inform"},
          {kAnnullare, IDYES, "poll.cancel-receipt"}}},
    };
    for (const auto& c : cases) {
        for (bool silent : {true, false}) {
            for (bool primaDellEliminazione : {true, false}) {
                SCOPED_TRACE(std::string(c.nome) + (silent ? ", silent" : ", not silent") +
                             (primaDellEliminazione ? ", over the answered one" : ", after its deletion"));
                Banco b;
                b.t.ctx.cfg.CfgSilent = silent;
                b.avvia();
                b.facade->answer("InviaRiga", {c.codiceRiga});
                bool lasciato = false;
                const auto lascia = [&] {
                    if (lasciato) return;
                    lasciato = true;
                    // Written aside and renamed into place, as a client does.
                    b.t.tmp.write("exchange/prossimo.tmp", successivo);
                    std::filesystem::rename(b.t.tmp.file("exchange/prossimo.tmp"), b.t.ctx.FileScontrino);
                };
                b.t.pump.add([&] {
                    if (!b.t.tmp.exists("exchange/RESULT1.RES")) return;
                    b.risultati.push_back(b.t.tmp.read("exchange/RESULT1.RES"));
                    std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
                    if (primaDellEliminazione) lascia();
                });
                const auto elimina = b.frm->vita().eliminaFile;
                b.frm->vita().eliminaFile = [&](const std::string& nome, const files::Identity& letto,
                                                const std::function<void()>& prima) {
                    const auto esito = elimina(nome, letto, prima);
                    if (!primaDellEliminazione) lascia();
                    return esito;
                };
                if (!silent)
                    for (const auto& f : c.finestre) b.t.ui.expect(f.testo, f.risposta, f.id);
                b.t.writeReceipt(c.primo);

                b.frm->Timer1_Timer();
                ASSERT_TRUE(lasciato);
                EXPECT_EQ(b.risultati, std::vector<std::string>{c.risultato});
                EXPECT_EQ(b.righeInviate(), c.righe);
                // Renamed over the answered one, it was caught by the move aside: it stays where
                // it lies, never put back under the name, where the client may drop yet another.
                const auto aParte = files::setAsideFor(b.t.ctx.FileScontrino);
                if (primaDellEliminazione) {
                    EXPECT_FALSE(b.scontrinoPresente());
                    ASSERT_EQ(aParte.size(), 1u);
                    EXPECT_EQ(files::readAll(aParte.front()), successivo);
                } else {
                    EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT"), successivo);
                    EXPECT_TRUE(aParte.empty());
                }
                // Only the answered receipt is ever copied aside.
                for (const auto& e : std::filesystem::directory_iterator(b.t.exchangeDir)) {
                    if (e.path().extension() == ".err") {
                        EXPECT_EQ(b.t.tmp.read("exchange/" + e.path().filename().string()), c.primo);
                    }
                }

                b.frm->Timer1_Timer();
                EXPECT_EQ(b.righeInviate(), c.righe + 1);
                EXPECT_EQ(b.risultati, (std::vector<std::string>{c.risultato, kRisultatoOk}));
                EXPECT_FALSE(b.scontrinoPresente());
                EXPECT_TRUE(files::setAsideFor(b.t.ctx.FileScontrino).empty());
            }
        }
    }
}

TEST(MainWindow, ReceiptGoneAfterAFailureAsksOnlyWhetherToGoOn) {
    Banco b;
    b.avvia();
    b.clienteRitira();
    b.frm->vita().eliminaFile = [](const std::string&, const files::Identity&,
                                   const std::function<void()>&) -> files::RemoveOutcome {
        throw RunError(70, "Permission denied");
    };
    b.t.writeReceipt(kScontrino);
    b.t.ui.expect("", IDOK, "error.inform");
    b.t.ui.expect(kProseguo, IDNO, "poll.continue");
    b.frm->Timer1_Timer();
    EXPECT_EQ(b.view.quitCode, 0);
    EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
    EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));  // no closing result
}

TEST(MainWindow, SilentFailureIsAnsweredThenKeptAsErrCopy) {
    struct Case {
        const char* nome;
        std::string scontrino;
        std::int32_t codiceRiga;
        std::string risultato;
    };
    const Case cases[] = {
        {"register error", kScontrino, 80, kRisultatoNonAmmessa},
        {"refused by the check", "N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n", 0,
         cp("VER=1.0\r\nRESULT= 1\r\nMSG=Riga in formato non corretto (campo quantità errato) "
            "'R,0,2.50,ACQUA,R1'\r\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.t.ctx.cfg.CfgSilent = true;
        b.avvia();
        b.facade->answer("InviaRiga", {c.codiceRiga});
        b.t.tmp.write("exchange/SCONTR1.TXT.err", "copia precedente");
        b.t.writeReceipt(c.scontrino);
        // The client's view while the server waits to delete: the answer is there, the
        // copy is there, the receipt is not deleted yet.
        bool visto = false;
        b.t.pump.add([&] {
            if (visto) return;
            visto = true;
            EXPECT_TRUE(b.t.tmp.exists("exchange/RESULT1.RES"));
            EXPECT_TRUE(b.t.tmp.exists("exchange/SCONTR1.TXT.err"));
            EXPECT_TRUE(b.scontrinoPresente());
        });
        b.clienteRitira();
        b.frm->Timer1_Timer();

        EXPECT_TRUE(visto);
        EXPECT_TRUE(b.t.ui.shown.empty());
        EXPECT_EQ(b.risultati, std::vector<std::string>{c.risultato});
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), c.scontrino);
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.20261214-100000.err"), "copia precedente");
        EXPECT_EQ(occorrenze(b.t.logText(), "<-- copia dello scontrino errato"), 1u);

        // A later keep finds no receipt and leaves the copy alone.
        b.frm->vita().ConservaScontrinoErrato();
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), c.scontrino);
        std::size_t copie = 0;
        for (const auto& e : std::filesystem::directory_iterator(b.t.exchangeDir))
            if (e.path().extension() == ".err") ++copie;
        EXPECT_EQ(copie, 2u);
    }
}

TEST(MainWindow, ReceiptHeldByTheClientIsTriedAgainSilently) {
    Banco b;
    b.avvia();
    b.clienteRitira();
    b.t.writeReceipt(kScontrino);
    const int fd = ::open(b.t.ctx.FileScontrino.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    b.frm->Timer1_Timer();
    b.frm->Timer1_Timer();
    EXPECT_TRUE(b.t.ui.shown.empty());
    EXPECT_EQ(b.righeInviate(), 0u);
    EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
    EXPECT_EQ(b.view.status(), "attesa scontrino...");
    ::close(fd);

    b.frm->Timer1_Timer();
    EXPECT_EQ(b.righeInviate(), 1u);
    EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
}

TEST(MainWindow, ReceiptThatCannotBeOpenedIsAnsweredOnce) {
    struct Case {
        const char* nome;
        std::function<void(const std::string&)> crea;  // puts it under the receipt's name
        std::string messaggio;
        std::string box;
    };
    const std::string causa = "Path/File access error: " + files::describeErrno(ENXIO);
    const Case cases[] = {
        {"a named pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
         cp("Impossibile aprire il file dello scontrino: SCONTR1.TXT è una pipe con nome (FIFO), non un file"), ""},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p + "/x"); },
         cp("Impossibile aprire il file dello scontrino: SCONTR1.TXT è una cartella, non un file"), ""},
        // A socket cannot be opened at all: the open's own reason.
        {"a socket",
         [](const std::string& p) {
             const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un addr{};
             addr.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof addr.sun_path);
             std::strcpy(addr.sun_path, p.c_str());
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
             ::close(s);
         },
         "Impossibile aprire il file dello scontrino: " + causa, "ERRORE " + causa + " aprendo il file dello scontrino"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        c.crea(b.t.ctx.FileScontrino);
        b.t.ui.expect(c.box.empty() ? c.messaggio : c.box, IDOK, "error.inform");
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 1\r\nMSG=" + c.messaggio + "\r\n");

        // Once for this version of it; the server goes on polling.
        std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
        b.frm->Timer1_Timer();
        b.frm->Timer1_Timer();
        EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(b.t.ui.shown.size(), 1u);
        EXPECT_EQ(b.view.status(), "attesa scontrino...");
    }
}

// The answer to a receipt that cannot be opened could not be written: nothing stops the
// server from trying again, and the till gets its answer once it can be written. The box
// is shown once.
TEST(MainWindow, ReceiptThatCannotBeOpenedIsTriedAgainUntilItsAnswerIsWritten) {
    const std::string messaggio =
        cp("Impossibile aprire il file dello scontrino: SCONTR1.TXT è una cartella, non un file");
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "with an operator");
        Banco b;
        b.t.ctx.cfg.CfgSilent = silent;
        b.avvia();
        std::filesystem::create_directories(b.t.ctx.FileScontrino + "/x");
        bool pieno = true;
        GuastiFile guasti({.writeError = [&](const std::string& p) {
            return pieno && p.ends_with("RESULT1.RES") ? ENOSPC : 0;
        }});
        if (!silent) b.t.ui.expect(messaggio, IDOK, "error.inform");
        for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
        EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(occorrenze(b.t.logText(), "scrivendo il file di RES"), 3u);

        pieno = false;
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 1\r\nMSG=" + messaggio + "\r\n");
        // Answered: not again while it stays as it is.
        std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
        b.frm->Timer1_Timer();
        EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
        EXPECT_EQ(b.t.ui.shown.size(), silent ? 0u : 1u);
    }
}

TEST(MainWindow, UnwrittenResultKeepsTheReceiptUntilItIsWritten) {
    struct Case {
        const char* nome;
        bool silent;
        std::int32_t codiceRiga;
        std::string risultato;
    };
    const Case cases[] = {
        {"executed", false, 0, kRisultatoOk},
        {"failed, silent", true, 80, kRisultatoNonAmmessa},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.t.ctx.cfg.CfgSilent = c.silent;
        b.avvia();
        b.clienteRitira();
        b.facade->answer("InviaRiga", {c.codiceRiga});
        // Something in the way of the result file.
        std::filesystem::create_directories(b.t.tmp.file("exchange/RESULT1.RES/x"));
        b.t.writeReceipt(kScontrino);
        for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        EXPECT_TRUE(b.scontrinoPresente());
        EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), c.silent);
        EXPECT_EQ(occorrenze(b.t.logText(), "resta in attesa del risultato"), 1u);
        EXPECT_TRUE(b.t.ui.shown.empty());

        std::filesystem::remove_all(b.t.tmp.file("exchange/RESULT1.RES"));
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        EXPECT_EQ(b.risultati, std::vector<std::string>{c.risultato});
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

TEST(MainWindow, CopyIntoTheLogDoesNotReenterItself) {
    Banco b;
    b.t.writeReceipt(kScontrino);
    b.t.openReceipt();
    // A log that cannot be written raises its error event when the copy is written; the
    // handler here reaches the copy again, as a report of the failure could.
    b.t.ctx.LogFile->FileName = b.t.exchangeDir;
    int annidamento = 0, massimo = 0, chiamate = 0;
    b.t.ctx.LogFile->GetError = [&](bool&) {
        ++chiamate;
        massimo = std::max(massimo, ++annidamento);
        comeGestore(*b.frm, [&] { b.frm->vita().CopiaScontrinoSuLog(); });
        --annidamento;
    };
    comeGestore(*b.frm, [&] { b.frm->vita().CopiaScontrinoSuLog(); });
    EXPECT_GE(chiamate, 1);
    EXPECT_EQ(massimo, 1);

    // Once it is over, a new copy runs again.
    const int prima = chiamate;
    comeGestore(*b.frm, [&] { b.frm->vita().CopiaScontrinoSuLog(); });
    EXPECT_GT(chiamate, prima);
}

TEST(MainWindow, CommandsDuringAPollCycleRunWhenItEnds) {
    struct Case {
        const char* nome;
        std::function<void(frmStato&)> comando;
        std::function<void(Banco&)> verifica;
    };
    const Case cases[] = {
        {"quit", [](frmStato& f) { f.cmdEsci_Click(); },
         [](Banco& b) {
             EXPECT_EQ(b.view.quitCode, 0);
             EXPECT_EQ(b.t.ctx.reg, nullptr);
             EXPECT_FALSE(b.view.timer);
         }},
        {"window closed", [](frmStato& f) { f.Form_Unload(5); },
         [](Banco& b) { EXPECT_EQ(b.view.quitCode, 5); }},
        {"stop", [](frmStato& f) { f.cmdToggleServer_Click(); },
         [](Banco& b) {
             EXPECT_FALSE(b.view.timer);
             EXPECT_EQ(b.view.status(), "SERVER FERMO!");
             EXPECT_EQ(b.view.caption, "&Avvia");
         }},
        {"hide", [](frmStato& f) { f.cmdNascondi_Click(); },
         [](Banco& b) {
             EXPECT_FALSE(b.view.visible);
             EXPECT_EQ(b.verifiche(), 2u);
             EXPECT_TRUE(b.view.timer);
         }},
        {"configure", [](frmStato& f) { f.mnConfig_Click(); },
         [](Banco& b) {
             EXPECT_EQ(b.dialog.shown, 1);
             EXPECT_EQ(b.verifiche(), 2u);  // the server was running: restarted with a check
             EXPECT_TRUE(b.view.timer);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        b.view.visible = true;
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        bool facadeViva = false;
        b.facade->onRiga = [&] {
            c.comando(*b.frm);
            facadeViva = b.t.ctx.reg != nullptr && !b.view.quitCode && b.dialog.shown == 0 && b.verifiche() == 1 &&
                         b.view.visible;
        };
        b.frm->Timer1_Timer();
        EXPECT_TRUE(facadeViva) << "the command ran inside the poll cycle";
        // The receipt was finished before the command ran.
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());
        c.verifica(b);
    }
}

// ---------------------------------------------------------------------------------------
// Execution journal

using Voce = ExecutionJournal::Entry;
using Stato = ExecutionJournal::State;

// The journal's entry for the receipt file as it stands.
Voce voceDelloScontrino(const Banco& b, Stato stato, std::int32_t risultato = 0, const std::string& messaggio = "") {
    Voce v;
    v.state = stato;
    v.path = b.t.ctx.FileScontrino;
    v.receipt = ExecutionJournal::Receipt::of(b.t.tmp.read("exchange/SCONTR1.TXT"));
    const auto id = files::identityOf(v.path).value();
    v.modifiedNs = id.modifiedNs;
    v.fileSystem = id.fileSystem;
    v.inode = static_cast<std::uint64_t>(id.inode);
    v.begunNs = v.modifiedNs + 1000;
    v.result = risultato;
    v.message = messaggio;
    return v;
}

// Recorded by this run or a previous one, in a journal written whole.
void registra(const Banco& b, const Voce& voce) {
    ExecutionJournal& giornale = b.frm->vita().giornale();
    ASSERT_EQ(giornale.path(), ExecutionJournal(b.t.programDir, 1).path());
    if (!giornale.reliable()) giornale.start();
    giornale.record(voce);
}

TEST(MainWindow, TheJournalKnowsAReceiptBeforeTheRegisterDoesAndUntilItIsRemoved) {
    Banco b;
    b.avvia();
    b.t.writeReceipt(kScontrino);
    const Voce voce = voceDelloScontrino(b, Stato::Running);
    // What is on disk at each step, as the next run would read it.
    const auto giornale = [&] { return ExecutionJournal(b.t.programDir, 1); };
    std::optional<Voce> primaRiga, chiusura, inAttesa;
    b.facade->onRiga = [&] {
        if (!primaRiga) primaRiga = latestOf(giornale(), voce.receipt);
    };
    b.facade->onChiusura = [&] { chiusura = latestOf(giornale(), voce.receipt); };
    b.t.pump.add([&] {
        if (!b.t.tmp.exists("exchange/RESULT1.RES")) return;
        inAttesa = latestOf(giornale(), voce.receipt);
        std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
    });
    b.frm->Timer1_Timer();

    ASSERT_TRUE(primaRiga);
    EXPECT_EQ(primaRiga->state, Stato::Running);
    EXPECT_EQ(primaRiga->path, b.t.ctx.FileScontrino);
    ASSERT_TRUE(chiusura);
    EXPECT_EQ(chiusura->state, Stato::CloseSent);
    ASSERT_TRUE(inAttesa);
    EXPECT_EQ(inAttesa->state, Stato::Done);
    EXPECT_EQ(inAttesa->result, 0);
    EXPECT_FALSE(b.scontrinoPresente());
    ASSERT_TRUE(latestOf(giornale(), voce.receipt));
    EXPECT_EQ(latestOf(giornale(), voce.receipt)->state, Stato::Removed) << "removed with its file";
}

// After the server died, a receipt the journal knows as executed is never executed again:
// its result is written again for a client that has not taken it, and it goes as at the
// end of its cycle.
TEST(MainWindow, AReceiptExecutedBeforeTheServerStoppedIsNotExecutedAgain) {
    struct Case {
        const char* nome;
        std::int32_t risultato;
        std::string messaggio;
        bool risultatoPresente;  // the client had not taken it
        bool silent;
        int risposta;  // to "annullare?" (0: not asked)
        bool rimane;   // the receipt stays for the operator
    };
    const Case cases[] = {
        {"executed, result not taken", 0, "", true, false, 0, false},
        {"executed, result taken", 0, "", false, false, 0, false},
        {"failed, silent", 1, "Funzione non ammessa", true, true, 0, false},
        {"failed, the operator cancels it", 1, "Funzione non ammessa", false, false, IDYES, false},
        {"failed, the operator keeps it", 1, "Funzione non ammessa", false, false, IDNO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.t.ctx.cfg.CfgSilent = c.silent;
        b.avvia();
        b.t.writeReceipt(kScontrino);
        registra(b, voceDelloScontrino(b, Stato::Done, c.risultato, c.messaggio));
        if (c.risultatoPresente) b.t.tmp.write("exchange/RESULT1.RES", "VER=1.0\r\nRESULT= 1\r\nMSG=vecchio\r\n");
        // The question names what the till was told.
        if (c.risposta)
            b.t.ui.expect(cp("Lo scontrino non è andato a buon fine: al client è stato risposto RESULT= 1 (") +
                              c.messaggio + cp(") e non viene eseguito di nuovo.\r\nSi desidera annullare l'emissione "
                                               "dello scontrino?"),
                          c.risposta, "poll.cancel-receipt");
        b.clienteRitira();
        b.frm->Timer1_Timer();

        EXPECT_EQ(b.righeInviate(), 0u);
        const std::string atteso = "VER=1.0\r\nRESULT= " + std::to_string(c.risultato) + "\r\n" +
                                   (c.messaggio.empty() ? "" : "MSG=" + c.messaggio + "\r\n");
        // Taken or not, the answer comes again: whoever put it back waits for it. Kept by the
        // operator, it waits for the client beside the receipt.
        if (c.rimane) {
            EXPECT_TRUE(b.risultati.empty());
            EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"), atteso);
        } else {
            EXPECT_EQ(b.risultati, std::vector<std::string>{atteso});
        }
        EXPECT_EQ(b.scontrinoPresente(), c.rimane);
        EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), c.silent);
        // The log says why (a stop before it was removed, or, for an entry stamped as begun
        // by this run, the same file never removed).
        const std::string log = b.t.logText();
        EXPECT_NE(log.find(cp("Scontrino già eseguito")), std::string::npos) << log;
        EXPECT_NE(log.find("(risultato " + std::to_string(c.risultato) + "), non viene eseguito di nuovo"),
                  std::string::npos)
            << log;
        if (!c.rimane) continue;
        // Kept by the operator: the till was told it failed (it may write it again as a new
        // file), so it is never printed; it stays as it is.
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 0u);
        EXPECT_TRUE(b.scontrinoPresente());
    }
}

// "chiusura inviata" is on disk before the command that can end the receipt: the close, or,
// on a register whose last payment ends the receipt, that payment (not an earlier one).
TEST(MainWindow, TheCloseIsRecordedBeforeTheCommandThatEndsTheReceipt) {
    const std::string scontrino = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,1.00,CONTANTE\r\nT,1.50,BANCOMAT\r\n-\r\n";
    for (bool pagamentoChiude : {false, true}) {
        SCOPED_TRACE(pagamentoChiude ? "the last payment ends it" : "the close ends it");
        Banco b;
        b.avvia();
        b.clienteRitira();
        b.facade->pagamentoChiude = pagamentoChiude;
        b.t.writeReceipt(scontrino);
        const auto impronta = ExecutionJournal::Receipt::of(scontrino);
        std::vector<Stato> aiPagamenti;
        std::optional<Stato> allaChiusura;
        b.facade->onTotale = [&] { aiPagamenti.push_back(latestOf(ExecutionJournal(b.t.programDir, 1), impronta)->state); };
        b.facade->onChiusura = [&] { allaChiusura = latestOf(ExecutionJournal(b.t.programDir, 1), impronta)->state; };
        b.frm->Timer1_Timer();
        ASSERT_EQ(aiPagamenti.size(), 2u);
        EXPECT_EQ(aiPagamenti[0], Stato::Running);
        EXPECT_EQ(aiPagamenti[1], pagamentoChiude ? Stato::CloseSent : Stato::Running);
        EXPECT_EQ(allaChiusura, Stato::CloseSent);
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
    }
}

// A receipt that was under way when the server stopped is offered for cancelling, with what
// the journal knows of it: begun, or its close already sent. Yes answers it RESULT= 1 with the
// question and keeps its ".err" copy; No runs it at the next tick.
TEST(MainWindow, AReceiptUnderWayWhenTheServerStoppedIsOfferedForCancelling) {
    const std::string inCorso = cp(
        "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
        "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?");
    const std::string chiusa = cp(
        "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato e la chiusura era già "
        "stata inviata al registratore: potrebbe essere stato stampato per intero.\r\nSi desidera annullare "
        "l'emissione dello scontrino?");
    for (Stato stato : {Stato::Running, Stato::CloseSent}) {
        const std::string& domanda = stato == Stato::Running ? inCorso : chiusa;
        for (int risposta : {IDYES, IDNO}) {
            SCOPED_TRACE(std::string(stato == Stato::Running ? "begun, " : "close sent, ") +
                         (risposta == IDYES ? "cancelled" : "run"));
            Banco b;
            b.avvia();
            b.clienteRitira();
            b.t.writeReceipt(kScontrino);
            registra(b, voceDelloScontrino(b, stato));
            const auto impronta = ExecutionJournal::Receipt::of(kScontrino);
            b.t.ui.expect(domanda, risposta, "startup.pending-receipt");
            b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), 0u);
            EXPECT_EQ(b.scontrinoPresente(), risposta == IDNO);
            EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), risposta == IDYES);
            if (risposta == IDYES) {
                // The question's lines joined by a blank: one MSG line.
                std::string riga = domanda;
                for (auto at = riga.find("\r\n"); at != std::string::npos; at = riga.find("\r\n", at))
                    riga.replace(at, 2, " ");
                EXPECT_EQ(riga.find('\n'), std::string::npos);
                EXPECT_EQ(b.risultati, std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\nMSG=" + riga + "\r\n"});
                EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), kScontrino);
                EXPECT_NE(b.t.logText().find("Scontrino pendente annullato: RESULT= 1 con il testo della domanda"),
                          std::string::npos)
                    << b.t.logText();
                EXPECT_EQ(latestOf(ExecutionJournal(b.t.programDir, 1), impronta)->state, Stato::Removed);
            } else {
                EXPECT_TRUE(b.risultati.empty());
            }

            // Let run by the operator: the next tick executes it, without asking again.
            b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), risposta == IDNO ? 1u : 0u);
            EXPECT_FALSE(b.scontrinoPresente());
            if (risposta == IDNO) {
                EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
            }
        }
    }
}

// A receipt is known by its file, never by its bytes and times alone: the very file, never
// removed and on its inode, is the receipt that was executed; a copy with its bytes and time
// (the folder copied back, or a receipt made from a template) is not provably it: found at
// start it is asked about, never answered from the journal. Once the receipt has been removed,
// the same bytes again are a second identical sale: a new receipt.
TEST(MainWindow, AReceiptIsKnownByItsInodeNotByItsBytesAndTime) {
    const std::string domanda =
        cp("Risulta uno scontrino pendente.\r\nUno scontrino con lo stesso contenuto è già stato inviato al "
           "registratore e non si può stabilire se sia questo: potrebbe essere già stato stampato.\r\nSi desidera "
           "annullare l'emissione dello scontrino?");
    for (bool copia : {false, true}) {
        SCOPED_TRACE(copia ? "copied back keeping its time" : "the very file");
        Banco b;
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        registra(b, voceDelloScontrino(b, Stato::Done));
        const auto prima = files::identityOf(b.t.ctx.FileScontrino).value();
        if (copia) {
            const auto tempo = std::filesystem::last_write_time(b.t.ctx.FileScontrino);
            b.t.tmp.write("exchange/copia.tmp", kScontrino);
            std::filesystem::last_write_time(b.t.tmp.file("exchange/copia.tmp"), tempo);
            std::filesystem::remove(b.t.ctx.FileScontrino);
            std::filesystem::rename(b.t.tmp.file("exchange/copia.tmp"), b.t.ctx.FileScontrino);
            ASSERT_NE(files::identityOf(b.t.ctx.FileScontrino).value(), prima);
            b.t.ui.expect(domanda, IDYES, "startup.pending-receipt");
        }
        // Found at start-up: the very file gets its result again, nothing run; the copy is
        // asked about, and Yes answers it with the question.
        b.frm->vita().preparaAvvio();
        EXPECT_TRUE(b.frm->vita().ScontrinoInAttesaAllAvvio());
        b.avvia();
        EXPECT_EQ(b.righeInviate(), 0u);
        std::string unaRiga = domanda;
        for (auto at = unaRiga.find("\r\n"); at != std::string::npos; at = unaRiga.find("\r\n", at))
            unaRiga.replace(at, 2, " ");
        EXPECT_EQ(b.risultati,
                  std::vector<std::string>{copia ? "VER=1.0\r\nRESULT= 1\r\nMSG=" + unaRiga + "\r\n" : kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_TRUE(b.t.ui.allAnswered());

        // The same bytes written again: another sale.
        b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        EXPECT_EQ(b.risultati.size(), 2u);
        EXPECT_EQ(b.risultati.back(), kRisultatoOk);
    }
}

// A receipt the journal knows as executed gets its answer again before it goes; an answer
// that cannot be written keeps it where it is, its journal entry as it was, until it is.
TEST(MainWindow, AnExecutedReceiptStaysUntilItsAnswerIsWrittenAgain) {
    for (std::int32_t risultato : {0, 1}) {
        SCOPED_TRACE(risultato);
        Banco b;
        b.t.ctx.cfg.CfgSilent = true;
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        const Voce voce = voceDelloScontrino(b, Stato::Done, risultato, risultato ? "Carta esaurita" : "");
        registra(b, voce);
        bool pieno = true;
        GuastiFile guasti({.writeError = [&](const std::string& p) {
            return pieno && p.ends_with("RESULT1.RES") ? ENOSPC : 0;
        }});
        b.frm->vita().preparaAvvio();
        EXPECT_TRUE(b.frm->vita().ScontrinoInAttesaAllAvvio());
        b.avvia();
        for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
        EXPECT_TRUE(b.scontrinoPresente());
        EXPECT_TRUE(b.risultati.empty());
        const auto voci = ExecutionJournal(b.t.programDir, 1).entries();
        ASSERT_EQ(voci.size(), 1u);
        EXPECT_EQ(voci[0].state, Stato::Done);

        pieno = false;
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 0u);
        EXPECT_EQ(b.risultati, std::vector<std::string>{risultato ? "VER=1.0\r\nRESULT= 1\r\nMSG=Carta esaurita\r\n"
                                                                  : kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

// The same coffee sold twice in a row: the second file, with the same bytes, is written after
// the server began the first; it is printed and answered for itself, also when the journal
// still holds the first one as executed (its removal not recorded), and also when a record of
// the journal fails on the way (then not consulted until start-up makes it whole).
TEST(MainWindow, TwoFilesWithTheSameBytesAreTwoSales) {
    // Each coffee's file time: a file system that keeps whole seconds gives both the same one,
    // a share whose clock lags gives them a time well before the server began the first, and a
    // till that prepared the second before the first began and renamed it in, an older one.
    const auto secondoIntero = [](const std::string& p, int) {
        const auto t = std::filesystem::last_write_time(p);
        std::filesystem::last_write_time(p, std::chrono::floor<std::chrono::seconds>(t));
    };
    const auto indietro30s = [](const std::string& p, int) {
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::seconds(30));
    };
    const auto preparatoPrima = [](const std::string& p, int vendita) {
        std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) - std::chrono::seconds(10 * vendita));
    };
    struct Caso {
        const char* nome;
        std::function<int(const std::string&)> guasto;  // of the journal's writes
        std::function<void(const std::string&, int)> tempo{};  // the file's time, per sale
    } casi[] = {
        {"no fault", {}},
        {"the journal full", [](const std::string& p) { return p.ends_with("ESECUZIONI1.TXT") ? ENOSPC : 0; }},
        {"whole seconds", {}, secondoIntero},
        {"a share 30 s behind", {}, indietro30s},
        {"the second prepared before the first began", {}, preparatoPrima},
    };
    for (const Caso& c : casi) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        b.clienteRitira();
        GuastiFile guasti({.writeError = c.guasto});
        for (int vendita = 1; vendita <= 2; ++vendita) {
            b.t.writeReceipt(kScontrino);
            if (c.tempo) c.tempo(b.t.ctx.FileScontrino, vendita);
            b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), static_cast<std::size_t>(vendita));
            EXPECT_EQ(b.risultati, std::vector<std::string>(vendita, kRisultatoOk));
            EXPECT_FALSE(b.scontrinoPresente());
        }
        if (c.guasto) {
            EXPECT_FALSE(ExecutionJournal(b.t.programDir, 1).reliable()) << "not consulted until made whole";
        }
    }
}


std::string scontrinoDi(const std::string& articolo) {
    return "N,1\r\nR,1,2.50," + articolo + ",R1\r\nT,2.50,CONTANTE\r\n-\r\n";
}

// The descriptions of the sale lines the register received, in order.
// The file systems a receipt set aside must come back from: one with the exclusive rename,
// one with neither it nor hard links (the receipt is then copied back).
struct FileSystemKind {
    const char* nome;
    bool noExclusiveRename;
    bool noHardLinks;
};
constexpr FileSystemKind kFileSystems[] = {
    {"exclusive rename", false, false},
    {"neither exclusive rename nor hard links", true, true},
};

std::vector<std::string> articoliInviati(const Banco& b) {
    std::vector<std::string> out;
    for (const std::string& c : b.facade->callsOf("InviaRiga"))
        for (const char* a : {"ACQUA", "PANE", "VINO", "OLIO"})
            if (c.find(a) != std::string::npos) out.push_back(a);
    return out;
}

// Two new receipts in the moment of a deletion: the client replaced the answered receipt
// (PANE over ACQUA) and dropped another (VINO) the moment the deletion moved PANE aside, so
// PANE stays aside. It is never lost or overwritten: it runs where it lies once VINO is gone,
// never put back under the name, and each receipt runs once, on every kind of file system.
TEST(MainWindow, AReceiptThatCannotGoBackDuringADeletionComesBackAndRunsOnce) {
    for (const FileSystemKind& c : kFileSystems) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        // Made whole as start-up makes it: a journal that vouches knows a file aside that is
        // none of its receipts for a till's.
        b.frm->vita().giornale().start();
        const std::string nome = b.t.ctx.FileScontrino;
        const auto lascia = [&](const std::string& articolo) {
            b.t.tmp.write("exchange/cliente.tmp", scontrinoDi(articolo));
            std::filesystem::rename(b.t.tmp.file("exchange/cliente.tmp"), nome);
        };
        bool vino = false;
        GuastiFile guasti({c.noExclusiveRename, c.noHardLinks, [&](const std::string&) {
                               if (vino) return;
                               vino = true;
                               lascia("VINO");
                           }});
        bool pane = false;
        b.t.pump.add([&] {
            if (!b.t.tmp.exists("exchange/RESULT1.RES")) return;
            b.risultati.push_back(b.t.tmp.read("exchange/RESULT1.RES"));
            std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
            if (pane) return;
            pane = true;
            lascia("PANE");
        });
        b.t.writeReceipt(scontrinoDi("ACQUA"));

        b.frm->Timer1_Timer();
        EXPECT_EQ(articoliInviati(b), std::vector<std::string>{"ACQUA"});
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT"), scontrinoDi("VINO"));
        ASSERT_EQ(files::setAsideFor(nome).size(), 1u);
        EXPECT_NE(b.t.logText().find(cp("Nuovo scontrino preso al posto di quello elaborato durante l'eliminazione: "
                                        "resta in ") +
                                     files::setAsideFor(nome).front()),
                  std::string::npos)
            << b.t.logText();

        for (int i = 0; i < 4; ++i) b.frm->Timer1_Timer();
        EXPECT_EQ(articoliInviati(b), (std::vector<std::string>{"ACQUA", "VINO", "PANE"}));
        EXPECT_EQ(b.risultati, std::vector<std::string>(3, kRisultatoOk));
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_TRUE(files::setAsideFor(nome).empty());
        EXPECT_NE(b.t.logText().find(cp("Scontrino messo da parte durante un'eliminazione, trattato dove si trova (il "
                                        "nome ") +
                                     nome + " resta libero)"),
                  std::string::npos);
    }
}

// A receipt executed and set aside by a server that died before it was deleted: a new
// receipt that takes the name meanwhile runs, and the executed one, back once the name is
// free, is recognised by the journal (also when it can only be copied back) and goes
// without running or answering again.
TEST(MainWindow, AnExecutedReceiptSetAsideIsNotExecutedAgainWhenItComesBack) {
    for (const FileSystemKind& c : kFileSystems) {
        SCOPED_TRACE(c.nome);
        Banco b;
        GuastiFile guasti({c.noExclusiveRename, c.noHardLinks, {}});
        b.avvia();
        b.clienteRitira();
        const std::string nome = b.t.ctx.FileScontrino;
        b.t.writeReceipt(scontrinoDi("ACQUA"));
        registra(b, voceDelloScontrino(b, Stato::Done));
        const std::string aParte = nome + ".q2-rimozione.00000000000000000001.99.0";
        std::filesystem::rename(nome, aParte);
        b.t.writeReceipt(scontrinoDi("OLIO"));

        for (int i = 0; i < 4; ++i) b.frm->Timer1_Timer();
        EXPECT_EQ(articoliInviati(b), std::vector<std::string>{"OLIO"});
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_FALSE(std::filesystem::exists(aParte));
        // Its answer was taken before it was set aside: none is written again.
        EXPECT_NE(b.t.logText().find(cp("già eseguito e già risposto (risultato 0): non viene eseguito di nuovo, "
                                        "nessun risultato scritto")),
                  std::string::npos)
            << b.t.logText();
    }
}

TEST(MainWindow, QuitDuringTheResultWaitSaysWhatTheServerWaitsFor) {
    Banco b;
    b.avvia();
    b.t.writeReceipt(kScontrino);
    const std::string attesa = "attesa del prelievo del file RESULT1.RES da parte del client (al massimo 20 secondi)";
    std::vector<std::string> statiAllaChiusura;
    b.t.pump.add([&] {
        if (!b.t.tmp.exists("exchange/RESULT1.RES") || b.view.quitCode) return;
        if (statiAllaChiusura.empty()) {
            statiAllaChiusura = b.view.statuses;
            b.frm->cmdEsci_Click();
            return;
        }
        std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));  // the client takes it
    });
    b.frm->Timer1_Timer();
    ASSERT_FALSE(statiAllaChiusura.empty());
    EXPECT_EQ(statiAllaChiusura.back(), attesa + "...");
    EXPECT_EQ(b.view.status(), "chiusura richiesta: il programma termina dopo l'" + attesa);
    EXPECT_EQ(b.view.quitCode, 0);
    EXPECT_FALSE(b.scontrinoPresente());
}

TEST(MainWindow, QuitDuringACheckWaitsForIt) {
    Banco b;
    b.facade->onVerifica = [&] {
        b.frm->cmdEsci_Click();
        EXPECT_FALSE(b.view.quitCode);
        EXPECT_NE(b.t.ctx.reg, nullptr);
    };
    b.frm->AttivaTimer(true);
    EXPECT_EQ(b.view.quitCode, 0);
    EXPECT_EQ(b.t.ctx.reg, nullptr);
}

TEST(MainWindow, QuitDuringAFacadeErrorBoxWaitsForTheFacadeCall) {
    for (bool impegnato : {true, false}) {
        SCOPED_TRACE(impegnato ? "caller holds the window" : "bare facade call");
        Banco b;
        b.t.ui.onBox = [&](const MessageBoxRequest&) { b.frm->cmdEsci_Click(); };
        b.t.ui.expect("", IDOK, "facade.error");
        bool chiusoNellaChiamata = true;
        b.facade->onSetModel = [&](std::int32_t) {
            b.facade->GeneraErrore(static_cast<std::int32_t>(0x80040002u), "Sequenza errata");
            chiusoNellaChiamata = b.view.quitCode.has_value();
        };
        // Start-up handing the model over, outside the window's own handlers.
        if (impegnato) {
            frmStato::Impegno impegno(*b.frm);
            b.frm->reg().setModelloRegistratore(5);
        } else {
            b.frm->reg().setModelloRegistratore(5);
            EXPECT_FALSE(b.view.quitCode);
            comeGestore(*b.frm, [&] { b.frm->vita().ApriScontrino(); });  // the next handler of the window to end runs it
        }
        EXPECT_FALSE(chiusoNellaChiamata);
        EXPECT_EQ(b.view.quitCode, 0);
        EXPECT_EQ(b.t.ctx.reg, nullptr);
    }
}

TEST(MainWindow, SecondConfiguraWhileTheDialogIsOpenEndsAtOnce) {
    Banco b;
    b.avvia();
    b.dialog.onShow = [&] {
        if (b.dialog.shown == 1) b.frm->mnConfig_Click();
    };
    b.frm->mnConfig_Click();
    EXPECT_EQ(b.dialog.shown, 1);
    EXPECT_TRUE(b.view.timer);  // the first command restored the running server
}

TEST(MainWindow, NotificationIconMessages) {
    struct Case {
        int messaggio;
        int mostrata;
        int menu;
    };
    const Case cases[] = {{515, 1, 0}, {517, 0, 1}, {516, 0, 0}, {512, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.messaggio);
        Banco b;
        b.frm->MessaggioTray(c.messaggio);
        EXPECT_EQ(b.view.shows, c.mostrata);
        EXPECT_EQ(b.view.popups, c.menu);
    }
}

TEST(MainWindow, UnloadClosesTheReceiptReleasesTheFacadeAndRemovesTheIcon) {
    Banco b;
    b.avvia();
    b.frm->AggiungiIconaTray(std::string(70, 'x'));
    EXPECT_EQ(b.view.trayTip, std::string(63, 'x'));
    EXPECT_TRUE(b.view.trayPresent);
    b.t.writeReceipt(kScontrino);
    b.t.openReceipt();
    b.frm->Form_Unload(3);
    EXPECT_FALSE(b.t.ctx.scontrino.isOpen());
    EXPECT_EQ(b.t.ctx.reg, nullptr);
    EXPECT_FALSE(b.view.trayPresent);
    EXPECT_FALSE(b.view.timer);
    EXPECT_EQ(b.view.quitCode, 3);
    EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES"));
    // Nothing runs any more.
    b.frm->Timer1_Timer();
    b.frm->cmdToggleServer_Click();
    EXPECT_FALSE(b.view.timer);
}

TEST(MainWindow, ConfigurationCommandHandsTheNewModelOverAndRestoresTheServer) {
    for (bool avviato : {true, false}) {
        SCOPED_TRACE(avviato ? "running" : "stopped");
        Banco b;
        if (avviato) b.avvia();
        b.dialog.answers = {"OK"};
        int riesecuzioni = 0;
        b.frm->rieseguiAvvio = [&] {
            ++riesecuzioni;
            b.t.ctx.cfg.CfgComPort = 3;
            b.t.ctx.cfg.CfgNoTest = true;
            b.t.ctx.cfg.CfgModel = 7;
        };
        const std::size_t verifichePrima = b.verifiche();
        b.frm->mnConfig_Click();
        EXPECT_EQ(riesecuzioni, 1);
        EXPECT_EQ(b.facade->comPort, 3);
        EXPECT_TRUE(b.facade->noTest);
        EXPECT_EQ(b.facade->callsOf("setModelloRegistratore"), std::vector<std::string>{"setModelloRegistratore(7)"});
        EXPECT_EQ(b.view.timer, avviato);
        EXPECT_EQ(b.verifiche() - verifichePrima, avviato ? 1u : 0u);
        if (!avviato) { EXPECT_EQ(b.view.status(), "SERVER FERMO!"); }
    }
}

TEST(MainWindow, ConfigurationCommandAsksAgainForAModelWithoutDriver) {
    Banco b;
    b.avvia();
    b.dialog.answers = {"OK", "OK"};
    b.t.ctx.cfg.CfgModel = 77;
    b.facade->onSetModel = [&](std::int32_t m) {
        if (m == 77) b.facade->GeneraErrore(static_cast<std::int32_t>(0x80040001u), "Registratore non supportato");
    };
    b.frm->rieseguiAvvio = [&] {
        if (b.dialog.shown == 2) b.t.ctx.cfg.CfgModel = 4;
    };
    b.t.ui.expect("Registratore non supportato", IDOK, "facade.unsupported-model");
    b.frm->mnConfig_Click();
    EXPECT_EQ(b.dialog.shown, 2);
    EXPECT_EQ(b.facade->callsOf("setModelloRegistratore"),
              (std::vector<std::string>{"setModelloRegistratore(77)", "setModelloRegistratore(4)"}));
    EXPECT_FALSE(b.frm->fErroreModello());
    EXPECT_TRUE(b.view.timer);
}

TEST(MainWindow, ConfigurationCommandCancelledChangesNothing) {
    Banco b;
    b.avvia();
    b.dialog.answers = {"KO"};
    bool rieseguito = false;
    b.frm->rieseguiAvvio = [&] { rieseguito = true; };
    b.frm->mnConfig_Click();
    EXPECT_FALSE(rieseguito);
    EXPECT_TRUE(b.facade->callsOf("setModelloRegistratore").empty());
    EXPECT_TRUE(b.view.timer);
}

TEST(MainWindow, ConfigurationStepErrorOffersRetry) {
    struct Case {
        int risposta;
        std::size_t modelli;  // setModelloRegistratore calls
        bool timer;
        bool uscito;
    };
    const Case cases[] = {{IDYES, 2, true, false}, {IDNO, 1, false, false}, {IDCANCEL, 1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.risposta);
        Banco b;
        b.avvia();
        b.dialog.answers = {"OK"};
        b.facade->errors["setModelloRegistratore"].push_back(RunError(8002, "Invalid port number"));
        b.t.ui.expect("Errore 8002 - Invalid port number\r\nRiprovo?", c.risposta, "config.error-retry");
        b.frm->mnConfig_Click();
        EXPECT_EQ(b.t.ui.shown.back().buttons, Buttons::YesNoCancel);
        if (!c.uscito) { EXPECT_EQ(b.facade->callsOf("setModelloRegistratore").size(), c.modelli); }
        EXPECT_EQ(b.view.timer, c.timer);
        EXPECT_EQ(b.view.quitCode.has_value(), c.uscito);
    }
}

// ---------------------------------------------------------------------------------------
// The exchange folder as a disk, a file system or a till may leave it

// The ".err" copy of a receipt about to be cancelled cannot be written (a full disk): the
// receipt is not deleted, the failure is logged, and the same question comes again at the
// next tick; once the copy can be written the receipt goes, never having been printed.
// The silent keep, the headless front end (which copies while it answers Yes) at the cancel
// question and at the pending question of start-up.
TEST(MainWindow, AReceiptWhoseCopyCannotBeWrittenIsNeverDeleted) {
    struct Case {
        const char* nome;
        bool silent;
        bool pendente;  // found at start-up, begun by a run that stopped
        std::string domanda;
        std::string id;
    };
    const std::string pendente = cp(
        "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
        "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?");
    const Case cases[] = {
        {"silent keep of a refused receipt", true, false, "", ""},
        {"cancel question, copied while answered", false, false, kAnnullare, "poll.cancel-receipt"},
        {"pending question at start-up, copied while answered", false, true, pendente, "startup.pending-receipt"},
    };
    const std::string rifiutato = "N,1\r\nR,0,2.50,ACQUA,R1\r\n-\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.t.ctx.cfg.CfgSilent = c.silent;
        b.clienteRitira();
        bool discoPieno = true;
        GuastiFile guasti({.writeError = [&](const std::string& p) {
            return discoPieno && p.ends_with(".err") ? ENOSPC : 0;
        }});
        b.t.ui.onBox = [&](const MessageBoxRequest& r) {
            if (r.id == "poll.cancel-receipt" || r.id == "startup.pending-receipt") b.frm->vita().copiaErr();
        };
        const std::string scontrino = c.pendente ? kScontrino : rifiutato;
        b.t.writeReceipt(scontrino);
        if (c.pendente) {
            registra(b, voceDelloScontrino(b, Stato::Running));
            b.t.ui.expect(c.domanda, IDYES, c.id);
            comeGestore(*b.frm, [&] {
                ASSERT_TRUE(b.frm->vita().ApriScontrino());
                b.frm->vita().ChiediScontrinoPendente();
            });
            b.avvia();
        } else {
            b.avvia();
            if (!c.silent) {
                b.t.ui.expect("", IDOK, "error.inform");
                b.t.ui.expect(c.domanda, IDYES, c.id);
                b.t.ui.expect(kProseguoAnnulla, IDYES, "poll.continue-pending");
            }
            b.frm->Timer1_Timer();
        }
        EXPECT_TRUE(b.scontrinoPresente());
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT"), scontrino);
        EXPECT_FALSE(b.t.tmp.exists("exchange/SCONTR1.TXT.err"));
        EXPECT_NE(b.t.logText().find("Errore Path/File access error: " + files::describeErrno(ENOSPC) +
                                     " conservando lo scontrino errato"),
                  std::string::npos)
            << b.t.logText();
        EXPECT_NE(b.t.logText().find("non viene eliminato"), std::string::npos) << b.t.logText();

        // Still full: asked again, still there.
        if (!c.silent) b.t.ui.expect(c.domanda, IDYES, c.id);
        if (!c.silent && !c.pendente) b.t.ui.expect(kProseguoAnnulla, IDYES, "poll.continue-pending");
        b.frm->Timer1_Timer();
        EXPECT_TRUE(b.scontrinoPresente());

        // Room again: the copy is written, then the receipt goes.
        discoPieno = false;
        if (!c.silent) b.t.ui.expect(c.domanda, IDYES, c.id);
        b.frm->Timer1_Timer();
        EXPECT_FALSE(b.scontrinoPresente());
        EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), scontrino);
        EXPECT_EQ(b.righeInviate(), 0u);
    }
}

// A symbolic link under the receipt's name is never followed: whatever it points to (the
// program's own settings, with a password) is neither read, copied nor logged; it is answered
// once with what it is.
TEST(MainWindow, ALinkUnderTheReceiptsNameIsAnsweredOnceAndNothingOfItIsRead) {
    const std::string messaggio =
        cp("Impossibile aprire il file dello scontrino: SCONTR1.TXT è un collegamento simbolico, non un file");
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "silent" : "asking");
        Banco b;
        b.t.ctx.cfg.CfgSilent = silent;
        b.avvia();
        b.t.tmp.write("prog/QUILMERA2.INI", "[32]\r\nPWD=segretissima\r\n");
        std::filesystem::create_symlink(b.t.tmp.file("prog/QUILMERA2.INI"), b.t.ctx.FileScontrino);
        if (!silent) b.t.ui.expect(messaggio, IDOK, "error.inform");
        for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
        EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 1\r\nMSG=" + messaggio + "\r\n");
        EXPECT_EQ(occorrenze(b.t.logText(), messaggio), 1u) << b.t.logText();
        EXPECT_EQ(b.t.logText().find("segretissima"), std::string::npos) << b.t.logText();
        EXPECT_FALSE(b.t.tmp.exists("exchange/SCONTR1.TXT.err"));
        EXPECT_EQ(b.righeInviate(), 0u);
        EXPECT_TRUE(std::filesystem::is_symlink(b.t.ctx.FileScontrino));
    }
}

// A receipt written in UTF-8 (with its byte order mark or without) reaches the register as
// its Windows-1252 text; a file that is not well-formed UTF-8 is Windows-1252 as it stands;
// a UTF-8 character Windows-1252 lacks refuses the receipt, naming its line.
TEST(MainWindow, AReceiptInUtf8IsReadAsItsWindows1252Text) {
    struct Case {
        const char* nome;
        std::string file;           // the bytes the client wrote
        std::string descrizione;    // what the register receives (CP1252); empty: refused
        std::string messaggio;      // the refusal
    };
    const std::string riga = "\r\nT,2.50,CONTANTE\r\n-\r\n";
    const Case cases[] = {
        {"UTF-8", "N,1\r\nR,1,2.50,CAFF\xC3\x88 \xE2\x82\xAC,R1" + riga, "CAFF\xC8 \x80", ""},
        {"UTF-8 with its mark", "\xEF\xBB\xBFN,1\r\nR,1,2.50,CAFF\xC3\x88,R1" + riga, "CAFF\xC8", ""},
        {"Windows-1252", "N,1\r\nR,1,2.50,CAFF\xC8 \x80,R1" + riga, "CAFF\xC8 \x80", ""},
        {"a character Windows-1252 lacks", "N,1\r\nR,1,2.50,CAFF\xC3\x88,R1\r\nR,1,1.00,\xCE\xA9MEGA,R1" + riga, "",
         "Carattere senza equivalente in Windows-1252 (file in UTF-8) alla riga 3: 'R,1,1.00,?MEGA,R1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nome);
        Banco b;
        b.avvia();
        b.clienteRitira();
        b.t.tmp.write("exchange/SCONTR1.TXT", c.file);
        if (!c.messaggio.empty()) {
            b.t.ui.expect(c.messaggio, IDOK, "error.inform");
            b.t.ui.expect(kAnnullare, IDYES, "poll.cancel-receipt");
        }
        b.frm->Timer1_Timer();
        if (c.messaggio.empty()) {
            ASSERT_EQ(b.righeInviate(), 1u);
            EXPECT_NE(b.facade->callsOf("InviaRiga")[0].find(c.descrizione), std::string::npos)
                << b.facade->callsOf("InviaRiga")[0];
            EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        } else {
            EXPECT_EQ(b.righeInviate(), 0u);
            EXPECT_EQ(b.risultati, std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\nMSG=" + c.messaggio + "\r\n"});
        }
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

// Nothing can tell whether the writer of a receipt is done: the lease is refused (another
// user's file, or a file system without leases) and the folder watch did not see the file
// arrive (there before the server's first look), sees no writer (a network file system
// written from another host) or cannot be had (no inotify instance left to the user). The
// receipt is read only once it has stayed the same for a while, never half written, and
// runs once.
TEST(MainWindow, AReceiptNoLeaseNorWatchVouchesForIsReadOnlyOnceItHasStoppedChanging) {
    const struct {
        const char* nome;
        bool giaPresente;  // written before the first look
        bool nessunEvento;
        bool dueAperture;  // opened twice at once: one event for both, proven by a close too many
        bool senzaIstanza = false;  // no inotify instance left
    } cases[] = {{"there before the first look", true, false, false},
                 {"writes the watch does not see", false, true, false},
                 {"two opens seen as one", false, false, true},
                 {"no inotify instance left", false, false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nome);
        std::optional<test::NoInotifyInstance> nessunaIstanza;
        if (c.senzaIstanza) nessunaIstanza.emplace();
        Banco b;
        GuastiFile guasti({.noLease = true, .noWriterEvents = c.nessunEvento});
        const bool osservata = cartellaOsservabile(b.t);
        b.avvia();
        b.clienteRitira();
        if (!c.giaPresente) b.frm->Timer1_Timer();
        const std::string prima = "N,1\r\nR,1,2.50,ACQUA,R1\r\n";
        const std::string resto = "R,1,1.20,PANE,R2\r\nT,3.70,CONTANTE\r\n-\r\n";
        if (c.dueAperture) {
            const int scrive = ::open(b.t.ctx.FileScontrino.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int legge = ::open(b.t.ctx.FileScontrino.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::write(scrive, prima.data(), prima.size()), static_cast<ssize_t>(prima.size()));
            ::close(scrive);
            ::close(legge);
        } else {
            b.t.tmp.write("exchange/SCONTR1.TXT", prima);
        }
        for (int i = 0; i < 4; ++i) {
            b.frm->Timer1_Timer();
            b.t.clock.advance(1.0);
        }
        EXPECT_EQ(b.righeInviate(), 0u);
        EXPECT_TRUE(b.risultati.empty());
        EXPECT_TRUE(b.t.ui.shown.empty());

        // The writer goes on after its pause: it is the whole receipt that runs.
        {
            std::ofstream f(b.t.ctx.FileScontrino, std::ios::binary | std::ios::app);
            f << resto;
        }
        b.frm->Timer1_Timer();
        b.t.clock.advance(3.0);
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 0u);
        b.t.clock.advance(3.0);
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 2u);
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());

        // Only that file waited: where the watch sees writes, the next receipt is read at the
        // next look; where nothing sees them, once it too has stayed the same.
        b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        const bool scrittureViste = osservata && !c.nessunEvento;
        EXPECT_EQ(b.righeInviate(), scrittureViste ? 3u : 2u);
        for (int i = 0; i < 10 && b.scontrinoPresente(); ++i) {
            b.t.clock.advance(1.0);
            b.frm->Timer1_Timer();
        }
        EXPECT_EQ(b.righeInviate(), 3u);
        EXPECT_EQ(b.risultati, std::vector<std::string>(2, kRisultatoOk));
    }
}

// Another user's receipt (no lease) that the folder watch saw finished runs at the next look,
// however it was written: renamed in whole from another folder, written under another name of
// the folder and renamed in, or written in place and closed. No waiting for it to stay
// unchanged, but where no watch can be had (no inotify instance left to the user): then it
// runs once it has stayed the same for five seconds, all the same.
TEST(MainWindow, AReceiptTheWatchSawFinishedRunsAtTheNextLookWhoeverWroteIt) {
    const std::string scontrino = scontrinoDi("ACQUA");
    const struct {
        const char* nome;
        std::function<void(const TestContext&)> scrivi;
    } cases[] = {
        {"renamed in from another folder",
         [&](const TestContext& t) {
             t.tmp.write("SCONTR1.TMP", scontrino);
             std::filesystem::rename(t.tmp.file("SCONTR1.TMP"), t.ctx.FileScontrino);
         }},
        {"written under another name of the folder and renamed in",
         [&](const TestContext& t) { t.writeReceiptRenamed(scontrino); }},
        {"written in place and closed", [&](const TestContext& t) { t.writeReceipt(scontrino); }},
    };
    for (const bool istanza : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.nome) + (istanza ? "" : ", no inotify instance left"));
            std::optional<test::NoInotifyInstance> nessunaIstanza;
            if (!istanza) nessunaIstanza.emplace();
            Banco b;
            GuastiFile guasti({.noLease = true});
            const bool osservata = cartellaOsservabile(b.t);
            b.avvia();
            b.clienteRitira();
            b.frm->Timer1_Timer();  // the server looks at an empty folder
            c.scrivi(b.t);
            b.frm->Timer1_Timer();
            if (osservata) {
                EXPECT_EQ(b.righeInviate(), 1u) << "at the next look";
            } else {
                int secondi = 0;
                for (; secondi < 10 && b.righeInviate() == 0; ++secondi) {
                    b.t.clock.advance(1.0);
                    b.frm->Timer1_Timer();
                }
                EXPECT_EQ(secondi, 5) << "once it has stayed the same";
            }
            for (int i = 0; i < 10 && b.scontrinoPresente(); ++i) {
                b.t.clock.advance(1.0);
                b.frm->Timer1_Timer();
            }
            EXPECT_EQ(b.righeInviate(), 1u);
            EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
            EXPECT_FALSE(b.scontrinoPresente());
        }
    }
}

// A writer the watch saw open the receipt and still at work is waited for, past the time of
// quiet that would do where nothing can tell: a till that pauses half way is not read. Where
// no watch can be had (no inotify instance left to the user) nothing tells a writer at work
// from one done: a pause past the time of quiet has the file read as it stands, refused
// whole as incomplete, nothing of it sent to the register.
TEST(MainWindow, AWriterStillAtWorkIsWaitedForHoweverLongItPauses) {
    const std::string incompleto = "Struttura file scontrino non corretta: mancano righe";
    for (const bool istanza : {true, false}) {
        SCOPED_TRACE(istanza ? "watched" : "no inotify instance left");
        std::optional<test::NoInotifyInstance> nessunaIstanza;
        if (!istanza) nessunaIstanza.emplace();
        Banco b;
        GuastiFile guasti({.noLease = true});
        const bool osservata = cartellaOsservabile(b.t);
        b.avvia();
        b.clienteRitira();
        b.frm->Timer1_Timer();
        std::ofstream f(b.t.ctx.FileScontrino, std::ios::binary);
        f << "N,1\r\nR,1,2.50,ACQUA,R1\r\n" << std::flush;
        if (!osservata) {
            b.t.ui.expect(incompleto, IDOK, "error.inform");
            b.t.ui.expect(kAnnullare, IDYES, "poll.cancel-receipt");
        }
        int shown = -1;  // the second the refusal came, if it did
        for (int i = 0; i < 10; ++i) {
            b.frm->Timer1_Timer();
            if (shown < 0 && !b.t.ui.shown.empty()) shown = i;
            b.t.clock.advance(1.0);
        }
        EXPECT_EQ(b.righeInviate(), 0u);
        if (!osservata) {
            EXPECT_EQ(shown, 5) << "read once it had stayed the same for five seconds";
            EXPECT_EQ(b.risultati, std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\nMSG=" + incompleto + "\r\n"});
            continue;
        }
        EXPECT_TRUE(b.risultati.empty());

        f << "R,1,1.20,PANE,R2\r\nT,3.70,CONTANTE\r\n-\r\n";
        f.close();
        // Closed: read at the next look.
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 2u);
        for (int i = 0; i < 10 && b.scontrinoPresente(); ++i) {
            b.frm->Timer1_Timer();
            b.t.clock.advance(1.0);
        }
        EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

// A receipt found at start is pending whoever wrote it: another account's file, which no lease
// can vouch for, is read only once it has stayed quiet, and then it is still the receipt left
// by the previous run, asked about, not run as a new one.
TEST(MainWindow, AnotherAccountsReceiptFoundAtStartIsPending) {
    const std::string domanda = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
    for (int risposta : {IDYES, IDNO}) {
        SCOPED_TRACE(risposta == IDYES ? "cancelled" : "run");
        Banco b;
        GuastiFile guasti({.noLease = true});
        b.clienteRitira();
        b.t.writeReceipt(kScontrino);
        b.frm->vita().preparaAvvio();
        EXPECT_TRUE(b.frm->vita().ScontrinoInAttesaAllAvvio()) << "there, though not opened yet";
        b.avvia();
        b.t.ui.expect(domanda, risposta, "startup.pending-receipt");
        for (int i = 0; i < 10 && !b.t.ui.allAnswered(); ++i) {
            b.frm->Timer1_Timer();
            b.t.clock.advance(1.0);
        }
        EXPECT_TRUE(b.t.ui.allAnswered()) << "asked";
        // Let run, it is read again once quiet.
        for (int i = 0; i < 10 && b.scontrinoPresente(); ++i) {
            b.frm->Timer1_Timer();
            b.t.clock.advance(1.0);
        }
        EXPECT_EQ(b.righeInviate(), risposta == IDNO ? 1u : 0u);
        EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), risposta == IDYES);
        EXPECT_FALSE(b.scontrinoPresente());
    }
}

// A receipt that cannot be read (its permissions) is answered once, and taken again once its
// permissions or times change.
TEST(MainWindow, AnUnreadableReceiptIsTakenAgainOnceItsPermissionsChange) {
    Banco b;
    b.avvia();
    b.clienteRitira();
    // As for a server that is not the superuser: no read permission, no read.
    GuastiFile guasti({.openError = [](const std::string& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && (st.st_mode & 0444) == 0 ? EACCES : 0;
    }});
    b.t.writeReceipt(kScontrino);
    ::chmod(b.t.ctx.FileScontrino.c_str(), 0);
    b.t.ui.expect("ERRORE Permission denied aprendo il file dello scontrino", IDOK, "error.inform");
    b.frm->Timer1_Timer();
    EXPECT_EQ(b.t.tmp.read("exchange/RESULT1.RES"),
              "VER=1.0\r\nRESULT= 1\r\nMSG=Impossibile aprire il file dello scontrino: Permission denied\r\n");
    std::filesystem::remove(b.t.tmp.file("exchange/RESULT1.RES"));
    b.frm->Timer1_Timer();
    b.frm->Timer1_Timer();
    EXPECT_FALSE(b.t.tmp.exists("exchange/RESULT1.RES")) << "answered once";
    EXPECT_EQ(b.righeInviate(), 0u);

    ::chmod(b.t.ctx.FileScontrino.c_str(), 0644);
    b.frm->Timer1_Timer();
    EXPECT_EQ(b.righeInviate(), 1u);
    EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
    EXPECT_FALSE(b.scontrinoPresente());
}

// A refused receipt of many lines: the log gets its first 8 KB of lines (line ends counted)
// and its size, and keeps what it says about the server.
TEST(MainWindow, ALongRefusedReceiptCostsTheLogOnlyItsFirstLines) {
    Banco b;
    b.t.ctx.cfg.CfgSilent = true;
    b.avvia();
    b.clienteRitira();
    std::string scontrino = "N,1\r\n";
    for (int i = 0; i < 1000; ++i) scontrino += "R,1,2.50,ACQUA " + std::to_string(i) + ",R1\r\n";
    b.t.writeReceipt(scontrino);
    b.frm->Timer1_Timer();
    const std::string log = b.t.logText();
    // 5 + 10 x 21 + 90 x 22 + 260 x 23 = 8175 bytes; one more line would pass 8192.
    EXPECT_NE(log.find("R,1,2.50,ACQUA 359,R1"), std::string::npos) << log;
    EXPECT_EQ(log.find("R,1,2.50,ACQUA 360,R1"), std::string::npos);
    EXPECT_NE(log.find("... altre 640 righe non copiate (lo scontrino misura " + std::to_string(scontrino.size()) +
                       " byte) fine scontrino errato --> "),
              std::string::npos)
        << log;
    EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), scontrino);
}

// A receipt of 60 lines that failed at its close is copied whole: the log shows the payments
// that went before the failure.
TEST(MainWindow, AFailedReceiptOfSixtyLinesKeepsItsPaymentsInTheLog) {
    Banco b;
    b.t.ctx.cfg.CfgSilent = true;
    b.avvia();
    b.clienteRitira();
    b.facade->answer("InviaChiusuraScontrino", {20});
    b.t.ctx.LogFile->PrintTimeStamp = false;
    std::string scontrino = "N\r\n";
    for (int i = 0; i < 56; ++i) scontrino += "R,1,1.00,ARTICOLO " + std::to_string(i) + ",R1\r\n";
    scontrino += "T,10.00,BANCOMAT\r\nT,0,CONTANTE\r\n-\r\n";
    b.t.writeReceipt(scontrino);
    b.frm->Timer1_Timer();
    const std::string log = b.t.logText();
    EXPECT_NE(log.find("<-- copia dello scontrino errato\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("T,10.00,BANCOMAT\r\nT,0,CONTANTE\r\n-\r\nfine scontrino errato --> "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("righe non copiate"), std::string::npos);
    EXPECT_EQ(b.risultati,
              std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\nMSG=ERRORE DI SEQUENZA COMANDI!\r\n"});
}

// A register that stops answering the check: said once when it goes and once when it is back,
// however many checks it stays away. With nobody at the server (silent mode) a receipt found
// meanwhile gets one check of its own and is then answered with the check's message, nothing
// of it sent, its copy kept; with an operator it waits untouched and runs once the register is
// back.
TEST(MainWindow, AReceiptWhileTheRegisterDoesNotAnswerTheCheck) {
    for (bool operatore : {false, true}) {
        SCOPED_TRACE(operatore ? "with an operator" : "silent mode");
        Banco b;
        b.t.ctx.cfg.CfgSilent = !operatore;
        b.t.ctx.cfg.CfgCicliCheck = 1;  // a check after every look
        b.avvia();
        b.clienteRitira();
        // Without an operator the receipt's own check is one more.
        b.facade->answer("VerificaRegistratoreConnesso", {60, 60, 60});
        if (!operatore) b.facade->answer("VerificaRegistratoreConnesso", {60});
        b.frm->Timer1_Timer();
        EXPECT_FALSE(b.frm->connected());
        b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 0u);
        EXPECT_EQ(b.view.status(), "registratore sconnesso...");
        if (operatore) {
            EXPECT_TRUE(b.scontrinoPresente());
            EXPECT_TRUE(b.risultati.empty());
        } else {
            EXPECT_EQ(b.risultati,
                      std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\nMSG=TIMEOUT: verificare connessione\r\n"});
            EXPECT_FALSE(b.scontrinoPresente());
            EXPECT_EQ(b.t.tmp.read("exchange/SCONTR1.TXT.err"), kScontrino);
        }
        b.frm->Timer1_Timer();
        EXPECT_TRUE(b.frm->connected());
        if (!operatore) b.t.writeReceipt(kScontrino);
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 1u);
        ASSERT_FALSE(b.risultati.empty());
        EXPECT_EQ(b.risultati.back(), kRisultatoOk);
        EXPECT_FALSE(b.scontrinoPresente());
        const std::string log = b.t.logText();
        EXPECT_EQ(occorrenze(log, "Registratore sconnesso (verifica della connessione: risposta 60, TIMEOUT: verificare "
                                  "connessione); " +
                                      cp(operatore ? "nessuno scontrino viene eseguito finché non torna"
                                                   : "finché non torna, ogni scontrino riceve RESULT= 1 senza che "
                                                     "nulla sia inviato")),
                  1u)
            << log;
        EXPECT_EQ(occorrenze(log, "Registratore di nuovo connesso"), 1u) << log;
    }
}

// Without an operator a receipt found while the register is marked unreachable gets a check
// of its own before it is answered: a register back since the last check (an adapter plugged
// in again) takes it, and is connected again from then on.
TEST(MainWindow, AReceiptChecksTheRegisterAgainBeforeItIsAnsweredAsUnreachable) {
    Banco b;
    b.t.ctx.cfg.CfgSilent = true;
    b.t.ctx.cfg.CfgCicliCheck = 1;
    b.avvia();
    b.clienteRitira();
    b.facade->answer("VerificaRegistratoreConnesso", {2});
    b.frm->Timer1_Timer();
    ASSERT_FALSE(b.frm->connected());
    const std::size_t prima = b.verifiche();
    // No periodic check before the receipt is found: only its own.
    b.t.ctx.cfg.CfgCicliCheck = 1000;
    b.t.writeReceipt(kScontrino);
    b.frm->Timer1_Timer();
    EXPECT_EQ(b.verifiche(), prima + 1);
    EXPECT_EQ(b.righeInviate(), 1u);
    EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
    EXPECT_TRUE(b.frm->connected());
    EXPECT_FALSE(b.t.tmp.exists("exchange/SCONTR1.TXT.err"));
    EXPECT_EQ(occorrenze(b.t.logText(), "Registratore di nuovo connesso"), 1u) << b.t.logText();
}

// The exchange folder missing (a share not mounted yet): said once when found so, once when
// it comes, once when it goes; the server keeps polling and takes the receipt once it is there.
TEST(MainWindow, AMissingExchangeFolderIsSaidOnceEachTimeItComesOrGoes) {
    Banco b;
    b.avvia();
    b.clienteRitira();
    std::filesystem::remove_all(b.t.exchangeDir);
    for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
    const std::string cartella = files::folderOf(b.t.ctx.FileScontrino);
    const std::string manca = "Errore: cartella di scambio " + cartella + " non raggiungibile";
    EXPECT_EQ(occorrenze(b.t.logText(), manca), 1u) << b.t.logText();
    std::filesystem::create_directories(b.t.exchangeDir);
    b.t.writeReceipt(kScontrino);
    b.frm->Timer1_Timer();
    b.frm->Timer1_Timer();
    EXPECT_EQ(occorrenze(b.t.logText(), "Cartella di scambio di nuovo raggiungibile: " + cartella), 1u);
    EXPECT_EQ(b.righeInviate(), 1u);
    std::filesystem::remove_all(b.t.exchangeDir);
    b.frm->Timer1_Timer();
    EXPECT_EQ(occorrenze(b.t.logText(), manca), 2u);
}

// On a file system that can neither rename exclusively nor link, where an earlier build put
// back a copy with an identity of its own. An executed receipt whose removal fails once
// (EBUSY) is not taken for a new one; a file aside run where it lies whose removal fails stays
// there, never run again, and goes at a later look; a copy left by a server that died before it
// removed the file aside is not proved to be it: asked about, never printed, and the file aside
// goes unanswered.
const std::string kDomandaDubbio =
    cp("Risulta uno scontrino pendente.\r\nUno scontrino con lo stesso contenuto è già stato inviato al registratore e "
       "non si può stabilire se sia questo: potrebbe essere già stato stampato.\r\nSi desidera annullare l'emissione "
       "dello scontrino?");
TEST(MainWindow, AReceiptPutBackAsACopyIsStillTheSameReceipt) {
    for (const FileSystemKind& k : kFileSystems) {
        SCOPED_TRACE(k.nome);
        {
            SCOPED_TRACE("the removal of the executed receipt fails once");
            Banco b;
            b.t.ctx.cfg.CfgSilent = true;
            b.avvia();
            b.clienteRitira();
            int rifiuti = 0;
            GuastiFile guasti({.noExclusiveRename = k.noExclusiveRename,
                               .noHardLinks = k.noHardLinks,
                               .unlinkError = [&](const std::string& p) {
                                   return p.find(".q2-rimozione") != std::string::npos && rifiuti++ == 0 ? EBUSY : 0;
                               }});
            b.t.writeReceipt(kScontrino);
            for (int i = 0; i < 4; ++i) b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), 1u);
            EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
            EXPECT_TRUE(files::setAsideFor(b.t.ctx.FileScontrino).empty());
        }
        {
            SCOPED_TRACE("an executed receipt aside, copied back by a server that died before removing it");
            Banco b;
            GuastiFile guasti({.noExclusiveRename = k.noExclusiveRename, .noHardLinks = k.noHardLinks});
            b.avvia();
            b.clienteRitira();
            const std::string nome = b.t.ctx.FileScontrino;
            b.t.writeReceipt(scontrinoDi("ACQUA"));
            registra(b, voceDelloScontrino(b, Stato::Done));
            const std::string aParte = nome + ".q2-rimozione.00000000000000000001.99.0";
            std::filesystem::rename(nome, aParte);
            std::filesystem::copy_file(aParte, nome);
            struct stat st {};
            ASSERT_EQ(::stat(aParte.c_str(), &st), 0);
            const struct timespec tempi[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, nome.c_str(), tempi, 0), 0);
            // A file with the bytes and times of the one aside is not proved the server's copy
            // (the till's next receipt could be so): asked about; the file aside, taken up once
            // the name is free, goes where it lies without an answer.
            b.t.ui.expect(kDomandaDubbio, IDYES, "startup.pending-receipt");
            for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), 0u);
            EXPECT_FALSE(b.scontrinoPresente());
            EXPECT_FALSE(std::filesystem::exists(aParte));
            EXPECT_EQ(b.risultati.size(), 1u);
            EXPECT_TRUE(b.t.ui.allAnswered());
        }
        {
            SCOPED_TRACE("the file aside run where it lies, its removal failing");
            Banco b;
            b.avvia();
            b.frm->vita().giornale().start();
            b.clienteRitira();
            const std::string nome = b.t.ctx.FileScontrino;
            b.t.writeReceipt(scontrinoDi("PANE"));
            const std::string aParte = nome + ".q2-rimozione.00000000000000000001.99.0";
            std::filesystem::rename(nome, aParte);
            bool bloccato = true;
            GuastiFile guasti({.noExclusiveRename = k.noExclusiveRename,
                               .noHardLinks = k.noHardLinks,
                               .unlinkError = [&](const std::string& p) { return bloccato && p == aParte ? EBUSY : 0; }});
            // Nothing recorded of it: asked about where it lies; the operator lets it run.
            b.t.ui.expect(cp("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?"),
                          IDNO, "startup.pending-receipt");
            b.frm->Timer1_Timer();
            b.frm->Timer1_Timer();
            // Run once, on every file system, and never put back under the name: its removal
            // failed, it stays where it lies, recorded removed.
            EXPECT_TRUE(std::filesystem::exists(aParte));
            EXPECT_EQ(b.righeInviate(), 1u);
            EXPECT_FALSE(b.scontrinoPresente());
            bloccato = false;
            for (int i = 0; i < 3; ++i) b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), 1u);
            EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
            EXPECT_FALSE(std::filesystem::exists(aParte));
            EXPECT_FALSE(b.scontrinoPresente());
        }
    }
}

// A receipt found at start-up is asked about where a person can answer, and the journal's
// word that it was never begun only goes into the log; where nobody can answer, such a
// receipt runs unasked. Any receipt the journal cannot vouch for (begun, emptied, no journal)
// is asked about everywhere.
TEST(MainWindow, AReceiptFoundAtStartRunsUnaskedOnlyWhenNeverBegunAndNobodyCanAnswer) {
    const std::string domanda = "Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?";
    struct Case {
        const char* nome;
        std::function<void(Banco&)> giornale;
        bool operatore;
        bool chiesto;
        bool garantito = false;  // the journal vouches that it was never begun
        bool iniziato = false;   // the journal says it was under way
    };
    const std::string iniziato = cp(
        "Risulta uno scontrino pendente.\r\nEra in esecuzione quando il server si è fermato: potrebbe essere stato "
        "stampato in parte.\r\nSi desidera annullare l'emissione dello scontrino?");
    const auto maiIniziato = [](Banco& b) { ExecutionJournal(b.t.programDir, 1).start(); };
    const Case cases[] = {
        {"never begun, an operator", maiIniziato, true, true, true},
        {"never begun, nobody", maiIniziato, false, false, true},
        {"begun, nobody",
         [](Banco& b) {
             ExecutionJournal(b.t.programDir, 1).start();
             registra(b, voceDelloScontrino(b, Stato::Running));
         },
         false, true, false, true},
        {"journal emptied, nobody",
         [](Banco& b) {
             ExecutionJournal(b.t.programDir, 1).start();
             b.t.tmp.write("prog/ESECUZIONI1.TXT", "");
         },
         false, true},
        // The first form vouched for every receipt begun as this one does.
        {"an earlier version's journal, nobody",
         [](Banco& b) { b.t.tmp.write("prog/ESECUZIONI1.TXT", "QUILMERA2 ESECUZIONI 1\r\n"); }, false, false, true},
        {"no journal, nobody", [](Banco&) {}, false, true},
    };
    for (const Case& c : cases) {
        for (int risposta : {IDNO, IDYES}) {
            if (!c.chiesto && risposta == IDYES) continue;
            SCOPED_TRACE(std::string(c.nome) + (risposta == IDYES ? ", cancelled" : ""));
            Banco b;
            b.t.ui.present = c.operatore;
            b.clienteRitira();
            b.t.writeReceipt(kScontrino);
            c.giornale(b);
            const std::string& testo = c.iniziato ? iniziato : domanda;
            if (c.chiesto) b.t.ui.expect(testo, risposta, "startup.pending-receipt");
            b.frm->vita().preparaAvvio();
            ASSERT_TRUE(b.frm->vita().ScontrinoInAttesaAllAvvio());
            b.avvia();
            b.frm->Timer1_Timer();
            EXPECT_EQ(b.righeInviate(), risposta == IDNO ? 1u : 0u);
            std::string riga = testo;
            for (auto at = riga.find("\r\n"); at != std::string::npos; at = riga.find("\r\n", at))
                riga.replace(at, 2, " ");
            EXPECT_EQ(b.risultati, std::vector<std::string>{risposta == IDNO ? kRisultatoOk
                                                                              : "VER=1.0\r\nRESULT= 1\r\nMSG=" +
                                                                                    riga + "\r\n"});
            EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), risposta == IDYES);
            const std::string log = b.t.logText();
            EXPECT_EQ(log.find("mai iniziato secondo il registro delle esecuzioni") != std::string::npos,
                      c.chiesto && c.garantito)
                << log;
            EXPECT_EQ(log.find("mai iniziato: viene eseguito come nuovo") != std::string::npos, !c.chiesto) << log;
        }
    }
}

// A record of a receipt begun that cannot be written (a full disk) leaves a journal that
// vouches for nothing: the receipt still runs, and one found at the next start is asked about.
TEST(MainWindow, AJournalThatMissedARecordNoLongerVouchesForAnyReceipt) {
    Banco b;
    b.avvia();
    b.clienteRitira();
    ExecutionJournal(b.t.programDir, 1).start();
    GuastiFile guasti({.writeError = [](const std::string& p) { return p.ends_with("ESECUZIONI1.TXT") ? ENOSPC : 0; }});
    bool affidabile = true;
    b.facade->onRiga = [&] { affidabile = ExecutionJournal(b.t.programDir, 1).reliable(); };
    b.t.writeReceipt(kScontrino);
    b.frm->Timer1_Timer();
    EXPECT_EQ(b.righeInviate(), 1u);
    EXPECT_FALSE(affidabile);
    EXPECT_EQ(b.risultati, std::vector<std::string>{kRisultatoOk});
}

// A record of a receipt begun that cannot be written, and a journal that cannot be emptied
// either (its old content could come back after a power cut and say that this receipt never
// began): nothing is sent. The receipt is answered RESULT= 1 with the reason and kept, as its
// ".err" copy in silent mode, where it is for an operator.
TEST(MainWindow, AReceiptIsNotSentWhenTheJournalCanNeitherRecordItNorStopVouching) {
    const std::string motivo = "MSG=Registro delle esecuzioni non scrivibile (" + files::describeErrno(EIO) +
                               "): lo scontrino non viene inviato al registratore\r\n";
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "an operator");
        Banco b;
        b.t.ctx.cfg.CfgSilent = silent;
        b.avvia();
        b.clienteRitira();
        ExecutionJournal(b.t.programDir, 1).start();
        GuastiFile guasti({.writeError = [](const std::string& p) { return p.ends_with("ESECUZIONI1.TXT") ? ENOSPC : 0; },
                           .discardError = [](const std::string&) { return EIO; }});
        b.t.writeReceipt(kScontrino);
        if (!silent) {
            b.t.ui.expect(kAnnullare, IDNO, "poll.cancel-receipt");
            b.t.ui.expect(kProseguoAnnulla, IDYES, "poll.continue-pending");
        }
        b.frm->Timer1_Timer();
        EXPECT_EQ(b.righeInviate(), 0u);
        // Kept for the operator, its result waits for the client in the folder.
        if (!silent) b.risultati.push_back(b.t.tmp.read("exchange/RESULT1.RES"));
        EXPECT_EQ(b.risultati, std::vector<std::string>{"VER=1.0\r\nRESULT= 1\r\n" + motivo});
        EXPECT_TRUE(ExecutionJournal(b.t.programDir, 1).reliable()) << "the journal as it was";
        EXPECT_EQ(b.scontrinoPresente(), !silent);
        EXPECT_EQ(b.t.tmp.exists("exchange/SCONTR1.TXT.err"), silent);
        EXPECT_NE(b.t.logText().find("Errore " + files::describeErrno(EIO) + " svuotando il registro delle esecuzioni"),
                  std::string::npos)
            << b.t.logText();
    }
}

}  // namespace
}  // namespace q2
