#pragma once

// Temporary folders for tests and benchmarks, removed with everything in them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nuvra::test {

// A fresh folder under the system's temporary one, its name beginning with `prefix`.
// Throws when none can be made.
std::string makeTempDir(std::string_view prefix);

// A temporary folder, removed with everything in it when this goes.
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "nuvra-test-") : path_(makeTempDir(prefix)) {}
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    // The path of a file in it.
    std::string file(std::string_view name) const { return (path_ / name).string(); }
    // A file in it holding text; returns its path.
    std::string write(std::string_view name, std::string_view text) const;

  private:
    std::filesystem::path path_;
};

// Every file under root whose content holds needle.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& root,
                                                std::string_view needle);

}  // namespace nuvra::test
