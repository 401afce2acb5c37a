// F2's pictures: read back from the frame on the render thread, encoded as
// PNG and written on a worker of their own, one at a time, into the
// screenshot folder under the local time they were taken, never over a file
// that is there. Render thread, but for the worker.
#pragma once

#include "base.h"

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Where the pictures go: the option `screenshot_dir` (a "~/" start is
// `home`), else the pictures folder's "Quillmere": XDG_PICTURES_DIR of
// `user_dirs`, else `home`/Pictures. "" when that needs a home and `home` is
// no absolute path.
std::string screenshot_folder(const std::string& option, const std::string& home, std::string_view user_dirs);
// "quillmere_YYYY-MM-DD_HH-MM-SS.png" of `taken`, with "_<n>" before ".png"
// from the second try (`n` 2 and up) on.
std::string screenshot_file_name(const std::tm& taken, int n);

// Starts the worker (start-up).
void screenshots_start();
// F2 in this frame, once all of it is drawn and before it is shown: the
// window's picture is read back and handed to the worker. While one picture
// is being written and another waits, the press is refused with a notice.
void screenshot_take();
// What the chat must say of the pictures since the last call, each once:
// "Captura guardada: <file name>" or "No se pudo guardar la captura:
// <why>". Writes the log line of each picture written or not.
std::vector<ChatNotice> screenshots_take_notices();
// Writes the pictures still waiting, then stops the worker (shutdown).
void screenshots_stop();
