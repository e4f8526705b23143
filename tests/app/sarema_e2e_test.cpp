// The Sarema-type drivers (models 3, 19 and 33) in the real binary: one headless server per
// sequence, typing on the register simulator of the driver tests on a pseudo-terminal named
// in [PORTS], which paces every byte with busy and ready. Each sequence drops its receipts
// one at a time, as a till does, and after each one checks the result file, the lines the
// register received, the boxes and the LASTSCO file.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drivers/keyboard/sarema_sim.h"
#include "platform/event_pump.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::boxesIn;
using q2::test::deliver;
using q2::test::exchanged;
using q2::test::kAbsent;
using q2::test::readOr;
using q2::test::SaremaSim;
using q2::test::ServerProcess;
using q2::test::TempDir;
using Sent = std::vector<std::string>;

const std::string kDone = "VER=1.0\nRESULT= 0\n";

// The register on the master side of a pty, answering from its own thread.
class SaremaRegister {
public:
    SaremaRegister() : sim_(pump_) { sim_.runOnThread(); }
    ~SaremaRegister() { sim_.stopThread(); }

    Sent take() {
        return sim_.paused([this] {
            Sent out = sim_.lines;
            sim_.clearRecord();
            return out;
        });
    }
    std::string port() const { return sim_.slavePath(); }

private:
    q2::CallbackPump pump_;  // never run: the thread polls
    SaremaSim sim_;
};

struct Step {
    std::string name{};
    std::string receipt{};  // UTF-8, lines ended by "\n"
    std::string result = kDone;
    Sent sent{};
    std::vector<std::string> boxes{};
    std::string query = kAbsent;   // QRYRES1.txt
    std::string lastSco = kAbsent; // LASTSCO1.txt after the receipt
    bool keptAsErr = false;
};

void run(const std::string& model, const std::string& section, const std::vector<Step>& steps) {
    SaremaRegister reg;
    TempDir dir;
    for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
    dir.write("config/QUILMERA2/settings.ini", exchanged("[CONFIG]\nMODEL=" + model + "\nCOMPORT=3\nID=1\nPATH=" +
                                                         dir.file("exchange") + "\nLOG=Y\n"));
    dir.write("prog/QUILMERA2.INI",
              exchanged("[CONFIG]\nIN_RT_MODE=0\nSYNCMODE=1\nINTERVAL=50\nCICLICHECK=100000\nWR_STATO_RT=2\n"
                        "[PORTS]\nCOM3=" + reg.port() + "\n[" + model + "]\n" + section));

    ServerProcess server(QUILMERA2_BINARY, dir);
    ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt")
                                                 << readOr(dir, "prog/QUILMERA2.LOG");
    EXPECT_EQ(boxesIn(dir.read("stdout.txt")), std::vector<std::string>{});
    EXPECT_EQ(reg.take(), Sent{});  // the connection check types nothing
    std::size_t seen = dir.read("stdout.txt").size();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::string result = deliver(dir, exchanged(step.receipt), 20s);
        ASSERT_EQ(result, exchanged(step.result)) << readOr(dir, "prog/QUILMERA2.LOG");
        EXPECT_EQ(reg.take(), step.sent);
        const std::string out = dir.read("stdout.txt");
        EXPECT_EQ(boxesIn(out.substr(seen)), step.boxes);
        seen = out.size();
        EXPECT_EQ(readOr(dir, "exchange/QRYRES1.txt"), step.query == kAbsent ? kAbsent : exchanged(step.query));
        std::filesystem::remove(dir.file("exchange/QRYRES1.txt"));
        EXPECT_EQ(readOr(dir, "exchange/LASTSCO1.txt"), step.lastSco == kAbsent ? kAbsent : exchanged(step.lastSco));
        std::filesystem::remove(dir.file("exchange/LASTSCO1.txt"));
        EXPECT_EQ(dir.exists("exchange/SCONTR1.TXT.err"), step.keptAsErr);
        std::filesystem::remove(dir.file("exchange/SCONTR1.TXT.err"));
    }
    server.stop();
    EXPECT_EQ(server.wait(20s), 0);
}

