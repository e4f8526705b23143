// The serial-port control the main window owns and lends to the serial drivers:
// a raw termios port with the properties, the receive buffer and the receive event
// those drivers were written against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace q2 {

class Clock;
class Delivery;

// Error numbers the control raises, as the drivers and their traces know them.
namespace commerr {
constexpr std::int32_t InvalidPropertyValue = 380;
constexpr std::int32_t InvalidPort = 8002;
constexpr std::int32_t PortAlreadyOpen = 8005;
constexpr std::int32_t DeviceNotAvailable = 8010;
constexpr std::int32_t SetCommStateFailed = 8015;
constexpr std::int32_t PortNotOpen = 8018;
constexpr std::int32_t ReadError = 8020;
constexpr std::int32_t WriteError = 8021;
// The failures that mean the line itself is gone (the device unplugged or hung up, the port
// not open): a lost connection, not an error of the register.
constexpr bool lineLost(std::int32_t number) {
    return number == ReadError || number == WriteError || number == PortNotOpen || number == DeviceNotAvailable;
}
}  // namespace commerr

// Notes for the operator's log (a line the device refused to switch, ...).
using OperatorLog = std::function<void(const std::string&)>;

// Members are virtual so that a test can stand in for the port and record how it is wired.
class SerialControl {
public:
    // iniPath: QUILMERA2.INI; key COM<n> of its section [PORTS] names the device of port n,
    // else port n is /dev/ttyS<n-1>. The clock times out a send the device does not take.
    SerialControl(std::string iniPath, Clock& clock, OperatorLog log = {});
    virtual ~SerialControl();
    SerialControl(const SerialControl&) = delete;
    SerialControl& operator=(const SerialControl&) = delete;

    // Opening takes the device for this process alone, applies Settings, Handshaking and
    // the DTR and RTS lines, and empties both buffers. Closing an already closed port does nothing.
    virtual bool PortOpen() const;
    virtual void setPortOpen(bool open);

    // 1 and above; changed only while the port is closed.
    virtual std::int16_t CommPort() const;
    virtual void setCommPort(std::int16_t n);

    // "baud,parity,data,stop": parity N, E, O, M or S; data 5 to 8; stop 1, 1.5 or 2.
    // Empty leaves the device's own line settings alone. Applied at once while open.
    virtual std::string Settings() const;
    virtual void setSettings(const std::string& s);

    // Received bytes that raise OnComm; 0 raises no receive event.
    virtual std::int16_t RThreshold() const;
    virtual void setRThreshold(std::int16_t n);

    // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both.
    virtual int Handshaking() const;
    virtual void setHandshaking(int h);

    // 0 text, 1 binary: the bytes come as they are either way.
    virtual int InputMode() const;
    virtual void setInputMode(int m);

    virtual bool DTREnable() const;
    virtual void setDTREnable(bool on);
    virtual bool RTSEnable() const;
    virtual void setRTSEnable(bool on);

    // Bytes waiting in the receive buffer, at most 32767.
    virtual std::int16_t ByteInAttesa();
    // Takes the waiting bytes out of the buffer: all of them when LunghezzaLettura is 0,
    // else at most that many.
    virtual std::string Ingresso();
    virtual std::int16_t LunghezzaLettura() const;
    virtual void setLunghezzaLettura(std::int16_t n);
    // Sends all the bytes; fails when the port is closed or the device takes nothing
    // for kSendTimeoutMs. What of them left (nothing, a part, all) goes to the delivery record.
    virtual void Uscita(const std::string& bytes);
    // Throws away what was written and is still not sent on the line a moment later (held
    // back by the device's flow control: what was just written, such as an acknowledgement,
    // leaves within it on any line that moves): a command given up for lost never goes out
    // later, and the delivery record hears that it never left whole. Nothing while closed.
    virtual void discardOutput();

    // Where every write reports what of it left the port (nullptr: nowhere). The facade
    // points it at the server's record when it wires the port for a driver.
    void reportTo(Delivery* delivery) { delivery_ = delivery; }

    // 2 while OnComm runs for received data, else 0.
    virtual std::int16_t EventoComm() const;
    std::function<void()> OnComm;

    // The receive dispatch the front ends call from their event pump: raises OnComm when the
    // port is open, RThreshold is above 0, at least that many bytes wait and more have come
    // since the last call. Not re-entered from inside OnComm. True when bytes came from the
    // device.
    virtual bool poll();

    // The open port's descriptor for the waits to watch: -1 while closed, and once the line
    // has failed (a hung-up device stays ready for good). poll() takes what makes it ready.
    int descriptor() const { return lineFailure_.empty() ? fd_ : -1; }

    // The line is gone, as against a device that is merely silent or slow: it hung up, or a
    // read or a write failed (an adapter unplugged, an I/O error). Holds until the port is
    // opened again; a reopen() that fails leaves the port closed and the line still lost. A
    // driver answers a command that met it as a lost connection, not as the register's refusal.
    bool lineLost() const { return !lineFailure_.empty(); }
    // Why ("device hung up", the system's text of the error); "" while the line is there.
    const std::string& lineFailure() const { return lineFailure_; }
    // Raises the read error of a lost line (what Ingresso raises once the buffer is empty),
    // so that a wait ends at once rather than at its time-out; nothing while the line is there.
    void checkLine() const;
    // Closes the port and opens the same device again with every setting it had (speed,
    // handshaking, DTR and RTS, receive threshold): for a line found lost, whose adapter may
    // have come back under the same name. Throws as opening does; the port then stays closed.
    virtual void reopen();

    // The device that port CommPort() stands for.
    virtual std::string devicePath() const;
    std::string devicePathOf(std::int16_t port) const;

    static constexpr int kSendTimeoutMs = 5000;
    // How long output just written may take to leave before discardOutput() finds it held.
    static constexpr int kHeldOutputMs = 50;

protected:
    // Tells the delivery record that `bytes` written on the port were thrown away unsent.
    void reportDropped(std::size_t bytes);

private:
    void applyLineSettings();
    void applyModemLine(int bit, bool on, const char* name);
    void applyModemLines();
    void requireOpen(const char* member) const;
    void closePort();
    // Moves what the device has received into received_, noting a failure of the line.
    void takeFromDevice();

    std::string iniPath_;
    Clock& clock_;
    OperatorLog log_;

    int fd_ = -1;
    std::string openPath_;
    std::int16_t port_ = 1;
    std::string settings_ = "9600,N,8,1";
    std::int16_t rThreshold_ = 0;
    int handshaking_ = 0;
    int inputMode_ = 0;
    bool dtr_ = true;
    bool rts_ = false;
    std::int16_t readLength_ = 0;
    std::int16_t commEvent_ = 0;
    bool inOnComm_ = false;
    long lastWaiting_ = 0;
    std::string received_;     // taken from the device, not yet by Ingresso
    std::string lineFailure_;  // why the device can no longer be used ("" while it can)
    Delivery* delivery_ = nullptr;
};

}  // namespace q2
