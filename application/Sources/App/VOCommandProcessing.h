#pragma once
// Commanded mode: the command file a host application's plug-in leaves for the program. The
// application's delegate hands the file's path here at launch; the document it names is opened,
// or the program explains why it cannot and ends with status 1.
//
// The plug-in's version must lie in [FEMinVorlaPluginVersion, FEMaxVorlaPluginVersion) of the main
// bundle's Info.plist (compared as version texts: component by component, numbers as numbers). A
// command file that cannot be read or is refused has no version, so it is turned away as a plug-in
// too old: the alert "plugincheck_plugin_too_old_title" (whose default button opens the web site),
// then status 1. A version at or above the maximum gets "plugincheck_app_too_old_title", then
// status 1. An accepted command opens one untitled document (creation allowed around it only), with
// the host's name, the photographs imported in order and, when there is an output file, the
// renderer's output type, requested and actual output path set to it.
//
// Main thread only.
#include <QString>
#include <QUrl>
#include <functional>

class VOCommand;
class VODocument;

class VOCommandProcessing {
public:
    // Reads and checks the command file, opens the document of its photographs and answers true;
    // on refusal shows the alert that says why, ends the program with status 1 (through the exit
    // function) and answers false.
    static bool processCommandAtPath(const QString& path);

    // Ends the program with a status; tests replace it (null restores the real exit).
    static void setExitFunction(std::function<void(int status)> exitFunction);
    static void exitWithStatus(int status);

    // ---- The steps, for tests and callers that hold a command already ----
    enum class VersionCheck { Accepted, PluginTooOld, AppTooOld };
    // A null version is too old; otherwise minimum <= version < maximum is accepted.
    static VersionCheck checkVersion(const QString& version, const QString& minimum, const QString& maximum);

    // The bounds: the main bundle's Info.plist keys, unless tests set others (null: the keys again).
    static QString minimumPluginVersion();
    static QString maximumPluginVersion();
    static void setPluginVersionBounds(const QString& minimum, const QString& maximum);

    // Opens the command's document through the shared document controller; null (logged) when
    // there is no controller or it makes no document.
    static VODocument* openDocumentForCommand(const VOCommand& command);

    // How the web site is opened from the plug-in alert; tests replace it (null: the desktop's
    // browser).
    static void setURLOpener(std::function<void(const QUrl& url)> opener);
};
