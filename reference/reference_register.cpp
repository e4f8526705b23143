/*
 * Does the arithmetic of a sale document and keeps the running totals in the settings store.
 * saleLine and subtotal gather the open document in mImportiReparto and mTotale, saveCounters adds
 * the department amounts to the totals in c_ and writes them, and the report methods read c_. Each
 * line goes out through printLine, which the derived class supplies. loadCounters has to come
 * before saveCounters, which overwrites the store with what c_ holds, and clearDocument before the
 * next document.
 */
#include "reference/reference_register.h"

#include "core/context.h"
#include "core/layout.h"
#include "core/services.h"
#include "platform/cp1252.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

constexpr const char* kSection = "DEMO";
constexpr const char* kCrLf = "\r\n";

// The order must match the Tender enum, because keyOf uses the enum value as the index.
const char* const kTenderKeys[] = {
    "CONTANTE", "ASSEGNI", "CARTECREDITO", "BANCOMAT", "CREDITO",
    "NONPAGATOMERCE", "NONPAGATOSERVIZI", "NONPAGATOFATTURE", "NONPAGATOSSN", "NONPAGATOTICKET",
};

// The period's tenders: what the fiscal closure sets to "0" and the reports load.
constexpr ReferenceRegister::Tender kPeriodTenders[] = {
    ReferenceRegister::CONTANTE, ReferenceRegister::ASSEGNI, ReferenceRegister::CARTECREDITO,
    ReferenceRegister::BANCOMAT, ReferenceRegister::CREDITO,
};

std::string repartoKey(int d) { return "REPARTO" + std::to_string(d); }
std::string totaleKey(int n) { return "TOTALE" + std::to_string(n); }

// The arrays do not check their index, so callers test the range and raise this error before
// touching them.
[[noreturn]] void subscriptOutOfRange() { throw RunError(errnum::SubscriptOutOfRange, "Subscript out of range"); }

}  // namespace

// Valid for the ten tenders only; kTenderCount, which is also the slot of numbered payments, lies
// past the end.
const char* ReferenceRegister::keyOf(Tender t) { return kTenderKeys[t]; }

Currency ReferenceRegister::readAmount(const std::string& key) {
    return layout::parseStoreAmount(ctx_.settings.getSetting(kExecutableApp, kSection, key, "0"));
}

void ReferenceRegister::writeAmount(const std::string& key, Currency value) {
    ctx_.settings.saveSetting(kExecutableApp, kSection, key, layout::storeAmountText(value));
}

std::int32_t ReferenceRegister::readWhole(const std::string& key, const std::string& deflt) {
    return layout::parseStoreWhole(ctx_.settings.getSetting(kExecutableApp, kSection, key, deflt));
}

void ReferenceRegister::writeWhole(const std::string& key, std::int32_t value) {
    ctx_.settings.saveSetting(kExecutableApp, kSection, key, std::to_string(value));
}

// Without nonPagati the five NONPAGATO copies keep their previous values. saveCounters writes
// those five too, so a load meant to precede a save needs the flag set. The closure number is not
// loaded here.
void ReferenceRegister::loadCounters(bool nonPagati) {
    for (int d = 0; d < kReparti; ++d) c_.mTotaliReparto[d] = readAmount(repartoKey(d));
    for (int n = 0; n < kPagamentiNumerati; ++n) {
        c_.mTotaliPagamento[n] = readAmount(totaleKey(n));
        // Remembers which keys hold an amount, so that saveCounters and resetPeriod can leave
        // unused numbers from 20 up out of the store.
        c_.pagamentoInStore[n] = c_.mTotaliPagamento[n] != Currency{};
    }
    for (Tender t : kPeriodTenders) c_.tender[t] = readAmount(keyOf(t));
    if (nonPagati)
        for (int t = NONPAGATOMERCE; t <= NONPAGATOTICKET; ++t) c_.tender[t] = readAmount(keyOf(Tender(t)));
    c_.mNumeroScontrino = readWhole("NUMEROSCONTRINO", "0");
}

void ReferenceRegister::saveCounters(bool keepInCopies, bool numeroChiusura) {
    for (int d = 0; d < kReparti; ++d) {
        // A stored 100.00 and a document of 12.00 give 112.00. With keepInCopies the document must
        // be cleared before the next save, or it counts twice; without it the copies lack this
        // document, so they must be loaded again first.
        const Currency total = c_.mTotaliReparto[d] + mImportiReparto[d];
        if (keepInCopies) c_.mTotaliReparto[d] = total;
        writeAmount(repartoKey(d), total);
        // TOTALE0 to TOTALE19 share the department loop, which works because kReparti and
        // kPagamentiElencati are both 20.
        writeAmount(totaleKey(d), c_.mTotaliPagamento[d]);
    }
    for (int n = kPagamentiElencati; n < kPagamentiNumerati; ++n) {
        // Skips a number only if it is zero now and was zero in the store. One that has fallen to
        // zero is still written, so its old amount does not stay behind.
        if (c_.mTotaliPagamento[n] == Currency{} && !c_.pagamentoInStore[n]) continue;
        writeAmount(totaleKey(n), c_.mTotaliPagamento[n]);
        c_.pagamentoInStore[n] = c_.mTotaliPagamento[n] != Currency{};
    }
    for (int t = 0; t < kTenderCount; ++t) writeAmount(keyOf(Tender(t)), c_.tender[t]);
    writeWhole("NUMEROSCONTRINO", c_.mNumeroScontrino);
    if (numeroChiusura) writeWhole("NUMEROCHIUSURA", c_.mNumeroChiusura);
}

