// Every setting a document's package stores that the user can change is an edit of the document: a
// change marks it edited (the title's "*", the question on closing, autosave) and, where the setting
// has an undo step, is one step that Undo takes back whole (a burst of changes too) and Redo brings
// again. Reading the settings back from the package is no edit.
#include "DocumentModelFixture.h"

#include "VODevelopProbe.h"
#include "VODocumentBase.h"
#include "VOGhostZone.h"
#include "VOScopedDevelopFilterInput.h"
#include "VOSmartPoint.h"

#include "platform/graphics/Color.h"

#include <QFile>
#include <QPainterPath>
#include <QUrl>

#include <functional>

namespace {

using vo_test::DocumentModelTest;

// One stored setting: what the user's change does to it and how it is read back.
struct StoredSetting {
    // The label SCOPED_TRACE shows, and the key the tests match on: the exact name
    // "VO_rawSharpening" and the substrings "a probe added" and "removed" choose what is skipped,
    // so a rename changes which entries run.
    const char* name;     // what the package stores it as
    // When false, the first test still requires the change to mark the document edited, but also
    // that no undo step exists after it.
    bool undoable;        // one undo step of its own; otherwise a plain edit
    // The QVariant must compare with == both before and after a change and between two documents
    // after saving, which is why floats are widened to double and a rect is turned into text.
    std::function<QVariant(VODocument&)> read;
    // May call setters several times in a burst; for an undoable setting every call must fold into
    // one undo step, because the test expects one Undo to empty the history.
    std::function<void(VODocument&)> change;
    // The first test runs it and then clears the history and change count, so its edits are never
    // counted. The second test runs it on the shared document without clearing, so its effects end
    // up in the saved package.
    std::function<void(VODocument&)> prepare = {}; // the state the change starts from, not part of it
};

// Index 0 of the matcher; it assumes at least one image, which the tests assert (three) before any
// setting runs.
std::shared_ptr<VOImage> first(VODocument& d) {
    return d.matcher()->imageAt(0);
}
// The filter input for the first of the renderer's scope keys; front() needs scopeKeys() to be
// non-empty.
std::shared_ptr<VOScopedDevelopFilterInput> scope(VODocument& d) {
    return d.renderer()->scopedFilterInputForKey(VORenderer::scopeKeys().front());
}
// One temperature per image in matcher order, so "Apply to all" shows as a change on the other
// photographs and not only on the first.
QVariantList temperatures(VODocument& d) {
    QVariantList values;
    for (const auto& image : d.matcher()->images()) values << image->colorTemperature();
    return values;
}
// Turns the rect into a string so it fits a QVariant and compares by value; for example Rect(2, 2,
// 55, 40) reads "2 2 55 40".
QString frameText(const vorla::Rect& r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.origin.x).arg(r.origin.y).arg(r.size.width).arg(r.size.height);
}
// Flattens x and y of every reference point in every stack into one list, so moving a point in any
// stack changes the list.
QVariantList pointPositions(VODocument& d) {
    QVariantList values;
    for (const auto& point : d.matcher()->referencePoints())
        for (qint32 s = 0; s < point->stackCount(); ++s) {
            const vorla::Point p = point->pointForStack(s);
            values << p.x << p.y;
        }
    return values;
}
// Null when there is no probe; each setting that dereferences it adds a probe in its prepare step
// first.
std::shared_ptr<VODevelopProbe> firstProbe(VODocument& d) {
    return d.renderer()->probes().empty() ? nullptr : d.renderer()->probes().front();
}
// Null when there is no zone; the settings that call it use addZone as their prepare step.
std::shared_ptr<VOGhostZone> firstZone(VODocument& d) {
    return d.renderer()->ghostZones().empty() ? nullptr : d.renderer()->ghostZones().front();
}
// Draws a 20 by 16 rectangle at (4, 4) as a zone. It is the change of "a zone drawn" and the
// starting state of the other two zone settings.
void addZone(VODocument& d) {
    QPainterPath path;
    path.addRect(4, 4, 20, 16);
    d.renderer()->addGhostZoneWithBezierPath(path);
}
// The labels in the order presetStackLabels() gives them, so taking or removing a snapshot changes
// the list.
QVariantList snapshotLabels(VODocument& d) {
    QVariantList labels;
    for (const QString& label : d.documentBase()->presetStackLabels()) labels << label;
    return labels;
}

