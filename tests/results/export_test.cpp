/*
 * Runs ResultExport against an in-memory list, recording fakes and real files in a temporary
 * folder. A save asks the dialog for a path, rewrites the list lines as quoted two-column rows,
 * writes them to the file, then reports the path and goes home. The tests pin that order: a
 * cancelled dialog leaves the list as it was, while a failed write leaves it already rewritten and
 * ready for another try. One table of lists serves two suites, one comparing exact bytes and one
 * reading the file back with Python. The remaining tests cover failed and successful replacement
 * of a file, emptying the list, and the default extension.
 */
#include "results/export.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/bytes_equal.h"
#include "tests/support/fakes.h"
#include "tests/support/memory_lines.h"
#include "tests/support/processes.h"
#include "tests/support/temp_dir.h"

#include "engine/failure.h"
#include "engine/text_lines.h"

namespace nuvra {
namespace {

namespace fs = std::filesystem;

// The UTF-8 byte order mark belongs to the file only: the list shows the same text without it,
// which is why the tests strip it or add it when they compare the two.
const std::string kBom = "\xEF\xBB\xBF";
// The column names are repeated in CsvReadBack without quotes; a change here has to be made there
// too.
const std::string kHeader = "\"Emails found\",\"Source URLs for email addresses\"\r\n";

// Nothing means the file could not be opened, which keeps a missing file apart from an empty one.
// For an empty file the insertion of rdbuf() sets the fail bit of bytes, but str() still gives the
// empty text.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The stream is a temporary, so it is flushed and closed by the end of the statement, before a
// following step reads the file or takes a snapshot.
void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every entry under dir with the bytes of each regular file, to prove nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        auto name = fs::relative(entry.path(), dir).string();
        // Folders get a marker instead of bytes, so that an empty folder left behind or removed
        // shows up as a difference too.
        entries[name] = entry.is_regular_file() ? *readFile(entry.path()) : "<folder>";
    }
    return entries;
}

class ExportTest : public ::testing::Test {
  protected:
    std::string path(const std::string& name) const { return folder_.file(name); }

    // Members are initialised in the order they stand in: dir_ is bound to the path of folder_,
    // and export_ is given the fakes, so both must come after what they use.
    test::TempDir folder_{"nuvra-results-"};
    const fs::path& dir_ = folder_.path();
    MemoryLines list_;
    test::Panels status_;
    test::RecordingMessages messages_;
    test::Homing home_;
    test::AnsweringDialog dialog_;
    ResultExport export_{list_, status_, messages_, home_, dialog_};
};

using Row = std::pair<std::string, std::string>;

// One list and what its save must give. The file is the whole text with mark and header, while
// rows leaves the header out; a case without a file expects the save to do nothing at all.
struct SaveCase {
    const char* name;
    // The lines the program appends before each save.
    std::vector<std::vector<std::string>> rounds;
    // The file after the last save; nothing when no file may be written.
    std::optional<std::string> file;
    // The rows after the header, as a CSV reader must give them.
    std::vector<Row> rows;
};

// Names the case instead of dumping its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) {
    *os << c.name;
}

// 5017 characters, which makes the list line around it 5031 long; it must reach the file uncut.
std::string longUrl() {
    return "http://b.example/" + std::string(5000, 'p');
}

