/*
 * Checks that the main bundle exists and holds every resource the pipeline loads: the presets
 * list, each kernel and the nested resource bundles. It returns a message naming what is missing,
 * or an empty string when all are present. The folders listed in the message are only for the
 * reader; the lookup itself is Bundle::mainBundle's.
 */
#include "VOPipelineResources.h"

#include "platform/core/Bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

// Every kernel resource a filter of the pipeline loads from the main bundle.
constexpr const char* kKernels[] = {"VOChroma",     "VODevelop",        "VODynamicsBlend", "VOHdrMerge",
                                    "VOLocalReexpose", "VOPerceptive", "VOProbeSelection", "VOToneMap"};
// Nested bundles are looked up with the extension "bundle", unlike the kernels' "quorkernel".
constexpr const char* kNestedBundles[] = {"JXBaseResources", "QuorVisionResources.mac"};

// Where the main bundle is looked for, in order (see Bundle::mainBundle).
QStringList searchedFolders() {
    QStringList folders;
    // The environment variable replaces the default folder rather than adding to it. The default
    // is share/vorla beside the executable's folder: /opt/app/bin gives /opt/app/share/vorla.
    const QString fromEnvironment = qEnvironmentVariable("VORLA_MAIN_BUNDLE");
    if (!fromEnvironment.isEmpty()) folders << fromEnvironment;
    else folders << QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/vorla"));
    return folders;
}

} // namespace

QString vo_missingPipelineResources() {
    const auto bundle = vorla::Bundle::mainBundle();
    const QString searched = searchedFolders().join(QStringLiteral(", "));
    // Without a bundle, nothing else can be checked, so the message gives only the searched
    // folders.
    if (!bundle) return QStringLiteral("resources not found (searched: %1)").arg(searched);
    QStringList missing;
    if (bundle->pathForResource(QStringLiteral("Presets"), QStringLiteral("plist")).isEmpty())
        missing << QStringLiteral("Presets.plist");
    for (const char* kernel : kKernels)
        if (bundle->pathForResource(QString::fromLatin1(kernel), QStringLiteral("quorkernel")).isEmpty())
            missing << QString::fromLatin1(kernel) + QStringLiteral(".quorkernel");
    for (const char* nested : kNestedBundles)
        if (bundle->pathForResource(QString::fromLatin1(nested), QStringLiteral("bundle")).isEmpty())
            missing << QString::fromLatin1(nested) + QStringLiteral(".bundle");
    // An empty string means every resource was found; callers test for emptiness.
    if (missing.isEmpty()) return {};
    // Once the bundle is found, the message gives the bundle's own path instead of the searched
    // folders, since that is where the missing files were looked for.
    return QStringLiteral("resources missing: %1 (searched: %2)")
        .arg(missing.join(QStringLiteral(", ")), bundle->bundlePath());
}
