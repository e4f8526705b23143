// Two users of the machine and the group they share, for the tests and benchmarks in which
// the server and the till run as separate accounts on a group-writable exchange folder.
// The identities are switched to directly (as setpriv does), so no account is created: the
// numbers are ones that no account of the machine uses. Only the superuser can do it.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace q2::test {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;  // the group both accounts share
};

struct TwoAccounts {
    Account server;
    Account till;
};

// Two user numbers and a group number no account or group of the machine uses; none when
// this process cannot switch to them (not the superuser): `why` then says so.
std::optional<TwoAccounts> twoAccounts(std::string* why = nullptr);

// Runs `work` in a child process as `account` (its group the only one) and waits for it:
// true when the child ran it to the end without an exception.
bool runAs(const Account& account, const std::function<void()>& work);

// Switches the calling process to `account` for good: its group alone, then the user.
// With `keepLease`, the process keeps CAP_LEASE, and so does a program it runs next, as a
// service manager's AmbientCapabilities=CAP_LEASE grants it.
// False with errno set when a step fails.
bool becomeAccount(const Account& account, bool keepLease = false);

// Gives `path` (a folder of the test, and everything in it) to `account`, with `mode` for the
// folders; the files keep theirs.
void giveTo(const std::string& path, const Account& account, mode_t folderMode);

}  // namespace q2::test
