/*
 * Builds and runs a tool panel for editing channels. It has an outline of the elements taken from
 * m_channelsController, shown through JXChannelTreeModel, a JXChannelView curve editor, and a
 * stacked page of options for the kind of channel. Selecting a row sets m_channelBeingEdited.
 * channelChanged then updates the options page, the view's primary channel and the enabled
 * buttons, and each control writes back to that channel and redraws the view. A change of kind and
 * a paste both swap the channel through its owner. The panel is built on the first
 * showChannelEditor, and the refresh methods return early until it exists.
 */
#include "JXChannelEditorController.h"

#include "JXAlertPresenter.h"
#include "JXAlgebricChannel.h"
#include "JXConstantChannel.h"
#include "JXDebug.h"
#include "JXDndArrayController.h"
#include "JXKeyFramedChannel.h"
#include "NSBundle+QuorBase.h"
#include "NSString+QuorBase.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

QString localized(const char* key) {
    // Looks the key up in the named resource bundle's translation table, with English as the
    // development language.
    return jx_localizedStringFrom(QString::fromLatin1(key), jx_bundleNamed(QStringLiteral("JXBaseResources")),
                                  QStringLiteral("translate"), QStringLiteral("en"));
}

QSlider* hermiteSlider(QWidget* parent, const char* name) {
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setObjectName(QLatin1String(name));
    // The range is symmetric, so a slider value v stands for v / hermiteSliderScale, from -1 to 1.
    slider->setRange(-JXChannelEditorController::hermiteSliderScale, JXChannelEditorController::hermiteSliderScale);
    return slider;
}

_RLHermiteParam paramFromBlock(const QByteArray& block) {
    _RLHermiteParam parameters;
    // Copies only when the byte count matches the struct exactly, so a short or stale block is
    // never read past its end.
    if (block.size() == qsizetype(sizeof(_RLHermiteParam))) std::memcpy(&parameters, block.constData(), sizeof parameters);
    return parameters;
}

} // namespace

// ---- Swatch cell ----------------------------------------------------------------------------

JXChannelColorCell::JXChannelColorCell(std::function<void(const QModelIndex&)> action, QObject* parent)
    : QStyledItemDelegate(parent), m_action(std::move(action)) {}

QRectF JXChannelColorCell::swatchRect(const QRectF& cell) {
    // A 10 by 10 square centred in the cell. Example: a cell centred at (50,20) gives
    // (45,15,10,10).
    return {cell.center().x() - 5.0, cell.center().y() - 5.0, 10.0, 10.0};
}

void JXChannelColorCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QVariant color = index.data(JXChannelTreeModel::ColorRole);
    // A row with no valid colour paints nothing in this column.
    if (!color.canConvert<QColor>() || !color.value<QColor>().isValid()) return;
    painter->save();
    const QRectF swatch = swatchRect(QRectF(option.rect));
    painter->fillRect(swatch, color.value<QColor>());
    painter->setPen(QPen(Qt::black, 1.0));
    // The half-pixel inset keeps the 1-pixel outline inside the filled square.
    painter->drawRect(swatch.adjusted(0.5, 0.5, -0.5, -0.5));
    painter->restore();
}

bool JXChannelColorCell::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                     const QModelIndex& index) {
    // Only a left-button release runs the action, and it is consumed; any other event is left for
    // the view.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (m_action) m_action(index);
        return true;
    }
    return false;
}

// ---- Controller -----------------------------------------------------------------------------

class JXChannelEditorController::ViewDelegate : public JXChannelViewDelegate {
public:
    explicit ViewDelegate(JXChannelEditorController* controller) : m_controller(controller) {}
    std::optional<QColor> colorForChannel(const JXChannel& channel) override { return channel.channelColor(); }
    void selectionDidChange(const vorla::Notification& notification) override {
        // Reacts only to this controller's own channel view; the QPointer skips the work once the
        // controller is gone.
        if (m_controller && m_controller->m_channelView && notification.object == m_controller->m_channelView)
            m_controller->refreshKeyframedView();
    }

private:
    QPointer<JXChannelEditorController> m_controller;
};

JXChannelEditorController::JXChannelEditorController(QObject* parent)
    : QObject(parent),
      m_model(new JXChannelTreeModel({QStringLiteral("channels"), QStringLiteral("view"), QStringLiteral("values")},
                                     this)),
      m_viewDelegate(std::make_shared<ViewDelegate>(this)) {
    // The model asks the view whether a channel is secondary, and answers false before the view
    // exists.
    m_model->setSecondaryPredicate([this](const JXChannelPtr& channel) {
        return m_channelView && m_channelView->isSecondaryChannel(channel);
    });
}

