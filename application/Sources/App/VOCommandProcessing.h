#pragma once
// Commanded mode: the command file a host application's plug-in leaves for the program. The
// application's delegate hands the file's path here at launch; the document it names is opened,
// or the program explains why it cannot and ends with status 1.
#include <QString>
#include <functional>

class VOCommandProcessing {
public:
    // Reads and checks the command file, opens the document of its photographs and answers true;
    // on refusal shows the alert that says why, ends the program with status 1 (through the exit
    // function) and answers false.
    static bool processCommandAtPath(const QString& path);

    // Ends the program with a status; tests replace it (null restores the real exit).
    static void setExitFunction(std::function<void(int status)> exitFunction);
    static void exitWithStatus(int status);
};
