// The exchange with an Olivetti ELA 2.0 register over the serial control the facade lends:
// the frame is written once and the register's answer awaited in three windows; a NAK has
// the same frame written again (unless the register's ACK came before it, or its ACK or
// reply follows it within a few bytes' time: then it was a byte the line spoiled), XOFF
// restarts the window and XON is passed over; the reply frame is acknowledged, its echo
// checked and its status turned into a result code. Bytes that are none of the link's marks,
// before the reply frame or after it, are a noisy line's: they are skipped and the frame is
// judged; nothing but such bytes within the windows is no reply of the register's. What
// arrives is appended to BufferRicezione by the control's receive event while the link waits
// on the event pump. Every command of OLIVETTIELA20 goes through InviaComando.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/answer.h"
#include "core/echo.h"
#include "drivers/olivetti_ela/ela20_protocol.h"
#include "drivers/olivetti_rt/field_frame.h"
#include "platform/types.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::olivetti::ela20 {

class Link {
public:
    explicit Link(Context& ctx);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // The serial control lent through CommObj (nullptr: none); its receive event reaches
    // mvarCommObj_OnComm while the link holds it.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // Sends `Comando` with the first `NumCampi` of `Campi` and then the non-empty ones up to
    // the first empty one, and answers 0 done, 1 an error status, 2 status "999" or the line
    // lost (the device hung up, an I/O error), 10 an answer that is no reply to it (nothing
    // but unlisted bytes, another echo, more than the longest reply frame), 60 no complete
    // reply within the windows, 310 a field longer than a field holds or holding a
    // control byte (nothing sent). The frame goes out again only on the register's NAK, one
    // that no ACK went before and neither its ACK nor its reply follows within
    // attesaDopoNakMs().
    // Throws RunError: Overflow when the frame's sum does not fit (nothing sent), InvalidCall
    // for a reply without body or with a length character below the blank (the ACK sent),
    // ObjectNotSet without a port, and what else the port raises.
    std::int32_t InviaComando(std::string_view Comando, int NumCampi, const std::vector<std::string>& Campi = {});

    // The serial control's receive event: appends what has come to BufferRicezione.
    void mvarCommObj_OnComm();

    // Received since the request was written.
    std::string BufferRicezione;
    // CampoRisposta1 to CampoRisposta4 of the last reply (the status first); "" where the
    // reply has no such field.
    std::array<std::string, 4> CampoRisposta;

    static constexpr int kFinestre = 3;
    static constexpr std::int64_t kFinestraMs = 3000;
    // However often XOFF restarts a window, one exchange waits at most ten times its length.
    static constexpr std::int64_t kLimiteMs = 10 * kFinestre * kFinestraMs;
    // Stale bytes taken before the frame is sent all the same.
    static constexpr std::size_t kMaxScarto = 4 * kMaxAnswer;

private:
    enum class Step { Wait, Complete };
    std::int32_t scambio(std::string_view Comando, int NumCampi, const std::vector<std::string>& Campi);
    // Takes the link characters and noise off the front of BufferRicezione, answering a NAK
    // that is the register's own with the frame again and moving the window's start on XOFF.
    Step look(const std::string& frame, std::int64_t& windowStart);
    std::int32_t reply(std::string_view Comando);
    std::int64_t now() const;
    SerialControl& requirePort() const;
    // Appends what the port holds to BufferRicezione, up to the longest reply frame; raises
    // the port's failure.
    void prendi();
    // A failure of the port met inside the receive event ends the command that waits.
    void raiseReadError();
    // Writes to the port, noting what a line that echoes may hand back.
    void scrivi(const std::string& bytes);
    // Our ACK to a reply: the link's handshake, no byte of the command.
    void scriviAck();

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::optional<RunError> readError_;
    // What ended the answer before its end mark (more came than the longest reply frame).
    std::optional<Answer> ended_;
    // Bytes skipped as no mark of the link in this exchange.
    std::size_t skipped_ = 0;
    // Since when a NAK has stood at the head with nothing of the register's behind it, and how
    // long the link waits for what follows it before it sends the frame again.
    std::optional<std::int64_t> nakDal_;
    std::int64_t dopoNakMs_ = kMinimoDopoNakMs;
    // The register's ACK came after the frame was last written: it took the frame, and no
    // NAK after it has the frame written again.
    bool ackVisto_ = false;
    // Our frames and ACKs, taken off the head of what came before it is read: a line that
    // echoes hands back our own request, which starts like its reply.
    OwnWrites scritti_;
};

}  // namespace q2::olivetti::ela20
