#include "core/executor.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "core/context.h"
#include "platform/cp1252.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;

const char* const kInviando = " inviando lo scontrino al registratore di cassa";

struct Box {
    std::string text;  // UTF-8
    int answer = IDOK;
};

// One receipt file and what the register must see of it.
struct Caso {
    std::string nome = {};
    std::vector<std::string> file = {};  // UTF-8 lines
    std::vector<std::string> chiamate = {};
    bool esito = true;
    std::string msg = {};
    std::vector<std::pair<std::string, std::vector<std::int32_t>>> risposte = {};
    std::vector<Box> box = {};
    std::optional<std::vector<std::string>> ordine = std::nullopt;  // the driver's payment order
    bool rt = true;
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

struct Esecuzione : TestContext {
    explicit Esecuzione(const Caso& c) {
        ctx.LogFile->PrintTimeStamp = false;
        ctx.fModoRT = c.rt;
        if (c.ordine) reg.ordine = c.ordine;
        for (const auto& [member, codes] : c.risposte)
            for (auto code : codes) reg.results[member].push_back(code);
        for (const auto& b : c.box) ui.expect(cp(b.text), b.answer);
        std::string file;
        for (const auto& l : c.file) file += cp(l) + "\r\n";
        writeReceipt(file);
        openReceipt();
    }
    // The register's calls after the payment order that every execution asks first.
    std::vector<std::string> chiamate() const {
        std::vector<std::string> out;
        for (const auto& c : reg.calls)
            if (c != "GetOrdineTotali()") out.push_back(toUtf8(c));
        return out;
    }
};

class EseguiScontrinoTest : public ::testing::TestWithParam<Caso> {};

TEST_P(EseguiScontrinoTest, SendsTheRegisterExactlyThis) {
    const Caso& c = GetParam();
    Esecuzione e(c);
    EXPECT_EQ(EseguiScontrino(e.ctx), c.esito);
    EXPECT_EQ(e.chiamate(), c.chiamate);
    EXPECT_EQ(toUtf8(e.ctx.MsgRisultato), c.msg);
    EXPECT_TRUE(e.ui.allAnswered());
}

const std::string kRiga = "InviaRiga(1, 2.5, 1, ' ACQUA ', 0, 0)";
const std::string kApri = "InviaAperturaScontrino(0, '')";
const std::string kChiudi = "InviaChiusuraScontrino(0)";
const std::string kOggi = "14/12/2026 10:00:00";

const Caso kCasi[] = {
    // Receipts and payments.
    {"Scontrino",
     {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kApri, kRiga, "InviaTotale(0, 'C', 0)", kChiudi}},
    {"PagamentoAZeroPerUltimo",
     {"N", "R,1,2.50,ACQUA,R1", "T,5,BANCOMAT", "T,0,CONTANTE", "T,3,BANCOMAT", "-"},
     {kApri, kRiga, "InviaTotale(8, 'B', 0)", "InviaTotale(0, 'C', 0)", kChiudi}},
    {"PagamentoAZeroPerUltimoOrdineInverso",
     {"N", "T,0,CONTANTE", "T,5,BANCOMAT", "T,2,ASSEGNI", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", "InviaTotale(2, 'A', 0)", "InviaTotale(0, 'C', 0)", kChiudi},
     true, "", {}, {}, std::vector<std::string>{"C", "B", "A"}},
    {"TipoSenzaMaiuscole",
     {"N", "T,10,contante", "T,1,cartacredito", "-"},
     {kApri, "InviaTotale(10, 'C', 0)", "InviaTotale(1, 'R', 0)", kChiudi}},
    {"PagamentoNumerato",
     {"N", "T,4,T8", "T,1,t9", "-"},
     {kApri, "InviaTotale(4, '', 8)", "InviaTotale(1, '', 9)", kChiudi},
     true, "", {}, {}, std::vector<std::string>{"C", "8", "9"}},
    {"TicketSommati",
     {"N", "T,20,TR,2", "T,10,TR,3", "-"},
     {kApri, "InviaTotale(30, 'TR', 3)", kChiudi}},
    {"TicketSenzaNumero",
     {"N", "T,20,TR", "-"},
     {kApri, "InviaTotale(20, 'TR', 0)", kChiudi}},
    // A tender that the driver's order lacks fails the receipt before anything more is sent.
    {"TotalizzatoreNumeratoMancante",
     {"N", "T,4,T12", "-"},
     {kApri}, false, "Riga Totale non valida (totalizzatore non previsto) 'T,4,T12'", {},
     {{"Riga Totale non valida (totalizzatore non previsto)\r\nT,4,T12"}},
     std::vector<std::string>{"C", "8", "9"}},
    {"TotalizzatoreNotoMancante",
     {"N", "R,1,2.50,ACQUA,R1", "T,4,BANCOMAT", "-"},
     {kApri, kRiga}, false, "Riga Totale non valida (totalizzatore non previsto) 'T,4,BANCOMAT'", {},
     {{"Riga Totale non valida (totalizzatore non previsto)\r\nT,4,BANCOMAT"}},
     std::vector<std::string>{"C", "A"}},
    // The ticket count of a "TR" slot is no tender number.
    {"TicketNonENumerato",
     {"N", "T,10,TR,3", "T,5,T3", "-"},
     {kApri}, false, "Riga Totale non valida (totalizzatore non previsto) 'T,5,T3'", {},
     {{"Riga Totale non valida (totalizzatore non previsto)\r\nT,5,T3"}}},
    // A part paid in a tender and the rest in the same tender: all of it, as the rest.
    {"RestoNelloStessoTipo", {"N", "R,1,2.50,ACQUA,R1", "T,1.00,CONTANTE", "T,0,CONTANTE", "-"},
     {kApri, kRiga, "InviaTotale(0, 'C', 0)", kChiudi}},
    {"SenzaChiusuraNessunPagamento", {"N", "T,4,CONTANTE"}, {kApri}},
    {"DocumentoNonFiscale", {"N,-", "D,testo", "-"},
     {"InviaAperturaScontrinoNF(0)", "InviaTesto('testo')", "InviaChiusuraScontrinoNF(0)"}},
    {"CodiceLotteria", {"N,, ABCDEFGH "}, {"InviaAperturaScontrino(0, 'ABCDEFGH')"}},
    // A code longer than a lottery code is never cut into another one.
    {"CodiceLotteriaTroppoLungo", {"N,,ABCDEFGHIJ", "R,1,1,X,R1"}, {}, false, "Valori non validi", {},
     {{"Valori non validi", IDABORT}}},
    {"SoloN", {"N"}, {kApri}},

    // Sale and subtotal lines: the file's discount is negative, the facade's positive.
    {"Vendite",
     {"R,2,5,PANE,R3,-10%", "R,2,5,PANE,R3,-1.5", "R,2,5,\"PANE, BIANCO\",R12,+2", "R,0.5,3,X,R1,-"},
     {"InviaRiga(2, 5, 3, ' PANE ', 0, 10)", "InviaRiga(2, 5, 3, ' PANE ', 1.5, 0)",
      "InviaRiga(2, 5, 12, ' PANE, BIANCO ', -2, 0)", "InviaRiga(0.5, 3, 1, ' X ', 0, 0)"}},
    {"Subtotali", {"S", "S,-10%", "S,-2.5", "S,5"},
     {"InviaSubtotale(0, 0)", "InviaSubtotale(0, 10)", "InviaSubtotale(2.5, 0)", "InviaSubtotale(-5, 0)"}},

    // Lines without fields, and lines with simple arguments.
    {"Comandi", {"!", "Y", "X", "A", "C", "M", "O", "2,1,2"},
     {"InviaConferma()", "ClearDisplay()", "InviaAperturaCassetto()", "InviaGiornaleIVA()",
      "InviaChiusuraFiscale()", "InviaRapportoTotali()", "InviaRigaOmaggio()", "RistampaScontrino(30/12/1899, 0)"}},
    {"Importi", {"Q,1.5", "U,2", "V,3.25"},
     {"ScontoPagare(1.5)", "BuonoMonouso(2)", "StornoAcconto(3.25)"}},
    {"Display", {"§,1,RIGA UNO,RIGA DUE", "§,2,SOLA", "§,1,A,B,C"},
     {"Display('RIGA UNO', 'RIGA DUE', 1)", "Display('SOLA', '', 2)", "Display('A', '', 1)"}},
    {"Barcode", {"B,EAN13,80,1,8001234567890", "B,QR,40.5,0,abc"},
     {"InviaBarcodeEx('EAN13', 80, true, '8001234567890')", "InviaBarcodeEx('QR', 40, false, 'abc')"}},
    {"TestoDiCortesia", {"^,Grazie, arrivederci"}, {"InviaVarCourtesy('Grazie, arrivederci')"}},
    {"CodiceFiscaleFuoriDalReso", {"P,RSSMRA80A01H501U"}, {"InviaCodiceFiscale('RSSMRA80A01H501U')"}},

    // Voids and returns (RT mode).
    {"AnnulloBreve", {"*,01/02/2024,12,5"}, {"AnnullaDocumento(01/02/2024, 12, 5, 0, '', '')"}},
    {"AnnulloConImporto", {"*,01/02/2024,12,5,10.50"}, {"AnnullaDocumento(01/02/2024, 12, 5, 10.5, '', '')"}},
    {"AnnulloSeiCampi", {"*,1/2/2024,12,5,7.25,99MEY000002"},
     {"AnnullaDocumento(01/02/2024, 12, 5, 7.25, '99MEY000002', '')"}},
    {"AnnulloSetteCampi", {"*,01/02/2024,12,5,,99MEY000002,LOTTERIA"},
     {"AnnullaDocumento(01/02/2024, 12, 5, 0, '99MEY000002', 'LOTTERIA')"}},
    {"AnnulloSpeciale", {"*,01/02/2024,REF-1", "*,01/02/2024,REF-2,ABCDEFGH", "*,01/02/2024,REF-3,ABCDEFGHI"},
     {"AnnullaDocumentoSpeciale(01/02/2024, 'REF-1', '')", "AnnullaDocumentoSpeciale(01/02/2024, 'REF-2', 'ABCDEFGH')",
      "AnnullaDocumentoSpeciale(01/02/2024, 'REF-3', 'ABCDEFGHI')"}},
    // The operator may let a void that went wrong go on, but it was not done.
    {"AnnulloDueCampi", {"*,01/02/2024"}, {}, false, "ERRORE DI PROTOCOLLO!", {},
     {{"ERRORE DI PROTOCOLLO!", IDIGNORE}}},
    {"AnnulloOttoCampi", {"*,01/02/2024,1,2,3,4,5,6"}, {}, false, "ERRORE DI PROTOCOLLO!", {},
     {{"ERRORE DI PROTOCOLLO!", IDABORT}}},
    // Without RT mode a void is not done, and is not passed over.
    {"AnnulloSenzaRT", {"*,01/02/2024,12,5", "/,01/02/2024,12,5"}, {}, false,
     "Funzione non supportata", {}, {{"Funzione non supportata"}}, std::nullopt, false},
    {"ResoSenzaRT", {"/,01/02/2024,12,5", "R,1,2.50,ACQUA,R1"}, {}, false,
     "Funzione non supportata", {}, {{"Funzione non supportata"}}, std::nullopt, false},
    // The register closed its own document: the rest of the file is read and not carried out.
    {"Annullo1000", {"*,01/02/2024,12,5", "N", "R,1,2.50,ACQUA,R1", "-"},
     {"AnnullaDocumento(01/02/2024, 12, 5, 0, '', '')"}, true, "", {{"AnnullaDocumento", {1000}}}},
    {"Resi",
     {"/,01/02/2024,12,5,MAT,LOT", "/,01/02/2024,12,5,MAT", "/,01/02/2024,REF,ABCDEFGH", "/,01/02/2024,12,0000005",
      "/,01/02/2024,REF"},
     {"InviaAperturaPraticaReso(01/02/2024, 12, 5, 'MAT', 'LOT')", "InviaAperturaPraticaReso(01/02/2024, 12, 5, 'MAT', '')",
      "InviaAperturaPraticaResoSpeciale(01/02/2024, 'REF', 'ABCDEFGH')",
      "InviaAperturaPraticaReso(01/02/2024, 12, 5, '', '')",
      "InviaAperturaPraticaResoSpeciale(01/02/2024, 'REF', '')"}},

    // Journal prints.
    {"GiornaleOggi", {"@,0", "@,1"},
     {"StampaDGFE(0, " + kOggi + ", " + kOggi + ", 0, 0)", "StampaDGFE(1, " + kOggi + ", " + kOggi + ", 0, 0)"}},
    {"GiornaleDate", {"@,2,01/02/2024,03/02/2024", "@,6,01/02/2024 08:30,03/02/2024"},
     {"StampaDGFE(2, 01/02/2024, 03/02/2024, 0, 0)", "StampaDGFE(6, 01/02/2024 08:30:00, 03/02/2024, 0, 0)"}},
    {"GiornaleNumeri", {"@,3,5,9", "@,5,1,2"},
     {"StampaDGFE(3, " + kOggi + ", " + kOggi + ", 5, 9)", "StampaDGFE(5, " + kOggi + ", " + kOggi + ", 1, 2)"}},
    {"GiornaleDateENumeri", {"@,4,01/02/2024,03/02/2024,5,9"}, {"StampaDGFE(4, 01/02/2024, 03/02/2024, 5, 9)"}},
    {"GiornaleTipoIgnoto", {"@,7"}, {}, false, "Valori non validi", {}, {{"Valori non validi", IDABORT}}},
    {"GiornaleDataIllegibile", {"@,2,ieri,oggi", "X"}, {"InviaAperturaCassetto()"}, true, "", {},
     {{"Valori non validi", IDIGNORE}}},
    {"GiornaleSenzaTipo", {"@"}, {}, true, "Valori non validi", {}, {{"Valori non validi", IDIGNORE}}},

    // Block lines: everything after them is data, sent once as one array.
    {"BloccoVuoto", {"&"}, {}},
    {"BloccoIntestazione", {"I", "  RIGA 1 ", "X", "-"}, {"InviaIntestazione([RIGA 1|X|-])"}},
    {"BloccoReparti", {"$", "1,22", "2,10"}, {"ImpostaReparti([1,22|2,10])"}},
    {"BloccoRipetuto", {"&", "CIAO", "C"}, {"InviaCourtesy([CIAO|C])", "InviaCourtesy([CIAO|C])"}, true, "",
     {{"InviaCourtesy", {10}}}, {{"ERRORE DI PROTOCOLLO!", IDRETRY}}},

    // Results steering the line loop.
    {"RipetiRiga", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kApri, kRiga, kRiga, "InviaTotale(0, 'C', 0)", kChiudi}, true, "", {{"InviaRiga", {2}}},
     {{"ERRORE DI CONNESSIONE!", IDRETRY}}},
    {"OccupatoIgnorato", {"X"}, {"InviaAperturaCassetto()", "InviaAperturaCassetto()"}, true, "",
     {{"InviaAperturaCassetto", {200}}}, {{"REGISTRATORE DI CASSA OCCUPATO", IDIGNORE}}},
    {"RigaNonAmmessa", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {kApri, kRiga}, false,
     "Funzione non ammessa",
     {{"InviaRiga", {80}}}, {{"Funzione non ammessa"}}},
    // A line of the fiscal record the register did not do is never passed over: the receipt
    // fails there; a line outside it (a text, the drawer) still goes on.
    {"SubtotaleNonSupportato", {"N", "R,1,2.50,ACQUA,R1", "S,10%", "T,,CONTANTE", "-"},
     {kApri, kRiga, "InviaSubtotale(0, -10)"}, false, "Funzione non supportata",
     {{"InviaSubtotale", {300}}}, {{"Funzione non supportata"}}},
    {"SubtotaleSempliceNonSupportato", {"N", "R,1,2.50,ACQUA,R1", "S", "T,,CONTANTE", "-"},
     {kApri, kRiga, "InviaSubtotale(0, 0)", "InviaTotale(0, 'C', 0)", kChiudi}, true, "",
     {{"InviaSubtotale", {300}}}, {{"Funzione non supportata"}}},
    {"OmaggioNonSupportato", {"N", "R,1,2.50,ACQUA,R1", "O", "T,,CONTANTE", "-"},
     {kApri, kRiga, "InviaRigaOmaggio()"}, false, "Funzione non supportata",
     {{"InviaRigaOmaggio", {300}}}, {{"Funzione non supportata"}}},
    {"VenditaErroreHardware", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {kApri, kRiga}, false,
     "ERRORE HARDWARE!", {{"InviaRiga", {40}}}, {{"ERRORE HARDWARE!"}}},
    {"ChiusuraErroreSequenza", {"N", "T,5,BANCOMAT", "-"}, {kApri, "InviaTotale(5, 'B', 0)", kChiudi}, false,
     "ERRORE DI SEQUENZA COMANDI!", {{"InviaChiusuraScontrino", {20}}}, {{"ERRORE DI SEQUENZA COMANDI!"}}},
    {"TestoNonSupportatoProsegue", {"N", "D,nota", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kApri, "InviaTesto('nota')", kRiga, "InviaTotale(0, 'C', 0)", kChiudi}, true, "",
     {{"InviaTesto", {300}}}, {{"Funzione non supportata"}}},
    // The operator lets a sale line go on: the rest is sent, but the receipt is not confirmed.
    {"VenditaIgnorataDallOperatore", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"},
     {kApri, kRiga, "InviaTotale(0, 'C', 0)", kChiudi}, false, "ERRORE DI PROTOCOLLO!",
     {{"InviaRiga", {10}}}, {{"ERRORE DI PROTOCOLLO!", IDIGNORE}}},
    {"RigheIgnoteLascianoIlMessaggio", {"X", "", "zz", "r,1,2,x,R1", "#"}, {"InviaAperturaCassetto()"}, true,
     "ERRORE DI SINTASSI!", {{"InviaAperturaCassetto", {5}}}, {{"ERRORE DI SINTASSI!"}}},

    // Results steering the payment loop.
    {"PagamentoOccupatoRipetuto", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", "InviaTotale(5, 'B', 0)", "InviaTotale(0, 'C', 0)", kChiudi}, true, "",
     {{"InviaTotale", {200}}}, {{"REGISTRATORE DI CASSA OCCUPATO", IDRETRY}}},
    {"PagamentoOccupatoIgnorato", {"N", "T,5,BANCOMAT", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", "InviaTotale(5, 'B', 0)", kChiudi}, true, "", {{"InviaTotale", {200}}},
     {{"REGISTRATORE DI CASSA OCCUPATO", IDIGNORE}}},
    {"PagamentoOccupatoAbbandonato", {"N", "T,5,BANCOMAT", "-"}, {kApri, "InviaTotale(5, 'B', 0)"}, false,
     "REGISTRATORE DI CASSA OCCUPATO", {{"InviaTotale", {200}}}, {{"REGISTRATORE DI CASSA OCCUPATO", IDABORT}}},
    // A payment refused outright was not taken: no later payment and no close go out, and the
    // client hears why.
    {"PagamentoNonSupportato", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)"}, false, "Funzione non supportata",
     {{"InviaTotale", {300}}}, {{"Funzione non supportata"}}},
    {"PagamentoValoriNonValidiDiDueRighe", {"N", "R,1,2.50,ACQUA,R1", "T,2,SN", "T,,CONTANTE", "T,3,sn", "-"},
     {kApri, kRiga, "InviaTotale(5, 'SN', 0)"}, false,
     "Valori non validi", {{"InviaTotale", {310}}},
     {{"Valori non validi"}}},
    {"PagamentoNonAmmessoDopoAltri", {"N", "T,0,CONTANTE", "T,2,BANCOMAT", "T,5,TR,4", "-"},
     {kApri, "InviaTotale(2, 'B', 0)", "InviaTotale(5, 'TR', 4)"}, false,
     "Funzione non ammessa", {{"InviaTotale", {0, 80}}},
     {{"Funzione non ammessa"}}},
    // Refused at the last payment, the one that pays the rest.
    {"PagamentoDelRestoRifiutato", {"N", "T,0,CONTANTE", "T,2,BANCOMAT", "-"},
     {kApri, "InviaTotale(2, 'B', 0)", "InviaTotale(0, 'C', 0)"}, false,
     "Funzione non supportata", {{"InviaTotale", {0, 300}}},
     {{"Funzione non supportata"}}},
    // Any other error of a payment that was not the operator's choice fails the receipt too;
    // the close is not sent.
    {"PagamentoSequenzaErrata", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)"}, false, "ERRORE DI SEQUENZA COMANDI!", {{"InviaTotale", {20}}},
     {{"ERRORE DI SEQUENZA COMANDI!"}}},
    // The operator's Ignore leaves the payments and sends the close: the close's result is the
    // receipt's.
    {"PagamentoIgnoratoDallOperatore", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", kChiudi}, true, "", {{"InviaTotale", {2}}},
     {{"ERRORE DI CONNESSIONE!", IDIGNORE}}},
    {"PagamentoIgnoratoChiusuraRifiutata", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", kChiudi}, false, "ERRORE DI SEQUENZA COMANDI!",
     {{"InviaTotale", {30}}, {"InviaChiusuraScontrino", {20}}},
     {{"Verificare carta scontrino", IDIGNORE}, {"ERRORE DI SEQUENZA COMANDI!"}}},
    // Abort (the choice without an operator too) fails the receipt at the payment: no close.
    {"PagamentoAbbandonato", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"}, {kApri, "InviaTotale(5, 'B', 0)"}, false,
     "ERRORE DI CONNESSIONE!", {{"InviaTotale", {2}}}, {{"ERRORE DI CONNESSIONE!", IDABORT}}},
    // A payment that timed out is a code the payments do not know: told, not asked, it fails
    // the receipt at once; nothing sends it again, and no close follows it.
    {"PagamentoTimeout", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"}, {kApri, "InviaTotale(5, 'B', 0)"}, false,
     "; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA", {{"InviaTotale", {60}}},
     {{"ERRORE SCONOSCIUTO!"}}},
    {"PagamentoDelRestoTimeout", {"N", "T,5,BANCOMAT", "T,,CONTANTE", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", "InviaTotale(0, 'C', 0)"}, false,
     "; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA", {{"InviaTotale", {0, 60}}},
     {{"ERRORE SCONOSCIUTO!"}}},
    {"ChiusuraRipetuta", {"N", "T,5,BANCOMAT", "-"},
     {kApri, "InviaTotale(5, 'B', 0)", kChiudi, "InviaTotale(5, 'B', 0)", kChiudi}, true, "",
     {{"InviaChiusuraScontrino", {30}}}, {{"Verificare carta scontrino", IDRETRY}}},
};

INSTANTIATE_TEST_SUITE_P(File, EseguiScontrinoTest, ::testing::ValuesIn(kCasi),
                         [](const auto& info) { return info.param.nome; });

TEST(EseguiScontrino, WithoutPaymentOrderReadsNothing) {
    Caso c{"", {"N", "-"}, {}};
    Esecuzione e(c);
    e.reg.ordine = std::nullopt;
    e.ui.expect("ERRORE SCONOSCIUTO!", IDOK, "error.inform");
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.reg.calls, std::vector<std::string>{"GetOrdineTotali()"});
    EXPECT_EQ(e.ctx.MsgRisultato, "Errore interno della classe [array]: CONTATTARE ASSISTENZA");
}

