// Extraction speed: findAddress and extractUrl side by side with the bare PCRE2 JIT search of
// the same pattern text on the same bytes. Every input is generated here, deterministically.
//
// Names: <function>/<shape>/<bytes>/<nuvra|pcre2>. The table script pairs the two. The UTF-8
// check that both extractors make first is also measured alone, against GLib's, as
// validUtf8/<shape>/<bytes>/<nuvra|glib>: ours is kept only while it is the faster.
// --tiny shrinks every input and runs each case once, for the smoke test.

#include "common/utf8.h"
#include "finder/extractors.h"
#include "finder/patterns.h"
#include "tests/support/hostile_shapes.h"
#include "tests/support/plain_search.h"
#include "tests/support/processes.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <glib.h>
#include <pcre2.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using nuvra::kAddressPattern;
using nuvra::kBarePattern;
using nuvra::kSchemePattern;

// The baseline: one unanchored JIT search from offset 0, as PCRE2 does it on its own.
class BareJit {
  public:
    explicit BareJit(const char* source) : search_(source, {.jit = true}) {}
    // The length of the match, or 0 for none.
    std::size_t search(std::string_view subject) const {
        const auto [begin, end] = search_.span(subject);
        return begin == std::string::npos ? 0 : end - begin;
    }

  private:
    nuvra::test::PlainSearch search_;
};

const BareJit& scheme() {
    static const BareJit p(kSchemePattern);
    return p;
}
const BareJit& bare() {
    static const BareJit p(kBarePattern);
    return p;
}
const BareJit& address() {
    static const BareJit p(kAddressPattern);
    return p;
}

// extractUrl's two steps, done the plain way.
std::size_t baselineUrl(std::string_view line) {
    if (std::size_t n = scheme().search(line)) return n;
    return bare().search(line);
}

// A small fixed generator, so the markup is the same on every machine and library.
class Xorshift {
  public:
    uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    std::size_t below(std::size_t n) { return next() % n; }

  private:
    uint32_t state_ = 2463534242u;
};

// Page markup of the usual kind: tags, attributes, links, text and a style block with
// at-rules, but no address until the last kilobyte, or none at all.
std::string ordinaryMarkup(std::size_t size, bool address = true) {
    static const char* const words[] = {
        "pizza",   "menu",   "contact", "opening", "hours",  "the",     "and",    "our",
        "kitchen", "fresh",  "daily",   "wine",    "table",  "booking", "street", "city",
        "family",  "since",  "1987",    "with",    "every",  "dish",    "made",   "local",
        "garden",  "summer", "terrace", "private", "events", "gift",    "cards",  "welcome"};
    constexpr std::size_t kWords = sizeof(words) / sizeof(words[0]);
    Xorshift rng;
    std::string out;
    out.reserve(size + 4096);
    auto sentence = [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            if (i) out += ' ';
            out += words[rng.below(kWords)];
        }
    };
    const std::string tail =
        address
            ? "<footer><p>Write to us: <a href=\"mailto:info@trattoria-example.com\">"
              "info@trattoria-example.com</a></p></footer>\n"
            : "<footer><p>Write to us: <a href=\"/contact\">our contact form</a></p></footer>\n";
    for (std::size_t block = 0; out.size() + tail.size() + 512 < size; ++block) {
        if (block % 40 == 0)
            out +=
                "<style>@media (max-width: 600px) { .menu li { display: block; } }\n"
                "@import url(\"/css/print.css\") print;</style>\n";
        out += "<div class=\"item item-";
        out += std::to_string(block);
        out += "\"><h3>";
        sentence(3);
        out += "</h3><p>";
        sentence(12 + rng.below(20));
        out += ". <a href=\"https://www.example.com/";
        out += words[rng.below(kWords)];
        out += '/';
        out += std::to_string(rng.below(10000));
        out += "?ref=home&amp;lang=en\">";
        sentence(2);
        out += "</a> &ndash; ";
        sentence(6 + rng.below(10));
        out += ".</p></div>\n";
    }
    while (out.size() + tail.size() + 512 < size) out += ' ';
    out += tail;
    while (out.size() < size) out += ' ';
    out.resize(size);
    return out;
}

