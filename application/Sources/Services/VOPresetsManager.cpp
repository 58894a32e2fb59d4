/*
 * Loads the built-in presets list when the object is constructed. The default constructor passes
 * the main bundle to the other constructor. loadPresets asks the bundle for the resource path and
 * hands it to loadPresetsFromFile, which parses the file and keeps only its "presets" list.
 */
#include "VOPresetsManager.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/PropertyList.h"

#include <QVariantMap>

VOPresetsManager::VOPresetsManager() : VOPresetsManager(vorla::Bundle::mainBundle()) {}

VOPresetsManager::VOPresetsManager(const std::shared_ptr<vorla::Bundle>& bundle) : m_bundle(bundle) {
    loadPresets();
}

VOPresetsManager::~VOPresetsManager() = default;

void VOPresetsManager::loadPresets() {
    const QString path =
        m_bundle ? m_bundle->pathForResource(QStringLiteral("Presets"), QStringLiteral("plist")) : QString();
    // A null bundle and a bundle without the resource both end here, and either one replaces any
    // earlier list with an empty one.
    if (path.isEmpty()) {
        JXLogVerbose("no built-in presets resource");
        m_presets = QVariantList();
        return;
    }
    loadPresetsFromFile(path);
}

void VOPresetsManager::loadPresetsFromFile(const QString& path) {
    QString error;
    const QVariant root = vorla::plist::readFile(path, &error);
    if (!root.isValid()) {
        // A missing or damaged resource leaves the application without built-in presets.
        JXLogVerbose("built-in presets not read from {}: {}", path, error);
        m_presets = QVariantList();
        return;
    }
    // A root that is not a dictionary becomes an empty map, and its lookup gives an invalid value,
    // so the check below fails for it too.
    const QVariant list = root.toMap().value(QStringLiteral("presets"));
    VORLA_REQUIRE_CONSISTENT(list.typeId() == QMetaType::QVariantList);
    m_presets = list.toList();
}
