// The command-file driver (model 31) against the stand-in of the maker's service: the
// command files of each operation byte for byte, and every way an exchange ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/ini.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
#include "drivers/ditron_command/winecr_service_sim.h"
#include "platform/files.h"
#include "support/no_inotify_instance.h"
#include "support/recording_windows.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::WinEcrServiceSim;
Currency money(double v) { return Currency::fromDouble(v); }

// The content of the archive copy of `path` ("<path>_<14 digits>.txt"), "" when none.
std::string archived(const std::string& path) {
    const std::string folder = files::folderOf(path);
    const std::string prefix = path.substr(folder.size() + 1) + "_";
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        // 18 is the 14 characters of the stamp plus the 4 of ".txt", so a copy of disco.err has a
        // name of 28 characters. The stamp itself is not checked for digits, and
        // directory_iterator promises no order, so with two copies either one may be returned.
        if (name.size() == prefix.size() + 18 && name.rfind(prefix, 0) == 0 && name.ends_with(".txt"))
            return files::readAll(e.path().string());
    }
    return "";
}

// Declaration order matters here: the paths are built from t, and destruction runs backwards, so
// the driver goes first, then the service and its thread, then the context whose folders they use.
struct WinEcr : ::testing::Test {
    test::TestContext t;
    std::string cmd = t.programDir + "/disco.txt";
    std::string err = t.programDir + "/disco.err";
    std::unique_ptr<WinEcrServiceSim> service;
    std::unique_ptr<DITRON_WinECR> drv;

    WinEcr() {
        t.clock.realGraceMs = 50;
        // The clock asks for the service's count of looks through the pointer at call time, so it
        // follows a service that a test creates late, replaces or resets, and gets nothing while
        // there is none.
        t.clock.peerLooks = [this] { return service ? std::optional(service->looks()) : std::nullopt; };
        t.ctx.MaxTextLen = 30;
        t.ctx.fModoRT = true;
    }
    void setIni(const std::string& key, const std::string& value) {
        ScriviIni(key, value, t.ctx.iniPath(), "31");
    }
    // The service comes first because building the driver already deals with a command file found
    // at cmd. Loops reset the service before calling this again: the assignment builds the new
    // object before destroying the old one, so two threads would otherwise compete for the same
    // command file.
    void start(bool withService = true) {
        if (withService) service = std::make_unique<WinEcrServiceSim>(cmd, err);
        drv = std::make_unique<DITRON_WinECR>(t.ctx);
    }
    std::string last() const { return service->taken().empty() ? "" : service->taken().back(); }
    // The driver's own result file in the exchange folder, distinct from the register's answer,
    // which is LASTSCO1.TXT in the program folder.
    std::string lastSco() const { return files::readAll(t.exchangeDir + "/LASTSCO1.txt"); }
};

TEST_F(WinEcr, AReceiptGoesOutAsOneCommandFileAndTheLastReceiptIsWritten) {
    start();
    drv->GetSerialNo();
    std::int32_t n = 0;
    std::string lottery = "ABCD";
    ASSERT_EQ(drv->InviaAperturaScontrinoLotteria(n, lottery), 0);
    EXPECT_EQ(drv->Stato(), 1);
    drv->InviaRiga(1, money(2.5), 1, "L'ARTE", money(1), 10);
    // A negative quantity goes out as its magnitude plus the word reso (qty=2, reso), while a
    // quantity of 1, as in the line before, writes no qty at all.
    drv->InviaRiga(-2, money(1), 2, "", money(0), 0);
    drv->InviaSubtotale(money(0), 0);
    drv->InviaVarCourtesy("GRAZIE");
    Currency amount = money(10);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    const auto taken = service->taken();
    ASSERT_EQ(taken.size(), 3u);  // serial number, receipt, last receipt
    // The whole receipt is one text: the four-letter lottery code is padded with blanks to eight,
    // the apostrophe in L'ARTE is doubled inside the quotes, and the line's value and percentage
    // discounts become two lines of their own after the sale.
    EXPECT_EQ(taken[1],
              "CLEAR\r\nCHIAVE REG\r\ninp term = TSAPRITRA\r\nINP TERM=167\r\nINP ALFA='ABCD    ', TERM=145\r\n"
              "vend rep= 1, pre=2.50, des='L''ARTE'\r\nSconto val=1.00\r\nperca aliq=10.00\r\n"
              "vend rep= 2, pre=1.00, qty=2, reso\r\nSUBT\r\nalleg ON\r\nCHIUS T= 1,IMP=10.00\r\n"
              "inp term = TSCHIUTRA\r\nalleg riga='GRAZIE'\r\nalleg fine\r\n\r\n");
    EXPECT_EQ(taken[2], "CLEAR\r\nINFO CODICE=10, FILE='" + t.programDir + "/LASTSCO1.TXT'\r\n\r\n");
    // The register's answer line as it stands: closure 12, this receipt its document 35.
    EXPECT_EQ(lastSco(), "0012 0035\r\n");
    EXPECT_EQ(drv->Stato(), 0);
    EXPECT_EQ(drv->matricola(), "25IAT999999");
}

