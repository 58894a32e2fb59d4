// Markers of bindings: a key path through a selection answers "no selection", "not applicable"
// or "multiple values" instead of a value; bindings hand markers on untransformed and never
// write one back.

#include "platform/core/BindingRegistry.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QVariant>

#include <memory>

using namespace vorla;

namespace {

// A model whose exposure starts at 1.5, so the Doubler binding shows 3.0 when the item is
// selected. The setter returns early on an equal value, so exposureChanged fires only on a real
// change.
class Item : public QObject {
    Q_OBJECT
    Q_PROPERTY(double exposure READ exposure WRITE setExposure NOTIFY exposureChanged)
public:
    double exposure() const { return m_exposure; }
    void setExposure(double v) {
        if (v == m_exposure) return;
        m_exposure = v;
        emit exposureChanged();
    }
signals:
    void exposureChanged();

private:
    double m_exposure = 1.5;
};

// What a controller of several selected items answers for one key.
class Summary : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant exposure READ exposure WRITE setExposure NOTIFY exposureChanged)
public:
    // Starts out holding a marker value, so a key path that reaches its exposure gives that marker
    // instead of a number. The writes counter counts every setExposure call, which lets the
    // write-back test prove that no marker reached it.
    explicit Summary(BindingMarker marker) : m_value(BindingRegistry::markerValue(marker)) {}
    QVariant exposure() const { return m_value; }
    void setExposure(const QVariant& v) {
        m_value = v;
        ++writes;
        emit exposureChanged();
    }
    int writes = 0;
signals:
    void exposureChanged();

private:
    QVariant m_value;
};

// The selection starts as the NoSelection marker. It can later hold an object or another marker,
// and each select emits selectionChanged, so a binding on "selection.exposure" reads its value
// again.
class SelectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant selection READ selection NOTIFY selectionChanged)
public:
    QVariant selection() const { return m_selection; }
    void select(QObject* object) { set(QVariant::fromValue(object)); }
    void select(BindingMarker marker) { set(BindingRegistry::markerValue(marker)); }
signals:
    void selectionChanged();

private:
    void set(const QVariant& v) {
        m_selection = v;
        emit selectionChanged();
    }
    // This initial marker is why the first value applied at bind time is NoSelection.
    QVariant m_selection = BindingRegistry::markerValue(BindingMarker::NoSelection);
};

// Forward it doubles: 1.5 gives 3.0 and 2.0 gives 4.0. In reverse it halves, so 8.0 gives 4.0. In
// reverse a string becomes the NotApplicable marker, so propagating "n/a" produces a marker that
// the registry then refuses to write.
class Doubler : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override { return value.toDouble() * 2; }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override {
        // A text the control cannot read back becomes "not applicable".
        if (value.metaType().id() == QMetaType::QString) return BindingRegistry::markerValue(BindingMarker::NotApplicable);
        return value.toDouble() / 2;
    }
};

// Extracts the marker carried by a value, so that EXPECT_EQ can compare a bound value directly
// with a BindingMarker.
std::optional<BindingMarker> markerOf(const QVariant& v) { return BindingRegistry::marker(v); }

} // namespace

