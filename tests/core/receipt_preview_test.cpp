/*
 * Drives the receipt preview through printing, hiding and unloading, and compares its lines with
 * exact expected text, padding included. Settings are written before StampaIntestazione, which
 * lays out the logo, the header rows and, except for reports, a title; StampaRiga then appends
 * body lines. Repeated preview() calls within a test reach the same form, so content and
 * visibility carry over from one step to the next. What was shown is also checked in a transcript
 * file.
 */
#include "core/receipt_preview.h"

#include <gtest/gtest.h>

#include "core/context.h"
#include "support/test_context.h"

namespace q2 {
namespace {

std::vector<std::string> plainLines(const ReceiptPreview& p) {
    std::vector<std::string> out;
    for (const PreviewLine& l : p.lines()) out.push_back(l.plainText());
    return out;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

const std::string kLogoLine = blanks(13) + "[LOGO]";

class PreviewTest : public ::testing::Test {
protected:
    test::TestContext t;
    ReceiptPreview& preview() { return frmScontrinoDemo(t.ctx); }
    void header(int n, const std::string& text) {
        t.settings.saveSetting(kExecutableApp, "Intestazione", "Riga" + std::to_string(n), text);
    }
    // A missing file reads as an empty string, so a test can assert that nothing was recorded
    // without creating the file first.
    std::string transcript() const {
        return t.tmp.exists("prog/ANTEPRIMA.TXT") ? t.tmp.read("prog/ANTEPRIMA.TXT") : std::string();
    }
};

TEST_F(PreviewTest, DefaultHeaderUnderTheLogoThenTitle) {
    preview().StampaIntestazione(0);
    EXPECT_EQ(plainLines(preview()),
              (std::vector<std::string>{kLogoLine, blanks(20) + "Quenk SRL", blanks(18) + "Demo Quilmera2", "",
                                        " FAC-SIMILE DOC. DI VENDITA", "", ""}));
    EXPECT_TRUE(preview().visible());
    EXPECT_TRUE(preview().readOnly());
    // Header lines at 9 points, the title at 12.
    EXPECT_EQ(preview().lines()[1].runs[0].points, 9);
    EXPECT_EQ(preview().lines()[4].runs[0].points, 12);
    // Run 0 of this line is the padding, so the logo is run 1; plainText() renders it as [LOGO].
    EXPECT_TRUE(preview().lines()[0].runs[1].logo);
}

TEST_F(PreviewTest, HeaderVariants) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> rows;
        std::int32_t kind;
        bool rt;
        std::vector<std::string> expected;
    };
    const std::string thirtyOne = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    // Expected padding matches centring in 50 columns with halves rounded to even: 9 characters
    // give 20.5, so 20 blanks, while ABC gives 23.5, so 24. The 31-character row is cut first,
    // then padded by (50 - 30) / 2 = 10. Rows left out keep their defaults, which is why a case
    // must store an empty string to drop one.
    const Case cases[] = {
        {"empty first line: the next one continues after the logo",
         {{1, ""}, {2, "ABC"}}, 2, true,
         {kLogoLine + blanks(24) + "ABC", "", "     FAC-SIMILE ANNULLAMENTO", "", ""}},
        {"a sixth line leaves an empty line before the title",
         {{6, "FINE"}}, 1, true,
         {kLogoLine, blanks(20) + "Quenk SRL", blanks(18) + "Demo Quilmera2", blanks(23) + "FINE", "", "",
          "        FAC-SIMILE RESO", "", ""}},
        {"reports have no title", {}, 3, true,
         {kLogoLine, blanks(20) + "Quenk SRL", blanks(18) + "Demo Quilmera2", ""}},
        {"long lines are cut to 30 characters", {{1, thirtyOne}, {2, ""}}, 0, false,
         {kLogoLine, blanks(10) + thirtyOne.substr(0, 30), "", "    FAC-SIMILE SCONTRINO", "", ""}},
    };
    for (const Case& c : cases) {
        // A fresh context per case keeps stored rows and printed lines from leaking into the next
        // one.
        test::TestContext local;
        for (const auto& [n, text] : c.rows)
            local.settings.saveSetting(kExecutableApp, "Intestazione", "Riga" + std::to_string(n), text);
        local.ctx.fModoRT = c.rt;
        ReceiptPreview& p = frmScontrinoDemo(local.ctx);
        p.StampaIntestazione(c.kind);
        EXPECT_EQ(plainLines(p), c.expected) << c.name;
    }
}

TEST_F(PreviewTest, LinesCarryOneLeadingBlankAndTheirWeight) {
    preview().StampaIntestazione(3);
    preview().StampaRiga("", false);
    preview().StampaRiga("  ------ NON FISCALE ------", true);
    preview().StampaRiga("x", false);
    const auto& lines = preview().lines();
    // The report header leaves 4 lines, the last one empty and still open. The first StampaRiga
    // fills it at index 3, and each call opens a new one, giving 4 + 3 = 7.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3].plainText(), " ");
    EXPECT_EQ(lines[4].plainText(), "   ------ NON FISCALE ------");
    EXPECT_TRUE(lines[4].runs[0].bold);
    EXPECT_FALSE(lines[5].runs[0].bold);
}

TEST_F(PreviewTest, TranscriptHoldsWhatWasShownWithASeparatorBetweenDocuments) {
    // Lines written while the window was never opened stay in the hidden box.
    preview().StampaRiga("nascosta", false);
    EXPECT_EQ(transcript(), "");

    preview().StampaIntestazione(3);
    preview().StampaRiga("uno", false);
    preview().Hide();
    preview().StampaRiga("dopo", false);
    preview().StampaIntestazione(3);
    preview().StampaRiga("due", false);

    const std::string head = kLogoLine + "\r\n" + blanks(20) + "Quenk SRL\r\n" + blanks(18) + "Demo Quilmera2\r\n";
    // Neither nascosta nor dopo appears, since both were written while the form was hidden. The
    // separator comes only before the second document.
    EXPECT_EQ(transcript(), head + " uno\r\n" + TranscriptScreen::kSeparator + "\r\n" + head + " due\r\n");
}

TEST_F(PreviewTest, UnloadThrowsTheContentAwayAndRestoresTheLogo) {
    preview().StampaIntestazione(0);
    // Blanking the logo first proves that the 90 by 83 size below comes from reloading, not from a
    // leftover value.
    preview().picLogo = Bitmap{};
    preview().Unload();
    EXPECT_FALSE(preview().visible());
    EXPECT_EQ(preview().lines().size(), 1u);
    EXPECT_EQ(preview().picLogo.width, 90);
    EXPECT_EQ(preview().picLogo.height, 83);
}

}  // namespace
}  // namespace q2