// A receipt is one document on the register however many payments close it: the last
// receipt after two receipts of one and of three payments is the second one.
TEST_F(WinEcr, AReceiptOfSeveralPaymentsIsOneDocument) {
    start();
    drv->GetSerialNo();
    for (int payments : {1, 3}) {
        SCOPED_TRACE(payments);
        std::int32_t n = 0;
        std::string lottery;
        ASSERT_EQ(drv->InviaAperturaScontrinoLotteria(n, lottery), 0);
        drv->InviaRiga(1, money(30), 1, "CENA", money(0), 0);
        for (int i = 0; i < payments; ++i) {
            // Three payments pay 10, 10 and 0 with codes C, B and C; the single payment is 0. If
            // the register counted a document per payment, the four of them would bring its number
            // from 34 to 38 instead of 36.
            Currency amount = i + 1 < payments ? money(10) : money(0);
            std::int16_t num = 0;
            drv->InviaTotale(amount, i % 2 == 0 ? "C" : "B", num);
        }
        ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    }
    EXPECT_EQ(lastSco(), "0012 0036\r\n");
    const auto journal = service->journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].number, 36);
}

// Nine characters do not fit the field of eight: the opening answers 310 and sends nothing, rather
// than cutting the code. The refusal leaves the driver free to open the receipt with an
// eight-character code, which fills the field without padding.
TEST_F(WinEcr, ALotteryCodeLongerThanItsFieldIsRefusedWhole) {
    start();
    drv->GetSerialNo();
    const std::size_t before = service->taken().size();
    std::int32_t n = 0;
    std::string lottery = "ABCDEFGH1";
    EXPECT_EQ(drv->InviaAperturaScontrinoLotteria(n, lottery), 310);
    EXPECT_EQ(service->taken().size(), before);
    lottery = "ABCDEFGH";
    ASSERT_EQ(drv->InviaAperturaScontrinoLotteria(n, lottery), 0);
    Currency amount = money(1);
    std::int16_t num = 0;
    drv->InviaRiga(1, money(1), 1, "X", money(0), 0);
    drv->InviaTotale(amount, "C", num);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    EXPECT_NE(service->taken().at(before).find("INP ALFA='ABCDEFGH', TERM=145"), std::string::npos);
}

// The old answer is planted at the very path the register would write, and the script then takes
// the question without answering it. Unless the driver deletes the old file before asking, it
// would read 9999 9999 as the last receipt; deleted, it finds nothing and writes eight zeros.
TEST_F(WinEcr, AStaleAnswerFileIsNeverReadAsTheAnswer) {
    start();
    files::writeAtomic(t.programDir + "/LASTSCO1.TXT", "9999 9999\r\n");
    service->script = [](const std::string& text) {
        WinEcrServiceSim::Reply r;
        r.answer = text.find("INFO CODICE=10") == std::string::npos;
        return r;
    };
    std::int32_t n = 0;
    drv->InviaAperturaScontrino(n);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    EXPECT_FALSE(files::exists(t.programDir + "/LASTSCO1.TXT"));
    EXPECT_EQ(lastSco(), "00000000\r\n");
}

