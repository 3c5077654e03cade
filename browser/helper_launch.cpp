#include "browser/helper_launch.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "common/proc_memory.h"

namespace nuvra {
namespace {

// A helper is started as "<path>/WebKit...Process <id> <connection fd> <pid socket fd>",
// alone or after the sandbox's own arguments. The pid socket's number, when there is one.
int pidSocketArgument(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 3 < args.size(); ++i) {
        const std::string_view arg = args[i];
        const auto slash = arg.rfind('/');
        const std::string_view name = slash == std::string_view::npos ? arg : arg.substr(slash + 1);
        if (!name.starts_with("WebKit") || !name.ends_with("Process")) continue;
        const std::string& text = args[i + 3];
        int fd = -1;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
        if (error != std::errc() || end != text.data() + text.size() || fd < 0) return -1;
        return fd;
    }
    return -1;
}

}  // namespace

bool waitsForAHelper() {
    for (int fd : ownDescriptors()) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
        int passCredentials = 0;
        socklen_t size = sizeof passCredentials;
        if (::getsockopt(fd, SOL_SOCKET, SO_PASSCRED, &passCredentials, &size) != 0 ||
            !passCredentials)
            continue;
        // Once the helper has written its report, its end no longer matters: the report is
        // read before the end.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) == 0) return true;
    }
    return false;
}

bool mayBeLaunching(pid_t pid) {
    const int fd = pidSocketArgument(argumentsOf(pid));
    if (fd < 0) return false;
    // The helper closes the socket once it has reported; the number may later be taken by
    // another socket, so this process's own wait decides.
    const auto target = descriptorTarget(pid, fd);
    if (!target || !target->starts_with("socket:")) return false;
    return waitsForAHelper();
}

}  // namespace nuvra
