/*
 * Refuses every request to run a script handler: it logs the path, adds a warning naming the
 * handler in lower case when the path is not empty, and returns false either way.
 */
#include "JXAppleScriptUtils.h"

#include "JXDebug.h"

bool JXAppleScriptUtils::executeAppleScript(const QString& scriptPath, const QString& functionName,
                                            const QString& argument) {
    Q_UNUSED(argument);
    JXLogVerbose("Script Path: {}", scriptPath);
    if (scriptPath.isEmpty()) return false;
    JXLogWarning(
        "script error: cannot run handler \"{}\" of {}: compiled scripts cannot be run on this system",
        functionName.toLower(), scriptPath);
    return false;
}
