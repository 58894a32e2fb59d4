#pragma once
// The curve editor: an editable primary channel and any number of secondary channels plotted as
// curves on a time-by-value plane, with an optional grid and legends, the key points of a
// key-framed primary channel, a time cursor, a selection rectangle and a coordinates label.
//
// All geometry is y-up (larger values higher), as the free functions below compute it; the
// widget turns it into Qt's y-down once, in the painter transform and at each pointer event.
// The bounds origin never moves: scrolling and zooming change only the displayed ranges, so the
// left and bottom edges are 0.
//
// Interaction: four tool modes (select, add, scroll/zoom, time cursor). A press runs one
// tracking gesture (press, drags, release) on Qt's implicit mouse grab; key events are ignored
// while a gesture is tracked. Every drag step is measured from the press. A key drag is one undo
// step of the channel (startManipulating / stopManipulating).
//
// Guards for degenerate input: a range that is empty or not finite draws no grid and no curve;
// grid loops run by integer index and stop at JXChannelViewMaximumGridLines lines; a view of
// zero width or height ignores presses.
//
// Main thread only.

#include "JXKeyFramedChannel.h"

#include "platform/core/KeyValueObserving.h"
#include "platform/core/NotificationCenter.h"

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPainter;

// The three global names (each holds its own name).
extern const QString JXChannelKeySelectionChangedNotification;
extern const QString JXChannelCurrentTimeChangedNotification;
extern const QString JXKeyframedChannelPBoardType;

// ---- Pure geometry --------------------------------------------------------------------------

// (x - sourceMinimum) * (targetSpan / sourceSpan) + targetMinimum, in floats.
float JXChannelViewLinearMap(float x, float sourceMinimum, float sourceSpan, float targetMinimum, float targetSpan);

// The grid step for about `wanted` steps across [minimum, maximum]. Modes: 0 and above 3 give 1,
// 1 the power of ten p, 2 the closer of p and p/2, 3 the closest of p, p/2 and p/5 (a tie goes
// to the smaller step). An empty or non-finite range, or a count of 0 (taken as 1), still gives
// a finite positive step.
float JXChannelViewGridStep(int mode, unsigned wanted, float minimum, float maximum);

// ceil(a / b) * b in floats.
float JXChannelViewCeilToStep(float a, float b);

// The wanted count for a grid resolution r: r * 40 + 1, truncated; held within [1, 1000000]
// (NaN gives 1).
unsigned JXChannelViewWantedCountForResolution(float resolution);

// Every how many automatic grid lines one is labelled: the integer part of (max - min)/step/5,
// at least 1 (fewer than five steps across would otherwise make it 0).
qint64 JXChannelViewLabelInterval(float minimum, float maximum, float step);

constexpr int JXChannelViewMaximumGridLines = 10000;

struct JXChannelViewGridLine {
    double value = 0.0; // time or value of the line
    bool labelled = false; // automatic grid: drawn heavier and with a legend
    bool major = true;     // fixed grid: a whole step (else a subdivision)
};

// The lines of the automatic grid across [minimum, maximum) with the step, first at
// ceil-to-step of the minimum; labelled every JXChannelViewLabelInterval lines, counted from
// the line index t/step. With skipFirstLabel the first line is never labelled. None when the
// range or the step is empty or not finite, or the step is below the float resolution of the
// range; at most JXChannelViewMaximumGridLines.
std::vector<JXChannelViewGridLine> JXChannelViewAutomaticGridLines(float minimum, float maximum, float step,
                                                                   bool skipFirstLabel);

// The lines of the fixed grid: indices from int(floor(min/step)*sub) to int(ceil(max/step)*sub)
// (the last one included when includeLast, and then standing for gridMax), each at
// index * (step/sub), skipped outside [gridMin, gridMax]; major on multiples of sub (sub 0 and
// 1 both mean no subdivision) and for the last. At most JXChannelViewMaximumGridLines.
std::vector<JXChannelViewGridLine> JXChannelViewFixedGridLines(float minimum, float maximum, float step,
                                                               unsigned subCount, float gridMin, float gridMax,
                                                               bool includeLast);

// Whether a value range holds 0 (the zero line is drawn).
bool JXChannelViewShowsZeroLine(float vMin, float vMax);

// Where the coordinates label of size `label` stands for the point image `point` in bounds of
// size `bounds`: 16 right of and 16 + height below the point, raised to at least 2, then lowered
// to at most bounds - label on each axis (y-up).
QPointF JXChannelViewLabelOrigin(QPointF point, QSizeF label, QSizeF bounds);

// The sample count of the curve rule for a bounds width: the width / 2, truncated, at least 1
// (so a view narrower than 2 points still samples both ends).
unsigned JXChannelViewCurveSegments(double width);

