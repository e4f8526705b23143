// The TCP connection of the network drivers: connect with a time limit, send, and receive
// what is there, a reply text or a reply line. Text passes as bytes, one per character.
// All waits block the calling thread for at most their limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/drain.h"

namespace q2 {

class Clock;
class Delivery;
class EventPump;

class TcpSocket {
public:
    TcpSocket();
    ~TcpSocket();  // closes
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // 1 connected, 0 failed (UltimoErrore tells why). host: a name or an IPv4/IPv6 literal.
    // flag asks for a secured connection, which is not offered: only 0 connects.
    // maxWaitMs bounds the whole attempt over every address of the host; 0 = no limit.
    // An open connection is closed first.
    int Connetti(const std::string& host, int port, int flag, int maxWaitMs);
    // Closes at once; unsent data still goes out. Never fails.
    void Chiudi(int maxWaitMs);
    // Drops the connection at once: what was written and not yet taken by the peer never
    // goes out (the peer sees the connection reset). For an exchange given up for lost.
    void Abbandona();
    // 1 while open and the peer has neither closed nor reset the connection.
    int Connesso();
    // 1 when every byte went out; 0 when not connected, the peer has gone, or the peer took
    // nothing for MaxInattivitaInvioMs (0 = no limit).
    int InviaStringa(const std::string& text);
    // 1 when received bytes wait to be read.
    int DatiDisponibili();
    // What has arrived, at most `alPiu` bytes and never more than kMaxLettura at a time (a
    // peer that sends without end never fills the memory: the caller decides when enough is
    // enough, and reads no more of the system's buffer than the longest answer it can take
    // needs), what an earlier RiceviRiga left included; with nothing pending waits up to
    // MaxInattivitaLetturaMs for the first bytes. "" on time-out, close or error.
    std::string RiceviStringa(std::size_t alPiu = kMaxLettura);
    static constexpr std::size_t kMaxLettura = 64u << 10;
    // One line without its LF or CR LF; waits up to MaxInattivitaLetturaMs between bytes.
    // "" on time-out, close or error, and the part of a line received so far stays for the
    // next read.
    std::string RiceviRiga();
    // Throws away what an earlier exchange left on the connection (received and not yet
    // read), within `limits` (platform/drain.h); waits on the socket's wait.
    Drained Scarta(const DrainLimits& limits);

    std::int32_t MaxInattivitaLetturaMs = 5000;  // 0 = no limit
    std::int32_t MaxInattivitaInvioMs = 0;       // 0 = no limit
    // The most a read keeps of an answer (0 = no limit): a read that reaches it stops there,
    // reads no further, and Traboccato() says so until the next read.
    std::size_t MaxRicezioneByte = 0;
    bool Traboccato() const { return overflow_; }

    // Makes every wait of the socket the program's one wait: the front end's events are
    // delivered meanwhile and the limits run on `clock`. Without it the socket blocks in
    // its own poll on real time. What of each send left us goes to `delivery`: a connection
    // not made and a send refused before its end are commands that never left whole, and so
    // are bytes the peer had not acknowledged when Abbandona drops the connection.
    void useWait(EventPump& pump, Clock& clock, Delivery& delivery) {
        pump_ = &pump;
        clock_ = &clock;
        delivery_ = &delivery;
    }

    // The last failure: the operation, then the system's text.
    std::string UltimoErrore() const { return lastError_; }
    // Raised with each piece of text received.
    std::function<void(const std::string&)> TextData;

private:
    enum class Wait { Ready, TimedOut, Failed };
    Wait waitFor(short events, int timeoutMs, const char* op);
    // 1 when `fd` is ready for `events`, 0 when `timeoutMs` (-1: no limit) passed first,
    // -1 on a failure of the wait (errno says which).
    int waitReady(int fd, short events, int timeoutMs);
    // Reads what the socket holds now into pending_, until pending_ holds `upTo` bytes; false
    // when the peer closed or failed.
    bool readAvailable(const char* op, std::size_t upTo = static_cast<std::size_t>(-1));
    bool peerGone(const char* op);
    void fail(const std::string& op, const std::string& why);
    void closeSocket();

    int fd_ = -1;
    EventPump* pump_ = nullptr;
    Clock* clock_ = nullptr;
    std::string pending_;  // received and not yet handed out
    bool overflow_ = false;
    std::string lastError_;
    Delivery* delivery_ = nullptr;
};

}  // namespace q2
