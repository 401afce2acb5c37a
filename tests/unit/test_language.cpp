#include "language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(Language, TheChoiceComesFromTheOptionElseFromTheEnvironmentAsGettextReadsIt) {
    struct Case {
        int choice;
        const char *language, *lc_all, *lc_messages, *lang;
        const char* expected;
    };
    const int es = 1, en = 2;
    const Case cases[] = {
        // The option wins over any environment.
        {es, "en", "en_US.UTF-8", nullptr, "en_US.UTF-8", "es"},
        {en, nullptr, nullptr, nullptr, "es_ES.UTF-8", "en"},
        {en, nullptr, "C", nullptr, nullptr, "en"},
        // The locale: LC_ALL, else LC_MESSAGES, else LANG, the first one set and not empty.
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "en_US.UTF-8", "en"},
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "es_ES.UTF-8", "es"},
        {LANGUAGE_AUTO, nullptr, "en_GB.UTF-8", "es_ES.UTF-8", "es_ES.UTF-8", "en"},
        {LANGUAGE_AUTO, nullptr, "", "en_AU", "es_MX.UTF-8", "en"},
        {LANGUAGE_AUTO, nullptr, nullptr, "es@euro", "en_US.UTF-8", "es"},
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "en", "en"},
        // No locale, or C or POSIX: the texts as they are, LANGUAGE or not.
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, nullptr, "es"},
        {LANGUAGE_AUTO, "en", nullptr, nullptr, nullptr, "es"},
        {LANGUAGE_AUTO, "en", "C", nullptr, "en_US.UTF-8", "es"},
        {LANGUAGE_AUTO, "en", nullptr, "POSIX", "en_US.UTF-8", "es"},
        // LANGUAGE's list goes before the locale: its first language the client has.
        {LANGUAGE_AUTO, "en", nullptr, nullptr, "es_ES.UTF-8", "en"},
        {LANGUAGE_AUTO, "fr:de:en_GB:es", nullptr, nullptr, "fr_FR.UTF-8", "en"},
        {LANGUAGE_AUTO, "es:en", nullptr, nullptr, "en_US.UTF-8", "es"},
        {LANGUAGE_AUTO, "fr", nullptr, nullptr, "en_US.UTF-8", "en"},
        {LANGUAGE_AUTO, "", nullptr, nullptr, "en_US.UTF-8", "en"},
        // A language the client lacks reads the texts as they are.
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "fr_FR.UTF-8", "es"},
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "C.UTF-8", "es"},
        {LANGUAGE_AUTO, nullptr, nullptr, nullptr, "eo", "es"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(language_resolve(c.choice, c.language, c.lc_all, c.lc_messages, c.lang), c.expected)
            << "choice " << c.choice << " LANGUAGE=" << (c.language ? c.language : "(unset)")
            << " LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)") << " LC_MESSAGES="
            << (c.lc_messages ? c.lc_messages : "(unset)") << " LANG=" << (c.lang ? c.lang : "(unset)");
    }
}

// The English catalog the build made, looked up with no English locale
// generated: the process keeps its C locale.
TEST(Language, TheBuiltCatalogTranslatesAtOnceAndLeavesTheSystemsMessagesAlone) {
    const std::string before = std::strerror(ENOENT);
    language_init(QUILLMERE_CATALOGS);
    language_apply(2);
    EXPECT_STREQ(language_current(), "en");
    EXPECT_STREQ(tr("Entrar"), "Log in");
    EXPECT_STREQ(tr("Jugadores conectados (%zu)"), "Players online (%zu)");
    EXPECT_STREQ(tr("un texto sin traducir"), "un texto sin traducir");
    language_apply(1);
    EXPECT_STREQ(tr("Entrar"), "Entrar");
    language_apply(2);
    EXPECT_STREQ(tr("Entrar"), "Log in");
    EXPECT_EQ(std::strerror(ENOENT), before);  // not the system's own Spanish or English catalogs
    setenv("LANGUAGE", "es", 1);
    EXPECT_EQ(std::strerror(ENOENT), before);
    language_apply(LANGUAGE_AUTO);  // this test run's own environment, as it was at the start
    EXPECT_STREQ(tr("Entrar"), std::strcmp(language_current(), "en") == 0 ? "Log in" : "Entrar");
}