JXChannelEditorController::~JXChannelEditorController() {
    m_arrangedObservation.reset(); // the observation ends with the controller
    // The tool buttons are disabled before the panel, and the buttons with it, are deleted.
    if (m_toolsMatrix)
        for (QAbstractButton* button : m_toolsMatrix->buttons()) button->setEnabled(false);
    // The panel is a top-level window with no parent, so the controller deletes it. The QPointer
    // is null if the panel is already gone.
    delete m_panel.data();
}

QList<QObject*> JXChannelEditorController::elements() const {
    QList<QObject*> list;
    if (!m_channelsController) return list;
    // Values that hold no QObject are skipped; without an arranged-objects controller the list is
    // empty.
    for (const QVariant& value : m_channelsController->arrangedObjects())
        if (QObject* object = vorla::KeyValueObserving::objectFromValue(value)) list.append(object);
    return list;
}

void JXChannelEditorController::showChannelEditor() {
    if (!m_panel) loadInterface();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

void JXChannelEditorController::loadInterface() {
    // Builds the panel once; later calls return.
    if (m_panel) return;
    auto* panel = new QWidget(nullptr, Qt::Tool);
    m_panel = panel;
    panel->setObjectName(QStringLiteral("JXChannelEditorPanel"));
    panel->setWindowTitle(localized("channel-editor-title"));
    auto* layout = new QVBoxLayout(panel);

    // Tools, live update and grid resolution.
    auto* toolRow = new QHBoxLayout;
    m_toolsMatrix = new QButtonGroup(panel);
    m_toolsMatrix->setObjectName(QStringLiteral("toolsMatrix"));
    m_toolsMatrix->setExclusive(true);
    const char* toolKeys[] = {"channel-tool-select", "channel-tool-add", "channel-tool-scroll", "channel-tool-time"};
    // Each button's id is its tag (0 to 3). checkedId is later passed to the view as the editing
    // mode.
    for (int tag = 0; tag < 4; ++tag) {
        auto* button = new QToolButton(panel);
        button->setObjectName(QStringLiteral("toolsMatrix%1").arg(tag));
        button->setText(localized(toolKeys[tag]));
        button->setCheckable(true);
        m_toolsMatrix->addButton(button, tag);
        toolRow->addWidget(button);
    }
    m_liveCheckBox = new QCheckBox(localized("channel-live-update"), panel);
    m_liveCheckBox->setObjectName(QStringLiteral("liveCheckBox"));
    toolRow->addWidget(m_liveCheckBox);
    m_gridSlider = new QSlider(Qt::Horizontal, panel);
    m_gridSlider->setObjectName(QStringLiteral("gridSlider"));
    m_gridSlider->setRange(0, 100);
    // The slider value is divided by 100 for the grid resolution, so the grid starts at 1.0.
    m_gridSlider->setValue(100);
    toolRow->addWidget(new QLabel(localized("channel-grid"), panel));
    toolRow->addWidget(m_gridSlider);
    layout->addLayout(toolRow);

    // Outline and curve editor.
    auto* middle = new QHBoxLayout;
    m_elementOV = new QTreeView(panel);
    m_elementOV->setObjectName(QStringLiteral("elementOV"));
    m_elementOV->setModel(m_model);
    m_elementOV->setIndentation(9);
    m_elementOV->setSelectionMode(QAbstractItemView::SingleSelection);
    m_elementOV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_elementOV->setMinimumWidth(220);
    middle->addWidget(m_elementOV);
    m_channelView = new JXChannelView(panel);
    m_channelView->setObjectName(QStringLiteral("channelView"));
    m_channelView->setMinimumSize(400, 200);
    m_channelView->setShowsGrid(true);
    m_channelView->setShowsLegend(true);
    m_channelView->setDelegate(m_viewDelegate);
    middle->addWidget(m_channelView, 1);
    layout->addLayout(middle, 1);

    // Copy, paste, kind.
    auto* channelRow = new QHBoxLayout;
    m_copyButton = new QPushButton(localized("channel-copy"), panel);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_pasteButton = new QPushButton(localized("channel-paste"), panel);
    m_pasteButton->setObjectName(QStringLiteral("pasteButton"));
    m_channelTypePU = new QComboBox(panel);
    m_channelTypePU->setObjectName(QStringLiteral("channelTypePU"));
    m_channelTypePU->addItem(localized("channel-type-keyframed"));
    m_channelTypePU->addItem(localized("channel-type-algebraic"));
    // The separator takes index 2, so "constant" is index 3. newChannelForTypeIndex and
    // channelChanged use these same indexes.
    m_channelTypePU->insertSeparator(2);
    m_channelTypePU->addItem(localized("channel-type-constant"));
    channelRow->addWidget(m_copyButton);
    channelRow->addWidget(m_pasteButton);
    channelRow->addWidget(m_channelTypePU);
    channelRow->addStretch(1);
    layout->addLayout(channelRow);

    // Options of the kinds.
    m_optionsBox = new QStackedWidget(panel);
    m_optionsBox->setObjectName(QStringLiteral("optionsBox"));
    m_emptyView = new QWidget(m_optionsBox);
    m_keyframedView = new QWidget(m_optionsBox);
    m_keyframedView->setObjectName(QStringLiteral("keyframedView"));
    {
        auto* row = new QHBoxLayout(m_keyframedView);
        m_interpModePU = new QComboBox(m_keyframedView);
        m_interpModePU->setObjectName(QStringLiteral("interpModePU"));
        m_interpModePU->addItems({localized("interpolation-hermite"), localized("interpolation-linear"),
                                  localized("interpolation-hold")});
        m_repeatPU = new QComboBox(m_keyframedView);
        m_repeatPU->setObjectName(QStringLiteral("repeatPU"));
        m_repeatPU->addItems({localized("repeat-none"), localized("repeat-loop"), localized("repeat-pingpong")});
        m_tensionSlider = hermiteSlider(m_keyframedView, "tensionSlider");
        m_continuitySlider = hermiteSlider(m_keyframedView, "continuitySlider");
        m_biasSlider = hermiteSlider(m_keyframedView, "biasSlider");
        m_resetHermButton = new QPushButton(localized("hermite-reset"), m_keyframedView);
        m_resetHermButton->setObjectName(QStringLiteral("resetHermButton"));
        row->addWidget(m_interpModePU);
        row->addWidget(m_repeatPU);
        row->addWidget(new QLabel(localized("hermite-tension"), m_keyframedView));
        row->addWidget(m_tensionSlider);
        row->addWidget(new QLabel(localized("hermite-continuity"), m_keyframedView));
        row->addWidget(m_continuitySlider);
        row->addWidget(new QLabel(localized("hermite-bias"), m_keyframedView));
        row->addWidget(m_biasSlider);
        row->addWidget(m_resetHermButton);
    }
    m_constantView = new QWidget(m_optionsBox);
    m_constantView->setObjectName(QStringLiteral("constantView"));
    {
        auto* row = new QHBoxLayout(m_constantView);
        m_constantValueTF = new QLineEdit(m_constantView);
        m_constantValueTF->setObjectName(QStringLiteral("constantValueTF"));
        row->addWidget(new QLabel(localized("channel-constant-value"), m_constantView));
        row->addWidget(m_constantValueTF);
    }
    m_algebricView = new QWidget(m_optionsBox);
    m_algebricView->setObjectName(QStringLiteral("algebricView"));
    {
        auto* row = new QHBoxLayout(m_algebricView);
        m_expressionTF = new QLineEdit(m_algebricView);
        m_expressionTF->setObjectName(QStringLiteral("expressionTF"));
        row->addWidget(new QLabel(localized("channel-expression"), m_algebricView));
        row->addWidget(m_expressionTF);
    }
    // Page order: empty, key-framed, constant, algebraic.
    for (QWidget* page : {m_emptyView, m_keyframedView, m_constantView, m_algebricView}) m_optionsBox->addWidget(page);
    layout->addWidget(m_optionsBox);

    // Actions.
    connect(m_toolsMatrix, &QButtonGroup::idClicked, this, [this](int) { changeEditingMode(); });
    connect(m_liveCheckBox, &QCheckBox::toggled, this, [this](bool) { changeLiveUpdate(); });
    connect(m_gridSlider, &QSlider::valueChanged, this, [this](int) { changeGridResolution(); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyChannel(); });
    connect(m_pasteButton, &QPushButton::clicked, this, [this] { pasteChannel(); });
    // activated fires only for a user's choice, so the setCurrentIndex calls in channelChanged do
    // not replace the channel.
    connect(m_channelTypePU, &QComboBox::activated, this, [this](int) { changeChannelType(); });
    connect(m_interpModePU, &QComboBox::activated, this, [this](int) { changeInterpolation(); });
    connect(m_repeatPU, &QComboBox::activated, this, [this](int) { changeRepeat(); });
    const std::pair<QSlider*, int> sliders[] = {{m_tensionSlider, 0}, {m_continuitySlider, 1}, {m_biasSlider, 2}};
    // sliderMoved fires only while a user drags the slider, not on setValue, so
    // refreshKeyframedView does not write values back. Tags 0, 1 and 2 pick tension, continuity
    // and bias.
    for (const auto& [slider, tag] : sliders)
        connect(slider, &QSlider::sliderMoved, this,
                [this, tag = tag](int value) { changeHermiteParam(tag, float(value) / hermiteSliderScale); });
    // Tag 3 resets all three parameters of the selected keys to 0.
    connect(m_resetHermButton, &QPushButton::clicked, this, [this] { changeHermiteParam(3, 0.0f); });
    connect(m_constantValueTF, &QLineEdit::editingFinished, this, [this] { changeConstantValue(); });
    connect(m_expressionTF, &QLineEdit::editingFinished, this, [this] { changeAlgebricExpression(); });
    connect(m_elementOV->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineSelectionChanged(); });

    panel->adjustSize();
    // Centres the panel on the primary screen's available area; with no screen the panel stays
    // where it was placed.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        panel->move(screen->availableGeometry().center() - panel->rect().center());
    awakeFromNib();
}

