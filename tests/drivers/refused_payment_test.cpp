// Drivers that refuse a payment by themselves, with nothing sent, run through the receipt
// executor: the receipt fails with the code's message, no later payment and no close reach
// the register, and a driver that can cancel its receipt does.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/executor.h"
#include "drivers/custom/custom_bench.h"
#include "drivers/epson/epson_serial_bench.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/framed_bench.h"
#include "drivers/framed/macchi_register_sim.h"
#include "drivers/keyboard/sarema_bench.h"
#include "platform/cp1252.h"
#include "platform/operator_ui.h"

namespace q2 {
namespace {

using Texts = std::vector<std::string>;

// A driver on its family's bench, seen as the executor sees it.
class Banco {
public:
    virtual ~Banco() = default;
    virtual test::TestContext& tc() = 0;
    // What the register received since the last clear.
    virtual Texts inviati() = 0;
    virtual void azzera() = 0;
};

template <class Bench>
class Su : public Banco {
public:
    template <class... Args>
    explicit Su(Args&&... args) : b_(std::forward<Args>(args)...) {}
    test::TestContext& tc() override { return b_.t; }
    Texts inviati() override { return b_.sent(); }
    void azzera() override { b_.clear(); }

private:
    Bench b_;
};

using Fabbrica = std::function<std::unique_ptr<Banco>()>;

Fabbrica epson(const std::string& section, bool rt) {
    return [=] { return std::make_unique<Su<test::EpsonBench>>(rt ? 46 : 25, section, rt); };
}
template <class Sim>
Fabbrica framed(int model) {
    return [=] { return std::make_unique<Su<test::FramedBench<Sim>>>(model, ""); };
}
Fabbrica custom(int model) {
    return [=] { return std::make_unique<Su<test::CustomBench>>(model, "", true); };
}
Fabbrica keyboard(int model, const std::string& section) {
    return [=] { return std::make_unique<Su<test::SaremaBench>>(model, section); };
}

struct Caso {
    std::string nome;
    Fabbrica banco;
    std::string pagamento;  // the refused payment line
    std::string motivo;     // the refusal's message
    Texts inviati = {};     // what the register receives from the close line on
};

void PrintTo(const Caso& c, std::ostream* os) { *os << c.nome; }

const Caso kCasi[] = {
    // Model 25 has no tender for the payments of their own, nor for tender 5, nor for more
    // than nine digits of cents.
    {"EpsonFP90", epson("MODEL=FP90\r\n", false), "T,4.00,SN", "Funzione non supportata"},
    {"EpsonFP260", epson("MODEL=FP260\r\n", false), "T,4.00,CM", "Funzione non supportata"},
    {"EpsonFP9XTicket", epson("MODEL=FP9X\r\n", false), "T,4.00,TR", "Funzione non supportata"},
    {"EpsonFPTender5", epson("", false), "T,4.00,T5", "Funzione non supportata"},
    {"EpsonFPImportoTroppoGrande", epson("", false), "T,10000000,BANCOMAT", "Valori non validi"},
    // Model 46 takes at most 99 meal tickets in one payment.
    {"EpsonRTCentoTicket", epson("", true), "T,100.00,TR,100", "Valori non validi"},
    // Model 13 cancels the receipt the close can no longer pay.
    {"Compass", framed<test::CompassRegisterSim>(13), "T,4.00,CM", "Funzione non supportata", {"*x", "*q"}},
    {"Dataprocess", framed<test::DataprocessRegisterSim>(5), "T,4.00,TR,2", "Funzione non supportata"},
    // Model 23 has two tenders.
    {"MacchiS750", framed<test::MacchiRegisterSim>(23), "T,4.00,T3", "Valori non validi"},
    // The RT Custom printers count at most 99 tickets in one payment.
    {"CustomRT", custom(40), "T,100.00,TR,100", "Valori non validi"},
    // Model 33 types one ticket only unless told it may type several.
    {"XonXoffRT", keyboard(33, "INTERPKT_DELAY=0\r\nDELAY_CHIUSURE=0\r\nMULTI_TICKET=0\r\n"), "T,4.00,TR,3",
     "Funzione non ammessa"},
};

class PagamentoRifiutato : public ::testing::TestWithParam<Caso> {};

TEST_P(PagamentoRifiutato, FailsTheReceiptAndClosesNothing) {
    const Caso& c = GetParam();
    std::unique_ptr<Banco> b = c.banco();
    test::TestContext& tc = b->tc();
    // The payment of the rest comes last: it must not go out after the refusal.
    tc.writeReceipt(c.pagamento + "\r\nT,0,CONTANTE\r\n-\r\n");
    tc.openReceipt();
    tc.ui.expect(cp(c.motivo), IDOK);
    b->azzera();

    EXPECT_FALSE(EseguiScontrino(tc.ctx));
    EXPECT_EQ(toUtf8(tc.ctx.MsgRisultato), c.motivo);
    EXPECT_EQ(b->inviati(), c.inviati);
    EXPECT_TRUE(tc.ui.allAnswered());
}

INSTANTIATE_TEST_SUITE_P(Driver, PagamentoRifiutato, ::testing::ValuesIn(kCasi),
                         [](const auto& info) { return info.param.nome; });

}  // namespace
}  // namespace q2
