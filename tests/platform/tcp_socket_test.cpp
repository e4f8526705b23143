// The TCP socket against a listening socket of the test on the loopback interface; the
// test plays the register on the accepted connection.
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/delivery.h"
#include "platform/event_pump.h"
#include "support/fake_clock.h"

namespace q2 {
namespace {

using Ms = std::chrono::milliseconds;

// A listening socket on 127.0.0.1 with a port the system chose.
class Listener {
public:
    explicit Listener(int backlog = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd_, backlog), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }
    // The register's end of the next connection.
    int accept() {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void close() {
        ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The accepted end, closed at the end of the test.
struct Peer {
    int fd = -1;
    ~Peer() { closeNow(); }
    void send(const std::string& bytes) const {
        ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    std::string receive(std::size_t count) const {
        std::string got;
        char buf[4096];
        while (got.size() < count) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    void closeNow() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // Waits until the connection's end has reached the other side.
    void awaitClosedBy(TcpSocket& s) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (s.Connesso() == 1 && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 1);
        }
    }
};

class TcpSocketTest : public ::testing::Test {
protected:
    void connect() {
        ASSERT_EQ(socket_.Connetti("127.0.0.1", listener_.port(), 0, 5000), 1) << socket_.UltimoErrore();
        peer_.fd = listener_.accept();
        ASSERT_GE(peer_.fd, 0);
    }
    void waitUntilAvailable() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (socket_.DatiDisponibili() == 0 && std::chrono::steady_clock::now() < until) {
        }
    }

    Listener listener_;
    TcpSocket socket_;
    Peer peer_;
};

TEST_F(TcpSocketTest, ConnectsByNameOrLiteral) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ASSERT_EQ(socket_.Connetti(host, listener_.port(), 0, 5000), 1) << socket_.UltimoErrore();
        EXPECT_EQ(socket_.Connesso(), 1);
        Peer peer{listener_.accept()};
        ASSERT_GE(peer.fd, 0);
        EXPECT_EQ(socket_.InviaStringa("PING"), 1);
        EXPECT_EQ(peer.receive(4), "PING");
        socket_.Chiudi(1000);
        EXPECT_EQ(socket_.Connesso(), 0);
    }
}

TEST_F(TcpSocketTest, ConnectFailuresReturnZeroWithTheReason) {
    Listener closed;
    const int closedPort = closed.port();
    closed.close();
    struct Case { std::string host; int port; int flag; const char* reason; };
    const Case cases[] = {
        {"127.0.0.1", closedPort, 0, "refused"},
        {"127.0.0.1", 0, 0, "invalid port"},
        {"127.0.0.1", 70000, 0, "invalid port"},
        {"127.0.0.1", listener_.port(), 1, "not supported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + std::to_string(c.port));
        EXPECT_EQ(socket_.Connetti(c.host, c.port, c.flag, 2000), 0);
        EXPECT_EQ(socket_.Connesso(), 0);
        const std::string why = socket_.UltimoErrore();
        EXPECT_EQ(why.rfind("Connetti " + c.host + ":" + std::to_string(c.port) + ": ", 0), 0u) << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

TEST_F(TcpSocketTest, ConnectWaitsNoLongerThanItsLimit) {
    // A listener that accepts nothing and whose queue is full leaves further attempts unanswered.
    Listener full(0);
    std::vector<std::unique_ptr<TcpSocket>> queued;
    bool blocked = false;
    for (int i = 0; i < 8 && !blocked; ++i) {
        auto s = std::make_unique<TcpSocket>();
        const auto start = std::chrono::steady_clock::now();
        const int rc = s->Connetti("127.0.0.1", full.port(), 0, 150);
        const auto took = std::chrono::steady_clock::now() - start;
        if (rc == 0) {
            blocked = true;
            EXPECT_GE(took, Ms(140));
            EXPECT_LT(took, Ms(2000));
            EXPECT_NE(s->UltimoErrore().find("timed out"), std::string::npos) << s->UltimoErrore();
        }
        queued.push_back(std::move(s));
    }
    if (!blocked) GTEST_SKIP() << "the system accepted every attempt";
}

TEST_F(TcpSocketTest, ReceivingWaitsForTheFirstBytesUpToTheLimit) {
    connect();
    socket_.MaxInattivitaLetturaMs = 50;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket_.RiceviStringa(), "");
    EXPECT_GE(std::chrono::steady_clock::now() - start, Ms(45));
    EXPECT_EQ(socket_.DatiDisponibili(), 0);
    EXPECT_EQ(socket_.Connesso(), 1);
}

TEST_F(TcpSocketTest, ThroughTheProgramsWaitReadsRunOnItsClock) {
    test::FakeClock clock;
    CallbackPump pump;
    Delivery delivery;
    int turns = 0;
    pump.add([&] { ++turns; });
    socket_.useWait(pump, clock, delivery);
    connect();
    socket_.MaxInattivitaLetturaMs = 3'000;

    // A silent peer: the whole limit passes on the fake clock, and the pump was served.
    const std::int64_t start = clock.monotonicMs();
    EXPECT_EQ(socket_.RiceviStringa(), "");
    EXPECT_EQ(clock.monotonicMs() - start, 3'000);
    EXPECT_GE(turns, 1);

    // What the peer sent is read without moving the clock.
    peer_.send("OK\r\n");
    clock.realGraceMs = 5'000;  // the bytes cross the loopback on the system's time
    EXPECT_EQ(socket_.RiceviRiga(), "OK");
    EXPECT_EQ(clock.monotonicMs() - start, 3'000);
}

TEST_F(TcpSocketTest, ReceivedPiecesComeAsTheyAreWithTextData) {
    connect();
    std::vector<std::string> events;
    socket_.TextData = [&](const std::string& d) { events.push_back(d); };
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));

    peer_.send(all.substr(0, 100));
    waitUntilAvailable();
    EXPECT_EQ(socket_.DatiDisponibili(), 1);
    std::string got = socket_.RiceviStringa();
    peer_.send(all.substr(100));
    while (got.size() < all.size()) {
        const std::string more = socket_.RiceviStringa();
        if (more.empty()) break;
        got += more;
    }
    EXPECT_EQ(got, all);
    std::string fromEvents;
    for (const auto& e : events) fromEvents += e;
    EXPECT_EQ(fromEvents, all);
}

TEST_F(TcpSocketTest, LinesArriveWithoutTheirEnds) {
    connect();
    socket_.MaxInattivitaLetturaMs = 50;

    peer_.send("ABC");
    EXPECT_EQ(socket_.RiceviRiga(), "");  // no end of line yet: the part stays
    peer_.send("D\r\nEF\nG");
    EXPECT_EQ(socket_.RiceviRiga(), "ABCD");
    EXPECT_EQ(socket_.RiceviRiga(), "EF");
    EXPECT_EQ(socket_.RiceviRiga(), "");
    peer_.send("\r\n\n");
    EXPECT_EQ(socket_.RiceviRiga(), "G");
    EXPECT_EQ(socket_.RiceviRiga(), "");  // an empty line
    // What is left of a line is handed out by a plain read.
    peer_.send("HI");
    EXPECT_EQ(socket_.RiceviRiga(), "");
    EXPECT_EQ(socket_.DatiDisponibili(), 1);
    EXPECT_EQ(socket_.RiceviStringa(), "HI");
}

// A peer that sends without end: a read hands out at most kMaxLettura, and a line that
// never ends is dropped once it passes that, instead of growing the memory.
TEST_F(TcpSocketTest, APeerThatNeverStopsIsReadInBoundedPieces) {
    connect();
    socket_.MaxInattivitaLetturaMs = 5000;
    const std::string flood(4 * TcpSocket::kMaxLettura, '0');
    std::thread sender([&] { ::send(peer_.fd, flood.data(), flood.size(), MSG_NOSIGNAL); });
    std::size_t total = 0;
    while (total < flood.size()) {
        const std::string got = socket_.RiceviStringa();
        EXPECT_LE(got.size(), TcpSocket::kMaxLettura);
        if (got.empty()) break;
        total += got.size();
    }
    EXPECT_EQ(total, flood.size());
    sender.join();

    std::thread again([&] { ::send(peer_.fd, flood.data(), flood.size(), MSG_NOSIGNAL); });
    EXPECT_EQ(socket_.RiceviRiga(), "");
    EXPECT_NE(socket_.UltimoErrore().find("line longer"), std::string::npos) << socket_.UltimoErrore();
    socket_.MaxInattivitaLetturaMs = 200;
    while (!socket_.RiceviStringa().empty()) {
    }
    again.join();
}

// Lines and plain reads mixed over a peer that sends a great deal: a plain read after a line
// hands out at most its slice, and nothing is lost or read twice.
TEST_F(TcpSocketTest, APlainReadAfterALineHandsOutAtMostItsSlice) {
    connect();
    socket_.MaxInattivitaLetturaMs = 5000;
    const std::size_t k = TcpSocket::kMaxLettura;
    // A short line whose partial read leaves room, then lines and a long tail in one burst.
    std::string burst = "a\n" + std::string(k - 10, 'y') + "\n" + std::string(3 * k, 'z');
    peer_.send("pa");
    waitUntilAvailable();
    socket_.MaxInattivitaLetturaMs = 1;
    EXPECT_EQ(socket_.RiceviRiga(), "");  // "pa" waits for its end
    socket_.MaxInattivitaLetturaMs = 5000;
    std::thread sender([&] { ::send(peer_.fd, burst.data(), burst.size(), MSG_NOSIGNAL); });
    EXPECT_EQ(socket_.RiceviRiga(), "paa");
    EXPECT_EQ(socket_.RiceviRiga(), std::string(k - 10, 'y'));
    std::size_t total = 0;
    while (total < 3 * k) {
        const std::string got = socket_.RiceviStringa();
        ASSERT_LE(got.size(), k);
        if (got.empty()) break;
        EXPECT_EQ(got, std::string(got.size(), 'z'));
        total += got.size();
    }
    EXPECT_EQ(total, 3 * k);
    sender.join();
}

// The drain before a command: what waits is thrown away up to its cap, and the connection
// stays as it was.
TEST_F(TcpSocketTest, TheDrainThrowsAwayWhatWaitsUpToItsCap) {
    test::FakeClock clock;
    CallbackPump pump;
    Delivery delivery;
    socket_.useWait(pump, clock, delivery);
    connect();
    EXPECT_EQ(socket_.Scarta({64, 0, 1000}).count, 0u);
    peer_.send("0123456789");
    waitUntilAvailable();
    Drained d = socket_.Scarta({6, 0, 1000});
    EXPECT_EQ(d.bytes, "012345");
    EXPECT_EQ(d.count, 10u);
    EXPECT_TRUE(d.capped);
    EXPECT_EQ(socket_.DatiDisponibili(), 0);
    // A tail on its way is waited for until the line has been quiet for the drain's time.
    clock.realGraceMs = 5000;
    peer_.send("late");
    const std::int64_t start = clock.monotonicMs();
    d = socket_.Scarta({64, 50, 1000});
    EXPECT_EQ(d.bytes, "late");
    EXPECT_FALSE(d.capped);
    EXPECT_EQ(clock.monotonicMs() - start, 50);
    EXPECT_EQ(socket_.Connesso(), 1);
    ASSERT_EQ(socket_.InviaStringa("ok"), 1);
    EXPECT_EQ(peer_.receive(2), "ok");
}

TEST_F(TcpSocketTest, PeerCloseIsSeenAndSendingFailsQuietly) {
    struct Case { const char* name; bool reset; };
    for (const Case c : {Case{"close", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        connect();
        if (c.reset) {
            const linger l{1, 0};
            ::setsockopt(peer_.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        peer_.closeNow();
        peer_.awaitClosedBy(socket_);
        EXPECT_EQ(socket_.Connesso(), 0);
        // No SIGPIPE: the test process would end here.
        EXPECT_EQ(socket_.InviaStringa("after close"), 0);
        EXPECT_EQ(socket_.InviaStringa("again"), 0);
        EXPECT_NE(socket_.UltimoErrore().find("InviaStringa: "), std::string::npos);
        EXPECT_EQ(socket_.RiceviStringa(), "");
        EXPECT_EQ(socket_.RiceviRiga(), "");
        socket_.Chiudi(1000);
    }
}

TEST_F(TcpSocketTest, RepliesBeforeTheCloseAreStillRead) {
    connect();
    peer_.send("LAST\n");
    peer_.closeNow();
    peer_.awaitClosedBy(socket_);
    EXPECT_EQ(socket_.DatiDisponibili(), 1);
    EXPECT_EQ(socket_.RiceviRiga(), "LAST");
}

TEST_F(TcpSocketTest, SendingStopsWhenThePeerTakesNothing) {
    connect();
    socket_.MaxInattivitaInvioMs = 50;
    const std::string big(64 << 20, 'x');  // far beyond both socket buffers
    EXPECT_EQ(socket_.InviaStringa(big), 0);
    EXPECT_NE(socket_.UltimoErrore().find("InviaStringa"), std::string::npos);
}

// A peer that takes nothing (a register frozen), then reads again once the connection was
// given up: after a close it still gets everything that was queued for it; after it was
// dropped it gets only what it had already taken in, and then the reset.
TEST_F(TcpSocketTest, ADroppedConnectionNeverDeliversWhatThePeerHadNotTaken) {
    struct Outcome {
        std::size_t received = 0;
        bool reset = false;
    };
    const auto giveUp = [](bool drop) {
        Listener listener;
        TcpSocket socket;
        EXPECT_EQ(socket.Connetti("127.0.0.1", listener.port(), 0, 5000), 1) << socket.UltimoErrore();
        Peer peer;
        peer.fd = listener.accept();
        socket.MaxInattivitaInvioMs = 50;
        EXPECT_EQ(socket.InviaStringa(std::string(64 << 20, 'x')), 0);  // far beyond both buffers
        if (drop) {
            socket.Abbandona();
        } else {
            socket.Chiudi(1000);
        }
        EXPECT_EQ(socket.Connesso(), 0);
        Outcome out;
        char buf[1 << 16];
        for (;;) {
            pollfd p{peer.fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::recv(peer.fd, buf, sizeof buf, 0);
            if (n > 0) {
                out.received += static_cast<std::size_t>(n);
                continue;
            }
            out.reset = n < 0 && errno == ECONNRESET;
            break;
        }
        return out;
    };
    const Outcome closed = giveUp(false);
    const Outcome dropped = giveUp(true);
    EXPECT_FALSE(closed.reset);
    EXPECT_TRUE(dropped.reset);
    EXPECT_LT(dropped.received, closed.received);
}

TEST_F(TcpSocketTest, WithoutAConnectionEverythingFails) {
    EXPECT_EQ(socket_.Connesso(), 0);
    EXPECT_EQ(socket_.InviaStringa("x"), 0);
    EXPECT_EQ(socket_.DatiDisponibili(), 0);
    EXPECT_EQ(socket_.RiceviStringa(), "");
    EXPECT_EQ(socket_.RiceviRiga(), "");
    EXPECT_NE(socket_.UltimoErrore().find("not connected"), std::string::npos);
    socket_.Chiudi(1000);  // harmless
}

TEST_F(TcpSocketTest, ReconnectingDropsTheOldConnection) {
    connect();
    peer_.send("old");
    waitUntilAvailable();
    ASSERT_EQ(socket_.Connetti("127.0.0.1", listener_.port(), 0, 5000), 1);
    Peer second{listener_.accept()};
    socket_.MaxInattivitaLetturaMs = 20;
    EXPECT_EQ(socket_.RiceviStringa(), "");  // nothing of the old connection
    second.send("new");
    EXPECT_EQ(socket_.RiceviStringa(), "new");
}

// What of a command left the socket, as the server's delivery record hears it: a connection
// refused and a send to a peer that has closed are commands that never left; a send the
// connection took went whole; each send is judged on its own, so a later one never carries
// an earlier one's fate.
TEST_F(TcpSocketTest, EverySendTellsTheDeliveryRecordWhetherItLeft) {
    test::FakeClock clock;
    CallbackPump pump;
    Delivery delivery;
    socket_.useWait(pump, clock, delivery);
    Listener closed;
    const int closedPort = closed.port();
    closed.close();

    EXPECT_EQ(socket_.Connetti("127.0.0.1", closedPort, 0, 2000), 0);
    EXPECT_TRUE(delivery.notSent()) << "a connection refused";
    EXPECT_EQ(socket_.InviaStringa("VENDITA"), 0);
    EXPECT_TRUE(delivery.notSent()) << "a send without a connection";

    delivery.reset();
    connect();
    EXPECT_FALSE(delivery.notSent()) << "a connection made sends nothing yet";
    EXPECT_EQ(socket_.InviaStringa("VENDITA"), 1);
    EXPECT_FALSE(delivery.notSent());
    EXPECT_EQ(peer_.receive(7), "VENDITA");

    peer_.closeNow();
    peer_.awaitClosedBy(socket_);
    EXPECT_EQ(socket_.InviaStringa("CHIUSURA"), 0);
    EXPECT_TRUE(delivery.notSent()) << "a send refused because the peer had closed";

    // A batch of lines declared as one command is whole only once its last line has left.
    delivery.reset();
    Listener again;
    ASSERT_EQ(socket_.Connetti("127.0.0.1", again.port(), 0, 5000), 1);
    Peer other{again.accept()};
    delivery.expect(8);
    EXPECT_EQ(socket_.InviaStringa("A\r\n"), 1);
    EXPECT_TRUE(delivery.notSent()) << "the batch is not all out";
    other.closeNow();
    other.awaitClosedBy(socket_);
    EXPECT_EQ(socket_.InviaStringa("B\r\n"), 0);
    EXPECT_TRUE(delivery.notSent());
}

}  // namespace
}  // namespace q2