TEST_F(WinEcr, LastReceiptAnswersThatCarryNoNumberWriteZeros) {
    for (const char* answer : {"", "ERR"}) {
        start();
        service->lastSco = answer;
        std::int32_t n = 0;
        drv->InviaAperturaScontrino(n);
        ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
        EXPECT_EQ(lastSco(), "00000000\r\n") << answer;
        service.reset();
    }
}

// The service is stopped when a receipt goes out: the receipt is answered as failed and its
// command file is taken back, so the service, once it runs again, never prints it; the next
// exchange goes on without asking about a leftover. So does a connection check. Taken back,
// the receipt is marked as never sent: no switch passes its time-out over.
TEST_F(WinEcr, AFileTheServiceDoesNotTakeInTimeIsTakenBack) {
    start();
    service->pause();
    std::int32_t n = 0;
    // Opening and adding lines succeed with the service paused; the time-out, 60, comes out at the
    // closing, where the receipt's command file goes out.
    ASSERT_EQ(drv->InviaAperturaScontrino(n), 0);
    drv->InviaRiga(1, money(1), 1, "PANE", money(0), 0);
    Currency amount = money(1);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    t.ctx.delivery.reset();
    EXPECT_EQ(drv->InviaChiusuraScontrino(0), 60);
    EXPECT_TRUE(t.ctx.delivery.notSent());
    EXPECT_EQ(drv->Stato(), 0);
    EXPECT_FALSE(files::exists(cmd));
    EXPECT_NE(files::readAll(cmd + ".bck").find("des='PANE'"), std::string::npos) << "the backup keeps it";
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 60);
    EXPECT_FALSE(files::exists(cmd));
    service->resume();
    EXPECT_EQ(drv->InviaGiornaleIVA(), 0);
    EXPECT_EQ(service->taken(), std::vector<std::string>{"CLEAR\r\nreport num=2\r\n\r\n"});
    EXPECT_TRUE(service->journal().empty()) << "the failed receipt never printed";
    EXPECT_TRUE(t.ui.shown.empty());
}

