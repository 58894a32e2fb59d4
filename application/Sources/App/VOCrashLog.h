#pragma once
// The local crash log: when the program dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT), a handler writes the signal, the time, the bundle version and a backtrace to
// "crash-<date>.log" in a folder chosen at install. Nothing is sent anywhere.
//
// The handler is async-signal-safe: the folder is opened, the file name and the header text are
// prepared and backtrace() is called once at install (so nothing is loaded inside the handler);
// the handler runs on an alternate signal stack, creates the file with openat() (a run without a
// crash leaves no file), writes with write() and backtrace_symbols_fd(), then restores the default
// action and raises the signal again, so the process still ends the way it would have.
//
// Not installed in sanitizer builds: the sanitizers report crashes themselves.
// Main thread, once per process; a second install replaces the folder and the texts.
#include <QDateTime>
#include <QString>

class VOCrashLog {
public:
    // False (nothing installed) when the folder cannot be opened, or in a sanitizer build.
    static bool install(const QString& folder, const QString& version);
    // Whether this build installs the handler at all.
    static bool isSupported();
    // "crash-yyyy-MM-dd-HH-mm-ss.log" of a time (UTC).
    static QString fileNameFor(const QDateTime& time);
};