// A line is split at its first " (" and loses only its last ")": "URL no good (say "hi" at home
// (NO))" keeps "(NO)" in the second field, where the quotes are then doubled. Without both marks
// the whole line becomes the first field and the second stays empty.
const std::vector<SaveCase>& saveCases() {
    static const std::vector<SaveCase> cases = {
        {.name = "OneHit",
         .rounds = {{"a@b.example (http://b.example/)"}},
         .file = kBom + kHeader + "\"a@b.example\",\"http://b.example/\"\r\n",
         .rows = {{"a@b.example", "http://b.example/"}}},
        {.name = "HitMissReject",
         .rounds = {{"a@b.example (http://b.example/contact)",
                     "No email found here (http://c.example/)", "URL no good (just some words)"}},
         .file = kBom + kHeader +
                 "\"a@b.example\",\"http://b.example/contact\"\r\n"
                 "\"No email found here\",\"http://c.example/\"\r\n"
                 "\"URL no good\",\"just some words\"\r\n",
         .rows = {{"a@b.example", "http://b.example/contact"},
                  {"No email found here", "http://c.example/"},
                  {"URL no good", "just some words"}}},
        {.name = "UrlWithParentheses",
         .rounds = {{"x@w.example (http://w.example/wiki/Foo_(bar))"}},
         .file = kBom + kHeader + "\"x@w.example\",\"http://w.example/wiki/Foo_(bar)\"\r\n",
         .rows = {{"x@w.example", "http://w.example/wiki/Foo_(bar)"}}},
        {.name = "RejectWithNoteAndQuote",
         .rounds = {{"URL no good (say \"hi\" at home (NO))"}},
         .file = kBom + kHeader + "\"URL no good\",\"say \"\"hi\"\" at home (NO)\"\r\n",
         .rows = {{"URL no good", "say \"hi\" at home (NO)"}}},
        {.name = "NonAscii",
         .rounds = {{"URL no good (Café Zürich – 東京)"}},
         .file = kBom + kHeader +
                 "\"URL no good\",\"Caf\xC3\xA9 Z\xC3\xBCrich \xE2\x80\x93 "
                 "\xE6\x9D\xB1\xE4\xBA\xAC\"\r\n",
         .rows = {{"URL no good", "Café Zürich – 東京"}}},
        {.name = "SecondSave",
         .rounds = {{"a@b.example (http://b.example/)"}, {"c@d.example (http://d.example/x)"}},
         .file = kBom + kHeader +
                 "\"a@b.example\",\"http://b.example/\"\r\n"
                 "\"c@d.example\",\"http://d.example/x\"\r\n",
         .rows = {{"a@b.example", "http://b.example/"}, {"c@d.example", "http://d.example/x"}}},
        {.name = "EmptyList", .rounds = {{}}, .file = std::nullopt, .rows = {}},
        {.name = "LineLongerThanReadLimit",
         .rounds = {{"a@b.example (" + longUrl() + ")"}},
         .file = kBom + kHeader + "\"a@b.example\",\"" + longUrl() + "\"\r\n",
         .rows = {{"a@b.example", longUrl()}}},
        // No run writes these, but a save must neither split nor lose their text.
        {.name = "LinesWithoutSeparators",
         .rounds = {{"plain words", "cut short (here", "", "closing only)"}},
         .file = kBom + kHeader +
                 "\"plain words\",\"\"\r\n"
                 "\"cut short (here\",\"\"\r\n"
                 "\"\",\"\"\r\n"
                 "\"closing only)\",\"\"\r\n",
         .rows = {{"plain words", ""}, {"cut short (here", ""}, {"", ""}, {"closing only)", ""}}},
    };
    return cases;
}

class SavedFile : public ExportTest, public ::testing::WithParamInterface<SaveCase> {
  protected:
    void saveAllRounds() {
        // One answer is set for the whole test although SecondSave saves twice, so the tests count
        // on it serving the later saves as well.
        dialog_.answers = {target()};
        for (const auto& round : GetParam().rounds) {
            // From the second round on, the new line is added below rows that the save before has
            // already quoted, so a save has to convert the one and leave the others alone.
            for (const auto& line : round) list_.append(line);
            export_.save();
        }
    }
    std::string target() const { return path("out.csv"); }
};

TEST_P(SavedFile, HoldsExactBytesAndPaneShowsThem) {
    const auto& c = GetParam();
    saveAllRounds();
    auto written = readFile(target());
    // With an empty list the save must stop before the dialog: no path is proposed, no message
    // shown and the way home not taken.
    if (!c.file) {
        EXPECT_FALSE(written);
        EXPECT_TRUE(dialog_.proposed.empty());
        EXPECT_TRUE(messages_.shown.empty());
        EXPECT_EQ(home_.calls, 0);
        return;
    }
    ASSERT_TRUE(written);
    EXPECT_BYTES_EQ(*c.file, *written);
    EXPECT_BYTES_EQ(c.file->substr(kBom.size()), list_.text());

    // Saving the saved list again must not add quotes or a second header.
    export_.save();
    EXPECT_BYTES_EQ(*c.file, *readFile(target()));
}

// Reads a saved file with Python's csv module (strict quoting) and compares its rows with
// the expected ones, which come in a second file: fields split by NUL, rows by LF.
const char* kReadBack = R"(
import csv, itertools, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    got = list(csv.reader(f, strict=True))
with open(sys.argv[2], encoding='utf-8', newline='') as f:
    want = [line.split('\0') for line in f.read().split('\n')[:-1]]
bad = False
for i, (g, w) in enumerate(itertools.zip_longest(got, want)):
    if g != w:
        print('row', i, 'got', ascii(g), 'want', ascii(w))
        bad = True
sys.exit(1 if bad else 0)
)";

// A suite of its own, because it runs only on the cases that leave a file to read.
class CsvReadBack : public SavedFile {};