// Runs once, at the end of loadInterface: it sets the initial tool, live-update state, swatch
// delegate, observation and contents.
void JXChannelEditorController::awakeFromNib() {
    // Checks the first tool so that the view's editing mode starts at 0.
    if (QAbstractButton* first = m_toolsMatrix->button(0)) first->setChecked(true);
    changeEditingMode();
    changeLiveUpdate();
    const int viewColumn = m_model->columnForIdentifier(QStringLiteral("view"));
    // A click on a swatch makes its row current in column 0 and then toggles that row's channel as
    // secondary, because toggleShowSecondaryChannel reads the current index.
    m_elementOV->setItemDelegateForColumn(
        viewColumn, new JXChannelColorCell(
                        [this](const QModelIndex& index) {
                            m_elementOV->setCurrentIndex(index.siblingAtColumn(0));
                            toggleShowSecondaryChannel();
                        },
                        m_elementOV));
    // Observes only when both the arranged-objects controller and the view exist at this point;
    // one set later gets no observation.
    if (m_channelsController && m_channelView) {
        QPointer<JXChannelEditorController> self(this);
        m_arrangedObservation = vorla::KeyValueObserving::observe(
            m_channelsController, QStringLiteral("arrangedObjects"), vorla::KeyValueObservingOption::New,
            [self](QObject*, const QString&, const QVariantMap&) {
                // The observer can outlive the controller, so the weak pointer is checked before
                // reloading.
                if (!self) return;
                JXLogVerbose("Elements changed");
                self->reloadElements();
            });
    }
    reloadElements();
    channelChanged();
}