const std::string kSale =
    "N,1\nP,RSSMRA80A01H501U\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nR,0.5,1.50,OLIO,R2,+1.00\n"
    "D,Grazie\nS,-5%\nT,2.00,ASSEGNI\nT,3.00,BANCOMAT\nT,0,CONTANTE\n-\n";

TEST(SaremaEndToEnd, Sarema) {
    const Sent block = {"\"                    \"@", "\"####################\"@", "\"# CODICE FISCALE : #\"@",
                        "\"# RSSMRA80A01H501U #\"@", "\"####################\"@"};
    Sent sale = {"K", "\" VINO ROSS\"2*500H3R10*1M", "\" PANE \"1*300H1R50H3M", "\" OLIO \"0.5*150H2R-100H7M",
                 "\"GRAZIE\"@", "=5*2M"};
    sale.insert(sale.end(), block.begin(), block.end());
    sale.insert(sale.end(), {"200H2T", "300H5T", "1T"});
    run("3", "INTERPKT_DELAY=1\nDELAY_CHIUSURE=1\n",
        {
            {.name = "vendita", .receipt = kSale, .sent = sale},
            {.name = "documento non fiscale",
             .receipt = "N,-\nD,Testo libero\n-\n",
             .sent = {"j", "\"TESTO LIBERO\"@", "j"}},
            {.name = "cassetto", .receipt = "X\n", .sent = {"a"}},
            // Texts that carry a line of their own: what would close the typed text is blanked.
            {.name = "testi con comandi",
             .receipt = "N,1\nR,1,1.00,PA\x0B" "1T\x13NE,R1\nD,Gra\x11\x0Bz1e\nT,0,CONTANTE\n-\n",
             .sent = {"K", "\" PA 1T NE \"1*100H1R", "\"GRA  Z1E\"@", "1T"}},
            // An accented letter prints as its plain letter, never as a blank.
            {.name = "lettere accentate",
             .receipt = "N,1\nR,1,1.00,CAFF\xC3\x88,R1\nD,Qualit\xC3\xA0\nT,0,CONTANTE\n-\n",
             .sent = {"K", "\" CAFFE \"1*100H1R", "\"QUALITA\"@", "1T"}},
            {.name = "rapporti", .receipt = "A\nM\n", .sent = {"x2Fc", "x3Fc"}},
            {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"z1Fc"}},
            {.name = "interrogazioni", .receipt = "?,MAT,LASTSCO\n",
             .query = "MAT: ERR ERR NOT_SUPPORTED\nNUM: ERR NOT_SUPPORTED\nTOT: ERR NOT_SUPPORTED\n\n"},
        });
}

TEST(SaremaEndToEnd, Kube) {
    Sent sale = {"K", "\" VINO ROSSO \"2*500H3R10*1M", "\" PANE \"300H1R50H3M", "\" OLIO \"0.5*150H2R-100H7M",
                 "\"GRAZIE\"@", "=5*2M",
                 "\"                    \"@", "\"####################\"@", "\"# CODICE FISCALE : #\"@",
                 "\"# RSSMRA80A01H501U #\"@", "\"####################\"@", "200H2T", "300H5T", "1T"};
    run("19", "DISABLE_SINGLE_QTA=1\n",
        {
            {.name = "vendita", .receipt = kSale, .sent = sale},
            {.name = "documento non fiscale",
             .receipt = "N,-\nD,Testo libero\n-\n",
             .sent = {"j", "\"TESTO LIBERO\"@", "J"}},
            {.name = "rapporti e chiusura", .receipt = "A\nM\nC\n", .sent = {"x2Fc", "x3Fc", "z1Fc"}},
        });
}