TEST_P(CsvReadBack, GivesTwoFieldsEqualToTheTexts) {
    saveAllRounds();
    // The NUL is added as a string of length one, since a "\0" inside a literal would end the text
    // there when it is converted.
    std::string want = "Emails found" + std::string(1, '\0') + "Source URLs for email addresses\n";
    for (const auto& [first, second] : GetParam().rows) {
        want += first + '\0' + second + '\n';
    }
    writeFile(path("want.txt"), want);

    auto read =
        test::runProgram({NUVRA_SYSTEM_PYTHON, "-c", kReadBack, target(), path("want.txt")});
    EXPECT_TRUE(read.succeeded()) << read.out << read.err;
}

std::string caseName(const ::testing::TestParamInfo<SaveCase>& info) {
    return info.param.name;
}

std::vector<SaveCase> casesWithFile() {
    std::vector<SaveCase> some;
    for (const auto& c : saveCases()) {
        if (c.file) some.push_back(c);
    }
    return some;
}

INSTANTIATE_TEST_SUITE_P(Lists, SavedFile, ::testing::ValuesIn(saveCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Lists, CsvReadBack, ::testing::ValuesIn(casesWithFile()), caseName);

// Makes writes beyond a few bytes fail, as a full disk does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, the
        // error that the full-disk case expects.
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        // Only the soft limit is lowered; the hard one stays, so the destructor may raise the soft
        // limit again without special rights.
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        // The limit goes back before the handler, so that the small limit is never in force while
        // the signal could end the process.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(ExportTest, FailedWriteNamesPathAndReasonAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // returns the target path
        int error;
        bool fullDisk;
    };
    const std::vector<Case> cases = {
        {.name = "missing folder",
         .prepare = [&] { return path("missing/out.csv"); },
         .error = ENOENT,
         .fullDisk = false},
        // Root may write anywhere, but not below a regular file.
        {.name = "below a regular file",
         .prepare =
             [&] {
                 writeFile(path("plain.txt"), "plain");
                 return path("plain.txt/out.csv");
             },
         .error = ENOTDIR,
         .fullDisk = false},
        {.name = "existing target, disk full",
         .prepare =
             [&] {
                 writeFile(path("old.csv"), "old rows\r\n");
                 return path("old.csv");
             },
         .error = EFBIG,
         .fullDisk = true},
        {.name = "existing folder in the target's place",
         .prepare =
             [&] {
                 // The file inside lets the snapshot show a loss of the folder's contents and not
                 // just of the folder.
                 fs::create_directory(path("taken"));
                 writeFile(path("taken/inside.csv"), "inside");
                 return path("taken");
             },
         .error = EISDIR,
         .fullDisk = false},
    };
    const std::string bytes(200, 'x');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = c.prepare();
        // Taken after prepare(), so the files of the set-up count as the state to keep.
        auto before = snapshot(dir_);
        try {
            // Lives inside the try block, so a throw lifts the limit before the handler runs. The
            // limit holds for the whole process and would also hit files written by later steps.
            std::optional<FileSizeLimit> limit;
            if (c.fullDisk) limit.emplace(16);
            writeFileReplacing(target, bytes);
            ADD_FAILURE() << "no failure";
        } catch (const FileFailure& f) {
            std::string message = f.what();
            EXPECT_NE(message.find(target), std::string::npos) << message;
            EXPECT_NE(message.find(g_strerror(c.error)), std::string::npos) << message;
        }
        EXPECT_EQ(snapshot(dir_), before);
    }
}

TEST_F(ExportTest, WriteReplacesTargetKeepingItsPermissions) {
    std::string target = path("out.csv");
    // Longer than the new text, so that writing over it without cutting it short would leave a
    // visible tail.
    writeFile(target, "old content that is longer than the new one");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    writeFileReplacing(target, "new");
    EXPECT_EQ(readFile(target), "new");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // One entry means that no temporary file stays beside the target.
    EXPECT_EQ(snapshot(dir_).size(), 1u);
}

TEST_F(ExportTest, FailedSaveKeepsRewrittenListAndRetryGivesSameFile) {
    writeFile(path("plain.txt"), "plain");
    std::string bad = path("plain.txt/out.csv");
    std::string good = path("out.csv");
    dialog_.answers = {bad, good};
    list_.append("a@b.example (http://b.example/)");
    list_.append("URL no good (x (NO))");
    const std::string saved = kHeader +
                              "\"a@b.example\",\"http://b.example/\"\r\n"
                              "\"URL no good\",\"x (NO)\"\r\n";

    EXPECT_THROW(export_.save(), FileFailure);
    // The rows were already rewritten when the write failed. The second save therefore starts from
    // quoted text and must give the same rows, not quote them again.
    EXPECT_BYTES_EQ(saved, list_.text());
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_EQ(home_.calls, 0);
    // A chosen path is remembered even when writing to it fails, unlike a cancelled dialog, which
    // changes nothing.
    EXPECT_EQ(export_.initialPath(), bad);

    export_.save();
    EXPECT_BYTES_EQ(kBom + saved, readFile(good).value_or(""));
    EXPECT_EQ(messages_.shown, std::vector<std::string>{"Data saved under " + good});
    EXPECT_EQ(home_.calls, 1);
}

