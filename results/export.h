#pragma once

// "Save em@ils", "Empty em@ils" and the count in the status bar. The rewriting of the list
// and the writing of the file are free functions so that they can be tested alone.

#include <string>
#include <string_view>

#include "engine/host.h"          // ResultList, StatusPanels, MessageBox, Home
#include "results/save_dialog.h"  // SaveDialog

namespace nuvra {

// The first line of every saved list and file, without its line break.
inline constexpr std::string_view kCsvHeader =
    "\"Emails found\",\"Source URLs for email addresses\"";
// Spreadsheet programs read a CSV file as UTF-8 only when it starts with this mark.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
inline constexpr std::string_view kSavedPrefix = "Data saved under ";
inline constexpr std::string_view kCountSuffix = " emails";

// One field in double quotes, with each double quote inside it doubled.
std::string quoteField(std::string_view field);

// One list line in its saved form: two quoted fields, the text before the first blank-and-"("
// and the text between it and the final ")". A line that already begins with a double quote
// is in saved form and comes back unchanged. A line without both separators goes whole into
// the first field, with an empty second field, so that no text is lost or split.
std::string toSavedLine(std::string_view line);

// The whole list text in saved form: the header first unless the text already begins with
// it, then every line through toSavedLine. Line breaks become CR LF; a final break is kept
// when the text has one.
std::string toSavedText(std::string_view listText);

// What the file holds for a saved list text.
std::string csvFileBytes(std::string_view savedText);

// Writes bytes to path through a temporary file in the same folder, so that the old content
// stays whole until the new one is complete on disk. Throws FileFailure naming the path and
// the system's reason; the temporary file is gone then and the target unchanged.
void writeFileReplacing(const std::string& path, std::string_view bytes);

// Adds kDefaultExtension when the file name has no extension (no dot after its first
// character). A path that ends in a folder separator, or an empty one, is left alone.
std::string withDefaultExtension(std::string path);

// The path made absolute against the current directory, when it is not already.
std::string absolutePath(const std::string& path);

class ResultExport {
  public:
    ResultExport(ResultList& results, StatusPanels& status, MessageBox& messages, Home& home,
                 SaveDialog& dialog);

    // "Save em@ils". A write failure leaves as a FileFailure, after the list has been
    // rewritten; no confirmation and no home navigation follow then.
    void save();
    // "Empty em@ils".
    void empty();
    // The last address's panel := the line count followed by " emails".
    void updatecount();

    // What the next dialog proposes: kInitialFileName, then the last completed choice.
    const std::string& initialPath() const { return initialPath_; }

  private:
    ResultList& results_;
    StatusPanels& status_;
    MessageBox& messages_;
    Home& home_;
    SaveDialog& dialog_;
    std::string initialPath_ = kInitialFileName;
};

}  // namespace nuvra
