// The language the player reads: every text drawn for the player goes
// through `tr`, with the Spanish text as the message id, and the GNU gettext
// catalogs of po/ (built to <catalogs>/<lang>/LC_MESSAGES/quillmere.mo)
// give the other languages. Log lines, file names, protocol lines and what
// the servers send are never translated.
//
// Adding a text: write it in Spanish inside tr("...") where it is drawn, or
// N_("...") where a table stores it and tr() where it is drawn; a chat notice
// is the format of chat_log_notice. Then `make po` and translate it in each
// po/<lang>.po (see the README).
#pragma once

#include <iterator>
#include <string>

// The `language` option: 0 is auto, each other value a language the client
// has, by its code as the options file writes it. Spanish, the texts
// themselves, needs no catalog; a new language is a row here, its name on
// the options screen and its po/<code>.po.
inline constexpr int LANGUAGE_AUTO = 0;
inline constexpr const char* LANGUAGE_NAMES[] = {"auto", "es", "en"};
inline constexpr int LANGUAGE_CHOICES = static_cast<int>(std::size(LANGUAGE_NAMES));

// Marks a text for the catalogs where it is stored; tr() translates it where it is drawn.
#define N_(text) text

// Pure: the language's code ("es", "en") for `choice`, where auto takes the
// environment's LANGUAGE, LC_ALL, LC_MESSAGES and LANG (null when unset) as
// gettext does: the C or POSIX locale, or none, is Spanish (the texts
// themselves); else the first of LANGUAGE's list the client has, else the
// locale's own language when the client has it, else Spanish.
const char* language_resolve(int choice, const char* language, const char* lc_all, const char* lc_messages,
                             const char* lang);
// Binds the catalogs of `folder` and, the first time, keeps the
// environment's language variables as they are, for `auto`. Before any
// other call.
void language_init(const std::string& folder);
// Takes `choice` for every text translated from now on (the next frame
// draws in it). Render thread.
void language_apply(int choice);
// The code of the language in use.
const char* language_current();
// `spanish` in the language in use: the catalog's text, or `spanish` itself
// when the catalog has none. The result lives as long as the process.
const char* tr(const char* spanish);