// With no inotify instance left (other processes took them all) the wait for the service
// looks again on a timer: a file taken is done, one not taken in time is taken back, and a
// leftover the service takes within two seconds asks nothing.
TEST_F(WinEcr, WithoutAFolderWatchTheServiceIsWaitedForAlike) {
    test::NoInotifyInstance none;
    files::writeAtomic(cmd, "CLEAR\r\n");
    start();
    EXPECT_EQ(service->taken(), std::vector<std::string>{"CLEAR\r\n"});
    EXPECT_EQ(drv->InviaGiornaleIVA(), 0);
    EXPECT_EQ(last(), "CLEAR\r\nreport num=2\r\n\r\n");
    service->pause();
    t.ctx.delivery.reset();
    const std::int64_t before = t.clock.monotonicMs();
    EXPECT_EQ(drv->InviaRapportoTotali(), 60);
    EXPECT_GE(t.clock.monotonicMs() - before, 30'000) << "the service's whole time";
    EXPECT_TRUE(t.ctx.delivery.notSent());
    EXPECT_FALSE(files::exists(cmd));
    service->resume();
    EXPECT_EQ(drv->InviaRapportoTotali(), 0);
    // The leftover, the VAT journal and the second totals report make three; the first totals
    // report was withdrawn and is missing from the count.
    EXPECT_EQ(service->taken().size(), 3u);
    EXPECT_TRUE(t.ui.shown.empty());
}

// The service takes the command file at the very moment the wait ends: the result stays a
// time-out, one a switch may pass over, and the log (no box, with or without the trace) says
// the commands may still run on the register.
TEST_F(WinEcr, AFileTakenAsTheWaitEndsMayStillRun) {
    start();
    service->pause();
    // To withdraw its file the driver renames it away from cmd. The hook runs just before that
    // rename and lets the service take the file from this same thread, so the race comes out the
    // same way in each run: the driver's rename finds the file gone.
    files::faultsForTests().beforeRename = [&](const std::string& from) {
        if (from == cmd) service->takeNow();
    };
    t.ctx.delivery.reset();
    EXPECT_EQ(drv->InviaGiornaleIVA(), 60);
    EXPECT_FALSE(t.ctx.delivery.notSent());
    // The hook lives in shared state and refers to this fixture, so it must be emptied before the
    // test ends, or a later rename would call into a destroyed object.
    files::faultsForTests().beforeRename = {};
    EXPECT_TRUE(t.ui.shown.empty());
    EXPECT_NE(t.logText().find(" - Il servizio Ditron WinECRDrv non ha preso i comandi entro il tempo previsto e non "
                               "\xE8 stato possibile ritirarli: potrebbero essere ancora eseguiti dal registratore di "
                               "cassa. Verificare sul registratore prima di ripetere lo scontrino.\r\n"),
              std::string::npos)
        << t.logText();
    EXPECT_EQ(service->taken(), std::vector<std::string>{"CLEAR\r\nreport num=2\r\n\r\n"});
}

// A command file left by an earlier run is offered at the next exchange; a connection check
// leaves it for the service.
TEST_F(WinEcr, ALeftoverFromAnEarlierRunIsOfferedAtTheNextExchange) {
    files::writeAtomic(cmd, "CLEAR\r\nreport num=2\r\n\r\n");
    // Yes keeps the file, as the check below confirms by finding it still at cmd. The answer must
    // be queued before start(), since building the driver is what meets the leftover.
    t.ui.expect("", IDYES, "ditron.pending-file");
    start(false);
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 60);
    EXPECT_TRUE(files::exists(cmd));
    // Any other exchange asks; No deletes it and goes on.
    service = std::make_unique<WinEcrServiceSim>(cmd, err, true);
    // The service was created paused so that this script is in place before its first take; the
    // default would take the leftover at once. The script accepts only a text with report num=3,
    // so the old file with num=2 stays until the driver asks, and No clears the way for the new
    // one.
    service->script = [](const std::string& text) {
        WinEcrServiceSim::Reply r;
        r.take = text.find("report num=3") != std::string::npos;
        return r;
    };
    service->resume();
    t.ui.expect("", IDNO, "ditron.pending-file");
    EXPECT_EQ(drv->InviaRapportoTotali(), 0);
    EXPECT_EQ(last(), "CLEAR\r\nreport num=3\r\n\r\n");
    EXPECT_TRUE(t.ui.allAnswered());
}

TEST_F(WinEcr, ALeftoverTakenWithinTwoSecondsAsksNothing) {
    files::writeAtomic(cmd, "CLEAR\r\n");
    start();
    EXPECT_TRUE(t.ui.shown.empty());
    EXPECT_EQ(service->taken().size(), 1u);
}

TEST_F(WinEcr, TheRegistersErrorFileDecidesTheResult) {
    // With DONT_CLOSE=1 the error ERRORE 4/207 passes as success without a box, but the same words
    // in lower case do not, so the comparison minds case. During a refund an error still answers
    // 0, with a box asking for a check by hand. An error file that exists but is empty counts as
    // no error.
    struct Case { std::string error; std::string dontClose; bool refund; std::int32_t result; std::string box; } cases[] = {
        {"ERRORE 4/207 carta", "0", false, 1, "Errore \r\nERRORE 4/207 carta\r\n"},
        {"ERRORE 4/207 carta", "1", false, 0, ""},
        {"errore 4/207 carta", "1", false, 1, "Errore \r\nerrore 4/207 carta\r\n"},
        {"ERRORE 9", "0", true, 0,
         "Verificare che il reso sia stato correttamente prodotto sul registratore di cassa ed eventualmente "
         "effettuarlo manualmente"},
        {"", "0", false, 0, ""},
    };
    for (const Case& c : cases) {
        setIni("DONT_CLOSE", c.dontClose);
        start();
        service->script = [&](const std::string&) {
            WinEcrServiceSim::Reply r;
            r.errorText = c.error;
            r.writeError = true;
            return r;
        };
        t.ctx.fResoInCorso = c.refund;
        if (!c.box.empty()) t.ui.expect(c.box);
        EXPECT_EQ(drv->InviaGiornaleIVA(), c.result) << c.error;
        EXPECT_TRUE(t.ui.allAnswered()) << c.error;
        service.reset();
        // Removed after the service has gone, so no thread can write it again and the next case
        // does not find this case's error.
        files::remove(err);
    }
}

