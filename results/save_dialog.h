#pragma once

// The save dialog `sd`, seen from the export. The window implements it with GTK's file
// chooser; tests answer it.

#include <optional>
#include <string>

namespace nuvra {

inline constexpr const char* kSaveDialogTitle = "Nuvra";
inline constexpr const char* kCsvFilterName = "CSV files";
inline constexpr const char* kCsvFilterPattern = "*.csv";
inline constexpr const char* kDefaultExtension = ".csv";
inline constexpr const char* kInitialFileName = "nuvra.csv";

class SaveDialog {
public:
    virtual ~SaveDialog() = default;
    // Shows the dialog proposing initialPath (a bare name, or a full path from an earlier
    // save). Returns the full path chosen, with kDefaultExtension added to a name typed
    // without an extension and an overwrite confirmed by the user; nothing when cancelled.
    virtual std::optional<std::string> choose(const std::string& initialPath) = 0;
};

}  // namespace nuvra