// ---- Key cells ------------------------------------------------------------------------------

// One key point as the curve editor draws it: a small square filled in the interior colour (the
// selected-interior colour when selected) and framed in the border colour at width 0.5. The
// three colours are class-wide; the curve editor sets them before every draw.
class JXKeyCell {
public:
    JXKeyCell();

    JXTime time() const { return m_time; }
    void setTime(const JXTime& time) { m_time = time; }
    float value() const { return m_value; }
    void setValue(float value) { m_value = value; }
    QRectF controlPointFrame() const { return m_frame; }
    void setControlPointFrame(const QRectF& frame) { m_frame = frame; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    void drawWithFrame(QPainter& painter, const QRectF& frame) const;

    static QColor borderColor();
    static QColor interiorColor();
    static QColor selectedInteriorColor();
    static void setBorderColor(const QColor& color);
    static void setInteriorColor(const QColor& color);
    static void setSelectedInteriorColor(const QColor& color);

private:
    JXTime m_time;
    float m_value = 0.0f;
    QRectF m_frame;
    bool m_selected = false;
};

// ---- The view -------------------------------------------------------------------------------

class JXChannelView;

// What a curve editor asks of its delegate; every method is optional (the defaults answer
// nothing).
class JXChannelViewDelegate {
public:
    virtual ~JXChannelViewDelegate() = default;
    virtual std::optional<QColor> colorForChannel(const JXChannel& /*channel*/) { return std::nullopt; }
    // Both must answer for the coordinates label to use them.
    virtual std::optional<QString> timeStringForTime(float /*seconds*/) { return std::nullopt; }
    virtual std::optional<QString> valueStringForValue(float /*value*/) { return std::nullopt; }
    // Named JXChannelKeySelectionChangedNotification, object the view; never posted.
    virtual void selectionDidChange(const vorla::Notification& /*notification*/) {}
    virtual void keyAction(JXKeyCell* /*cell*/) {}
};

enum JXChannelViewMode : int {
    JXChannelViewModeSelect = 0,
    JXChannelViewModeAdd = 1,
    JXChannelViewModeScroll = 2,
    JXChannelViewModeTimeCursor = 3,
};

enum JXChannelScrollMode : int {
    JXChannelScrollModeBoth = 0,
    JXChannelScrollModeTime = 1,
    JXChannelScrollModeValue = 2,
};

// The actions a menu item or button may send to the view (validateUserInterfaceItem).
enum class JXChannelViewAction {
    Copy,
    Paste,
    RemoveSelectedKeys,
    AddKeyAtCurrentTime,
    FitChannel,
    ChangeSnap,
    DeleteKeyForTime,
    Other,
};

class JXChannelView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(float tStep READ tStep WRITE setTStep NOTIFY gridSettingsChanged)
    Q_PROPERTY(float vStep READ vStep WRITE setVStep NOTIFY gridSettingsChanged)
    Q_PROPERTY(unsigned tSubCount READ tSubCount WRITE setTSubCount NOTIFY gridSettingsChanged)
    Q_PROPERTY(unsigned vSubCount READ vSubCount WRITE setVSubCount NOTIFY gridSettingsChanged)
    Q_PROPERTY(int gridMode READ gridMode WRITE setGridMode NOTIFY gridSettingsChanged)
public:
    explicit JXChannelView(QWidget* parent = nullptr);
    ~JXChannelView() override;

    // Editing mode 0, and the cursor images ("arrow_add" and "hand" of the main bundle, else of
    // "JXBaseResources").
    void awakeFromNib();

    // Ranges.
    float tMin() const { return m_tMin; }
    float tMax() const { return m_tMax; }
    float vMin() const { return m_vMin; }
    float vMax() const { return m_vMax; }
    _JXRect displayedBounds() const;
    void setDisplayedBounds(const _JXRect& bounds);
    // Seconds at a distance x from the left edge, and back.
    double timeFromCoord(double x) const;
    double coordFromTime(double seconds) const;
    // Acts on a key-framed primary channel only: its bounding rectangle with 10 % margins.
    void fitChannel();

    float currentTime() const { return m_currentTime; }
    // Redraws only on a change (a NaN on either side counts as one).
    void setCurrentTime(float seconds);

