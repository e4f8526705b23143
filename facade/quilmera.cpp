/*
 * Turns a register model number into a live driver and passes receipt and report operations on to
 * it. Setting the model reads its INI section, creates the driver from the table row, lends it the
 * serial control and opens the port. Operations then run on driver_, with caps_ telling what its
 * class can do, so the two must change together. Before an operation a lost serial line is
 * reopened if possible; a missing ability ends as a code, a message box or a RunError, depending
 * on the member. Port number, fNoTest and f_silent must be set before the model, which takes them
 * over at that moment.
 */
#include "facade/quilmera.h"

#include "core/answer.h"
#include "core/context.h"
#include "core/ini.h"
#include "core/numbers.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"

namespace q2 {

namespace {

// These texts are the wording of the Visual Basic runtime errors and are thrown inside a RunError,
// each with its errnum code.
const char* const kMemberMissing = "Object doesn't support this property or method";
const char* const kWrongArguments = "Wrong number of arguments or invalid property assignment";
const char* const kObjectNotSetText = "Object variable or With block variable not set";

// The handshaking names the INI may give, exactly as written.
int handshakingOf(const std::string& text) {
    // The comparison is exact: "RTS" gives 2, while "rts" or a value with a trailing space gives
    // -1, and applyStep then leaves the port's handshaking as it is.
    if (text == "NONE") return 0;
    if (text == "XONXOFF") return 1;
    if (text == "RTS") return 2;
    return -1;  // not set
}

}  // namespace

WaitWindow& noWaitWindow() {
    // One shared object, built on first use and kept until the program ends, so a pointer to it
    // stays valid for the facade and its drivers.
    static WaitWindow none;
    return none;
}

const WaitWindowTexts& chiusuraFiscaleTexts() {
    static const WaitWindowTexts texts{
        "CHIUSURA FISCALE IN CORSO",
        "Con i nuovi Registratori Telematici l'operazione potrebbe richiedere molti minuti",
        "Non effettuare operazioni sul registratore di cassa, non chiudere Quilmera2",
    };
    return texts;
}

// What the model's INI section says about the serial line, read before anything changes.
struct Quilmera::SerialIni {
    // Passed unchanged to the control's setSettings; a malformed value shows up only there.
    std::string setting;
    // -1 stands for "no usable name in the INI" and must stay outside the real values 0 to 2,
    // because 0 is an explicit NONE.
    int handshaking = -1;
    bool dtr = false;
};

// caps_ and waitWindow_ start on placeholders instead of null, so code may dereference both before
// a model has been set. Only driver_ can be null.
Quilmera::Quilmera(Context& ctx, SerialControl& Comm1)
    : ctx_(ctx), comm1_(Comm1), caps_(&capsOf(-1)), waitWindow_(&noWaitWindow()) {}

Quilmera::~Quilmera() = default;

void Quilmera::GeneraErrore(std::int32_t Numero, const std::string& Descrizione) {
    std::int32_t numero = Numero;
    std::string descrizione = Descrizione;
    // The handler gets local copies, so nothing it does to its arguments reaches the caller. With
    // no handler set the error is dropped, and unless the handler throws, control returns to the
    // caller, which carries on.
    if (onErrore_) onErrore_(numero, descrizione);
}

void Quilmera::setWaitWindow(WaitWindow* window) {
    // Null is swapped for the window that shows nothing, which keeps waitWindow_ dereferenceable
    // everywhere.
    waitWindow_ = window ? window : &noWaitWindow();
    // The current driver switches at once; drivers created later receive the window in
    // setModelloRegistratore.
    if (driver_) driver_->setWaitWindow(*waitWindow_);
}

BASE& Quilmera::current() const {
    // A call without a driver ends in an exception and not in a result code. Members that must
    // answer a code instead test driver_ themselves before coming here.
    if (!driver_) throw RunError(errnum::MemberMissing, kMemberMissing);
    return *driver_;
}

bool Quilmera::registerReachable() {
    // True here means only that nothing is known against the line: without a driver, or with one
    // not wired by wireSerial, there is no port to reopen.
    if (!driver_ || !serialWired_) return true;
    SerialControl* port = driver_->CommObj();
    if (!port || !port->lineLost()) return true;
    // The adapter may be back under the same name: the port is opened again as it was wired.
    const std::string where = "Porta COM" + signedText(port->CommPort()) + " (" + port->devicePath() + "): ";
    // The failure text is taken before reopen, so the log tells why the line was lost and not what
    // the new attempt left behind.
    const std::string lost = where + "linea persa (" + port->lineFailure() + ")";
    try {
        port->reopen();
    } catch (const RunError& e) {
        // One log entry per outage: with the register unplugged, each further operation tries
        // again and fails without repeating the line.
        if (!lineLossLogged_ && ctx_.LogFile)
            ctx_.LogFile->WriteLine(lost + ", riapertura non riuscita: " + e.description());
        lineLossLogged_ = true;
        return false;
    }
    if (ctx_.LogFile) ctx_.LogFile->WriteLine(lost + ", porta riaperta");
    // Clearing the flag lets the next loss be logged again.
    lineLossLogged_ = false;
    return true;
}

BASE& Quilmera::reaching() {
    BASE& d = current();
    // The result is ignored on purpose: the callers return a string or an OrdineTotali and have no
    // code for "not sent", so the driver is called even when the line stays lost.
    registerReachable();
    return d;
}

std::int32_t Quilmera::reached(const std::function<std::int32_t(BASE&)>& call) {
    // The driver is fetched first, so a missing one throws before the line is touched.
    BASE& d = current();
    // A line lost and not back takes nothing: the line is never passed over as done.
    if (!registerReachable()) return notSent(ctx_);
    return unanswered(call(d));
}

std::int32_t Quilmera::unanswered(std::int32_t result) {
    // The command's wait ran out (or its line went) long after it was written: what the
    // serial line still holds of it, held back by the register's flow control, was never
    // taken. It goes, so that a line answered as failed never reaches the register once it
    // is back; the port tells the delivery record when it dropped any of it, and the
    // command then never reached the register whole.
    if (result != codice::Timeout && result != codice::Connessione) return result;
    // Output is dropped only for a driver whose port was opened by wireSerial; for the others the
    // code goes back untouched.
    if (!driver_ || !serialWired_) return result;
    SerialControl* port = driver_->CommObj();
    // The code itself is not changed by the discard, so the caller still sees the timeout or the
    // lost connection.
    if (port && port->PortOpen()) port->discardOutput();
    return result;
}

// ---------------------------------------------------------------------------------------
// Model registry

void Quilmera::setModelloRegistratore(std::int32_t vData) {
    // The section name is the plain model number: model 7 reads section "7" of the INI file.
    const std::string section = std::to_string(vData);
    const std::string iniFile = ctx_.iniPath();
    SerialIni ini;
    // The default means 9600 baud, no parity, 8 data bits and 1 stop bit.
    ini.setting = LeggiIni("SETTING", "9600,N,8,1", iniFile, section);
    ini.handshaking = handshakingOf(LeggiIni("HANDSHACKING", "", iniFile, section));
    // Any number other than zero switches DTR on; a missing key reads as "0", which is off.
    ini.dtr = leadingNumber(LeggiIni("DTR", "0", iniFile, section)) != 0;

    // Stored before the table is consulted, so ModelloRegistratore() returns the requested number
    // even when the model turns out to be unsupported.
    model_ = vData;
    const ModelRow* row = findModel(vData);

    if (!row || row->portModel) {
        // This raises the event but does not stop the setting: if the handler returns, the work
        // goes on with port 0.
        if (comPort_ == 0)
            GeneraErrore(facadeerr::PortaMancante,
                         "Sequenza errata: Prima di impostare il modello deve essere impostata la porta.");
        // An unknown or port-using model releases the old driver now, because the new one needs
        // the control it holds. For a known model that uses no port, the old driver stays until it
        // is replaced below.
        if (driver_) tearDown();
    }

    // Three cases end here: a number not in the table, a row marked unsupported, and a supported
    // row without a create function. Only the last one is logged.
    if (!row || !row->supported || !row->create) {
        takeUnsupportedPath(vData, row);
        return;
    }

    // From here on a failing step stops the setting and reaches the caller, whether or not
    // a driver was replaced: what was done so far stays done.
    std::unique_ptr<BASE> fresh = row->create(ctx_);
    // When tearDown ran above, the old driver is already gone, so after this throw the facade has
    // no driver at all.
    if (!fresh) throw RunError(errnum::ObjectNotSet, kObjectNotSetText);
    driver_ = std::move(fresh);
    // caps_ points into the table row, so it has to move in the same step as driver_; Offre and
    // the guarded members read it in place of asking the driver.
    caps_ = &row->caps;
    driver_->setWaitWindow(*waitWindow_);

    if (row->traceWiring) {
        ScriviDebug(ctx_, "        mvarCOMPort:" + signedText(comPort_), ctx_.log());
        ScriviDebug(ctx_, "            setting:" + ini.setting, ctx_.log());
        ScriviDebug(ctx_, "        handshaking:" + signedText(ini.handshaking), ctx_.log());
    }

    // A driver that already brings its own control keeps it; only one without gets the main
    // window's. Any wiring but None lends the control, but only Serial opens the port here.
    if (row->wiring != Wiring::None && !driver_->CommObj()) driver_->setCommObj(&comm1_);
    if (row->wiring == Wiring::Serial) {
        wireSerial(*row, ini);
        // Set only once wireSerial has returned. If opening the port throws, this is skipped and
        // the exception reaches the caller.
        serialWired_ = true;
        lineLossLogged_ = false;
        if (row->traceWiring) {
            const SerialControl& c = *driver_->CommObj();
            ScriviDebug(ctx_,
                        "(com:" + signedText(c.CommPort()) + ":" + c.Settings() + "; th:" +
                            signedText(c.RThreshold()) + "; hs:" + std::to_string(c.Handshaking()) + ")",
                        ctx_.log());
        }
    }

    if (row->width != kWidthKept) {
        GetMAXTEXTLEN(vData, row->width);
        // The fallback section is read when the result equals the default. With a width of 32 and
        // no key for the model, the result is 32, and a fallback section saying 40 makes it 40. A
        // model key of 24 stands. A key of exactly 32 cannot be told from a missing one and goes
        // to the fallback too.
        if (row->widthFallbackSection != 0 && ctx_.MaxTextLen == row->width)
            GetMAXTEXTLEN(row->widthFallbackSection, row->width);
    }
    // Reached only when every earlier step succeeded; a setting that stopped before this keeps the
    // previous answer of CanRetry().
    canRetry_ = row->canRetry;
    if (row->traceWiring) ScriviDebug(ctx_, std::string(36, '-'), ctx_.log());

    // The driver takes the flags as they are now. A later set_fNoTest or set_f_silent changes only
    // the facade's copy until a model is set again.
    driver_->fNoTest = fNoTest_;
    driver_->f_silent = f_silent_;
}

// Closes the port of the control the old driver holds and takes the control back before
// the driver goes. Each step is tried on its own: the old driver is released whatever
// happens, and a port that would not close fails the new wiring, which closes it again.
void Quilmera::tearDown() {
    // A class that uses no control has nothing to close or hand back, so it goes straight to the
    // release.
    if (caps_->comm != DriverCaps::Comm::None) {
        try {
            if (SerialControl* held = driver_->CommObj()) {
                try {
                    // The close has its own try block, so that a port refusing to close does not
                    // keep setCommObj(nullptr) from running.
                    if (held->PortOpen()) held->setPortOpen(false);
                } catch (const RunError&) {
                }
                driver_->setCommObj(nullptr);
            }
        } catch (const RunError&) {
        }
        try {
            if (!driver_->CommObj()) driver_->setCommObj(&comm1_);
        } catch (const RunError&) {
        }
    }
    driver_.reset();
    // Back to the placeholder, so that with no driver nothing still reads the abilities of the
    // released class.
    caps_ = &capsOf(-1);
    serialWired_ = false;
}

void Quilmera::wireSerial(const ModelRow& row, const SerialIni& ini) {
    // Read back from the driver and not taken from comm1_, since the driver may have kept a
    // control of its own.
    SerialControl* control = driver_->CommObj();
    if (!control) throw RunError(errnum::ObjectNotSet, kObjectNotSetText);
    SerialControl& c = *control;
    // Every write on the port tells the server what of it left, whichever driver writes it.
    c.reportTo(&ctx_.delivery);
    // The port must be closed while its number and settings change. This also covers a port that
    // tearDown failed to close.
    if (c.PortOpen()) c.setPortOpen(false);
    // The row's steps run in three groups around the opening: after the close, after number and
    // settings are set, and once the port is open. Moving a step to another group changes what the
    // device sees on its lines.
    for (const ControlStep& s : row.afterClose.list()) applyStep(c, s, ini);
    c.setCommPort(comPort_);
    c.setSettings(ini.setting);
    for (const ControlStep& s : row.beforeOpen.list()) applyStep(c, s, ini);
    // A failure to open is not caught: it leaves through setModelloRegistratore, and the afterOpen
    // steps are not applied.
    c.setPortOpen(true);
    for (const ControlStep& s : row.afterOpen.list()) applyStep(c, s, ini);
}

void Quilmera::applyStep(SerialControl& c, const ControlStep& step, const SerialIni& ini) {
    // A step is resolved in two halves: first where its value comes from, then which property
    // receives it. A constant step keeps the table's value.
    std::int16_t value = step.value;
    switch (step.source) {
    case ControlStep::Source::Constant:
        break;
    case ControlStep::Source::IniDtr:
        value = ini.dtr ? 1 : 0;
        break;
    case ControlStep::Source::IniHandshaking:
        if (ini.handshaking < 0) return;  // the INI names no known handshaking: leave it
        // With "XONXOFF" in the INI the value is 1. "NONE" gives 0 and is written to the port,
        // unlike a missing name, which skips the step.
        value = static_cast<std::int16_t>(ini.handshaking);
        break;
    }
    switch (step.prop) {
    case ControlStep::Prop::RThreshold: c.setRThreshold(value); break;
    case ControlStep::Prop::Handshaking: c.setHandshaking(value); break;
    case ControlStep::Prop::DTREnable: c.setDTREnable(value != 0); break;
    case ControlStep::Prop::RTSEnable: c.setRTSEnable(value != 0); break;
    case ControlStep::Prop::InputMode: c.setInputMode(value); break;
    }
}

void Quilmera::takeUnsupportedPath(std::int32_t model, const ModelRow* row) {
    if (driver_) {
        // Only a model of the no-port set gets here with a driver still current. The control
        // it holds goes back to a neutral state; a driver that holds none is simply released.
        SerialControl* held = caps_->comm == DriverCaps::Comm::None ? nullptr : driver_->CommObj();
        if (held) {
            // Nothing is caught here, in contrast to tearDown: if closing fails, the exception
            // leaves with the old driver still current and no event raised.
            if (held->PortOpen()) held->setPortOpen(false);
            held->setCommPort(1);
            held->setSettings("");
        }
        driver_.reset();
        caps_ = &capsOf(-1);
        serialWired_ = false;
    }
    if (row && row->supported && ctx_.LogFile)
        ctx_.LogFile->WriteLine("Modello " + std::to_string(model) + " (" + row->caps.className +
                                "): driver non disponibile in questa versione");
    // Set before the event, so a handler that looks at the context already finds it.
    ctx_.fModelloNonSupportato = true;
    GeneraErrore(facadeerr::ModelloNonSupportato, "Registratore non supportato");
}

void Quilmera::GetMAXTEXTLEN(std::int32_t ecr, std::int16_t DefaultMaxLen) {
    try {
        const std::string text =
            LeggiIni("MAXTEXTLEN", signedText(DefaultMaxLen), ctx_.iniPath(), std::to_string(ecr));
        const std::int16_t value = toInt16(leadingNumber(text));
        // A negative length falls back to the default, while 0 is accepted as given: with a
        // default of 32, "-5" gives 32 and "0" gives 0.
        ctx_.MaxTextLen = value < 0 ? DefaultMaxLen : value;
    } catch (const RunError&) {
        // A RunError from reading or converting the key also ends in the default, so it does not
        // stop the setting of a model.
        ctx_.MaxTextLen = DefaultMaxLen;
    }
}

bool Quilmera::PropertyExists(const BASE* QueriedObject, const std::string& PropertyName) const {
    if (!QueriedObject) return false;
    try {
        // For the current driver the table's capabilities are used, the same ones the guarded
        // members follow; another object is asked for its own.
        const DriverCaps& caps = QueriedObject == driver_.get() ? *caps_ : QueriedObject->caps();
        return offersMember(caps, PropertyName);
    } catch (...) {
        // Any exception counts as "not offered", so callers can use this as a plain test.
        return false;
    }
}

// What the receipt's check may rely on: the same capabilities that steer the guarded
// members below, so a line refused here is one that would not have been carried out.
bool Quilmera::Offre(Funzione f) const {
    if (!driver_) return false;
    const DriverCaps& c = *caps_;
    switch (f) {
        case Funzione::RigaOmaggio: return c.inviaRigaOmaggio;
        case Funzione::ScontoPagare: return c.scontoPagare;
        case Funzione::StornoAcconto: return c.stornoAcconto;
        case Funzione::BuonoMonouso: return c.buonoMonouso;
        case Funzione::MaggiorazionePercentualeRiga: return c.surchargePercentOnLine;
        case Funzione::MaggiorazioneImportoRiga: return c.surchargeAmountOnLine;
        case Funzione::MaggiorazionePercentualeSubtotale: return c.surchargePercentOnSubtotal;
        case Funzione::MaggiorazioneImportoSubtotale: return c.surchargeAmountOnSubtotal;
        case Funzione::ScontoPercentualeSubtotale: return c.discountPercentOnSubtotal;
        case Funzione::ScontoImportoSubtotale: return c.discountAmountOnSubtotal;
        // Needs both flags: the class must have the opening that takes a lottery code and must
        // also make use of the code on the receipt.
        case Funzione::CodiceLotteria: return c.lotteryInviaAperturaScontrino && c.usesReceiptLottery;
        // Voids and returns depend on RT mode as well as on the class, so the answer can change
        // after VerificaRegistratoreConnesso has turned that mode on.
        case Funzione::Annullo: return ctx_.fModoRT && c.annullaDocumento && c.voidsByNumbers;
        case Funzione::AnnulloSpeciale: return ctx_.fModoRT && c.annullaDocumentoSpeciale;
        case Funzione::Reso: return ctx_.fModoRT && c.inviaAperturaPraticaReso && c.returnsByNumbers;
        case Funzione::ResoSpeciale: return ctx_.fModoRT && c.inviaAperturaPraticaResoSpeciale;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Guarded members: the class's capabilities decide before anything is sent; once the
// driver has begun its work, its errors reach the caller.

std::int32_t Quilmera::AnnullaDocumento(const DateTime& DataSco, std::int16_t NumSco, std::int16_t NumChiusura,
                                        Currency Importo, const std::string& LocMatricola,
                                        const std::string& CodiceLotteria) {
    // Outside RT mode or without a driver the answer comes before the line is touched.
    if (!ctx_.fModoRT || !driver_) return codice::NonSupportato;
    if (!registerReachable()) return codice::Connessione;
    // The lottery form needs both a code and a class that takes one. A code given to a class
    // without that form is left out, and the document is voided through the plain form.
    if (!CodiceLotteria.empty() && caps_->lotteryAnnullaDocumento)
        return driver_->AnnullaDocumentoLotteria(DataSco, NumSco, NumChiusura, Importo, LocMatricola,
                                                 CodiceLotteria);
    if (caps_->annullaDocumento) return driver_->AnnullaDocumento(DataSco, NumSco, NumChiusura, Importo, LocMatricola);
    return codice::NonSupportato;
}

std::int32_t Quilmera::InviaAperturaPraticaReso(const DateTime& DataSco, std::int16_t NumSco,
                                                std::int16_t NumChiusura, const std::string& LocMatricola,
                                                const std::string& CodiceLotteria) {
    if (!ctx_.fModoRT || !driver_) return codice::NonSupportato;
    if (!registerReachable()) return codice::Connessione;
    // Same choice as in AnnullaDocumento: lottery form first, plain form next, otherwise "not
    // supported". Errors raised by the driver are not caught in either member.
    if (!CodiceLotteria.empty() && caps_->lotteryInviaAperturaPraticaReso)
        return driver_->InviaAperturaPraticaResoLotteria(DataSco, NumSco, NumChiusura, LocMatricola, CodiceLotteria);
    if (caps_->inviaAperturaPraticaReso)
        return driver_->InviaAperturaPraticaReso(DataSco, NumSco, NumChiusura, LocMatricola);
    return codice::NonSupportato;
}

std::int32_t Quilmera::referenceMember(bool DriverCaps::*offered, const std::function<std::int32_t(BASE&)>& call) {
    // `offered` names the capability flag to test, so one body serves both reference members. The
    // test comes before the line check: a class without the member does not cause a reopening.
    if (!ctx_.fModoRT || !driver_ || !(caps_->*offered)) return codice::NonSupportato;
    if (!registerReachable()) return codice::Connessione;
    try {
        return call(*driver_);
    } catch (const RunError&) {
        // Only RunError is turned into a code; other exceptions pass through.
        return codice::NonSupportato;
    }
}

std::int32_t Quilmera::AnnullaDocumentoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                const std::string& CodiceLotteria) {
    // The lottery code goes to the driver even when empty; the choice between two forms made in
    // AnnullaDocumento does not exist here.
    return referenceMember(&DriverCaps::annullaDocumentoSpeciale,
                           [&](BASE& d) { return d.AnnullaDocumentoSpeciale(DataSco, Valore, CodiceLotteria); });
}

std::int32_t Quilmera::InviaAperturaPraticaResoSpeciale(const DateTime& DataSco, const std::string& Valore,
                                                        const std::string& CodiceLotteria) {
    return referenceMember(&DriverCaps::inviaAperturaPraticaResoSpeciale, [&](BASE& d) {
        return d.InviaAperturaPraticaResoSpeciale(DataSco, Valore, CodiceLotteria);
    });
}

std::int32_t Quilmera::InviaAperturaScontrino(std::int32_t& NumeroScontrino, std::string& CodiceLotteria) {
    BASE& d = current();
    if (!registerReachable()) return codice::Connessione;
    // Here the class alone decides: a class with the lottery form gets it even for an empty code.
    // Both arguments are references, so what the driver writes into them reaches the caller.
    if (caps_->lotteryInviaAperturaScontrino) return d.InviaAperturaScontrinoLotteria(NumeroScontrino, CodiceLotteria);
    return d.InviaAperturaScontrino(NumeroScontrino);
}

// Whatever keeps the class from doing the line, the operator sees why and the line answers
// "not supported", so the executor reports it and goes on.
std::int32_t Quilmera::lineMember(bool DriverCaps::*offered, const std::function<std::int32_t(BASE&)>& call,
                                  const char* boxId, const char* boxText) {
    if (driver_ && caps_->*offered) {
        // An unreachable register returns its code without the box, since the function itself is
        // supported.
        if (!registerReachable()) return notSent(ctx_);
        try {
            // A failure code from the driver is returned as it is; only a RunError falls through
            // to the box below.
            return unanswered(call(*driver_));
        } catch (const RunError&) {
        }
    }
    // Reached in three cases: no driver, a class without the member, or a RunError inside it.
    MessageBoxRequest box;
    box.id = boxId;
    box.text = boxText;
    ctx_.ui.messageBox(box);
    return codice::NonSupportato;
}

std::int32_t Quilmera::InviaRigaOmaggio() {
    return lineMember(&DriverCaps::inviaRigaOmaggio, [](BASE& d) { return d.InviaRigaOmaggio(); },
                      "facade.riga-omaggio", "Riga omaggio: funzione non supportata");
}

std::int32_t Quilmera::ScontoPagare(Currency Importo) {
    // Capturing Importo by reference is sound because lineMember runs the call before it returns.
    return lineMember(&DriverCaps::scontoPagare, [&](BASE& d) { return d.ScontoPagare(Importo); },
                      "facade.sconto-pagare", "Sconto a pagare: funzione non supportata!");
}

std::int32_t Quilmera::StornoAcconto(Currency Importo) {
    return lineMember(&DriverCaps::stornoAcconto, [&](BASE& d) { return d.StornoAcconto(Importo); },
                      "facade.storno-acconto", "Storno acconto: funzione non supportata!");
}

std::int32_t Quilmera::BuonoMonouso(Currency Importo) {
    return lineMember(&DriverCaps::buonoMonouso, [&](BASE& d) { return d.BuonoMonouso(Importo); },
                      "facade.buono-monouso", "Buono Monouso: funzione non supportata!");
}

std::int32_t Quilmera::InviaChiusuraFiscale() {
    // The guard comes first, so the window is already up while a lost line is being reopened. It
    // is hidden on return and also when reached throws, and always on the same window it was shown
    // on, even if setWaitWindow is called meanwhile.
    WaitWindowShown shown(*waitWindow_, chiusuraFiscaleTexts());
    return reached([&](BASE& d) { return d.InviaChiusuraFiscale(); });
}

std::int32_t Quilmera::VerificaRegistratoreConnesso() {
    BASE& d = current();
    if (!registerReachable()) return notSent(ctx_);
    const std::int32_t result = unanswered(d.VerificaRegistratoreConnesso());
    // RT mode is only ever switched on here, after a successful check and only for a class that
    // offers IsRT; a later check that finds otherwise does not switch it off. It opens the way to
    // voids and returns.
    if (result == 0 && !ctx_.fModoRT && PropertyExists(&d, "IsRT")) ctx_.fModoRT = d.IsRT();
    return result;
}

// ---------------------------------------------------------------------------------------
// Plain forwards

std::int32_t Quilmera::Display(const std::string& M1, const std::string& M2, std::int16_t D) {
    BASE& d = current();
    // A class whose Display takes other arguments is reported by exception, before any attempt to
    // reopen the line.
    if (!caps_->displayThreeArguments) throw RunError(errnum::WrongArguments, kWrongArguments);
    if (!registerReachable()) return codice::Connessione;
    return d.Display(M1, M2, D);
}

std::int32_t Quilmera::PaperEndResume() {
    BASE& d = current();
    // Missing support throws here too, so a caller must be ready for a RunError as well as for a
    // code.
    if (!caps_->paperEndResume) throw RunError(errnum::MemberMissing, kMemberMissing);
    if (!registerReachable()) return codice::Connessione;
    return d.PaperEndResume();
}

std::int32_t Quilmera::InviaVarCourtesy(const std::string& Riga) {
    return reached([&](BASE& d) { return d.InviaVarCourtesy(Riga); });
}
std::int32_t Quilmera::InviaCourtesy(const std::vector<std::string>& Righe) {
    return reached([&](BASE& d) { return d.InviaCourtesy(Righe); });
}
std::int32_t Quilmera::InviaIntestazione(const std::vector<std::string>& Righe) {
    return reached([&](BASE& d) { return d.InviaIntestazione(Righe); });
}
std::int32_t Quilmera::InviaConferma() { return reached([&](BASE& d) { return d.InviaConferma(); }); }
// Returns a value and not a code, so it goes through reaching: the driver is asked even if the
// line could not be reopened.
OrdineTotali Quilmera::GetOrdineTotali() { return reaching().GetOrdineTotali(); }
std::int32_t Quilmera::InviaGiornaleIVA() { return reached([&](BASE& d) { return d.InviaGiornaleIVA(); }); }
std::int32_t Quilmera::InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) {
    // Importo and TotNum are captured by reference, so changes the driver makes to them reach the
    // caller.
    return reached([&](BASE& d) { return d.InviaTotale(Importo, TotType, TotNum); });
}
std::int32_t Quilmera::InviaSubtotale(Currency ScontoValore, float Sconto) {
    return reached([&](BASE& d) { return d.InviaSubtotale(ScontoValore, Sconto); });
}
std::int32_t Quilmera::InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                 Currency ScontoValore, float Sconto) {
    return reached([&](BASE& d) { return d.InviaRiga(Qta, Prezzo, Reparto, Descrizione, ScontoValore, Sconto); });
}
// Without a driver the answer is false, not an exception, and the serial line is not checked.
bool Quilmera::PagamentoChiudeScontrino() const { return driver_ && driver_->PagamentoChiudeScontrino(); }