// The register's refusal through the fault switch, as quilmera2-sim gives it by hand: the
// service writes its error file, and the exchange fails with 1 and the box with its words.
TEST_F(WinEcr, ARefusalThroughTheServiceFailsTheExchange) {
    start();
    service->faults.arm(test::Fault::Refuse, "report num=2");
    t.ui.expect("Errore \r\nERRORE 9\r\n");
    EXPECT_EQ(drv->InviaGiornaleIVA(), 1);
    EXPECT_TRUE(service->faults.fired());
    EXPECT_TRUE(t.ui.allAnswered());
}

TEST_F(WinEcr, AnErrorFileIsArchivedWithItsCommandsAtTheNextExchange) {
    start();
    service->script = [](const std::string& text) {
        WinEcrServiceSim::Reply r;
        if (text.find("report num=2") != std::string::npos) r.errorText = "ERRORE 9";
        return r;
    };
    t.ui.expect("Errore \r\nERRORE 9\r\n");
    EXPECT_EQ(drv->InviaGiornaleIVA(), 1);
    // The failed exchange leaves its error file in place. It is this next one that moves the file,
    // and the commands that caused it, to stamped copies, which is why both archived() texts
    // belong to the first report and err is gone.
    EXPECT_EQ(drv->InviaRapportoTotali(), 0);
    EXPECT_EQ(archived(err), "ERRORE 9");
    EXPECT_EQ(archived(cmd), "CLEAR\r\nreport num=2\r\n\r\n");
    EXPECT_FALSE(files::exists(err));
}

TEST(DitronErrorFileName, NeverEqualsTheCommandFile) {
    using ditroncmd::nomeFileErrori;
    // A .txt ending, in lower or upper case, is replaced by .err; another name gets .err added, so
    // cmd.dat becomes cmd.dat.err. The search covers the file name alone: the folder /p.txt is
    // left as it is.
    EXPECT_EQ(nomeFileErrori("/p/disco.txt"), "/p/disco.err");
    EXPECT_EQ(nomeFileErrori("/p/CMD.TXT"), "/p/CMD.err");
    EXPECT_EQ(nomeFileErrori("/p/cmd.dat"), "/p/cmd.dat.err");
    EXPECT_EQ(nomeFileErrori("/p.txt/cmd"), "/p.txt/cmd.err");
}

TEST_F(WinEcr, AQuestionDuringADocumentKeepsTheDocument) {
    start();
    std::int32_t n = 0;
    drv->InviaAperturaScontrino(n);
    drv->InviaRiga(1, money(1), 1, "A", money(0), 0);
    // The question travels to the service in a command file of its own while the receipt is open,
    // so the receipt's lines must be kept apart: the record below still holds exactly the one sale
    // line.
    EXPECT_EQ(drv->Query("MAT"), "MAT: 25IAT999999\r\n");
    EXPECT_TRUE(drv->IsRT());
    EXPECT_EQ(drv->Stato(), 1);
    EXPECT_EQ(drv->record().Comandi, "vend rep= 1, pre=1.00, des='A'\r\n");
    // The connection check during a receipt answers at once and keeps it.
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(drv->Stato(), 1);
}

TEST_F(WinEcr, ClosureModes) {
    // Mode names are matched without regard to case, and an unknown one acts as CLOSEANDSEND.
    // INVIA_CHIUSURE=0 leaves out the RTEJ INVIOAE line; ONLYCLOSE leaves it out even with 1;
    // CLOSETHENSEND puts it in a second command file.
    struct Case { const char* mode; const char* send; std::vector<std::string> texts; } cases[] = {
        {"CLOSEANDSEND", "1", {"CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\nRTEJ INVIOAE\r\n\r\n"}},
        {"closeandsend", "0", {"CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\n\r\n"}},
        {"ONLYCLOSE", "1", {"CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\n\r\n"}},
        {"closethensend", "1", {"CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\n\r\n", "CLEAR\r\nRTEJ INVIOAE\r\n\r\n"}},
        {"other", "1", {"CLEAR\r\nCHIAVE Z\r\nazzgio tipo=1\r\nRTEJ INVIOAE\r\n\r\n"}},
    };
    for (const Case& c : cases) {
        setIni("FISCCLOSEMODE", c.mode);
        setIni("INVIA_CHIUSURE", c.send);
        start();
        EXPECT_EQ(drv->InviaChiusuraFiscale(), 0);
        EXPECT_EQ(service->taken(), c.texts) << c.mode;
        service.reset();
    }
}

