// The language the player reads: every text drawn goes through tr() with its
// Spanish text as message id; the gettext catalogs of po/ (built to
// <catalogs>/<lang>/LC_MESSAGES/quillmere.mo) give the others. Log lines, file
// names, protocol lines and what the servers send are never translated. A new
// text: Spanish in tr("...") where drawn, N_("...") where a table stores it,
// or a chat_log_notice format; then `make po` and translate each po/<lang>.po.
#pragma once

#include <iterator>
#include <string>

// The `language` option: 0 is auto, each other value a language by its code in
// the options file. Spanish, the texts themselves, needs no catalog; a new
// language is a row here, its name on the options screen and its po/<code>.po.
inline constexpr int LANGUAGE_AUTO = 0;
inline constexpr const char* LANGUAGE_NAMES[] = {"auto", "es", "en"};
inline constexpr int LANGUAGE_CHOICES = static_cast<int>(std::size(LANGUAGE_NAMES));

// Marks a text for the catalogs where it is stored; tr() translates it where it is drawn.
#define N_(text) text

// Pure: the code ("es", "en") for `choice`; auto reads the variables given
// (null: unset) as gettext does: the C or POSIX locale, or none, is Spanish,
// else the first of LANGUAGE's list the client has, else the locale's, else
// Spanish.
const char* language_resolve(int choice, const char* language, const char* lc_all, const char* lc_messages,
                             const char* lang);
// Before any other call: binds the catalogs of `folder` and, the first time,
// keeps the language variables for auto.
void language_init(const std::string& folder);
// Render thread: takes `choice` for every text translated from now on (the
// next frame draws in it).
void language_apply(int choice);
// The code of the language in use.
const char* language_current();
// `spanish` in the language in use, or itself when the catalog lacks it; the
// result lives as long as the process.
const char* tr(const char* spanish);