// The void flag is set only by a successful long void, before the lines after it run.
TEST(EseguiScontrino, VoidFlagFollowsTheForm) {
    struct {
        const char* riga;
        bool flag;
    } casi[] = {
        {"*,01/02/2024,12,5", false},
        {"*,01/02/2024,12,5,,99MEY000002,LOTTERIA", true},
        {"*,01/02/2024,12,5,1,99MEY000002", true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.riga);
        Caso caso{"", {c.riga}, {}};
        Esecuzione e(caso);
        e.ctx.fAnnulloEseguito = !c.flag;
        e.ctx.fScontrinoNF = true;
        EXPECT_TRUE(EseguiScontrino(e.ctx));
        EXPECT_EQ(e.ctx.fAnnulloEseguito, c.flag);
        EXPECT_FALSE(e.ctx.fScontrinoNF);
    }
}

TEST(EseguiScontrino, CustomerCodeDuringAReturnOnlyOutsideRt) {
    for (bool rt : {true, false}) {
        SCOPED_TRACE(rt);
        Caso caso{"", {"P,RSSMRA80A01H501U"}, {}};
        Esecuzione e(caso);
        e.ctx.fModoRT = rt;
        e.ctx.fResoInCorso = true;
        EXPECT_TRUE(EseguiScontrino(e.ctx));
        EXPECT_EQ(e.reg.callsOf("InviaCodiceFiscale").size(), rt ? 0u : 1u);
    }
}

