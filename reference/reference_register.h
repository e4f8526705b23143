// What the two reference registers share: the counters they keep in the settings store
// (section "DEMO"), the layout of sale lines, discounts and subtotals, the tenders, and the
// lines of the reports. The on-screen register draws its lines, the printer one prints them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "facade/base.h"

namespace q2 {

class ReferenceRegister : public BASE {
public:
    static constexpr int kReparti = 20;
    // Numbered tenders 1 to 99 (TOTALE1 ... TOTALE99); the store always holds TOTALE0 to
    // TOTALE19, a higher one only once it has been used.
    static constexpr int kPagamentiNumerati = 100;
    static constexpr int kPagamentiElencati = 20;

    // The tender totals, in the order of their slots and of the store's writes.
    enum Tender {
        CONTANTE, ASSEGNI, CARTECREDITO, BANCOMAT, CREDITO,
        NONPAGATOMERCE, NONPAGATOSERVIZI, NONPAGATOFATTURE, NONPAGATOSSN, NONPAGATOTICKET,
        kTenderCount
    };
    static const char* keyOf(Tender t);

    // The counters as the driver holds them (copies of the store).
    struct Counters {
        std::array<Currency, kReparti> mTotaliReparto{};
        std::array<Currency, kPagamentiNumerati> mTotaliPagamento{};
        std::array<bool, kPagamentiNumerati> pagamentoInStore{};  // not 0 in the store when loaded
        std::array<Currency, kTenderCount> tender{};
        std::int32_t mNumeroScontrino = 0;
        std::int16_t mNumeroChiusura = 1;
    };
    const Counters& counters() const { return c_; }
    Currency totaleDocumento() const { return mTotale; }
    const std::array<Currency, kReparti>& importiReparto() const { return mImportiReparto; }

protected:
    explicit ReferenceRegister(Context& ctx) : BASE(ctx) {}

    // One line of the document (the preview's StampaRiga, the printer's StampaLinea).
    virtual void printLine(const std::string& text, bool bold = false) = 0;

    // --- the settings store, section "DEMO"
    Currency readAmount(const std::string& key);
    void writeAmount(const std::string& key, Currency value);
    std::int32_t readWhole(const std::string& key, const std::string& deflt);
    void writeWhole(const std::string& key, std::int32_t value);
    // REPARTO0-19, TOTALE0-99, CONTANTE, ASSEGNI, CARTECREDITO, BANCOMAT, CREDITO and
    // NUMEROSCONTRINO; with `nonPagati` the five NONPAGATO keys as well.
    void loadCounters(bool nonPagati);
    // Writes the department totals with this document's amounts added (into the copies too
    // when `keepInCopies`), the tender totals and NUMEROSCONTRINO; NUMEROCHIUSURA on request.
    void saveCounters(bool keepInCopies, bool numeroChiusura);
    // The fiscal closure's reset: "0" for the totals of the period and NUMEROSCONTRINO; the
    // NONPAGATO keys and NUMEROCHIUSURA are kept.
    void resetPeriod();

    // --- the document
    void clearDocument();
    // A sale line with its discounts or surcharges: the first line and the adjustments are
    // `width` wide.
    void saleLine(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                  Currency ScontoValore, float Sconto, int width);
    void subtotal(Currency ScontoValore, float Sconto, int subtotalWidth, int width);
    // Prints an adjustment of the whole document and spreads it over the departments in
    // proportion to their amounts, then adds it to the total.
    void adjustDocument(const std::string& label, Currency X, int width);

    // The tender a payment goes to.
    struct Payment {
        std::string label;
        Currency* total;
        int slot;  // 0-9 the tenders in Tender order, 10 the numbered ones
    };
    static constexpr int kSlotNumerato = kTenderCount;
    // `ticketAmount` is what a meal-ticket payment pays, for its label.
    Payment paymentFor(const std::string& TotType, std::int16_t TotNum, Currency ticketAmount);

    // --- reports
    // The department lines and their sum.
    Currency departmentLines(int width);
    // CONTANTE, ASSEGNI, CAR.CRED., BANCOMAT, TOTALE 1 to 9 and CREDITO lines and their sum.
    Currency tenderLines(int width);

    // The display text of Display(M1, M2, D).
    static std::string displayText(const std::string& M1, const std::string& M2, std::int16_t D);

    std::array<Currency, kReparti> mImportiReparto{};
    Currency mTotale{};
    bool mTotaleStampato = false;
    Currency mUltimaRiga{};
    std::int16_t mUltimoReparto = 0;
    Counters c_;
    std::string mMatricola;
};

}  // namespace q2