// No command file is sent, yet the operation answers 0 after the box. The check that follows must
// carry nothing but CLEAR: a closing line left in the record would go out with it and close the
// day on the register.
TEST_F(WinEcr, ClosureModeNoneLeavesTheRecordCleanForTheNextCheck) {
    setIni("FISCCLOSEMODE", "NONE");
    start();
    t.ui.expect("Effettuare la chiusura fiscale manuale direttamente su Registratore di Cassa");
    EXPECT_EQ(drv->InviaChiusuraFiscale(), 0);
    EXPECT_TRUE(service->taken().empty());
    EXPECT_EQ(drv->Stato(), 0);
    EXPECT_EQ(drv->VerificaRegistratoreConnesso(), 0);
    EXPECT_EQ(service->taken(), std::vector<std::string>{"CLEAR\r\n\r\n"});
}

TEST_F(WinEcr, OperationsThatAddLinesOrRefuse) {
    start();
    // A fiscal code given before the opening belongs to the receipt.
    drv->InviaCodiceFiscale("RSS'MRA");
    std::int32_t n = 0;
    drv->InviaAperturaScontrino(n);
    // The record keeps the apostrophe as given; it is doubled when the command text is built, as
    // the closing below shows.
    EXPECT_EQ(drv->record().CodFiscale, "RSS'MRA");
    // A line break in a client value is refused and adds nothing.
    EXPECT_EQ(drv->InviaRiga(1, money(1), 1, "A\r\nCHIUS", money(0), 0), 310);
    EXPECT_EQ(drv->InviaTesto("x\ny"), 310);
    EXPECT_EQ(drv->InviaCodiceFiscale("A\rB"), 310);
    EXPECT_TRUE(drv->record().Comandi.empty());
    // The drawer waits for the pending document to be dealt with.
    EXPECT_EQ(drv->InviaAperturaCassetto(), 20);
    EXPECT_EQ(drv->StampaDGFE(0, DateTime{2024, 3, 1}, DateTime{2024, 3, 31}, 0, 0), 20);
    EXPECT_EQ(drv->InviaBarcodeEx("QR", 1, true, "1"), 300);
    EXPECT_EQ(drv->InviaBarcodeEx("EAN13", 1, false, "123"), 0);
    EXPECT_EQ(drv->record().Allegato, "alleg riga='123', barcode=1, NASCONDITESTO=1\r\n");
    EXPECT_EQ(drv->InviaRigaOmaggio(), 0);
    EXPECT_EQ(drv->record().Comandi, "VEND REP=, PRE=0.00,DES='OMAGGIO', OMAGGIO\r\n");
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    EXPECT_NE(service->taken()[1].find("INP ALFA='RSS''MRA', TERM=49\r\n"), std::string::npos);
    // A display line during a non-fiscal document goes out with it.
    drv->InviaAperturaScontrinoNF(0);
    EXPECT_EQ(drv->Display("A", "B", 1), 0);
    EXPECT_EQ(drv->InviaChiusuraScontrinoNF(0), 0);
    EXPECT_EQ(last(), "CLEAR\r\nCHIAVE REG\r\nnofis apri, solosco\r\nVIS OPE1='A', OPE2='B', CLI1='', CLI2=''\r\n"
                      "nofis chiudi\r\n\r\n");
    EXPECT_EQ(drv->InviaAperturaCassetto(), 0);
    EXPECT_EQ(last(), "CLEAR\r\ninp term=TSAPCA\r\n");
    EXPECT_EQ(drv->StampaDGFE(0, DateTime{2024, 3, 1}, DateTime{2024, 3, 31}, 0, 0), 0);
    EXPECT_EQ(last(), "CLEAR\r\ndgfe datai=010324,dataf=310324 ,file='" + t.programDir + "/DGFE.txt', stampa\r\n\r\n");
}

