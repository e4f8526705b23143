// The operator's boxes on the desktop: buttons, answers, texts, the input box and the
// manual-closure window.
#include "app/qt_operator.h"

#include <string>
#include <vector>

#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/qt_main_window.h"
#include "platform/cp1252.h"
#include "ui/qt_test_app.h"

namespace q2 {
namespace {

using test::activeModal;
using test::onNextTurn;
using test::qtApp;

// Labels are compared with their "&" shortcut mark, so "&No" matches and "No" does not. Null means
// there is no such button.
QAbstractButton* buttonLabelled(QMessageBox& box, const QString& label) {
    for (QAbstractButton* b : box.buttons())
        if (b->text() == label) return b;
    return nullptr;
}

class QtOperatorTest : public ::testing::Test {
protected:
    // QMessageBox and the other widgets need the application object before they are created.
    void SetUp() override { qtApp(); }
    QtOperator op;
};

TEST_F(QtOperatorTest, EveryButtonOfEveryKindGivesItsAnswer) {
    struct Button {
        const char* label;  // UTF-8
        int answer;
    };
    struct Case {
        // Each expected button gets a box of its own, since one click ends the box. Two buttons
        // thus mean two passes.
        Buttons buttons;
        std::vector<Button> expected;  // the first is the default button
    } cases[] = {
        {Buttons::Ok, {{"OK", IDOK}}},
        {Buttons::OkCancel, {{"OK", IDOK}, {"Annulla", IDCANCEL}}},
        {Buttons::AbortRetryIgnore, {{"&Interrompi", IDABORT}, {"&Riprova", IDRETRY}, {"&Ignora", IDIGNORE}}},
        {Buttons::YesNoCancel, {{"&Sì", IDYES}, {"&No", IDNO}, {"Annulla", IDCANCEL}}},
        {Buttons::YesNo, {{"&Sì", IDYES}, {"&No", IDNO}}},
        {Buttons::RetryCancel, {{"&Riprova", IDRETRY}, {"Annulla", IDCANCEL}}},
    };
    for (const Case& c : cases) {
        for (const Button& pressed : c.expected) {
            SCOPED_TRACE(pressed.label);
            QStringList labels;
            QString defaultLabel;
            // The box lives only as long as messageBox runs, so its labels and default button are
            // copied out before the click.
            onNextTurn([&] {
                QMessageBox* box = activeModal<QMessageBox>();
                ASSERT_NE(box, nullptr);
                for (QAbstractButton* b : box->buttons()) labels << b->text();
                defaultLabel = box->defaultButton() ? box->defaultButton()->text() : QString();
                QAbstractButton* b = buttonLabelled(*box, QString::fromUtf8(pressed.label));
                ASSERT_NE(b, nullptr);
                b->click();
            });
            EXPECT_EQ(op.messageBox({"test.buttons", "Domanda", "Quilmera2", c.buttons, Icon::Question, false}),
                      pressed.answer);
            // The number of buttons is enough here: the passes find each expected label in turn,
            // so an equal count rules out an extra button.
            EXPECT_EQ(labels.size(), static_cast<qsizetype>(c.expected.size()));
            EXPECT_EQ(defaultLabel, QString::fromUtf8(c.expected.front().label));
        }
    }
}

TEST_F(QtOperatorTest, TextsCaptionIconAndModalityAreThoseAsked) {
    // System modality is varied from row to row so that its effect is seen apart from that of the
    // icon.
    struct Case {
        Icon icon;
        QMessageBox::Icon shown;
        bool systemModal;
    } cases[] = {
        {Icon::None, QMessageBox::NoIcon, true},
        {Icon::Question, QMessageBox::Question, false},
        {Icon::Critical, QMessageBox::Critical, false},
        {Icon::Exclamation, QMessageBox::Warning, true},
        {Icon::Information, QMessageBox::Information, false},
    };
    for (const Case& c : cases) {
        QString text, title;
        QMessageBox::Icon icon{};
        bool onTop = false;
        Qt::WindowModality modality{};
        onNextTurn([&] {
            QMessageBox* box = activeModal<QMessageBox>();
            ASSERT_NE(box, nullptr);
            text = box->text();
            title = box->windowTitle();
            icon = box->icon();
            // A system modal request shows as a window that stays on top. The Qt modality is the
            // application's in both cases.
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            modality = box->windowModality();
            box->defaultButton()->click();
        });
        // Text and caption go in as code page 1252 and must come out as Unicode, with CR LF
        // reduced to LF.
        op.messageBox({"test.texts", cp("Il programma è già attivo\r\nseconda riga"), cp("Quilmera2 è qui"),
                       Buttons::Ok, c.icon, c.systemModal});
        EXPECT_EQ(text, QString::fromUtf8("Il programma è già attivo\nseconda riga"));
        EXPECT_EQ(title, QString::fromUtf8("Quilmera2 è qui"));
        EXPECT_EQ(icon, c.shown);
        EXPECT_EQ(onTop, c.systemModal);
        EXPECT_EQ(modality, Qt::ApplicationModal);
    }
}

TEST_F(QtOperatorTest, EscapeAndEnterActOnlyWhereTheButtonsAllow) {
    struct Case {
        Buttons buttons;
        // 0 asks for no particular default, and Enter then gives the first button, such as IDYES
        // for YesNo.
        int defaultAnswer;
        int onEscape;  // 0: Escape leaves the box open
        int onEnter;
    } cases[] = {
        {Buttons::YesNo, 0, 0, IDYES},
        {Buttons::AbortRetryIgnore, 0, 0, IDABORT},
        {Buttons::YesNo, IDNO, 0, IDNO},
        {Buttons::YesNoCancel, 0, IDCANCEL, IDYES},
        {Buttons::OkCancel, 0, IDCANCEL, IDOK},
        {Buttons::Ok, 0, IDOK, IDOK},
        {Buttons::RetryCancel, IDCANCEL, IDCANCEL, IDCANCEL},
    };
    for (const Case& c : cases) {
        for (int key : {int(Qt::Key_Escape), int(Qt::Key_Return)}) {
            bool stillOpen = false;
            onNextTurn([&] {
                QMessageBox* box = activeModal<QMessageBox>();
                ASSERT_NE(box, nullptr);
                QTest::keyClick(box, static_cast<Qt::Key>(key));
                // The pointer is compared and not followed unless the box is still the modal
                // window, as the key may have ended it.
                if (activeModal<QMessageBox>() == box) {
                    stillOpen = true;
                    box->close();  // refused as well when Escape is
                    // Enter must end a box that refused Escape, otherwise messageBox would never
                    // return.
                    QTest::keyClick(box, Qt::Key_Return);
                }
            });
            MessageBoxRequest request{"test.keys", "Domanda", "Quilmera2", c.buttons, Icon::Question, false};
            request.defaultAnswer = c.defaultAnswer;
            const int answer = op.messageBox(request);
            // For YesNo with IDNO as default, Escape and close are both refused and the Enter that
            // follows answers IDNO. The answer is therefore compared with onEnter, although the
            // key under test was Escape.
            if (key == Qt::Key_Escape && c.onEscape == 0) {
                EXPECT_TRUE(stillOpen);
                EXPECT_EQ(answer, c.onEnter);
            } else {
                EXPECT_FALSE(stillOpen);
                EXPECT_EQ(answer, key == Qt::Key_Escape ? c.onEscape : c.onEnter);
            }
        }
    }
}

TEST_F(QtOperatorTest, ABoxEndedWithoutAnAnswerGivesUp) {
    struct Case {
        Buttons buttons;
        int answer;
    } cases[] = {
        {Buttons::Ok, IDOK},         {Buttons::OkCancel, IDCANCEL}, {Buttons::AbortRetryIgnore, IDABORT},
        {Buttons::YesNoCancel, IDNO}, {Buttons::YesNo, IDNO},        {Buttons::RetryCancel, IDCANCEL},
    };
    for (const Case& c : cases) {
        // done(0) ends the box with no button clicked. The answer is then the one that gives up:
        // IDNO for YesNoCancel, even though it has a Cancel button, and IDOK where OK is the one
        // choice.
        onNextTurn([] { activeModal<QMessageBox>()->done(0); });
        EXPECT_EQ(op.messageBox({"test.ended", "Domanda", "Quilmera2", c.buttons, Icon::None, true}), c.answer);
    }
}

TEST_F(QtOperatorTest, TheManualClosureRequestIsAWindowOfItsOwnClosedByItsOneButton) {
    const std::string text = "Effettuare la chiusura fiscale manuale direttamente su Registratore di Cassa";
    // 0 stands for a click on the button; the other two values are the key to press.
    for (int how : {0, int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        QString label, caption, button;
        bool wraps = false, bold = false, closed = false;
        QColor colour;
        QSize size;
        onNextTurn([&] {
            // Looked up by its own type, which proves that no ordinary message box was used.
            auto* window = activeModal<ManualClosureWindow>();
            ASSERT_NE(window, nullptr);
            label = window->label()->text();
            wraps = window->label()->wordWrap();
            bold = window->label()->font().bold();
            colour = window->label()->palette().color(QPalette::WindowText);
            caption = window->windowTitle();
            button = window->exitButton()->text();
            size = window->size();
            if (how == 0)
                window->exitButton()->click();
            else
                QTest::keyClick(window, static_cast<Qt::Key>(how));
            // Read inside the action, straight after the click or key, so it shows that this input
            // closed the window.
            closed = !window->isVisible();
        });
        MessageBoxRequest request;
        // The id selects this window. No caption or buttons are set on the request, yet the window
        // must show "Quilmera2" and "esci".
        request.id = QtOperator::kManualClosureId;
        request.text = text;
        EXPECT_EQ(op.messageBox(request), IDOK);
        EXPECT_TRUE(closed);
        EXPECT_EQ(label, QString::fromStdString(text));
        EXPECT_EQ(caption, "Quilmera2");
        EXPECT_EQ(button, "esci");
        EXPECT_TRUE(wraps);
        EXPECT_TRUE(bold);
        EXPECT_EQ(colour, QColor(0, 0, 0x80));
        // At 15 twips to the pixel, 4680 / 15 = 312 and 3090 / 15 = 206.
        EXPECT_EQ(size, QSize(312, 206));  // 4680 x 3090 twips
    }
}

TEST_F(QtOperatorTest, TheInputBoxAsksWithItsTextsAndGivesTheLineTyped) {
    QString prompt, caption, shownDefault, ok, cancel;
    Qt::WindowModality modality{};
    onNextTurn([&] {
        auto* box = activeModal<QInputDialog>();
        ASSERT_NE(box, nullptr);
        // Everything is read before Return is pressed, as the box is gone once inputBox returns.
        prompt = box->labelText();
        caption = box->windowTitle();
        shownDefault = box->textValue();
        ok = box->okButtonText();
        cancel = box->cancelButtonText();
        modality = box->windowModality();
        QLineEdit* edit = box->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        // Selecting all makes the insertion replace the default "già" instead of adding to it.
        // insert also puts in the accented letter without a key event.
        edit->selectAll();
        edit->insert(QString::fromUtf8("città 25"));  // typed over the default
        QTest::keyClick(edit, Qt::Key_Return);
    });
    InputBoxRequest request{"test.input", cp("Inserire la matricola è\r\nseconda riga"), cp("Quilmera2 è qui"),
                            cp("già")};
    std::string answer;
    EXPECT_TRUE(op.inputBox(request, answer));
    // The line comes back in code page 1252, the encoding the request was written in, not in
    // UTF-8.
    EXPECT_EQ(answer, cp("città 25"));
    EXPECT_EQ(prompt, QString::fromUtf8("Inserire la matricola è\nseconda riga"));
    EXPECT_EQ(caption, QString::fromUtf8("Quilmera2 è qui"));
    EXPECT_EQ(shownDefault, QString::fromUtf8("già"));
    EXPECT_EQ(ok, "OK");
    EXPECT_EQ(cancel, "Annulla");
    EXPECT_EQ(modality, Qt::ApplicationModal);
}

TEST_F(QtOperatorTest, TheInputBoxKeepsItsDefaultOnOkAndIsCancelledOtherwise) {
    // Ended means closed from outside by closeModalWindows, with no choice made in the box itself.
    enum class How { Ok, CancelButton, Escape, Ended };
    struct Case {
        How how;
        bool ok;
        std::string answer;
    } cases[] = {{How::Ok, true, "25IAT1"}, {How::CancelButton, false, ""}, {How::Escape, false, ""},
                 {How::Ended, false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.how));
        onNextTurn([&] {
            auto* box = activeModal<QInputDialog>();
            ASSERT_NE(box, nullptr);
            QLineEdit* edit = box->findChild<QLineEdit*>();
            ASSERT_NE(edit, nullptr);
            QTest::keyClicks(edit, QStringLiteral("typed"));  // lost unless OK
            // Replaces what was typed, so the OK case answers "25IAT1" while the other three must
            // drop it.
            edit->setText(QStringLiteral("25IAT1"));
            // The buttons are found by their role in the button box, so this test does not depend
            // on their labels.
            auto* buttons = box->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            switch (c.how) {
                case How::Ok: buttons->button(QDialogButtonBox::Ok)->click(); break;
                case How::CancelButton: buttons->button(QDialogButtonBox::Cancel)->click(); break;
                case How::Escape: QTest::keyClick(edit, Qt::Key_Escape); break;
                case How::Ended: closeModalWindows(); break;
            }
        });
        // A leftover value, so an empty answer proves that a cancelled box clears the string
        // rather than leaving it alone.
        std::string answer = "stale";
        EXPECT_EQ(op.inputBox({"test.input", "Domanda", "Quilmera2", "25IAT1"}, answer), c.ok);
        EXPECT_EQ(answer, c.answer);
    }
}

}  // namespace
}  // namespace q2