TEST(EseguiScontrino, OpenLineSetsTheDocumentFlags) {
    Caso caso{"", {"N,-"}, {}};
    Esecuzione e(caso);
    e.ctx.fResoInCorso = e.ctx.fAnnulloEseguito = true;
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    EXPECT_TRUE(e.ctx.fScontrinoNF);
    EXPECT_FALSE(e.ctx.fResoInCorso);
    EXPECT_FALSE(e.ctx.fAnnulloEseguito);
}

// A field that cannot be read ends the receipt through the error handler; the message
// of the result file stays as it was.
TEST(EseguiScontrino, UnreadableFieldEndsTheReceipt) {
    struct {
        const char* riga;
        const char* box;
    } casi[] = {
        {"*,32/13/2024,12,5", "ERRORE Type mismatch"},
        {"*,01/02/2024,12,5,\"10,50\"", "ERRORE Type mismatch"},  // "," is no decimal separator
        {"*,01/02/2024,dodici,5", "ERRORE Type mismatch"},
        {"/", "ERRORE Subscript out of range"},
        {"R,1,2", "ERRORE Subscript out of range"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.riga);
        Caso caso{"", {c.riga, "X"}, {}};
        Esecuzione e(caso);
        e.ui.expect(std::string(c.box) + kInviando, IDOK, "error.inform");
        EXPECT_FALSE(EseguiScontrino(e.ctx));
        EXPECT_EQ(e.reg.callsOf("InviaAperturaCassetto").size(), 0u);
        EXPECT_EQ(e.ctx.MsgRisultato, "");
    }
}

