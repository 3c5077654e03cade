/*
 * Builds a tree of private directories under a root and points the process environment, or that of
 * a child, at them. One table of variables and folder names drives both uses. The scheme recorder
 * finds its place through the same variables, so the private home must be in use before it is
 * installed. It consists of a shell script, a desktop entry and a list of defaults; the script
 * appends to a log that is read back later.
 */
#include "tests/support/private_home.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <utility>

#include "tests/support/temp_dir.h"

namespace nuvra::test {
namespace {

const std::pair<const char*, const char*> kDirectories[] = {
    {"HOME", "home"},
    {"XDG_CONFIG_HOME", "config"},
    {"XDG_DATA_HOME", "data"},
    {"XDG_CACHE_HOME", "cache"},
    {"XDG_STATE_HOME", "state"},
    // The runtime directory must be private to its owner, or GLib refuses it.
    {"XDG_RUNTIME_DIR", "runtime"},
};

// An unset variable gives an empty path, since a path cannot be built from a null pointer.
std::filesystem::path fromEnvironment(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? std::filesystem::path(value) : std::filesystem::path();
}

// With no data directory the path leads nowhere, so reading the log yields an empty string.
std::filesystem::path recorderLog() {
    auto data = fromEnvironment("XDG_DATA_HOME");
    return (data.empty() ? std::filesystem::path("/nonexistent") : data) / "scheme-recorder.log";
}

}  // namespace

std::vector<std::string> makePrivateHome(const std::filesystem::path& root) {
    std::vector<std::string> entries;
    for (auto [variable, name] : kDirectories) {
        auto dir = root / name;
        std::filesystem::create_directories(dir);
        // Replacing the mode also corrects a directory that already existed or was made under a
        // looser umask.
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        entries.push_back(std::string(variable) + "=" + dir.string());
    }
    return entries;
}

void usePrivateHome(const std::filesystem::path& root) {
    for (const auto& entry : makePrivateHome(root)) {
        // The first '=' ends the name, so a root may contain others: in "HOME=/t/a=b/home" eq is 4
        // and the value starts at index 5.
        auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
}

std::string usePrivateHomeUntilExit(std::string_view prefix) {
    // Made on the first call only; later calls return the same folder whatever their prefix. Being
    // static, it can be used by the exit handler, which is registered after it and so runs before
    // its destruction.
    static const std::string root = makeTempDir(prefix);
    std::atexit([] {
        // With an error code the removal reports failure without throwing, which would terminate
        // the process during exit.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    });
    usePrivateHome(root);
    setenv("LC_ALL", "C.UTF-8", 1);
    return root;
}

void installSchemeRecorder() {
    const auto data = fromEnvironment("XDG_DATA_HOME");
    const auto config = fromEnvironment("XDG_CONFIG_HOME");
    if (data.empty() || config.empty()) return;
    const std::filesystem::path apps = data / "applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(config);
    const auto script = data / "scheme-recorder.sh";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable.
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> '" << recorderLog().string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* schemes[] = {"mailto", "apt", "nuvra-probe"};
    std::ofstream desktop(apps / "nuvra-scheme-recorder.desktop");
    desktop << "[Desktop Entry]\nType=Application\nName=Scheme recorder\nNoDisplay=true\n"
            << "Exec=" << script.string() << " %u\nMimeType=";
    std::ofstream defaults(config / "mimeapps.list");
    defaults << "[Default Applications]\n";
    for (const char* scheme : schemes) {
        desktop << "x-scheme-handler/" << scheme << ";";
        defaults << "x-scheme-handler/" << scheme << "=nuvra-scheme-recorder.desktop\n";
    }
    // Ends the MimeType line; both streams are written out as they close on return.
    desktop << "\n";
}

std::string schemeRecorderLog() {
    std::ifstream in(recorderLog(), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace nuvra::test
