// Receipts of every kind through the real binary, on the on-screen test register (model 0)
// and on the printer register (model 999). Each sequence runs one server and drops its
// receipts one at a time, as a till does; after each one it checks the result file, what
// the register drew (ANTEPRIMA.TXT) or printed (STAMPA.TXT), the query answers, the
// LASTSCO file, the counters of the settings store and the boxes the operator was shown.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "platform/settings_store.h"
#include "reference/reference_test_util.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::cp;
using q2::test::boxesIn;
using q2::test::crlf;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::ServerProcess;
using q2::test::TempDir;

// The documents' date lines hold today's date; the fixtures have this in its place.
constexpr const char* kToday = "GG/MM/AAAA";

// An empty message leaves the MSG line out altogether, so done() stands for a result file of
// exactly two lines. Line ends are plain "\n" here; run() passes the text through exchanged()
// before comparing it.
std::string done(const std::string& message = "") {
    return "VER=1.0\nRESULT= 0\n" + (message.empty() ? "" : "MSG=" + message + "\n");
}
// A refused receipt has RESULT= 1 and its reason on the MSG line. Where the reason quotes the
// offending receipt line, the caller puts it in the message itself, in single quotes.
std::string failed(const std::string& message) { return "VER=1.0\nRESULT= 1\nMSG=" + message + "\n"; }

// The date is taken in local time and written day first, the form that takes the place of kToday
// in the expected texts.
std::string today() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // Ten characters of date and the closing null fit in the 16 bytes.
    char buf[16];
    std::strftime(buf, sizeof buf, "%d/%m/%Y", &tm);
    return buf;
}

// Puts the date in every place where the text holds kToday. A text without it comes back
// unchanged, so run() can pass any expected printout through here, an empty one included.
std::string withDate(std::string text, const std::string& date) {
    // The search resumes where the date was just written. This ends because the date holds digits
    // and slashes only and cannot match the letters of kToday again.
    for (std::size_t at = text.find(kToday); at != std::string::npos; at = text.find(kToday, at))
        text.replace(at, std::string(kToday).size(), date);
    return text;
}

// Turns the expected boxes into the form in which boxesIn() finds them in the server's standard
// output. They go through crlf() alone, while the expected file contents go through exchanged().
std::vector<std::string> boxTexts(const std::vector<std::string>& utf8) {
    std::vector<std::string> out;
    for (const auto& b : utf8) out.push_back(crlf(b));  // printed in UTF-8
    return out;
}

// The counters of section "DEMO" that are not 0, in the order the registers write them.
std::string demoCounters(const TempDir& dir) {
    // The store is opened anew at each call, so that the values come from what the server process
    // has written up to now and not from an earlier reading.
    q2::IniSettingsStore store(dir.file("config"));
    std::vector<std::string> keys;
    // Departments and numbered totals both run from 0 to 19, and all REPARTO keys come before the
    // TOTALE keys. The expected strings must list their counters in this order, as they are
    // compared as one text.
    for (int d = 0; d < 20; ++d) keys.push_back("REPARTO" + std::to_string(d));
    for (int d = 0; d < 20; ++d) keys.push_back("TOTALE" + std::to_string(d));
    for (const char* k : {"CONTANTE", "ASSEGNI", "CARTECREDITO", "BANCOMAT", "CREDITO", "NONPAGATOMERCE",
                          "NONPAGATOSERVIZI", "NONPAGATOFATTURE", "NONPAGATOSSN", "NONPAGATOTICKET", "NUMEROSCONTRINO",
                          "NUMEROCHIUSURA"})
        keys.push_back(k);
    std::string out;
    for (const auto& k : keys) {
        // The default "0" makes a counter that was never written look like one reset to zero; both
        // are left out. The expected strings therefore hold only what has an amount or a number.
        const std::string v = store.getSetting(q2::kExecutableApp, "DEMO", k, "0");
        // Pairs are joined by one blank with none in front, and the value stays as stored, with
        // its decimal comma: "REPARTO2=27 REPARTO3=10,8". With no counter set the result is the
        // empty string.
        if (v != "0") out += (out.empty() ? "" : " ") + k + "=" + v;
    }
    return out;
}

// One expected value of the settings store, written in UTF-8; run() passes it through cp() before
// comparing. The value kAbsent expects the key not to be there, which is different from a key
// stored with an empty value.
struct Setting {
    std::string section, key, value;
};

