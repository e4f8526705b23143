// A serial control that opens no device: it records every property it is given, in order,
// as "Name=Value" ("PortOpen=True", "CommPort=3", "Settings=9600,N,8,1"), answers its
// getters from what it was given, and fails the settings a test names.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/serial_control.h"
#include "platform/types.h"

namespace q2::test {

class RecordingSerialControl : public SerialControl {
public:
    // The records go to `sink` (shared with other recorders when the test wants one sequence).
    RecordingSerialControl(const std::string& iniPath, Clock& clock, std::vector<std::string>& sink);

    // Settings that throw instead of taking effect, by their record ("PortOpen=True").
    std::map<std::string, RunError> failures;

    bool PortOpen() const override { return open_; }
    void setPortOpen(bool open) override;
    std::int16_t CommPort() const override { return port_; }
    void setCommPort(std::int16_t n) override;
    std::string Settings() const override { return settings_; }
    void setSettings(const std::string& s) override;
    std::int16_t RThreshold() const override { return threshold_; }
    void setRThreshold(std::int16_t n) override;
    int Handshaking() const override { return handshaking_; }
    void setHandshaking(int h) override;
    int InputMode() const override { return inputMode_; }
    void setInputMode(int m) override;
    bool DTREnable() const override { return dtr_; }
    void setDTREnable(bool on) override;
    bool RTSEnable() const override { return rts_; }
    void setRTSEnable(bool on) override;
    // Recorded as "DiscardOutput"; throws away `held` bytes, as a line whose flow control
    // held the command back.
    void discardOutput() override;
    std::size_t held = 0;

    // Puts the control in a state without recording it.
    void preset(bool open, std::int16_t port, const std::string& settings);

private:
    void record(const std::string& entry);

    std::vector<std::string>& sink_;
    bool open_ = false;
    std::int16_t port_ = 1;
    std::string settings_ = "9600,N,8,1";
    std::int16_t threshold_ = 0;
    int handshaking_ = 0;
    int inputMode_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
};

}  // namespace q2::test