// A block counts its lines in 16 bits: one line more fails the receipt rather than
// sending a cut block.
TEST(EseguiScontrino, BlockLongerThanItsCountFails) {
    for (int righe : {32767, 32768}) {
        SCOPED_TRACE(righe);
        Caso caso{"", std::vector<std::string>(righe + 1, "x"), {}};
        caso.file[0] = "$";
        Esecuzione e(caso);
        if (righe > 32767) e.ui.expect(std::string("ERRORE Overflow") + kInviando);
        EXPECT_EQ(EseguiScontrino(e.ctx), righe <= 32767);
        EXPECT_EQ(e.reg.callsOf("ImpostaReparti").size(), righe <= 32767 ? 1u : 0u);
    }
}

TEST(EseguiScontrino, FacadeErrorEndsTheReceipt) {
    Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {}};
    Esecuzione e(caso);
    e.reg.errors["InviaRiga"].push_back(RunError(438, "Object doesn't support this property or method"));
    e.ui.expect(std::string("ERRORE Object doesn't support this property or method") + kInviando);
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.chiamate(), (std::vector<std::string>{kApri, kRiga}));
}

// A driver that fails with a library exception instead of a run-time error.
class FacadeCheLancia : public test::RecordingFacade {
public:
    std::int32_t InviaRiga(float, Currency, std::int16_t, const std::string&, Currency, float) override {
        calls.push_back("InviaRiga");
        throw std::out_of_range("basic_string::substr");
    }
};