// `head`, then `unit` repeated up to `size` bytes, then `end`, as the hostile shapes are made.
std::string repeated(std::string_view unit, std::size_t size, std::string_view end = {},
                     std::string_view head = {}) {
    return nuvra::test::HostileShape{.name = "", .head = head, .unit = unit, .end = end}.make(size);
}

// The shapes of extractUrl. Those of findAddress, one per rule and written form, are the
// engine tests' (tests/support/hostile_shapes.h), where their work per byte is counted.
struct Shape {
    const char* name;
    bool address;
    std::function<std::string(std::size_t)> make;
};

const std::vector<Shape>& shapes() {
    static const std::vector<Shape> all = {
        // Words without a dot: the bare host never finds its dot.
        {"bare-word-run", false, [](std::size_t n) { return repeated("a", n); }},
        {"bare-short-words", false, [](std::size_t n) { return repeated("a ", n); }},
        // A host, then a tail of middle characters with no end character: backtracks it all.
        {"bare-dangling-tail", false, [](std::size_t n) { return repeated(",", n, {}, "a.a"); }},
        // Letters that could begin a scheme, everywhere.
        {"scheme-h-words", false, [](std::size_t n) { return repeated("h ", n); }},
        {"scheme-http-runs", false, [](std::size_t n) { return repeated("http://", n); }},
        // A scheme, then a host that never finds its dot.
        {"scheme-long-host", false, [](std::size_t n) { return repeated("a", n, {}, "http://"); }},
    };
    return all;
}

bool tiny = false;

std::string sizeName(std::size_t bytes) {
    if (bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + "MB";
    if (bytes % 1024 == 0) return std::to_string(bytes / 1024) + "KB";
    return std::to_string(bytes) + "B";
}

// Inputs are built once per shape and size and kept for the whole run.
const std::string& input(const std::string& key, const std::function<std::string()>& make) {
    static std::map<std::string, std::string> cache;
    auto it = cache.find(key);
    if (it == cache.end()) it = cache.emplace(key, make()).first;
    return it->second;
}

// A quadratic search on a large input runs for minutes or hours. Before a case is timed, one
// run goes to a child process; when it is not done within the limit, the case is reported
// as capped instead. Larger sizes of a capped case are capped without trying.
constexpr auto kCapLimit = std::chrono::seconds(5);

bool finishesInTime(const std::function<void()>& once) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return true;
    if (child == 0) {
        once();
        _exit(0);
    }
    return nuvra::test::endChild(child, kCapLimit).has_value();
}

// Which cases were capped at some size (by name without the size), and which were tried.
std::map<std::string, bool> cappedSeries;
std::map<std::string, bool> probed;

// False, after reporting the cap, when this case must not be timed.
bool withinCap(benchmark::State& state, const std::string& series, const std::string& name,
               const std::function<void()>& once) {
    auto done = probed.find(name);
    if (done == probed.end()) {
        bool ok = !cappedSeries[series] && finishesInTime(once);
        if (!ok) cappedSeries[series] = true;
        done = probed.emplace(name, ok).first;
    }
    if (!done->second)
        state.SkipWithError("capped: one run takes more than 5 s (or a smaller size did)");
    return done->second;
}

void add(const std::string& name, std::function<void(benchmark::State&)> body) {
    auto* b = benchmark::RegisterBenchmark(name.c_str(), std::move(body));
    // CPU time: the machines are shared, and a search is one thread's work.
    b->Unit(benchmark::kMicrosecond);
    if (tiny) b->Iterations(1);
}

