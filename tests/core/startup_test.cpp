#include "core/startup.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/execution_journal.h"
#include "core/main_window.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "support/fake_window.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::FakeConfigDialog;
using test::FakeView;
using test::RecordingFacade;
using test::TestContext;

class FakeSplash : public SplashView {
public:
    void show(const std::string& text) override {
        shown = text;
        open = true;
    }
    void close() override { open = false; }
    bool visible() const override { return onScreen; }
    std::string shown;
    bool open = false;
    bool onScreen = true;
};

// Start-up with everything around it; the facade is created by the window as in the program.
struct Avviamento {
    TestContext t;
    FakeView view;
    FakeConfigDialog dialog;
    FakeSplash splash;
    RecordingFacade* facade = nullptr;
    std::function<void(RecordingFacade&)> prepara;  // runs on each new facade
    frmStato stato{t.ctx, view, dialog, [this]() -> std::unique_ptr<QuilmeraApi> {
                       auto f = std::make_unique<RecordingFacade>();
                       facade = f.get();
                       if (prepara) prepara(*f);
                       return f;
                   }};
    bool altraIstanza = false;
    Avvio avvio{t.ctx, stato, dialog, splash, [this] { return !altraIstanza; }};

    Avviamento() {
        t.ctx.reg = nullptr;
        t.ctx.LogFile.reset();
    }
    // The test register, results waited for, and a coffee left under the receipt's name by a
    // previous run.
    void caffeLasciato();
    void configura(const std::string& model, const std::string& port = "0") {
        t.settings.saveSetting(kSettingsApp, "CONFIG", "MODEL", model);
        t.settings.saveSetting(kSettingsApp, "CONFIG", "COMPORT", port);
        t.settings.saveSetting(kSettingsApp, "CONFIG", "ID", "1");
        t.settings.saveSetting(kSettingsApp, "CONFIG", "PATH", t.exchangeDir);
    }
};

TEST(Avvio, ASecondInstanceIsRefused) {
    Avviamento a;
    a.altraIstanza = true;
    a.t.ui.expect(cp("Il programma è già attivo"), IDOK, "startup.already-running");
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.avvio.exitCode(), Avvio::kGiaAttivo);
    EXPECT_FALSE(a.t.tmp.exists("prog/QUILMERA2.LOG"));  // nothing is logged
}

TEST(Avvio, CompleteConfigurationStartsTheServer) {
    Avviamento a;
    a.configura("25", "3");
    ASSERT_TRUE(ini::writeProfileString("CONFIG", "AUTOIGNORE", "1", a.t.ctx.iniPath()));
    ASSERT_TRUE(a.avvio.Main());

    EXPECT_EQ(a.splash.shown, "versione 2.0 rev. 0");
    EXPECT_FALSE(a.splash.open);
    EXPECT_GE(a.t.clock.sleptMs, 4000);  // the splash stayed its 4 seconds
    EXPECT_EQ(a.view.trayTip, "Registratore di cassa V.2.0.0");
    ASSERT_NE(a.facade, nullptr);
    EXPECT_EQ(a.facade->comPort, 3);
    EXPECT_EQ(a.facade->model, 25);
    EXPECT_TRUE(a.view.timer);  // the connection check answered 0: polling
    EXPECT_FALSE(a.view.visible);

    std::string log = a.t.logText();
    const std::string avviato = "- Server avviato: attesa scontrini in " + a.t.ctx.FileScontrino;
    const char* lines[] = {"- Apertura programma", "--- E' ATTIVO L'AUTOIGNORE !!! ---", "- Inizio operazioni",
                           "- Assegnazione propriet\xE0", "-       porta seriale:  3",
                           "-       mod. registratore:  25", avviato.c_str()};
    std::size_t pos = 0;
    for (const char* line : lines) {
        std::size_t found = log.find(line, pos);
        ASSERT_NE(found, std::string::npos) << line << " in\n" << toUtf8(log);
        pos = found;
    }
    EXPECT_NE(log.find(std::string(79, '-') + "\r\n"), std::string::npos);
}

// LOGLENGTH too large even for a double used to end the start-up with an overflow error.
TEST(Avvio, AnUnreadableLogLengthKeepsTheDefault) {
    const std::pair<const char*, std::int32_t> cases[] = {{"5000", 5000}, {"1e999", 100000}, {"3e9", 100000}};
    for (const auto& [text, length] : cases) {
        Avviamento a;
        a.configura("0");
        ASSERT_TRUE(ini::writeProfileString("CONFIG", "LOGLENGTH", text, a.t.ctx.iniPath()));
        ASSERT_TRUE(a.avvio.Main()) << text;
        ASSERT_NE(a.t.ctx.LogFile, nullptr);
        EXPECT_EQ(a.t.ctx.LogFile->MaxLogLength, length) << text;
    }
}