TEST_F(WinEcr, ARefundFramesTheEarlierDocument) {
    start();
    drv->GetSerialNo();
    // The arguments are the document number, 34, then the closure, 12, but the register is keyed
    // the closure first, four digits for each: 00120034. The date follows as ddMMyy, 010324.
    ASSERT_EQ(drv->InviaAperturaPraticaReso(DateTime{2024, 3, 1}, 34, 12, "OTHER"), 0);
    EXPECT_EQ(drv->Stato(), 4);
    EXPECT_TRUE(t.ctx.fResoInCorso);
    drv->InviaRiga(1, money(2), 1, "X", money(0), 0);
    Currency amount = money(2);
    std::int16_t num = 0;
    drv->InviaTotale(amount, "C", num);
    ASSERT_EQ(drv->InviaChiusuraScontrino(0), 0);
    // A refund ends with a bare CHIUS: the payment given to InviaTotale leaves no type or amount
    // in the commands.
    EXPECT_EQ(service->taken()[1],
              "CLEAR\r\nCHIAVE REG\r\n\r\nINP TERM=180\r\nINP TERM=145\r\nINP ALFA='OTHER', TERM=145\r\n"
              "INP ALFA = 00120034, TERM=145\r\nINP NUM=010324, TERM=145\r\nCLEAR\r\nvend rep= 1, pre=2.00, des='X'\r\n"
              "CHIUS\r\n\r\n");
    EXPECT_FALSE(t.ctx.fResoInCorso);
}

TEST_F(WinEcr, AVoidReadsTheExportsAndSendsTheDocumentLineByLine) {
    start();
    const std::string e = "\x1b|";
    service->iva = "ALIQUOTA1,ALIQ: 22.00\r\nALIQUOTA2,ALIQ: 10.00\r\n";
    // Rates are turned into departments in two steps. L'ACQUA at 10.00 matches ALIQUOTA2, and the
    // first department listed with IVA 2 is 3, not 4; PANE at 22.00 matches ALIQUOTA1 and so
    // department 1. The journal's 1.234,50 is written back as 1234.5 and 0,50 as .5, while the
    // negative RESO line is left out of the void.
    service->reparti = "REPARTO 3,X,X,X,IVA: 2\r\nREPARTO 4,X,X,X,IVA: 2\r\nREPARTO 1,X,X,X,IVA: 1\r\n";
    service->giornale = "a" + e + "b" + e + "  DOCUMENTO COMMERCIALE\r\n" +
                        "a" + e + "b" + e + "c" + e + "  L'ACQUA" + e + "e" + e + " 10.00       1.234,50\r\n" +
                        "a" + e + "b" + e + "c" + e + "  PANE" + e + "e" + e + " 22.00       0,50\r\n" +
                        "a" + e + "b" + e + "c" + e + "  RESO" + e + "e" + e + " 22.00      -2,00\r\n" +
                        "a" + e + "b" + e + "  DOCUMENTO N. 0012-0034\r\n";
    ASSERT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 0);
    const auto taken = service->taken();
    const std::string dir = drv->CartellaGiornale();
    // The order is fixed: the serial number and the three exports come first, as the sale lines
    // cannot be built without them, then the void goes out one command per file.
    const std::vector<std::string> expected = {
        "INFO CODICE=1, FILE='" + t.programDir + "/MATRICOLA.TXT'\r\n",
        "LEGGI NF=3,FILE='" + dir + "/iva.txt'\r\n\r\n",
        "LEGGI NF=1,FILE='" + dir + "/REPARTI.txt'\r\n\r\n",
        "DGFE DATAI=010324,DATAF=010324,file='" + dir + "/scontrini.txt'\r\n\r\n",
        "CLEAR\r\n", "INP TERM=188\r\n", "INP TERM=145\r\n", "INP ALFA='25IAT999999', TERM=145\r\n",
        "INP ALFA=00120034, TERM=145\r\n", "INP NUM=010324, TERM=145\r\n", "CLEAR\r\n",
        "VEND REP=3 , PRE=1234.5 , DES='L''ACQUA'\r\n", "VEND REP=1 , PRE=.5 , DES='PANE'\r\n", "CHIUS\r\n"};
    ASSERT_EQ(taken.size(), expected.size());
    for (std::size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(taken[i], expected[i]) << i;
    // A document of another register is not this register's to void.
    const std::size_t before = service->taken().size();
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), "99XYZ000001"), 300);
    EXPECT_EQ(service->taken().size(), before);
    // A document missing from the journal.
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 35, 12, money(0), ""), 1);
    t.ctx.fModoRT = false;
    EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, money(0), ""), 300);
}

