/*
 * Builds a sample receipt as lines of text runs and passes it to a screen after each insertion.
 * StampaIntestazione starts a document with logo, header lines and title, and StampaRiga then adds
 * body lines. The transcript screen counts the lines it has already handled, so each call appends
 * just the newly completed ones to its file. Clearing the window resets that count and marks a new
 * document, but leaves the file's earlier text in place.
 */
#include "core/receipt_preview.h"

#include <sys/stat.h>

#include "core/context.h"
#include "core/layout.h"
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/settings_store.h"

namespace q2 {

namespace {

constexpr const char* kCrLf = "\r\n";
constexpr std::size_t kHeaderWidth = 30;

// The document kinds' titles.
std::string titleOf(std::int32_t TipoDoc, bool modoRT) {
    switch (TipoDoc) {
    case 0: return modoRT ? " FAC-SIMILE DOC. DI VENDITA" : "    FAC-SIMILE SCONTRINO";
    case 1: return "        FAC-SIMILE RESO";
    case 2: return "     FAC-SIMILE ANNULLAMENTO";
    default: return {};
    }
}

// A missing or empty file gives false, so a transcript does not begin with a separator.
bool hasContent(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

std::string PreviewLine::plainText() const {
    std::string out;
    for (const PreviewRun& r : runs) out += r.logo ? std::string("[LOGO]") : r.text;
    return out;
}

void TranscriptScreen::contentCleared() {
    newDocument_ = true;
    written_ = 0;
}

void TranscriptScreen::contentChanged(const std::vector<PreviewLine>& lines, const Bitmap&) {
    // The last line is still open and may grow, so it is held back: with three lines and written_
    // at 1, only index 1 is appended.
    const std::size_t complete = lines.empty() ? 0 : lines.size() - 1;
    if (!visible_ || complete <= written_) {
        // What is written into the hidden window is never seen.
        if (!visible_) written_ = complete;
        // Advancing written_ while hidden keeps those lines from being written once the window is
        // shown.
        return;
    }
    std::string text;
    if (newDocument_ && hasContent(path_)) text += std::string(kSeparator) + kCrLf;
    for (std::size_t i = written_; i < complete; ++i) text += lines[i].plainText() + kCrLf;
    files::append(path_, text);
    newDocument_ = false;
    written_ = complete;
}

ReceiptPreview::ReceiptPreview(Context& ctx, std::unique_ptr<PreviewScreen> screen)
    : picLogo(previewLogo()), ctx_(ctx), screen_(std::move(screen)) {}

void ReceiptPreview::changed() { screen_->contentChanged(lines_, picLogo); }

void ReceiptPreview::clear() {
    // One empty line must remain, because insert and insertLogo write to lines_.back().
    lines_.assign(1, PreviewLine{});
    screen_->contentCleared();
}

void ReceiptPreview::insert(const std::string& text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(kCrLf, start);
        const std::string chunk = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!chunk.empty()) {
            std::vector<PreviewRun>& runs = lines_.back().runs;
            // Text joins the previous run only if size and weight match and that run is not the
            // logo, whose text plainText ignores.
            if (!runs.empty() && !runs.back().logo && runs.back().points == points_ && runs.back().bold == bold_)
                runs.back().text += chunk;
            else
                runs.push_back(PreviewRun{chunk, points_, bold_, false});
        }
        if (end == std::string::npos) break;
        // Every line end opens a new line, so text ending in CR LF leaves the caret on an empty
        // one.
        lines_.emplace_back();
        start = end + 2;
    }
    changed();
}

void ReceiptPreview::insertLogo() {
    lines_.back().runs.push_back(PreviewRun{{}, points_, bold_, true});
    changed();
}

void ReceiptPreview::Show() {
    visible_ = true;
    screen_->setVisible(true);
}

void ReceiptPreview::Hide() {
    visible_ = false;
    screen_->setVisible(false);
}

void ReceiptPreview::Unload() {
    Hide();
    clear();
    readOnly_ = false;
    bold_ = false;
    points_ = 12;
    picLogo = previewLogo();
}

void ReceiptPreview::StampaIntestazione(std::int32_t TipoDoc) {
    clear();
    readOnly_ = false;
    points_ = 12;
    // This blank has no line end, so although the window may still be hidden, the line is not
    // complete and later reaches the transcript whole.
    insert(" ");
    Show();
    insert(layout::blanks(12));
    insertLogo();

    for (int n = 1; n <= 6; ++n) {
        const std::string deflt = n == 1 ? "Quenk SRL" : n == 2 ? "Demo Quilmera2" : "";
        const std::string riga =
            layout::left(ctx_.settings.getSetting(kExecutableApp, "Intestazione", "Riga" + std::to_string(n), deflt),
                         kHeaderWidth);
        points_ = 9;
        if (riga.empty()) continue;
        // Centres the text on column 25: 9 characters give 20.5, rounded half-even to 20 blanks.
        // The cut to kHeaderWidth keeps the indent at 10 or more.
        const int b = static_cast<int>(roundHalfEven(25.0 - static_cast<double>(riga.size()) / 2.0));
        // The first header line also ends the logo's line; the last one leaves an empty line.
        std::string text = n == 1 ? std::string(kCrLf) : std::string();
        text += layout::blanks(b) + riga + kCrLf;
        if (n == 6) text += kCrLf;
        insert(text);
    }
    // Restores the body size after the 9-point header lines; StampaRiga does not set it.
    points_ = 12;
    const std::string title = titleOf(TipoDoc, ctx_.fModoRT);
    if (!title.empty()) insert(kCrLf + title + kCrLf + kCrLf);
    readOnly_ = true;
}

void ReceiptPreview::StampaRiga(const std::string& Testo, bool tBold) {
    bold_ = tBold;
    insert(" " + Testo + kCrLf);
}

ReceiptPreview& frmScontrinoDemo(Context& ctx) {
    // The preview keeps a reference to ctx, so ctx must outlive it.
    if (!ctx.preview)
        ctx.preview = std::make_shared<ReceiptPreview>(
            ctx, std::make_unique<TranscriptScreen>(files::join(ctx.programDir, "ANTEPRIMA.TXT")));
    return *ctx.preview;
}

}  // namespace q2
