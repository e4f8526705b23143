/*
 * Tests the dialog for the departments' VAT rates through its presenter, with no window. Rates
 * travel from the settings store through Form_Load into the boxes, are edited by Text1_Change and
 * Text1_LostFocus, and return to the store with cmdOK_Click. The boxes show a comma and two
 * decimals, while the store gets a dot, so the tests compare both forms.
 */
#include "ui/config/aliquote_presenter.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/test_context.h"

namespace q2::config_ui {
namespace {

class AliquoteTest : public ::testing::Test {
protected:
    std::string memorizzata(int i) {
        // The default "<assente>" tells a key that was never written from one stored empty.
        return t.settings.getSetting("quilmera2", "OLIVETTIELA16", "IvaAli" + std::to_string(i), "<assente>");
    }
    void memorizza(int i, const std::string& valore) {
        t.settings.saveSetting("quilmera2", "OLIVETTIELA16", "IvaAli" + std::to_string(i), valore);
    }

    // Declared before `p`, which is built on its Context.
    test::TestContext t;
    AliquotePresenter p{t.ctx};
};

TEST_F(AliquoteTest, TheDialogsTexts) {
    const StatoAliquote& s = p.stato();
    EXPECT_EQ(s.titolo, " Definizione reparti/aliquote IVA");
    EXPECT_EQ(s.etichette[0], "Reparto 1   aliquota IVA:");
    EXPECT_EQ(s.etichette[7], "Reparto 8   aliquota IVA:");
    EXPECT_EQ(s.conferma, "conferma");
    EXPECT_EQ(s.annulla, "annulla");
}

TEST_F(AliquoteTest, OpeningShowsTheStoredRatesWithTwoDecimals) {
    memorizza(0, "22.5");
    memorizza(1, "10,00");
    memorizza(2, "4");
    memorizza(3, "abc");
    memorizza(4, "-1.005");
    memorizza(5, "7.5%");
    p.Form_Load();
    // Loading is lenient: "7.5%" gives its leading number, "abc" gives zero, and so do the last
    // two keys, which were never stored. "-1.005" shows as "-1,01", the half rounded away from
    // zero.
    const std::array<std::string, kReparti> attesi = {"22,50", "10,00", "4,00", "0,00",
                                                       "-1,01", "7,50",  "0,00", "0,00"};
    EXPECT_EQ(p.stato().testi, attesi);
    EXPECT_TRUE(p.stato().visible);
}

TEST_F(AliquoteTest, LeavingABoxFormatsANumberAndRefusesAnythingElse) {
    struct Caso {
        const char* scritto;
        bool accettato;
        const char* mostrato;
    };
    // Stricter than loading: "22%" is refused here though "7.5%" was read above. An accepted text
    // is rewritten with two decimals ("+4,125" becomes "4,13"), a refused one stays as typed.
    const Caso casi[] = {
        {"10,5", true, "10,50"},    {"10.5", true, "10,50"},  {" 22 ", true, "22,00"},  {"-4", true, "-4,00"},
        {"+4,125", true, "4,13"},   {".5", true, "0,50"},     {"7.", true, "7,00"},     {"abc", false, "abc"},
        {"1,2,3", false, "1,2,3"},  {"", false, ""},          {"1 2", false, "1 2"},    {"-", false, "-"},
        {"1e3", false, "1e3"},      {"22%", false, "22%"},
    };
    p.Form_Load();
    for (const Caso& c : casi) {
        p.Text1_Change(3, c.scritto);
        // The answer has to be queued before the box is left, since the message comes up during
        // Text1_LostFocus.
        if (!c.accettato) t.ui.expect("Sono ammessi solo valori numerici", IDOK, "aliquote.not-numeric");
        EXPECT_EQ(p.Text1_LostFocus(3), c.accettato) << c.scritto;
        EXPECT_TRUE(t.ui.allAnswered()) << c.scritto;
        EXPECT_EQ(p.stato().testi[3], c.mostrato) << c.scritto;
    }
}

TEST_F(AliquoteTest, ConfermaStoresTheBoxesWithADotAndNoBlanks) {
    memorizza(7, "5");
    p.Form_Load();
    p.Text1_Change(0, "22,00");
    p.Text1_Change(1, " 10,5 ");
    p.Text1_Change(2, "abc");  // confirmed while still in its box: stored as it is
    EXPECT_TRUE(p.cmdOK_Click());
    EXPECT_FALSE(p.stato().visible);
    // Boxes are stored as they stand, so " 10,5 " loses its blanks but gains no second decimal,
    // Text1_LostFocus not having run. The untouched ones were formatted by Form_Load, hence "0.00"
    // and, from the stored "5", "5.00".
    const std::array<std::string, kReparti> attesi = {"22.00", "10.5", "abc", "0.00", "0.00", "0.00", "0.00", "5.00"};
    for (int i = 0; i < kReparti; ++i) EXPECT_EQ(memorizzata(i), attesi[static_cast<std::size_t>(i)]) << i;
    EXPECT_TRUE(t.ui.shown.empty());

    // A second presenter has just the store to read from, so this checks what was saved and not
    // what the first one still holds.
    AliquotePresenter riaperto(t.ctx);
    riaperto.Form_Load();
    EXPECT_EQ(riaperto.stato().testi[0], "22,00");
    EXPECT_EQ(riaperto.stato().testi[2], "0,00") << "the driver reads no number there either";
}

TEST_F(AliquoteTest, AnnullaStoresNothing) {
    memorizza(0, "22.00");
    p.Form_Load();
    p.Text1_Change(0, "4");
    p.cmdAnnulla_Click();
    EXPECT_FALSE(p.stato().visible);
    EXPECT_EQ(memorizzata(0), "22.00");
    // Opening and cancelling must not write the zeros shown for absent keys.
    EXPECT_EQ(memorizzata(1), "<assente>");
    AliquotePresenter riaperto(t.ctx);
    riaperto.Form_Load();
    EXPECT_EQ(riaperto.stato().testi[0], "22,00");
}

TEST_F(AliquoteTest, AStoreThatRefusesKeepsTheDialogOpen) {
    std::filesystem::create_directories(t.tmp.file("config"));
    // A plain file now stands at this path in the store's folder, which makes the save fail.
    t.tmp.write("config/quilmera2", "");
    p.Form_Load();
    t.ui.expect("", IDOK, "aliquote.save-failed");
    EXPECT_FALSE(p.cmdOK_Click());
    EXPECT_TRUE(t.ui.allAnswered());
    EXPECT_EQ(t.ui.shown.back().text.rfind("ERRORE ", 0), 0u);
    EXPECT_NE(t.ui.shown.back().text.find(" salvando le aliquote IVA"), std::string::npos);
    EXPECT_TRUE(p.stato().visible);
}

TEST(ValoreNumerico, DigitsSignAndOneSeparator) {
    // Blanks may surround the number but not split it, and at least one digit is needed: ",5" and
    // "5." pass, "." does not.
    for (const char* si : {"1", " 1 ", "-1", "+1", "1,5", "1.5", ",5", "5.", "007"})
        EXPECT_TRUE(ValoreNumerico(si)) << si;
    for (const char* no : {"", " ", "-", ".", "1,5.2", "1.5.2", "- 1", "1-", "a1", "1a", "1 2", "1e2"})
        EXPECT_FALSE(ValoreNumerico(no)) << no;
}

}  // namespace
}  // namespace q2::config_ui
