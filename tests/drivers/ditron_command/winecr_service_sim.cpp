#include "drivers/ditron_command/winecr_service_sim.h"

#include <chrono>
#include <fstream>
#include <sstream>

#include "platform/files.h"

namespace q2::test {

namespace {

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The path between the apostrophes after `key` (the driver doubles apostrophes in it).
std::string pathAfter(const std::string& text, const std::string& key) {
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const std::size_t start = at + key.size();
    std::string path;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] == '\'') {
            if (i + 1 < text.size() && text[i + 1] == '\'') {
                path += '\'';
                ++i;
                continue;
            }
            break;
        }
        path += text[i];
    }
    return path;
}

}  // namespace

WinEcrServiceSim::WinEcrServiceSim(std::string commandPath, std::string errorPath)
    : command_(std::move(commandPath)), error_(std::move(errorPath)), thread_([this] { run(); }) {}

WinEcrServiceSim::~WinEcrServiceSim() { stop(); }

void WinEcrServiceSim::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> WinEcrServiceSim::taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

void WinEcrServiceSim::run() {
    while (running_) {
        if (files::exists(command_)) handle(read(command_));
        // The service looks at its folder on its own schedule.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void WinEcrServiceSim::handle(const std::string& text) {
    Reply r = script ? script(text) : Reply{};
    if (!r.take) return;
    if (!r.errorText.empty() || r.writeError) write(error_, r.errorText);
    if (r.answer) {
        if (text.find("INFO CODICE=1,") != std::string::npos) write(pathAfter(text, "FILE='"), matricola + "\r\n");
        if (text.find("INFO CODICE=19,") != std::string::npos) write(pathAfter(text, "FILE='"), statoRT + "\r\n");
        if (text.find("INFO CODICE=10,") != std::string::npos) write(pathAfter(text, "FILE='"), lastSco + "\r\n");
        if (text.find("LEGGI NF=3") != std::string::npos) write(pathAfter(text, "FILE='"), iva);
        if (text.find("LEGGI NF=1") != std::string::npos) write(pathAfter(text, "FILE='"), reparti);
        if (text.find("DGFE DATAI=") != std::string::npos) write(pathAfter(text, "file='"), giornale);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        taken_.push_back(text);
    }
    files::remove(command_);
}

}  // namespace q2::test