    // Grid settings.
    int gridMode() const { return m_gridMode; }
    void setGridMode(int mode);
    int stepMode() const { return m_stepMode; }
    unsigned xGridWanted() const { return m_xGridWanted; }
    unsigned yGridWanted() const { return m_yGridWanted; }
    void setXGridCount(int count);
    void setYGridCount(int count);
    void setXGridResolution(float resolution);
    void setYGridResolution(float resolution);
    void setGridResolution(float resolution);
    float tStep() const { return m_tStep; }
    void setTStep(float step);
    float vStep() const { return m_vStep; }
    void setVStep(float step);
    unsigned tSubCount() const { return m_tSubCount; }
    void setTSubCount(unsigned count);
    unsigned vSubCount() const { return m_vSubCount; }
    void setVSubCount(unsigned count);
    float gridLineWidth() const { return m_gridLineWidth; }
    void setGridLineWidth(float width) { m_gridLineWidth = width; }
    float tGridMin() const { return m_tGridMin; }
    void setTGridMin(float v) { m_tGridMin = v; }
    float tGridMax() const { return m_tGridMax; }
    void setTGridMax(float v) { m_tGridMax = v; }
    float vGridMin() const { return m_vGridMin; }
    void setVGridMin(float v) { m_vGridMin = v; }
    float vGridMax() const { return m_vGridMax; }
    void setVGridMax(float v) { m_vGridMax = v; }

    // Stored without redrawing.
    bool showsGrid() const { return m_showsGrid; }
    void setShowsGrid(bool shows) { m_showsGrid = shows; }
    bool showsLegend() const { return m_showsLegend; }
    void setShowsLegend(bool shows) { m_showsLegend = shows; }
    bool showsTwoLevelGrid() const { return m_showsTwoLevelGrid; }
    void setShowsTwoLevelGrid(bool shows) { m_showsTwoLevelGrid = shows; }
    bool showsPointCoordinates() const { return m_showPointCoords; }
    void setShowsPointCoordinates(bool shows) { m_showPointCoords = shows; }
    bool showsTransientPointCoordinates() const { return m_showTransient; }
    void setShowsTransientPointCoordinates(bool shows) { m_showTransient = shows; }
    void setPointTime(float seconds, float value);
    float pointTime() const { return m_spTime; }
    float pointValue() const { return m_spValue; }
    QColor backgroundColor() const { return m_backgroundColor; }
    void setBackgroundColor(const QColor& color);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color) { m_gridColor = color; }
    QColor subGridColor() const { return m_subGridColor; }
    void setSubGridColor(const QColor& color) { m_subGridColor = color; }
    QColor primaryColor() const { return m_primaryColor; }
    void setPrimaryColor(const QColor& color) { m_primaryColor = color; }
    QColor secondaryColor() const { return m_secondaryColor; }
    void setSecondaryColor(const QColor& color) { m_secondaryColor = color; }
    bool forcesChannelColor() const { return m_forcesChannelColor; }
    void setForcesChannelColor(bool forces) { m_forcesChannelColor = forces; }
    bool drawsBorders() const { return m_drawsBorders; }
    void setDrawsBorders(bool draws) { m_drawsBorders = draws; }
    bool liveUpdate() const { return m_liveUpdate; }
    void setLiveUpdate(bool live) { m_liveUpdate = live; }
    bool isSelecting() const { return m_selecting; }
    // The rubber band in y-up view coordinates (size may be negative).
    QRectF selectionRect() const { return m_selectionRect; }

    // Secondary channels (none of these redraws).
    void addSecondaryChannel(const JXChannelPtr& channel);
    void removeSecondaryChannel(const JXChannelPtr& channel);
    void removeAllSecondaryChannels() { m_secondaryChannels.clear(); }
    bool isSecondaryChannel(const JXChannelPtr& channel) const;
    const std::vector<JXChannelPtr>& secondaryChannels() const { return m_secondaryChannels; }

    std::shared_ptr<JXChannelViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<JXChannelViewDelegate>& delegate) { m_delegate = delegate; }

    JXChannelPtr primaryChannel() const { return m_primaryChannel; }
    // Observes the new channel's "valid"; always resets the selection, tells the delegate and
    // redraws.
    void setPrimaryChannel(const JXChannelPtr& channel);
    const std::vector<JXTimePtr>& selectedKeys() const { return m_selectedKeys; }
    // The cells of the last draw.
    const std::vector<std::unique_ptr<JXKeyCell>>& keyCells() const { return m_keyCells; }

    // Interaction settings.
    int editingMode() const { return m_channelViewMode; }
    void setEditingMode(int mode);
    int scrollMode() const { return m_scrollMode; }
    void setScrollMode(int mode) { m_scrollMode = mode; }
    bool snaps() const { return m_snaps; }
    void setSnaps(bool snaps) { m_snaps = snaps; }
    unsigned snapSubdivs() const { return m_snapSubdivs; }
    void setSnapSubdivs(unsigned subdivs) { m_snapSubdivs = subdivs; }
    bool clampsValues() const { return m_clampsValues; }
    void setClampsValues(bool clamps) { m_clampsValues = clamps; }
    QImage addImage() const { return m_addImage; }
    QImage handImage() const { return m_handImage; }

    // Hit tests and key creation, y-up view coordinates.
    JXKeyCell* findKeyCellForMouseLocation(QPointF point) const;
    JXTimePtr createKeyForMouseLocation(QPointF point);

    // Actions.
    void copy();
    void paste();
    void removeSelectedKeys();
    void addKeyAtCurrentTime();
    void changeSnap(int senderState) { m_snaps = senderState == 1; }
    void deleteKeyForTime(const JXTime& time);
    bool validateUserInterfaceItem(JXChannelViewAction action) const;
    static bool pasteboardHasKeyframedChannel();

    // Bindings "channel" and "currentTime" on a QObject model.
    static QStringList exposedBindings();
    void bind(const QString& binding, QObject* observable, const QString& keyPath);
    void unbind(const QString& binding);

    // Draws the whole view into a painter whose device is at least the widget's size.
    void drawContents(QPainter& painter);

