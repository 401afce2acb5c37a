// The studio intro, which doubles as the connectivity check.
#pragma once

enum class IntroResult { LoadingScreenArrived, GaveUp };

// Runs the intro's own frame loop while the loading screens (started before
// it) download: LoadingScreenArrived, or GaveUp when none came in time. Any
// key but F11, a click or a touch ends it at once, with the result the
// loading screens give at that moment. Ends with the cursor captured.
IntroResult run_intro();

// Alphas of the intro's texts at t seconds: the studio name and the credits.
struct IntroAlphas {
    float studio;   // not drawn when 0.01 or less
    float credits;
};
IntroAlphas intro_alphas(double t);
// Alpha of the pulsing offline notice at t seconds.
float intro_notice_alpha(double t);
