#include "support/test_user.h"

#include <grp.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lumetra::test {

namespace {

const char* const UserName = "lumetra-test";

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The groups `name` is a member of, `gid` first.
std::vector<gid_t> GroupsOf(const std::string& name, gid_t gid) {
    int count = 16;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace

TestUser::TestUser() : uid_(::getuid()), gid_(::getgid()) {
    if (::geteuid() != 0) {
        return;
    }
    const passwd* user = ::getpwnam(UserName);
    if (user == nullptr) {
        throw std::runtime_error(
            "root's tests run lumetra-cli as the user lumetra-test of the group dialout, and "
            "there is none: 'scripts/setup test' adds it");
    }
    switched_ = true;
    name_ = UserName;
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
}

std::vector<std::string> TestUser::Command(std::vector<std::string> argv) const {
    if (switched_) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + name_, "--regid=" + name_,
                                   "--init-groups", "--"});
    }
    return argv;
}

std::vector<std::string> TestUser::Simulator(std::vector<std::string> argv) const {
    const bool pipe = std::find(argv.begin(), argv.end(), "--pipe") != argv.end();
    return pipe ? Command(std::move(argv)) : argv;
}

void TestUser::Offered(const std::string& port) const {
    if (!switched_ || port.empty() || port[0] != '/') {
        return;  // an emulator pipe, or the tests' own pseudo-terminal
    }
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) {
        throw std::runtime_error("there is no group dialout");
    }
    if (::chown(port.c_str(), 0, dialout->gr_gid) != 0 || ::chmod(port.c_str(), 0660) != 0) {
        throw SystemError("cannot make " + port + " a serial port");
    }
}

void TestUser::Give(const std::filesystem::path& path) const {
    if (switched_ && ::lchown(path.c_str(), uid_, gid_) != 0) {
        throw SystemError("cannot give " + path.string() + " to " + name_);
    }
}

void TestUser::Give(const PipeFolder& folder) const {
    Give(folder.Root());
    Give(folder.Pipes());
}

AsTestUser::AsTestUser(const TestUser& user) : switched_(::geteuid() == 0 && user.Uid() != 0) {
    if (!switched_) {
        return;
    }
    ::getresuid(&uids_[0], &uids_[1], &uids_[2]);
    ::getresgid(&gids_[0], &gids_[1], &gids_[2]);
    groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    groups_.resize(
        static_cast<std::size_t>(::getgroups(static_cast<int>(groups_.size()), groups_.data())));
    const passwd* entry = ::getpwuid(user.Uid());
    const std::vector<gid_t> groups = GroupsOf(entry != nullptr ? entry->pw_name : "", user.Gid());
    // The saved ids stay root's, so that root can be taken back.
    if (::setgroups(groups.size(), groups.data()) != 0 ||
        ::setresgid(user.Gid(), user.Gid(), gids_[1]) != 0 ||
        ::setresuid(user.Uid(), user.Uid(), uids_[1]) != 0) {
        throw SystemError("cannot become the test user");
    }
}

AsTestUser::~AsTestUser() {
    if (!switched_) {
        return;
    }
    if (::setresuid(uids_[0], uids_[1], uids_[2]) != 0 ||
        ::setresgid(gids_[0], gids_[1], gids_[2]) != 0 ||
        ::setgroups(groups_.size(), groups_.data()) != 0) {
        std::abort();  // the tests cannot go on as someone they are not
    }
    // A change of ids makes a process undumpable, and the leak checker must attach to it.
    ::prctl(PR_SET_DUMPABLE, 1);
}

}  // namespace lumetra::test
