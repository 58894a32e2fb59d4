#pragma once
// Shows a file or a folder selected in the desktop's file manager. The default launcher asks the
// file manager over the session bus (org.freedesktop.FileManager1.ShowItems); when no file manager
// answers there, it opens the containing folder with "xdg-open". Helper programs are started with
// an argument list, never through a shell.
//
// Tests (and programs without a desktop) install their own launcher.
//
// Threads: the main thread.

#include <QString>

#include <functional>

class VOFileRevealer {
public:
    using Launcher = std::function<void(const QString& path)>;

    // Selects path in the file manager through the installed launcher; an empty path does nothing.
    static void reveal(const QString& path);
    // Installs a launcher; an empty one goes back to the desktop's.
    static void setLauncher(Launcher launcher);

    // The desktop's way: the file manager's bus call, else xdg-open of the containing folder.
    static void revealOnDesktop(const QString& path);
    // The containing folder of path (a package folder's parent, a file's folder).
    static QString containingFolder(const QString& path);
};
