// Model 999, "Stampante": every document printed on the default printer as a column of
// 21 characters under the logo "logo.bmp". It shares the on-screen register's counters.
#pragma once

#include <cstdint>
#include <string>

#include "reference/reference_register.h"

namespace q2 {

// A forward declaration is enough, since this class names the device only as the result type of a
// reference.
class PrinterDevice;

// The base supplies the amounts, the counters and the layout of lines; this class supplies the
// driver calls and, through printLine, the way a finished line leaves the register.
class LINEPRINTER : public ReferenceRegister {
public:
    explicit LINEPRINTER(Context& ctx);

    const DriverCaps& caps() const override;

    std::int32_t Display(const std::string& M1, const std::string& M2, std::int16_t D) override;
    OrdineTotali GetOrdineTotali() override;
    std::int32_t InviaChiusuraFiscale() override;
    std::int32_t InviaGiornaleIVA() override;
    // Importo and TotNum are non-const references: a caller must pass variables and expect their
    // values to differ after the call.
    std::int32_t InviaTotale(Currency& Importo, const std::string& TotType, std::int16_t& TotNum) override;
    std::int32_t InviaSubtotale(Currency ScontoValore, float Sconto) override;
    std::int32_t InviaRiga(float Qta, Currency Prezzo, std::int16_t Reparto, const std::string& Descrizione,
                           Currency ScontoValore, float Sconto) override;
    std::int32_t InviaAperturaScontrino(std::int32_t& NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrino(std::int32_t NumeroScontrino) override;
    std::int32_t InviaAperturaScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaChiusuraScontrinoNF(std::int32_t NumeroScontrino) override;
    std::int32_t InviaCodiceFiscale(const std::string& CodiceFiscale) override;
    std::int32_t InviaTesto(const std::string& Testo) override;
    std::int32_t InviaRapportoTotali() override;
    std::int32_t ClearDisplay() override;
    std::string Query(const std::string& Comando) override;

    const std::string& matricola() const { return mMatricola; }
    Currency resto() const { return mResto; }

protected:
    // Pure virtual in the base, whose sale lines, adjustments, subtotals and report lines arrive
    // here as finished text. A change here therefore affects all of them.
    void printLine(const std::string& text, bool bold = false) override;

private:
    // Begins a printed document with the logo 60 mm wide at the top.
    void NuovaPagina(bool ConLogo);
    void StampaLinea(const std::string& Testo);
    void apri(std::int32_t NumeroScontrino);
    void inizioReport(const char* title);
    PrinterDevice& printer();

    // Zero in a new object; outside code can read it through resto() but not set it.
    Currency mResto{};
    // Starts false for each register object, so two objects do not share it.
    bool logoMancanteSegnalato_ = false;
};

}  // namespace q2