std::int32_t Quilmera::InviaChiusuraScontrino(std::int32_t NumeroScontrino) {
    return reached([&](BASE& d) { return d.InviaChiusuraScontrino(NumeroScontrino); });
}
std::int32_t Quilmera::InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) {
    return reached([&](BASE& d) { return d.InviaAperturaScontrinoNF(NumeroScontrino); });
}
std::int32_t Quilmera::InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) {
    return reached([&](BASE& d) { return d.InviaChiusuraScontrinoNF(NumeroScontrino); });
}
std::int32_t Quilmera::InviaAperturaCassetto() { return reached([&](BASE& d) { return d.InviaAperturaCassetto(); }); }
std::int32_t Quilmera::InviaCodiceFiscale(const std::string& CodiceFiscale) {
    return reached([&](BASE& d) { return d.InviaCodiceFiscale(CodiceFiscale); });
}
std::int32_t Quilmera::InviaTesto(const std::string& Testo) {
    return reached([&](BASE& d) { return d.InviaTesto(Testo); });
}
std::int32_t Quilmera::InviaRapportoTotali() { return reached([&](BASE& d) { return d.InviaRapportoTotali(); }); }
std::string Quilmera::GetSerialNo() { return reaching().GetSerialNo(); }
std::int32_t Quilmera::ClearDisplay() { return reached([&](BASE& d) { return d.ClearDisplay(); }); }
std::int32_t Quilmera::ImpostaReparti(const std::vector<std::string>& M) {
    return reached([&](BASE& d) { return d.ImpostaReparti(M); });
}
std::int32_t Quilmera::StampaDGFE(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                  std::int32_t StartNum, std::int32_t EndNum) {
    return reached([&](BASE& d) { return d.StampaDGFE(Tipo, StartData, EndData, StartNum, EndNum); });
}
std::int32_t Quilmera::InviaBarcodeEx(const std::string& BarcodeType, std::int16_t BarcodeHeigth, bool BarcodeInChiaro,
                                      const std::string& Barcode) {
    return reached([&](BASE& d) { return d.InviaBarcodeEx(BarcodeType, BarcodeHeigth, BarcodeInChiaro, Barcode); });
}
std::int32_t Quilmera::RistampaScontrino(const DateTime& DataSco, std::int16_t NumSco) {
    return reached([&](BASE& d) { return d.RistampaScontrino(DataSco, NumSco); });
}
// Like GetSerialNo, this has no code to return: a line that stays lost is not reported here, and
// the driver's own answer is all the caller gets.
std::string Quilmera::Query(const std::string& Comando) { return reaching().Query(Comando); }

}  // namespace q2