TEST(EseguiScontrino, DriverExceptionEndsTheReceiptLikeAnError) {
    Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {}};
    Esecuzione e(caso);
    FacadeCheLancia reg;
    e.ctx.reg = &reg;
    e.ui.expect(std::string("ERRORE basic_string::substr") + kInviando, IDOK, "error.inform");
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(reg.calls, (std::vector<std::string>{"GetOrdineTotali()", kApri, "InviaRiga"}));
    EXPECT_TRUE(reg.callsOf("InviaChiusuraScontrino").empty());
}

TEST(EseguiScontrino, QueryAnswersGoToTheQueryFile) {
    Caso caso{"", {"?,MAT,LASTSCO"}, {}};
    Esecuzione e(caso);
    e.reg.queryAnswers = {{"MAT", "99MEY000001"}, {"LASTSCO", "0012"}};
    e.tmp.write("exchange/QRYRES1.txt", "vecchio contenuto che non deve restare\r\n");
    e.ctx.MsgRisultato = "x";
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.chiamate(), (std::vector<std::string>{"Query('MAT')", "Query('LASTSCO')"}));
    EXPECT_EQ(e.tmp.read("exchange/QRYRES1.txt"), "99MEY000001\r\n0012\r\n\r\n");
    EXPECT_EQ(e.ctx.MsgRisultato, "");
}

