#include "screenshots.h"

#include "background.h"
#include "base.h"
#include "cache_dir.h"
#include "language.h"
#include "options.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <lodepng.h>
#include <memory>
#include <mutex>
#include <raylib.h>
#include <rlgl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr const char* FOLDER_NAME = "Quillmere";
constexpr const char* PICTURES_KEY = "XDG_PICTURES_DIR=";
constexpr const char* SAVED = N_("Captura guardada: %s");
constexpr const char* NOT_SAVED = N_("No se pudo guardar la captura: %s");
constexpr const char* BUSY = "se están guardando otras dos";
constexpr const char* BUSY_NOTICE = N_("No se pudo guardar la captura: se están guardando otras dos");
// One being written and one waiting: a third would hold a third picture's
// memory for a press one can repeat.
constexpr int MOST_IN_HAND = 2;
constexpr int MOST_TRIES = 100;  // names taken in the same second
// The worker is woken for each picture; its period is only a formality.
constexpr std::chrono::hours WORKER_PERIOD{24};

using Pixels = std::unique_ptr<unsigned char, FreeDeleter>;

// A picture read back, waiting for the worker.
struct PictureJob {
    Pixels rgba;  // rows top first
    int width, height;
    std::tm taken;
    std::string option;  // screenshot_dir when it was taken
};

// How a picture ended: its path, and why it was not written (empty: written).
struct PictureResult {
    std::string path;
    std::string failure;
};

struct ScreenshotWorkerState {
    std::mutex mutex;
    std::deque<PictureJob> waiting;  // under mutex
    int in_hand = 0;                 // read back and not yet written, under mutex
    std::vector<PictureResult> ended;  // under mutex
    std::vector<ChatNotice> notices;  // render thread
    Poller worker;
};
ScreenshotWorkerState g_screenshots;

std::string user_dirs_text() {
    const std::string base = config_base_dir();
    FilePtr file(base.empty() ? nullptr : std::fopen((base + "/user-dirs.dirs").c_str(), "rb"));
    if (!file) return "";
    std::unique_ptr<char, FreeDeleter> text(read_whole_file(file.get(), nullptr));
    return text ? text.get() : "";
}

// Makes `folder` and the folders above it that are missing; why not, or "".
std::string make_folders(const std::string& folder) {
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return part + ": " + std::strerror(errno);
        if (slash == std::string::npos) break;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return folder + " no es una carpeta";
    return "";
}

// The first free name of the picture's time in `folder`, created empty
// (O_EXCL: a file that is there is never opened); -1 and `*error` when none.
int create_free_file(const std::string& folder, const std::tm& taken, std::string* path, int* error) {
    for (int n = 1; n <= MOST_TRIES; n++) {
        *path = folder + "/" + screenshot_file_name(taken, n);
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) {
            *error = errno;
            return fd;
        }
    }
    *error = EEXIST;
    return -1;
}

PictureResult write_picture(PictureJob& job) {
    const char* home = std::getenv("HOME");
    const std::string folder = screenshot_folder(job.option, home ? home : "", user_dirs_text());
    if (folder.empty()) return {"", "no hay carpeta personal (HOME)"};
    if (std::string why = make_folders(folder); !why.empty()) return {folder, why};
    // RGB: the window's alpha says nothing.
    unsigned char* pixels = job.rgba.get();
    const std::size_t count = static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height);
    for (std::size_t i = 0; i < count; i++) {
        for (std::size_t c = 0; c < 3; c++) pixels[3 * i + c] = pixels[4 * i + c];
    }
    unsigned char* png = nullptr;
    std::size_t size = 0;
    const unsigned code = lodepng_encode_memory(&png, &size, pixels, static_cast<unsigned>(job.width),
                                                static_cast<unsigned>(job.height), LCT_RGB, 8);
    const Pixels encoded(png);
    job.rgba.reset();
    if (code != 0) return {folder, lodepng_error_text(code)};
    PictureResult result;
    int error = 0;
    const int fd = create_free_file(folder, job.taken, &result.path, &error);
    if (fd >= 0) {
        error = write_all(fd, png, size);
        if (close(fd) != 0 && error == 0) error = errno;
        if (error != 0) unlink(result.path.c_str());  // no half picture stays behind
    }
    if (error != 0) result.failure = std::strerror(error);
    return result;
}

