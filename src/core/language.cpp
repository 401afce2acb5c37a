#include "language.h"

#include <cstdlib>
#include <cstring>
#include <libintl.h>
#include <locale.h>
#include <optional>
#include <string_view>

namespace {

constexpr const char* TEXT_DOMAIN = "quillmere";

// The process keeps the C locale, so that log lines and strerror stay as they
// are; a translation is looked up under a messages locale of its own, C.UTF-8,
// which every glibc has, with LANGUAGE naming the catalog. gettext honours
// LANGUAGE in any locale but C itself, so no locale of the player's language
// need be generated.
struct LanguageState {
    locale_t messages = nullptr;
    const char* current = "es";
    // The environment's language variables at start (for auto): LANGUAGE is
    // then set to the choice.
    std::optional<std::string> language, lc_all, lc_messages, lang;
};
LanguageState g_language;

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

const char* text_of(const std::optional<std::string>& value) { return value ? value->c_str() : nullptr; }

// The client's code for a language tag ("en_GB.UTF-8", "es@euro", "en"); null
// for a language it does not have.
const char* catalog_of(std::string_view tag) {
    const std::string_view code = tag.substr(0, tag.find_first_of("_.@"));
    for (int i = LANGUAGE_AUTO + 1; i < LANGUAGE_CHOICES; i++) {
        if (code == LANGUAGE_NAMES[i]) return LANGUAGE_NAMES[i];
    }
    return nullptr;
}

}  // namespace

const char* language_resolve(int choice, const char* language, const char* lc_all, const char* lc_messages,
                             const char* lang) {
    if (choice > LANGUAGE_AUTO && choice < LANGUAGE_CHOICES) return LANGUAGE_NAMES[choice];
    const char* locale = lc_all && *lc_all ? lc_all : lc_messages && *lc_messages ? lc_messages : lang;
    if (!locale || !*locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0) return "es";
    for (std::string_view list = language ? language : ""; !list.empty();) {
        const size_t colon = list.find(':');
        if (const char* found = catalog_of(list.substr(0, colon))) return found;
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    const char* own = catalog_of(locale);
    return own ? own : "es";
}

void language_init(const std::string& folder) {
    bindtextdomain(TEXT_DOMAIN, folder.c_str());
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
    if (g_language.messages) return;  // the environment is the player's only before the first choice sets LANGUAGE
    g_language.language = environment("LANGUAGE");
    g_language.lc_all = environment("LC_ALL");
    g_language.lc_messages = environment("LC_MESSAGES");
    g_language.lang = environment("LANG");
    g_language.messages = newlocale(LC_MESSAGES_MASK, "C.UTF-8", nullptr);
}

void language_apply(int choice) {
    g_language.current = language_resolve(choice, text_of(g_language.language), text_of(g_language.lc_all),
                                          text_of(g_language.lc_messages), text_of(g_language.lang));
    // Set first at start, before any other thread runs; a later change puts a
    // new value in its place, which a getenv elsewhere reads whole.
    setenv("LANGUAGE", g_language.current, 1);
    // gettext keeps the translations it found until the catalogs change:
    // setting the domain again tells it they did.
    textdomain(TEXT_DOMAIN);
}

const char* language_current() { return g_language.current; }

const char* tr(const char* spanish) {
    if (!g_language.messages || std::strcmp(g_language.current, "es") == 0) return spanish;
    const locale_t previous = uselocale(g_language.messages);
    const char* translated = dgettext(TEXT_DOMAIN, spanish);
    uselocale(previous);
    return translated;
}
