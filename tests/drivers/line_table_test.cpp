// The table "What each model does with each line" of docs/receipt-file.md, read and checked
// against the drivers themselves. Each model's driver is built through the facade with no
// register behind it: a serial line that takes every byte and never answers, a loopback
// port that accepts connections and never answers, the fake clock. A value the driver
// refuses answers 310 before anything is written; a line the register lacks is refused by
// the receipt check, which asks the facade; the description of a sale line, handed over as
// the executor hands it, shows in the bytes the driver wrote (for the registers that want an
// answer before they are sent a sale line, in what the family's register simulator took).
// The README's table of how long a silent register keeps a receipt waiting is checked the
// same way, and its till's limits on the families' register simulators answering every
// command as late as the link takes it.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/headless.h"
#include "core/context.h"
#include "core/executor.h"
#include "core/ini.h"
#include "core/receipt_check.h"
#include "core/result_codes.h"
#include "drivers/custom/custom_bench.h"
#include "drivers/ditron_command/DITRON_REST.h"
#include "drivers/ditron_command/DITRON_Streaming.h"
#include "drivers/ditron_command/DITRON_WinECR.h"
#include "drivers/ditron_command/link_file.h"
#include "drivers/ditron_command/link_http.h"
#include "drivers/ditron_command/rest_sim.h"
#include "drivers/ditron_command/stream_sim.h"
#include "drivers/ditron_command/winecr_service_sim.h"
#include "drivers/ditron_serial/ditron_fixture.h"
#include "drivers/ditron_serial/link.h"
#include "drivers/epson/epson_serial_bench.h"
#include "drivers/framed/compass_protocol.h"
#include "drivers/framed/compass_register_sim.h"
#include "drivers/framed/dataprocess_register_sim.h"
#include "drivers/framed/enq_bench.h"
#include "drivers/framed/enq_link.h"
#include "drivers/framed/fasy_link.h"
#include "drivers/framed/fasy_register_sim.h"
#include "drivers/framed/framed_bench.h"
#include "drivers/framed/macchi_register_sim.h"
#include "drivers/keyboard/sarema_bench.h"
#include "drivers/keyboard/sfera_bench.h"
#include "drivers/keyboard/sweda_bench.h"
#include "drivers/keyboard/sweda_protocol.h"
#include "drivers/loopback_sim.h"
#include "drivers/micrelec/micrelec_bench.h"
#include "drivers/micrelec/serial_link.h"
#include "drivers/olivetti_ela/ela16_bench.h"
#include "drivers/olivetti_ela/ela16_link.h"
#include "drivers/olivetti_ela/ela20_bench.h"
#include "drivers/olivetti_ela/ela20_link.h"
#include "drivers/olivetti_rt/olivetti_bench.h"
#include "drivers/rch/keycode_bench.h"
#include "drivers/rch/keycode_link.h"
#include "drivers/rch/rch_bench.h"
#include "facade/all_drivers.h"
#include "facade/model_table.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"
#include "platform/tcp_socket.h"
#include "support/euro.h"
#include "support/fake_clock.h"
#include "support/recording_serial_control.h"
#include "support/test_context.h"
#include "support/temp_dir.h"

namespace q2::test {
namespace {

using Row = std::map<std::string, std::string>;

std::filesystem::path sourceRoot() {
    return std::filesystem::path(QUILMERA2_TEST_DATA).parent_path().parent_path().parent_path();
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = line.find('|') + 1;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
        out.push_back(trim(std::string_view(line).substr(start, bar - start)));
    return out;
}

// The rows of the first table after a heading, each cell under its column's heading.
std::vector<Row> tableAfter(const std::string& document, const std::string& heading) {
    std::ifstream in(sourceRoot() / document);
    std::string line;
    while (std::getline(in, line) && line != heading) {
    }
    while (std::getline(in, line) && line.rfind("| model", 0) != 0) {
    }
    const std::vector<std::string> columns = cells(line);
    std::getline(in, line);  // the separator
    std::vector<Row> rows;
    while (std::getline(in, line) && line.rfind("|", 0) == 0) {
        const std::vector<std::string> c = cells(line);
        Row row;
        for (std::size_t i = 0; i < columns.size() && i < c.size(); ++i) row[columns[i]] = c[i];
        rows.push_back(row);
    }
    return rows;
}

std::vector<Row> modelTable() {
    return tableAfter("docs/receipt-file.md", "## What each model does with each line");
}

// Nobody to answer: every box gets the answer the headless server gives it without a terminal.
class Absent : public OperatorUi {
public:
    int messageBox(const MessageBoxRequest& request) override { return HeadlessOperator::defaultAnswer(request); }
    bool operatorPresent() const override { return false; }
};

// A serial line that takes every byte and never answers; with `busyAtLineEnd` it hands back
// one XOFF after each line end written, as a register that asks for time while it prints a
// line and never says it is ready again.
class MuteLine : public RecordingSerialControl {
public:
    using RecordingSerialControl::RecordingSerialControl;
    std::int16_t ByteInAttesa() override { return static_cast<std::int16_t>(pending_.size()); }
    std::string Ingresso() override { return std::exchange(pending_, {}); }
    void Uscita(const std::string& bytes) override {
        sent += bytes;
        if (busyAtLineEnd && bytes.find('\n') != std::string::npos) pending_ += '\x13';
    }
    bool poll() override { return false; }
    std::string sent;
    bool busyAtLineEnd = false;

private:
    std::string pending_;
};

// One model's driver behind the facade, with nothing answering it.
class Unanswered {
public:
    explicit Unanswered(std::int32_t model) : settings_(tmp_.file("config")), ctx(clock, pump_, ui_, settings_, tmp_.file("prog")) {
        std::filesystem::create_directories(tmp_.file("prog"));
        std::filesystem::create_directories(tmp_.file("exchange"));
        listener_ = listenLoopback(port_);
        // The registers that would ask the operator for their serial number have one.
        tmp_.write("prog/QUILMERA2.INI", "[31]\r\nMATRICOLART=99MEX000111\r\n");
        ctx.cfg.CfgPath = tmp_.file("exchange");
        ctx.cfg.CfgId = 1;
        ctx.cfg.CfgWrStatoRT = 1;
        ctx.cfg.CfgIP = model == 32 ? "127.0.0.1:" + std::to_string(port_) : "127.0.0.1";
        ctx.cfg.CfgTcpPort = port_;
        ctx.FileScontrino = tmp_.file("exchange/SCONTR1.TXT");
        ctx.reg = &reg;
        reg.set_f_silent(true);
        reg.setComPort(3);
        reg.setModelloRegistratore(model);
        ctx.fModoRT = true;
    }
    ~Unanswered() {
        for (int fd : connections_) ::close(fd);
        ::close(listener_);
    }

