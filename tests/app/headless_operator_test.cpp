// The headless front end's input box: asked on the terminal when there is one, answered as
// cancelled when nobody is there; either way the question and its answer reach the log.
#include "app/headless.h"

#include <sstream>
#include <streambuf>
#include <string>

#include <gtest/gtest.h>

#include "platform/cp1252.h"
#include "support/test_context.h"

namespace q2 {
namespace {

using test::TestContext;

InputBoxRequest serialQuestion(std::string defaultText = {}) {
    InputBoxRequest r;
    r.id = "test.serial";
    r.prompt = "Inserire la matricola del registratore di cassa";
    r.defaultText = std::move(defaultText);
    return r;
}

TEST(HeadlessInputBox, OnATerminalTheLineTypedIsTheAnswer) {
    struct Case {
        const char* name;
        std::string typed;        // what the terminal gives, UTF-8
        std::string defaultText;  // CP1252
        bool ok;
        std::string answer;       // CP1252
        std::string logged;       // what follows "->" in the log
    } cases[] = {
        {"typed", "ab123\n", "", true, "ab123", "\"ab123\""},
        {"line end of a serial terminal", "AB123\r\n", "", true, "AB123", "\"AB123\""},
        {"accented, back to CP1252", "città\n", "", true, cp("città"), cp("\"città\"")},
        {"empty line keeps the default", "\n", "25IAT1", true, "25IAT1", "\"25IAT1\""},
        {"empty line, no default", "\n", "", true, "", "\"\""},
        {"end of input cancels", "", "25IAT1", false, "", "Annulla"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestContext t;
        std::istringstream in(c.typed);
        std::ostringstream out;
        HeadlessOperator op(true, in, out);
        op.attach(t.ctx);
        std::string answer = "stale";
        EXPECT_EQ(op.inputBox(serialQuestion(c.defaultText), answer), c.ok);
        EXPECT_EQ(answer, c.answer);
        EXPECT_NE(out.str().find("[Quilmera2] Inserire la matricola del registratore di cassa\n"), std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find("  -> " + toUtf8(c.logged) + "\n"), std::string::npos) << out.str();
        EXPECT_NE(t.logText().find("Finestra [test.serial]: Inserire la matricola del registratore di cassa -> " +
                                   c.logged + "\r\n"),
                  std::string::npos)
            << t.logText();
    }
}

TEST(HeadlessInputBox, TheDefaultTextIsOfferedOnTheTerminal) {
    std::istringstream in("\n");
    std::ostringstream out;
    HeadlessOperator op(true, in, out);
    std::string answer;
    EXPECT_TRUE(op.inputBox(serialQuestion(cp("25IATÈ")), answer));
    EXPECT_NE(out.str().find("risposta [25IATÈ] (Ctrl+D annulla)? "), std::string::npos) << out.str();
}

TEST(HeadlessInputBox, WithoutATerminalItIsCancelledAndReadsNothing) {
    TestContext t;
    std::istringstream in("ab123\n");
    std::ostringstream out;
    HeadlessOperator op(false, in, out);
    op.attach(t.ctx);
    std::string answer = "stale";
    EXPECT_FALSE(op.inputBox(serialQuestion("25IAT1"), answer));
    EXPECT_EQ(answer, "");
    std::string left;
    EXPECT_TRUE(std::getline(in, left));
    EXPECT_EQ(left, "ab123");
    EXPECT_EQ(out.str(), "[Quilmera2] Inserire la matricola del registratore di cassa\n  -> Annulla\n");
    EXPECT_NE(t.logText().find("Finestra [test.serial]: Inserire la matricola del registratore di cassa -> Annulla "
                               "(risposta automatica)\r\n"),
              std::string::npos)
        << t.logText();
}

// A terminal whose first read is cut short, as a stop signal cuts it, and that then gives
// what was typed.
class InterruptedOnce : public std::streambuf {
public:
    explicit InterruptedOnce(std::string typed) : typed_(std::move(typed)) {}

protected:
    int_type underflow() override {
        if (!interrupted_) {
            interrupted_ = true;
            return traits_type::eof();
        }
        if (pos_ >= typed_.size()) return traits_type::eof();
        setg(typed_.data() + pos_, typed_.data() + pos_, typed_.data() + typed_.size());
        pos_ = typed_.size();
        return traits_type::to_int_type(*gptr());
    }

private:
    std::string typed_;
    std::size_t pos_ = 0;
    bool interrupted_ = false;
};

// Ctrl+C at a question: the stop never answers it the way a person would. The receipt stays
// as it is, the stop reaches the server, and the next question is asked on the terminal.
TEST(HeadlessMessageBox, AStopAtAQuestionLeavesTheReceiptAndTheNextQuestionIsStillAsked) {
    struct Case {
        const char* id;
        Buttons buttons;
        int answer;
    } cases[] = {
        {"poll.cancel-receipt", Buttons::YesNo, IDNO},
        {"startup.pending-receipt", Buttons::YesNo, IDNO},
        {"poll.continue-pending", Buttons::YesNoCancel, IDYES},
        {"poll.continue", Buttons::YesNo, IDYES},
        {"error.ask", Buttons::AbortRetryIgnore, IDABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TestContext t;
        InterruptedOnce terminal("s\n");
        std::istream in(&terminal);
        std::ostringstream out;
        HeadlessOperator op(true, in, out);
        op.attach(t.ctx);
        int stops = 0;
        op.setStopCheck([&] { return ++stops == 1; });
        bool kept = false;
        op.setKeepCopy([&] { kept = true; });
        const MessageBoxRequest question{c.id, "Domanda", "Quilmera2", c.buttons, Icon::Question, false};
        EXPECT_EQ(op.messageBox(question), c.answer);
        EXPECT_EQ(stops, 1);
        EXPECT_FALSE(kept);
        EXPECT_NE(out.str().find(" (arresto richiesto)\n"), std::string::npos) << out.str();
        EXPECT_NE(t.logText().find("Finestra [" + std::string(c.id) + "]: Domanda -> "), std::string::npos);
        EXPECT_NE(t.logText().find(" (arresto richiesto)\r\n"), std::string::npos) << t.logText();

        const MessageBoxRequest next{"poll.continue", "Proseguo?", "Quilmera2", Buttons::YesNo, Icon::Question, false};
        EXPECT_EQ(op.messageBox(next), IDYES);
        EXPECT_NE(out.str().find("[Quilmera2] Proseguo?\n  (s)i / (n)o? "), std::string::npos) << out.str();
    }
}

// End of input (Ctrl+D, a terminal gone) at a question is nobody's answer: the question and
// every later one are answered as without a terminal, the receipt kept as its ".err" copy
// before a cancel; the terminal and the log say so once.
TEST(HeadlessMessageBox, EndOfInputAnswersThisAndEveryLaterQuestionAsWithoutATerminal) {
    const std::string notice =
        "Fine dell'input dal terminale: questa e le domande seguenti ricevono la risposta automatica, come senza "
        "terminale";
    struct Case {
        const char* id;
        Buttons buttons;
        int answer;
        bool kept;
    } cases[] = {
        {"poll.cancel-receipt", Buttons::YesNo, IDYES, true},
        // The server keeps a cancelled pending receipt's copy itself, whoever answered.
        {"startup.pending-receipt", Buttons::YesNo, IDYES, false},
        {"poll.continue-pending", Buttons::YesNoCancel, IDYES, false},
        {"error.ask", Buttons::AbortRetryIgnore, IDABORT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TestContext t;
        std::istringstream in("");
        std::ostringstream out;
        HeadlessOperator op(true, in, out);
        op.attach(t.ctx);
        op.setStopCheck([] { return false; });
        int kept = 0;
        op.setKeepCopy([&] { ++kept; });
        const MessageBoxRequest question{c.id, "Domanda", "Quilmera2", c.buttons, Icon::Question, false};
        EXPECT_TRUE(op.operatorPresent());
        EXPECT_EQ(op.messageBox(question), c.answer);
        EXPECT_EQ(kept, c.kept ? 1 : 0);
        EXPECT_FALSE(op.operatorPresent()) << "nobody answers from here on";
        EXPECT_NE(t.logText().find("Finestra [" + std::string(c.id) + "]: Domanda -> " +
                                   (c.answer == IDYES ? "Si" : "Interrompi") + " (risposta automatica)\r\n"),
                  std::string::npos)
            << t.logText();

        // The next receipt's question is not asked on the terminal any more.
        in.clear();
        in.str("n\n");
        const MessageBoxRequest next{"poll.cancel-receipt", "Ancora", "Quilmera2", Buttons::YesNo, Icon::Question,
                                     false};
        const std::size_t before = out.str().size();
        EXPECT_EQ(op.messageBox(next), IDYES);
        EXPECT_EQ(kept, c.kept ? 2 : 1);
        EXPECT_EQ(out.str().substr(before), "[Quilmera2] Ancora\n  -> Si (risposta automatica)\n");
        std::string left;
        EXPECT_TRUE(std::getline(in, left)) << "nothing more read from the terminal";
        std::string answer = "stale";
        EXPECT_FALSE(op.inputBox(serialQuestion("25IAT1"), answer));

        const auto count = [](const std::string& text, const std::string& what) {
            int n = 0;
            for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count(out.str(), notice + "\n"), 1) << out.str();
        EXPECT_EQ(count(t.logText(), notice + "\r\n"), 1) << t.logText();
    }
}

// Someone is at the server while questions are asked on its terminal; without a terminal,
// or once its input has ended, nobody is, and the server acts without waiting for anyone.
TEST(HeadlessOperator, SomeoneIsThereOnlyWhileTheTerminalAsks) {
    TestContext t;
    std::istringstream none;
    std::ostringstream out;
    HeadlessOperator withoutTerminal(false, none, out);
    EXPECT_FALSE(withoutTerminal.operatorPresent());

    std::istringstream typed("s\n");
    HeadlessOperator onTerminal(true, typed, out);
    onTerminal.attach(t.ctx);
    EXPECT_TRUE(onTerminal.operatorPresent());
    MessageBoxRequest box;
    box.id = "test.question";
    box.text = "Domanda?";
    box.buttons = Buttons::YesNo;
    EXPECT_EQ(onTerminal.messageBox(box), IDYES);
    EXPECT_TRUE(onTerminal.operatorPresent());
    onTerminal.messageBox(box);  // the input ends here
    EXPECT_FALSE(onTerminal.operatorPresent());
}

}  // namespace
}  // namespace q2