// Changes the store but not the amounts in c_; a save without a fresh load would bring the old
// totals back. The pagamentoInStore flags must be current, since they decide which higher numbers
// are reset.
void ReferenceRegister::resetPeriod() {
    const std::string zero = "0";
    for (int d = 0; d < kReparti; ++d) {
        ctx_.settings.saveSetting(kExecutableApp, kSection, repartoKey(d), zero);
        ctx_.settings.saveSetting(kExecutableApp, kSection, totaleKey(d), zero);
    }
    for (int n = kPagamentiElencati; n < kPagamentiNumerati; ++n) {
        if (!c_.pagamentoInStore[n]) continue;
        ctx_.settings.saveSetting(kExecutableApp, kSection, totaleKey(n), zero);
        c_.pagamentoInStore[n] = false;
    }
    for (Tender t : kPeriodTenders) ctx_.settings.saveSetting(kExecutableApp, kSection, keyOf(t), zero);
    ctx_.settings.saveSetting(kExecutableApp, kSection, "NUMEROSCONTRINO", zero);
}

// The last line's amount and department are kept, as are the counters.
void ReferenceRegister::clearDocument() {
    mImportiReparto.fill(Currency{});
    mTotaleStampato = false;
    mTotale = Currency{};
}

void ReferenceRegister::saleLine(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                                 Currency ScontoValore, float Sconto, int width) {
    // Checked before anything is printed or added, so a wrong department leaves the document
    // unchanged.
    if (Reparto < 0 || Reparto >= kReparti) subscriptOutOfRange();
    // Rounded to two decimals before it is added, so department and document total receive the
    // same amount: 3 at 1.20 add 3.60.
    const Currency L = ArrotondaDecimali(Currency::fromDouble(Prezzo.toDouble() * static_cast<double>(Qta)), 2);
    mUltimoReparto = Reparto;
    mImportiReparto[Reparto] += L;
    mTotale += L;
    // Shows quantity and unit price, not the product L.
    printLine(layout::paddedLine("n. " + layout::singleText(Qta) + " X ", layout::formatNumber(Prezzo, "#0.00"),
                                 width));
    if (!trim(Descrizione).empty()) printLine(" " + layout::left(Descrizione, 20));
    printLine("");

    Currency added = L;
    // Moves department, document total and line total together, so they cannot drift apart.
    auto adjust = [&](const std::string& label, Currency x) {
        printLine(layout::paddedLine(label, layout::formatNumber(x, "#0.00"), width));
        mImportiReparto[Reparto] += x;
        mTotale += x;
        added += x;
    };
    // Percentages are taken from the full line, whatever else applies: 20.00 with 10% and a
    // discount of 1.50 gives -2.00 and -1.50, leaving 16.50.
    const double line = L.toDouble();
    if (Sconto > 0)
        adjust("Sconto " + layout::singleText(Sconto) + "% ",
               ArrotondaDecimali(Currency::fromDouble(-line * Sconto / 100.0), 2));
    if (ScontoValore > Currency{}) adjust("Sconto ", -ScontoValore);
    // A negative percentage is a surcharge: 20.00 at -5 computes -1.00, and the outer minus makes
    // it +1.00, labelled 5%.
    if (Sconto < 0)
        adjust("Magg. " + layout::singleText(-Sconto) + "% ",
               -ArrotondaDecimali(Currency::fromDouble(line * Sconto / 100.0), 2));
    if (ScontoValore < Currency{}) adjust("Magg. ", -ScontoValore);
    // The line's net amount, after all its discounts and surcharges.
    mUltimaRiga = added;
    printLine("");
}

void ReferenceRegister::adjustDocument(const std::string& label, Currency X, int width) {
    printLine(layout::paddedLine(label, layout::formatNumber(X, "#0.00"), width));
    // A document with a total of 0 has no proportions to spread by: the departments keep
    // their amounts and only the total moves.
    if (mTotale != Currency{}) {
        // Taken before mTotale moves, so the shares add up to X: departments of 30 and 10 with X =
        // -4 change by -3 and -1.
        const double total = mTotale.toDouble();
        for (Currency& amount : mImportiReparto) amount += Currency::fromDouble(X.toDouble() * amount.toDouble() / total);
    }
    mTotale += X;
}

