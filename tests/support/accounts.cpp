/*
 * Runs work as users other than the caller's by switching identity directly to numbers found free
 * in the user and group databases. twoAccounts() only picks the numbers, and giveTo() hands a
 * folder tree to one of them, so that work started later under that number owns its files. runAs()
 * forks and makes the switch in the child through becomeAccount(), so the calling process keeps
 * its identity and learns the outcome from the child's exit status alone.
 */
#include "support/accounts.h"

#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace q2::test {

namespace {

// Above the numbers distributions give to people and to system services.
constexpr uid_t kFirstFree = 61000;

uid_t freeUser(uid_t from) {
    for (uid_t u = from;; ++u)
        if (!::getpwuid(u)) return u;
}

gid_t freeGroup(gid_t from) {
    for (gid_t g = from;; ++g)
        if (!::getgrgid(g)) return g;
}

}  // namespace

std::optional<TwoAccounts> twoAccounts(std::string* why) {
    if (::geteuid() != 0) {
        if (why) *why = "needs the superuser: the server and the till run as two users of their own";
        return std::nullopt;
    }
    const gid_t group = freeGroup(kFirstFree);
    const uid_t server = freeUser(kFirstFree);
    // The search starts past the server's number, which keeps the two apart: with 61000 free and
    // 61001 taken, the server gets 61000 and the till 61002.
    const uid_t till = freeUser(server + 1);
    return TwoAccounts{{server, group}, {till, group}};
}

bool becomeAccount(const Account& account, bool keepLease) {
    // Already that user and group: nothing to switch (and no privilege needed).
    if (!keepLease && ::geteuid() == account.uid && ::getegid() == account.gid) return true;
    // The capabilities the superuser has survive the switch of user only when asked to.
    if (keepLease && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
    // The groups go first, because once the user is no longer the superuser the process may not
    // change them. Real, effective and saved numbers are all set, so there is none to switch back
    // to.
    if (::setgroups(1, &account.gid) != 0 || ::setresgid(account.gid, account.gid, account.gid) != 0 ||
        ::setresuid(account.uid, account.uid, account.uid) != 0)
        return false;
    if (!keepLease) return true;
    // CAP_LEASE alone, inheritable too, so that it can be made ambient: kept across exec.
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    // This replaces the whole sets, so the other capabilities kept across the switch are dropped
    // here. It must come before the ambient raise, which the kernel refuses for a capability not
    // both permitted and inheritable.
    data[CAP_TO_INDEX(CAP_LEASE)].permitted = data[CAP_TO_INDEX(CAP_LEASE)].effective =
        data[CAP_TO_INDEX(CAP_LEASE)].inheritable = CAP_TO_MASK(CAP_LEASE);
    return ::syscall(SYS_capset, &header, data) == 0 &&
           ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_LEASE, 0, 0) == 0;
}

bool runAs(const Account& account, const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int code = 0;
        try {
            if (!becomeAccount(account)) _exit(2);
            work();
        } catch (...) {
            code = 1;
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice. The status is 0 for work done, 1 for an exception and
        // 2 for a failed switch.
        _exit(code);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void giveTo(const std::string& path, const Account& account, mode_t folderMode) {
    auto give = [&](const std::filesystem::path& p) {
        // lchown and symlink_status act on a link itself, so a link's target keeps its owner and,
        // if it is a folder, its mode.
        if (::lchown(p.c_str(), account.uid, account.gid) != 0) throw std::filesystem::filesystem_error(
            "lchown", p, std::error_code(errno, std::generic_category()));
        if (std::filesystem::is_directory(std::filesystem::symlink_status(p)) && ::chmod(p.c_str(), folderMode) != 0)
            throw std::filesystem::filesystem_error("chmod", p, std::error_code(errno, std::generic_category()));
    };
    give(path);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

}  // namespace q2::test
