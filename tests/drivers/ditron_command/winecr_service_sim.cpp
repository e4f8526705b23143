#include "drivers/ditron_command/winecr_service_sim.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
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

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// The number after `key` in a command line ("rep=", "pre=", "qty="), blanks allowed around.
std::optional<double> numberAfter(const std::string& line, const std::string& key) {
    std::size_t at = lower(line).find(key);
    if (at == std::string::npos) return std::nullopt;
    at += key.size();
    while (at < line.size() && line[at] == ' ') ++at;
    char* end = nullptr;
    const double v = std::strtod(line.c_str() + at, &end);
    if (end == line.c_str() + at) return std::nullopt;
    return v;
}

// The register's date of today as the journal export names it (ddMMyy).
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100);
    return buf;
}

// The register's VAT codes 1 to 4 and departments 1 to 12 over them in turn.
const char* const kRates[] = {"22.00", "10.00", "5.00", "4.00"};

// An amount as the journal prints it: thousands by ".", cents by ",".
std::string journalAmount(long long cents) {
    const bool negative = cents < 0;
    const unsigned long long a = static_cast<unsigned long long>(negative ? -cents : cents);
    std::string units = std::to_string(a / 100);
    for (int i = static_cast<int>(units.size()) - 3; i > 0; i -= 3) units.insert(static_cast<std::size_t>(i), ".");
    char buf[32];
    std::snprintf(buf, sizeof buf, ",%02llu", a % 100);
    return (negative ? "-" : "") + units + buf;
}

}  // namespace

WinEcrServiceSim::WinEcrServiceSim(std::string commandPath, std::string errorPath, bool paused)
    : command_(std::move(commandPath)), error_(std::move(errorPath)), paused_(paused), thread_([this] { run(); }) {
    faults.gives({Fault::Refuse});
}

WinEcrServiceSim::~WinEcrServiceSim() { stop(); }

void WinEcrServiceSim::stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
}

std::vector<std::string> WinEcrServiceSim::taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

void WinEcrServiceSim::takeNow() {
    if (files::exists(command_)) handle(read(command_));
}

void WinEcrServiceSim::run() {
    // When the command file now in the folder was first seen there.
    std::optional<std::chrono::steady_clock::time_point> seen;
    while (running_) {
        if (!paused_ && files::exists(command_)) {
            const auto now = std::chrono::steady_clock::now();
            if (!seen) seen = now;
            if (now - *seen >= std::chrono::milliseconds(takeLateMs.load())) {
                handle(read(command_));
                seen.reset();
            }
        } else {
            seen.reset();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = held_.begin(); it != held_.end();) {
                if (std::chrono::steady_clock::now() < it->at) {
                    ++it;
                    continue;
                }
                test::write(it->path, it->content);
                it = held_.erase(it);
            }
        }
        ++looks_;
        // The service looks at its folder on its own schedule.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<WinEcrServiceSim::Document> WinEcrServiceSim::journal() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return journal_;
}

void WinEcrServiceSim::book(const std::string& text) {
    // The payment lines of a document follow each other and end it together: one document,
    // however many payments it had.
    bool paying = false;
    for (const std::string& line : linesOf(text)) {
        const std::string l = lower(line);
        const bool payment = l.rfind("chius", 0) == 0;
        if (payment && paying) continue;
        paying = payment;
        if (l.rfind("inp term=188", 0) == 0 || l.rfind("inp term=180", 0) == 0) {
            openIsSale_ = false;  // a void or a return: a document, but no sale
        } else if (l.rfind("vend rep=", 0) == 0) {
            const double price = numberAfter(line, "pre=").value_or(0);
            const double quantity = numberAfter(line, "qty=").value_or(1);
            Sold sold;
            sold.department = static_cast<int>(numberAfter(line, "rep=").value_or(0));
            sold.cents = std::llround(price * quantity * 100);
            const std::string description = pathAfter(line, "des='");
            sold.description = description;
            open_.push_back(sold);
        } else if (payment) {
            ++lastDocument_;
            if (openIsSale_ && !open_.empty()) journal_.push_back({today(), closure_, lastDocument_, open_});
            open_.clear();
            openIsSale_ = true;
        } else if (l.rfind("azzgio", 0) == 0) {
            ++closure_;
            lastDocument_ = 0;
        }
    }
}

