// The studio intro, which doubles as the connectivity check.
#pragma once

// Runs the intro's own frame loop while the loading screens (started before
// it) download: 0 when a first loading screen arrived, -1 when it gave up
// without one. Ends with the cursor captured.
int run_intro();

// Alphas of the intro's texts at t seconds: the studio name and the credits.
struct IntroAlphas {
    float studio;   // not drawn when 0.01 or less
    float credits;
};
IntroAlphas intro_alphas(double t);
// Alpha of the pulsing offline notice at t seconds.
float intro_notice_alpha(double t);
