// The console and the keyboard on the host: code page 437 shown as UTF-8 on
// stdout through one buffer, keys read from stdin one at a time. On a
// terminal every line is shown when it ends and the progress bar as it is
// drawn, no more often than the eye can follow; to a pipe or a file the
// output goes in full buffers, so many small members cost few writes.
// While a question waits for a key the terminal is raw (no line editing, no
// echo of its own); it is restored at the end and at an interrupt.
#ifndef SFX_PLATFORM_HOST_HOST_CONSOLE_H
#define SFX_PLATFORM_HOST_HOST_CONSOLE_H

// Writes what the console buffer holds (also safe in a signal handler).
void HostFlushConsole();
// Called by the file services between console calls: what waited for the
// pace is shown once its time has passed.
void HostPaceConsole();
// Puts the terminal back as it was before the first key was read.
void HostRestoreTerminal();
// Ends key input as if stdin were closed, or reopens it.
void HostResetKeys();
// True when standard output is a terminal (the bar is drawn only there,
// unless asked for).
bool HostConsoleIsTerminal();

#endif
