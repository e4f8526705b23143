#include "drivers/olivetti_rt/journal_print.h"

#include "core/context.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "platform/operator_ui.h"

namespace q2::olivetti {

std::optional<JournalCommand> journalPrint(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                           std::int32_t StartNum, std::int32_t EndNum) {
    const std::string da = dateForm(StartData), a = dateForm(EndData);
    const std::string primo = std::to_string(StartNum), ultimo = std::to_string(EndNum);
    switch (Tipo) {
        case 0: return JournalCommand{"1385", 0, {}};
        case 2: return JournalCommand{"1380", 7, {da, "", a, "", "3", "", ""}};
        case 4: return JournalCommand{"1380", 7, {da, "", a, "", "3", primo, ultimo}};
        case 5: return JournalCommand{"1335", 3, {primo, ultimo, "2"}};
        case 6: return JournalCommand{"1335", 2, {da, a}};
        default: return std::nullopt;
    }
}

std::int32_t stampaGiornale(Context& ctx, std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum,
                            const std::function<std::int32_t(const JournalCommand&)>& send) {
    if (Tipo < 0 || Tipo > 6) return codice::ValoriNonValidi;
    const std::optional<JournalCommand> stampa = journalPrint(Tipo, StartData, EndData, StartNum, EndNum);
    if (!stampa) return codice::NonSupportato;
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
