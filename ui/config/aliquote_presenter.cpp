/*
 * Keeps the state of the VAT-rate dialog and answers its events, with no widget involved.
 * Form_Load fills the texts from the settings store, Text1_Change follows the typing,
 * Text1_LostFocus checks and reformats one box, and cmdOK_Click writes the texts back. They all
 * share stato_, and the store is not touched before the confirmation. Rates are shown with a
 * decimal comma and stored with a point.
 */
#include "ui/config/aliquote_presenter.h"

#include <algorithm>

#include "core/context.h"
#include "core/log_file.h"
#include "core/numbers.h"
#include "drivers/olivetti_ela/ela16_book.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"
#include "platform/types.h"
#include "ui/config/configura_presenter.h"

namespace q2::config_ui {

namespace {

using ela16::kSezione;

std::string chiave(int indice) { return ela16::chiaveAliquota(static_cast<std::size_t>(indice)); }

// Turns the decimal comma into the point used for reading and storing: "22,5" becomes "22.5".
std::string conPunto(std::string testo) {
    std::replace(testo.begin(), testo.end(), ',', '.');
    return testo;
}

bool indiceValido(int indice) { return indice >= 0 && indice < kReparti; }

}  // namespace

StatoAliquote::StatoAliquote() : titolo(" Definizione reparti/aliquote IVA"), conferma("conferma"), annulla("annulla") {
    for (int i = 0; i < kReparti; ++i) {
        etichette[static_cast<std::size_t>(i)] = "Reparto " + std::to_string(i + 1) + "   aliquota IVA:";
        testi[static_cast<std::size_t>(i)] = "0";
    }
}

// One pass over the trimmed text. " -4,5 " passes, "1,2,3" stops at the second separator, and ","
// alone is refused at the end because no digit was seen.
bool ValoreNumerico(const std::string& testo) {
    const std::string_view t = trimBlanks(testo);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    bool cifre = false, separatore = false;
    for (; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9') {
            cifre = true;
        } else if ((t[i] == ',' || t[i] == '.') && !separatore) {
            separatore = true;
        } else {
            return false;
        }
    }
    return cifre;
}

AliquotePresenter::AliquotePresenter(Context& ctx) : ctx_(ctx) {}

void AliquotePresenter::Form_Load() {
    for (int i = 0; i < kReparti; ++i) {
        // A key not yet stored reads as "0" and is shown as "0,00".
        const std::string memorizzato = ctx_.settings.getSetting(kExecutableApp, kSezione, chiave(i), "0");
        double valore = 0;
        try {
            valore = leadingNumber(conPunto(memorizzato));
        } catch (const RunError&) {
            // A stored value beyond any number shows as 0.
        }
        stato_.testi[static_cast<std::size_t>(i)] = DueDecimali(valore);
    }
    stato_.visible = true;
}

void AliquotePresenter::Text1_Change(int indice, const std::string& testo) {
    if (indiceValido(indice)) stato_.testi[static_cast<std::size_t>(indice)] = testo;
}

bool AliquotePresenter::Text1_LostFocus(int indice) {
    // An index without a box has nothing to refuse, so the focus may move on.
    if (!indiceValido(indice)) return true;
    std::string& testo = stato_.testi[static_cast<std::size_t>(indice)];
    if (!ValoreNumerico(testo)) {
        ctx_.ui.messageBox({"aliquote.not-numeric", "Sono ammessi solo valori numerici", "Quilmera2", Buttons::Ok,
                            Icon::None, false});
        return false;
    }
    try {
        // "22.5" and "22,5" both come back as "22,50".
        testo = DueDecimali(leadingNumber(conPunto(std::string(trimBlanks(testo)))));
    } catch (const RunError&) {
        // Too many digits for a number: the text stays as typed.
    }
    return true;
}

bool AliquotePresenter::cmdOK_Click() {
    try {
        // The rates are written one by one, so a failure halfway leaves the earlier departments
        // stored; confirming again writes all eight.
        for (int i = 0; i < kReparti; ++i)
            ctx_.settings.saveSetting(kExecutableApp, kSezione, chiave(i),
                                      trim(conPunto(stato_.testi[static_cast<std::size_t>(i)])));
    } catch (const RunError& e) {
        // The operator keeps the dialog and the rates typed, and may try again or cancel;
        // the box shows in silent mode too, as every box of the configuration does.
        const std::string testo = "ERRORE " + e.description() + " salvando le aliquote IVA";
        // The log line depends on the log setting and on an open log, while the box is shown
        // either way.
        if (ctx_.cfg.CfgLog && ctx_.LogFile) ctx_.LogFile->WriteLine(testo);
        ctx_.ui.messageBox({"aliquote.save-failed", testo, "Quilmera2", Buttons::Ok, Icon::Critical, false});
        return false;
    }
    stato_.visible = false;
    return true;
}

// The texts typed stay in stato_ until the next Form_Load replaces them from the store.
void AliquotePresenter::cmdAnnulla_Click() { stato_.visible = false; }

}  // namespace q2::config_ui