TEST(Avvio, IncompleteConfigurationOpensTheDialogAndCancelEnds) {
    Avviamento a;  // MODEL missing: -1
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.dialog.shown, 1);
    EXPECT_EQ(a.avvio.exitCode(), Avvio::kConfigurazioneAnnullata);
    EXPECT_NE(a.t.logText().find("Necessaria configurazione"), std::string::npos);
}

TEST(Avvio, ADialogConfirmedWithTheConfigurationStillIncompleteOpensAgain) {
    Avviamento a;  // MODEL missing: -1
    a.dialog.answers = {"OK"};  // confirmed without giving a model; then cancelled
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.dialog.shown, 2);
    EXPECT_EQ(a.avvio.exitCode(), Avvio::kConfigurazioneAnnullata);
}

TEST(Avvio, ADialogThatCompletesTheConfigurationStartsTheServer) {
    Avviamento a;
    a.dialog.onShow = [&] { a.configura("0"); };
    a.dialog.answers = {"OK"};
    EXPECT_TRUE(a.avvio.Main());
    EXPECT_EQ(a.dialog.shown, 1);
    ASSERT_NE(a.facade, nullptr);
    EXPECT_EQ(a.facade->model, 0);
}

TEST(Avvio, UnsupportedModelLeadsBackToTheDialogWithModelReset) {
    Avviamento a;
    a.configura("6", "1");
    a.prepara = [&](RecordingFacade& f) {
        f.onSetModel = [&](std::int32_t) {
            a.t.ctx.fModelloNonSupportato = true;
            f.GeneraErrore(static_cast<std::int32_t>(0x80040001), "Registratore non supportato");
        };
    };
    a.t.ui.expect("Registratore non supportato", IDOK, "facade.unsupported-model");
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.dialog.shown, 1);
    EXPECT_EQ(a.t.settings.getSetting(kSettingsApp, "CONFIG", "MODEL", "?"), "-1");
}

TEST(Avvio, AModelThatFailsIsReportedAndReset) {
    Avviamento a;
    a.configura("25", "3");
    a.prepara = [](RecordingFacade& f) {
        f.errors["setModelloRegistratore"].push_back(RunError(8002, "Invalid port number"));
    };
    // Not silent: the report is an inform box with the error's description.
    a.t.ui.expect("ERRORE Invalid port number", IDOK);
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.t.settings.getSetting(kSettingsApp, "CONFIG", "MODEL", "?"), "-1");
}

// Without a dialog to choose another model in, the model that cannot be opened stays stored:
// the process ends with the status that says "register not reachable", the log says why.
TEST(Avvio, AModelThatFailsWithoutADialogIsKeptAndEndsWithItsOwnStatus) {
    Avviamento a;
    a.dialog.canEdit = false;
    a.configura("25", "3");
    a.prepara = [](RecordingFacade& f) {
        f.errors["setModelloRegistratore"].push_back(
            RunError(8002, "Invalid port number: /dev/ttyUSB0: No such file or directory"));
    };
    a.t.ui.expect("ERRORE Invalid port number: /dev/ttyUSB0: No such file or directory", IDOK);
    EXPECT_FALSE(a.avvio.Main());
    EXPECT_EQ(a.avvio.exitCode(), Avvio::kRegistratoreNonRaggiungibile);
    EXPECT_EQ(a.dialog.shown, 0);
    EXPECT_EQ(a.t.settings.getSetting(kSettingsApp, "CONFIG", "MODEL", "?"), "25");
    EXPECT_NE(a.t.logText().find("Registratore non raggiungibile (Invalid port number: /dev/ttyUSB0: No such file or "
                                 "directory): il modello 25 resta configurato"),
              std::string::npos)
        << a.t.logText();
}

const std::string kCaffeLasciato = "N\r\nR,1,1.00,CAFFE,R1\r\nT,0,CONTANTE\r\n-\r\n";

void Avviamento::caffeLasciato() {
    configura("0");
    ASSERT_TRUE(ini::writeProfileString("CONFIG", "SYNCMODE", "1", t.ctx.iniPath()));
    splash.onScreen = false;
    t.writeReceipt(kCaffeLasciato);
}

