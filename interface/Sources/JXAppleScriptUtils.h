#pragma once
// Calling a handler of a compiled script file with one text argument. This system has no
// script-event service to run such scripts, so every call is refused: it is logged and answers
// false, and nothing is run. The call is kept so callers (the export to a photo application)
// have one place that tells them so.

#include <QString>

class JXAppleScriptUtils {
public:
    // Logs the script path (verbose); without a path it stops there. Otherwise logs a warning that
    // the handler cannot be run. Always answers false: the handler did not run.
    static bool executeAppleScript(const QString& scriptPath, const QString& functionName,
                                   const QString& argument);
};