TEST(EseguiScontrino, QueryFileNameAndEmptyQuery) {
    Caso caso{"", {"?"}, {}};
    Esecuzione e(caso);
    e.ctx.cfg.CfgPath = e.exchangeDir + "/";
    e.ctx.cfg.CfgId = 7;
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.tmp.read("exchange/QRYRES7.txt"), "\r\n");
}

// In silent mode nobody reads a report: one that would be shown ends the receipt at once,
// even on a line outside the fiscal record, with the code's message alone (the log names the
// line); nothing more is sent. The receipt file is left for the poll cycle to keep.
TEST(EseguiScontrino, SilentModeFailsWhereAReportWouldBeShown) {
    Caso caso{"", {"X", "N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {}};
    Esecuzione e(caso);
    e.ctx.cfg.CfgSilent = true;
    e.reg.answer("InviaAperturaCassetto", {5});
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.chiamate(), (std::vector<std::string>{"InviaAperturaCassetto()"}));
    EXPECT_EQ(e.ctx.MsgRisultato, "ERRORE DI SINTASSI!");
    EXPECT_TRUE(e.ui.shown.empty());
    EXPECT_TRUE(e.ctx.scontrino.isOpen());
    EXPECT_NE(e.logText().find("Riga non eseguita 'X': ERRORE DI SINTASSI!"), std::string::npos);
}

// A question ends the receipt at once with nothing more sent.
TEST(EseguiScontrino, SilentModeQuestionEndsTheReceipt) {
    Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {}};
    Esecuzione e(caso);
    e.ctx.cfg.CfgSilent = true;
    e.reg.answer("InviaRiga", {200});
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.chiamate(), (std::vector<std::string>{kApri, kRiga}));
    EXPECT_EQ(e.ctx.MsgRisultato, "REGISTRATORE DI CASSA OCCUPATO");
    EXPECT_TRUE(e.ui.shown.empty());
    EXPECT_NE(e.logText().find(cp("Modalità silenziosa: operazione interrotta")), std::string::npos);
}

// Without an operator a payment the register did not confirm fails the receipt there, the log
// naming its lines, and no close is sent, whatever the code.
TEST(EseguiScontrino, WithoutAnOperatorAnUnconfirmedPaymentSendsNoClose) {
    for (std::int32_t codice : {2, 10, 30, 60, 200, -7}) {
        SCOPED_TRACE(codice);
        Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,5,BANCOMAT", "T,,CONTANTE", "-"}, {}};
        Esecuzione e(caso);
        e.ctx.cfg.CfgSilent = true;
        e.reg.answer("InviaTotale", {codice});
        EXPECT_FALSE(EseguiScontrino(e.ctx));
        EXPECT_EQ(e.chiamate(), (std::vector<std::string>{kApri, kRiga, "InviaTotale(5, 'B', 0)"}));
        const std::string msg = toUtf8(e.ctx.MsgRisultato);
        EXPECT_EQ(msg.find("T,5,BANCOMAT"), std::string::npos) << msg;
        EXPECT_NE(e.logText().find("Riga non eseguita 'T,5,BANCOMAT': " + e.ctx.MsgRisultato), std::string::npos)
            << e.logText();
        EXPECT_TRUE(e.ui.shown.empty());
    }
}

