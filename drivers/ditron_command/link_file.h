// The command-file exchange with the register maker's service on this PC: the batch is
// written as a command file, the service takes it (the file disappears), leaves an error
// file when the register refused a line and writes the answer files the commands name.
#pragma once

#include <cstdint>
#include <string>

#include "drivers/ditron_command/protocol.h"

namespace q2 {

struct Context;

namespace ditroncmd {

// The error file of a command file: ".txt" (any letter case) of its name becomes ".err",
// or ".err" is added, so that the two names never meet.
std::string nomeFileErrori(const std::string& percorsoFileComandi);

class FileLink {
public:
    FileLink(Context& ctx, std::string percorsoFileComandi, std::int32_t sezione);

    std::int16_t TimeoutDitron = 30;   // seconds for the service to take the file
    std::int16_t TimeoutDownload = 5;  // seconds for an answer file

    // One exchange (`ScriviFileComandi`): 0, 1 (the register's error text, a file that
    // cannot be written) or 60 (not taken, or no answer in time). A command file the service
    // has not taken in time is taken back, so that it never runs after its failure; when the
    // service took it at the last moment, a box says that it may still run. `percorsoRisposta`: the
    // answer file the batch asks for ("" none), deleted before the batch goes out and read
    // into `Risposta` once it is there. The record is cleaned as the exchange ends.
    std::int32_t ScriviFileComandi(FileComandiDitron& record, std::int16_t Timeout, const std::string& percorsoRisposta,
                                   std::string& Risposta);
    // Deals with a command file left by an earlier exchange or run; false when it is still
    // there for the service (the operator said so, or a connection check found it).
    bool VerificaScontrinoPendente(bool verifica);

    const std::string& PercorsoFileComandi() const { return comandi_; }
    const std::string& PercorsoFileErrori() const { return errori_; }

private:
    // Runs a file operation until it works or the operator gives up: false on "No".
    template <typename Op>
    bool conRiprova(Op op);
    // Waits for the command file to go; false at the deadline.
    bool attendiPresa(std::int64_t deadlineMs);
    // Takes the command file back from the service's path in one step, so that the service
    // can no longer take it; false when it was gone already (the service took it at the last
    // moment) or could not be moved.
    bool ritiraFileComandi();
    void archiviaErrori();
    std::string timbro();

    Context& ctx_;
    std::string comandi_;
    std::string errori_;
    std::string sezione_;
};

}  // namespace ditroncmd
}  // namespace q2