    // Everything the driver wrote since the last call: on the serial line, on every
    // connection to the loopback port, into the command file, and on the reference
    // registers' paper.
    std::string taken() {
        std::string out = line.sent;
        line.sent.clear();
        for (int fd; (fd = acceptWithin(listener_, 0)) >= 0;) connections_.push_back(fd);
        for (int fd : connections_) {
            char buf[4096];
            while (readableWithin(fd, 0)) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
        // The command file nobody took is taken back; its backup holds what was handed over.
        for (const char* name : {"prog/disco.txt.bck", "prog/ANTEPRIMA.TXT", "prog/STAMPA.TXT"}) {
            if (!std::filesystem::exists(tmp_.file(name))) continue;
            out += tmp_.read(name);
            std::filesystem::remove(tmp_.file(name));
        }
        return out;
    }

    // The receipt check on this register: empty when it accepts the file, else its message.
    std::string check(const std::string& receipt, bool rtMode) {
        tmp_.write("exchange/SCONTR1.TXT", receipt);
        ctx.fModoRT = rtMode;
        ctx.MsgRisultato.clear();
        EXPECT_EQ(ctx.scontrino.open(ctx.FileScontrino), files::LockedFile::Status::Opened);
        const bool accepted = VerificaSintassiScontrino(ctx);
        ctx.scontrino.close();
        ctx.fModoRT = true;
        return accepted ? std::string() : ctx.MsgRisultato;
    }

private:
    TempDir tmp_;

public:
    FakeClock clock;

private:
    CallbackPump pump_;
    Absent ui_;
    IniSettingsStore settings_;
    int port_ = 0, listener_ = -1;
    std::vector<int> connections_;
    std::vector<std::string> records_;

public:
    Context ctx;
    MuteLine line{ctx.iniPath(), clock, records_};
    Quilmera reg{ctx, line};
};

const std::string kDescription = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789QWERTYUIOPLKJHGFDSAZXCVBNM";

// How many characters of the description's start stand in the bytes, capitals or not.
int printedWidth(const std::string& bytes) {
    std::string capitals = bytes;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t width = 0;
    while (width < kDescription.size() && capitals.find(kDescription.substr(0, width + 1)) != std::string::npos)
        ++width;
    return static_cast<int>(width);
}

void open(Quilmera& reg) {
    std::int32_t number = 0;
    std::string lottery;
    reg.InviaAperturaScontrino(number, lottery);
}
void open(BASE& driver) {
    std::int32_t number = 0;
    driver.InviaAperturaScontrino(number);
}

// A receipt of one sale line with the long description, handed over as the executor hands
// a description over: opened, sold, subtotalled, paid and closed (some drivers hold a line
// until the next one, or the whole document until its close).
template <class Register>
void sellTheDescription(Register& reg) {
    reg.InviaRiga(1, eur(1.00), 1, TogliVirgolette(kDescription), eur(0), 0);
    reg.InviaSubtotale(eur(0), 0);
    Currency amount = eur(0);
    std::int16_t tender = 0;
    reg.InviaTotale(amount, "C", tender);
    reg.InviaChiusuraScontrino(0);
}

int widthOnTheWire(Unanswered& r) {
    open(r.reg);
    r.taken();
    sellTheDescription(r.reg);
    return printedWidth(r.taken());
}

std::string joined(const std::vector<std::string>& commands) {
    std::string out;
    for (const std::string& c : commands) out += c + "\n";
    return out;
}

// The registers that want an answer before they are sent a sale line: the receipt sold on
// the family's own register simulator, the width read from what the simulator took.
std::optional<int> widthOnItsSimulator(std::int32_t model) {
    switch (model) {
        case 1:
        case 17: {
            DitronRig rig(model);
            rig.t.ctx.MaxTextLen = findModel(model)->width;
            open(*rig.driver);
            sellTheDescription(*rig.driver);
            return printedWidth(joined(rig.payloads()));
        }
        case 7:
        case 14: {
            EnqBench bench(model);
            bench.open();
            sellTheDescription(bench.reg);
            return printedWidth(joined(bench.sent()));
        }
        case 13: {
            FramedBench<CompassRegisterSim> bench(model, "");
            bench.open();
            sellTheDescription(bench.reg);
            return printedWidth(joined(bench.sent()));
        }
        case 8: {
            SferaBench bench;
            open(bench.reg);
            sellTheDescription(bench.reg);
            return printedWidth(joined(bench.sent()));
        }
        case 26:
        case 50: {
            MicrelecBench bench(model);
            open(bench.reg);
            sellTheDescription(bench.reg);
            return printedWidth(joined(bench.sent()));
        }
        case 4:
        case 18: {
            KeycodeBench bench(model);
            open(bench.reg);
            sellTheDescription(bench.reg);
            return printedWidth(joined(bench.sent()));
        }
        case 32: {
            TestContext t;
            DitronRestSim sim;
            t.clock.realGraceMs = 50;
            t.ctx.MaxTextLen = findModel(model)->width;
            t.ctx.cfg.CfgIP = sim.address();
            ScriviIni("MATRICOLART", "99MEX000111", t.ctx.iniPath(), "32");
            DITRON_REST driver(t.ctx);
            open(driver);
            sellTheDescription(driver);
            std::string fields;
            for (const auto& request : sim.requests())
                for (const auto& [name, value] : request.fields) fields += value + "\n";
            return printedWidth(fields);
        }
        case 39: {
            TestContext t;
            DitronStreamSim sim;
            t.clock.realGraceMs = 50;
            t.ctx.MaxTextLen = findModel(model)->width;
            t.ctx.cfg.CfgIP = "127.0.0.1";
            t.ctx.cfg.CfgTcpPort = sim.port();
            ScriviIni("MATRICOLART", "99MEX000111", t.ctx.iniPath(), "39");
            DITRON_Streaming driver(t.ctx);
            open(driver);
            sellTheDescription(driver);
            sim.settle();
            std::string lines;
            for (const auto& batch : sim.batches()) lines += joined(batch);
            return printedWidth(lines);
        }
        default: return std::nullopt;
    }
}

const std::string kSale = "R,1,2.50,ACQUA,R1\r\n";
const std::string kPaid = "T,0,CONTANTE\r\n-\r\n";
const std::string kUnsupported = "Funzione non supportata";

TEST(LineTable, EveryModelWithADriverHasItsRow) {
    registerAllDrivers();
    std::set<std::int32_t> inTable;
    for (const Row& row : modelTable()) inTable.insert(std::stoi(row.at("model")));
    std::set<std::int32_t> driven;
    for (const ModelRow& row : modelRows())
        if (row.create) driven.insert(row.model);
    EXPECT_EQ(inTable, driven);
}

TEST(LineTable, NegativePriceGiftLotteryCodeAndWidthAreWhatTheDriversDo) {
    registerAllDrivers();
    const std::vector<Row> table = modelTable();
    ASSERT_GT(table.size(), 40u);
    for (const Row& row : table) {
        const std::int32_t model = std::stoi(row.at("model"));
        SCOPED_TRACE("model " + std::to_string(model));
        const std::string negative = row.at("negative price"), gift = row.at("gift `O`"),
                          lottery = row.at("lottery code"), width = row.at("description width");

        {
            Unanswered r(model);
            std::int32_t number = 0;
            std::string none;
            r.reg.InviaAperturaScontrino(number, none);
            r.taken();
            const std::int32_t result = r.reg.InviaRiga(1, eur(-2.00), 1, "ACQUA", eur(0), 0);
            if (negative == "310") {
                EXPECT_EQ(result, codice::ValoriNonValidi);
                EXPECT_EQ(r.taken(), "");
            } else {
                EXPECT_EQ(negative, "sent");
                EXPECT_NE(result, codice::ValoriNonValidi);
            }
        }
        {
            Unanswered r(model);
            const std::string message = r.check("N\r\n" + kSale + "O\r\n" + kPaid, true);
            if (gift.rfind("printed", 0) == 0) {
                EXPECT_EQ(message, "");
            } else {
                EXPECT_EQ(gift, "refused");
                EXPECT_EQ(toUtf8(message), kUnsupported + " 'O'");
            }
        }
        {
            Unanswered r(model);
            const std::string receipt = "N,,LOTT1234\r\n" + kSale + kPaid;
            if (lottery == "printed") {
                EXPECT_EQ(r.check(receipt, true), "");
            } else if (lottery == "refused") {
                EXPECT_EQ(toUtf8(r.check(receipt, true)), kUnsupported + " 'N,,LOTT1234'");
            } else {
                EXPECT_EQ(lottery, "no RT mode");
                EXPECT_FALSE(capsOf(model).isRT);
                EXPECT_EQ(r.check(receipt, false), "");
                // Left in RT mode, the code is refused.
                EXPECT_EQ(toUtf8(r.check(receipt, true)), kUnsupported + " 'N,,LOTT1234'");
            }
        }
        {
            // The characters of the client's description that reach the register.
            std::optional<int> printed = widthOnItsSimulator(model);
            if (!printed) {
                Unanswered r(model);
                printed = widthOnTheWire(r);
            }
            EXPECT_GT(*printed, 1);
            if (width == "not cut")
                EXPECT_EQ(*printed, static_cast<int>(kDescription.size()));
            else
                EXPECT_EQ(std::to_string(*printed), width);
        }
    }
}

// A surcharge, or a discount on the subtotal, as a receipt writes it and as the executor
// hands it to the driver (where a surcharge is a negative figure).
struct Variation {
    const char* name;
    Funzione funzione;
    bool subtotal;
    const char* field;  // R's field 5 or S's field 1
    double amount;
    float percent;
};
const Variation kVariations[] = {
    {"% surcharge on R", Funzione::MaggiorazionePercentualeRiga, false, "5%", 0, -5},
    {"amount surcharge on R", Funzione::MaggiorazioneImportoRiga, false, "2", -2, 0},
    {"% surcharge on S", Funzione::MaggiorazionePercentualeSubtotale, true, "5%", 0, -5},
    {"amount surcharge on S", Funzione::MaggiorazioneImportoSubtotale, true, "2", -2, 0},
    {"% discount on S", Funzione::ScontoPercentualeSubtotale, true, "-10%", 0, 10},
    {"amount discount on S", Funzione::ScontoImportoSubtotale, true, "-2.00", 2, 0},
};

// What the check refuses of the variations, by the cell that says so.
std::optional<std::set<Funzione>> refusedBy(const std::string& surcharge, const std::string& discount) {
    static const std::map<std::string, std::set<Funzione>> kSurcharge = {
        {"% and amount", {}},
        {"refused",
         {Funzione::MaggiorazionePercentualeRiga, Funzione::MaggiorazioneImportoRiga,
          Funzione::MaggiorazionePercentualeSubtotale, Funzione::MaggiorazioneImportoSubtotale}},
        {"%; amount refused", {Funzione::MaggiorazioneImportoRiga, Funzione::MaggiorazioneImportoSubtotale}},
        {"on `R`; on `S` refused", {Funzione::MaggiorazionePercentualeSubtotale, Funzione::MaggiorazioneImportoSubtotale}},
        {"% and amount, but amount on `S` refused", {Funzione::MaggiorazioneImportoSubtotale}},
    };
    static const std::map<std::string, std::set<Funzione>> kDiscount = {
        {"% and amount", {}},
        {"refused", {Funzione::ScontoPercentualeSubtotale, Funzione::ScontoImportoSubtotale}},
    };
    const auto a = kSurcharge.find(surcharge);
    const auto b = kDiscount.find(discount);
    if (a == kSurcharge.end() || b == kDiscount.end()) return std::nullopt;
    std::set<Funzione> refused = a->second;
    refused.insert(b->second.begin(), b->second.end());
    return refused;
}

// The surcharge and subtotal discount cells: the check refuses, before anything is sent,
// exactly the kinds the cell names refused; a kind the cell says is taken the driver itself
// does not refuse (300, 310) when it is handed one.
TEST(LineTable, SurchargesAndSubtotalDiscountsAreWhatTheDriversTake) {
    registerAllDrivers();
    for (const Row& row : modelTable()) {
        const std::int32_t model = std::stoi(row.at("model"));
        SCOPED_TRACE("model " + std::to_string(model));
        const std::optional<std::set<Funzione>> refused = refusedBy(row.at("surcharge"), row.at("subtotal discount"));
        ASSERT_TRUE(refused) << "a cell the test does not know: " << row.at("surcharge") << " / "
                             << row.at("subtotal discount");
        for (const Variation& v : kVariations) {
            SCOPED_TRACE(v.name);
            const std::string line = v.subtotal ? "S," + std::string(v.field) : "R,1,2.50,ACQUA,R1," + std::string(v.field);
            const std::string receipt = "N\r\n" + (v.subtotal ? kSale : std::string()) + line + "\r\n" + kPaid;
            Unanswered r(model);
            const bool isRefused = refused->count(v.funzione) != 0;
            EXPECT_EQ(toUtf8(r.check(receipt, capsOf(model).isRT)), isRefused ? kUnsupported + " '" + line + "'" : "");
            if (isRefused) continue;
            open(r.reg);
            std::int32_t result;
            if (v.subtotal) {
                r.reg.InviaRiga(1, eur(2.50), 1, " ACQUA ", eur(0), 0);
                result = r.reg.InviaSubtotale(eur(v.amount), v.percent);
            } else {
                result = r.reg.InviaRiga(1, eur(2.50), 1, " ACQUA ", eur(v.amount), v.percent);
            }
            EXPECT_NE(result, codice::NonSupportato);
            EXPECT_NE(result, codice::ValoriNonValidi);
        }
    }
}

// The void and return cells, by numbers and by reference: `yes` (and the cells that say how
// the register takes it) passes the check, `refused` is refused before anything is sent, and
// `no RT mode` is refused in RT mode too, but for the two registers the cells' note names,
// which send it. A void or return by numbers the check refuses the driver itself answers
// with 300, nothing sent.
TEST(LineTable, VoidsAndReturnsAreWhatTheDriversTake) {
    registerAllDrivers();
    struct Form {
        const char* column;
        std::string receipt, line;
        bool byNumbers, isVoid;
    };
    const Form forms[] = {
        {"void by numbers", "*,01/02/2024,12,5\r\n", "*,01/02/2024,12,5", true, true},
        {"void by reference", "*,01/02/2024,RIF-0042\r\nD,x\r\n-\r\n", "*,01/02/2024,RIF-0042", false, true},
        {"return by numbers", "/,01/02/2024,12,5\r\n" + kSale + kPaid, "/,01/02/2024,12,5", true, false},
        {"return by reference", "/,01/02/2024,RIF-0042\r\n" + kSale + kPaid, "/,01/02/2024,RIF-0042", false, false},
    };
    // Registers without RT mode that carry out a void or return by numbers all the same.
    const std::set<std::pair<std::int32_t, std::string>> sentWithoutRtMode = {{16, "return by numbers"}};
    for (const Row& row : modelTable()) {
        const std::int32_t model = std::stoi(row.at("model"));
        SCOPED_TRACE("model " + std::to_string(model));
        for (const Form& f : forms) {
            SCOPED_TRACE(f.column);
            const std::string& cell = row.at(f.column);
            bool refused = cell == "refused";
            if (cell == "no RT mode") refused = !sentWithoutRtMode.count({model, f.column});
            Unanswered r(model);
            EXPECT_EQ(toUtf8(r.check(f.receipt, true)), refused ? kUnsupported + " '" + f.line + "'" : "");
            // The registers with RT mode carry out what the check lets through; the others
            // are asked here what their short void and return do.
            if (!f.byNumbers || cell != "no RT mode") continue;
            const DateTime date{2024, 2, 1};
            const std::int32_t result = f.isVoid ? r.reg.AnnullaDocumento(date, 12, 5, eur(0), "", "")
                                                 : r.reg.InviaAperturaPraticaReso(date, 12, 5, "", "");
            if (refused) {
                EXPECT_EQ(result, codice::NonSupportato);
                EXPECT_EQ(r.taken(), "");
            } else {
                EXPECT_NE(result, codice::NonSupportato);
            }
        }
    }
}

// Seconds on the tests' clock as the README writes them: one decimal, none when it is 0.
std::string seconds(std::int64_t ms) {
    const std::int64_t tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "");
}

std::vector<std::int32_t> modelsIn(const std::string& cell) {
    std::vector<std::int32_t> models;
    for (std::size_t start = 0; start < cell.size();) {
        std::size_t comma = cell.find(',', start);
        if (comma == std::string::npos) comma = cell.size();
        models.push_back(std::stoi(cell.substr(start, comma - start)));
        start = comma + 1;
    }
    return models;
}

// The driver here is built with nothing answering, so a driver that reads the register's
// serial number at start, or at each connection check until it has it, asks for it again: such
// a cell gives the figure after a start the register answered, and this one in brackets.
std::string silentSinceTheStart(const std::string& cell) {
    const std::size_t bracket = cell.find(" (");
    if (bracket == std::string::npos) return cell;
    return cell.substr(bracket + 2, cell.find(' ', bracket + 2) - bracket - 2);
}

// The README's table of how long a register frozen just before a receipt keeps it waiting: the
// first receipt after the start, of one sale paid in cash, carried out through the real driver
// with the default keys, headless without anybody to answer, with nothing answering; and one
// connection check. bench/frozen_register_bench.cpp measures the same by the wall clock.
// The first text in backquotes of a cell, or the first after `after` when the cell has it.
std::string quoted(const std::string& cell, const std::string& after) {
    std::size_t at = after.empty() ? std::string::npos : cell.find(after);
    at = cell.find('`', at == std::string::npos ? 0 : at);
    return cell.substr(at, cell.find('`', at + 1) - at + 1);
}

// How long each line of the table's receipt waits on a register that never answers, on a
// driver fresh from the start: the opening (with what a first receipt reads from the register
// once), the slower of the sale and the payment, and the close. A silent register shows the
// wait of a line's first command only, the line failing there; lineWaits() below adds the
// register that answers every command of the line late.
// `check`: the connection check a receipt may come during (see lateReceipt()), apart from the
// receipt's lines.
struct LineWaits {
    std::int64_t opening = 0, line = 0, close = 0, check = 0;
};

constexpr std::int64_t LineWaits::*kEveryWait[] = {&LineWaits::opening, &LineWaits::line, &LineWaits::close,
                                                   &LineWaits::check};

LineWaits lineWaitsOn(std::int32_t model, bool askingForTime) {
    Unanswered r(model);
    r.line.busyAtLineEnd = askingForTime;
    LineWaits w;
    std::int64_t start = r.clock.monotonic;
    const auto lap = [&] {
        const std::int64_t waited = r.clock.monotonic - start;
        start = r.clock.monotonic;
        return waited;
    };
    std::int32_t number = 0;
    std::string lottery;
    r.reg.InviaAperturaScontrino(number, lottery);
    w.opening = lap();
    r.reg.InviaRiga(1, eur(2.50), 1, "ACQUA", eur(0), 0);
    w.line = lap();
    Currency amount = eur(0);
    std::int16_t tender = 0;
    r.reg.InviaTotale(amount, "C", tender);
    w.line = std::max(w.line, lap());
    r.reg.InviaChiusuraScontrino(0);
    w.close = lap();
    return w;
}

// The table's receipt on the model's register simulator, the register answering every
// command as late as the link still takes its answer (the pump holds each wait that ends
// early to just before its deadline): how long each line took, and how many answers each line
// waited for. `onlyInWaits`: a simulator on the test's own thread answers only inside a wait,
// so a link that looks at the line or pauses before it waits finds nothing yet (without it,
// the keystroke registers' simulator asks for time after each key and the link waits for its
// ready); each way is a path of its own.
struct LateReceipt {
    LineWaits w, answers;
    bool done = true;  // every line was answered done
};

// `commands`, where given, counts the commands the simulator took, in place of the answers held;
// `late` off, the pump holds nothing: the register answers as usual (to count the commands of
// a line that a late register would fail), or as late as its simulator times its answers.
// `sales`: the sale lines of the receipt (the table's has one).
template <class Register>
LateReceipt lateReceipt(Register& reg, TestContext& t, bool onlyInWaits,
                        const std::function<std::int64_t()>& commands = {}, bool late = true, int sales = 1,
                        bool checked = false) {
    // Nobody at the server, as for a till's limit.
    t.ui.frontEnd = std::make_shared<Absent>();
    t.pump.late = late;
    t.pump.onlyInWaits = onlyInWaits;
    LateReceipt r;
    const auto counted = [&] { return commands ? commands() : t.pump.lateAnswers; };
    std::int64_t start = t.clock.monotonic, answered = counted();
    const auto lap = [&](std::int64_t LineWaits::*line, std::int32_t result) {
        r.done = r.done && result == 0;
        r.w.*line = std::max(r.w.*line, t.clock.monotonic - start);
        r.answers.*line = std::max(r.answers.*line, counted() - answered);
        start = t.clock.monotonic;
        answered = counted();
    };
    if (checked) {
        // The server's start checks the connection, and so does every later check while no
        // receipt comes: a receipt dropped meanwhile waits for the later one.
        for (int i = 0; i < 2; ++i) {
            start = t.clock.monotonic;
            answered = counted();
            // A check that fails outright is a failed check to the server, which goes on.
            try {
                r.done = r.done && reg.VerificaRegistratoreConnesso() == 0;
            } catch (const RunError&) {
                r.done = false;
            }
            r.w.check = t.clock.monotonic - start;
            r.answers.check = counted() - answered;
        }
        start = t.clock.monotonic;
        answered = counted();
    }
    std::int32_t number = 0;
    if constexpr (std::is_same_v<Register, Quilmera>) {
        std::string lottery;
        lap(&LineWaits::opening, reg.InviaAperturaScontrino(number, lottery));
    } else {
        lap(&LineWaits::opening, reg.InviaAperturaScontrino(number));
    }
    for (int i = 0; i < sales; ++i) lap(&LineWaits::line, reg.InviaRiga(1, eur(2.50), 1, "ACQUA", eur(0), 0));
    Currency amount = eur(0);
    std::int16_t tender = 0;
    lap(&LineWaits::line, reg.InviaTotale(amount, "C", tender));
    lap(&LineWaits::close, reg.InviaChiusuraScontrino(0));
    t.pump.late = false;
    return r;
}

template <class Bench>
LateReceipt lateOn(Bench& b, bool onlyInWaits, int sales = 1, bool checked = false) {
    return lateReceipt(b.reg, b.t, onlyInWaits, {}, true, sales, checked);
}

// The serial Micrelec register down the longest way a command can go (see lateReceipt() for
// models 26 and 50): refused on every try but the last, then busy as long as the link asks
// again, every answer as late as the link takes it, on the tests' clock; not ready at the
// first "a/" of each ready test where the link runs one. `refusals`: the tries refused.
void takeTheLongestWay(MicrelecBench& b, int refusals) {
    const int late = static_cast<int>(micrelec::SerialLink::kSecondiAttesa * 1000 + 1 - b.t.pump.earlyByMs);
    b.serialSim->faults.useClock(b.t.clock);
    b.serialSim->answerLateAck(late);
    b.serialSim->answerBusy(static_cast<int>(micrelec::SerialLink::kLimiteOccupatoMs - b.t.pump.earlyByMs));
    b.serialSim->refuseBeforeBusy(refusals);
    if (!b.link().impostazioni.DisableBusyTest) b.serialSim->answerNotReady(1);
}

// Model 47's receipt, each command its simulator took counted with the link's whole wait for
// its reply (TIMEOUT) and the second the link pauses after a reply that says the register is
// busy; its replies end with a check field, as the Edipos LAN 1.4 register's do.
LateReceipt countedWithWholeWaits(MicrelecBench& b, bool onlyInWaits, int sales = 1, bool checked = false) {
    b.tcpSim->checkField = true;
    LateReceipt r = lateReceipt(
        b.reg, b.t, onlyInWaits, [&] { return static_cast<std::int64_t>(b.sim->commands().size()); }, false, sales,
        checked);
    const std::int64_t wait = std::int64_t{b.link().impostazioni.TimeOut} * 1000 + 1000;
    for (std::int64_t LineWaits::*line : kEveryWait) r.w.*line += r.answers.*line * wait;
    return r;
}

// Model 32's register answering each session's opening busy for as long as its link asks
// again (`busy`): the first asking of each session is answered busy just before the link's
// window ends (the reply held on the tests' clock), and the asking after it is taken. The rest
// is answered as usual; without `busy` all of it is. `answers` counts the requests not answered
// busy: each of them, the last asking among them, counts with a request's whole wait (see
// lineWaits()). The server's checks come first, as for a receipt dropped during one.
LateReceipt sessionsOpenedBusy(bool busy) {
    using ditroncmd::HttpLink;
    std::int64_t windowEnds = 0;  // the session's, on the simulator's thread; 0 between sessions
    std::atomic<std::int64_t> busyReplies{0};
    TestContext t;
    DitronRestSim sim;
    t.clock.realGraceMs = 50;
    t.ctx.cfg.CfgIP = sim.address();
    if (busy) {
        sim.on("/ecrwec/init", [&](const DitronRestSim::Request&) {
            const std::int64_t now = t.clock.monotonicMs();
            if (windowEnds == 0) {
                windowEnds = now + HttpLink::kAttesaOccupatoMs;
            } else if (now >= windowEnds - t.pump.earlyByMs) {
                windowEnds = 0;
                return DitronRestSim::Reply::json("{\"result\":0}");
            }
            ++busyReplies;
            DitronRestSim::Reply reply = DitronRestSim::Reply::json("{\"result\":5}");
            reply.trickleClock = &t.clock;
            reply.trickleMs = std::max<std::int64_t>(windowEnds - t.pump.earlyByMs - now, 0) /
                              static_cast<std::int64_t>(reply.body.size());
            return reply;
        });
    }
    DITRON_REST driver(t.ctx);
    return lateReceipt(
        driver, t, false,
        [&] { return static_cast<std::int64_t>(sim.requests().size()) - busyReplies.load(); }, false, 1, true);
}

// Model 31's receipt on the maker's service taking every command file at once and writing no
// answer file: each line shows the second its link waits after each take and each answer
// file's whole wait (DOWNLOAD_TIMEOUT). `answers` counts the command files the service took.
// The server's checks come first, as for a receipt dropped during one.
LateReceipt commandFilesWithoutAnswers() {
    TestContext t;
    t.clock.realGraceMs = 50;
    WinEcrServiceSim service(t.programDir + "/disco.txt", t.programDir + "/disco.err", true);
    t.clock.peerLooks = [&] { return std::optional(service.looks()); };
    service.script = [](const std::string&) {
        WinEcrServiceSim::Reply reply;
        reply.answer = false;
        return reply;
    };
    service.resume();
    DITRON_WinECR driver(t.ctx);
    return lateReceipt(
        driver, t, false, [&] { return static_cast<std::int64_t>(service.taken().size()); }, false, 1, true);
}

std::optional<LateReceipt> lateReceipt(std::int32_t model, bool onlyInWaits, int sales = 1, bool checked = false) {
    switch (model) {
        case 1:
        case 10:
        case 17:
        case 29: {
            DitronRig rig(model);
            // Model 17's link sends a frame the register refused (a NAK alone) again, each try
            // with a wait of its own: the register refuses each command on every try but the last.
            if (model == 17) rig.sim.naksFirst = ditron::PolledLink::kTentativi - 1;
            const LateReceipt r = lateReceipt(*rig.driver, rig.t, onlyInWaits, {}, true, sales, checked);
            if (model == 17) {
                EXPECT_TRUE(r.done) << "model 17";
            }
            return r;
        }
        case 2:
        case 11:
        case 21:
        case 24: {
            SwedaBench b(model);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 3:
        case 19:
        case 33: {
            SaremaBench b(model, "", model == 33);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 4:
        case 18: {
            KeycodeBench b(model);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 5: {
            FramedBench<DataprocessRegisterSim> b(5, "");
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 7:
        case 14: {
            EnqBench b(model);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 8: {
            // Its link sends a frame the register refused (NAK) again, each send with a wait of
            // its own; a NAK uses up two of its three tries, so a command goes at most twice:
            // the register refuses each command's first send.
            SferaBench b;
            b.sim.naksFirst = 1;
            const LateReceipt r = lateOn(b, onlyInWaits, sales, checked);
            EXPECT_TRUE(r.done) << "model 8";
            return r;
        }
        case 9: {
            Ela16Bench b;
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 12: {
            // Its link sends a frame the register refused (NAK) again, each try with a wait of
            // its own: the register refuses each command on every try but the last.
            FramedBench<FasyRegisterSim> b(12, "");
            b.sim.naksFirst = framed::FasyLink::kTentativi - 1;
            const LateReceipt r = lateOn(b, onlyInWaits, sales, checked);
            EXPECT_TRUE(r.done) << "model 12";
            return r;
        }
        case 13: {
            FramedBench<CompassRegisterSim> b(13, "");
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 15: {
            Ela20Bench b;
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 16:
        case 35:
        case 36:
        case 43:
        case 44: {
            OlivettiBench b(model);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 27: {
            // Its link sends a frame the printer refused (NAK) again, each try a whole wait:
            // the printer refuses each command on every try but the last.
            CustomBench b(model);
            b.sim->naksFirst = b.driver().link().timing.maxRetry;
            const LateReceipt r = lateOn(b, onlyInWaits, sales, checked);
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 20: {
            // The link waits for the ACK, then for the reply in a wait of its own as long: the
            // printer acknowledges each command as late as the first wait takes it, and replies
            // as late again after it. The simulator times them on the tests' clock, so a pause
            // of the link's before a wait finds nothing (the pump holds nothing, and the path
            // of an answer only inside a wait is this one).
            // Its link sends a frame the printer refused (NAK) again, each send with a wait of
            // its own: the printer refuses each command on every try but the last, each NAK
            // as late as the wait takes it.
            if (onlyInWaits) return std::nullopt;
            CustomBench b(model);
            const auto wait = std::chrono::milliseconds((std::int64_t{b.driver().link().timing.timeout} + 1) * 1000);
            b.sim->naksFirst = b.driver().link().timing.maxRetry;
            b.sim->faults.useClock(b.t.clock);
            b.sim->faults.answerLateFrom(wait, {}, true);
            const LateReceipt r = lateReceipt(b.reg, b.t, false, {}, false, sales, checked);
            // Every answer came within its wait: the figures are a receipt carried out.
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 40: {
            // Its link reads the line itself between the pauses it makes, so the simulator on
            // the tests' thread answers only in a pause and no answer can come late within a
            // wait: the line is counted on a printer answering as usual, each command the
            // simulator took counting with the link's two waits, for the ACK and then for the
            // reply, each TIMOUT + 1 seconds.
            // The link asks again (NAK) for a reply it cannot read, each time with a wait of its
            // own, up to MAXRETRY + 1 waits: the printer sends each reply unreadable on every
            // wait but the last, so each NAK the driver sent counts with one wait more.
            if (onlyInWaits) return std::nullopt;
            // The link looks at the line without pausing after its NAK, so the printer answers
            // that from a thread of its own.
            CustomBench b(model);
            b.sim->unreadableFirst = b.driver().link().timing.maxRetry;
            b.sim->runOnThread();
            b.t.clock.realGraceMs = 50;
            const auto waits = [&] {
                std::int64_t n = 0;
                for (const std::string& e : b.sim->events()) n += e.rfind("frame ", 0) == 0 ? 2 : e == "nak" ? 1 : 0;
                return n;
            };
            LateReceipt r = lateReceipt(b.reg, b.t, false, waits, false, sales, checked);
            EXPECT_TRUE(r.done) << "model " << model;
            const std::int64_t wait = (std::int64_t{b.driver().link().timing.timeout} + 1) * 1000;
            for (std::int64_t LineWaits::*line : kEveryWait) r.w.*line += r.answers.*line * wait;
            return r;
        }
        case 22:
        case 34: {
            RchBench b(model);
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 41: {
            RchBench b(RchBench::Tcp{});
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 23: {
            FramedBench<MacchiRegisterSim> b(23, "");
            return lateOn(b, onlyInWaits, sales, checked);
        }
        case 25:
        case 46: {
            // As on the serial Custom printers: the ACK, then the reply, each in a wait of the
            // link's time-out, each as late as that wait takes it.
            if (onlyInWaits) return std::nullopt;
            // Its link sends a frame the printer refused (NAK) again, each send with a wait
            // of its own: the printer refuses each command on every send but the last.
            EpsonBench b(model, "", model == 46);
            const auto wait = std::chrono::milliseconds(std::int64_t{b.driver().link().timing.timeoutSeconds} * 1000);
            b.sim.naksFirst = b.driver().link().timing.maxRetry;
            b.sim.faults.useClock(b.t.clock);
            b.sim.faults.answerLateFrom(wait, {}, true);
            const LateReceipt r = lateReceipt(b.reg, b.t, false, {}, false, sales, checked);
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 26:
        case 50:
            if (!onlyInWaits) {
                // The longest way a command can go here is on a register that first refuses it
                // on every try but the last (the link sends a refused command again; each
                // refusal's status says busy, which adds the link's pause to the one after an
                // error), then answers it busy as long as the link asks again, every answer as
                // late as the link takes it: the ACK to the ENQ and the busy reply each as late
                // as the pump holds a wait, busy again just before the link's ten seconds of
                // asking again end (busy replies use none of the tries), then the exchange
                // again as late, the reply's status saying busy. The simulator times it on the
                // tests' clock, so the pump holds nothing (the run with `onlyInWaits` below is
                // the register late without busy answers).
                // Where the link runs its ready test before a line (always on 26), the register
                // is not ready at its first "a/", answered just before the link's ten seconds
                // of asking again end (its ACK as late as the others), so the "a/" it sends
                // again goes the longest way too.
                MicrelecBench b(model);
                takeTheLongestWay(b, b.link().impostazioni.MaxRetry);
                const LateReceipt r = lateReceipt(b.reg, b.t, false, {}, false, sales, checked);
                EXPECT_TRUE(r.done) << "model " << model;
                return r;
            }
            [[fallthrough]];
        case 45:
        case 49: {
            // Their link sends a command the register refused again, up to its tries: the
            // register refuses each on every try but the last, each answer as late as the
            // link takes it and saying busy, which adds the link's second of pause to each try
            // (on the network registers).
            MicrelecBench b(model);
            b.sim->refuseEachFirst(b.link().impostazioni.MaxRetry);
            if (!isSerialModel(model)) b.sim->replyBusy({});
            const LateReceipt r = lateOn(b, onlyInWaits, sales, checked);
            // Every answer came within its wait: the figures are a receipt carried out.
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 47: {
            // Its simulator answers from a thread of its own, which the pump cannot hold to the
            // end of a wait on the tests' clock: the line is counted on a register answering as
            // usual (the driver's own pauses), each command the simulator took counting with
            // the link's whole wait for its reply (TIMEOUT: a complete reply may come as late
            // as that, and the line goes on) and the second the link pauses after a reply
            // that says the register is busy. The register refuses each command on every try
            // but the last (the link sends a refused command again), so each try counts so.
            MicrelecBench b(model);
            b.sim->refuseEachFirst(b.link().impostazioni.MaxRetry);
            LateReceipt r = countedWithWholeWaits(b, onlyInWaits, sales, checked);
            return r;
        }
        case 32: {
            TestContext t;
            DitronRestSim sim;
            t.clock.realGraceMs = 50;
            t.ctx.cfg.CfgIP = sim.address();
            DITRON_REST driver(t.ctx);
            return lateReceipt(driver, t, onlyInWaits,
                               [&] { return static_cast<std::int64_t>(sim.requests().size()); }, true, sales, checked);
        }
        case 39: {
            TestContext t;
            DitronStreamSim sim;
            t.clock.realGraceMs = 50;
            t.ctx.cfg.CfgIP = "127.0.0.1";
            t.ctx.cfg.CfgTcpPort = sim.port();
            DITRON_Streaming driver(t.ctx);
            return lateReceipt(driver, t, onlyInWaits, {}, true, sales, checked);
        }
        default: return std::nullopt;
    }
}

// Replies that make a driver send commands of its own before its line ends, every command
// otherwise going its longest way on the family's simulator, as lateReceipt() plays it:
// - the Micrelec registers leave the closure's number out of its reply every time, so the
//   close asks the receipt's and the closure's numbers again, MaxRetry + 1 rounds in all (it
//   then writes its placeholder and the close is done); on 45 and 47 they also refuse the
//   serial number on every try at the opening, which goes on without it;
// - the Sweda registers answer the payment with the error that asks for a subtotal first:
//   the link clears the error line (a message of its own, waited for as long as any), the
//   driver sends the subtotal, which the register refuses and the link clears in turn, and
//   the payment again (with `paymentRefused`, refused too and cleared: the receipt fails there).
void withoutClosureNumber(MicrelecRegister& sim, std::int32_t model) {
    if (model == 49) sim.on("0/", MicrelecAnswer::fields({"A"}));
    else sim.on("i/", MicrelecAnswer::fields({"0", "0", "A", "0", "0", "0", "0", "0", "0"}));
    if (model == 45 || model == 47) sim.on("a/", MicrelecAnswer::error("01"), 1);
}

// The Sweda register's payment key for the table's receipt, as the simulator records it.
std::string swedaPayment() {
    std::string m = keyboard::messaggio('X', keyboard::tastoPagamento("C", 0));
    m.pop_back();  // its CR
    return m;
}

void wantsASubtotal(SwedaBench& b, bool paymentRefused) {
    const std::string error(b.driver().link().traits().prefissoErrore);
    b.sim.on(swedaPayment(), error + "3\r", 1);
    if (paymentRefused) b.sim.on(swedaPayment(), error + "1\r", 1);
    for (const char* subtotal : {"KRST", "KXST"}) b.sim.on(subtotal, error + "1\r", 1);
}

std::optional<LateReceipt> askedForMore(std::int32_t model, bool onlyInWaits) {
    switch (model) {
        case 2:
        case 11:
        case 21:
        case 24: {
            SwedaBench b(model);
            wantsASubtotal(b, false);
            const LateReceipt r = lateOn(b, onlyInWaits);
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 26:
        case 50:
            if (!onlyInWaits) {
                MicrelecBench b(model);
                takeTheLongestWay(b, b.link().impostazioni.MaxRetry);
                withoutClosureNumber(*b.sim, model);
                const LateReceipt r = lateReceipt(b.reg, b.t, false, {}, false);
                EXPECT_TRUE(r.done) << "model " << model;
                return r;
            }
            [[fallthrough]];
        case 45:
        case 49: {
            MicrelecBench b(model);
            b.sim->refuseEachFirst(b.link().impostazioni.MaxRetry);
            if (!isSerialModel(model)) b.sim->replyBusy({});
            withoutClosureNumber(*b.sim, model);
            const LateReceipt r = lateOn(b, onlyInWaits);
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        case 47: {
            // Counted as lateReceipt() counts it: each command the simulator took with the
            // link's whole wait and the second after a busy reply.
            MicrelecBench b(model);
            b.sim->refuseEachFirst(b.link().impostazioni.MaxRetry);
            withoutClosureNumber(*b.sim, model);
            LateReceipt r = countedWithWholeWaits(b, onlyInWaits);
            EXPECT_TRUE(r.done) << "model " << model;
            return r;
        }
        default: return std::nullopt;
    }
}

// The longest one command may last on an Olivetti register that keeps asking for time (XOFF),
// as its link caps it: ten times the command's usual wait.
std::int64_t askingForTimeCap(std::int32_t model) {
    switch (model) {
        case 9: return ela16::Link::kAttesaMassimaMs;
        case 15: return olivetti::ela20::Link::kLimiteMs;
        default: {
            OlivettiBench b(model);
            // Over TCP the last read begun before the cap waits the socket's whole limit, and an
            // answer that comes within it is taken.
            olivetti::TcpLink* tcp = b.driver().tcpLink();
            return 10LL * olivetti::Link::kTentativi * b.driver().link().Timeout * 1000 +
                   (tcp ? std::max(tcp->socket().MaxInattivitaLetturaMs, 0) : 0);
        }
    }
}

// Each line's longest wait while the register still works, the larger of every path:
// silent, or asking for time once a line is typed (the keystroke registers wait for their
// ready up to the busy limit, then go on), and answering every command as late as the link
// takes it, on the family's simulator. A line that waited nothing may have been given up
// because the lines before it failed; on a register that answers it waits at least as long
// as a sale. Where a register may also ask for time on every command, or answer it busy, the
// family's own cap on that is added to each answer the line waited for (on 26 and 50 the
// register simulator plays the longest busy way itself: see lateReceipt()).
// The connection check counts the same way: silent (on a driver silent since the start, which
// may ask again for what the start would have read), and answered late or asking for time, on
// a register that answered the start's check; on the keystroke and ENQ links (4, 18, 7, 14) it
// is an exchange of the link's own, which no busy status starts again.
LineWaits lineWaits(std::int32_t model) {
    // Models 4 and 18 also on a register that refuses (NAK) each select and each poll on every
    // try but the last, and reports itself busy as often as the link starts a command again,
    // every answer as late as the link takes it: each start of a command takes its failed
    // tries again.
    LineWaits refusedAndBusy;
    if (model == 4 || model == 18) {
        KeycodeBench b(model);
        b.sim.engine.naksFirst = rch::keycode::KeycodeLink::kTentativi - 1;
        b.sim.engine.busyPolls = rch::keycode::KeycodeLink::kMassimoOccupato;
        const LateReceipt r = lateOn(b, false);
        EXPECT_TRUE(r.done) << "model " << model;
        refusedAndBusy = r.w;
    }
    // Their connection check failing at its longest: the register leaves the check's first two
    // tries unanswered, sends its status on the third as late as the link takes it, and never
    // the EOT after it, which the link then waits for its three windows more.
    std::int64_t failedCheck = 0;
    if (model == 4 || model == 18) {
        using rch::keycode::KeycodeLink;
        KeycodeBench b(model);
        b.t.pump.late = true;
        b.sim.engine.on(KeycodeEngine::Step::TestSelect, KeycodeEngine::silence(), KeycodeLink::kTentativi - 1);
        b.sim.engine.on(KeycodeEngine::Step::StatusAck, KeycodeEngine::silence());
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_EQ(b.reg.VerificaRegistratoreConnesso(), 60) << "model " << model;
        failedCheck = b.t.clock.monotonic - start;
    }
    // Models 26 and 50: their connection check failing at its longest. The check's "?/" goes
    // the longest way a command can (see lateReceipt()) but is refused on its last try too:
    // answered busy as long as the link asks again, then refused on all 4 tries, every answer
    // as late as the link takes it. The last refusal's pauses (the second for its busy status
    // and the 0.05 s after an error) come before the link gives up: 0.05 s more than the check
    // taken on its last try, and the receipt dropped meanwhile goes on with a check of its own.
    std::int64_t refusedCheck = 0;
    if (model == 26 || model == 50) {
        MicrelecBench b(model);
        b.t.ui.frontEnd = std::make_shared<Absent>();
        b.serialSim->faults.useClock(b.t.clock);
        b.serialSim->answerLateAck(
            static_cast<int>(micrelec::SerialLink::kSecondiAttesa * 1000 + 1 - b.t.pump.earlyByMs));
        b.serialSim->refuseAt(b.link().impostazioni.MaxRetry + 1, "?/", 1);
        b.serialSim->busyBeforeRefuseAt(static_cast<int>(micrelec::SerialLink::kLimiteOccupatoMs - b.t.pump.earlyByMs));
        const std::int64_t start = b.t.clock.monotonic;
        EXPECT_NE(b.reg.VerificaRegistratoreConnesso(), 0) << "model " << model;
        refusedCheck = b.t.clock.monotonic - start;
        // Busy twice, then the four refusals.
        EXPECT_EQ(b.sim->commands(), std::vector<std::string>(6, "?/")) << "model " << model;
    }
    // Model 32: how much longer each line takes on a register that answers each session's
    // opening busy as long as the link asks again, and how many requests it sends besides.
    LineWaits busyWindows, requestsTaken;
    if (model == 32) {
        const LateReceipt busyWay = sessionsOpenedBusy(true), usual = sessionsOpenedBusy(false);
        EXPECT_TRUE(busyWay.done) << "model " << model;
        for (std::int64_t LineWaits::*line : kEveryWait) {
            busyWindows.*line = std::max<std::int64_t>(busyWay.w.*line - usual.w.*line, 0);
            requestsTaken.*line = busyWay.answers.*line;
        }
    }
    // Model 31: each command file a line writes taken as late as DITRONTIMEOUT, beside the
    // link's own waits after each take and for each answer file (see commandFilesWithoutAnswers()).
    LineWaits takenLast;
    if (model == 31) {
        TestContext t;
        const ditroncmd::FileLink link(t.ctx, t.tmp.file("prog/comandi.txt"), 31);
        const LateReceipt r = commandFilesWithoutAnswers();
        for (std::int64_t LineWaits::*line : kEveryWait)
            takenLast.*line = r.w.*line + r.answers.*line * link.TimeoutDitron * 1000;
    }
    const LineWaits silent = lineWaitsOn(model, false), busy = lineWaitsOn(model, true);
    LineWaits w{std::max(silent.opening, busy.opening), std::max(silent.line, busy.line),
                std::max(silent.close, busy.close), 0};
    std::int64_t silentCheck = 0;
    {
        Unanswered r(model);
        const std::int64_t start = r.clock.monotonic;
        r.reg.VerificaRegistratoreConnesso();
        silentCheck = r.clock.monotonic - start;
    }
    LineWaits answers;
    for (const bool checked : {false, true}) {
        for (const bool onlyInWaits : {false, true}) {
            const std::optional<LateReceipt> late = lateReceipt(model, onlyInWaits, 1, checked);
            if (!late) continue;
            for (std::int64_t LineWaits::*line : kEveryWait) {
                w.*line = std::max(w.*line, late->w.*line);
                answers.*line = std::max(answers.*line, late->answers.*line);
            }
        }
    }
    // A register whose replies make the driver send commands of its own within the line.
    for (const bool onlyInWaits : {false, true}) {
        const std::optional<LateReceipt> more = askedForMore(model, onlyInWaits);
        if (!more) continue;
        for (std::int64_t LineWaits::*line : kEveryWait) w.*line = std::max(w.*line, more->w.*line);
    }
    for (std::int64_t LineWaits::*line : kEveryWait) {
        std::int64_t& waited = w.*line;
        const bool check = line == &LineWaits::check;
        switch (model) {
            // Each XOFF starts the wait for the answer again, up to the link's cap on one
            // command: every command the line waited for may last that long.
            case 9:
            case 15:
            case 16:
            case 35:
            case 36:
            case 43:
            case 44: waited = std::max(waited, std::max<std::int64_t>(answers.*line, 1) * askingForTimeCap(model)); break;
            // A busy status starts the exchange again, after a long pause, up to
            // kMassimoOccupato times.
            case 4:
            case 18:
                if (check) {
                    // The connection test: its status on the last of its tries, each a whole
                    // window, then its EOT as late as the link takes it, at the end of the
                    // last window it waits for it (besides pauses of hundredths).
                    using rch::keycode::KeycodeLink;
                    waited = std::max(waited, (KeycodeLink::kTentativi + KeycodeLink::kFinestreDopoTest) *
                                                  KeycodeLink::kFinestraMs);
                    // The same windows when it fails at its longest (see failedCheck).
                    waited = std::max(waited, failedCheck);
                    break;
                }
                waited = std::max(waited * (1 + rch::keycode::KeycodeLink::kMassimoOccupato) +
                                      answers.*line * rch::keycode::KeycodeLink::kMassimoOccupato * 500,
                                  refusedAndBusy.*line);
                break;
            // Counted from the link's constants: the message the command goes with and the
            // answer to its frame, each within one whole wait (the ENQs and empty frames sent
            // in between start neither again).
            case 7:
            case 14: {
                if (check) break;
                using framed::EnqLink;
                const std::int64_t perCommand = 2 * (EnqLink::kAttesaMs + 1);
                waited = std::max(waited, std::max<std::int64_t>(answers.*line, 1) * perCommand);
                break;
            }
            // The file service takes each command file as late as TimeoutDitron and writes its
            // answer file as late as the link waits for it (takenLast).
            case 31: waited = std::max(waited, takenLast.*line); break;
            // Its link waits for an answer in slices of a few seconds, so a late answer shows
            // only one slice: each request the line sent on the simulator counts with the whole
            // wait a silent register shows for one (the close's, a single request).
            // A busy register holds each session's opening for the link's busy window besides
            // (see sessionsOpenedBusy()).
            case 32:
                waited = std::max({waited, answers.*line * silent.close,
                                   busyWindows.*line + requestsTaken.*line * silent.close});
                break;
            // Model 30 has no simulator here: it sends one request for each line that
            // waits (the serial number at a first receipt's opening, the document at the
            // close), so its silent register's wait is also its latest answer.
            default: break;
        }
    }
    w.check = std::max({w.check, silentCheck, refusedCheck});
    w.opening = std::max(w.opening, w.line);
    w.close = std::max(w.close, w.line);
    return w;
}

// A till's limit in whole seconds for a receipt of `lines` sales and payments: the longest path
// the server can take on it (a register frozen before the receipt, or one answering every line
// at the end of its wait), with the look at the folder and the result file, a quarter more and
// 5 seconds for a loaded machine. `check` is the connection check on a silent register;
// `w.check` the longest one, silent, answered late or asking for time.
std::int64_t tillsLimit(std::int64_t firstReceipt, std::int64_t check, const LineWaits& w, int lines) {
    const std::int64_t frozen = std::max(firstReceipt, check) + check;
    // A receipt dropped while a connection check runs waits for it first. That check may fail
    // as late as its longest (silent, or asking for time up to the link's cap, or answered late
    // but for its last command); the window then takes the receipt as for a register found
    // unreachable, with a check of its own, and a register that is back answers that one as
    // late again before the receipt's first line.
    const std::int64_t printing = 2 * w.check + w.opening + lines * w.line + w.close;
    const std::int64_t longest = std::max(frozen, printing) + 1000;
    return (longest * 5 / 4 + 5000 + 999) / 1000;
}

// The network registers whose simulator answers from a thread of its own: an answer may be
// there before the link looks for it, and the link then waits for nothing, so a run may hold
// fewer answers late than another (or, on HTTP, send one status request less). The README
// gives the longest run seen, and no run may take longer.
const std::set<std::int32_t> kAnswersOnAThreadOfTheirOwn = {27, 32, 39, 41, 45, 47, 49};

// A cell's figure in milliseconds, as a till reads it: the one in brackets where the cell has
// one (a register silent since the start), else the leading one; 0 for "no register".
std::int64_t writtenMs(const std::string& cell) {
    const std::string figure = silentSinceTheStart(cell);
    if (figure.empty() || !std::isdigit(static_cast<unsigned char>(figure[0]))) return 0;
    return std::llround(std::stod(figure) * 1000);
}

// "opening / sale, payment / close" as the README writes it, in milliseconds.
LineWaits lineWaitsIn(const std::string& cell) {
    const auto ms = [](const std::string& figure) { return std::llround(std::stod(figure) * 1000); };
    const std::size_t first = cell.find(" / "), second = cell.find(" / ", first + 3);
    return {ms(cell.substr(0, first)), ms(cell.substr(first + 3, second - first - 3)), ms(cell.substr(second + 3))};
}

TEST(LineTable, ASilentRegisterKeepsAReceiptAsLongAsTheReadmeSays) {
    registerAllDrivers();
    const std::vector<Row> table =
        tableAfter("README.md", "## Integrating a till, step by step");
    ASSERT_GT(table.size(), 20u);
    for (const Row& row : table) {
        std::int64_t rowLimit = 0;
        for (const std::int32_t model : modelsIn(row.at("model"))) {
            SCOPED_TRACE("model " + std::to_string(model));
            const std::string& cell = row.at("each line at its longest, seconds: opening / sale, payment / close");
            const std::string& checkCell = row.at("connection check at its longest, seconds");
            LineWaits w = lineWaits(model);
            if (kAnswersOnAThreadOfTheirOwn.contains(model)) {
                // Each figure as the README rounds it.
                const LineWaits written = lineWaitsIn(cell),
                                run = lineWaitsIn(seconds(w.opening) + " / " + seconds(w.line) + " / " + seconds(w.close));
                EXPECT_LE(run.opening, written.opening) << cell;
                EXPECT_LE(run.line, written.line) << cell;
                EXPECT_LE(run.close, written.close) << cell;
                EXPECT_LE(writtenMs(seconds(w.check)), writtenMs(checkCell)) << checkCell;
                w = written;
            } else {
                EXPECT_EQ(cell, seconds(w.opening) + " / " + seconds(w.line) + " / " + seconds(w.close));
                EXPECT_EQ(checkCell, seconds(w.check));
            }

            Unanswered r(model);
            std::int64_t start = r.clock.monotonic;
            const std::int32_t verifica = r.reg.VerificaRegistratoreConnesso();
            const std::int64_t check = r.clock.monotonic - start;
            EXPECT_EQ(seconds(check), silentSinceTheStart(row.at("connection check, seconds")));
            // A receipt that comes while the check fails gets the check's message: the same.
            if (verifica != 0) {
                EXPECT_EQ("`" + toUtf8(MessaggioVerificaFallita(verifica)) + "`", quoted(row.at("`MSG`"), ""));
            }

            // The table's register answered its last check and froze just before the receipt:
            // a driver of its own, which has met no silence yet.
            Unanswered frozen(model);
            ASSERT_EQ(frozen.check("N\r\n" + kSale + kPaid, true), "");
            ASSERT_EQ(frozen.ctx.scontrino.open(frozen.ctx.FileScontrino), files::LockedFile::Status::Opened);
            start = frozen.clock.monotonic;
            const bool done = EseguiScontrino(frozen.ctx);
            const std::int64_t firstReceipt = frozen.clock.monotonic - start;
            const std::string waited = seconds(firstReceipt);
            const std::string& receipt = row.at("first receipt, seconds");
            if (receipt == "no register") {
                EXPECT_TRUE(done);
            } else if (receipt.find("`RESULT= 0`") != std::string::npos) {
                EXPECT_TRUE(done);
                EXPECT_EQ(waited, receipt.substr(0, receipt.find(',')));
            } else {
                EXPECT_FALSE(done);
                EXPECT_EQ(waited, silentSinceTheStart(receipt));
                EXPECT_EQ("`" + toUtf8(frozen.ctx.MsgRisultato) + "`", quoted(row.at("`MSG`"), "the receipt"));
            }
            // The limit is counted from the row's figures as written, which are this driver's
            // own waits taken above on the tests' clock: a till counting the rule from the
            // table finds the table's limit.
            LineWaits written = lineWaitsIn(cell);
            written.check = writtenMs(checkCell);
            // The longest check is never shorter than the silent one.
            EXPECT_GE(written.check, writtenMs(row.at("connection check, seconds"))) << checkCell;
            rowLimit = std::max(rowLimit, tillsLimit(writtenMs(receipt), writtenMs(row.at("connection check, seconds")),
                                                     written, 2));
        }
        // One limit serves every model of the row: the largest of theirs.
        EXPECT_EQ(row.at("a till's limit, seconds"), std::to_string(rowLimit)) << row.at("model");
    }
}


// Model 31's void by numbers, the first receipt after the start, on the maker's service
// answering at once: the command files its driver writes (the question for the serial number,
// the three exports, each command of the void), each counted as the table's rows count them
// (taken as late as DITRONTIMEOUT, the second after each take, an answer or export file as
// late as DOWNLOAD_TIMEOUT), make the figure the README gives for a document of one sale
// line, and each further sale line the figure it adds; the limit is the table's rule with the
// void as the receipt's one line.
TEST(LineTable, Model31sVoidByNumbersIsCountedAsTheReadmeSays) {
    // The second the link waits after each take for the service's error file.
    constexpr std::int64_t kAfterTakeMs = 1000;
    const auto voidOf = [](int saleLines) {
        TestContext t;
        t.clock.realGraceMs = 50;
        t.ctx.fModoRT = true;
        WinEcrServiceSim service(t.programDir + "/disco.txt", t.programDir + "/disco.err");
        t.clock.peerLooks = [&] { return std::optional(service.looks()); };
        const std::string e = "\x1b|";
        service.iva = "ALIQUOTA1,ALIQ: 22.00\r\n";
        service.reparti = "REPARTO 1,X,X,X,IVA: 1\r\n";
        service.giornale = "a" + e + "b" + e + "  DOCUMENTO COMMERCIALE\r\n";
        for (int i = 0; i < saleLines; ++i)
            service.giornale += "a" + e + "b" + e + "c" + e + "  PANE" + e + "e" + e + " 22.00       0,50\r\n";
        service.giornale += "a" + e + "b" + e + "  DOCUMENTO N. 0012-0034\r\n";
        DITRON_WinECR driver(t.ctx);
        const ditroncmd::FileLink link(t.ctx, t.tmp.file("prog/comandi.txt"), 31);
        const std::int64_t start = t.clock.monotonic;
        EXPECT_EQ(driver.AnnullaDocumento(DateTime{2024, 3, 1}, 34, 12, Currency{}, ""), 0);
        const std::int64_t waited = t.clock.monotonic - start;
        std::int64_t counted = 0;
        for (const std::string& file : service.taken()) {
            counted += link.TimeoutDitron * 1000 + kAfterTakeMs;
            // A command that names a file to write (the serial number, an export) has it
            // waited for.
            if (lower(file).find("file='") != std::string::npos) counted += link.TimeoutDownload * 1000;
        }
        // The service answering at once keeps the void within its count.
        EXPECT_LE(waited, counted);
        return std::pair{counted, service.taken().size()};
    };
    const auto [one, filesForOne] = voidOf(1);
    const auto [two, filesForTwo] = voidOf(2);
    // The serial number, three exports, seven commands, the sale line, CHIUS.
    EXPECT_EQ(filesForOne, 13u);
    EXPECT_EQ(filesForTwo, filesForOne + 1);

    std::ifstream in(sourceRoot() / "README.md");
    std::string readme, word;
    while (in >> word) readme += word + " ";
    const auto figureAfter = [&](const std::string& text) {
        const std::size_t at = readme.find(text);
        EXPECT_NE(at, std::string::npos) << text;
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + text.size();
        return readme.substr(from, readme.find(' ', from) - from);
    };
    EXPECT_EQ(figureAfter("So a void by numbers on model 31 counts "), seconds(one));
    EXPECT_EQ(figureAfter("seconds for a document of one sale line, and "), seconds(two - one));

    std::int64_t checkAtItsLongest = 0;
    for (const Row& row : tableAfter("README.md", "## Integrating a till, step by step"))
        if (row.at("model") == "31") checkAtItsLongest = writtenMs(row.at("connection check at its longest, seconds"));
    ASSERT_GT(checkAtItsLongest, 0);
    // Only the printing path counts: a register frozen before the receipt holds it no longer
    // than the table's receipt.
    const std::int64_t longest = 2 * checkAtItsLongest + one + 1000;
    EXPECT_EQ(figureAfter("= " + seconds(longest) + ", and its limit is "),
              std::to_string((longest * 5 / 4 + 5000 + 999) / 1000));
}

// The rule for a longer receipt, on the executor's own path: with AUTOIGNORE every line left
// unanswered is passed over and the next one waits again, so a receipt of three sales on a
// silent register takes each line's whole wait, and no more than the rule counts.
TEST(LineTable, ALongerReceiptPassedOverLineByLineStaysWithinItsRule) {
    registerAllDrivers();
    for (const ModelRow& m : modelRows()) {
        if (!m.supported || !m.create) continue;
        SCOPED_TRACE("model " + std::to_string(m.model));
        const LineWaits w = lineWaits(m.model);
        Unanswered r(m.model);
        r.ctx.cfg.CfgAutoIgnore = true;
        r.ctx.cfg.CfgAutoIgnoreErrGeneric = true;
        ASSERT_EQ(r.check("N\r\n" + kSale + kSale + kSale + kPaid, true), "");
        ASSERT_EQ(r.ctx.scontrino.open(r.ctx.FileScontrino), files::LockedFile::Status::Opened);
        const std::int64_t start = r.clock.monotonic;
        EseguiScontrino(r.ctx);
        EXPECT_LE(r.clock.monotonic - start, w.opening + 4 * w.line + w.close);
    }
}

// The table's receipt as the executor runs it headless, each line as late as the pump holds
// it: the opening, the sale, then at the close's line the payment and the close, the receipt
// failing at the first line the register did not confirm. How long it kept the receipt, to
// its answer; `commands`, where given, counts each command the simulator took with `perCommand`
// besides (the simulators that answer from a thread of their own, as lateReceipt() counts them).
std::int64_t receiptUntilItsAnswer(Quilmera& reg, TestContext& t, bool onlyInWaits, bool late = true,
                                   const std::function<std::int64_t()>& commands = {}, std::int64_t perCommand = 0) {
    t.ui.frontEnd = std::make_shared<Absent>();
    t.pump.late = late;
    t.pump.onlyInWaits = onlyInWaits;
    const std::int64_t start = t.clock.monotonic, taken = commands ? commands() : 0;
    [&] {
        std::int32_t number = 0;
        std::string lottery;
        if (reg.InviaAperturaScontrino(number, lottery) != 0) return;
        if (reg.InviaRiga(1, eur(2.50), 1, "ACQUA", eur(0), 0) != 0) return;
        Currency amount = eur(0);
        std::int16_t tender = 0;
        if (reg.InviaTotale(amount, "C", tender) != 0) return;
        reg.InviaChiusuraScontrino(0);
    }();
    t.pump.late = false;
    return t.clock.monotonic - start + (commands ? (commands() - taken) * perCommand : 0);
}

// The longest way the table's receipt can go on the model's register while it still answers
// and a line fails there (refused on every try, or answered with an error), with whatever the
// driver sends of its own after the failure, each answer as late as the link takes it; and,
// beside it, the receipt whose replies make the driver send more (askedForMore()). Models
// with no such path here give 0.
std::int64_t longestFailingReceipt(std::int32_t model) {
    std::int64_t longest = 0;
    const auto keep = [&](std::int64_t waited) { longest = std::max(longest, waited); };
    for (const bool onlyInWaits : {false, true}) {
        switch (model) {
            case 2:
            case 11:
            case 21:
            case 24: {
                // Each message in turn refused, its error line cleared; and the payment that
                // wants a subtotal first, taken or refused again after it.
                for (int nth = 1; nth <= 3; ++nth) {
                    SwedaBench b(model);
                    b.sim.faults.arm(Fault::Refuse, "", nth);
                    keep(receiptUntilItsAnswer(b.reg, b.t, onlyInWaits));
                }
                for (const bool refused : {false, true}) {
                    SwedaBench b(model);
                    wantsASubtotal(b, refused);
                    keep(receiptUntilItsAnswer(b.reg, b.t, onlyInWaits));
                }
                break;
            }
            case 4:
            case 18: {
                using rch::keycode::KeycodeLink;
                // Every command busy once more than the link starts it again, each start's
                // select and poll refused on every try but the last; and every select refused
                // on every try.
                for (const bool busy : {true, false}) {
                    KeycodeBench b(model);
                    b.sim.engine.naksFirst = busy ? KeycodeLink::kTentativi - 1 : KeycodeLink::kTentativi;
                    if (busy) b.sim.engine.busyPolls = KeycodeLink::kMassimoOccupato + 1;
                    keep(receiptUntilItsAnswer(b.reg, b.t, onlyInWaits));
                }
                break;
            }
            case 5:
            case 13:
            case 23: {
                // Each command of the receipt in turn refused, the refusal as late as the link
                // takes it (their links never send it again): the receipt fails there, on 13
                // after the cancel it sends for a failed sale line, or the cancel and the end of
                // the session it sends for a failed close.
                const auto eachRefused = [&]<class Sim>() {
                    for (int nth = 1; nth <= 5; ++nth) {
                        FramedBench<Sim> b(model, "");
                        b.sim.faults.arm(Fault::Refuse, "", nth);
                        keep(receiptUntilItsAnswer(b.reg, b.t, onlyInWaits));
                    }
                };
                if (model == 5) eachRefused.template operator()<DataprocessRegisterSim>();
                if (model == 13) eachRefused.template operator()<CompassRegisterSim>();
                if (model == 23) eachRefused.template operator()<MacchiRegisterSim>();
                break;
            }
            case 26:
            case 45:
            case 47:
            case 49:
            case 50: {
                // Every command refused on every try (the opening goes on without its answers,
                // the sale fails); the payment refused on every try; the close's numbers asked
                // again for want of the closure's, the serial number refused at the opening.
                enum class Way { EveryCommandRefused, PaymentRefused, NumbersAskedAgain };
                for (const Way way : {Way::EveryCommandRefused, Way::PaymentRefused, Way::NumbersAskedAgain}) {
                    MicrelecBench b(model);
                    const int tries = b.link().impostazioni.MaxRetry;
                    const bool serialBusyWay = isSerialModel(model) && !onlyInWaits;
                    if (serialBusyWay) {
                        // The longest way of each command, as lateReceipt() plays it.
                        takeTheLongestWay(b, way == Way::EveryCommandRefused ? tries + 1 : tries);
                    } else {
                        b.sim->refuseEachFirst(way == Way::EveryCommandRefused ? tries + 1 : tries);
                    }
                    // Every reply saying busy too (the link's second of pause after each); on 47
                    // that second is counted with each command below.
                    if (model == 45 || model == 49) b.sim->replyBusy({});
                    if (way == Way::PaymentRefused) b.sim->on("5/", MicrelecAnswer::error("01"));
                    if (way == Way::NumbersAskedAgain) withoutClosureNumber(*b.sim, model);
                    if (model == 47) {
                        b.tcpSim->checkField = true;
                        keep(receiptUntilItsAnswer(
                            b.reg, b.t, onlyInWaits, false,
                            [&] { return static_cast<std::int64_t>(b.sim->commands().size()); },
                            std::int64_t{b.link().impostazioni.TimeOut} * 1000 + 1000));
                    } else {
                        keep(receiptUntilItsAnswer(b.reg, b.t, onlyInWaits, !serialBusyWay));
                    }
                }
                break;
            }
            default: return 0;
        }
    }
    return longest;
}

// A receipt whose line fails on a register still answering ends there, yet the failing line
// may take longer than the same line carried out (every try, the driver's own commands after
// it): the whole receipt must stay within the row's opening, sales, payments and close as the
// rule counts them (the checks before it are the printing path's as they are).
TEST(LineTable, AReceiptFailingOnARegisterStillAnsweringStaysWithinItsRow) {
    registerAllDrivers();
    const std::vector<Row> table = tableAfter("README.md", "## Integrating a till, step by step");
    for (const Row& row : table) {
        const LineWaits written = lineWaitsIn(row.at("each line at its longest, seconds: opening / sale, payment / close"));
        for (const std::int32_t model : modelsIn(row.at("model"))) {
            const std::int64_t failing = longestFailingReceipt(model);
            if (failing == 0) continue;
            // Each of the four figures is written to the nearest tenth of a second.
            EXPECT_LE(failing, written.opening + 2 * written.line + written.close + 4 * 50)
                << "model " << model << ": " << seconds(failing) << " s";
        }
    }
}
}  // namespace
}  // namespace q2::test