void JXChannelEditorController::reloadElements() {
    // The model is given the new element list before it reloads, and the outline is expanded
    // afterwards so that new rows are open.
    m_model->setElements(elements());
    m_model->reload();
    if (m_elementOV) expandOutlineView();
}

void JXChannelEditorController::expandOutlineView() {
    if (m_elementOV) m_elementOV->expandAll();
}

void JXChannelEditorController::redrawChannelView() {
    if (m_channelView) m_channelView->update();
}

void JXChannelEditorController::timeChangedCallback(const vorla::Notification&) {
    redrawChannelView();
}

void JXChannelEditorController::selectionChangedCallback(const vorla::Notification&) {}

void JXChannelEditorController::channelStructChangedCallback(const vorla::Notification& notification) {
    // Reloads only for a notification whose object is one of the listed elements.
    if (!notification.object) return;
    const QList<QObject*> list = elements();
    const bool isElement = std::any_of(list.begin(), list.end(),
                                       [&](const QObject* element) { return element == notification.object; });
    if (isElement) reloadElements();
}

void JXChannelEditorController::extendSelectionWithKey(const JXTimePtr& key) {
    if (!key) return;
    // Duplicates are found by comparing time values, not pointers, so two equal keys count as one.
    for (const JXTimePtr& known : m_selectedKeys)
        if (*known == *key) return;
    m_selectedKeys.push_back(key);
}

