// The modeless window shown while the register runs a long operation (the fiscal closure,
// and a few drivers' own long waits). Front ends draw it; the default one shows nothing.
#pragma once

#include <string>

namespace q2 {

struct WaitWindowTexts {
    std::string label1;  // the heading
    std::string label2;  // what to expect
    std::string label3;  // the warning, drawn in red
};

class WaitWindow {
public:
    virtual ~WaitWindow() = default;
    // Makes the window visible (modeless, no owner) with these texts.
    virtual void show(const WaitWindowTexts& texts) { (void)texts; }
    // Hides and unloads it.
    virtual void hide() {}
};

// The window that shows nothing: the one drivers and the facade use until a front end
// lends its own.
WaitWindow& noWaitWindow();

// Shows the window for as long as the guard lives; it is hidden however the scope ends.
struct WaitWindowShown {
    WaitWindow& window;
    WaitWindowShown(WaitWindow& w, const WaitWindowTexts& texts) : window(w) { window.show(texts); }
    ~WaitWindowShown() { window.hide(); }
    WaitWindowShown(const WaitWindowShown&) = delete;
    WaitWindowShown& operator=(const WaitWindowShown&) = delete;
};

// The texts the facade shows for the fiscal closure.
const WaitWindowTexts& chiusuraFiscaleTexts();

}  // namespace q2
