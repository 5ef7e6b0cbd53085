// The code the process ends with, kept where every way of ending reaches it: the entry's return,
// the end of the whole program when a worker does not stop, and the crash exit.
#pragma once

// The code the process ends with now; 0 until one is set. Any thread.
int GetProcessExitCode();

// Replaces the code the process ends with. Any thread; the rules of which code a run ends with
// belong to its caller (the command line's outcome rules).
void SetProcessExitCode(int code);
