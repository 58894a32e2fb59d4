#pragma once
// Bindings between controls (or any object) and model properties.
//
// A binding is registered under (object, binding name) and records the observed object (held
// weakly: a binding never keeps its model alive), the key path on it, and its options: a value
// transformer given directly (option "NSValueTransformer") or by its registered name (option
// "NSValueTransformerName"), plus any other options the binding's user reads. Readers ask
// infoForBinding for the record, or infoDictionaryForBinding for the same information shaped
// as a dictionary with the keys "NSObservedObject", "NSObservedKeyPath" and "NSOptions".
//
// A binding may be given an apply closure: it is then called with the model's value, forward
// transformed, at once and whenever the value at the key path changes (KeyValueObserving). The
// control writes back through propagateValue, which applies the reverse transformation when the
// transformer allows it and sets the value at the key path of the observed object.
//
// Objects are identified by their address. A QObject's bindings are removed when it is
// destroyed; other objects call unbindAll(this) from their destructor. The registry may be used
// from any thread; apply closures run as KeyValueObserving handlers do (on the thread that
// reports the change) and are called with no lock of the registry held.
//
// Markers. A key path that passes through a selection (a controller's "selection" object) may
// have no single value to give: nothing is selected, the key does not apply to what is selected,
// or the selected objects disagree. It then answers a marker value (markerValue()) instead of a
// value; a marker met at any link of the path is the answer for the whole path. boundValue and
// apply closures hand markers on untransformed, so a control can show a placeholder; a
// propagateValue of a marker writes nothing (Propagation::MarkerNotWritten). A binding that
// lets the user edit several values at once carries the option
// "NSAllowsEditingMultipleValuesSelection" = true (allowsEditingMultipleValues()).

#include "platform/core/KeyValueObserving.h"
#include "platform/core/ValueTransformer.h"

#include <QMetaType>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace vorla {

// Keys of the binding information and of its options.
inline const QString BindingObservedObjectKey = QStringLiteral("NSObservedObject");
inline const QString BindingObservedKeyPathKey = QStringLiteral("NSObservedKeyPath");
inline const QString BindingOptionsKey = QStringLiteral("NSOptions");
inline const QString BindingValueTransformerOption = QStringLiteral("NSValueTransformer");
inline const QString BindingValueTransformerNameOption = QStringLiteral("NSValueTransformerName");
inline const QString BindingAllowsEditingMultipleValuesOption =
    QStringLiteral("NSAllowsEditingMultipleValuesSelection");

// The three markers a key path may answer instead of a value (see above).
enum class BindingMarker { NoSelection, NotApplicable, MultipleValues };

// A marker as a value (the QVariant type of markers).
struct BindingMarkerValue {
    BindingMarker marker = BindingMarker::NoSelection;
    friend bool operator==(const BindingMarkerValue& a, const BindingMarkerValue& b) { return a.marker == b.marker; }
};

struct BindingInfo {
    QPointer<QObject> observedObject; // null once the model has gone away
    QString observedKeyPath;
    std::shared_ptr<ValueTransformer> valueTransformer; // option "NSValueTransformer"
    QString valueTransformerName;                       // option "NSValueTransformerName"
    QVariantMap options;                                // every option, the two above included

    // The transformer the binding uses: the one given, else the one registered under the name
    // (looked up now); nullptr when there is none.
    std::shared_ptr<ValueTransformer> transformer() const;
    // {"NSObservedObject": QObject* (absent once gone), "NSObservedKeyPath": text,
    //  "NSOptions": the options}.
    QVariantMap toDictionary() const;
};

class BindingRegistry {
public:
    using Apply = std::function<void(const QVariant& value)>;

    // Binds object's binding to keyPath of observable, replacing an earlier binding of that
    // name. options may hold "NSValueTransformer" (a QVariant of
    // std::shared_ptr<vorla::ValueTransformer>) and "NSValueTransformerName" (text); the
    // overload with a transformer stores it under "NSValueTransformer". Raises an
    // invalid-argument exception for a null object or an empty binding name. A null observable
    // or an empty key path is recorded as it is (readers report the missing piece).
    static void bind(const void* object, const QString& binding, QObject* observable, const QString& keyPath,
                     const QVariantMap& options = {}, Apply apply = {});
    static void bind(QObject* object, const QString& binding, QObject* observable, const QString& keyPath,
                     const QVariantMap& options = {}, Apply apply = {});
    static void bind(QObject* object, const QString& binding, QObject* observable, const QString& keyPath,
                     std::shared_ptr<ValueTransformer> transformer, Apply apply = {});

    static void unbind(const void* object, const QString& binding);
    static void unbindAll(const void* object);

    // The record of the binding, or nullopt when object has no binding of that name.
    static std::optional<BindingInfo> infoForBinding(const void* object, const QString& binding);
    // The record as a dictionary; empty when there is no such binding.
    static QVariantMap infoDictionaryForBinding(const void* object, const QString& binding);
    // The names of object's bindings, sorted.
    static QStringList bindings(const void* object);

    // The value at the key path of the observed object, forward transformed; invalid when the
    // binding, the observed object or the key path is missing; a marker (untransformed) when a
    // link of the path answers one.
    static QVariant boundValue(const void* object, const QString& binding);

    // Markers (see above).
    static QVariant markerValue(BindingMarker marker);
    static bool isMarker(const QVariant& value);
    // The marker value holds; nullopt for any other value.
    static std::optional<BindingMarker> marker(const QVariant& value);
    // Walks keyPath from object like KeyValueObserving::valueForKeyPath, stopping at the first
    // link whose value is a marker and answering that marker.
    static QVariant valueForKeyPath(const QObject* object, const QString& keyPath);
    // Whether the binding carries "NSAllowsEditingMultipleValuesSelection" = true.
    static bool allowsEditingMultipleValues(const void* object, const QString& binding);

    enum class Propagation {
        Written,           // set at the key path of the observed object
        NoBinding,         // object has no binding of that name: nothing done
        NoObservedObject,  // the observed object is missing (or gone): nothing written
        NoObservedKeyPath, // the key path is empty: nothing written
        WriteFailed,       // the observed object refused the value (read-only, wrong type, broken path)
        MarkerNotWritten,  // the value was a marker: nothing written
    };
    struct PropagationResult {
        Propagation status = Propagation::NoBinding;
        // A transformer was present but does not reverse: the value went on unchanged.
        bool transformerNotReversible = false;
        QVariant writtenValue; // the value handed to the model (after the reverse transformation)
    };
    // Writes a control's value back to the model through the binding.
    static PropagationResult propagateValue(const void* object, const QString& binding,
                                            const QVariant& value);
};

} // namespace vorla

Q_DECLARE_METATYPE(std::shared_ptr<vorla::ValueTransformer>)
Q_DECLARE_METATYPE(vorla::BindingMarkerValue)