TEST(Avvio, PendingReceiptIsOffered) {
    for (int answer : {IDYES, IDNO}) {
        Avviamento a;
        a.configura("0");
        a.t.writeReceipt("N\r\n");
        a.t.ui.expect("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?", answer,
                      "startup.pending-receipt");
        a.t.ui.onBox = [&](const MessageBoxRequest&) {
            EXPECT_EQ(a.t.logText().find("Server avviato"), std::string::npos) << "not before the question";
        };
        ASSERT_TRUE(a.avvio.Main());
        EXPECT_EQ(a.t.tmp.exists("exchange/SCONTR1.TXT"), answer == IDNO);
        // Cancelled, it is kept as its copy.
        EXPECT_EQ(a.t.tmp.exists("exchange/SCONTR1.TXT.err"), answer == IDYES);
        EXPECT_NE(a.t.logText().find("Server avviato"), std::string::npos);
    }
}

// A result file beside a receipt waiting at start is most likely that receipt's own answer,
// left when the server stopped in its wait for the client. It goes at once, before the
// receipt is asked about, only when the journal, written whole, shows the receipt was never
// begun; otherwise it stays, and a Yes to the pending question does not write over it.
TEST(Avvio, AResultFileBesideAPendingReceiptStaysUnlessTheJournalShowsItIsAnother) {
    struct Case {
        const char* name;
        bool wholeJournal;
        bool goes;
    } cases[] = {{"the journal shows the receipt never begun", true, true},
                 {"no journal to tell", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Avviamento a;
        a.configura("0");
        ASSERT_TRUE(ini::writeProfileString("CONFIG", "SYNCMODE", "1", a.t.ctx.iniPath()));
        a.splash.onScreen = false;
        if (c.wholeJournal) ExecutionJournal(a.t.programDir, 1).start();
        a.t.writeReceipt("N\r\n");
        const std::string left = "VER=1.0\r\nRESULT= 0\r\n";
        a.t.tmp.write("exchange/RESULT1.RES", left);
        a.t.ui.expect("Risulta uno scontrino pendente.\r\nSi desidera annullare l'emissione dello scontrino?", IDYES,
                      "startup.pending-receipt");
        bool presente = true;
        std::int64_t attesa = -1;
        a.t.ui.onBox = [&](const MessageBoxRequest&) {
            presente = a.t.tmp.exists("exchange/RESULT1.RES");
            attesa = a.t.clock.sleptMs;
        };
        int resultWrites = 0;
        files::faultsForTests().writeError = [&](const std::string& path) {
            if (path == a.t.ctx.FileRes) ++resultWrites;
            return 0;
        };
        ASSERT_TRUE(a.avvio.Main());
        files::faultsForTests() = {};
        EXPECT_EQ(presente, !c.goes);
        EXPECT_EQ(attesa, 0);
        EXPECT_EQ(resultWrites, c.goes ? 1 : 0) << "Yes answers the receipt only where no answer was kept";
        EXPECT_TRUE(a.t.tmp.exists("exchange/SCONTR1.TXT.err"));
        EXPECT_FALSE(a.t.tmp.exists("exchange/SCONTR1.TXT"));
        const std::string log = a.t.logText();
        EXPECT_EQ(log.find("File di RES lasciato da un'esecuzione precedente eliminato prima di trattare lo "
                           "scontrino in attesa: " + a.t.ctx.FileRes) != std::string::npos,
                  c.goes)
            << log;
        EXPECT_EQ(log.find("File di RES lasciato accanto allo scontrino in attesa conservato") != std::string::npos,
                  !c.goes)
            << log;
    }
}

// The journal of a run that printed and answered `receipt`, the file under the receipt's name,
// and was killed in its wait for the till.
void eseguitoNelGiornale(Avviamento& a, const std::string& receipt) {
    ExecutionJournal journal(a.t.programDir, 1);
    journal.start();
    ExecutionJournal::Entry done;
    done.state = ExecutionJournal::State::Done;
    done.path = a.t.ctx.FileScontrino;
    done.receipt = ExecutionJournal::Receipt::of(receipt);
    const auto id = files::identityOf(done.path).value();
    done.modifiedNs = id.modifiedNs;
    done.fileSystem = id.fileSystem;
    done.inode = static_cast<std::uint64_t>(id.inode);
    done.bornNs = id.bornNs;
    done.begunNs = id.modifiedNs + 1000;
    journal.record(done);
}

// A fault of the program while start-up deals with the receipt a previous run left (here cut
// into its removal, as a change of stage the receipt's life refuses cuts a step: the life ended
// safely first, then the step cut short) does not end the program: it is logged and the server
// starts. The receipt, executed and answered again, is neither run nor answered again at the
// next ticks; the till's next receipt in its place runs.
TEST(Avvio, AFaultOfTheProgramInStartUpsReceiptDoesNotEndTheStart) {
    Avviamento a;
    ASSERT_NO_FATAL_FAILURE(a.caffeLasciato());
    const std::string& receipt = kCaffeLasciato;
    // Printed and answered by the previous run, killed in its wait for the till.
    eseguitoNelGiornale(a, receipt);
    std::vector<std::string> answers;
    a.t.pump.add([&] {
        if (!a.t.tmp.exists("exchange/RESULT1.RES")) return;
        answers.push_back(a.t.tmp.read("exchange/RESULT1.RES"));
        std::filesystem::remove(a.t.tmp.file("exchange/RESULT1.RES"));
    });
    auto& life = a.stato.vita();
    const auto removeAsUsual = life.eliminaFile;
    bool faulted = false;
    life.eliminaFile = [&](const std::string& name, const files::Identity& read, const std::function<void()>& before) {
        if (!std::exchange(faulted, true)) {
            life.finisciDopoGuasto();
            throw ReceiptLife::StageFault("guasto di prova");
        }
        return removeAsUsual(name, read, before);
    };
    ASSERT_TRUE(a.avvio.Main());
    EXPECT_TRUE(faulted);
    const std::string log = a.t.logText();
    EXPECT_NE(log.find("Errore del programma all'avvio (guasto di prova): il server prosegue"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Server avviato"), std::string::npos) << log;
    EXPECT_EQ(answers, std::vector<std::string>{"VER=1.0\r\nRESULT= 0\r\n"});

    for (int i = 0; i < 3; ++i) a.stato.Timer1_Timer();
    EXPECT_EQ(answers.size(), 1u) << a.t.logText();
    EXPECT_TRUE(a.t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_EQ(a.facade->callsOf("InviaRiga").size(), 0u);

    a.t.writeReceiptRenamed("N\r\nR,1,2.00,CORNETTO,R1\r\nT,0,CONTANTE\r\n-\r\n");
    a.stato.Timer1_Timer();
    EXPECT_EQ(a.facade->callsOf("InviaRiga").size(), 1u) << a.t.logText();
    EXPECT_EQ(answers.size(), 2u) << a.t.logText();
    EXPECT_FALSE(a.t.tmp.exists("exchange/SCONTR1.TXT"));
}

// A fault of the program as start-up's receipt goes (a change of stage the receipt's life
// refuses once the receipt is removed) ends only the dealing with that receipt: a result file
// that stands with no receipt waiting is stale all the same, and goes once the client has had
// its ten seconds.
TEST(Avvio, AFaultOfTheProgramInStartUpsReceiptStillRemovesAStaleResultFile) {
    Avviamento a;
    ASSERT_NO_FATAL_FAILURE(a.caffeLasciato());
    eseguitoNelGiornale(a, kCaffeLasciato);
    // The till takes the coffee's answer written again, and nothing after it.
    bool faulted = false;
    a.t.pump.add([&] {
        if (!faulted && a.t.tmp.exists("exchange/RESULT1.RES"))
            std::filesystem::remove(a.t.tmp.file("exchange/RESULT1.RES"));
    });
    auto& life = a.stato.vita();
    const auto removeAsUsual = life.eliminaFile;
    life.eliminaFile = [&](const std::string& name, const files::Identity& read, const std::function<void()>& before) {
        const auto outcome = removeAsUsual(name, read, before);
        if (!std::exchange(faulted, true)) {
            // Removed, and a result file standing that the client has not taken.
            a.t.tmp.write("exchange/RESULT1.RES", "VER=1.0\r\nRESULT= 0\r\n");
            life.finisciDopoGuasto();
            throw ReceiptLife::StageFault("guasto di prova");
        }
        return outcome;
    };
    ASSERT_TRUE(a.avvio.Main());
    EXPECT_TRUE(faulted);
    const std::string log = a.t.logText();
    EXPECT_NE(log.find("Errore del programma all'avvio (guasto di prova): il server prosegue"), std::string::npos)
        << log;
    EXPECT_FALSE(a.t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_FALSE(a.t.tmp.exists("exchange/RESULT1.RES")) << log;
}

// A receipt the previous version printed and answered (RESULT= 0), killed in its wait for the
// client: after the upgrade its journal of the first form is read, the receipt is known as
// executed, and its answer is written again, the same; nothing asked, nothing printed.
TEST(Avvio, AReceiptTheFirstFormOfTheJournalKnowsAsExecutedIsAnsweredAgain) {
    Avviamento a;
    ASSERT_NO_FATAL_FAILURE(a.caffeLasciato());
    const std::string& receipt = kCaffeLasciato;
    const std::string done = "VER=1.0\r\nRESULT= 0\r\n";
    a.t.tmp.write("exchange/RESULT1.RES", done);
    const auto id = *files::identityOf(a.t.ctx.FileScontrino);
    char checksum[17];
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(ExecutionJournal::firstFormChecksum(receipt)));
    struct stat st {};
    ASSERT_EQ(::stat(a.t.ctx.FileScontrino.c_str(), &st), 0);
    a.t.tmp.write("prog/ESECUZIONI1.TXT", "QUILMERA2 ESECUZIONI 1\r\neseguito\t" + std::to_string(st.st_dev) + "\t" +
                                              std::to_string(id.inode) + "\t" + std::to_string(id.size) + "\t" +
                                              std::to_string(id.modifiedNs) + "\t" + checksum + "\t0\t" +
                                              a.t.ctx.FileScontrino + "\t\r\n");
    std::vector<std::string> answers;
    files::faultsForTests().writeError = [&](const std::string& path) {
        if (path == a.t.ctx.FileRes) answers.push_back("written");
        return 0;
    };
    ASSERT_TRUE(a.avvio.Main());
    files::faultsForTests() = {};
    EXPECT_TRUE(a.t.ui.shown.empty() || a.t.ui.shown.back().id != "startup.pending-receipt");
    EXPECT_EQ(answers.size(), 1u) << "its answer written again";
    EXPECT_FALSE(a.t.tmp.exists("exchange/SCONTR1.TXT"));
    EXPECT_FALSE(a.t.tmp.exists("exchange/SCONTR1.TXT.err"));
    EXPECT_FALSE(a.t.tmp.exists("prog/ANTEPRIMA.TXT") && a.t.tmp.read("prog/ANTEPRIMA.TXT").find("CAFFE") !=
                                                             std::string::npos);
    EXPECT_NE(a.t.logText().find("non viene eseguito di nuovo"), std::string::npos) << a.t.logText();
    EXPECT_TRUE(ExecutionJournal(a.t.programDir, 1).reliable());
}

// The temporary files of our own writes that a kill cut short are removed at start: those of
// the result file, of LASTSCO and of the receipt's ".err" copy, and nothing else.
TEST(Avvio, TemporaryFilesOfOurWritesCutShortAreRemoved) {
    Avviamento a;
    a.configura("0");
    a.splash.onScreen = false;
    const char* leftovers[] = {"exchange/.RESULT1.RES.4242.0.tmp", "exchange/.LASTSCO1.txt.17.3.tmp",
                               "exchange/.SCONTR1.TXT.err.4242.0.tmp"};
    const char* others[] = {"exchange/.RESULT2.RES.4242.0.tmp", "exchange/.SCONTR1.TXT.4242.0.tmp",
                            "exchange/.RESULT1.RES.tmp"};
    for (const char* f : leftovers) a.t.tmp.write(f, "x");
    for (const char* f : others) a.t.tmp.write(f, "x");
    ASSERT_TRUE(a.avvio.Main());
    for (const char* f : leftovers) EXPECT_FALSE(a.t.tmp.exists(f)) << f;
    for (const char* f : others) EXPECT_TRUE(a.t.tmp.exists(f)) << f;
}

TEST(Avvio, StaleResultFileIsRemovedAfterTenSeconds) {
    Avviamento a;
    a.configura("0");
    ASSERT_TRUE(ini::writeProfileString("CONFIG", "SYNCMODE", "1", a.t.ctx.iniPath()));
    a.t.tmp.write("exchange/RESULT1.RES", "VER=1.0\r\nRESULT= 0\r\n");
    a.splash.onScreen = false;
    ASSERT_TRUE(a.avvio.Main());
    EXPECT_FALSE(a.t.tmp.exists("exchange/RESULT1.RES"));
    EXPECT_GE(a.t.clock.sleptMs, 9000);
}

}  // namespace
}  // namespace q2
