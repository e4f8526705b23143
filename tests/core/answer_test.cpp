#include "core/answer.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace q2
