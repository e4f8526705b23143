// How often one receipt syncs files to disk, from the till's file under its name to its
// removal, through the server window with a real facade: on the Epson RT printer's simulator
// (model 46) and on the test register (model 0), SYNCMODE=1, the till taking each result file
// at once. The counter "syncs_per_receipt" is every fsync and fdatasync the process asked for
// (files::syncsSoFar): the execution journal's four records, the result file, the exchange
// folder once the receipt is removed, and what the register keeps of its own (the test
// register's counters in its settings). LASTSCO is replaced whole but not synced. A receipt on
// model 46 that needs more than six syncs is reported as an error.
// What a receipt costs the processor on the test register with a journal that already holds
// 0, 1,000 or 3,900 records of earlier receipts (the journal is written whole again at 4,000):
// the journal is read once, at the first receipt, and then only appended, so the three
// figures are the same.
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/flood_bench.h"
#include "core/execution_journal.h"
#include "core/main_window.h"
#include "drivers/epson/epson_serial_sim.h"
#include "facade/all_drivers.h"
#include "facade/quilmera.h"
#include "platform/files.h"
#include "platform/operator_ui.h"
#include "platform/serial_control.h"
#include "support/fake_window.h"
#include "support/test_context.h"

namespace {

constexpr std::int16_t kPort = 3;
constexpr double kMostSyncsOnModel46 = 6;
const std::string kReceipt = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,0,CONTANTE\r\n-\r\n";

// The server window on the model's register, the simulated printer on a pty for model 46.
struct Server {
    explicit Server(int model) : printer(t.pump, 10), comm((writeIni(model), t.ctx.iniPath()), t.clock) {
        q2::registerAllDrivers();
        poller = t.pump.addInput([this] { return comm.poll(); }, [this] { return comm.descriptor(); });
        t.ctx.reg = nullptr;
        t.ctx.cfg.CfgSyncMode = true;
        t.ctx.cfg.CfgLog = false;
        frm = std::make_unique<q2::frmStato>(t.ctx, view, dialog, [this]() -> std::unique_ptr<q2::QuilmeraApi> {
            auto q = std::make_unique<q2::Quilmera>(t.ctx, comm);
            reg = q.get();
            return q;
        });
        frm->Form_Load();
        reg->setComPort(model == 0 ? 0 : kPort);
        if (model == 0) t.ui.expect("", q2::IDOK, "demo.mode");
        reg->setModelloRegistratore(model);
        client = t.pump.add([this] {
            if (t.tmp.exists("exchange/RESULT1.RES")) {
                last = t.tmp.read("exchange/RESULT1.RES");
                std::filesystem::remove(t.tmp.file("exchange/RESULT1.RES"));
            }
        });
        frm->AttivaTimer(true);
        t.pump.doEvents();
    }
    ~Server() {
        t.pump.remove(client);
        t.pump.remove(poller);
    }

    std::string writeIni(int model) {
        t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + printer.slavePath() + "\r\n[" + std::to_string(model) +
                                              "]\r\nDISPLAYON=0\r\n");
        return {};
    }

    // One receipt, written, run, answered and removed: whether it was answered RESULT= 0.
    bool run() {
        last.clear();
        t.writeReceipt(kReceipt);
        frm->ElaboraScontrino();
        if (t.tmp.exists("exchange/SCONTR1.TXT")) return false;
        printer.clearRecord();
        return last.find("RESULT= 0") != std::string::npos;
    }

    q2::test::TestContext t;
    q2::test::EpsonSerialSim printer;
    q2::SerialControl comm;
    q2::test::FakeView view;
    q2::test::FakeConfigDialog dialog;
    q2::Quilmera* reg = nullptr;
    std::unique_ptr<q2::frmStato> frm;
    std::string last;
    int poller = 0;
    int client = 0;
};

void BM_SyncsPerReceipt(benchmark::State& state) {
    Server server(static_cast<int>(state.range(0)));
    // The first receipt opens the day on the register: counted apart from the rest.
    if (!server.run()) {
        state.SkipWithError("the first receipt was not answered RESULT= 0");
        return;
    }
    const std::uint64_t before = q2::files::syncsSoFar();
    for (auto _ : state) {
        if (!server.run()) {
            state.SkipWithError("a receipt was not answered RESULT= 0");
            return;
        }
    }
    const double perReceipt =
        static_cast<double>(q2::files::syncsSoFar() - before) / static_cast<double>(state.iterations());
    state.counters["syncs_per_receipt"] = perReceipt;
    if (state.range(0) == 46 && perReceipt > kMostSyncsOnModel46) state.SkipWithError("more than 6 syncs a receipt");
}
BENCHMARK(BM_SyncsPerReceipt)->ArgName("model")->Arg(46)->Arg(0)->Iterations(200)->Unit(benchmark::kMillisecond);

// A journal of `records` records, each the last of its own receipt, as earlier runs left it.
void fillJournal(const std::string& programDir, std::size_t records) {
    if (records == 0) return;
    std::vector<q2::ExecutionJournal::Entry> earlier(records);
    for (std::size_t i = 0; i < records; ++i) {
        q2::ExecutionJournal::Entry& e = earlier[i];
        e.state = q2::ExecutionJournal::State::Removed;
        e.path = programDir + "/../exchange/SCONTR1.TXT";
        e.receipt = q2::ExecutionJournal::Receipt::of(kReceipt + std::to_string(i));
        e.modifiedNs = 1'765'800'000'000'000'000LL + static_cast<long long>(i) * 1'000'000'000LL;
        e.begunNs = e.modifiedNs + 40'000'000;
        e.fileSystem = 2049;
        e.inode = 1000 + i;
    }
    q2::ExecutionJournal(programDir, 1, records).start(earlier);
}

// The process's processor time, in seconds.
double processorSeconds() {
    struct timespec t {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_ReceiptWithAJournalOf(benchmark::State& state) {
    // Twenty receipts (and the first) add 84 records: 3,900 stays below the rewrite at 4,000.
    constexpr int kReceipts = 20;
    for (auto _ : state) {
        Server server(0);
        fillJournal(server.t.programDir, static_cast<std::size_t>(state.range(0)));
        // The first receipt reads the journal (start-up reads it in the server) and opens the
        // day on the register: not counted.
        if (!server.run()) {
            state.SkipWithError("the first receipt was not answered RESULT= 0");
            return;
        }
        const double start = processorSeconds();
        for (int i = 0; i < kReceipts; ++i) {
            if (!server.run()) {
                state.SkipWithError("a receipt was not answered RESULT= 0");
                return;
            }
        }
        state.SetIterationTime((processorSeconds() - start) / kReceipts);
    }
}
BENCHMARK(BM_ReceiptWithAJournalOf)
    ->ArgName("records")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3900)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(q2::bench::repeated);

}  // namespace