// One receipt and everything expected after it. The defaults mean that nothing happens: no print,
// no query file, no box, no kept receipt, counters and LASTSCO as before. A step names only what
// differs. The fields must keep this order, because the steps set them with designated
// initializers, which C++ accepts only in the order of declaration.
struct Step {
    std::string name{};
    std::string receipt{};  // UTF-8, lines ended by "\n"
    std::string result{};   // RESULT1.RES
    // What the register adds to its preview or printout; kToday stands for the date.
    std::string printed{};
    // Left at its default, it demands that the receipt produce no answer file.
    std::string query = kAbsent;     // QRYRES1.txt
    // An empty list demands that no box appear, so a step that shows one unexpectedly fails.
    std::vector<std::string> boxes{};  // shown to the operator, in order
    // The DEMO counters that are not 0, and LASTSCO1.txt; when unset, as after the step before.
    std::optional<std::string> counters{};
    // Unset and kAbsent are different: unset carries the last expected contents over to this step,
    // while kAbsent expects the file not to exist.
    std::optional<std::string> lastSco{};
    std::vector<Setting> settings{};  // further values of the settings store (application "quilmera2")
    // True in the steps whose result is failed(). The file must then hold the very bytes that were
    // delivered; in the other steps it must not exist.
    bool keptAsErr = false;         // the receipt is kept as SCONTR1.TXT.err
};

// A whole run of one server: its configuration, the boxes expected at startup and the receipts in
// order.
struct Sequence {
    std::string model{};
    std::string ini{};  // QUILMERA2.INI, UTF-8
    // Name of the register's paper file inside "prog": ANTEPRIMA.TXT or STAMPA.TXT. It also
    // decides which of the two must not exist at the end of the run.
    std::string output{};
    std::vector<std::string> startupBoxes{};
    std::vector<Step> steps{};
};

// Lays out the directories and files of one run. It must be called before the server is started,
// since the model and the exchange path are part of what it writes.
void configure(const TempDir& dir, const Sequence& seq) {
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    // The model is chosen here, in the settings store, while the options that vary from test to
    // test, such as IN_RT_MODE, go into QUILMERA2.INI below.
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + seq.model + "\nCOMPORT=0\nID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI", exchanged(seq.ini));
    // A white logo 60 x 30 pixels: printed 60 mm wide, 30 mm high.
    dir.write("prog/logo.bmp", q2::test::bmpFile(60, 30, 24, "", std::string(60 * 3 * 30, '\xFF')));
}

