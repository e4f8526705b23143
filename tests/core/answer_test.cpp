#include "core/answer.h"

#include <gtest/gtest.h>

#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2 {
namespace {

TEST(Answer, EachFateHasOneResultCode) {
    struct Case {
        Answer answer;
        std::int32_t code;
    };
    const Case cases[] = {
        {Answer::Confirmed, codice::Fatto},   {Answer::Refused, codice::Carta},
        {Answer::Missing, codice::Timeout},   {Answer::Late, codice::Timeout},
        {Answer::Cut, codice::Timeout},       {Answer::Unreadable, codice::Protocollo},
        {Answer::Foreign, codice::Protocollo}, {Answer::TooLong, codice::Protocollo},
        {Answer::LineLost, codice::Connessione},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resultCode(c.answer, codice::Carta), c.code) << answerName(c.answer);
    }
}

// The line itself gone, whichever way the port says so: the device hung up or failed, the port
// not open or not there. Any other failure is no lost line.
TEST(Answer, APortFailureIsTheLineLostOnlyWhenTheLineIsGone) {
    for (std::int32_t number : {commerr::ReadError, commerr::WriteError, commerr::PortNotOpen,
                                commerr::DeviceNotAvailable}) {
        EXPECT_TRUE(lineLost(RunError(number, "x"))) << number;
    }
    for (std::int32_t number : {commerr::InvalidPort, commerr::PortAlreadyOpen, commerr::InvalidPropertyValue,
                                errnum::Overflow, errnum::ObjectNotSet}) {
        EXPECT_FALSE(lineLost(RunError(number, "x"))) << number;
    }
}

}  // namespace
}  // namespace q2