// ---- Encodings ------------------------------------------------------------------------------

qint32 JXChannelEditorController::interpolationModeForIndex(int index) {
    // Index order matches the combo box (Hermite, linear, hold). Any other index gives Hermite.
    switch (index) {
    case 1: return JXKeyFrameChannelModeLinear;
    case 2: return JXKeyFrameChannelModeHold;
    default: return JXKeyFrameChannelModeHermite;
    }
}

int JXChannelEditorController::indexForInterpolationMode(qint32 mode) {
    switch (mode) {
    case JXKeyFrameChannelModeLinear: return 1;
    case JXKeyFrameChannelModeHold: return 2;
    default: return 0;
    }
}

qint32 JXChannelEditorController::repeatModeForIndex(int index) {
    // Indexes 0 to 2 are used as the repeat mode value itself; any other index gives
    // JXRepeatModeNone.
    return index >= 0 && index < 3 ? index : JXRepeatModeNone;
}

int JXChannelEditorController::indexForRepeatMode(qint32 mode) {
    // The inverse of repeatModeForIndex; modes outside 0 to 2 show as index 0.
    return mode >= 0 && mode < 3 ? int(mode) : 0;
}

JXChannelPtr JXChannelEditorController::newChannelForTypeIndex(int index) {
    // Index 2 is the separator and gives null, which replaceEditedChannel refuses.
    switch (index) {
    case 0: return std::make_shared<JXKeyFramedChannel>();
    case 1: return std::make_shared<JXAlgebricChannel>();
    case 3: return std::make_shared<JXConstantChannel>();
    default: return nullptr;
    }
}

// ---- Channel change -------------------------------------------------------------------------

void JXChannelEditorController::outlineSelectionChanged() {
    const QModelIndexList rows = m_elementOV->selectionModel()->selectedRows();
    // The selection is single, so the first selected row is the only one; an empty selection
    // clears the edited channel.
    m_channelBeingEdited = rows.isEmpty() ? nullptr : m_model->channelForIndex(rows.front());
    channelChanged();
}

void JXChannelEditorController::refreshOptionsBox() {
    QWidget* page = m_emptyView;
    const JXChannel* channel = m_channelBeingEdited.get();
    // The casts are tried in order. A null or unknown channel leaves the empty page.
    if (auto* keyFramed = dynamic_cast<const JXKeyFramedChannel*>(channel)) {
        page = m_keyframedView;
        Q_UNUSED(keyFramed);
    } else if (auto* constant = dynamic_cast<const JXConstantChannel*>(channel)) {
        page = m_constantView;
        // Fills the field from the channel, so the field shows the channel's current value when
        // the page appears.
        m_constantValueTF->setText(QString::number(double(constant->value())));
    } else if (auto* algebraic = dynamic_cast<const JXAlgebricChannel*>(channel)) {
        page = m_algebricView;
        m_expressionTF->setText(algebraic->expression());
    }
    m_optionsBox->setCurrentWidget(page);
}

void JXChannelEditorController::channelChanged() {
    if (!m_panel) return;
    refreshOptionsBox();
    m_channelView->setPrimaryChannel(m_channelBeingEdited); // also refreshes the key options
    const bool hasChannel = bool(m_channelBeingEdited);
    // With a channel, all four tools are enabled. Tools 0 and 1 are then disabled and turned back
    // on only for key-framed channels.
    if (hasChannel)
        for (QAbstractButton* button : m_toolsMatrix->buttons()) button->setEnabled(true);
    m_copyButton->setEnabled(hasChannel);
    m_pasteButton->setEnabled(hasChannel && m_copiedChannel);
    m_channelTypePU->setEnabled(hasChannel);
    m_toolsMatrix->button(0)->setEnabled(false);
    m_toolsMatrix->button(1)->setEnabled(false);
    if (std::dynamic_pointer_cast<JXKeyFramedChannel>(m_channelBeingEdited)) {
        m_toolsMatrix->button(0)->setEnabled(true);
        m_toolsMatrix->button(1)->setEnabled(true);
        // These setCurrentIndex calls do not emit activated, so they only show the kind.
        m_channelTypePU->setCurrentIndex(0);
        refreshKeyframedView();
    } else if (std::dynamic_pointer_cast<JXConstantChannel>(m_channelBeingEdited)) {
        m_channelTypePU->setCurrentIndex(3);
    } else if (std::dynamic_pointer_cast<JXAlgebricChannel>(m_channelBeingEdited)) {
        m_channelTypePU->setCurrentIndex(1);
    }
}

