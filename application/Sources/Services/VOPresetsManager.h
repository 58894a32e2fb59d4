#pragma once
// The application's built-in develop presets: an ordered list of preset dictionaries read once from
// the bundle resource "Presets.plist" (root dictionary, list under "presets"). Each entry is a
// renderer preset dictionary ("use_tone_mapping", "has_glow", "has_vignetting", "has_frame",
// "exposure", "shadows", "highlights", "scopedInputs") plus "id", the key of its displayed name in
// the strings table "translate".
//
// The list never changes after loading, so presets() may be read from any thread.

#include <QString>
#include <QVariantList>

#include <memory>

namespace vorla {
class Bundle;
}

class VOPresetsManager {
public:
    // Loads from the main bundle.
    VOPresetsManager();
    // Loads from the given bundle (null: an empty list).
    explicit VOPresetsManager(const std::shared_ptr<vorla::Bundle>& bundle);
    virtual ~VOPresetsManager();

    // Reads the resource: an unreadable or unparsable resource gives an empty list; a resource whose
    // "presets" entry is not a list raises an internal-inconsistency exception.
    void loadPresets();
    // Reads a property-list file directly, with the same rules.
    void loadPresetsFromFile(const QString& path);

    QVariantList presets() const { return m_presets; }
    void setPresets(const QVariantList& presets) { m_presets = presets; }

private:
    std::shared_ptr<vorla::Bundle> m_bundle;
    QVariantList m_presets;
};
