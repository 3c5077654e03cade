#include "results/export.h"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/glib_ptr.h"
#include "common/lines.h"
#include "engine/failure.h"
#include "engine/result_line.h"

namespace nuvra {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw FileFailure("Cannot save " + path + ": " + g_strerror(error));
}

// The temporary file of one write: closed and removed on every way out unless committed.
class TempFile {
  public:
    explicit TempFile(const std::string& target) {
        GChars folder(g_path_get_dirname(target.c_str()));
        GChars name(g_path_get_basename(target.c_str()));
        std::string pattern = std::string(".") + name.get() + ".XXXXXX";
        GChars full(g_build_filename(folder.get(), pattern.c_str(), nullptr));
        path_ = full.get();
        // g_mkstemp_full opens with O_CREAT | O_EXCL and the umask applies to the mode.
        fd_ = g_mkstemp_full(path_.data(), O_WRONLY | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            int error = errno;
            path_.clear();
            fail(target, error);
        }
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // Linux releases the descriptor even when close reports an error, so it is never retried.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }
    void committed() { path_.clear(); }

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::string quoteField(std::string_view field) {
    std::string out;
    out.reserve(field.size() + 2);
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string toSavedLine(std::string_view line) {
    // Hit, miss and reject lines never begin with a double quote; saved lines always do.
    if (!line.empty() && line.front() == '"') return std::string(line);
    if (auto parts = splitResultLine(line))
        return quoteField(parts->text) + ',' + quoteField(parts->page);
    return quoteField(line) + ",\"\"";
}

std::string toSavedText(std::string_view listText) {
    std::string out;
    out.reserve(listText.size() + listText.size() / 8 + kCsvHeader.size() + 2);
    if (textOf(listText, lineFrom(listText, 0)) != kCsvHeader) {
        out += kCsvHeader;
        out += "\r\n";
    }
    // Lines are split here rather than read by index, which would cut them at kMaxLineChars.
    for (const LineSpan& line : Lines(listText)) {
        out += toSavedLine(textOf(listText, line));
        if (line.hasBreak()) out += "\r\n";
    }
    return out;
}

std::string csvFileBytes(std::string_view savedText) {
    std::string out;
    out.reserve(kUtf8Bom.size() + savedText.size());
    out += kUtf8Bom;
    out += savedText;
    return out;
}

void writeFileReplacing(const std::string& path, std::string_view bytes) {
    TempFile temp(path);
    // A replaced file keeps its permissions; a private list must not become readable to all.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(temp.fd(), old.st_mode & 07777) != 0) {
        fail(path, errno);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(temp.fd(), data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::fsync(temp.fd()) != 0) fail(path, errno);
    if (temp.close() != 0) fail(path, errno);
    if (::rename(temp.path().c_str(), path.c_str()) != 0) fail(path, errno);
    temp.committed();

    // The new name survives a crash only once the folder is on disk too. The file is in place
    // already, so a failure here is not reported.
    GChars folder(g_path_get_dirname(path.c_str()));
    int dir = ::open(folder.get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::string withDefaultExtension(std::string path) {
    auto slash = path.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (nameStart == path.size()) return path;
    auto dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) path += kDefaultExtension;
    return path;
}

std::string absolutePath(const std::string& path) {
    if (g_path_is_absolute(path.c_str())) return path;
    GChars here(g_get_current_dir());
    GChars full(g_build_filename(here.get(), path.c_str(), nullptr));
    return full.get();
}

ResultExport::ResultExport(ResultList& results, StatusPanels& status, MessageBox& messages,
                           Home& home, SaveDialog& dialog)
    : results_(results), status_(status), messages_(messages), home_(home), dialog_(dialog) {}

void ResultExport::save() {
    if (results_.lineCount() == 0) return;
    auto chosen = dialog_.choose(initialPath_);
    if (!chosen) {
        home_.goHome();
        return;
    }
    std::string path = absolutePath(*chosen);
    // The dialog was completed, so it is proposed again even if the write below fails.
    initialPath_ = path;
    results_.setText(toSavedText(results_.text()));
    writeFileReplacing(path, csvFileBytes(results_.text()));
    messages_.show(std::string(kSavedPrefix) + path);
    home_.goHome();
}

void ResultExport::empty() {
    results_.clear();
    updatecount();
}

void ResultExport::updatecount() {
    status_.setPanel(kLastAddressPanel,
                     std::to_string(results_.lineCount()) + std::string(kCountSuffix));
}

}  // namespace nuvra