signals:
    void gridSettingsChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    enum class Gesture { None, TimeCursor, Scroll, Zoom, RubberBand, KeyDrag };
    struct KeyDrag {
        std::vector<JXTimePtr> previousKeys;
        std::vector<JXTimePtr> baseKeys;
        std::vector<float> baseValues;
        std::vector<QByteArray> baseHermite;
        float lower = 0.0f;
        float upper = 0.0f;
        float tSnap = 1.0f;
        float vSnap = 1.0f;
    };

    std::shared_ptr<JXKeyFramedChannel> keyFramedPrimary() const;
    QPointF yUpPoint(QPointF widgetPoint) const;
    float valueY(float value) const;
    void drawGrid(QPainter& painter);
    void drawCurve(QPainter& painter, const JXChannel& channel);
    void drawKeys(QPainter& painter);
    void drawPointCoordinates(QPainter& painter);
    void drawTextAt(QPainter& painter, const QString& text, QPointF yUpOrigin, const QFont& font, const QColor& color);
    void tellSelectionChanged();
    void updateCursorShape();
    void startKeyDrag();
    // Ends a key drag in progress: the channel stops manipulating (one undo step).
    void endKeyDrag();
    void dragKeys(QPointF point);
    void dragRubberBand(QPointF point);
    void dragScroll(QPointF point);
    void dragZoom(QPointF point);
    void dragTimeCursor(QPointF point);
    void applyBinding(const QString& binding, const QVariant& value);

    // Ranges and bounds.
    float m_tMin = 0.0f, m_tMax = 10.0f, m_vMin = -2.0f, m_vMax = 2.0f;
    float m_tMinAnchor = 0.0f, m_tMaxAnchor = 0.0f, m_vMinAnchor = 0.0f, m_vMaxAnchor = 0.0f;
    float m_xMin = 0.0f, m_xMax = 0.0f, m_yMin = 0.0f, m_yMax = 0.0f;

    JXChannelPtr m_primaryChannel;
    vorla::KeyValueObservationToken m_validObservation;
    std::vector<JXChannelPtr> m_secondaryChannels;
    std::vector<std::unique_ptr<JXKeyCell>> m_keyCells;
    std::vector<JXTimePtr> m_selectedKeys;
    float m_currentTime = 0.0f;

    int m_gridMode = 0;
    int m_stepMode = 3;
    unsigned m_xGridWanted = 42, m_yGridWanted = 21;
    float m_gridLineWidth = 1.0f;
    float m_tStep = 0.5f, m_vStep = 0.5f;
    unsigned m_tSubCount = 0, m_vSubCount = 0;
    float m_tGridMin, m_tGridMax, m_vGridMin, m_vGridMax;
    bool m_showsGrid = false, m_showsLegend = false, m_showsTwoLevelGrid = true;
    QColor m_backgroundColor, m_gridColor, m_subGridColor, m_primaryColor, m_secondaryColor;
    bool m_forcesChannelColor = false, m_drawsBorders = false, m_liveUpdate = false;
    bool m_selecting = false;
    QRectF m_selectionRect;
    bool m_showPointCoords = false, m_showTransient = false;
    float m_spTime = 0.0f, m_spValue = 0.0f;
    QImage m_addImage, m_handImage;
    std::weak_ptr<JXChannelViewDelegate> m_delegate;

    int m_channelViewMode = 0;
    int m_scrollMode = 0;
    bool m_snaps = false;
    unsigned m_snapSubdivs = 2;
    bool m_clampsValues = false;

    Gesture m_gesture = Gesture::None;
    QPointF m_pressPoint;
    bool m_pressShift = false;
    std::vector<JXTimePtr> m_bandBaseSelection;
    KeyDrag m_keyDrag;

    QStringList m_boundNames;
};