// Runs a sequence from start to finish against one server process. State builds up from step to
// step, so the steps cannot be reordered or removed without adjusting the counters and receipt
// numbers of those that follow. A failed ASSERT returns from here and gives up the rest of the
// sequence; a failed EXPECT lets it go on.
void run(const Sequence& seq) {
    TempDir dir;
    configure(dir, seq);
    // Declared after the directory and so destroyed before it: also on an early return from a
    // failed ASSERT, the server object goes first and the files it works on afterwards.
    ServerProcess server(QUILMERA2_BINARY, dir);
    // No receipt is dropped before the server is polling the directory. If it does not get there
    // in time, its own output is shown as the reason.
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt");
    std::string out = dir.read("stdout.txt");
    EXPECT_EQ(boxesIn(out), boxTexts(seq.startupBoxes));

    const std::string output = "prog/" + seq.output;
    // Standard output and the paper file keep growing through the run, so these two offsets mark
    // what earlier steps have already accounted for. Output starts after the startup boxes; the
    // paper starts at zero, so anything printed before the first receipt would count against the
    // first step.
    std::size_t outSeen = out.size(), printedSeen = 0;
    // The expectations carried from step to step. They start as on a new register: no counter set
    // and no LASTSCO file.
    std::string counters, lastSco = kAbsent;
    for (const Step& step : seq.steps) {
        // Adds the step's name to each failure reported below, which would otherwise carry only a
        // line number shared by all steps.
        SCOPED_TRACE(step.name);
        // Kept in a variable because the same bytes are delivered now and compared with the .err
        // file at the end of the step.
        const std::string receipt = exchanged(step.receipt);
        // The date is taken on both sides of the delivery, since midnight may fall between the two
        // and the receipt may carry either.
        const std::string dateBefore = today();
        const std::string result = deliver(dir, receipt, 25s);
        const std::string dateAfter = today();
        // A wrong result ends the sequence here, because the counters and numbers of the later
        // steps would be off as well. The server's log is shown with the failure.
        ASSERT_EQ(result, exchanged(step.result)) << readOr(dir, "prog/QUILMERA2.LOG");

        // The paper file may not exist until something is printed; a missing one counts as empty.
        const std::string all = dir.exists(output) ? dir.read(output) : "";
        // Only what this step added is compared. The min() keeps substr() from throwing if the
        // file has become shorter than before: with 500 bytes seen and 300 left it yields an empty
        // text, which then fails the comparison if a print was expected.
        const std::string printed = all.substr(std::min(printedSeen, all.size()));
        printedSeen = all.size();
        const std::string expected = exchanged(step.printed);
        // A receipt that ran across midnight carries the new date.
        const std::string date = printed == withDate(expected, dateAfter) ? dateAfter : dateBefore;
        // Checked in every step, so a refused receipt that left even one line on the paper is
        // noticed. When neither date fits, the difference is shown against the date before
        // delivery.
        EXPECT_EQ(printed, withDate(expected, date));

        // kAbsent is compared as it stands, since it marks a missing file and is not text to be
        // converted.
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        // Removed so that the next step, if it asks nothing, does not find this answer and fail.
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));

        out = dir.read("stdout.txt");
        // Only the output written since the previous step is searched, so each box is counted for
        // the receipt that caused it.
        EXPECT_EQ(boxesIn(out.substr(outSeen)), boxTexts(step.boxes));
        outSeen = out.size();

        // Counters are compared after every step, also where the step gives none: this is how a
        // refused receipt is shown to have changed no total and used up no number.
        if (step.counters) counters = *step.counters;
        EXPECT_EQ(demoCounters(dir), counters);
        if (step.lastSco) lastSco = *step.lastSco == kAbsent ? kAbsent : exchanged(*step.lastSco);
        EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), lastSco);

        // Opened after the delivery, so that it reads the values the server has just written.
        q2::IniSettingsStore store(dir.file("config"));
        for (const Setting& s : step.settings)
            EXPECT_EQ(store.getSetting(q2::kExecutableApp, s.section, s.key, kAbsent), cp(s.value)) << s.key;

        // The kept receipt must be byte for byte what was delivered. It is then removed, as
        // otherwise the next successful step would find it.
        EXPECT_EQ(readOr(dir, "exchange/SCONTR1.TXT.err"), step.keptAsErr ? receipt : kAbsent);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    // Each register keeps to its own paper: the printer register only flashes the preview up.
    EXPECT_FALSE(dir.exists(seq.output == "STAMPA.TXT" ? "prog/ANTEPRIMA.TXT" : "prog/STAMPA.TXT"));
    // The server must also end in good order: it is asked to stop, and its exit code has to be 0
    // within the time allowed.
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

