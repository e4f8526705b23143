// The SFERA key-code link over the serial control the facade lends: each command goes as one
// checksummed frame, written up to three times, and the register's answer bytes are read by
// the receive handler as they come. Every exchange goes to the driver's own log SFERA.LOG.
#pragma once

#include <cstdint>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/answer.h"
#include "core/log_file.h"
#include "drivers/keyboard/sfera_protocol.h"

namespace q2 {
struct Context;
class SerialControl;
}  // namespace q2

namespace q2::keyboard {

// The SFERA register's codes: a frame left without its answer answers 2, whatever came in its
// place (nothing, a data frame cut short, bytes that mean nothing, which are skipped).
inline constexpr AnswerCodes kSferaCodes{.missing = 2, .late = 2, .cut = 2, .unreadable = 2};

class SferaLink {
public:
    // Opens SFERA.LOG in the program's folder and notes the start.
    explicit SferaLink(Context& ctx);
    ~SferaLink();
    SferaLink(const SferaLink&) = delete;
    SferaLink& operator=(const SferaLink&) = delete;

    // CommObj: keeps the control and reads everything waiting at each receive event.
    void setPort(SerialControl* port);
    SerialControl* port() const { return port_; }

    // The register's data frame carries a serial number: more than this, in a frame or
    // outside one, is no answer.
    static constexpr std::size_t kMaxAnswer = 256;

    // Sends one command and waits: `wait` seconds of fixed pause, or 0 to wait for the
    // answer. The result code of what became of the answer (answer()): 0 confirmed (its ACK
    // came; "|" also its data frame); 2 no answer, a data frame cut short, the port failed or
    // the line went; 10 bytes that are no answer, or more than any answer holds; and then the
    // frame never goes again; refused: 10 the register refused the frame each time, 1 it
    // reported an error. The frame goes again only after a NAK or an ESC, which the register
    // gives for a frame it did not take. The register's ACK names no frame, so an answer to
    // another frame cannot be told from this one's. 310 a frame too long to be sent.
    std::int32_t InviaComando(std::string_view command, std::string_view data, std::int16_t wait);
    Answer answer() const { return answer_; }

    // The first 10 characters of the data the register sent back to the last "|" that was
    // answered.
    const std::string& serialNumber() const { return serial_; }

    // A line of SFERA.LOG, and bytes in the DumpSeriale layout.
    void log(const std::string& line);
    void DumpSeriale(std::string_view bytes);

    void mvarCommObj_OnComm();

    std::int16_t NumRetry = 0;
    bool fRispostaCompleta = false;

private:
    // True when the answer is complete; false when the wait ended without it (end_ says
    // why, or the time ran out).
    bool AttendiRisposta();
    // What became of an answer that never completed.
    Answer unanswered() const;
    void sendAck();
    // A line that echoes hands back every byte we write ahead of the register's answer: the
    // frame, and our ACKs. No answer of the register is ever our frame, so the frame coming
    // back whole is taken off what came (its key codes would otherwise read as ACK, ETX or
    // 07h), and on a line seen to echo so is all that came before it (sent before the
    // register could read the frame) and our ACKs coming back after it. What is left of
    // `chunk` is the register's. Until the echo comes, what came is held; a wait that ends
    // without it reads what was held as the register's (the line no longer echoes).
    std::string withoutEcho(std::string_view chunk);
    // Reads the register's bytes: the answers they hold, each acted on.
    void take(std::string_view bytes);

    Context& ctx_;
    SerialControl* port_ = nullptr;
    std::unique_ptr<clsLogFile> log_;

    // What the answers of the attempt under way said.
    bool wantsData_ = false;      // "|": the answer is complete with its data frame, not its ACK
    bool registerError_ = false;  // 07h: the register reported an error
    bool sendAgain_ = false;      // NAK or ESC: the frame is to go again
    bool lastWasNak_ = false;     // the last answer was a NAK
    bool accepted_ = false;       // the register's ACK came (and for "|", its data frame)
    // The frame of the attempt under way until its echo came back (or the line showed it
    // does not echo it); the start of that echo come so far; our ACKs whose echo is due.
    std::string echoDue_;
    std::string echoHeld_;
    int ackEchoesDue_ = 0;
    bool lineEchoes_ = false;  // the line was last seen to echo our frame
    // What ended the wait without an answer: more than any answer holds, the line gone.
    std::optional<Answer> end_;
    Answer answer_ = Answer::Confirmed;
    sfera::ReaderState reader_;
    std::string received_;  // the data of the last data frame
    std::string serial_;
};

}  // namespace q2::keyboard
