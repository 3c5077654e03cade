#include "bench/pane_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/json_writer.h"
#include "engine/harvest.h"
#include "engine/host.h"
#include "ui/widgets.h"

namespace nuvra::bench {
namespace {

using Steady = std::chrono::steady_clock;

// A line of the longest length a pane reads, on a host of its own.
std::string urlLine(int i) {
    std::string line = "http://www.shop" + std::to_string(i) + ".test/";
    line.resize(kMaxLineChars, 'p');
    return line;
}

// The calls a run makes on its panes when every line gives a hit line of its own: the count
// once, then for each line a read, the duplicate check, the append and the count again.
// With `edited`, a U+2029 is first typed into the URL list's first line, as a paste may
// bring one: GTK's lines and the line rules' then differ until the list is set whole.
// Returns the milliseconds, or a negative figure when the result list came out wrong.
double paneWorkMs(int lines, bool edited) {
    Memo urls("URL list", true);
    Memo results("Result list", false);
    std::string text;
    for (int i = 0; i < lines; ++i) text += urlLine(i) + "\r\n";
    urls.setText(text);
    if (edited) {
        auto buffer = urls.view().get_buffer();
        buffer->insert(buffer->get_iter_at_offset(7), "\xE2\x80\xA9");
    }

    const auto start = Steady::now();
    const int count = urls.lineCount();
    for (int i = 0; i < count; ++i) {
        const std::string line = urls.line(i);
        const std::string hit = "info@shop" + std::to_string(i) + ".test (" + line + ")";
        if (results.find(hit) < 0) results.append(hit);
        if (results.lineCount() != i + 1) return -1;
    }
    const auto end = Steady::now();
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int paneBench(bool tiny) {
    const std::vector<int> sizes =
        tiny ? std::vector<int>{10, 20} : std::vector<int>{250, 500, kMaxRunLines};
    const int repetitions = tiny ? 1 : 3;
    JsonWriter out;
    out.beginObject().field("kind", "panes").field("line_chars", kMaxLineChars);
    out.field("repetitions", repetitions);
    bool ok = true;
    for (bool edited : {false, true}) {
        out.key(edited ? "edited_sizes" : "sizes").beginArray();
        for (int lines : sizes) {
            std::vector<double> runs;
            for (int r = 0; r < repetitions; ++r) runs.push_back(paneWorkMs(lines, edited));
            ok = ok && std::all_of(runs.begin(), runs.end(), [](double ms) { return ms >= 0; });
            std::sort(runs.begin(), runs.end());
            out.beginObject().field("lines", lines).field("median_ms", runs[runs.size() / 2]);
            out.field("runs_ms", runs).endObject();
        }
        out.endArray();
    }
    out.endObject().printLine();
    if (!ok) std::fprintf(stderr, "panes: the result list did not hold one line per hit\n");
    return ok ? 0 : 2;
}

}  // namespace nuvra::bench