// Built once as a function-local static; none of the lambdas capture anything, so one table serves
// every document both tests make.
const std::vector<StoredSetting>& storedSettings() {
    static const std::vector<StoredSetting> settings{
        // ---- each photograph ("images")
        {"VO_overridesExposure", true, [](VODocument& d) -> QVariant { return first(d)->overridesExposure(); },
         [](VODocument& d) { first(d)->setOverridesExposure(!first(d)->overridesExposure()); }},
        {"VO_overriddenExposure", true, [](VODocument& d) -> QVariant { return first(d)->overriddenExposure(); },
         [](VODocument& d) {
             // Each step reads the current value before adding 0.5, so the exposure rises by 1.5
             // over three calls, and one Undo must take all 1.5 back.
             for (int k = 1; k <= 3; ++k) first(d)->setOverriddenExposure(first(d)->overriddenExposure() + 0.5);
         }},
        {"VO_colorTemperature", true, [](VODocument& d) -> QVariant { return first(d)->colorTemperature(); },
         [](VODocument& d) {
             // Three setter calls ending at 4000 K; Undo must return to the value from before 6000
             // K, not to 6000 or 5000.
             for (double kelvin : {6000.0, 5000.0, 4000.0}) first(d)->setColorTemperature(kelvin);
         }},
        {"VO_rawBoost", true, [](VODocument& d) -> QVariant { return first(d)->rawBoost(); },
         [](VODocument& d) {
             // A burst of three values; the final 1.0 is what Redo must restore.
             for (double boost : {0.25, 0.5, 1.0}) first(d)->setRawBoost(boost);
         }},
        {"VO_rawShadowBoost", true, [](VODocument& d) -> QVariant { return first(d)->rawShadowBoost(); },
         [](VODocument& d) {
             // Two calls in a burst; one Undo must remove both.
             for (double boost : {0.25, 0.5}) first(d)->setRawShadowBoost(boost);
         }},
        {"VO_rawTint", true, [](VODocument& d) -> QVariant { return first(d)->rawTint(); },
         [](VODocument& d) {
             // Relative steps: the tint ends 0.3 above where it started.
             for (double step : {0.1, 0.2}) first(d)->setRawTint(first(d)->rawTint() + step);
         }},
        {"VO_rawSharpening", true, [](VODocument& d) -> QVariant { return first(d)->rawSharpening(); },
         [](VODocument& d) { first(d)->setRawSharpening(!first(d)->rawSharpening()); }},
        // The input filters pane's "Apply to all" and "Reset": one step each.
        {"VO_colorTemperature (Apply to all)", true, [](VODocument& d) -> QVariant { return temperatures(d); },
         [](VODocument& d) { d.matcher()->applyColorTemperatureToAll(first(d)); },
         [](VODocument& d) { first(d)->setColorTemperature(4200); }},
        {"VO_colorTemperature, VO_raw* (Reset)", true,
         [](VODocument& d) -> QVariant {
             // Gathers all five input filter values, so Reset counts as a change if any one of
             // them moves.
             const auto image = first(d);
             return QVariantList{image->colorTemperature(), image->rawBoost(), image->rawShadowBoost(),
                                 image->rawTint(), image->rawSharpening()};
         },
         [](VODocument& d) { first(d)->resetInputFilters(); },
         [](VODocument& d) {
             // Moves four of the values away from where they start, so Reset has something to take
             // back; this runs before the history is cleared, so it is not part of the step.
             const auto image = first(d);
             image->setColorTemperature(4200);
             image->setRawBoost(1.0);
             image->setRawShadowBoost(-0.5);
             image->setRawTint(image->rawTint() + 0.3);
         }},

        // ---- the renderer
        {"hasImageAlignment", false, [](VODocument& d) -> QVariant { return d.renderer()->hasImageAlignment(); },
         [](VODocument& d) { d.renderer()->setHasImageAlignment(!d.renderer()->hasImageAlignment()); }},
        {"VO_cropped", true, [](VODocument& d) -> QVariant { return d.renderer()->cropped(); },
         [](VODocument& d) { d.renderer()->setCropped(!d.renderer()->cropped()); }},
        {"VO_cropFrame", true, [](VODocument& d) -> QVariant { return frameText(d.renderer()->cropFrame()); },
         [](VODocument& d) {
             // Two frames that differ only in width; the read gives "2 2 55 40" after the burst.
             for (double side : {60.0, 55.0}) d.renderer()->setCropFrame(vorla::Rect(2, 2, side, 40));
         }},
        {"VO_usesGhostAutofix", true, [](VODocument& d) -> QVariant { return d.renderer()->usesGhostAutofix(); },
         [](VODocument& d) { d.renderer()->setUsesGhostAutofix(!d.renderer()->usesGhostAutofix()); }},
        {"VO_usesGhostZones", true, [](VODocument& d) -> QVariant { return d.renderer()->usesGhostZones(); },
         [](VODocument& d) { d.renderer()->setUsesGhostZones(!d.renderer()->usesGhostZones()); }},
        {"VO_ghostMaskSoftness", true,
         [](VODocument& d) -> QVariant { return double(d.renderer()->ghostMaskSoftness()); },
         [](VODocument& d) {
             // Float values; the read widens them to double so the QVariant comparison works on
             // one type.
             for (float softness : {0.4f, 0.3f, 0.2f}) d.renderer()->setGhostMaskSoftness(softness);
         }},
        {"VO_ghostZones (a zone drawn)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.renderer()->ghostZones().size()); }, addZone},
        {"VO_ghostZones (a zone removed)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.renderer()->ghostZones().size()); },
         [](VODocument& d) { d.renderer()->removeGhostZonesAtIndexes({0}); }, addZone},
        {"VO_ghostZones (a photograph left out of a zone)", false,
         [](VODocument& d) -> QVariant { return firstZone(d)->isImageExcluded(1); },
         [](VODocument& d) { firstZone(d)->setImageIncluded(1, firstZone(d)->isImageExcluded(1)); }, addZone},
        {"VO_configuration exposure", true, [](VODocument& d) -> QVariant { return d.renderer()->exposure(); },
         [](VODocument& d) {
             // Ends at 1.0 EV; both calls must form a single undo step.
             for (double ev : {0.5, 1.0}) d.renderer()->setExposure(ev);
         }},
        {"VO_configuration shadows", true, [](VODocument& d) -> QVariant { return d.renderer()->shadows(); },
         [](VODocument& d) { d.renderer()->setShadows(d.renderer()->shadows() + 0.25); }},
        {"VO_configuration highlights", true, [](VODocument& d) -> QVariant { return d.renderer()->highlights(); },
         [](VODocument& d) { d.renderer()->setHighlights(d.renderer()->highlights() + 0.25); }},
        {"VO_configuration tone mapping", true,
         [](VODocument& d) -> QVariant { return d.renderer()->hasToneMapping(); },
         [](VODocument& d) { d.renderer()->setHasToneMapping(!d.renderer()->hasToneMapping()); }},
        {"VO_configuration glow", true, [](VODocument& d) -> QVariant { return d.renderer()->hasGlow(); },
         [](VODocument& d) { d.renderer()->setHasGlow(!d.renderer()->hasGlow()); }},
        {"VO_configuration vignetting", true, [](VODocument& d) -> QVariant { return d.renderer()->hasVignetting(); },
         [](VODocument& d) { d.renderer()->setHasVignetting(!d.renderer()->hasVignetting()); }},
        {"VO_configuration frame", true, [](VODocument& d) -> QVariant { return d.renderer()->hasFrame(); },
         [](VODocument& d) { d.renderer()->setHasFrame(!d.renderer()->hasFrame()); }},
        {"VO_configuration scope details", true, [](VODocument& d) -> QVariant { return double(scope(d)->details()); },
         [](VODocument& d) { scope(d)->setDetails(scope(d)->details() + 0.25f); }},
        {"VO_configuration scope saturation", true,
         [](VODocument& d) -> QVariant { return double(scope(d)->saturation()); },
         [](VODocument& d) { scope(d)->setSaturation(scope(d)->saturation() + 0.25f); }},
        {"VO_configuration scope brightness", true,
         [](VODocument& d) -> QVariant { return double(scope(d)->brightness()); },
         [](VODocument& d) { scope(d)->setBrightness(scope(d)->brightness() + 0.25f); }},
        {"VO_configuration scope contrast", true,
         [](VODocument& d) -> QVariant { return double(scope(d)->contrast()); },
         [](VODocument& d) { scope(d)->setContrast(scope(d)->contrast() + 0.25f); }},
        {"VO_configuration scope hue", true, [](VODocument& d) -> QVariant { return double(scope(d)->hue()); },
         [](VODocument& d) { scope(d)->setHue(scope(d)->hue() + 0.25f); }},
        {"VO_configuration scope colour", true,
         [](VODocument& d) -> QVariant { return scope(d)->color().toQColor().name(); },
         [](VODocument& d) { scope(d)->setColor(vorla::Color::rgb(0.8, 0.2, 0.1)); }},
        {"VO_probes (a probe added)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.renderer()->probes().size()); },
         [](VODocument& d) { d.renderer()->addProbe(nullptr); }},
        {"VO_probes (a probe removed)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.renderer()->probes().size()); },
         [](VODocument& d) { d.renderer()->removeProbe(nullptr); },
         [](VODocument& d) { d.renderer()->addProbe(nullptr); }},
        {"VO_probes (a probe moved)", false,
         [](VODocument& d) -> QVariant { return firstProbe(d)->qposition(); },
         [](VODocument& d) { firstProbe(d)->setQPosition(firstProbe(d)->qposition() + QPointF(3, 2)); },
         [](VODocument& d) { d.renderer()->addProbe(nullptr); }},
        {"VO_probes (a probe's tolerances)", false,
         [](VODocument& d) -> QVariant {
             // All three tolerances in one list, so changing any of them makes the read differ.
             const auto probe = firstProbe(d);
             return QVariantList{double(probe->distanceTolerance()), double(probe->luminanceTolerance()),
                                 double(probe->colorTolerance())};
         },
         [](VODocument& d) {
             // Three setter calls on a plain edit: the test then requires the document to be
             // edited with no undo step at all.
             firstProbe(d)->setDistanceTolerance(0.5f);
             firstProbe(d)->setLuminanceTolerance(1.5f);
             firstProbe(d)->setColorTolerance(0.25f);
         },
         [](VODocument& d) { d.renderer()->addProbe(nullptr); }},

        // ---- the matcher
        {"VO_referencePoints (a point added)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.matcher()->referencePoints().size()); },
         [](VODocument& d) { d.matcher()->addReferencePoint(10, 12); }},
        {"VO_referencePoints (a point moved)", false, [](VODocument& d) -> QVariant { return pointPositions(d); },
         [](VODocument& d) {
             // Passes the pair {2, 1} with the same stack argument -1 that prepare used to save
             // the position, so the point moves relative to that saved position.
             const double by[2] = {2, 1};
             d.matcher()->referencePoints().front()->setPositionFromSaved(by, -1);
         },
         [](VODocument& d) {
             // Adds the point and saves its position, giving the change a saved position to start
             // from.
             d.matcher()->addReferencePoint(10, 12);
             d.matcher()->referencePoints().front()->savePositionInStack(-1);
         }},
        {"VO_referencePoints (a point removed)", false,
         [](VODocument& d) -> QVariant { return qulonglong(d.matcher()->referencePoints().size()); },
         [](VODocument& d) { d.matcher()->removeSelectedPoints(nullptr); },
         [](VODocument& d) {
             // Adds a point and selects it at index 0, so removeSelectedPoints has exactly one
             // point to remove.
             d.matcher()->addReferencePoint(10, 12);
             d.matcher()->setSelectedPointIndexes({0});
         }},

        // ---- the snapshots
        {"snapshots (one taken)", false, [](VODocument& d) -> QVariant { return snapshotLabels(d); },
         [](VODocument& d) { d.documentBase()->setPreset(nullptr); }},
        {"snapshots (one removed)", false, [](VODocument& d) -> QVariant { return snapshotLabels(d); },
         [](VODocument& d) { d.documentBase()->unsetPreset(nullptr); },
         [](VODocument& d) { d.documentBase()->setPreset(nullptr); }},
    };
    // A reference to the static table; it lives until the program exits.
    return settings;
}

// Fixture adding real photographs and a way to clear edits, so each setting starts from an
// unedited document with an empty history.
class StoredSettingsEdit : public DocumentModelTest {
protected:
    // Three copies of the shared RAW photograph when it is there (the RAW settings act on it), flat
    // photographs otherwise.
    VOMatcher::ImageList photographs() {
        // When the shared RAW file is missing, three flat images stand in and the VO_rawSharpening
        // entry is skipped.
        const QString raw = vorla::test::sharedDataPath(QStringLiteral("raw/RAW_KODAK_DC50.KDC"));
        if (!QFile::exists(raw)) return flats({240, 160, 80});
        VOMatcher::ImageList images;
        for (int i = 0; i < 3; ++i) {
            // m_copies keeps rising across calls, giving each copy a new file name in the shared
            // directory; QFile::copy returns false when the target already exists.
            const QString copy = dir.filePath(QStringLiteral("DC50_%1.KDC").arg(++m_copies));
            EXPECT_TRUE(QFile::copy(raw, copy));
            auto image = VOImage::imageWithChannelName(QStringLiteral("temp"), copy);
            // EXPECT rather than ASSERT: a failed load only leaves fewer images, which the tests
            // catch when they assert a count of three.
            EXPECT_TRUE(image) << copy.toStdString();
            if (image) images.push_back(image);
        }
        return images;
    }

    // A windowed document of the photographs, with its history and change count cleared.
    std::unique_ptr<VODocument> documentWithPhotographs() {
        // Adding the images is itself an edit, so it must come before forgetEdits.
        auto document = windowedDocument();
        document->matcher()->addImages(photographs());
        settle();
        // Without this every setting would start edited, and the first Undo would remove the
        // images instead of the change.
        forgetEdits(*document);
        return document;
    }

    // Counter for the copy file names; it grows across every document one test makes.
    int m_copies = 0;

    // Settles first because undo steps may only be registered once settle runs (the tests settle
    // after each change before checking the history); clearing earlier could leave a late step
    // behind.
    void forgetEdits(VODocument& document) {
        settle();
        document.undoManager()->removeAllActions();
        // Resets the change count so isDocumentEdited() is false, the state the tests assert
        // before a change.
        document.updateChangeCount(vorla::Document::ChangeKind::Cleared);
    }
};

// A fresh document per setting keeps the settings from affecting one another and keeps each
// history to the single change under test.
TEST_F(StoredSettingsEdit, EachChangeMarksTheDocumentAndUndoRestoresItInOneStep) {
    for (const StoredSetting& setting : storedSettings()) {
        SCOPED_TRACE(setting.name);
        auto document = documentWithPhotographs();
        ASSERT_EQ(document->matcher()->imageCount(), 3);
        // Only a RAW photograph has a sharpening to change (the shared one is not there).
        if (setting.name == std::string("VO_rawSharpening") && !first(*document)->isRaw()) continue;
        if (setting.prepare) {
            setting.prepare(*document);
            // Clears the prepare step's own edits so only the change is measured.
            forgetEdits(*document);
        }
        // An ASSERT here ends the whole test, not just this setting.
        ASSERT_FALSE(document->isDocumentEdited());

        const QVariant before = setting.read(*document);
        setting.change(*document);
        // Lets deferred work finish so the change's undo step and edited state exist before they
        // are checked.
        settle();
        const QVariant after = setting.read(*document);
        // Guards against a change that leaves the value as it was, which would make the Undo and
        // Redo checks pass without proving anything.
        ASSERT_NE(after, before) << "the change changes the setting";
        EXPECT_TRUE(document->isDocumentEdited()) << "the change is an edit";

        vorla::UndoManager* undo = document->undoManager();
        if (!setting.undoable) {
            EXPECT_FALSE(undo->canUndo()) << "a plain edit, no undo step";
            continue;
        }
        // ADD_FAILURE with continue, rather than ASSERT, so the other settings are still checked.
        if (!undo->canUndo()) {
            ADD_FAILURE() << "no undo step";
            continue;
        }
        undo->undo();
        settle();
        EXPECT_EQ(setting.read(*document), before) << "Undo gives back the value from before the change";
        // The history was empty before the change, so no further undo step means the whole burst
        // was registered as one.
        EXPECT_FALSE(undo->canUndo()) << "the change was one step";
        // Undo brings the change count back to the cleared state.
        EXPECT_FALSE(document->isDocumentEdited()) << "undone, the document is as it was";
        if (!undo->canRedo()) {
            ADD_FAILURE() << "no redo step";
            continue;
        }
        undo->redo();
        settle();
        EXPECT_EQ(setting.read(*document), after) << "Redo gives the change back";
        EXPECT_TRUE(document->isDocumentEdited());
    }
}

// A package holding every setting changed opens as it was saved: nothing edited, nothing to undo.
TEST_F(StoredSettingsEdit, OpeningAPackageOfChangedSettingsIsNoEdit) {
    // A single document takes every change in table order, so later entries find the zones, probes
    // and points left by earlier ones.
    auto document = documentWithPhotographs();
    ASSERT_EQ(document->matcher()->imageCount(), 3);
    for (const StoredSetting& setting : storedSettings()) {
        // The removals keep their object for the saved package; the probes made are the three a
        // document holds at most.
        const QString name = QString::fromLatin1(setting.name);
        if (name.contains(QStringLiteral("a probe added"))) continue;
        if (setting.prepare) setting.prepare(*document);
        // The four removal entries run only their prepare step, so the zone, probe, point and
        // snapshot they would remove stay in the package.
        if (!name.contains(QStringLiteral("removed"))) setting.change(*document);
    }
    settle();
    const QString package = dir.filePath(QStringLiteral("settings.vorladoc"));
    QString error;
    // The error string is printed if the save fails.
    ASSERT_TRUE(document->saveAs(QUrl::fromLocalFile(package), &error)) << error.toStdString();

    auto reopened = windowedDocument();
    bool loaded = false;
    // Connected before loading so the signal cannot fire before it is watched.
    QObject::connect(reopened.get(), &VODocument::documentImagesDidLoad, [&loaded] { loaded = true; });
    ASSERT_TRUE(reopened->loadFromURL(QUrl::fromLocalFile(package), VODocument::documentTypeName(), &error))
        << error.toStdString();
    // Images load after loadFromURL returns; spinUntil runs the event loop until the signal has
    // come.
    ASSERT_TRUE(vorla::test::spinUntil([&] { return loaded; }));
    settle();
    ASSERT_EQ(reopened->matcher()->imageCount(), 3);
    for (const StoredSetting& setting : storedSettings()) {
        SCOPED_TRACE(setting.name);
        // Reads from both documents rather than from stored numbers, so each read must find its
        // object (first image, probe, zone) in both.
        EXPECT_EQ(setting.read(*reopened), setting.read(*document)) << "the setting as it was saved";
    }
    EXPECT_FALSE(reopened->isDocumentEdited());
    // Loading must register no undo step and must leave the change count unedited.
    EXPECT_FALSE(reopened->undoManager()->canUndo());
}

} // namespace