TEST(BindingMarkers, KeyPathsThroughASelectionAnswerMarkersUntransformed) {
    // A null value and 0 are not markers, and two different markers have different values, so
    // ordinary data is never read as a marker.
    EXPECT_FALSE(BindingRegistry::isMarker(QVariant()));
    EXPECT_FALSE(BindingRegistry::isMarker(0));
    EXPECT_NE(BindingRegistry::markerValue(BindingMarker::NoSelection),
              BindingRegistry::markerValue(BindingMarker::MultipleValues));

    SelectionModel model;
    Item item;
    Summary mixed(BindingMarker::MultipleValues);
    Summary unfit(BindingMarker::NotApplicable);
    QObject control;
    std::vector<QVariant> applied;
    // Binding applies the current value at once, so applied[0] is the initial NoSelection marker
    // before any select call.
    BindingRegistry::bind(&control, "value", &model, "selection.exposure", std::make_shared<Doubler>(),
                          [&](const QVariant& v) { applied.push_back(v); });

    EXPECT_EQ(markerOf(BindingRegistry::boundValue(&control, "value")), BindingMarker::NoSelection);
    model.select(&item);
    EXPECT_EQ(BindingRegistry::boundValue(&control, "value"), 3.0);
    model.select(&mixed);
    EXPECT_EQ(markerOf(BindingRegistry::boundValue(&control, "value")), BindingMarker::MultipleValues);
    model.select(&unfit);
    EXPECT_EQ(markerOf(BindingRegistry::boundValue(&control, "value")), BindingMarker::NotApplicable);
    model.select(BindingMarker::NoSelection);
    // The item is not selected at this point, so changing its exposure applies nothing. That is
    // why six values are applied and not seven.
    item.setExposure(2.0);
    model.select(&item);

    // Trace: bind gives NoSelection, the item gives 1.5*2 = 3.0, and mixed and unfit pass their
    // markers on untransformed. Selecting NoSelection gives that marker, and selecting the item
    // again gives 2.0*2 = 4.0.
    ASSERT_EQ(applied.size(), 6u);
    EXPECT_EQ(markerOf(applied[0]), BindingMarker::NoSelection);
    EXPECT_EQ(applied[1], 3.0);
    EXPECT_EQ(markerOf(applied[2]), BindingMarker::MultipleValues);
    EXPECT_EQ(markerOf(applied[3]), BindingMarker::NotApplicable);
    EXPECT_EQ(markerOf(applied[4]), BindingMarker::NoSelection);
    EXPECT_EQ(applied[5], 4.0);
    // Reading the key on a marker-holding object directly also yields the marker.
    EXPECT_EQ(markerOf(BindingRegistry::valueForKeyPath(&mixed, "exposure")), BindingMarker::MultipleValues);
}

TEST(BindingMarkers, AMarkerIsNeverWrittenBack) {
    SelectionModel model;
    Summary mixed(BindingMarker::MultipleValues);
    model.select(&mixed);
    QObject control;
    // No apply closure is given here, so only write-back is exercised.
    BindingRegistry::bind(&control, "value", &model, "selection.exposure", std::make_shared<Doubler>());

    // Each marker sent straight from the control is refused before any write.
    for (auto marker : {BindingMarker::NoSelection, BindingMarker::NotApplicable, BindingMarker::MultipleValues}) {
        const auto result = BindingRegistry::propagateValue(&control, "value", BindingRegistry::markerValue(marker));
        EXPECT_EQ(result.status, BindingRegistry::Propagation::MarkerNotWritten);
    }
    // A reverse transformation that gives a marker writes nothing either.
    EXPECT_EQ(BindingRegistry::propagateValue(&control, "value", QStringLiteral("n/a")).status,
              BindingRegistry::Propagation::MarkerNotWritten);
    // Zero writes shows that neither the direct markers nor the marker made by the reverse
    // transformation reached setExposure.
    EXPECT_EQ(mixed.writes, 0);

    // An ordinary value edits all the selected items at once.
    EXPECT_EQ(BindingRegistry::propagateValue(&control, "value", 8.0).status, BindingRegistry::Propagation::Written);
    EXPECT_EQ(mixed.exposure(), 4.0);

    // The option is off by default. Binding the same name again replaces the binding (and drops
    // the Doubler), and the option given with the new binding then reads true.
    EXPECT_FALSE(BindingRegistry::allowsEditingMultipleValues(&control, "value"));
    BindingRegistry::bind(&control, "value", &model, "selection.exposure",
                          QVariantMap{{BindingAllowsEditingMultipleValuesOption, true}});
    EXPECT_TRUE(BindingRegistry::allowsEditingMultipleValues(&control, "value"));
}

#include "BindingMarkersTest.moc"
