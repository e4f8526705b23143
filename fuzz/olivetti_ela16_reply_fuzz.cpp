// What an Olivetti ELA 1.6 register (or the noise on its line) sends back, through the
// driver's own receive handler in pieces as the serial events bring it: every complete frame
// is acknowledged once, only the reply that starts with the awaited echo counts (once), its
// status gives an error event 1000 + status exactly when it is a complaint, and what is left
// waiting is at most the start of a frame. Besides, the status read from the bytes is judged,
// and a request built from the same bytes (the texts as a receipt could give them) frames and
// reads back to its fields, or is refused when a field holds a control byte.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout.h"
#include "drivers/olivetti_ela/ela16_link.h"
#include "drivers/olivetti_ela/ela16_protocol.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "fuzz/fuzz_context.h"
#include "platform/serial_control.h"

using namespace q2;
using namespace q2::ela16;

namespace {

// A serial control that hands out what the test gives it and keeps what the driver writes.
class FeedControl : public SerialControl {
public:
    FeedControl(const std::string& ini, Clock& clock) : SerialControl(ini, clock) {}
    std::string pending, written;
    std::string Ingresso() override { return std::exchange(pending, {}); }
    std::int16_t ByteInAttesa() override { return static_cast<std::int16_t>(pending.size()); }
    std::int16_t EventoComm() const override { return 2; }
    void Uscita(const std::string& bytes) override { written += bytes; }
};

std::size_t count(std::string_view text, char c) {
    std::size_t n = 0;
    for (char x : text) n += x == c;
    return n;
}

void throughTheHandler(std::string_view input) {
    fuzz::FuzzContext f;
    std::vector<std::int32_t> events;
    f.reg.errorHandler = [&](std::int32_t& n, std::string&) { events.push_back(n); };
    FeedControl port(f.ctx.iniPath(), f.clock);
    Link link(f.ctx);
    link.setPort(&port);
    FUZZ_CHECK(link.InviaComando("1325", {"1,00", "X", "22,00", "1x1", "0"}) == codice::Fatto, input);
    FUZZ_CHECK(port.written == *frame("1325", {"1,00", "X", "22,00", "1x1", "0"}), input);
    port.written.clear();

    // The first byte says how the rest is cut into receive events.
    const std::size_t step = input.empty() ? 1 : 1 + static_cast<unsigned char>(input[0]) % 16;
    const std::string_view line = input.empty() ? input : input.substr(1);
    for (std::size_t at = 0; at < line.size(); at += step) {
        port.pending = std::string(line.substr(at, step));
        link.mvarCommObj_OnComm();
    }

    // A frame is complete at its ETX when an STX started it after the last cut.
    const std::string& rest = link.BufferRicezione();
    FUZZ_CHECK(rest.empty() || (rest.front() == olivetti::STX && rest.find(olivetti::ETX) == std::string::npos),
               input);
    FUZZ_CHECK(port.written == std::string(count(port.written, olivetti::ACK), olivetti::ACK), input);
    FUZZ_CHECK(count(port.written, olivetti::ACK) <= count(line, olivetti::ETX), input);
    FUZZ_CHECK(events.size() <= 1, input);
    if (!events.empty()) {
        FUZZ_CHECK(link.fRispostaRicevuta(), input);
        const std::int32_t stato = events.front() - 1000;
        FUZZ_CHECK(stato >= -32768 && stato <= 32767 && !messaggioStato(static_cast<std::int16_t>(stato)).empty(),
                   input);
    }
    FUZZ_CHECK(link.fRispostaRicevuta() == link.EcoAtteso().empty(), input);
    link.setPort(nullptr);
}

void judged(std::string_view input) {
    const std::string stato = statoRisposta(input);
    const std::size_t etx = input.find(olivetti::ETX);
    // Nothing after the first ETX is ever part of the reply.
    if (etx != std::string_view::npos) FUZZ_CHECK(statoRisposta(input.substr(0, etx + 1)) == stato, input);
    const std::int16_t n = numeroStato(stato);
    const std::int32_t esito = esitoStato(n);
    FUZZ_CHECK(esito == 0 || esito == 1 || esito == 2, input);
    FUZZ_CHECK((esito == 0) == messaggioStato(n).empty(), input);
}

void requestReadsBack(std::string_view input) {
    if (input.size() < 3) return;
    std::string command;
    for (char c : input.substr(0, 3)) command += static_cast<char>('0' + static_cast<unsigned char>(c) % 10);
    // The rest, split at each NUL, gives the five fields.
    Campi campi;
    std::size_t k = 0;
    for (char c : input.substr(3)) {
        if (c != '\0') campi[k] += c;
        else if (k + 1 < campi.size()) ++k;
    }
    const std::optional<std::string> bytes = frame(command, campi);
    bool fits = true;
    for (const std::string& c : campi)
        fits = fits && c.size() <= olivetti::kMaxFieldLength && olivetti::fieldSafe(c);
    FUZZ_CHECK(bytes.has_value() == fits, input);
    if (!bytes) return;
    FUZZ_CHECK(bytes->rfind(ecoAtteso(command), 0) == 0, input);
    // No control byte of a field goes out: the frame's only bytes below the blank are its own
    // bounds (a length character may be 7Fh).
    for (std::size_t i = 1; i + 1 < bytes->size(); ++i)
        FUZZ_CHECK(static_cast<unsigned char>((*bytes)[i]) >= 0x20, input);

    // The fields the five-field rule keeps, in order.
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < campi.size(); ++i)
        if (!campi[i].empty() || (i == 2 && !campi[3].empty())) kept.push_back(campi[i]);
    std::string body = std::string(1, static_cast<char>(32 + command.size())) + command;
    for (const std::string& c : kept) body += static_cast<char>(32 + c.size()) + c;
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04lX", olivetti::bodySum(body) & 0xFFFF);
    FUZZ_CHECK(*bytes == std::string(1, olivetti::STX) + body + sum + olivetti::ETX, input);
    FUZZ_CHECK(statoRisposta(*bytes) == (kept.empty() ? "" : kept.front()), input);
}