TEST_F(WinEcr, AVoidRunsUnderTheWaitWindowAndTheHourglassHoweverItEnds) {
    // The window notes how many command files the service had taken when it went.
    struct Window : test::RecordingWaitWindow {
        using RecordingWaitWindow::RecordingWaitWindow;
        std::function<std::size_t()> taken;
        std::size_t takenAtHide = 0;
        // The count is taken before the base class records the hide, so it tells how many command
        // files went out while the window was still up.
        void hide() override {
            takenAtHide = taken();
            RecordingWaitWindow::hide();
        }
    };
    const std::string e = "\x1b|";
    // Four files are the serial question and the three exports; a void of one line adds seven for
    // the heading, one VEND and one CHIUS, which makes 13. A document not found and a rate table
    // that cannot be read both stop at 4, after all the exports are in.
    struct Case {
        const char* name;
        bool rt;
        std::string iva;
        std::int16_t numSco;
        std::int32_t result;  // -1: the export cannot be read, an error reaches the caller
        std::size_t taken;    // command files taken while the window was up
    } cases[] = {
        {"voided", true, "ALIQUOTA1,ALIQ: 22.00\r\n", 34, 0, 13},
        {"not in the journal", true, "ALIQUOTA1,ALIQ: 22.00\r\n", 35, 1, 4},
        {"unreadable export", true, "ALIQUOTA1\r\n", 34, -1, 4},
        {"RT mode off", false, "ALIQUOTA1,ALIQ: 22.00\r\n", 34, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> events;
        Window window(events);
        test::RecordingMousePointer pointer(events);
        // The context keeps a bare pointer to an object of this round, so it is set anew in each
        // round and cleared after the loop.
        t.ctx.mousePointer = &pointer;
        t.ctx.fModoRT = c.rt;
        start();
        drv->setWaitWindow(window);
        window.taken = [this] { return service->taken().size(); };
        service->iva = c.iva;
        service->reparti = "REPARTO 1,X,X,X,IVA: 1\r\n";
        service->giornale = "a" + e + "b" + e + "  DOCUMENTO COMMERCIALE\r\n" + "a" + e + "b" + e + "c" + e + "  X" +
                            e + "e" + e + " 22.00      10,00\r\n" + "a" + e + "b" + e + "  DOCUMENTO N. 0012-0034\r\n";
        if (c.result < 0) {
            // The error must leave through the same clean-up: the window is hidden and the pointer
            // restored although the call throws.
            EXPECT_THROW(drv->AnnullaDocumento(DateTime{2024, 3, 1}, c.numSco, 12, money(0), ""), RunError);
        } else {
            EXPECT_EQ(drv->AnnullaDocumento(DateTime{2024, 3, 1}, c.numSco, 12, money(0), ""), c.result);
        }
        if (!c.rt) {
            EXPECT_TRUE(events.empty());
            service.reset();
            continue;
        }
        EXPECT_EQ(events, (std::vector<std::string>{"busy", "show", "hide", "default"}));
        EXPECT_EQ(window.takenAtHide, c.taken);
        EXPECT_EQ(window.shown.label1, "Attesa annullamento documento");
        EXPECT_EQ(window.shown.label2,
                  "Con questo Registratore Telematico l'operazione potrebbe richiedere molti secondi");
        EXPECT_EQ(window.shown.label3, "Non effettuare operazioni sul registratore di cassa, non chiudere Quilmera2");
        service.reset();
    }
    t.ctx.mousePointer = nullptr;
}

}  // namespace
}  // namespace q2