// The worker's pass: every picture waiting, one at a time.
void write_waiting() {
    for (;;) {
        std::unique_lock<std::mutex> lock(g_screenshots.mutex);
        if (g_screenshots.waiting.empty()) return;
        PictureJob job = std::move(g_screenshots.waiting.front());
        g_screenshots.waiting.pop_front();
        lock.unlock();
        PictureResult result = write_picture(job);
        lock.lock();
        g_screenshots.ended.push_back(std::move(result));
        g_screenshots.in_hand--;
    }
}

// XDG_PICTURES_DIR as a user-dirs.dirs text sets it ("$HOME/..." or an
// absolute path, quoted), with $HOME as `home`; "" when it does not.
std::string pictures_dir_in(std::string_view user_dirs, const std::string& home) {
    std::string found;
    each_line(user_dirs, [&](int, std::string_view line) {
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        if (!line.starts_with(PICTURES_KEY)) return;
        line.remove_prefix(std::strlen(PICTURES_KEY));
        if (line.size() < 2 || line.front() != '"' || line.find('"', 1) == std::string_view::npos) return;
        const std::string_view value = line.substr(1, line.find('"', 1) - 1);
        if (value.starts_with("$HOME") && (value.size() == 5 || value[5] == '/')) {
            found = home + std::string(value.substr(5));
        } else if (!value.empty() && value.front() == '/') {
            found = value;
        }
    });
    return found;
}

}  // namespace

std::string screenshot_folder(const std::string& option, const std::string& home, std::string_view user_dirs) {
    const bool home_known = !home.empty() && home.front() == '/';
    if (!option.empty() && option.front() == '/') return option;
    if (!home_known) return "";
    if (!option.empty()) return home + option.substr(1);  // "~/..."
    std::string pictures = pictures_dir_in(user_dirs, home);
    if (pictures.empty()) pictures = home + "/Pictures";
    return pictures + "/" + FOLDER_NAME;
}

std::string screenshot_file_name(const std::tm& taken, int n) {
    char name[64];
    std::strftime(name, sizeof name, "quillmere_%Y-%m-%d_%H-%M-%S", &taken);
    std::string file = name;
    if (n >= 2) file += "_" + std::to_string(n);
    return file + ".png";
}

void screenshots_start() { g_screenshots.worker.start(write_waiting, WORKER_PERIOD); }

void screenshot_take() {
    if (under_lock(g_screenshots.mutex, [] { return g_screenshots.in_hand >= MOST_IN_HAND; })) {
        std::fprintf(stderr, "[F2] captura rechazada: %s\n", BUSY);
        g_screenshots.notices.push_back(ChatNotice{BUSY_NOTICE, ""});
        return;
    }
    rlDrawRenderBatchActive();
    Image picture = LoadImageFromScreen();  // RGBA, rows top first
    if (!picture.data) {
        g_screenshots.notices.push_back(ChatNotice{NOT_SAVED, std::strerror(ENOMEM)});
        return;
    }
    const std::time_t now = std::time(nullptr);
    PictureJob job = {Pixels(static_cast<unsigned char*>(picture.data)), picture.width, picture.height, {},
                      options().screenshot_dir};
    localtime_r(&now, &job.taken);
    under_lock(g_screenshots.mutex, [&job] {
        g_screenshots.waiting.push_back(std::move(job));
        g_screenshots.in_hand++;
    });
    if (g_screenshots.worker.running()) {
        g_screenshots.worker.wake();
    } else {
        write_waiting();  // no worker: the frame writes it itself
    }
}

std::vector<ChatNotice> screenshots_take_notices() {
    const std::vector<PictureResult> ended =
        under_lock(g_screenshots.mutex, [] { return std::exchange(g_screenshots.ended, {}); });
    std::vector<ChatNotice> notices = std::exchange(g_screenshots.notices, {});
    for (const PictureResult& r : ended) {
        if (r.failure.empty()) {
            std::printf("[F2] Screenshot tomado (%s)\n", r.path.c_str());
            notices.push_back({SAVED, file_name_part(r.path.c_str())});
        } else {
            std::fprintf(stderr, "[F2] no se pudo escribir %s\n", r.path.c_str());
            notices.push_back({NOT_SAVED, r.failure});
        }
    }
    return notices;
}

void screenshots_stop() {
    g_screenshots.worker.stop();
    write_waiting();
    screenshots_take_notices();  // for the log: nobody reads the chat any more
}
