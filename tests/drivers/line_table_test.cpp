// The table "What each model does with each line" of docs/receipt-file.md, read and checked
// against the drivers themselves. Each model's driver is built through the facade with no
// register behind it: a serial line that takes every byte and never answers, a loopback
// port that accepts connections and never answers, the fake clock. A value the driver
// refuses answers 310 before anything is written; a line the register lacks is refused by
// the receipt check, which asks the facade; the text of a sale line shows in the bytes the
// driver wrote (or, for the registers that wait for an answer before they write it, in what
// the family's codec builds, or in the width the facade hands the driver). The README's
// table of how long a silent register keeps a receipt waiting is checked the same way.
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/context.h"
#include "core/executor.h"
#include "core/receipt_check.h"
#include "drivers/framed/compass_protocol.h"
#include "drivers/loopback_sim.h"
#include "drivers/rch/keycode_protocol.h"
#include "facade/all_drivers.h"
#include "facade/model_table.h"
#include "facade/quilmera.h"
#include "platform/cp1252.h"
#include "platform/event_pump.h"
#include "platform/operator_ui.h"
#include "platform/settings_store.h"
#include "support/euro.h"
#include "support/fake_clock.h"
#include "support/recording_serial_control.h"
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

// An operator who answers every box with its first refusal.
class Absent : public OperatorUi {
public:
    int messageBox(const MessageBoxRequest&) override { return IDABORT; }
};

// A serial line that takes every byte and never answers.
class MuteLine : public RecordingSerialControl {
public:
    using RecordingSerialControl::RecordingSerialControl;
    std::int16_t ByteInAttesa() override { return 0; }
    std::string Ingresso() override { return {}; }
    void Uscita(const std::string& bytes) override { sent += bytes; }
    bool poll() override { return false; }
    std::string sent;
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
        std::string out = line_.sent;
        line_.sent.clear();
        for (int fd; (fd = acceptWithin(listener_, 0)) >= 0;) connections_.push_back(fd);
        for (int fd : connections_) {
            char buf[4096];
            while (readableWithin(fd, 0)) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            }
        }
        for (const char* name : {"prog/disco.txt", "prog/ANTEPRIMA.TXT", "prog/STAMPA.TXT"}) {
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

private:
    MuteLine line_{ctx.iniPath(), clock, records_};

public:
    Quilmera reg{ctx, line_};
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

// A sale line with the long description, as far as the register is ever sent it: opened,
// sold, subtotalled, paid and closed (some drivers hold a line until the next one, or the
// whole document until its close).
int widthOnTheWire(Unanswered& r) {
    std::int32_t number = 0;
    std::string lottery;
    r.reg.InviaAperturaScontrino(number, lottery);
    r.taken();
    r.reg.InviaRiga(1, eur(1.00), 1, kDescription, eur(0), 0);
    r.reg.InviaSubtotale(eur(0), 0);
    Currency amount = eur(0);
    std::int16_t tender = 0;
    r.reg.InviaTotale(amount, "CONTANTE", tender);
    r.reg.InviaChiusuraScontrino(0);
    return printedWidth(r.taken());
}

// The registers that wait for an answer before they write a sale line: what the family's
// codec builds for it, where the width is the codec's own.
std::optional<int> widthOfTheCodec(std::int32_t model) {
    switch (model) {
        case 13: return printedWidth(framed::compass::comandoRiga(1, eur(1.00), 1, kDescription, eur(0), 0).value_or(""));
        case 4:
        case 18: return printedWidth(rch::keycode::RecordVendita(kDescription, eur(1.00), 1).value_or(""));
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
            }
        }
        {
            Unanswered r(model);
            int printed = widthOnTheWire(r);
            std::string how = "on the wire";
            if (printed < 2) {
                if (const std::optional<int> codec = widthOfTheCodec(model)) {
                    printed = *codec;
                    how = "built by the codec";
                } else {
                    printed = r.ctx.MaxTextLen;
                    how = "handed to the driver";
                    EXPECT_GT(printed, 0);
                }
            }
            SCOPED_TRACE("width " + how);
            if (width == "not cut")
                EXPECT_EQ(printed, static_cast<int>(kDescription.size()));
            else
                EXPECT_EQ(std::to_string(printed), width);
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

// The README's table of how long a register frozen just before a receipt keeps it waiting: the
// first receipt after the start, of one sale paid in cash, carried out through the real driver
// with the default keys, headless without anybody to answer, with nothing answering; and one
// connection check. bench/frozen_register_bench.cpp measures the same by the wall clock.
TEST(LineTable, ASilentRegisterKeepsAReceiptAsLongAsTheReadmeSays) {
    registerAllDrivers();
    const std::vector<Row> table =
        tableAfter("README.md", "## Integrating a till, step by step");
    ASSERT_GT(table.size(), 20u);
    for (const Row& row : table) {
        for (const std::int32_t model : modelsIn(row.at("model"))) {
            SCOPED_TRACE("model " + std::to_string(model));
            Unanswered r(model);
            std::int64_t start = r.clock.monotonic;
            r.reg.VerificaRegistratoreConnesso();
            EXPECT_EQ(seconds(r.clock.monotonic - start), row.at("connection check, seconds"));

            ASSERT_EQ(r.check("N\r\n" + kSale + kPaid, true), "");
            ASSERT_EQ(r.ctx.scontrino.open(r.ctx.FileScontrino), files::LockedFile::Status::Opened);
            start = r.clock.monotonic;
            const bool done = EseguiScontrino(r.ctx);
            const std::string waited = seconds(r.clock.monotonic - start);
            const std::string& receipt = row.at("first receipt, seconds");
            if (receipt == "no register") {
                EXPECT_TRUE(done);
            } else if (receipt.find("`RESULT= 0`") != std::string::npos) {
                EXPECT_TRUE(done);
                EXPECT_EQ(waited, receipt.substr(0, receipt.find(',')));
            } else {
                EXPECT_FALSE(done);
                // The driver here was built with nothing answering, so a driver that reads
                // the register's serial number at start reads it again at the receipt: such a
                // cell gives the figure after a start the register answered, and this one in
                // brackets.
                const std::size_t bracket = receipt.find(" (");
                EXPECT_EQ(waited, bracket == std::string::npos
                                      ? receipt
                                      : receipt.substr(bracket + 2, receipt.find(' ', bracket + 2) - bracket - 2));
                EXPECT_EQ("`" + toUtf8(r.ctx.MsgRisultato) + "`", row.at("`MSG`"));
            }
        }
    }
}

}  // namespace
}  // namespace q2::test
