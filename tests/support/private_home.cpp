#include "tests/support/private_home.h"

#include <stdlib.h>

#include <utility>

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

}  // namespace

std::vector<std::string> makePrivateHome(const std::filesystem::path& root) {
    std::vector<std::string> entries;
    for (auto [variable, name] : kDirectories) {
        auto dir = root / name;
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        entries.push_back(std::string(variable) + "=" + dir.string());
    }
    return entries;
}

void usePrivateHome(const std::filesystem::path& root) {
    for (const auto& entry : makePrivateHome(root)) {
        auto eq = entry.find('=');
        setenv(entry.substr(0, eq).c_str(), entry.c_str() + eq + 1, 1);
    }
}

}  // namespace nuvra::test
