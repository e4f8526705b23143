/*
 * Turns property settings into "Name=Value" lines in the caller's sink and keeps the values for
 * the getters. Each setter calls record() before it stores anything, so a setting made to fail
 * still shows in the sink while its getter keeps the old value.
 */
#include "support/recording_serial_control.h"

namespace q2::test {

namespace {
const char* boolText(bool on) { return on ? "True" : "False"; }
}  // namespace

RecordingSerialControl::RecordingSerialControl(const std::string& iniPath, Clock& clock,
                                               std::vector<std::string>& sink)
    : SerialControl(iniPath, clock), sink_(sink) {}

void RecordingSerialControl::record(const std::string& entry) {
    // Written before the lookup, so that a failed attempt is in the sequence too. A failure stays
    // in the map after it throws: with "PortOpen=True" there, each opening fails until the test
    // erases it.
    sink_.push_back(entry);
    auto failure = failures.find(entry);
    if (failure != failures.end()) throw failure->second;
}

void RecordingSerialControl::setPortOpen(bool open) {
    record(std::string("PortOpen=") + boolText(open));
    open_ = open;
}
void RecordingSerialControl::setCommPort(std::int16_t n) {
    record("CommPort=" + std::to_string(n));
    port_ = n;
}
void RecordingSerialControl::setSettings(const std::string& s) {
    record("Settings=" + s);
    settings_ = s;
}
void RecordingSerialControl::setRThreshold(std::int16_t n) {
    record("RThreshold=" + std::to_string(n));
    threshold_ = n;
}
void RecordingSerialControl::setHandshaking(int h) {
    record("Handshaking=" + std::to_string(h));
    handshaking_ = h;
}
void RecordingSerialControl::setInputMode(int m) {
    record("InputMode=" + std::to_string(m));
    inputMode_ = m;
}
void RecordingSerialControl::setDTREnable(bool on) {
    record(std::string("DTREnable=") + boolText(on));
    dtr_ = on;
}
void RecordingSerialControl::setRTSEnable(bool on) {
    record(std::string("RTSEnable=") + boolText(on));
    rts_ = on;
}

void RecordingSerialControl::preset(bool open, std::int16_t port, const std::string& settings) {
    open_ = open;
    port_ = port;
    settings_ = settings;
}

void RecordingSerialControl::discardOutput() {
    record("DiscardOutput");
    // Not reached when "DiscardOutput" is made to fail; held keeps its value for the next discard.
    reportDropped(held);
}

}  // namespace q2::test
