#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "diagnosis/user_groups.h"

namespace lumetra {

namespace {

constexpr std::size_t MaxEntryBuffer = 1 << 20;

// The entry of a user or group, looked up with the reentrant call `lookup` (getpwuid_r,
// getgrgid_r: the plain calls share one entry between the threads of a fleet) into `buffer`;
// `use` is given the entry, or nullptr when there is none.
template <typename Entry, typename Id, typename Lookup, typename Use>
auto WithEntry(Id id, Lookup lookup, Use use) {
    std::vector<char> buffer(1024);
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int error = lookup(id, &entry, buffer.data(), buffer.size(), &found);
        // A long list of members needs a larger buffer.
        if (error == ERANGE && buffer.size() < MaxEntryBuffer) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        return use(error == 0 ? found : nullptr);
    }
}

bool ProcessHasGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int count = std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0);
    return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

}  // namespace

std::string OwnerName(unsigned userId) {
    return WithEntry<passwd>(static_cast<uid_t>(userId), ::getpwuid_r, [&](const passwd* user) {
        return user != nullptr ? std::string(user->pw_name) : std::to_string(userId);
    });
}

std::string GroupName(unsigned groupId) {
    return WithEntry<group>(static_cast<gid_t>(groupId), ::getgrgid_r, [&](const group* found) {
        return found != nullptr ? std::string(found->gr_name) : std::to_string(groupId);
    });
}

GroupMembership MembershipOf(unsigned groupId) {
    const auto gid = static_cast<gid_t>(groupId);
    if (ProcessHasGroup(gid)) {
        return GroupMembership::Member;
    }
    struct User {
        std::string Name;
        bool Primary = false;  // the group is the user's own
    };
    const User user = WithEntry<passwd>(::geteuid(), ::getpwuid_r, [&](const passwd* entry) {
        return entry == nullptr ? User{} : User{entry->pw_name, entry->pw_gid == gid};
    });
    const bool member = WithEntry<group>(gid, ::getgrgid_r, [&](const group* entry) {
        for (char** name = entry != nullptr ? entry->gr_mem : nullptr;
             name != nullptr && *name != nullptr; ++name) {
            if (!user.Name.empty() && user.Name == *name) {
                return true;
            }
        }
        return false;
    });
    return user.Primary || member ? GroupMembership::JoinedSinceLogin : GroupMembership::Outside;
}

}  // namespace lumetra
