/*
 * Turns a journal print type into a register command, has the caller's `send` exchange it, then
 * tells the operator to wait. journalPrint only builds the command and flags values that do not
 * fit; stampaGiornale turns each failure into a result code before anything is sent.
 */
#include "drivers/olivetti_rt/journal_print.h"

#include <limits>

#include "core/context.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "platform/operator_ui.h"

namespace q2::olivetti {

std::optional<JournalCommand> journalPrint(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                           std::int32_t StartNum, std::int32_t EndNum) {
    const std::optional<std::string> da = dateField(StartData), a = dateField(EndData);
    constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
    const std::optional<std::string> primo = wholeNumber(StartNum, kMax), ultimo = wholeNumber(EndNum, kMax);
    const bool date = da && a, numeri = primo && ultimo;
    // A value that does not fit becomes an empty field here, so only `fits` tells it from a field
    // left empty on purpose.
    const std::string d = da.value_or(""), f = a.value_or(""), p = primo.value_or(""), u = ultimo.value_or("");
    switch (Tipo) {
        case 0: return JournalCommand{"1385", 0, {}};
        // The count of 7 covers the empty fields too, as InviaComando always sends the first
        // NumCampi. Document numbers are not checked: a negative StartNum does not stop type 2.
        case 2: return JournalCommand{"1380", 7, {d, "", f, "", "3", "", ""}, date};
        case 4: return JournalCommand{"1380", 7, {d, "", f, "", "3", p, u}, date && numeri};
        case 5: return JournalCommand{"1335", 3, {p, u, "2"}, numeri};
        case 6: return JournalCommand{"1335", 2, {d, f}, date};
        default: return std::nullopt;
    }
}

std::int32_t stampaGiornale(Context& ctx, std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum,
                            const std::function<std::int32_t(const JournalCommand&)>& send) {
    // Types 1 and 3 pass this check and end below as NonSupportato.
    if (Tipo < 0 || Tipo > 6) return codice::ValoriNonValidi;
    const std::optional<JournalCommand> stampa = journalPrint(Tipo, StartData, EndData, StartNum, EndNum);
    if (!stampa) return codice::NonSupportato;
    if (!stampa->fits) return codice::ValoriNonValidi;
    const std::int32_t r = send(*stampa);
    if (r != codice::Fatto) return r;
    // The register prints on its own for a while; the operator waits for it.
    MessageBoxRequest box;
    box.id = "olivetti.journal-wait";
    box.text = "ATTENDERE IL TERMINE DELLA STAMPA PRIMA DI PROSEGUIRE!!!";
    ctx.ui.messageBox(box);
    return codice::Fatto;
}

}  // namespace q2::olivetti