// Wherever a line fails, the result's message is the code's own, word for word, and the log
// names the line as the client wrote it: on a sale, a text, a payment and the close.
TEST(EseguiScontrino, AFailedLineIsNamedInTheLogNotInTheMessage) {
    struct {
        const char* membro;
        std::int32_t codice;
        const char* box;
        int risposta;
        std::string msg;
        std::string riga;
    } casi[] = {
        {"InviaRiga", 1, "ERRORE GENERICO!", IDOK, "ERRORE GENERICO!", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 2, "ERRORE DI CONNESSIONE!", IDABORT, "ERRORE DI CONNESSIONE!", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 10, "ERRORE DI PROTOCOLLO!", IDABORT, "ERRORE DI PROTOCOLLO!", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 60, "ERRORE DI TIMEOUT!", IDABORT, "TIMEOUT: verificare connessione", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 310, "Valori non validi", IDABORT, "Valori non validi", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 80, "Funzione non ammessa", IDOK, "Funzione non ammessa", "R,1,2.50,ACQUA,R1"},
        {"InviaRiga", 1234, "ERRORE SCONOSCIUTO!", IDOK, "; ricevuto messaggio non gestito  1234: CONTATTARE ASSISTENZA",
         "R,1,2.50,ACQUA,R1"},
        {"InviaTesto", 60, "ERRORE DI TIMEOUT!", IDABORT, "TIMEOUT: verificare connessione", "D,nota"},
        // At a payment a time-out is a code the payments do not know.
        {"InviaTotale", 60, "ERRORE SCONOSCIUTO!", IDOK, "; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA",
         "T,,CONTANTE"},
        {"InviaChiusuraScontrino", 60, "ERRORE DI TIMEOUT!", IDABORT, "TIMEOUT: verificare connessione", "-"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(std::string(c.membro) + " " + std::to_string(c.codice));
        Caso caso{"", {"N", "D,nota", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-"}, {}};
        Esecuzione e(caso);
        e.reg.answer(c.membro, {c.codice});
        e.ui.expect(c.box, c.risposta);
        EXPECT_FALSE(EseguiScontrino(e.ctx));
        EXPECT_EQ(toUtf8(e.ctx.MsgRisultato), c.msg);
        EXPECT_NE(e.logText().find("Riga non eseguita '" + c.riga + "': " + c.msg + "\r\n"), std::string::npos)
            << e.logText();
        EXPECT_TRUE(e.ui.allAnswered());
        EXPECT_EQ(e.reg.callsOf(c.membro).size(), 1u);
    }
}

// A payment refused outright fails with the code's message; the log names its payment lines.
TEST(EseguiScontrino, ARefusedPaymentIsNamedInTheLog) {
    Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,2,SN", "T,,CONTANTE", "T,3,sn", "-"}, {}};
    Esecuzione e(caso);
    e.reg.answer("InviaTotale", {300});
    e.ui.expect("Funzione non supportata");
    EXPECT_FALSE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.ctx.MsgRisultato, "Funzione non supportata");
    EXPECT_NE(e.logText().find("Riga Totale non eseguita 'T,2,SN' 'T,3,sn': Funzione non supportata\r\n"),
              std::string::npos)
        << e.logText();
}

// A register that holds a sale row back sends it with the next line or payment, and reports
// its failure there: the failure is the sale's. The log names the sale, and the sale decides
// what may be passed over: a repeat sends the next line again, never the sale, so an operator's
// Retry or Ignore leaves the receipt unconfirmed.
TEST(EseguiScontrino, AHeldBackSaleThatFailsLaterIsTheSalesFailure) {
    const std::string vendita = "R,1,2.50,ACQUA,R1";
    struct {
        const char* name;
        const char* membro;
        std::vector<std::int32_t> codici;
        int risposta;
        const char* box;
        std::string logged;
        std::size_t calls;
    } casi[] = {
        {"ignored at a text", "InviaTesto", {60}, IDIGNORE, "ERRORE DI TIMEOUT!",
         "Riga non confermata dal registratore '" + vendita + "': TIMEOUT: verificare connessione", 1},
        {"retried at a text", "InviaTesto", {60, 0}, IDRETRY, "ERRORE DI TIMEOUT!",
         "Riga non confermata dal registratore '" + vendita + "': TIMEOUT: verificare connessione", 2},
        {"aborted at a text", "InviaTesto", {60}, IDABORT, "ERRORE DI TIMEOUT!",
         "Riga non eseguita '" + vendita + "': TIMEOUT: verificare connessione", 1},
        {"refused at the payment", "InviaTotale", {1}, IDOK, "ERRORE GENERICO!",
         "Riga non eseguita '" + vendita + "': ERRORE GENERICO!", 1},
        {"ignored at the payment", "InviaTotale", {30}, IDIGNORE, "Verificare carta scontrino",
         "Riga non confermata dal registratore '" + vendita + "': Verificare carta scontrino", 1},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.name);
        Caso caso{"", {"N", vendita, "D,nota", "T,,CONTANTE", "-"}, {}};
        Esecuzione e(caso);
        e.reg.context = &e.ctx;
        e.reg.heldRow = {c.membro};
        for (std::int32_t codice : c.codici) e.reg.results[c.membro].push_back(codice);
        e.ui.expect(c.box, c.risposta);
        EXPECT_FALSE(EseguiScontrino(e.ctx));
        EXPECT_NE(e.logText().find(c.logged), std::string::npos) << e.logText();
        EXPECT_EQ(e.logText().find("'D,nota'"), std::string::npos) << e.logText();
        EXPECT_TRUE(e.ui.allAnswered());
        EXPECT_EQ(e.reg.callsOf(c.membro).size(), c.calls);
    }
}

// The switches an installer sets on purpose pass over every code they cover, on every line,
// fiscal lines and payments included, without a word: no box even in silent mode, and nothing
// logged. A payment passed over leaves the payments and the close is sent; the receipt's
// result is that of the lines after it.
TEST(EseguiScontrino, TheSwitchesPassOverEveryLineTheyCoverWithoutAWord) {
    const std::vector<std::string> kFile = {"X", "N", "R,1,2.50,ACQUA,R1", "T,5,BANCOMAT", "T,,CONTANTE", "-"};
    struct {
        const char* nome;
        bool autoIgnore, generico, silent;
        std::int32_t codice;
        std::vector<std::string> file;
        std::int32_t chiusura;  // the close's own result
        bool esito;
        std::string msg;
        std::vector<std::string> chiamate;
    } casi[] = {
        {"AUTOIGNORE", true, false, false, 60, kFile, 0, true, "",
         {"InviaAperturaCassetto()", kApri, kRiga, "InviaTotale(5, 'B', 0)", kChiudi}},
        {"AUTOIGNORE, silent", true, false, true, 60, kFile, 0, true, "",
         {"InviaAperturaCassetto()", kApri, kRiga, "InviaTotale(5, 'B', 0)", kChiudi}},
        {"AUTOIGNORE, unknown code", true, false, false, -7, {"T,5,BANCOMAT", "T,,CONTANTE", "-"}, 0, true, "",
         {"InviaTotale(5, 'B', 0)", kChiudi}},
        {"AUTOIGNORE_ERR_GENERIC", false, true, false, 1, kFile, 0, true, "",
         {"InviaAperturaCassetto()", kApri, kRiga, "InviaTotale(5, 'B', 0)", kChiudi}},
        // The close's own failure is the receipt's.
        {"AUTOIGNORE, close refused", true, false, false, 60, kFile, 20, false, "ERRORE DI SEQUENZA COMANDI!",
         {"InviaAperturaCassetto()", kApri, kRiga, "InviaTotale(5, 'B', 0)", kChiudi}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Caso caso{"", c.file, {}};
        Esecuzione e(caso);
        e.ctx.cfg.CfgAutoIgnore = c.autoIgnore;
        e.ctx.cfg.CfgAutoIgnoreErrGeneric = c.generico;
        e.ctx.cfg.CfgSilent = c.silent;
        e.ctx.cfg.CfgLog = true;
        for (const char* membro : {"InviaAperturaCassetto", "InviaAperturaScontrino", "InviaRiga", "InviaTotale"})
            e.reg.answer(membro, {c.codice});
        e.reg.answer("InviaChiusuraScontrino", {c.chiusura});
        if (c.chiusura != 0) e.ui.expect("ERRORE DI SEQUENZA COMANDI!");
        EXPECT_EQ(EseguiScontrino(e.ctx), c.esito);
        EXPECT_EQ(e.chiamate(), c.chiamate);
        EXPECT_EQ(toUtf8(e.ctx.MsgRisultato), c.msg);
        EXPECT_EQ(e.ui.shown.size(), c.chiusura != 0 ? 1u : 0u);

        // Only the close's own failure is logged.
        EXPECT_EQ(e.logText(), c.chiusura != 0 ? "ERRORE DI SEQUENZA COMANDI!\r\n"
                                                 "Riga non eseguita '-': ERRORE DI SEQUENZA COMANDI!\r\n"
                                               : "");
    }
}

// A line whose command surely never reached the register (the link says so: the register not
// reached, nothing written, a command file taken back) is never passed over by a switch: it
// fails as it would with the switch off, with its own code's message, and nothing after it is
// sent unless the operator lets it go, the receipt still answered as failed.
TEST(EseguiScontrino, NoSwitchPassesOverALineThatNeverReachedTheRegister) {
    const std::vector<std::string> kFile = {"N", "R,1,2.50,ACQUA,R1", "T,5,BANCOMAT", "T,,CONTANTE", "-", "X"};
    struct {
        const char* nome;
        bool autoIgnore, generico, silent;
        const char* membro;  // the one member that answers `codice`, not sent
        std::int32_t codice;
        std::vector<Box> box;
        std::string msg;
        std::vector<std::string> chiamate;
        const char* riga;  // the line the log names as not done; nullptr: none
    } casi[] = {
        {"the close not sent, AUTOIGNORE, silent", true, false, true, "InviaChiusuraScontrino", 60, {},
         "TIMEOUT: verificare connessione", {kApri, kRiga, "InviaTotale(5, 'B', 0)", "InviaTotale(0, 'C', 0)", kChiudi},
         "-"},
        {"the sale not sent, AUTOIGNORE_ERR_GENERIC, silent", false, true, true, "InviaRiga", 1, {},
         "ERRORE GENERICO!", {kApri, kRiga}, "R,1,2.50,ACQUA,R1"},
        {"both switches, the opening not sent", true, true, true, "InviaAperturaScontrino", 1, {},
         "ERRORE GENERICO!", {kApri}, "N"},
        // At a payment a time-out is a code the payments do not know; AUTOIGNORE would close.
        {"a payment not sent, AUTOIGNORE, silent", true, false, true, "InviaTotale", 60, {},
         "; ricevuto messaggio non gestito  60: CONTATTARE ASSISTENZA", {kApri, kRiga, "InviaTotale(5, 'B', 0)"},
         nullptr},
        // With an operator the box comes as without the switch; Ignore goes on, the receipt fails.
        {"the sale not sent, AUTOIGNORE, the operator ignores", true, false, false, "InviaRiga", 60,
         {{"ERRORE DI TIMEOUT!", IDIGNORE}}, "TIMEOUT: verificare connessione",
         {kApri, kRiga, "InviaTotale(5, 'B', 0)", "InviaTotale(0, 'C', 0)", kChiudi, "InviaAperturaCassetto()"},
         nullptr},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        Caso caso{"", kFile, {}};
        Esecuzione e(caso);
        e.ctx.cfg.CfgAutoIgnore = c.autoIgnore;
        e.ctx.cfg.CfgAutoIgnoreErrGeneric = c.generico;
        e.ctx.cfg.CfgSilent = c.silent;
        e.ctx.cfg.CfgLog = true;
        e.reg.context = &e.ctx;
        e.reg.notSent.insert(c.membro);
        e.reg.answer(c.membro, {c.codice});
        for (const Box& b : c.box) e.ui.expect(cp(b.text), b.answer);
        EXPECT_FALSE(EseguiScontrino(e.ctx));
        EXPECT_EQ(e.chiamate(), c.chiamate);
        EXPECT_EQ(toUtf8(e.ctx.MsgRisultato), c.msg);
        EXPECT_TRUE(e.ui.allAnswered());
        if (c.riga) {
            EXPECT_NE(e.logText().find("Riga non eseguita '" + std::string(c.riga) + "': " + c.msg + "\r\n"),
                      std::string::npos)
                << e.logText();
        }
    }
}

// A line passed over by AUTOIGNORE at the end of the file leaves its message with a receipt
// done: nothing after it cleared it.
TEST(EseguiScontrino, ATimeOutPassedOverLastStaysInTheMessage) {
    Caso caso{"", {"N", "R,1,2.50,ACQUA,R1", "T,,CONTANTE", "-", "X"}, {}};
    Esecuzione e(caso);
    e.ctx.cfg.CfgAutoIgnore = true;
    e.reg.answer("InviaAperturaCassetto", {60});
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    EXPECT_EQ(e.ctx.MsgRisultato, "TIMEOUT: verificare connessione");
    EXPECT_TRUE(e.ui.shown.empty());
}

TEST(EseguiScontrino, DiscardedLinesAreTraced) {
    Caso caso{"", {"zz", "", "X"}, {}};
    Esecuzione e(caso);
    e.ctx.cfg.CfgDebugFileScontrino = true;
    e.ctx.CfgDebug = true;
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    std::string log = e.logText();
    EXPECT_NE(log.find("---> scartata riga: zz"), std::string::npos);
    EXPECT_NE(log.find(std::string(35, '-')), std::string::npos);
    EXPECT_EQ(log.find("scartata riga: \r\n"), std::string::npos);
    EXPECT_EQ(log.find("scartata riga: X"), std::string::npos);
}

TEST(EseguiScontrino, SetsTheStatusText) {
    Caso caso{"", {"X"}, {}};
    Esecuzione e(caso);
    std::vector<std::string> stati;
    e.ctx.impostaStato = [&](const std::string& s) { stati.push_back(s); };
    EXPECT_TRUE(EseguiScontrino(e.ctx));
    EXPECT_EQ(stati, std::vector<std::string>{"invio file scontrino..."});
}

}  // namespace
}  // namespace q2
