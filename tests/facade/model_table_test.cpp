/*
 * Checks the registry of model numbers against expectations written out by hand, so a changed row,
 * flag or number fails a test. The tests reach a row by its number through findModel and capsOf,
 * or walk the registry through modelRows, and compare what they find with literal tables and sets.
 * The supported numbers are checked in both directions, from the table to the registry and back,
 * so an added model fails as surely as a missing one. The factory test changes state that outlives
 * it, and puts the earlier factory back before it ends.
 */
#include "facade/model_table.h"

#include <map>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace q2 {
namespace {

using Comm = DriverCaps::Comm;
using NoTest = DriverCaps::NoTest;

// One expected row, filled by position in kClasses, so the order of the fields is the order of the
// columns. Wiring alone does not settle comm: 27 and 30 are both Wiring::None, the first with
// Comm::KeepsNothing and the second with Comm::None.
struct ClassRow {
    std::int32_t model;
    // Compared with EXPECT_STREQ, by its characters and in exact letter case, since equal names
    // may lie at different addresses.
    const char* className;
    Wiring wiring;
    Comm comm;
    NoTest noTest;
};

// The registry's classes with their wiring, their way with the control and with fNoTest.
const ClassRow kClasses[] = {
    {0, "DEMO", Wiring::Lent, Comm::Kept, NoTest::NeverAsks},
    {1, "DITRON", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {2, "SWEDA", Wiring::Serial, Comm::Kept, NoTest::AsksFirstTenSeconds},
    {3, "SAREMA", Wiring::Serial, Comm::Kept, NoTest::NeverAsks},
    {4, "RCHG2000", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {5, "DATAPROCESS", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {7, "ER400SMART", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {8, "SFERA", Wiring::Serial, Comm::Kept, NoTest::NeverAsks},
    {9, "OLIVETTIELA16", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {10, "DITRON_ECO", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {11, "SWEDA5000", Wiring::Serial, Comm::Kept, NoTest::AsksFirstTenSeconds},
    {12, "FASY", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {13, "COMPASS", Wiring::Serial, Comm::Kept, NoTest::AsksFirstTenSeconds},
    {14, "FASY_EKO", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {15, "OLIVETTIELA20", Wiring::Serial, Comm::Kept, NoTest::AlwaysAsks},
    {16, "OLIVETTIELAGES10", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {17, "DITRON_CASIO", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {18, "RCH_MIZAR", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {19, "clsKube", Wiring::Serial, Comm::Kept, NoTest::NeverAsks},
    {20, "CUSTOM_FISCAL_PRINT_INT", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {21, "Sweda204", Wiring::Serial, Comm::Kept, NoTest::AsksFirstTenSeconds},
    {22, "RCH_ONDA", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {23, "MACCHI_S750", Wiring::Serial, Comm::Kept, NoTest::AlwaysAsks},
    {24, "SWEDA_MASTER", Wiring::Serial, Comm::Kept, NoTest::AsksFirstTenSeconds},
    {25, "clsEpsonFP", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {26, "clsMicrelec_Edipos_2_0", Wiring::Serial, Comm::Kept, NoTest::AlwaysAsks},
    {27, "CUSTOM_IP", Wiring::None, Comm::KeepsNothing, NoTest::AnswersAtOnce},
    {29, "DITRON_2014", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {30, "EPSON_MATE_WEB", Wiring::None, Comm::None, NoTest::AnswersAtOnce},
    {31, "DITRON_WinECR", Wiring::None, Comm::KeepsNothing, NoTest::AnswersAtOnce},
    {32, "DITRON_REST", Wiring::None, Comm::KeepsNothing, NoTest::AnswersAtOnce},
    {33, "XON_XOFF_RT", Wiring::Serial, Comm::Kept, NoTest::NeverAsks},
    {34, "RCH_PRINTF", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {35, "OLIVETTIELAGESRT", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {36, "OLIVETTIELAGESRT_IP", Wiring::None, Comm::None, NoTest::AnswersAtOnce},
    {39, "DITRON_Streaming", Wiring::None, Comm::KeepsNothing, NoTest::AnswersAtOnce},
    {40, "CUSTOM_RT_RS232", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {41, "RCH_PRINTF_ETH", Wiring::None, Comm::None, NoTest::AnswersAtOnce},
    {43, "OLIVETTIELAGESRT_15", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {44, "OLIVETTIELAGESRT_IP_15", Wiring::None, Comm::None, NoTest::AnswersAtOnce},
    {45, "clsMicrelec_Edipos_LAN", Wiring::None, Comm::None, NoTest::AlwaysAsks},
    {46, "EPSON_RT_RS232", Wiring::Serial, Comm::Kept, NoTest::AnswersAtOnce},
    {47, "clsMicrelec_Edipos_LAN_1_4", Wiring::None, Comm::None, NoTest::AlwaysAsks},
    {49, "clsMicrelec_G100_LAN", Wiring::None, Comm::None, NoTest::AlwaysAsks},
    {50, "Micrelec_G100_RS232", Wiring::Serial, Comm::Kept, NoTest::AlwaysAsks},
    {999, "LINEPRINTER", Wiring::Lent, Comm::Kept, NoTest::NeverAsks},
};

TEST(ModelTable, EverySupportedNumberHasItsClassWiringAndNoTestRule) {
    std::set<std::int32_t> listed;
    for (const ClassRow& c : kClasses) {
        SCOPED_TRACE(c.model);
        listed.insert(c.model);
        const ModelRow* row = findModel(c.model);
        // ASSERT ends the test at a number the registry lacks, because the lines below read
        // through row.
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->supported);
        EXPECT_STREQ(row->caps.className, c.className);
        // capsOf is a second way to the flags: for a supported number it must lead to the class
        // the row itself names, not to BASE as it does for an unsupported one.
        EXPECT_STREQ(capsOf(c.model).className, c.className);
        EXPECT_EQ(row->wiring, c.wiring);
        EXPECT_EQ(row->caps.comm, c.comm);
        EXPECT_EQ(row->caps.noTest, c.noTest);
    }
    // The loop above cannot notice a supported row that kClasses lacks. Gathering the supported
    // numbers from the registry and comparing the two sets covers that direction.
    std::set<std::int32_t> supported;
    int serial = 0, lent = 0, none = 0, rt = 0;
    for (const ModelRow& row : modelRows()) {
        if (!row.supported) continue;
        supported.insert(row.model);
        // Each comparison adds 1 or 0. The wirings are counted per row while the numbers go into a
        // set, so 33 + 2 + 11 = 46 has to agree with the size of the set: a supported number
        // entered twice would raise a count and leave the set at 46.
        serial += row.wiring == Wiring::Serial;
        lent += row.wiring == Wiring::Lent;
        none += row.wiring == Wiring::None;
        rt += row.caps.isRT;
    }
    EXPECT_EQ(supported, listed);
    EXPECT_EQ(supported.size(), 46u);
    EXPECT_EQ(serial, 33);
    EXPECT_EQ(lent, 2);
    EXPECT_EQ(none, 11);
    EXPECT_EQ(rt, 20);
}

// A number can lack a class in two ways: 6 has a row marked unsupported, while 51 has no row and
// findModel gives nullptr. A caller that tests for nullptr alone would take 6 for a usable model.
TEST(ModelTable, UnsupportedNumbersAndTheNoPortSet) {
    for (std::int32_t n : {6, 28, 37, 38, 42, 48}) {
        SCOPED_TRACE(n);
        ASSERT_NE(findModel(n), nullptr);
        EXPECT_FALSE(findModel(n)->supported);
        EXPECT_STREQ(capsOf(n).className, "BASE");
    }
    for (std::int32_t n : {51, 998, 1000, -1, -999}) EXPECT_EQ(findModel(n), nullptr) << n;

    // portModel follows neither from the wiring nor from supported: 39 is Wiring::None in kClasses
    // yet missing from this set, and 48 is unsupported yet in it. The walk therefore takes in the
    // unsupported rows too.
    std::set<std::int32_t> noPort;
    for (const ModelRow& row : modelRows())
        if (!row.portModel) noPort.insert(row.model);
    EXPECT_EQ(noPort, (std::set<std::int32_t>{0, 27, 30, 31, 32, 36, 41, 44, 45, 47, 48, 49, 999}));
}

// The flags are joined with || under EXPECT_FALSE and with && under EXPECT_TRUE, so a single wrong
// flag fails its line. The trace then gives the model number, not which of the joined flags was
// wrong.
TEST(ModelTable, EighteenClassesFollowTheContractExactly) {
    // Supplies the default of consultsSilent, so the comparison below follows that default if it
    // is ever changed.
    const DriverCaps plain{};
    for (std::int32_t m : {1, 5, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 24, 29}) {
        SCOPED_TRACE(m);
        const DriverCaps& c = capsOf(m);
        EXPECT_EQ(c.comm, Comm::Kept);
        EXPECT_FALSE(c.lotteryAnnullaDocumento || c.lotteryInviaAperturaPraticaReso || c.lotteryInviaAperturaScontrino);
        EXPECT_FALSE(c.annullaDocumentoSpeciale || c.inviaAperturaPraticaResoSpeciale);
        EXPECT_FALSE(c.inviaRigaOmaggio || c.scontoPagare || c.stornoAcconto || c.buonoMonouso || c.isRT);
        EXPECT_TRUE(c.annullaDocumento && c.inviaAperturaPraticaReso && c.paperEndResume && c.displayThreeArguments);
        EXPECT_EQ(c.consultsSilent, plain.consultsSilent);
        EXPECT_EQ(c.declaresMatricola, m == 17 || m == 19 || m == 23);
    }
}

TEST(ModelTable, FactoriesPlugOnlyIntoSupportedNumbers) {
    // It captures nothing, so it converts to the DriverFactory that registration takes and that
    // can be compared for equality further down. The test compares factories and builds no driver
    // with them.
    auto factory = [](Context&) -> std::unique_ptr<BASE> { return nullptr; };
    // Kept so that it can be registered again below. Otherwise 34 would be left with a factory
    // that returns a null driver for whatever runs later in the same process. The checks in
    // between are EXPECTs, so the restoring line is reached even when one of them fails.
    const DriverFactory before = driverFactory(34);
    for (std::int32_t n : {6, 48, 51, -1, 1000}) EXPECT_FALSE(registerDriverFactory(n, factory)) << n;
    EXPECT_TRUE(registerDriverFactory(34, factory));
    EXPECT_EQ(driverFactory(34), static_cast<DriverFactory>(factory));
    EXPECT_TRUE(registerDriverFactory(34, before));
    EXPECT_EQ(driverFactory(34), before);
    EXPECT_EQ(driverFactory(6), nullptr);
}

// A listed name tells that the class has such a member, not that the facade's arguments fit it: 4
// lists Display, although its Display does not take the facade's three arguments.
TEST(ModelTable, MemberNamesAsATypeReaderWouldList) {
    struct Case {
        std::int32_t model;
        const char* name;
        // The CommObj cases separate two values of Comm: 27 is Comm::KeepsNothing and still lists
        // the name, 30 is Comm::None and does not.
        bool offered;
    };
    const Case cases[] = {
        {34, "IsRT", true},
        {34, "isrt", true},  // any letter case
        {1, "IsRT", false},
        {49, "IsRT", false},
        {25, "PaperEndResume", false},
        {1, "paperendresume", true},
        {2, "AnnullaDocumento", true},  // declared, with other parameters
        {3, "AnnullaDocumento", false},
        {999, "InviaAperturaPraticaReso", false},
        {46, "InviaAperturaPraticaResoSpeciale", true},
        {46, "AnnullaDocumentoSpeciale", true},
        {40, "AnnullaDocumentoSpeciale", false},
        {33, "BuonoMonouso", false},
        {33, "StornoAcconto", true},
        {30, "CommObj", false},
        {27, "CommObj", true},
        {17, "Matricola", true},
        {1, "Matricola", false},
        {1, "f_silent", true},
        {1, "Display", true},
        {4, "Display", true},
        {1, "TimeoutScaduto", false},
        {1, "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offersMember(capsOf(c.model), c.name), c.offered) << c.model << " " << c.name;
}

// What the check refuses before anything of a receipt is sent comes from these columns:
// the classes without a gift line, those that refuse a surcharge or a subtotal discount of
// some kind, those whose void or return by numbers answers 300, and those that take the
// receipt's lottery code without sending it.
TEST(ModelTable, ClassesThatLackWhatTheCustomerPaysOrGets) {
    std::set<std::int32_t> noGift, dropsLottery;
    std::map<std::string, std::set<std::int32_t>> lacking;
    for (const ModelRow& r : modelRows()) {
        if (!r.supported) continue;
        const DriverCaps& c = r.caps;
        if (!c.inviaRigaOmaggio) noGift.insert(r.model);
        const std::pair<const char*, bool> offered[] = {
            {"% surcharge on a line", c.surchargePercentOnLine},
            {"amount surcharge on a line", c.surchargeAmountOnLine},
            {"% surcharge on the subtotal", c.surchargePercentOnSubtotal},
            {"amount surcharge on the subtotal", c.surchargeAmountOnSubtotal},
            {"% discount on the subtotal", c.discountPercentOnSubtotal},
            {"amount discount on the subtotal", c.discountAmountOnSubtotal},
            {"void by numbers", c.voidsByNumbers},
            {"return by numbers", c.returnsByNumbers},
        };
        // The key is created by the first class that lacks the thing. Something that every
        // supported class offers leaves no key at all, so expected must then have no entry for it
        // rather than an empty set.
        for (const auto& [what, yes] : offered)
            if (!yes) lacking[what].insert(r.model);
        // An RT class gets into this set in either of two ways: it has no opening with a lottery
        // code, as 20, 32 and 39, or it has one but does not use the code, as 35 and 36.
        if (c.isRT && !(c.lotteryInviaAperturaScontrino && c.usesReceiptLottery)) dropsLottery.insert(r.model);
    }
    EXPECT_EQ(noGift, (std::set<std::int32_t>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                              22, 23, 24, 25, 29, 32, 35, 36, 39, 999}));
    const std::set<std::int32_t> noRtWithout = {1, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 21, 23, 24, 25, 29};
    std::set<std::int32_t> noVoid = noRtWithout;
    // 16 takes a return by numbers but not a void by numbers, so the two sets differ by this one
    // model.
    noVoid.insert(16);
    const std::map<std::string, std::set<std::int32_t>> expected = {
        {"% surcharge on a line", {26, 45, 47, 49}},
        {"amount surcharge on a line", {5, 7, 8, 14, 23, 26, 45, 47, 49}},
        {"% surcharge on the subtotal", {12, 13, 26, 45, 47, 49}},
        {"amount surcharge on the subtotal", {5, 7, 8, 12, 13, 14, 23, 26, 30, 45, 47, 49}},
        {"% discount on the subtotal", {13}},
        {"amount discount on the subtotal", {13}},
        {"void by numbers", noVoid},
        {"return by numbers", noRtWithout},
    };
    EXPECT_EQ(lacking, expected);
    EXPECT_EQ(dropsLottery, (std::set<std::int32_t>{20, 32, 35, 36, 39}));
}

}  // namespace
}  // namespace q2
