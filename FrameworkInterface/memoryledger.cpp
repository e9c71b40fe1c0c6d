#include "memoryledger.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

const uint64_t UNLIMITED = UINT64_MAX;

uint64_t left(uint64_t limit, uint64_t used) { return limit > used ? limit - used : 0; }

// The number after 'key' in a "key value" file such as /proc/meminfo or a
// control group's memory.stat; false when the key is missing.
bool field(const std::string &path, const std::string &key, uint64_t &value) {
    std::ifstream in(path);
    std::string name;
    while (in >> name) {
        if (name == key) return static_cast<bool>(in >> value);
        in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return false;
}

// A file holding one number, or "max" for none.
bool number(const std::string &path, uint64_t &value) {
    std::ifstream in(path);
    std::string text;
    if (!(in >> text)) return false;
    if (text == "max") {
        value = UNLIMITED;
        return true;
    }
    try {
        value = std::stoull(text);
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

uint64_t system_available() {
    uint64_t kilobytes;
    if (!field("/proc/meminfo", "MemAvailable:", kilobytes)) return UNLIMITED;
    return kilobytes * 1024;
}

// Page counts of /proc/self/statm: the whole address space and the data
// segment (which RLIMIT_DATA bounds).
bool mapped_pages(uint64_t &total, uint64_t &data) {
    std::ifstream in("/proc/self/statm");
    uint64_t resident, shared, text, library;
    return static_cast<bool>(in >> total >> resident >> shared >> text >> library >> data);
}

uint64_t limits_left() {
    uint64_t total, data;
    if (!mapped_pages(total, data)) return UNLIMITED;
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t room = UNLIMITED;
    struct rlimit limit;
    if (!getrlimit(RLIMIT_AS, &limit) && limit.rlim_cur != RLIM_INFINITY)
        room = std::min<uint64_t>(room, left(limit.rlim_cur, total * page));
    if (!getrlimit(RLIMIT_DATA, &limit) && limit.rlim_cur != RLIM_INFINITY)
        room = std::min<uint64_t>(room, left(limit.rlim_cur, data * page));
    return room;
}

// One control-group hierarchy that holds a memory controller: where it is
// mounted, which part of it the mount shows, and this process's group.
struct Hierarchy {
    bool unified;
    std::string mount, root, group;
};

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The memory hierarchies mounted here, from /proc/self/mountinfo: fields
// 4 and 5 are the mount's root and place; after " - " come the file
// system type and the super-block options, which name a v1 controller.
std::vector<Hierarchy> memory_mounts() {
    std::vector<Hierarchy> found;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::vector<std::string> head = split(line.substr(0, dash), ' ');
        std::vector<std::string> tail = split(line.substr(dash + 3), ' ');
        if (head.size() < 5 || tail.size() < 3) continue;
        if (tail[0] == "cgroup2") {
            found.push_back({true, head[4], head[3], ""});
        } else if (tail[0] == "cgroup") {
            std::vector<std::string> options = split(tail[2], ',');
            if (std::find(options.begin(), options.end(), "memory") != options.end())
                found.push_back({false, head[4], head[3], ""});
        }
    }
    return found;
}

// This process's group in the unified hierarchy ("0::/path") or in the v1
// hierarchy of the memory controller ("4:memory:/path").
bool own_group(bool unified, std::string &group) {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        std::string controllers = line.substr(first + 1, second - first - 1);
        std::vector<std::string> names = split(controllers, ',');
        bool match = unified ? line.compare(0, first, "0") == 0 && controllers.empty()
                             : std::find(names.begin(), names.end(), "memory") != names.end();
        if (match) {
            group = line.substr(second + 1);
            return true;
        }
    }
    return false;
}

// One group whose limit binds this process, in either hierarchy.
struct Group {
    bool unified;
    std::string folder;
};

// A group's limit binds its members as do those of every group above it,
// up to the top of what the mount shows.
std::vector<Group> find_groups() {
    std::vector<Group> found;
    for (Hierarchy &h : memory_mounts()) {
        if (!own_group(h.unified, h.group)) continue;
        std::string below = h.group;
        if (h.root != "/") {
            if (below.compare(0, h.root.size(), h.root) != 0) continue;
            below = below.substr(h.root.size());
        }
        while (true) {
            found.push_back({h.unified, h.mount + below});
            size_t cut = below.find_last_of('/');
            if (below.empty() || cut == std::string::npos) break;
            below = below.substr(0, cut);
        }
    }
    return found;
}

// Where a process sits in its control groups hardly ever changes, while
// the files that tell it cost more to read than the limits themselves.
const std::vector<Group> &own_groups() {
    static const std::vector<Group> groups = find_groups();
    return groups;
}

// What the limit of one group leaves.  Page cache counts in a group's
// usage but is given back under pressure, so it is not counted as used.
// A group without a limit (v1 shows one as a number near 2^63) needs no
// look at its usage.
uint64_t group_left(const Group &g) {
    const uint64_t no_limit = uint64_t(1) << 62;
    uint64_t limit, usage, cache = 0;
    const std::string &folder = g.folder;
    if (g.unified) {
        if (!number(folder + "/memory.max", limit) || limit >= no_limit ||
            !number(folder + "/memory.current", usage))
            return UNLIMITED;
        field(folder + "/memory.stat", "file", cache);
    } else {
        if (!number(folder + "/memory.limit_in_bytes", limit) || limit >= no_limit ||
            !number(folder + "/memory.usage_in_bytes", usage))
            return UNLIMITED;
        field(folder + "/memory.stat", "total_cache", cache);
    }
    return left(limit, usage - std::min(usage, cache));
}

uint64_t groups_left() {
    uint64_t room = UNLIMITED;
    for (const Group &g : own_groups()) room = std::min(room, group_left(g));
    return room;
}

}  // namespace

uint64_t usable_memory() { return std::min({system_available(), limits_left(), groups_left()}); }

bool MemoryLedger::regrant(uint64_t held, uint64_t wanted, uint64_t &room) {
    std::lock_guard<std::mutex> lock(granting);
    uint64_t others = total.load(std::memory_order_relaxed) - held;
    uint64_t usable = usable_memory();
    room = usable > others ? usable - others : 0;
    if (wanted > room) return false;
    total.fetch_add(wanted - held, std::memory_order_relaxed);
    return true;
}

// Unsigned arithmetic wraps, so adding the difference also shrinks.
void MemoryLedger::rehold(uint64_t held, uint64_t wanted) {
    total.fetch_add(wanted - held, std::memory_order_relaxed);
}
