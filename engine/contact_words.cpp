/*
 * Holds the words by which a link to a contact or about page is known, in one list per language
 * and tier, and hands them out as a single table. The link ranking folds each word with
 * foldLinkText(), the same way it folds a link's text and address, so the spelling here only has
 * to fold to the right form. It looks for the words of all languages in each link, whatever
 * language the page is in. A word added for one language therefore counts on pages in the others
 * too, and where words of both tiers are found, Contact wins.
 */
#include "engine/contact_words.h"

#include <array>

namespace nuvra {
namespace {

using W = std::string_view;
using enum ContactTier;

// Taken from the menus of real sites: the words of their links to the contact page, the
// legal notice, and the about, team, company and directions pages. Letter case and accents
// do not matter: "Über uns" is "uber uns", and so is the path "/uber-uns". English words
// stand also for the paths of sites in other languages ("/contact/", "/company/").
constexpr W kEnContact[] = {
    "contact",      "contacts",      "contactus",   "contact us",  "get in touch", "imprint",
    "legal notice", "legal notices", "site notice", "legal info*", "enquiries",    "enquiry",
    "inquiry",      "inquiries",     "reach us",    "write to us", "email us"};
// Without a star a word must end where the link's word ends: " access " is not found in "
// accessories ", while "location*" loses its closing space and also finds " locations ". Folding
// never puts a space into a run of letters, so the path "/aboutus" needs "aboutus" beside "about
// us".
constexpr W kEnAbout[] = {"about",      "aboutus",    "about us",  "who we are",
                          "our team",   "team",       "company",   "our story",
                          "directions", "find us",    "location*", "access",
                          "visit us",   "our people", "staff",     "meet us"};
// "kontakt" has no star, so " kontakt " is not found in " kontaktformular "; the compound needs
// its own entry.
constexpr W kDeContact[] = {"kontakt",   "kontaktformular",       "kontaktieren sie uns",
                            "impressum", "anbieterkennzeichnung", "schreiben sie uns"};
// Folding takes the dots off "ü" but leaves a written-out "ue" alone, so "ueber uns" has to stand
// beside "uber uns".
constexpr W kDeAbout[] = {"uber uns",          "ueber uns", "wir uber uns", "wer wir sind",
                          "unternehmen",       "firma",     "anfahrt*",     "wegbeschreibung",
                          "so finden sie uns", "standort*", "das team",     "unser team"};
constexpr W kFrContact[] = {
    "contact",          "contactez*",     "nous contacter",      "nous ecrire",
    "mentions legales", "mention legale", "informations legales"};
// Apostrophes and hyphens fold to a space on both sides: "plan d'acces" is looked for as " plan d
// acces ", which a straight or a curly apostrophe in the link gives alike.
constexpr W kFrAbout[] = {
    "a propos",     "qui sommes nous", "qui sommes-nous", "notre equipe", "equipe",
    "l'entreprise", "entreprise",      "nous trouver",    "plan d'acces", "acces"};
// "contacta*" also finds " contactanos ", but not " contactenos ", which differs at the star's
// last letter and so is listed itself.
constexpr W kEsContact[] = {"contacto",    "contactenos", "contactanos", "contacta*",
                            "aviso legal", "nota legal",  "escribenos"};
constexpr W kEsAbout[] = {"quienes somos",  "sobre nosotros", "nosotros",
                          "nuestro equipo", "equipo",         "empresa",
                          "como llegar",    "ubicacion",      "donde estamos"};
constexpr W kItContact[] = {"contatti",     "contatto",    "contattaci",
                            "contattateci", "note legali", "informazioni legali"};
constexpr W kItAbout[] = {"chi siamo", "dove siamo",       "come raggiungerci", "azienda",
                          "il team",   "la nostra storia", "lo staff"};
constexpr W kPtContact[] = {"contato*",      "contacto*",   "fale conosco",
                            "fale connosco", "aviso legal", "informacao legal"};
constexpr W kPtAbout[] = {"quem somos", "sobre nos",   "a empresa",   "empresa",     "equipe",
                          "equipa",     "como chegar", "localizacao", "onde estamos"};
constexpr W kNlContact[] = {"contact", "contactformulier", "neem contact op", "colofon",
                            "juridische informatie"};
constexpr W kNlAbout[] = {"over ons", "wie zijn wij", "wie wij zijn",
                          "ons team", "bedrijf",      "route*"};
constexpr W kPlContact[] = {"kontakt", "dane kontaktowe", "nota prawna", "napisz do nas"};
constexpr W kPlAbout[] = {"o nas", "o firmie", "zespol", "nasz zespol", "dojazd", "jak dojechac"};
constexpr W kCsSkContact[] = {"kontakt", "kontakty", "kontaktujte nas", "napiste nam", "tiraz"};
constexpr W kCsSkAbout[] = {"o nas", "o firme", "o spolecnosti", "o spolocnosti", "nas tym"};
// The stars take in endings: "Elérhetőségek" folds to " elerhetosegek ", which begins with "
// elerhetoseg".
constexpr W kHuContact[] = {"kapcsolat*", "elerhetoseg*", "impresszum"};
constexpr W kHuAbout[] = {"rolunk", "cegunkrol", "csapatunk", "megkozelites"};
// "yhteys*" cannot find "yhteytta", where the stem ends in "t", so that form comes with its own
// phrase.
constexpr W kFiContact[] = {"yhteystiedot", "ota yhteytta", "yhteys*"};
constexpr W kFiAbout[] = {"meista", "tietoa meista", "yritys"};
constexpr W kScandinavianContact[] = {"kontakt", "kontakta oss", "kontakt oss", "kontakt os",
                                      "kontaktinformation"};
constexpr W kScandinavianAbout[] = {"om oss", "om os", "hitta hit", "finn oss"};
constexpr W kRoContact[] = {"contact", "contacteaza*", "date de contact"};
constexpr W kRoAbout[] = {"despre noi", "echipa"};
constexpr W kTrContact[] = {"iletisim", "bize ulasin", "kunye"};
constexpr W kTrAbout[] = {"hakkimizda", "biz kimiz", "ekibimiz"};
// Folding also drops the breve of "й" and turns the apostrophe into a space, in the list and in
// the link alike, so these can keep their normal spelling.
constexpr W kCyrillicContact[] = {"контакт*", "связаться с нами", "обратная связь", "зв'язок",
                                  "зворотний зв'язок"};
constexpr W kCyrillicAbout[] = {"о нас", "о компании", "про нас", "про компанію", "за нас"};
constexpr W kElContact[] = {"επικοινωνια"};
constexpr W kElAbout[] = {"σχετικα με εμας", "ποιοι ειμαστε", "η εταιρεια"};
// Words that begin in kana or Han characters are looked for without spaces around them, so "問い合わせ"
// is also found inside "お問い合わせ". "アクセス" and "会社概要" count as Contact here: a link whose text says
// either gets rank 0, where the English "company" gets 2.
constexpr W kJaContact[] = {"お問い合わせ", "お問合せ",    "お問い合せ", "問い合わせ",
                            "問合せ",       "連絡先",      "コンタクト", "アクセス",
                            "会社概要",     "特定商取引法"};
constexpr W kJaAbout[] = {"会社案内",       "会社情報",     "企業情報",
                          "私たちについて", "当社について", "店舗情報",
                          "スタッフ紹介",   "交通案内",     "地図"};
// Folding does not turn traditional characters into simplified ones, so both forms are listed.
constexpr W kZhContact[] = {"联系我们", "聯絡我們", "聯繫我們", "联系方式", "聯絡方式"};
constexpr W kZhAbout[] = {"关于我们", "關於我們", "公司简介", "公司簡介"};
// Only the outer spaces are cut from a Korean word. The one inside "오시는 길" must match, hence the
// second form without it.
constexpr W kKoContact[] = {"연락처", "문의하기", "고객문의", "오시는 길", "오시는길"};
constexpr W kKoAbout[] = {"회사소개", "회사 소개", "소개"};
// Vowel and tone marks both go in folding: "Liên hệ" reads " lien he ".
constexpr W kViContact[] = {"lien he"};
constexpr W kViAbout[] = {"gioi thieu", "ve chung toi"};
constexpr W kIdMsContact[] = {"kontak", "kontak kami", "hubungi kami"};
constexpr W kIdMsAbout[] = {"tentang kami"};
constexpr W kArContact[] = {"اتصل بنا", "تواصل معنا"};
constexpr W kArAbout[] = {"من نحن"};
constexpr W kHeContact[] = {"צור קשר"};
constexpr W kHeAbout[] = {"אודות"};
// Thai is matched anywhere in the text, and its tone marks and the vowels written above or below
// are dropped from both sides before comparing.
constexpr W kThContact[] = {"ติดต่อเรา"};
constexpr W kThAbout[] = {"เกี่ยวกับเรา"};
constexpr W kHiContact[] = {"संपर्क"};
constexpr W kHiAbout[] = {"हमारे बारे में"};

// A list takes part only through its line here, which also sets its tier. The order of the lines
// does not change a link's tier, since the better tier wins wherever it stands.
constexpr std::array kWords = {
    ContactWords{"English", Contact, kEnContact},
    ContactWords{"English", About, kEnAbout},
    ContactWords{"German", Contact, kDeContact},
    ContactWords{"German", About, kDeAbout},
    ContactWords{"French", Contact, kFrContact},
    ContactWords{"French", About, kFrAbout},
    ContactWords{"Spanish", Contact, kEsContact},
    ContactWords{"Spanish", About, kEsAbout},
    ContactWords{"Italian", Contact, kItContact},
    ContactWords{"Italian", About, kItAbout},
    ContactWords{"Portuguese", Contact, kPtContact},
    ContactWords{"Portuguese", About, kPtAbout},
    ContactWords{"Dutch", Contact, kNlContact},
    ContactWords{"Dutch", About, kNlAbout},
    ContactWords{"Polish", Contact, kPlContact},
    ContactWords{"Polish", About, kPlAbout},
    ContactWords{"Czech and Slovak", Contact, kCsSkContact},
    ContactWords{"Czech and Slovak", About, kCsSkAbout},
    ContactWords{"Hungarian", Contact, kHuContact},
    ContactWords{"Hungarian", About, kHuAbout},
    ContactWords{"Finnish", Contact, kFiContact},
    ContactWords{"Finnish", About, kFiAbout},
    ContactWords{"Swedish, Norwegian and Danish", Contact, kScandinavianContact},
    ContactWords{"Swedish, Norwegian and Danish", About, kScandinavianAbout},
    ContactWords{"Romanian", Contact, kRoContact},
    ContactWords{"Romanian", About, kRoAbout},
    ContactWords{"Turkish", Contact, kTrContact},
    ContactWords{"Turkish", About, kTrAbout},
    ContactWords{"Russian, Ukrainian and Bulgarian", Contact, kCyrillicContact},
    ContactWords{"Russian, Ukrainian and Bulgarian", About, kCyrillicAbout},
    ContactWords{"Greek", Contact, kElContact},
    ContactWords{"Greek", About, kElAbout},
    ContactWords{"Japanese", Contact, kJaContact},
    ContactWords{"Japanese", About, kJaAbout},
    ContactWords{"Chinese", Contact, kZhContact},
    ContactWords{"Chinese", About, kZhAbout},
    ContactWords{"Korean", Contact, kKoContact},
    ContactWords{"Korean", About, kKoAbout},
    ContactWords{"Vietnamese", Contact, kViContact},
    ContactWords{"Vietnamese", About, kViAbout},
    ContactWords{"Indonesian and Malay", Contact, kIdMsContact},
    ContactWords{"Indonesian and Malay", About, kIdMsAbout},
    ContactWords{"Arabic", Contact, kArContact},
    ContactWords{"Arabic", About, kArAbout},
    ContactWords{"Hebrew", Contact, kHeContact},
    ContactWords{"Hebrew", About, kHeAbout},
    ContactWords{"Thai", Contact, kThContact},
    ContactWords{"Thai", About, kThAbout},
    ContactWords{"Hindi", Contact, kHiContact},
    ContactWords{"Hindi", About, kHiAbout},
};

}  // namespace

std::span<const ContactWords> contactWords() {
    // The span and the lists it leads to have static storage, so callers may keep views of the
    // words for as long as the program runs.
    return kWords;
}

}  // namespace nuvra
