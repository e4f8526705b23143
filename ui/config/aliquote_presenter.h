// The department VAT-rate dialog frmAliquote of the Olivetti ELA 1.6 register without its
// widgets: the rates of departments 1 to 8, kept in the settings store where the driver
// reads them (application kExecutableApp, section "OLIVETTIELA16", keys IvaAli0..IvaAli7).
#pragma once

#include <array>
#include <string>

namespace q2 {

struct Context;

namespace config_ui {

inline constexpr int kReparti = 8;

struct StatoAliquote {
    StatoAliquote();

    bool visible = false;
    std::string titolo;
    std::array<std::string, kReparti> etichette;  // "Reparto 1   aliquota IVA:", ...
    std::array<std::string, kReparti> testi;      // the boxes Text1(0..7), CP1252
    std::string conferma, annulla;                 // button captions
};

class AliquotePresenter {
public:
    explicit AliquotePresenter(Context& ctx);

    const StatoAliquote& stato() const { return stato_; }

    // Shows the stored rates, two decimals each.
    void Form_Load();
    void Text1_Change(int indice, const std::string& testo);
    // Leaving a box: a number is shown again with two decimals; anything else is refused
    // with a message and the answer false (the focus goes back to the box).
    bool Text1_LostFocus(int indice);
    // Stores the eight rates as the boxes hold them; true when the dialog has closed.
    bool cmdOK_Click();
    void cmdAnnulla_Click();

private:
    Context& ctx_;
    StatoAliquote stato_;
};

// A rate as the box accepts it: blanks around, an optional sign, digits with at most one
// decimal separator ("," or "."), at least one digit.
bool ValoreNumerico(const std::string& testo);

}  // namespace config_ui
}  // namespace q2
