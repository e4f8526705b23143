// The electronic-journal print (StampaDGFE) of the Olivetti classes that have it: the same
// command for each type on the GES/RT registers and on the ELA 2.0 register, and the same
// wait for the operator once the register has taken it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace q2 {
struct Context;
}  // namespace q2

namespace q2::olivetti {

struct JournalCommand {
    std::string codice;
    int numCampi = 0;
    std::vector<std::string> campi;
    // False when a date or a document number the type sends does not fit its field (a
    // negative number): the command must not go out.
    bool fits = true;
};

// The print of a StampaDGFE type: 0 the whole journal ("1385"), 2 by dates and 4 by dates and
// document numbers ("1380"), 5 by numbers and 6 by dates ("1335"); nothing for another type.
std::optional<JournalCommand> journalPrint(std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                                           std::int32_t StartNum, std::int32_t EndNum);

// StampaDGFE through `send` (the class's own exchange): 310 for a type outside 0-6 and 300
// for one the register does not print by, with nothing sent; the register's refusal as it
// comes; 310, with nothing sent, for a date or number that does not fit its field; else 0 once the operator has been told to wait for the print, silent mode too.
std::int32_t stampaGiornale(Context& ctx, std::int32_t Tipo, const DateTime& StartData, const DateTime& EndData,
                            std::int32_t StartNum, std::int32_t EndNum,
                            const std::function<std::int32_t(const JournalCommand&)>& send);

}  // namespace q2::olivetti