// The sale line as the driver builds it from the bytes: a quantity and percentage its fields
// can write in digits, a description cut to fifteen characters with its control bytes as
// blanks; the frame reads back to exactly those fields, or nothing goes.
void saleReadsBack(std::string_view input) {
    if (input.size() < 8) return;
    const auto qta = q2::fuzz::valueAt<float>(input, 0);
    const auto sconto = q2::fuzz::valueAt<float>(input, 4);
    const std::string testo(input.substr(8));
    const std::optional<std::string> qp = quantitaPrezzo(qta, Currency::fromDouble(2.5));
    FUZZ_CHECK(qp.has_value() == olivetti::plainNumber(qta).has_value(), input);
    FUZZ_CHECK(percentuale(sconto).has_value() == olivetti::plainNumber(sconto).has_value(), input);
    const std::string descrizione = layout::left(testoStampato(testo), 15);
    FUZZ_CHECK(olivetti::fieldSafe(descrizione) && descrizione.size() <= 15, input);
    if (!qp) return;
    const std::optional<std::string> bytes = frame("1325", {"2,50", descrizione, "22,00", *qp, "0"});
    FUZZ_CHECK(bytes.has_value(), input);
    const std::optional<std::string> body = olivetti::replyBody(*bytes, true);
    const std::optional<olivetti::Reply> r = body ? olivetti::splitReply(*body) : std::nullopt;
    FUZZ_CHECK(r && r->echo == "1325", input);
    const std::vector<std::string> kept = descrizione.empty()
                                              ? std::vector<std::string>{"2,50", "22,00", *qp, "0"}
                                              : std::vector<std::string>{"2,50", descrizione, "22,00", *qp};
    for (std::size_t i = 0; i < 4; ++i) FUZZ_CHECK(r->campo[i] == kept[i], input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = q2::fuzz::textOf(data, size);
    throughTheHandler(input);
    judged(input);
    requestReadsBack(input);
    saleReadsBack(input);
    return 0;
}
