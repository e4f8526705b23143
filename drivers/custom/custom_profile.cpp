/*
 * Builds the three profiles by value, each starting from the defaults of Profilo and overwriting
 * what differs. Models 27 and 40 go through a shared RT base, so a change there reaches both,
 * while model 20 is filled on its own.
 */
#include "drivers/custom/custom_profile.h"

namespace q2::custom {

namespace {

const std::vector<std::string> kOrdineFP = {"A", "B", "R", "C", "N", "CM", "CS", "CF", "SN", "TR",
                                            "1", "2", "3", "4", "5", "6", "7", "8", "9"};
// Same entries as kOrdineFP, but N comes before C.
const std::vector<std::string> kOrdineRT = {"A", "B", "R", "N", "C", "CM", "CS", "CF", "SN", "TR",
                                            "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// The caller still has to set the model number, both section names, the transport and the lottery
// order.
Profilo profiloRTComune() {
    Profilo p;
    p.interMsgDelayDefault = "1";
    p.pagamentiPrefissatiDefault = "1";
    p.chiaveGenerazione = "GENERAZIONE";
    p.generazioneLimitata = true;
    p.rt = true;
    p.ordineTotali = kOrdineRT;
    p.pagamentiRT = true;
    return p;
}

}  // namespace

Profilo profiloFiscalPrint() {
    Profilo p;
    p.modello = 20;
    p.sezione = " 20";
    p.trasporto = Trasporto::Eventi;
    p.displayOnDefault = "0";
    p.interMsgDelayDefault = "10";
    p.sezionePagamentiPrefissati = " 27";
    p.pagamentiPrefissatiDefault = "0";
    p.chiaveGenerazione = "GENERAZIONE_FW";
    // With the limit off, a value such as 7 is not turned into 2.
    p.generazioneLimitata = false;
    p.ordineTotali = kOrdineFP;
    p.buonoPasto6 = true;
    p.registraChiusura = true;
    p.matConEtichetta = true;
    p.ristampaDaGiornale = true;
    p.testoNonFiscaleBreve = true;
    return p;
}

Profilo profiloIP() {
    Profilo p = profiloRTComune();
    p.modello = 27;
    p.sezione = " 27";
    p.sezionePagamentiPrefissati = " 27";
    p.trasporto = Trasporto::Tcp;
    p.displayOnDefault = "1";
    // A setting of 2 counts as on here, but as off for the other two models.
    p.paymentsOnRefundSeNonZero = true;
    p.lotteria = Lotteria::DopoCassetto;
    p.dividePerBiglietti = true;
    p.descrizioneTotali = true;
    p.descrittiviNominati = true;
    return p;
}

// The ticket division and description flags set for model 27 stay false here.
Profilo profiloRS232() {
    Profilo p = profiloRTComune();
    p.modello = 40;
    p.sezione = " 40";
    p.sezionePagamentiPrefissati = " 40";
    p.trasporto = Trasporto::Polling;
    p.displayOnDefault = "0";
    p.lotteria = Lotteria::PrimaCassetto;
    p.pausaDopoEstesa = true;
    return p;
}

}  // namespace q2::custom
