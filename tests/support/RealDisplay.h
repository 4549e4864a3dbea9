#pragma once

#include <string>

// Tests of what only a real X server with a window manager shows are skipped elsewhere. Empty
// on such a display; otherwise why the test is skipped, naming ARunner, the CTest case that runs
// them under Xvfb. Started for a real display (KOLVARINA_REAL_DISPLAY) but running elsewhere,
// it also fails the test: that pass must not pass by skipping everything.
std::string RealDisplayMissing(const char *ARunner);