TEST(SaremaEndToEnd, XonXoffRt) {
    const std::string lastSco = "00000000\n99MEX012345\n";
    run("33", "IN_RT_MODE=1\nINTERPKT_DELAY=0\nDELAY_CHIUSURE=0\nMATRICOLART=99MEX012345\nUSE_39F=1\n",
        {
            {.name = "vendita con lotteria, omaggio, ticket e codici a barre",
             .receipt = "N,1,AB12CD34\nR,2,5.00,VINO ROSSO,R3,-10%\nR,1,3.00,PANE,R1,-0.50\nO\n"
                        "B,EAN13,80,1,8001234567890\nS\nQ,0.50\nT,10.00,TR,3\nT,0,CONTANTE\n-\n",
             .sent = {"K", "\"AB12CD34\"@38F", "\" VINO ROSSO \"2*500H3R10*1M", "\" PANE \"1*300H1R50H3M", "17M",
                      "\"8001234567890\"1Z", "=", "50H53T", "2*333H5T", "334H5T", "1T"},
             .lastSco = lastSco},
            {.name = "codice fiscale come comando RT",
             .receipt = "N,1\nP,RSSMRA80A01H501U\nR,1,1.00,X,R1\nT,1.00,CREDITO\n-\n",
             .sent = {"K", "\" X \"1*100H1R", "\"RSSMRA80A01H501U\"@39F", "7T"},
             .lastSco = lastSco},
            {.name = "annullo di un documento",
             .receipt = "*,01/02/2024,120,7,5.00,99MEX012345,LOTTERIA\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
             .sent = {"\"0007-0120-01-02-24-99MEX012345\\LOTTERIA\"105M", "\" X \"1*500H1R", "500H1T"},
             .lastSco = lastSco},
            // Nobody answers the question on a headless server: the return is refused untyped.
            {.name = "reso non consentito",
             .receipt = "/,01/02/2024,120,7,99MEX012345\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
             .result = "VER=1.0\nRESULT= 1\nMSG=Funzione non ammessa\n",
             .boxes = {"Reso consentito?", "Funzione non ammessa",
                       "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true},
            // A serial number that holds a separator of the reference would carry fields of its own.
            {.name = "annullo con matricola che porta un separatore",
             .receipt = "*,01/02/2024,120,7,5.00,99MEX\\LOTTERIA2\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
             .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
             .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true},
            {.name = "annullo con matricola che porta un trattino",
             .receipt = "*,01/02/2024,120,7,5.00,99MEX-0120,LOTTERIA\nR,1,5.00,X,R1\nT,5.00,CONTANTE\n-\n",
             .result = "VER=1.0\nRESULT= 1\nMSG=Valori non validi\n",
             .boxes = {"Valori non validi", "Si desidera annullare l'emissione dello scontrino?"},
             .keptAsErr = true},
            {.name = "giornale e cortesia",
             .receipt = "@,5,1,120\n@,6,01/02/2024,05/03/2024\n§,1,Totale,10.00\n",
             .sent = {"\"00010120\"3w", "\"010224050324\"2w", "\"Totale\"1%", "\"10.00\"2%"}},
            {.name = "cassetto", .receipt = "X\n", .sent = {"a"}},
            {.name = "cortesia",
             .receipt = "!\n&\nBuona giornata!\nA presto\n",
             .sent = {"\"Buona giornata!\"@40F", "\"A presto\"@40F"}},
            {.name = "chiusura fiscale", .receipt = "C\n", .sent = {"z1Fc"}},
            // A free text is cleaned whatever CLEAN_CHARS_LEVEL says (that key cleans the
            // courtesy lines), and the serial number of MATRICOLART goes to LASTSCO alone.
            {.name = "testo libero",
             .receipt = "N,1\nR,1,1.00,X,R1\nD,\"perch\xC3\xA9, s\xC3\xAC: ok!\"\nT,0,CONTANTE\n-\n",
             .sent = {"K", "\" X \"1*100H1R", "\"PERCHE  SI  OK \"@", "1T"},
             .lastSco = lastSco},
            {.name = "matricola", .receipt = "?,MAT\n", .query = "MAT: ERR ERR NOT_SUPPORTED\n\n"},
        });
}

}  // namespace