std::string WinEcrServiceSim::ownLastSco() const {
    std::lock_guard<std::mutex> lock(mutex_);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d %04d", closure_, lastDocument_);
    return buf;
}

std::string WinEcrServiceSim::ownJournal(const std::string& day) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Fields part at ESC "|"; a sale line has six, its rate and amount in the last.
    const std::string e = "\x1b|";
    std::string out;
    for (const Document& d : journal_) {
        if (d.day != day) continue;
        out += "01" + e + "A" + e + "  DOCUMENTO COMMERCIALE\r\n";
        for (const Sold& s : d.lines) {
            const int code = s.department >= 1 ? (s.department - 1) % 4 : 0;
            char amount[16];
            std::snprintf(amount, sizeof amount, "%10s", journalAmount(s.cents).c_str());
            out += "02" + e + "A" + e + "V" + e + "  " + s.description + e + "1" + e + " " + kRates[code] + " " +
                   amount + "\r\n";
        }
        char number[48];
        std::snprintf(number, sizeof number, "  DOCUMENTO N. %04d-%04d", d.closure, d.number);
        out += "03" + e + "A" + e + number + "\r\n";
    }
    return out;
}

void WinEcrServiceSim::handle(const std::string& text) {
    Reply r = script ? script(text) : Reply{};
    if (!r.take) return;
    if (faults.registerAnswer(text, {Fault::Refuse})) {
        r.errorText = "ERRORE 9";
        r.answer = false;
    }
    // The error file and the answers are there before the command file goes, as the driver
    // looks for them once it has gone; they are taken back with a file the driver took first.
    std::vector<std::string> written;
    const auto writeNow = [&written](const std::string& path, const std::string& content) {
        test::write(path, content);
        written.push_back(path);
    };
    // A slow service's answers wait for the take (held_, below).
    const std::int64_t answerLate = answerLateMs.load();
    std::vector<Held> later;
    const auto write = [&](const std::string& path, const std::string& content) {
        if (answerLate > 0) later.push_back({{}, path, content});
        else writeNow(path, content);
    };
    if (!r.errorText.empty() || r.writeError) writeNow(error_, r.errorText);
    if (r.answer) {
        if (text.find("INFO CODICE=1,") != std::string::npos) write(pathAfter(text, "FILE='"), matricola + "\r\n");
        if (text.find("INFO CODICE=19,") != std::string::npos) write(pathAfter(text, "FILE='"), statoRT + "\r\n");
        if (text.find("INFO CODICE=10,") != std::string::npos)
            write(pathAfter(text, "FILE='"), lastSco.value_or(ownLastSco()) + "\r\n");
        if (text.find("LEGGI NF=3") != std::string::npos) {
            std::string own;
            for (int i = 0; i < 4; ++i) own += "ALIQUOTA" + std::to_string(i + 1) + ",ALIQ: " + kRates[i] + "\r\n";
            write(pathAfter(text, "FILE='"), iva.empty() ? own : iva);
        }
        if (text.find("LEGGI NF=1") != std::string::npos) {
            std::string own;
            for (int rep = 1; rep <= 12; ++rep)
                own += "REPARTO " + std::to_string(rep) + ",X,X,X,IVA: " + std::to_string((rep - 1) % 4 + 1) + "\r\n";
            write(pathAfter(text, "FILE='"), reparti.empty() ? own : reparti);
        }
        if (text.find("DGFE DATAI=") != std::string::npos) {
            const std::size_t at = text.find("DGFE DATAI=") + 11;
            write(pathAfter(text, "file='"), giornale.empty() ? ownJournal(text.substr(at, 6)) : giornale);
        }
    }
    const std::string claimed = command_ + ".service";
    {
        // The driver goes on the moment the file is gone: whoever asks what was taken then
        // waits for the record of it.
        std::lock_guard<std::mutex> lock(mutex_);
        if (::rename(command_.c_str(), claimed.c_str()) != 0) {
            for (const std::string& path : written) std::remove(path.c_str());
            return;
        }
        if (r.take && !r.writeError && r.errorText.empty()) book(text);
        taken_.push_back(text);
    }
    std::remove(claimed.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    for (Held& h : later) {
        h.at = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerLate);
        held_.push_back(std::move(h));
    }
}

}  // namespace q2::test
