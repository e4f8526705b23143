#include "core/services.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/context.h"
#include "core/quilmera_api.h"
#include "platform/clock.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"

namespace q2 {
namespace {

constexpr float kDaySeconds = 86400.0f;

// Longest single sleep of a wait, so that the front end gets its turn often enough
// for serial receive events between frames.

bool isPunctuation(unsigned char c) {
    static const std::string set = cp("!,;:-_+*'?^)(=/&%$£\"|\\><");
    return set.find(static_cast<char>(c)) != std::string::npos;
}

bool isPlain(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.';
}

// The five lower-case accented vowels that the registers of levels 1 and 2 print as they are.
bool printedAccent(unsigned char c) {
    switch (c) {
        case 0xE9:  // é
        case 0xE8:  // è
        case 0xF2:  // ò
        case 0xF9:  // ù
        case 0xEC:  // ì
            return true;
        default: return false;
    }
}

// Every other accented letter, capitals included, loses its accent rather than the letter:
// "CAFFÈ" stays "CAFFE", never "CAFF ".
char cleanChar(unsigned char c, std::int16_t level) {
    if (isPlain(c)) return static_cast<char>(c);
    const bool keepsAccents = level == 1 || level == 2;
    const bool keepsPunctuation = level == 1 || level == 3;
    if (keepsAccents && printedAccent(c)) return static_cast<char>(c);
    if (const char plain = plainLetter(static_cast<char>(c)); plain != static_cast<char>(c)) return plain;
    if (isPunctuation(c)) return keepsPunctuation ? static_cast<char>(c) : ' ';
    return ' ';
}

}  // namespace

void Attendi(Context& ctx, double Centesimi, bool SenzaDoEvents) {
    if (!(Centesimi > 0)) return;
    // Monotonic time: neither midnight nor a change of the system clock shortens or
    // stretches the wait.
    // The pause lasts exactly as long as asked; events that come meanwhile are delivered
    // at once, and the pause goes on to its end.
    const std::int64_t end = ctx.clock.monotonicMs() + static_cast<std::int64_t>(std::ceil(Centesimi * 10.0));
    for (std::int64_t left = end - ctx.clock.monotonicMs(); left > 0; left = end - ctx.clock.monotonicMs()) {
        if (SenzaDoEvents)
            ctx.clock.waitForInput({}, left);
        else
            ctx.pump.waitUntil(ctx.clock, end);
    }
}

bool TimeoutScaduto(Context& ctx, float Inizio, float Durata) {
    const float now = Orologio(ctx);
    const float fine = Inizio + Durata;
    if (fine >= kDaySeconds) {
        // The end lies after midnight: nothing is up until the clock has turned.
        if (now >= Inizio) return false;
        return now > fine - kDaySeconds;
    }
    if (now < Inizio) return true;  // midnight has passed since the start
    return now > fine;
}

float Orologio(Context& ctx) { return static_cast<float>(ctx.clock.secondsSinceMidnight()); }

Currency ArrotondaDecimali(Currency Importo, std::int16_t Decimali) {
    if (Decimali < 0) throw RunError(errnum::InvalidCall, "Invalid procedure call or argument");
    if (Decimali >= 4) return Importo;
    std::int64_t unit = 1;
    for (int i = Decimali; i < 4; ++i) unit *= 10;
    std::int64_t whole = Importo.raw / unit;
    const std::int64_t rest = Importo.raw % unit;
    // Halves away from zero, on the exact ten-thousandths.
    if (rest != 0 && std::llabs(rest) * 2 >= unit) whole += rest > 0 ? 1 : -1;
    if (whole > std::numeric_limits<std::int64_t>::max() / unit ||
        whole < std::numeric_limits<std::int64_t>::min() / unit)
        throw RunError(errnum::Overflow, "Overflow");
    return Currency::fromRaw(whole * unit);
}

std::string PulisciTesto(std::string& Testo, std::int16_t Livello, bool Maiuscolo) {
    Testo = trim(Testo);
    if (Livello == 0 || Testo.empty()) return Testo;
    std::string out;
    out.reserve(Testo.size());
    for (char c : Testo) out += cleanChar(static_cast<unsigned char>(c), Livello);
    out = trim(out);
    return Maiuscolo ? upper(out) : out;
}

void SollevaErrore(Context& ctx, std::int32_t Numero, const std::string& Descrizione) {
    if (ctx.reg) ctx.reg->GeneraErrore(Numero, Descrizione);
}

void AvvisoRTNonSupportato(Context& ctx) {
    if (!ctx.fModoRT) return;
    MessageBoxRequest box;
    box.id = "services.rt-not-supported";
    box.text = cp("ATTENZIONE: per il registratore di cassa selezionato NON è supportata la modalità RT "
                  "(Registratore Telematico)");
    ctx.ui.messageBox(box);
}

void MostraChiusuraManuale(Context& ctx) {
    MessageBoxRequest box;
    box.id = "services.manual-closure";
    box.text = "Effettuare la chiusura fiscale manuale direttamente su Registratore di Cassa";
    ctx.ui.messageBox(box);
}

void TerminaSubito(Context& ctx) {
    if (ctx.LogFile) ctx.LogFile->WriteLine("Chiusura immediata del programma");
    std::_Exit(0);
}

}  // namespace q2