void JXChannelEditorController::refreshKeyframedView() {
    auto channel = std::dynamic_pointer_cast<JXKeyFramedChannel>(m_channelBeingEdited);
    if (!channel || !m_panel) return;
    const std::vector<JXTimePtr>& selection = m_channelView->selectedKeys();
    // The Hermite sliders and the reset button are enabled only when keys are selected and the
    // channel is in Hermite mode.
    const bool enabled = !selection.empty() && channel->keyFrameChannelMode() == JXKeyFrameChannelModeHermite;
    m_interpModePU->setCurrentIndex(indexForInterpolationMode(channel->keyFrameChannelMode()));
    m_repeatPU->setCurrentIndex(indexForRepeatMode(channel->repeatMode()));
    for (QWidget* control : std::initializer_list<QWidget*>{m_tensionSlider, m_continuitySlider, m_biasSlider,
                                                            m_resetHermButton})
        control->setEnabled(enabled);
    if (!selection.empty()) {
        // The sliders show the first selected key's parameters. The signal blocker keeps setValue
        // quiet, and lround maps each value back to a slider step.
        const _RLHermiteParam p = paramFromBlock(channel->hermiteValueForKeyframe(*selection.front()));
        const std::pair<QSlider*, float> shown[] = {
            {m_tensionSlider, p.tension}, {m_continuitySlider, p.continuity}, {m_biasSlider, p.bias}};
        for (const auto& [slider, value] : shown) {
            const QSignalBlocker blocker(slider);
            slider->setValue(int(std::lround(value * hermiteSliderScale)));
        }
    }
}

// ---- Actions --------------------------------------------------------------------------------

void JXChannelEditorController::changeEditingMode() {
    if (!m_channelView) return;
    // checkedId is -1 when no tool is checked; that is sent as 0.
    m_channelView->setEditingMode(std::max(0, m_toolsMatrix->checkedId()));
}

void JXChannelEditorController::changeLiveUpdate() {
    if (m_channelView) m_channelView->setLiveUpdate(m_liveCheckBox->isChecked());
}

void JXChannelEditorController::changeGridResolution() {
    // Example: slider at 50 gives a resolution of 0.5.
    if (m_channelView) m_channelView->setGridResolution(float(m_gridSlider->value()) / 100.0f);
}

void JXChannelEditorController::copyChannel() {
    if (!m_channelBeingEdited) return;
    m_copiedChannel = m_channelBeingEdited->copy();
    if (m_pasteButton) m_pasteButton->setEnabled(true);
}

bool JXChannelEditorController::replaceEditedChannel(const JXChannelPtr& newChannel) {
    // Returns false, and changes nothing, when there is no channel, the new channel is null (the
    // separator), there is no owner, or the owner refuses the swap.
    if (!m_channelBeingEdited || !newChannel) return false;
    const auto owner = m_channelBeingEdited->owner();
    if (!owner || !owner->replaceChannel(m_channelBeingEdited, newChannel)) return false;
    // The new channel answers to the same owner (undo, further replacements); the old one no
    // longer belongs to it.
    newChannel->setOwner(owner);
    m_channelBeingEdited->setOwner(nullptr);
    m_channelBeingEdited = newChannel;
    reloadElements();
    const QModelIndex row = m_model->indexForChannel(newChannel);
    if (row.isValid() && m_elementOV) {
        // With the selection model's signals blocked, outlineSelectionChanged does not run for the
        // new row. channelChanged is called explicitly below instead.
        const QSignalBlocker blocker(m_elementOV->selectionModel());
        m_elementOV->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_elementOV->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
    }
    channelChanged();
    return true;
}

void JXChannelEditorController::pasteChannel() {
    if (!m_channelBeingEdited || !m_copiedChannel) return;
    // copy() is called on the stored channel for each paste rather than inserting the stored one,
    // so further pastes still have it.
    replaceEditedChannel(m_copiedChannel->copy());
}

void JXChannelEditorController::changeChannelType() {
    if (!m_channelBeingEdited || !m_channelTypePU) return;
    replaceEditedChannel(newChannelForTypeIndex(m_channelTypePU->currentIndex()));
}

