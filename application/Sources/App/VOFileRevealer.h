#pragma once
// Shows a file or a folder selected in the desktop's file manager. The default launcher asks the
// file manager over the session bus (org.freedesktop.FileManager1.ShowItems); when no file manager
// answers there, it opens the containing folder with "xdg-open". Helper programs are started with
// an argument list, never through a shell.
//
// The desktop's way never waits on the calling thread: the bus is reached and the file manager
// asked asynchronously (GIO), and the answer, the time-out or the failure is handled by callbacks
// that the main thread's event loop runs; from there xdg-open is started on a thread of its own
// (starting a program forks the process and waits until the program runs).
//
// Tests (and programs without a desktop) install their own launcher.
//
// Threads: the main thread.

#include <QString>

#include <functional>

class VOFileRevealer {
public:
    using Launcher = std::function<void(const QString& path)>;
    enum class Outcome {
        ShownByFileManager, // the file manager answered the call
        FolderOpened,       // none answered: xdg-open was started on the containing folder
        Failed,             // none answered and xdg-open could not be started
    };
    using Completion = std::function<void(Outcome)>;

    // Selects path in the file manager through the installed launcher; an empty path does nothing.
    static void reveal(const QString& path);
    // Installs a launcher; an empty one goes back to the desktop's.
    static void setLauncher(Launcher launcher);

    // The desktop's way: the file manager's bus call, else xdg-open of the containing folder.
    // Returns at once; done (optional) is called on the main thread with the outcome.
    static void revealOnDesktop(const QString& path, Completion done = {});
    // How long the file manager has to answer before the folder is opened instead (3000 ms).
    static void setBusTimeout(int milliseconds);
    static int busTimeout();
    // The containing folder of path (a package folder's parent, a file's folder).
    static QString containingFolder(const QString& path);
};
