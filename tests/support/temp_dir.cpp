/*
 * Makes uniquely named folders, deletes the whole tree when its owner goes, and searches a tree
 * for files whose bytes contain a given text.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace nuvra::test {

std::string makeTempDir(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp replaces the six X's in place, so the pattern must be writable and afterwards holds
    // the real path.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

TempDir::~TempDir() {
    // With an error_code a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view text) const {
    auto file = path_ / name;
    // The temporary stream closes at the end of this statement, so its buffer is flushed before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
}

std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& root,
                                                std::string_view needle) {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // A root that cannot be opened gives an empty result; an error on the way ends the walk with
    // what was found so far.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        if (content.find(needle) != std::string::npos) found.push_back(it->path());
    }
    return found;
}

}  // namespace nuvra::test
