// What sets the three Custom drivers apart, as data: each class's INI defaults and the rows
// where its operations differ. The operations read the profile; the classes only choose it.
#pragma once

#include <cstdint>
#include <vector>
#include <string>

namespace q2::custom {

enum class Trasporto { Eventi, Tcp, Polling };
// When the receipt opening sends the lottery code (command 3019).
enum class Lotteria { Mai, DopoCassetto, PrimaCassetto };

struct Profilo {
    std::int32_t modello = 0;
    const char* sezione = "";  // " 20": the model number as the INI section is named
    Trasporto trasporto = Trasporto::Eventi;

    // Set-up defaults and where keys are read.
    const char* displayOnDefault = "0";
    const char* interMsgDelayDefault = "10";
    const char* sezionePagamentiPrefissati = "";  // PREFIXED_PAYMENTS: section and default
    const char* pagamentiPrefissatiDefault = "0";
    const char* chiaveGenerazione = "GENERAZIONE";
    bool generazioneLimitata = true;   // outside 1..4 becomes 2
    bool paymentsOnRefundSeNonZero = false;  // PAYMENTS_ON_REFUND on for any number but 0 (else only 1)

    // An RT class: asks the RT question with NO_RT, keeps the return document and void flags,
    // reads the serial number at the opening, shows the blocked-register message, voids with a
    // serial field, and keeps every courtesy line for the close.
    bool rt = false;
    Lotteria lotteria = Lotteria::Mai;
    std::vector<std::string> ordineTotali;
    // Payments: the prefixed form counts tickets and names its tenders (RT classes), divides the
    // amount among the tickets, may carry the description (DESCR_TOTALI); the described form
    // names the not-paid tenders, or tender 6 is a meal voucher.
    bool pagamentiRT = false;
    bool dividePerBiglietti = false;
    bool descrizioneTotali = false;
    bool descrittiviNominati = false;
    bool buonoPasto6 = false;
    // The closure's pause comes right after 2102, also after a failed one (model 40).
    bool pausaDopoEstesa = false;
    // After the closure the closure number is read and kept in LASTCHIUSURA (model 20).
    bool registraChiusura = false;
    // "MAT" answered as "MAT: " and the number read by the query itself (model 20).
    bool matConEtichetta = false;
    // The reprint rebuilt from the electronic journal (model 20), else command 4007.
    bool ristampaDaGiornale = false;
    // Non-fiscal text lines: at most 42 characters and nothing for an empty text (model 20),
    // else the whole text, also when empty.
    bool testoNonFiscaleBreve = false;
};

Profilo profiloFiscalPrint();  // model 20
Profilo profiloIP();           // model 27
Profilo profiloRS232();        // model 40

}  // namespace q2::custom
