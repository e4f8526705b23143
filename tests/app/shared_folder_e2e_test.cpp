// The server and the till as two users on one group-writable exchange folder: the usual
// set-up where the till and the service run under accounts of their own. A server that holds
// CAP_LEASE learns from a lease on the till's file that nobody writes it any more; one without
// it learns from its watch of the folder when the till is done with it. Either way the receipt
// is read at the next look.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/accounts.h"
#include "support/server_output.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using q2::test::readOr;
using q2::test::TempDir;

constexpr int kIntervalMs = 200;
// A receipt that nothing could vouch for waits until it has stayed unchanged this long.
constexpr auto kQuiete = 5s;
// The next look, with room for a machine under load: well before the quiet rule could answer.
constexpr auto kNextLook = 2s;

const std::string kScontrino = "N,1\r\nR,1,2.50,ACQUA,R1\r\nT,2.50,CONTANTE\r\n-\r\n";

long long ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// A till, as its own user, that writes the receipt in place through one handle and closes it,
// while a second handle it opened for writing stays open until release().
class SecondHandle {
public:
    SecondHandle(const q2::test::Account& till, const std::string& path, const std::string& bytes) {
        int ready[2], go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(ready[0]);
            ::close(go[1]);
            if (!q2::test::becomeAccount(till)) _exit(2);
            const int first = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            const int second = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            const bool written = first >= 0 && second >= 0 &&
                                 ::write(first, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
            ::close(first);
            const char answer = written ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char c;
            (void)!::read(go[0], &c, 1);  // end of file: the test lets it go
            ::close(second);
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        pollfd p{ready[0], POLLIN, 0};
        char answer = 0;
        written_ = ::poll(&p, 1, 10'000) == 1 && ::read(ready[0], &answer, 1) == 1 && answer == 'y';
        ::close(ready[0]);
    }
    ~SecondHandle() {
        release();
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool written() const { return written_; }
    // Closes the second handle; true once the till has closed it.
    bool release() {
        if (go_ < 0) return false;
        ::close(go_);
        go_ = -1;
        int status = 0;
        const bool ended = q2::test::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10s);
        if (ended) pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int go_ = -1;
    bool written_ = false;
};

TEST(SharedFolder, AnotherUsersReceiptIsAnsweredAsSoonAsTheTillIsDone) {
    std::string why;
    const auto accounts = q2::test::twoAccounts(&why);
    if (!accounts) GTEST_SKIP() << why;
    const q2::test::Account server = accounts->server;
    const q2::test::Account till = accounts->till;

    for (const bool lease : {true, false}) {
        SCOPED_TRACE(lease ? "the server holds CAP_LEASE" : "the server without CAP_LEASE");
        TempDir dir;
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        for (const char* d : {"prog", "exchange", "config/QUILMERA2"}) std::filesystem::create_directories(dir.file(d));
        dir.write("config/QUILMERA2/settings.ini", "[CONFIG]\r\nMODEL=0\r\nCOMPORT=0\r\nID=1\r\nPATH=" +
                                                       dir.file("exchange") + "\r\nLOG=Y\r\n");
        dir.write("prog/QUILMERA2.INI", "[CONFIG]\r\nSYNCMODE=1\r\nINTERVAL=" + std::to_string(kIntervalMs) + "\r\n");
        q2::test::giveTo(dir.file("prog"), server, 0755);
        q2::test::giveTo(dir.file("config"), server, 0755);
        // The folder the two share: the group may write, nobody else may look.
        q2::test::giveTo(dir.file("exchange"), server, 02770);
        // The till's own folder, on the same file system.
        std::filesystem::create_directories(dir.file("till"));
        q2::test::giveTo(dir.file("till"), till, 0700);

        q2::test::ServerProcess process(QUILMERA2_BINARY, dir, {}, {.account = server, .leaseCapability = lease});
        ASSERT_TRUE(q2::test::waitPolling(dir, 20s)) << readOr(dir, "stdout.txt") << readOr(dir, "stderr.txt");
        // The log says once which way the server learns that a writer is done.
        const std::string log = dir.read("prog/QUILMERA2.LOG");
        EXPECT_NE(log.find(lease ? "Fine della scrittura degli scontrini: dal lease sul file, per i file di ogni "
                                   "utente (CAP_LEASE)"
                                 : "per quelli di altri utenti (senza CAP_LEASE) dalla sorveglianza della cartella"),
                  std::string::npos)
            << log;

        const std::string receipt = dir.file("exchange/SCONTR1.TXT");
        // The till takes the result; the server then removes the receipt.
        const auto takeResult = [&] {
            ASSERT_TRUE(q2::test::runAs(till, [&] { std::filesystem::remove(dir.file("exchange/RESULT1.RES")); }));
            ASSERT_TRUE(q2::test::waitUntil([&] { return !dir.exists("exchange/SCONTR1.TXT"); }, 20s));
        };
        const auto expectAnsweredAtTheNextLook = [&](std::chrono::steady_clock::time_point written) {
            ASSERT_TRUE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, 20s))
                << readOr(dir, "prog/QUILMERA2.LOG");
            const auto answered = std::chrono::steady_clock::now() - written;
            EXPECT_EQ(dir.read("exchange/RESULT1.RES"), "VER=1.0\r\nRESULT= 0\r\n");
            EXPECT_LT(answered, kNextLook) << "answered after " << ms(answered) << " ms";
        };

        const struct {
            const char* name;
            std::function<void()> write;  // run as the till
        } cases[] = {
            {"renamed in from the till's folder",
             [&] {
                 dir.write("till/SCONTR1.TXT.tmp", kScontrino);
                 std::filesystem::rename(dir.file("till/SCONTR1.TXT.tmp"), receipt);
             }},
            {"written under another name of the folder and renamed in",
             [&] {
                 dir.write("exchange/SCONTR1.TXT.tmp", kScontrino);
                 std::filesystem::rename(dir.file("exchange/SCONTR1.TXT.tmp"), receipt);
             }},
            {"written in place and closed", [&] { dir.write("exchange/SCONTR1.TXT", kScontrino); }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(q2::test::runAs(till, [&] {
                c.write();
                struct stat st {};
                // The receipt is the till's own: only CAP_LEASE gets the server a lease on it.
                if (::stat(receipt.c_str(), &st) != 0 || st.st_uid != till.uid) throw std::runtime_error("not the till's");
            }));
            expectAnsweredAtTheNextLook(std::chrono::steady_clock::now());
            takeResult();
        }

        // A lease tells of every handle open for writing: the receipt waits for the last one,
        // longer than the quiet rule would.
        if (lease) {
            SCOPED_TRACE("written in place, a second handle still open for writing");
            SecondHandle writer(till, receipt, kScontrino);
            ASSERT_TRUE(writer.written());
            EXPECT_FALSE(q2::test::waitUntil([&] { return dir.exists("exchange/RESULT1.RES"); }, kQuiete + 1s));
            EXPECT_TRUE(dir.exists("exchange/SCONTR1.TXT"));
            ASSERT_TRUE(writer.release());
            expectAnsweredAtTheNextLook(std::chrono::steady_clock::now());
            takeResult();
        }
        process.stop();
        EXPECT_EQ(process.wait(20s), 0);
    }
}

}  // namespace
