#pragma once

// The words that sites' menus use for the pages that give their address.

#include <span>
#include <string_view>

namespace nuvra {

// How much a link that says a word is worth following: contact and legal-notice pages give an
// address most often; about, team, company and directions pages after them.
enum class ContactTier { Contact = 0, About = 1 };

struct ContactWords {
    std::string_view language;
    ContactTier tier;
    // Each word matches where a word of the link begins and ends; a word ending in "*" also
    // at the start of a longer one ("contato*" matches "Contatos"). Words in scripts
    // written without spaces match anywhere.
    std::span<const std::string_view> words;
};

// Every language's words, its contact words beside its about words.
std::span<const ContactWords> contactWords();

}  // namespace nuvra
