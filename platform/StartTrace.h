#pragma once
// Where a start's time goes. With PICTLANE_START_TRACE naming a file, each mark appends a line
// "MS NAME" to it, MS the monotonic clock in milliseconds (the clock a launcher reads at fork);
// without it a mark costs one test of a flag.

// name: a word without blanks, e.g. "painted".
void StartMark(const char *name);
// Whether marks are being written (a start-up that wants one more look, at its end).
bool StartTracing();
