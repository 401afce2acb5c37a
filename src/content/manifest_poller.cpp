#include "manifest_poller.h"

#include "content.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Scenarios that watch content change on the server shorten the periods
// (QUILLMERE_TEST_POLL_SECONDS).
std::chrono::seconds shortened_period(std::chrono::seconds period) {
    const char* setting = std::getenv("QUILLMERE_TEST_POLL_SECONDS");
    const long shorter = setting ? std::strtol(setting, nullptr, 10) : 0;
    return shorter > 0 ? std::min(period, std::chrono::seconds(shorter)) : period;
}

void run_pass(ManifestPoller& poller, std::chrono::seconds period) {
    if (poller.kind.each_pass) poller.kind.each_pass();
    if (Clock::now() < poller.next_fetch) return;
    manifest_poller_fetch(poller);
    // Counted from the end of the pass, as the thread counts its sleep: the
    // next periodic pass always finds it due.
    poller.next_fetch = Clock::now() + period;
}

}  // namespace

bool manifest_poller_start(ManifestPoller& poller) {
    if (poller.thread.running()) return true;
    content_base_url();  // reads the setting here, so no thread is first to read it
    const std::chrono::seconds period = shortened_period(poller.kind.period);
    poller.first_pass = true;
    poller.next_fetch = Clock::now();
    if (!poller.thread.start([&poller, period] { run_pass(poller, period); }, period)) {
        std::fprintf(stderr, "[%s] no pudo crear thread\n", poller.kind.tag);
        return false;
    }
    std::printf("[%s] thread de polling arrancado (intervalo=%llds)\n", poller.kind.tag,
                static_cast<long long>(period.count()));
    return true;
}

void manifest_poller_fetch(ManifestPoller& poller) {
    const std::string url = std::string(content_base_url()) + poller.kind.path;
    HttpBuffer manifest;
    if (!content_fetch(url.c_str(), nullptr, MANIFEST_TRANSFER, &manifest, true).ok()) {
        if (poller.kind.fetch_failed_line) std::fputs(poller.kind.fetch_failed_line, stderr);
        return;  // the first pass is still to come
    }
    poller.kind.read(manifest.data, poller.first_pass.exchange(false));
    http_buffer_free(&manifest);
}

void manifest_poller_wake(ManifestPoller& poller) { poller.thread.wake(); }

bool manifest_poller_sleep(ManifestPoller& poller, std::chrono::milliseconds duration) {
    return poller.thread.sleep_for(duration);
}

bool manifest_poller_running(const ManifestPoller& poller) { return poller.thread.running(); }

void manifest_poller_stop(ManifestPoller& poller) { poller.thread.stop(); }

void manifest_poller_reset(ManifestPoller& poller) { poller.first_pass = true; }
