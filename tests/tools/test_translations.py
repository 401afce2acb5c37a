"""Checks for tools/translations.py: a text the sources use without a
translation in a catalog fails the check, which names the text and where it
is used; `update` brings new texts into the catalogs untranslated."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SCRIPT = os.path.join(ROOT, "tools", "translations.py")

SOURCE = """#include "language.h"
const char* const LABELS[] = {N_("Mochila"), N_("Saltar")};
void draw(double now) {
    draw_text(tr("Captura guardada: %s"), LABELS[0]);
    chat_log_notice("screenshot", now, "%s se ha unido", "nico");
    std::printf("[main] not a text for the player\\n");
}
"""


def run(action, folder):
    return subprocess.run([sys.executable, SCRIPT, action, "--src", os.path.join(folder, "src"),
                           "--po", os.path.join(folder, "po")], capture_output=True, text=True)


class TranslationsTest(unittest.TestCase):
    def test_a_text_without_a_translation_fails_with_its_text_and_place(self):
        with tempfile.TemporaryDirectory() as folder:
            os.makedirs(os.path.join(folder, "src", "screens"))
            os.makedirs(os.path.join(folder, "po"))
            with open(os.path.join(folder, "src", "screens", "hud_extra.cpp"), "w") as f:
                f.write(SOURCE)
            with open(os.path.join(folder, "po", "en.po"), "w") as f:
                f.write('msgid ""\nmsgstr "Content-Type: text/plain; charset=UTF-8\\n"\n\n'
                        'msgid "Mochila"\nmsgstr "Backpack"\n\n'
                        '#, fuzzy\nmsgid "Saltar"\nmsgstr "Jump"\n')
            self.assertEqual(run("update", folder).returncode, 0)
            with open(os.path.join(folder, "po", "quillmere.pot")) as f:
                template = f.read()
            self.assertNotIn("not a text for the player", template)
            with open(os.path.join(folder, "po", "en.po")) as f:
                self.assertIn('msgid "Captura guardada: %s"\nmsgstr ""', f.read())

            check = run("check", folder)
            self.assertEqual(check.returncode, 1)
            problems = check.stderr.splitlines()
            self.assertEqual(problems, [
                "po/en.po: no translation of 'Saltar', used at src/screens/hud_extra.cpp:2",
                "po/en.po: no translation of 'Captura guardada: %s', used at src/screens/hud_extra.cpp:4",
                "po/en.po: no translation of '%s se ha unido', used at src/screens/hud_extra.cpp:5"])

            # Every text translated (as "done"), the check passes; a text added
            # later makes the template out of date.
            with open(os.path.join(folder, "po", "en.po")) as f:
                catalog = f.read().replace("#, fuzzy\n", "")
            with open(os.path.join(folder, "po", "en.po"), "w") as f:
                f.write(re.sub(r'(\nmsgid "[^"\n]+"\n)msgstr ""', r'\1msgstr "done"', catalog))
            check = run("check", folder)
            self.assertEqual(check.returncode, 0, check.stderr)
            # A translation with a character the interface font lacks (an arrow).
            with open(os.path.join(folder, "po", "en.po")) as f:
                catalog = f.read()
            with open(os.path.join(folder, "po", "en.po"), "w") as f:
                f.write(catalog.replace('msgid "Saltar"\nmsgstr "Jump"', 'msgid "Saltar"\nmsgstr "\u2192 Jump"'))
            with open(os.path.join(folder, "src", "screens", "hud_extra.cpp"), "a") as f:
                f.write('void more() { draw_text(tr("Tirar"), 0); draw_text(tr("Espera\u2026"), 0); }\n')
            check = run("check", folder)
            self.assertEqual(check.stderr.splitlines(), [
                "po/quillmere.pot is out of date: run make po",
                "'Espera\u2026', used at src/screens/hud_extra.cpp:8: the font draws no '\u2026'",
                "po/en.po: the translation of 'Saltar' has '\u2192', which the font does not draw",
                "po/en.po: no translation of 'Tirar', used at src/screens/hud_extra.cpp:8",
                "po/en.po: no translation of 'Espera\u2026', used at src/screens/hud_extra.cpp:8"])


if __name__ == "__main__":
    unittest.main()
