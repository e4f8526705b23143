// The receipt preview window: the paper roll of the on-screen test register, where the
// Epson drivers also show the total of a non-fiscal document. It holds the document as
// lines of text runs with their font size and weight, and a screen shows them: the
// desktop window, or (headless) the transcript file ANTEPRIMA.TXT.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace q2 {

struct Context;

// A run of text inserted with one set of attributes; the logo is a run of its own.
struct PreviewRun {
    std::string text;  // CP1252, without line ends
    int points = 12;
    bool bold = false;
    bool logo = false;  // the window's logo picture stands here
};

struct PreviewLine {
    std::vector<PreviewRun> runs;
    // The line as plain text, the logo written as "[LOGO]".
    std::string plainText() const;
};

// What shows the window's content. Every line but the last of `lines` has been ended by a
// line end; the last one is the line the caret is on.
class PreviewScreen {
public:
    virtual ~PreviewScreen() = default;
    virtual void setVisible(bool visible) = 0;
    virtual void contentCleared() = 0;
    virtual void contentChanged(const std::vector<PreviewLine>& lines, const Bitmap& logo) = 0;
};

// The headless screen: every line completed while the window is shown is appended to a
// text file, CR LF ended; a separator line comes before each further document.
class TranscriptScreen : public PreviewScreen {
public:
    static constexpr const char* kSeparator = "================================";
    explicit TranscriptScreen(std::string path) : path_(std::move(path)) {}
    void setVisible(bool visible) override { visible_ = visible; }
    void contentCleared() override;
    void contentChanged(const std::vector<PreviewLine>& lines, const Bitmap& logo) override;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool visible_ = false;
    bool newDocument_ = true;
    std::size_t written_ = 0;
};

// The window frmScontrinoDemo with its two members and what its callers do to it.
class ReceiptPreview {
public:
    ReceiptPreview(Context& ctx, std::unique_ptr<PreviewScreen> screen);

    // Shows the window, clears it and writes logo, header lines and the title of the
    // document kind (0 sale, 1 refund, 2 void, any other none).
    void StampaIntestazione(std::int32_t TipoDoc);
    // Sets the weight, then inserts one blank, the text and a line end at the caret.
    void StampaRiga(const std::string& Testo, bool tBold);

    void Show();
    void Hide();
    // Throws the content away and puts the stored logo back.
    void Unload();

    bool visible() const { return visible_; }
    bool readOnly() const { return readOnly_; }
    const std::vector<PreviewLine>& lines() const { return lines_; }
    // The picture box picLogo.
    Bitmap picLogo;

private:
    void clear();
    void insert(const std::string& text);  // at the caret, which stays at the end
    void insertLogo();
    void changed();

    Context& ctx_;
    std::unique_ptr<PreviewScreen> screen_;
    std::vector<PreviewLine> lines_{1};
    bool visible_ = false;
    bool readOnly_ = false;
    bool bold_ = false;
    int points_ = 12;
};

// The one window of the program, made on first use (headless unless a front end put its
// own into the context).
ReceiptPreview& frmScontrinoDemo(Context& ctx);

}  // namespace q2