void ReferenceRegister::subtotal(Currency ScontoValore, float Sconto, int subtotalWidth, int width) {
    printLine(layout::paddedLine("SUBTOTALE", layout::formatNumber(mTotale, "#0.00"), subtotalWidth));
    // Reads mTotale at the moment of the call, unlike saleLine with its fixed base. The order of
    // the steps below therefore matters: 100.00 with a discount of 5.00 and -10% first drops to
    // 95.00, then rises by 9.50 to 104.50.
    auto percentage = [&] { return ArrotondaDecimali(Currency::fromDouble(-mTotale.toDouble() * Sconto / 100.0), 2); };
    if (Sconto > 0) adjustDocument("sconto " + layout::singleText(Sconto) + "% ", percentage(), width);
    if (ScontoValore > Currency{}) adjustDocument("Sconto ", -ScontoValore, width);
    if (Sconto < 0) adjustDocument("Magg. " + layout::singleText(Sconto) + "% ", percentage(), width);
    if (ScontoValore < Currency{}) adjustDocument("Maggior. ", -ScontoValore, width);
}

// Returns a pointer into c_, so whatever the caller adds through it goes straight into the
// counters and is stored by the next saveCounters. The pointer is valid only while this object
// lives. Letter codes are tried first and must match exactly; any other text falls through to the
// number.
ReferenceRegister::Payment ReferenceRegister::paymentFor(const std::string& TotType, std::int16_t TotNum,
                                                         Currency ticketAmount) {
    struct Named {
        const char* code;
        const char* label;
        Tender tender;
    };
    static const Named kNamed[] = {
        {"C", "CONTANTE", CONTANTE},
        {"A", "ASSEGNI", ASSEGNI},
        {"R", "CARTE.CRED.", CARTECREDITO},
        {"B", "BANCOMAT", BANCOMAT},
        {"N", "CREDITO", CREDITO},
        {"CM", "NON PAGATO MERCI", NONPAGATOMERCE},
        {"CS", "NON PAGATO SERVIZI", NONPAGATOSERVIZI},
        {"CF", "NON PAGATO FATTURE", NONPAGATOFATTURE},
        {"SN", "NON PAGATO SSN", NONPAGATOSSN},
    };
    for (const Named& n : kNamed)
        if (TotType == n.code) return {n.label, &c_.tender[n.tender], n.tender};
    if (TotType == "TR") {
        std::string label = "TICKET RESTAURANT";
        // Also keeps the division below from a zero count. 20.00 paid with 3 tickets is labelled
        // with 6.67 each.
        if (TotNum > 0) {
            // The value of one ticket, to the cent, so that the line keeps its width.
            const Currency each = ArrotondaDecimali(Currency::fromDouble(ticketAmount.toDouble() / TotNum), 2);
            label = "TICKET " + std::to_string(TotNum) + " x " + layout::doubleText(each.toDouble());
        }
        return {label, &c_.tender[NONPAGATOTICKET], NONPAGATOTICKET};
    }
    // An unknown code with number 0 counts as cash.
    if (TotNum == 0) return {"CONTANTE", &c_.tender[CONTANTE], CONTANTE};
    if (TotNum < 1 || TotNum >= kPagamentiNumerati) subscriptOutOfRange();
    // Every numbered payment reports the same slot, so only the pointer and the label tell them
    // apart.
    return {"TOTALE " + std::to_string(TotNum), &c_.mTotaliPagamento[TotNum], kSlotNumerato};
}

// Reads the copies in c_, so an open document counts only after a save with keepInCopies.
// Departments at zero print no line.
Currency ReferenceRegister::departmentLines(int width) {
    Currency sum{};
    for (int d = 0; d < kReparti; ++d) {
        const Currency v = c_.mTotaliReparto[d];
        if (v == Currency{}) continue;
        printLine(layout::paddedLine("REPARTO " + std::to_string(d), layout::formatNumber(v, "#,###0.00"), width));
        sum += v;
    }
    return sum;
}

// Amounts under TOTALE 10 to 99 and the NONPAGATO tenders do not enter the sum, so it can differ
// from that of departmentLines.
Currency ReferenceRegister::tenderLines(int width) {
    Currency sum{};
    auto line = [&](const std::string& label, Currency v) {
        if (v == Currency{}) return;
        printLine(layout::paddedLine(label, layout::formatNumber(v, "#,###0.00"), width));
        sum += v;
    };
    line("CONTANTE", c_.tender[CONTANTE]);
    line("ASSEGNI", c_.tender[ASSEGNI]);
    line("CAR.CRED.", c_.tender[CARTECREDITO]);
    line("BANCOMAT", c_.tender[BANCOMAT]);
    for (int n = 1; n <= 9; ++n) line("TOTALE " + std::to_string(n), c_.mTotaliPagamento[n]);
    line("CREDITO", c_.tender[CREDITO]);
    return sum;
}

std::string ReferenceRegister::displayText(const std::string& M1, const std::string& M2, std::int16_t D) {
    std::string text;
    if (D == 1 || D == 3) text = std::string("Display operatore:") + kCrLf + M1 + kCrLf + M2;
    // Appends, so 3 gives both parts, separated by the leading line break; with 2 the text begins
    // with that break. Any value other than 1, 2 or 3 gives an empty text.
    if (D == 2 || D == 3) text += std::string(kCrLf) + "Display cliente:" + kCrLf + M1 + kCrLf + M2;
    return text;
}

}  // namespace q2