// Runs the body with the temporary folder as the current directory.
class InFolder {
  public:
    // old_ is read in the initialiser, before the body changes the folder. As a local of the test
    // the object is destroyed before the fixture, so the process has left the temporary folder by
    // the time folder_ is destroyed.
    explicit InFolder(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
    ~InFolder() { fs::current_path(old_); }

  private:
    fs::path old_;
};

TEST_F(ExportTest, DialogProposesLastCompletedPathAndCancelGoesHome) {
    InFolder here(dir_);
    // The expected path is built from the current directory as GLib names it, because a folder
    // reached through a link can have another name than dir_.
    std::unique_ptr<gchar, decltype(&g_free)> cwd(g_get_current_dir(), &g_free);
    const std::string full = std::string(cwd.get()) + "/out.csv";
    dialog_.answers = {std::nullopt, "out.csv", std::nullopt};
    list_.append("a@b.example (http://b.example/)");
    const std::string plain = list_.text();

    export_.save();  // cancelled
    EXPECT_EQ(list_.text(), plain);
    EXPECT_EQ(home_.calls, 1);
    EXPECT_TRUE(messages_.shown.empty());
    EXPECT_FALSE(fs::exists(path("out.csv")));

    export_.save();  // a relative name, saved under the current directory
    EXPECT_TRUE(fs::exists(full));
    EXPECT_EQ(messages_.shown, std::vector<std::string>{"Data saved under " + full});
    EXPECT_EQ(home_.calls, 2);

    export_.save();  // cancelled again: the last completed path stays
    // The first cancel leaves the default name in place for the second dialog; the third is
    // offered "out.csv" completed to a full path.
    EXPECT_EQ(dialog_.proposed, (std::vector<std::string>{"nuvra.csv", "nuvra.csv", full}));
    EXPECT_EQ(export_.initialPath(), full);
    EXPECT_EQ(home_.calls, 3);
    EXPECT_EQ(messages_.shown.size(), 1u);
}

TEST_F(ExportTest, EmptyClearsAndShowsZeroCount) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {.name = "empty list", .lines = {}},
        {.name = "full list",
         .lines = {"a@b.example (http://b.example/)", "No email found here (http://c/)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& line : c.lines) list_.append(line);
        // Both panels get a value first, so the checks show that empty() replaces the one and
        // leaves the other at "7".
        status_.setPanel(kResultCountPanel, "7");
        status_.setPanel(kLastAddressPanel, "a@b.example");
        export_.empty();
        EXPECT_EQ(list_.lineCount(), 0);
        EXPECT_EQ(list_.text(), "");
        EXPECT_EQ(status_.panel(kLastAddressPanel), "0 emails");
        EXPECT_EQ(status_.panel(kResultCountPanel), "7");
    }
    list_.append("a@b.example (http://b.example/)");
    list_.append("c@d.example (http://d.example/)");
    // This line holds no address but is counted all the same: the panel shows the number of lines,
    // here 3.
    list_.append("URL no good ()");
    export_.updatecount();
    EXPECT_EQ(status_.panel(kLastAddressPanel), "3 emails");
}

// Only a dot in the last part of the path and behind its first character counts as an extension:
// "/home/u.d/results" and ".hidden" both get ".csv". A path that ends in a slash, or an empty one,
// has no name to extend and stays as typed.
TEST(DefaultExtension, IsAddedOnlyToNamesWithoutOne) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nuvra", "nuvra.csv"},
        {"nuvra.csv", "nuvra.csv"},
        {"list.txt", "list.txt"},
        {"archive.tar.gz", "archive.tar.gz"},
        {"/home/u/results", "/home/u/results.csv"},
        {"/home/u.d/results", "/home/u.d/results.csv"},
        {".hidden", ".hidden.csv"},
        {"/tmp/folder/", "/tmp/folder/"},
        {"", ""},
    };
    for (const auto& [typed, chosen] : cases) {
        EXPECT_EQ(withDefaultExtension(typed), chosen) << "typed: " << typed;
    }
}

}  // namespace
}  // namespace nuvra
