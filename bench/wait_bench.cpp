// The server's own time per exchange with a register that answers at once: the Epson serial
// link against its printer on a pty, and the TCP socket against a loopback peer. Both peers
// run on threads of their own that block until the server writes, so the time is that of
// the exchange itself; the CPU column is the server thread's own time.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "flood_bench.h"
#include "drivers/epson/epson_serial_sim.h"
#include "drivers/epson/link.h"
#include "platform/clock.h"
#include "platform/event_pump.h"
#include "platform/serial_control.h"
#include "platform/delivery.h"
#include "platform/tcp_socket.h"
#include "support/test_context.h"

namespace {

void BM_EpsonSerialExchange(benchmark::State& state) {
    q2::SystemClock clock;
    q2::test::TestContext t(clock);
    q2::CallbackPump printerPump;  // the printer answers from its own thread, not from the server's pump
    q2::test::EpsonSerialSim printer(printerPump, 10);
    t.tmp.write("prog/QUILMERA2.INI", "[PORTS]\r\nCOM3=" + printer.slavePath() + "\r\n");
    q2::SerialControl comm(t.ctx.iniPath(), clock);
    t.pump.addInput([&] { return comm.poll(); }, [&] { return comm.descriptor(); });
    comm.setCommPort(3);
    comm.setHandshaking(2);
    comm.setPortOpen(true);
    q2::epson::Link link(t.ctx, 10);
    link.setPort(&comm);
    link.timing = q2::epson::LinkTiming{10, 3, 0};
    printer.runOnThread(std::chrono::milliseconds(1000), std::chrono::seconds(3600));

    for (auto _ : state) {
        if (link.InviaComando("1", "074", "01") != 0) {
            state.SkipWithError("the exchange failed");
            break;
        }
        // The record of every frame is not what is measured.
        if (state.iterations() % 1024 == 0) printer.paused([&] { printer.clearRecord(); });
    }
    printer.stopThread();
    link.setPort(nullptr);
}
BENCHMARK(BM_EpsonSerialExchange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(q2::bench::betweenThreads);

// A peer on the loopback interface that answers every line with "OK" at once.
class LoopbackPeer {
public:
    LoopbackPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackPeer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    void serve() {
        int fd = -1;
        std::string pending;
        while (!stop_) {
            pollfd p{fd < 0 ? listener_ : fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            if (fd < 0) {
                fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            char buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (std::size_t lf; (lf = pending.find('\n')) != std::string::npos;) {
                pending.erase(0, lf + 1);
                ::send(fd, "OK\r\n", 4, MSG_NOSIGNAL);
            }
        }
        if (fd >= 0) ::close(fd);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void BM_TcpExchange(benchmark::State& state) {
    q2::SystemClock clock;
    q2::CallbackPump pump;
    q2::Delivery delivery;
    LoopbackPeer peer;
    q2::TcpSocket socket;
    socket.useWait(pump, clock, delivery);
    socket.MaxInattivitaLetturaMs = 5000;
    if (socket.Connetti("127.0.0.1", peer.port(), 0, 5000) != 1) {
        state.SkipWithError("no connection");
        return;
    }
    for (auto _ : state) {
        socket.InviaStringa("PING\r\n");
        if (socket.RiceviRiga() != "OK") {
            state.SkipWithError("no answer");
            break;
        }
    }
    socket.Chiudi(0);
}
BENCHMARK(BM_TcpExchange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Apply(q2::bench::betweenThreads);

}  // namespace
