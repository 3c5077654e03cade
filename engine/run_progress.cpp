#include "engine/run_progress.h"

namespace nuvra {
namespace {

std::string timeLeft(std::chrono::milliseconds left) {
    using namespace std::chrono;
    if (left < 1min) return "less than 1 min left";
    // To the nearest minute: "about" says it is a guess.
    const auto minutes = duration_cast<std::chrono::minutes>(left + 30s).count();
    if (minutes < 60) return "about " + std::to_string(minutes) + " min left";
    std::string text = "about " + std::to_string(minutes / 60) + " h";
    if (minutes % 60 != 0) text += " " + std::to_string(minutes % 60) + " min";
    return text + " left";
}

}  // namespace

std::string progressLine(int index, int lines, std::chrono::milliseconds elapsed) {
    std::string text = "Line " + std::to_string(index + 1) + " of " + std::to_string(lines);
    if (index < kLinesBeforeEstimate || index >= lines) return text;
    const auto perLine = elapsed / index;
    return text + " \u00b7 " + timeLeft(perLine * (lines - index));
}

}  // namespace nuvra
