#include "finder/domain_check.h"

#include <libpsl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "finder/address_rules.h"
#include "finder/suffix_list.h"

namespace nuvra {
namespace {

// What the text file of the list tells beyond libpsl, read once, in small letters and sorted.
struct ListFile {
    // The last label of every rule: the top-level domains. The list names some of them only
    // through rules below them ("co.za", never "za"), and libpsl tells only whether a name is
    // a rule of its own.
    std::vector<std::string> endings;
    // The top-level domains under which the list's ICANN part has rules of its own ("uk" for
    // "co.uk"): only a host under one of them can be a public suffix of more than one label.
    // None is under .com, .de, .net or .org.
    std::vector<std::string> icannParents;
};

// Without the file, libpsl alone.
const ListFile& listFile() {
    static const ListFile read = [] {
        ListFile out;
        std::ifstream file(suffixListFile());
        bool icann = false;
        auto sorted = [](std::vector<std::string>& v) {
            std::sort(v.begin(), v.end());
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        for (std::string line; std::getline(file, line);) {
            if (line.find("===BEGIN ICANN DOMAINS===") != std::string::npos) icann = true;
            if (line.find("===END ICANN DOMAINS===") != std::string::npos) icann = false;
            const std::size_t end = line.find_first_of(" \t\r");
            const std::string_view rule = std::string_view(line).substr(0, end);
            if (rule.empty() || rule.starts_with("//")) continue;
            const std::string_view ending = rule.substr(rule.rfind('.') + 1);
            if (ending.empty() || !std::all_of(ending.begin(), ending.end(), [](char c) {
                    return isAsciiLetter(static_cast<unsigned char>(c));
                }))
                continue;
            out.endings.push_back(asciiLower(ending));
            if (icann && rule.find('.') != std::string_view::npos)
                out.icannParents.push_back(asciiLower(ending));
        }
        sorted(out.endings);
        sorted(out.icannParents);
        return out;
    }();
    return read;
}

struct Ending {
    bool exists = false;
    // Whether a host under it may be a public suffix of more than one label.
    bool parent = false;
};

// Whether the last label of a domain, ASCII letters only, is a top-level domain that exists.
// Without the list's implicit "*" rule, which would make every name one. The reserved names
// of tests and documentation count too. Pages repeat the same few endings, and asking libpsl
// costs more than a search of the candidate, so each thread remembers its recent answers.
Ending topLevel(std::string_view label) {
    char lower[64];
    if (label.size() < 2 || label.size() >= sizeof lower) return {};
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < label.size(); ++i) {
        lower[i] = asciiLower(label[i]);
        hash = (hash ^ static_cast<unsigned char>(lower[i])) * 16777619u;
    }
    lower[label.size()] = '\0';
    const std::string_view name(lower, label.size());
    if (name == "test" || name == "example") return {.exists = true, .parent = false};

    struct Answer {
        uint8_t size = 0;
        Ending ending;
        char name[63];
    };
    thread_local std::array<Answer, 256> answers;
    Answer& answer = answers[hash % answers.size()];
    if (answer.size == name.size() && std::memcmp(answer.name, lower, name.size()) == 0)
        return answer.ending;
    const psl_ctx_t* list = suffixList();
    // With no list at all, no ending can be judged; losing every address would be worse.
    bool exists =
        !list || psl_is_public_suffix2(list, lower, PSL_TYPE_ANY | PSL_TYPE_NO_STAR_RULE) == 1;
    if (!exists) {
        const auto& endings = listFile().endings;
        exists = std::binary_search(endings.begin(), endings.end(), name);
    }
    // Without the file, every ending may have rules below it, and libpsl is asked.
    const auto& parents = listFile().icannParents;
    const bool parent = parents.empty() || std::binary_search(parents.begin(), parents.end(), name);
    answer.size = static_cast<uint8_t>(name.size());
    answer.ending = {.exists = exists, .parent = parent};
    std::memcpy(answer.name, lower, name.size());
    return answer.ending;
}

bool isTopLevelDomain(std::string_view label) {
    return topLevel(label).exists;
}

// Labels of 1 to 63 characters, none with "-" at either end.
bool isHostName(std::string_view host) {
    std::size_t begin = 0;
    while (true) {
        std::size_t end = host.find('.', begin);
        if (end == std::string_view::npos) end = host.size();
        const std::string_view label = host.substr(begin, end - begin);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        if (end == host.size()) return true;
        begin = end + 1;
    }
}

bool isListedSuffix(std::string_view host, int type);

bool equalsCaseless(std::string_view text, std::string_view word) {
    return text.size() == word.size() && startsWithCaseless(text, 0, word);
}

}  // namespace

const char* suffixListFile() {
    // Debian builds libpsl from the file its publicsuffix package keeps current.
    const char* file = psl_builtin_filename();
    return file && *file ? file : "/usr/share/publicsuffix/public_suffix_list.dat";
}

bool isPublicSuffix(std::string_view domain) {
    if (domain.empty() || domain.size() > kLongestHost) return false;
    // The endings kept for tests and examples are no rule of the list.
    if (equalsCaseless(domain, "test") || equalsCaseless(domain, "example")) return false;
    if (domain.find('.') == std::string_view::npos) return isTopLevelDomain(domain);
    return isListedSuffix(domain, PSL_TYPE_ANY);
}

namespace {

// Whether the host, in any letter case, is a rule of the list of the given type. Pages
// repeat the same few hosts, and asking libpsl costs more than a search of the candidate, so
// each thread remembers its recent answers.
bool isListedSuffix(std::string_view host, int type) {
    if (host.size() > kLongestHost) return false;
    // Eight bytes at a time: a host's characters ("A-Za-z0-9.-") are put in small letters by
    // setting one bit, which leaves digits, dots and hyphens as they are.
    uint64_t mixed = host.size();
    for (std::size_t i = 0; i < host.size(); i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, host.data() + i, std::min<std::size_t>(8, host.size() - i));
        mixed = (mixed ^ (word | 0x2020202020202020u)) * 0x9E3779B97F4A7C15u;
        mixed ^= mixed >> 29;
    }
    const auto hash = static_cast<uint32_t>(mixed ^ (mixed >> 32));
    struct Answer {
        uint32_t hash = 0;
        uint16_t size = 0;
        int type = 0;
        bool suffix = false;
    };
    thread_local std::array<Answer, 256> answers;
    Answer& answer = answers[(hash ^ static_cast<uint32_t>(type)) % answers.size()];
    // A hash and a length that agree are taken as the same host: a wrong answer needs two
    // different hosts of one length with the same 32-bit hash among a page's recent ones.
    if (answer.size == host.size() && answer.hash == hash && answer.type == type)
        return answer.suffix;
    char lower[kLongestHost + 1];
    for (std::size_t i = 0; i < host.size(); ++i) lower[i] = asciiLower(host[i]);
    lower[host.size()] = '\0';
    const psl_ctx_t* list = suffixList();
    const bool suffix =
        list && psl_is_public_suffix2(list, lower, type | PSL_TYPE_NO_STAR_RULE) == 1;
    answer = {
        .hash = hash, .size = static_cast<uint16_t>(host.size()), .type = type, .suffix = suffix};
    return suffix;
}

}  // namespace

bool isAddressHost(std::string_view host) {
    // The ending first: it turns down most of what pages hold, image names above all.
    if (host.size() > kLongestHost) return false;
    const Ending ending = topLevel(host.substr(host.rfind('.') + 1));
    return ending.exists && isHostName(host) &&
           !(ending.parent && isListedSuffix(host, PSL_TYPE_ICANN));
}

}  // namespace nuvra