void JXChannelEditorController::changeInterpolation() {
    auto channel = std::dynamic_pointer_cast<JXKeyFramedChannel>(m_channelBeingEdited);
    if (!channel) return;
    // The channel is invalidated after the mode change, then the options and the curve are
    // refreshed.
    channel->setKeyFrameChannelMode(interpolationModeForIndex(m_interpModePU->currentIndex()));
    channel->invalidate();
    refreshKeyframedView();
    redrawChannelView();
}

void JXChannelEditorController::changeRepeat() {
    auto channel = std::dynamic_pointer_cast<JXKeyFramedChannel>(m_channelBeingEdited);
    if (!channel) return;
    // Same order as changeInterpolation: set the repeat mode, invalidate, refresh the options,
    // redraw.
    channel->setRepeatMode(repeatModeForIndex(m_repeatPU->currentIndex()));
    channel->invalidate();
    refreshKeyframedView();
    redrawChannelView();
}

void JXChannelEditorController::changeHermiteParam(int tag, float value) {
    auto channel = std::dynamic_pointer_cast<JXKeyFramedChannel>(m_channelBeingEdited);
    if (!channel || !m_channelView) return;
    const std::vector<JXTimePtr> selection = m_channelView->selectedKeys();
    // Each selected key is read, changed in the one field the tag names, and written back through
    // modifyHermiteParam.
    for (const JXTimePtr& key : selection) {
        const QByteArray block = channel->hermiteValueForKeyframe(*key);
        if (block.size() != qsizetype(sizeof(_RLHermiteParam))) continue; // not a key any more
        _RLHermiteParam parameters = paramFromBlock(block);
        switch (tag) {
        case 0: parameters.tension = value; break;
        case 1: parameters.continuity = value; break;
        case 2: parameters.bias = value; break;
        case 3: parameters.tension = parameters.continuity = parameters.bias = 0.0f; break;
        default: break;
        }
        channel->modifyHermiteParam(&parameters, *key);
    }
    // After a reset the sliders must show 0 again, so they are reread. For a drag the moving
    // slider already shows its value.
    if (tag == 3) refreshKeyframedView();
    redrawChannelView();
}

void JXChannelEditorController::changeConstantValue() {
    if (!m_channelBeingEdited) return;
    // The text's float value: text that is no number gives 0.
    bool ok = false;
    // Surrounding spaces are trimmed first. Example: " 2.5 " gives 2.5.
    const float value = m_constantValueTF->text().trimmed().toFloat(&ok);
    // The value is set at the default JXTime.
    m_channelBeingEdited->setValue(ok ? value : 0.0f, JXTime());
    redrawChannelView();
}

void JXChannelEditorController::changeAlgebricExpression() {
    auto channel = std::dynamic_pointer_cast<JXAlgebricChannel>(m_channelBeingEdited);
    if (!channel) return;
    const QString previous = channel->expression();
    if (channel->setExpression(m_expressionTF->text())) {
        // An accepted text is replaced in the field by the expression as the channel now holds it.
        m_expressionTF->setText(channel->expression());
    } else {
        // A refused text leaves the channel without an expression: put the previous one back.
        if (!previous.isEmpty()) channel->setExpression(previous);
        // A single-button alert that is window-modal to the panel, with no completion to run.
        JXAlertRequest alert;
        alert.messageText = QStringLiteral("Bad Expression");
        alert.informativeText = QStringLiteral("Algebric expression is not correctly formatted.");
        alert.buttons = {QStringLiteral("OK")};
        alert.window = m_panel;
        JXAlertPresenter::shared()->present(alert, nullptr);
    }
    // Redraws after both an accepted and a refused text.
    redrawChannelView();
}

void JXChannelEditorController::toggleShowSecondaryChannel() {
    if (!m_elementOV || !m_channelView) return;
    // The current index comes from the swatch click, which set it just before calling this.
    const QModelIndex row = m_elementOV->currentIndex();
    const JXChannelPtr channel = m_model->channelForIndex(row);
    if (!channel) return;
    if (m_channelView->isSecondaryChannel(channel))
        m_channelView->removeSecondaryChannel(channel);
    else
        m_channelView->addSecondaryChannel(channel);
    redrawChannelView();
    // Reloads only this row, so its swatch repaints with the new secondary state.
    m_model->reloadRow(row);
}