// Registers one case twice: the extractor and the baseline, on the same bytes.
void addPair(const std::string& function, const std::string& shape, std::size_t bytes,
             std::function<std::string()> make) {
    const std::string key = shape + "/" + sizeName(bytes);
    const std::string base = function + "/" + key;
    const bool isAddress = function == "findAddress";
    auto nuvraOnce = [isAddress](const std::string& subject) {
        std::string found = isAddress ? nuvra::findAddress(subject) : nuvra::extractUrl(subject);
        benchmark::DoNotOptimize(found);
    };
    auto pcre2Once = [isAddress](const std::string& subject) {
        std::size_t found = isAddress ? address().search(subject) : baselineUrl(subject);
        benchmark::DoNotOptimize(found);
    };
    for (const auto& [impl, once] :
         {std::pair<std::string, std::function<void(const std::string&)>>{"nuvra", nuvraOnce},
          {"pcre2", pcre2Once}}) {
        const std::string name = base + "/" + impl;
        const std::string series = function + "/" + shape + "/" + impl;
        add(name, [=](benchmark::State& state) {
            const std::string& subject = input(key, make);
            if (!withinCap(state, series, name, [&] { once(subject); })) return;
            for (auto _ : state) once(subject);
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(subject.size()));
        });
    }
}

// Text of a language with letters outside ASCII: one in every few bytes takes two.
std::string accentedText(std::size_t size) {
    return repeated(
        "Gr\xC3\xBC\xC3\x9F"
        "e aus der K\xC3\xBC"
        "che, s\xC3\xBC\xC3\x9F"
        "e Gr\xC3\xBC\xC3\x9F"
        "e. ",
        size);
}

// Our UTF-8 check and GLib's on the same bytes.
void addUtf8Pair(const std::string& shape, std::size_t bytes, std::function<std::string()> make) {
    const std::string key = shape + "/" + sizeName(bytes);
    for (const bool ours : {true, false}) {
        add("validUtf8/" + key + (ours ? "/nuvra" : "/glib"), [=](benchmark::State& state) {
            const std::string& subject = input(key, make);
            for (auto _ : state) {
                bool valid = ours ? nuvra::isValidUtf8(subject)
                                  : g_utf8_validate_len(subject.data(), subject.size(), nullptr);
                benchmark::DoNotOptimize(valid);
            }
            state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(subject.size()));
        });
    }
}

void registerAll() {
    const std::size_t kb = 1024, mb = 1024 * 1024;
    // A small page too: what a call costs besides its search, such as reading the suffix list
    // for each call instead of once, shows there.
    const std::vector<std::size_t> ordinary =
        tiny ? std::vector<std::size_t>{8 * kb}
             : std::vector<std::size_t>{16 * kb, 2 * mb, 20 * mb};
    const std::vector<std::size_t> slow = tiny ? std::vector<std::size_t>{4 * kb, 16 * kb}
                                               : std::vector<std::size_t>{64 * kb, mb, 16 * mb};
    for (std::size_t n : ordinary) {
        addPair("findAddress", "ordinary", n, [n] { return ordinaryMarkup(n); });
        // With no plain address, the written forms are searched too.
        addPair("findAddress", "ordinary-none", n, [n] { return ordinaryMarkup(n, false); });
        addUtf8Pair("ordinary", n, [n] { return ordinaryMarkup(n); });
        addUtf8Pair("accented", n, [n] { return accentedText(n); });
    }
    for (const nuvra::test::HostileShape& s : nuvra::test::hostileShapes()) {
        for (std::size_t n : slow) addPair("findAddress", s.name, n, [&s, n] { return s.make(n); });
    }
    for (const Shape& s : shapes()) {
        for (std::size_t n : slow)
            addPair(s.address ? "findAddress" : "extractUrl", s.name, n,
                    [make = s.make, n] { return make(n); });
    }
    // Lines as long as the URL list gives them, every shape.
    for (const Shape& s : shapes())
        addPair("extractUrl", std::string(s.name) + "-line", 4096,
                [make = s.make] { return make(4096); });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tiny") == 0)
            tiny = true;
        else
            args.push_back(argv[i]);
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
