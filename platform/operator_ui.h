// Every message box and question of the server goes through this interface.
// Texts are CP1252 bytes; front ends convert them for display.
#pragma once

#include <string>

namespace q2 {

enum class Buttons { Ok, OkCancel, AbortRetryIgnore, YesNoCancel, YesNo, RetryCancel };
enum class Icon { None, Critical, Question, Exclamation, Information };

// Message-box answers, with the values the server stores and compares.
enum BoxAnswer : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

struct MessageBoxRequest {
    std::string id;                     // stable name of the call site, e.g. "startup.already-running"
    std::string text;                   // exact text, CP1252
    std::string caption = "Quilmera2";  // program title unless the call names its own
    Buttons buttons = Buttons::Ok;
    Icon icon = Icon::None;
    bool systemModal = false;           // stays on top of every window and takes the foreground
    int defaultAnswer = 0;              // the answer of the default button (one of BoxAnswer); 0: the first button
};

// A question answered with a line of text.
struct InputBoxRequest {
    std::string id;
    std::string prompt;                 // exact text, CP1252
    std::string caption = "Quilmera2";
    std::string defaultText;
};

class OperatorUi {
public:
    virtual ~OperatorUi() = default;
    // Asks for a line of text; false when the operator cancels (or nobody can answer).
    virtual bool inputBox(const InputBoxRequest& request, std::string& answer) {
        (void)request;
        answer.clear();
        return false;
    }
    // Shows the box and returns the operator's answer (one of BoxAnswer).
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    // A short beep (the register is not connected).
    virtual void beep() {}
};

}  // namespace q2
