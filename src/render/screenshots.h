// F2's pictures: read back from the frame, then encoded as PNG and written one
// at a time on a worker of their own into the screenshot folder, named by the
// local time taken, never over a file that is there. Render thread, but for
// the worker.
#pragma once

#include "base.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// The option `screenshot_dir` (a "~/" start is `home`), else "Quillmere" in
// XDG_PICTURES_DIR of `user_dirs`, else in `home`/Pictures. "" when that needs
// a home and `home` is no absolute path.
std::string screenshot_folder(const std::string& option, const std::string& home, std::string_view user_dirs);
// "quillmere_YYYY-MM-DD_HH-MM-SS.png" of `taken`, with "_<n>" before ".png"
// from the second try (`n` 2 and up) on.
std::string screenshot_file_name(const std::tm& taken, int n);

// Starts the worker (start-up).
void screenshots_start();
// F2, once the frame is drawn and before it is shown: hands its picture to the
// worker. Refused with a notice while one picture is being written and another
// waits.
void screenshot_take();
// For the chat, each once since the last call: "Captura guardada: <file name>"
// or "No se pudo guardar la captura: <why>". Writes the log line of each
// picture written or not.
std::vector<ChatNotice> screenshots_take_notices();
// Writes the pictures still waiting, then stops the worker (shutdown).
void screenshots_stop();
