/*
 * Reads what the kernel tells about processes and threads from the text files under /proc. Most
 * functions build a path, take the whole file through readSmallFile and pick fields out of its
 * text, so a process that ends in between shows as an empty result and not as an error. Where a
 * directory is listed, pidOf tells the numeric entries from the rest. descendantsOf builds on
 * childrenOf and readProcStat to walk a whole tree. Nothing is kept between calls, so two calls
 * may see the same process at different moments.
 */
#include "common/proc_memory.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace nuvra {
namespace {

struct DirClose {
    void operator()(DIR* d) const {
        if (d) ::closedir(d);
    }
};
using DirPtr = std::unique_ptr<DIR, DirClose>;

// The whole of a small /proc file; nothing when it cannot be read.
std::optional<std::string> readSmallFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[4096];
    // One read may return less than the whole file, so it goes on until a read gives 0 bytes. An
    // error midway drops what came before: callers never parse a text cut short by one.
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

std::optional<pid_t> pidOf(const char* name) {
    // The name must be digits to its end: "123" passes, while "self", ".." and "12a" do not. The
    // empty name is refused first, since its 0 digits would equal its length of 0.
    if (!*name || std::strspn(name, "0123456789") != std::strlen(name)) return std::nullopt;
    return static_cast<pid_t>(std::strtol(name, nullptr, 10));
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Process and thread files share one format. The pid is only copied into the result, so for a
// thread it holds the thread's id.
std::optional<ProcStat> readStatFile(pid_t pid, const std::string& path) {
    auto text = readSmallFile(path);
    if (!text) return std::nullopt;
    // "pid (comm) state ppid ...": comm may hold blanks and parentheses, so split at the
    // last ')'.
    const auto open = text->find('(');
    // For "12 (a) b) S 1" the name becomes "a) b" and the fields start at "S".
    const auto close = text->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    ProcStat stat;
    stat.pid = pid;
    stat.name = text->substr(open + 1, close - open - 1);
    // From the state (field 3): ppid is field 4, utime 14, stime 15.
    std::vector<std::string> fields;
    std::size_t at = close + 1;
    // Field n of the file lands at index n - 3, so 13 entries reach just as far as stime, at index
    // 12.
    while (fields.size() < 13) {
        at = text->find_first_not_of(' ', at);
        if (at == std::string::npos) return std::nullopt;
        const auto end = text->find(' ', at);
        fields.push_back(text->substr(at, end == std::string::npos ? end : end - at));
        if (end == std::string::npos) break;
        at = end;
    }
    if (fields.size() < 13) return std::nullopt;
    stat.state = fields[0].empty() ? '?' : fields[0][0];
    stat.ppid = static_cast<pid_t>(std::strtol(fields[1].c_str(), nullptr, 10));
    // The kernel counts CPU time in clock ticks: at 100 a second, 250 user and 50 system ticks
    // make 3.0 seconds.
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    stat.cpuSeconds =
        (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
        tick;
    return stat;
}

}  // namespace

std::optional<ProcStat> readProcStat(pid_t pid) {
    return readStatFile(pid, "/proc/" + std::to_string(pid) + "/stat");
}

std::optional<ProcStat> readThreadStat(pid_t pid, pid_t tid) {
    return readStatFile(tid,
                        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
}

std::vector<pid_t> threadsOf(pid_t pid) {
    std::vector<pid_t> threads;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DirPtr dir(::opendir(tasks.c_str()));
    if (!dir) return threads;
    while (const dirent* entry = ::readdir(dir.get()))
        if (auto tid = pidOf(entry->d_name)) threads.push_back(*tid);
    return threads;
}

std::optional<ThreadSchedule> readThreadSchedule(pid_t pid, pid_t tid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                              "/schedstat");
    if (!text) return std::nullopt;
    // "ran waited slices", the times in nanoseconds.
    const char* at = text->c_str();
    char* end = nullptr;
    const unsigned long long ran = std::strtoull(at, &end, 10);
    // strtoull leaves its end pointer at the start when it finds no digits, which tells a missing
    // number from a real 0.
    if (end == at) return std::nullopt;
    at = end;
    const unsigned long long waited = std::strtoull(at, &end, 10);
    if (end == at) return std::nullopt;
    return ThreadSchedule{.ranSeconds = static_cast<double>(ran) / 1e9,
                          .waitedSeconds = static_cast<double>(waited) / 1e9};
}

std::optional<long> residentKb(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/statm");
    if (!text) return std::nullopt;
    // "size resident shared ...", in pages.
    char* end = nullptr;
    // The first number is parsed only to find where the second one starts.
    std::strtol(text->c_str(), &end, 10);
    if (end == text->c_str()) return std::nullopt;
    const char* residentAt = end;
    const long pages = std::strtol(residentAt, &end, 10);
    if (end == residentAt) return std::nullopt;
    // With pages of 4096 bytes, 300 pages make 300 * 4 = 1200 kB.
    return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

namespace {

// The figure after "\nKEY:" in a /proc file of such lines, in kB; nothing when it has none.
std::optional<long> fieldKb(const std::string& text, std::string_view key) {
    std::string wanted = "\n";
    wanted += key;
    wanted += ':';
    // The break put in front lets a key on the first line match too. With the break before and the
    // colon after it, "Pss" matches neither "SwapPss:" nor "Pss_Anon:".
    const auto at = ("\n" + text).find(wanted);
    if (at == std::string::npos) return std::nullopt;
    // The added break shifts positions by one, so `at` is where the key itself starts in `text`.
    // For "Rss: 8 kB" that is 0, and offset 4 lies just past the colon; strtol skips the blanks
    // and stops before the unit.
    return std::strtol(text.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

std::optional<MemoryUse> readMemoryUse(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!text) return std::nullopt;
    // A missing line counts as 0, while an unreadable file gives no result at all.
    return MemoryUse{fieldKb(*text, "Rss").value_or(0), fieldKb(*text, "Pss").value_or(0)};
}

std::optional<long> peakResidentKb(pid_t pid) {
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/status");
    if (!text) return std::nullopt;
    return fieldKb(*text, "VmHWM");
}

namespace {

void appendPids(const std::string& text, std::vector<pid_t>& out) {
    const char* at = text.c_str();
    // Ends where strtol finds no further number. It adds to `out` without clearing it, so
    // childrenOf can gather the lists of several threads in one vector.
    for (char* end = nullptr;; at = end) {
        const long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        out.push_back(static_cast<pid_t>(pid));
    }
}

}  // namespace

std::vector<pid_t> childrenOfThread(pid_t pid, pid_t tid) {
    std::vector<pid_t> children;
    if (auto text = readSmallFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                                  "/children"))
        appendPids(*text, children);
    return children;
}

std::vector<std::string> argumentsOf(pid_t pid) {
    std::vector<std::string> args;
    auto text = readSmallFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (!text) return args;
    for (std::size_t at = 0; at < text->size();) {
        // Each argument ends in a NUL: "ls\0-l\0" gives "ls" and "-l". The min turns "not found"
        // into the text's end, so a last argument without a NUL is kept whole.
        const std::size_t end = std::min(text->find('\0', at), text->size());
        args.push_back(text->substr(at, end - at));
        at = end + 1;
    }
    return args;
}

std::optional<std::string> descriptorTarget(pid_t pid, int fd) {
    const std::string path = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
    char target[256];
    const ssize_t got = ::readlink(path.c_str(), target, sizeof target);
    if (got < 0) return std::nullopt;
    // readlink adds no NUL, so the length must come from its result.
    return std::string(target, static_cast<std::size_t>(got));
}

std::vector<int> ownDescriptors() {
    std::vector<int> fds;
    DirPtr dir(::opendir("/proc/self/fd"));
    if (!dir) return fds;
    // Listing the directory opens a descriptor that shows up in the listing itself; it is left
    // out, as it closes on return.
    const int own = ::dirfd(dir.get());
    while (const dirent* entry = ::readdir(dir.get())) {
        const auto fd = pidOf(entry->d_name);
        if (fd && *fd != own) fds.push_back(*fd);
    }
    return fds;
}

bool raiseOomScore(pid_t pid, int score) {
    const std::string path = "/proc/" + std::to_string(pid) + "/oom_score_adj";
    auto text = readSmallFile(path);
    if (!text) return false;
    // The score is never lowered: a process already at 500 when 300 is asked for stays as it is,
    // and that counts as success.
    if (std::strtol(text->c_str(), nullptr, 10) >= score) return true;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) return false;
    const std::string value = std::to_string(score);
    return ::write(fd.get(), value.data(), value.size()) == static_cast<ssize_t>(value.size());
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DirPtr dir(::opendir(tasks.c_str()));
    if (!dir) return children;
    // Tells a process without children from a kernel without these files: one readable file, even
    // an empty one, is enough to spare the scan of all processes below.
    bool listed = false;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!pidOf(entry->d_name)) continue;
        auto text = readSmallFile(tasks + "/" + entry->d_name + "/children");
        // A thread may end between the listing and this read; the others still count.
        if (!text) continue;
        listed = true;
        appendPids(*text, children);
    }
    if (listed) return children;

    // A kernel without the children files: every process's parent, from its stat.
    DirPtr all(::opendir("/proc"));
    if (!all) return children;
    while (const dirent* entry = ::readdir(all.get())) {
        const auto other = pidOf(entry->d_name);
        if (!other) continue;
        if (auto stat = readProcStat(*other); stat && stat->ppid == pid) children.push_back(*other);
    }
    return children;
}

std::vector<ProcStat> descendantsOf(pid_t root,
                                    const std::function<bool(const ProcStat&)>& descend) {
    std::vector<ProcStat> found;
    std::vector<pid_t> todo = childrenOf(root);
    while (!todo.empty()) {
        const pid_t pid = todo.back();
        todo.pop_back();
        auto stat = readProcStat(pid);
        if (!stat) continue;
        // `descend` decides only whether to look below a process; the process itself is reported
        // either way. Without a function, the walk goes everywhere. The stat is moved away
        // afterwards, so this test must come first.
        if (!descend || descend(*stat))
            for (pid_t child : childrenOf(pid)) todo.push_back(child);
        found.push_back(std::move(*stat));
    }
    return found;
}

}  // namespace nuvra