// A fixture of tests/app/data: UTF-8 with "\n" line ends, like the texts of the steps.
std::string data(const std::string& name) {
    // Opened in binary so that the bytes arrive as they are; exchanged() does the conversion
    // later, as for the texts written in the steps.
    std::ifstream in(std::string(QUILMERA2_TEST_DATA) + "/" + name, std::ios::binary);
    // A missing fixture is recorded as a failure and read as empty text. A fatal assertion cannot
    // be used here, since it needs a function returning void. The fixtures are read while the
    // sequence is being built, before its server starts.
    if (!in) ADD_FAILURE() << "fixture missing: " << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The question that closes the boxes of every refused receipt, after the error itself. The run
// gives it no answer, and the receipt still ends as failed.
const std::string kRifiuto = "Si desidera annullare l'emissione dello scontrino?";
// The on-screen register reports this text alone. The printer register's refusals add the receipt
// line: in quotes after a blank in the result file, on a second line in the box.
const std::string kNonSupportata = "Funzione non supportata";

// The sale of the first test: discounts and a surcharge on lines and on the subtotal, a gift,
// a discount to pay, a meal ticket and cash, and the lottery code.
const std::string kVendita =
    "N,,LOTT1234\n"
    "R,2,6.25,ACQUA MINERALE NATURALE,R1,-10%\n"
    "O\n"
    "R,1,30,PANE,R2\n"
    "R,1,10,VINO,R3,2\n"
    "S,-10%\n"
    "Q,0.78\n"
    "T,10,TR,4\n"
    "T,20,CONTANTE\n"
    "-\n";

// Free text for both registers, each with its own fixture. The first line is longer than the 30
// characters it speaks of; the second is quoted because its comma would otherwise separate two
// fields.
const std::string kNonFiscale =
    "N,-\n"
    "D,Questa riga di testo libero supera i trenta caratteri\n"
    "D,\"Seconda riga, con virgola\"\n"
    "-\n";

// Seven header lines: the register shows six, each cut to 30 characters; the empty one is
// left out.
const std::string kIntestazione =
    "I\nBAR CENTRALE DA MARIO E FIGLIA SNC\n  Via Roma 1, Milano  \n\nP.IVA 01234567890\nTel. 02 1234567\n"
    "Grazie e arrivederci\nRiga sette\n";

// Non-fiscal documents, voids and returns take a receipt number just as sales do: ten documents
// bring it to 10. Voiding number 3 becomes number 5 and changes no amount. Refused receipts,
// reports and display lines use no number. The closure clears the amounts except NONPAGATOTICKET,
// moves NUMEROCHIUSURA to 2 and leaves LASTSCO as it was; the next sale is number 1 again and
// writes 00020001. Its 10.02 paid by BANCOMAT is counted unrounded.
TEST(ReceiptsEndToEnd, TestRegisterInRtMode) {
    // This serial number must come back both in answer to MAT and on the second line of LASTSCO.
    const std::string mat = "25IAT123456";
    // It starts with a line end because each step puts the eight digits before it: four for the
    // closure period and four for the receipt, as in 00010003 for the third receipt of the first
    // period.
    const std::string stato = "\n" + mat + "\n";  // WR_STATO_RT=2: the serial number on line 2
    const std::string rifiutoAnnullo =
        "Display operatore:\nSCONTRINO NON TROVATO O GIA' ANNULLATO\nOPERAZIONE ANNULLATA\n(Simulazione: lo "
        "scontrino n. 99 crea questa situazione, provare con un altro numero di scontrino)";
    // The counters after a receipt numbered `numero`, in the first closure period.
    auto conti = [](const std::string& totali, int numero) {
        // The closure number is fixed at 1, so this serves only the steps before the fiscal
        // closure; those after it write their counters out in full.
        return totali + " NUMEROSCONTRINO=" + std::to_string(numero) + " NUMEROCHIUSURA=1";
    };
    // First sale: less 10 %, 30 gives 27 and 10 + 2 gives 10.80; the gift counts nothing. Q leaves
    // the departments alone: 37.80 - 0.78 - 10 of ticket is 27.02, counted as 27 in cash. Second
    // sale: 30 + 10 - 10 is 30, and V,12.48 leaves 17.52, which is shared out over the
    // departments: 30/40 of it is 13.14 and 10/40 is 4.38. Cash grows by 17.50, to 44.5.
    const std::string reparti = "REPARTO2=27 REPARTO3=10,8 ", birra = "REPARTO5=13,14 REPARTO6=4,38 ";
    // The payment without amount pays the rest with the tender it names: credit here.
    const std::string pagati = "TOTALE2=3 CONTANTE=44,5 ASSEGNI=5 CARTECREDITO=5 CREDITO=7 NONPAGATOTICKET=10";
    // Lines of voids and returns add to their departments: 20 + 4.50 is 24.5 in the first, 2 x
    // 3.10 + 2.00 is 8.2 in the fourth. The payment counters stay as they were, even where such a
    // document names CONTANTE.
    const std::string conReso = "REPARTO1=24,5 " + reparti + "REPARTO4=8,2 " + birra;
    // WR_STATO_RT_ON_VOID=1 goes with the steps below that expect LASTSCO to be rewritten after a
    // void as well.
    run({.model = "0",
         .ini = "[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nWR_STATO_RT=2\nWR_STATO_RT_ON_VOID=1\n",
         .output = "ANTEPRIMA.TXT",
         .startupBoxes = {"Registratore DEMO abilitato in modo RT.\nPer disattivare il modo RT (Registratore "
                          "telematico)\ne tornare in modo MF (Misuratore fiscale)\ninserire nella sezione [CONFIG] di "
                          "QUILMERA2.INI\nIN_RT_MODE=0"},
         .steps = {
             {.name = "interrogazioni prima di ogni documento",
              .receipt = "?,MAT,LASTSCO,mat,STATO\n",
              .result = done(),
              .query = mat + "\nNUM: 0000\nTOT: ERR NOT_SUPPORTED\nmat: ERR NOT_SUPPORTED\n"
                             "STATO: ERR NOT_SUPPORTED\n\n",
              .counters = ""},
             {.name = "vendita con sconti, omaggio, ticket e lotteria",
              .receipt = kVendita,
              .result = done(),
              .printed = data("demo_rt/vendita.txt"),
              .counters = conti(reparti + "CONTANTE=27 NONPAGATOTICKET=10", 1),
              .lastSco = "00010001" + stato},
             {.name = "vendita con subtotale scontato, storno acconto e resto",
              .receipt = "N\nR,3,10.00,BIRRA,R5\nR,1,11.00,\"PANINO, GRANDE\",R6,-1.00\nS,-10.00\nV,12.48\n"
                         "T,20,CONTANTE\n-\n",
              .result = done(),
              .printed = data("demo_rt/vendita_resto.txt"),
              .counters = conti(reparti + birra + "CONTANTE=44,5 NONPAGATOTICKET=10", 2),
              .lastSco = "00010002" + stato},
             {.name = "vendita pagata con assegni, carta, pagamento numerato e credito",
              .receipt = "N\nR,1,20.00,CENA,R1\nT,5,ASSEGNI\nT,5,CARTACREDITO\nT,3,T2\nT,0,CREDITO\n-\n",
              .result = done(),
              .printed = data("demo_rt/vendita_pagamenti.txt"),
              .counters = conti("REPARTO1=20 " + reparti + birra + pagati, 3),
              .lastSco = "00010003" + stato},
             {.name = "documento non fiscale",
              .receipt = kNonFiscale,
              .result = done(),
              .printed = data("demo_rt/non_fiscale.txt"),
              .counters = conti("REPARTO1=20 " + reparti + birra + pagati, 4),
              .lastSco = "00010004" + stato},
             {.name = "annullamento di un documento di questo registratore",
              .receipt = "*,01/02/2024,3,1\n",
              .result = done(),
              .printed = data("demo_rt/annullo_proprio.txt"),
              .counters = conti("REPARTO1=20 " + reparti + birra + pagati, 5),
              .lastSco = "00010005" + stato},
             {.name = "annullamento con righe di un documento di un altro registratore",
              .receipt = "*,01/02/2024,12,5,,99MEX000111\nR,1,4.50,RESO A,R1\nT,4.50,CONTANTE\n-\n",
              .result = done(),
              .printed = data("demo_rt/annullo_con_righe.txt"),
              .counters = conti("REPARTO1=24,5 " + reparti + birra + pagati, 6),
              .lastSco = "00010006" + stato},
             {.name = "reso con matricola e lotteria",
              .receipt = "/,01/02/2024,12,5,99MEX000111,LOTTABCD\nR,2,3.10,RESO B,R4\nT,0,CONTANTE\n-\n",
              .result = done(),
              .printed = data("demo_rt/reso.txt"),
              .counters = conti("REPARTO1=24,5 " + reparti + "REPARTO4=6,2 " + birra + pagati, 7),
              .lastSco = "00010007" + stato},
             {.name = "reso con riferimento generico",
              .receipt = "/,01/02/2024,RIF-0042\nR,1,2.00,RESO C,R4\nT,0,CONTANTE\n-\n",
              .result = done(),
              .printed = data("demo_rt/reso_generico.txt"),
              .counters = conti(conReso + pagati, 8),
              .lastSco = "00010008" + stato},
             {.name = "annullamento con riferimento generico e lotteria",
              .receipt = "*,01/02/2024,RIF-0043,LOTT5678\nD,Annullo su richiesta del cliente\n-\n",
              .result = done(),
              .printed = data("demo_rt/annullo_generico.txt"),
              .counters = conti(conReso + pagati, 9),
              .lastSco = "00010009" + stato},
             // Without its barcode: nobody is at the server, so a barcode (which this register
             // lacks) would fail the sale, as the journal print below shows.
             {.name = "vendita con codice fiscale, buono monouso e testo di cortesia",
              .receipt = "N\nP,RSSMRA80A01H501U\nR,1,15.00,LIBRO,R7\nU,5\nT,10,BANCOMAT\n"
                         "^,Grazie della visita\n-\n",
              .result = done(),
              .printed = data("demo_rt/vendita_codice_fiscale.txt"),
              .counters = conti(conReso + "REPARTO7=10 TOTALE2=3 CONTANTE=44,5 ASSEGNI=5 CARTECREDITO=5 BANCOMAT=10 "
                                          "CREDITO=7 NONPAGATOTICKET=10",
                                10),
              .lastSco = "00010010" + stato},
             {.name = "annullamento rifiutato: lo scontrino 99 simula il rifiuto",
              .receipt = "*,01/02/2024,99,5\n",
              .result = failed("ERRORE GENERICO!"),
              .boxes = {rifiutoAnnullo, "ERRORE GENERICO!", kRifiuto},
              .keptAsErr = true},
             {.name = "reso rifiutato: documento con data futura",
              .receipt = "/,01/01/2099,12,5\nR,1,1.00,X,R1\nT,0,CONTANTE\n-\n",
              .result = failed("ERRORE GENERICO!"),
              .boxes = {"Display operatore:\nSCONTRINO NON TROVATO\nOPERAZIONE ANNULLATA\n", "ERRORE GENERICO!",
                        kRifiuto},
              .keptAsErr = true},
             {.name = "giornale IVA",
              .receipt = "A\n",
              .result = done(),
              .printed = data("demo_rt/giornale_iva.txt")},
             {.name = "rapporto totali",
              .receipt = "M\n",
              .result = done(),
              .printed = data("demo_rt/rapporto_totali.txt")},
             {.name = "display operatore e cliente",
              .receipt = "§,3,Buongiorno,\"Cassa, 2\"\n",
              .result = done(),
              .boxes = {"Display operatore:\nBuongiorno\nCassa, 2\nDisplay cliente:\nBuongiorno\nCassa, 2"}},
             {.name = "apertura cassetto",
              .receipt = "X\n",
              .result = done(),
              .boxes = {"Cassetto aperto"}},
             // With nobody at the server a line the register lacks fails the receipt as in
             // silent mode, even one that changes nothing the customer pays.
             {.name = "stampa del giornale elettronico, non supportata",
              .receipt = "@,1\n",
              .result = failed(kNonSupportata),
              .boxes = {kNonSupportata, kRifiuto},
              .keptAsErr = true},
             {.name = "ristampa dell'ultimo scontrino, non supportata",
              .receipt = "2\n",
              .result = failed(kNonSupportata),
              .boxes = {kNonSupportata, kRifiuto},
              .keptAsErr = true},
             {.name = "tabella reparti, non supportata",
              .receipt = "$\n1,IVA 22\n2,IVA 10\n",
              .result = failed(kNonSupportata),
              .boxes = {kNonSupportata, kRifiuto},
              .keptAsErr = true},
             {.name = "conferma e messaggio di cortesia", .receipt = "!\n&\nGrazie\nArrivederci\n", .result = done()},
             {.name = "intestazione",
              .receipt = kIntestazione,
              .result = done(),
              .settings = {{"Intestazione", "Riga1", "BAR CENTRALE DA MARIO E FIGLIA SNC"},
                           {"Intestazione", "Riga2", "Via Roma 1, Milano"},
                           {"Intestazione", "Riga3", ""},
                           {"Intestazione", "Riga6", "Grazie e arrivederci"},
                           {"Intestazione", "Riga7", "Riga sette"},
                           {"Intestazione", "Riga8", kAbsent}}},
             {.name = "cancellazione del display", .receipt = "Y\n", .result = done()},
             {.name = "chiusura fiscale con la nuova intestazione",
              .receipt = "C\n",
              .result = done(),
              .printed = data("demo_rt/chiusura_fiscale.txt"),
              .counters = "NONPAGATOTICKET=10 NUMEROCHIUSURA=2"},
             {.name = "vendita dopo la chiusura, pagamento a zero: il resto con il bancomat",
              .receipt = "N\nR,1,10.02,CAFFE,R1\nT,0,BANCOMAT\n-\n",
              .result = done(),
              .printed = data("demo_rt/vendita_dopo_chiusura.txt"),
              .counters = "REPARTO1=10,02 BANCOMAT=10,02 NONPAGATOTICKET=10 NUMEROSCONTRINO=1 NUMEROCHIUSURA=2",
              .lastSco = "00020001" + stato},
             {.name = "interrogazione dopo la chiusura",
              .receipt = "?,LASTSCO\n",
              .result = done(),
              .query = "NUM: 0001\nTOT: ERR NOT_SUPPORTED\n\n"},
         }});
}

// The four refused receipts must leave no trace, so the sale that ends the sequence is still
// number 1. It shows cash rounding: 10.03 stays 10,03 in the department, while the cash counter
// takes 10,05. No step expects a LASTSCO file in this mode.
TEST(ReceiptsEndToEnd, TestRegisterInMfMode) {
    // Only IN_RT_MODE=0 sets this register apart from the one above; the startup box has to name
    // the mode and the way back.
    run({.model = "0",
         .ini = "[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nIN_RT_MODE=0\n",
         .output = "ANTEPRIMA.TXT",
         .startupBoxes = {"Registratore DEMO abilitato in modo MF.\nPer attivare il modo RT (Registratore "
                          "telematico)\ne disattivare il modo MF (Misuratore fiscale)\ninserire nella sezione [CONFIG] "
                          "di QUILMERA2.INI\nIN_RT_MODE=1"},
         .steps = {
             // Without RT mode there are no voids or returns: the receipt is refused whole,
             // before anything of it reaches the register.
             {.name = "annullamento non ammesso: lo scontrino e' rifiutato",
              .receipt = "*,01/02/2024,12,5\nN\nR,1,10.03,CAFFE,R1\nT,0,CONTANTE\n-\n",
              .result = failed("Funzione non ammessa '*,01/02/2024,12,5'"),
              .boxes = {"Funzione non ammessa\n*,01/02/2024,12,5", kRifiuto},
              .counters = "",
              .keptAsErr = true},
             // A subtotal discount larger than what it applies to, or beyond 100 %, never
             // leaves a negative total.
             {.name = "sconto sul subtotale oltre l'importo: rifiutato",
              .receipt = "N\nR,1,10.00,CAFFE,R1\nS,-20.00\nT,0,CONTANTE\n-\n",
              .result = failed("Riga subtotale in formato non corretto (campo sconto assoluto errato) 'S,-20.00'"),
              .boxes = {"Riga subtotale in formato non corretto (campo sconto assoluto errato)\nS,-20.00", kRifiuto},
              .keptAsErr = true},
             {.name = "sconto sul subtotale oltre il 100%: rifiutato",
              .receipt = "N\nR,1,10.00,CAFFE,R1\nS,-150%\nT,0,CONTANTE\n-\n",
              .result = failed("Riga subtotale in formato non corretto (campo sconto % errato) 'S,-150%'"),
              .boxes = {"Riga subtotale in formato non corretto (campo sconto % errato)\nS,-150%", kRifiuto},
              .keptAsErr = true},
             {.name = "reso non ammesso: le sue righe non diventano una vendita",
              .receipt = "/,01/02/2024,12,5\nR,1,1.00,X,R1\nT,0,CONTANTE\n-\n",
              .result = failed("Funzione non ammessa '/,01/02/2024,12,5'"),
              .boxes = {"Funzione non ammessa\n/,01/02/2024,12,5", kRifiuto},
              .keptAsErr = true},
             {.name = "vendita arrotondata",
              .receipt = "N\nR,1,10.03,CAFFE,R1\nT,0,CONTANTE\n-\n",
              .result = done(),
              .printed = data("demo_mf/vendita.txt"),
              .counters = "REPARTO1=10,03 CONTANTE=10,05 NUMEROSCONTRINO=1 NUMEROCHIUSURA=1"},
         }});
}

// Unlike the on-screen register, this one shows no box at startup, has no NUMEROCHIUSURA counter
// and answers LASTSCO with an unpadded number. After the closure its receipts start again at
// 00010001, with the first four digits unchanged. Opening the drawer shows nothing, and the header
// lines are accepted but not stored.
TEST(ReceiptsEndToEnd, PrinterRegisterInRtMode) {
    // Counters after the first accepted sale. The lines come to 11.25 (12.50 less 10 %), 30 and 12
    // (10 + 2); the subtotal discount of 20 % makes them 9, 24 and 9.60, in all 42.60. The ticket
    // covers 10 and cash the other 32.60: the counter takes the amount due, not the 35 handed
    // over.
    const std::string prima = "REPARTO1=9 REPARTO2=24 REPARTO3=9,6 CONTANTE=32,6 NONPAGATOTICKET=10";
    // The serial number set in section [999] is the one the MAT query must return. WR_STATO_RT is
    // not set, and LASTSCO is expected with its number line alone.
    run({.model = "999",
         .ini = "[CONFIG]\nSYNCMODE=1\nINTERVAL=50\n[999]\nMATRICOLADEMO=99IAT000999\n",
         .output = "STAMPA.TXT",
         .steps = {
             // What the printer register cannot do and that changes what the customer pays or
             // gets refuses the receipt whole, before anything of it is printed.
             {.name = "codice lotteria: non supportato, lo scontrino e' rifiutato",
              .receipt = "N,,LOTT1234\nR,1,30,PANE,R2\nT,35,CONTANTE\n-\n",
              .result = failed(kNonSupportata + " 'N,,LOTT1234'"),
              .boxes = {kNonSupportata + "\nN,,LOTT1234", kRifiuto},
              .counters = "",
              .keptAsErr = true},
             {.name = "omaggio: non supportato, lo scontrino e' rifiutato",
              .receipt = "N\nR,1,30,PANE,R2\nO\nT,35,CONTANTE\n-\n",
              .result = failed(kNonSupportata + " 'O'"),
              .boxes = {kNonSupportata + "\nO", kRifiuto},
              .keptAsErr = true},
             {.name = "sconto a pagare: non supportato, lo scontrino e' rifiutato",
              .receipt = "N\nR,1,30,PANE,R2\nQ,0.78\nT,35,CONTANTE\n-\n",
              .result = failed(kNonSupportata + " 'Q,0.78'"),
              .boxes = {kNonSupportata + "\nQ,0.78", kRifiuto},
              .keptAsErr = true},
             {.name = "reso: non supportato, le sue righe non diventano una vendita",
              .receipt = "/,01/02/2024,12,5\nR,1,1.00,X,R1\nT,0,CONTANTE\n-\n",
              .result = failed(kNonSupportata + " '/,01/02/2024,12,5'"),
              .boxes = {kNonSupportata + "\n/,01/02/2024,12,5", kRifiuto},
              .keptAsErr = true},
             {.name = "vendita con sconti, ticket e resto",
              .receipt = "N\nR,2,6.25,ACQUA MINERALE NATURALE,R1,-10%\nR,1,30,PANE,R2\nR,1,10,VINO,R3,2\n"
                         "S,-20%\nT,10,TR,4\nT,35,CONTANTE\n-\n",
              .result = done(),
              .printed = data("printer_rt/vendita.txt"),
              .counters = prima + " NUMEROSCONTRINO=1",
              .lastSco = "00010001\n"},
             {.name = "documento non fiscale",
              .receipt = kNonFiscale,
              .result = done(),
              .printed = data("printer_rt/non_fiscale.txt"),
              .counters = prima + " NUMEROSCONTRINO=2",
              .lastSco = "00010002\n"},
             {.name = "annullamento, non supportato",
              .receipt = "*,01/02/2024,1,1\n",
              .result = failed(kNonSupportata + " '*,01/02/2024,1,1'"),
              .boxes = {kNonSupportata + "\n*,01/02/2024,1,1", kRifiuto},
              .keptAsErr = true},
             {.name = "interrogazioni",
              .receipt = "?,MAT,LASTSCO,INFO\n",
              .result = done(),
              .query = "99IAT000999\nNUM: 2\nTOT: ERR NOT_SUPPORTED\nINFO: ERR NOT_SUPPORTED\n\n"},
             {.name = "display operatore",
              .receipt = "§,1,Totale,12.50\n",
              .result = done(),
              .boxes = {"Display operatore:\nTotale\n12.50"}},
             {.name = "apertura cassetto, senza effetto", .receipt = "X\n", .result = done()},
             {.name = "intestazione, non conservata",
              .receipt = kIntestazione,
              .result = done(),
              .settings = {{"Intestazione", "Riga1", kAbsent}}},
             {.name = "cancellazione del display: pagina nuova",
              .receipt = "Y\n",
              .result = done(),
              .printed = "[NUOVA PAGINA]\n"},
             {.name = "giornale IVA",
              .receipt = "A\n",
              .result = done(),
              .printed = data("printer_rt/giornale_iva.txt")},
             {.name = "rapporto totali",
              .receipt = "M\n",
              .result = done(),
              .printed = data("printer_rt/rapporto_totali.txt")},
             {.name = "chiusura fiscale",
              .receipt = "C\n",
              .result = done(),
              .printed = data("printer_rt/chiusura_fiscale.txt"),
              .counters = "NONPAGATOTICKET=10"},
             {.name = "vendita dopo la chiusura con resto",
              .receipt = "N\nR,1,10.00,CAFFE,R1\nT,20,CONTANTE\n-\n",
              .result = done(),
              .printed = data("printer_rt/vendita_dopo_chiusura.txt"),
              .counters = "REPARTO1=10 CONTANTE=10 NONPAGATOTICKET=10 NUMEROSCONTRINO=1",
              .lastSco = "00010001\n"},
         }});
}

// A ticket line without a count is taken as a single amount: 5 of the 12.00 go to NONPAGATOTICKET,
// and the payment of 0 puts the remaining 7 on BANCOMAT. As on the other register in this mode, no
// LASTSCO file is expected.
TEST(ReceiptsEndToEnd, PrinterRegisterInMfMode) {
    run({.model = "999",
         .ini = "[CONFIG]\nSYNCMODE=1\nINTERVAL=50\nIN_RT_MODE=0\n",
         .output = "STAMPA.TXT",
         .steps = {
             {.name = "vendita con ticket senza numero e bancomat a saldo",
              .receipt = "N\nR,1,12.00,PIZZA,R2\nT,5,TR\nT,0,BANCOMAT\n-\n",
              .result = done(),
              .printed = data("printer_mf/vendita.txt"),
              .counters = "REPARTO2=12 BANCOMAT=7 NONPAGATOTICKET=5 NUMEROSCONTRINO=1"},
         }});
}

}  // namespace
