#pragma once
// The channel editor: a floating tool panel in which the user picks a channel of the client's
// animated elements (an outline of elements, groups and channels), edits it in a curve editor,
// sets the options of its kind (interpolation, repeat and Hermite parameters of keys; a
// constant; an expression), copies it, pastes a copy in place of another channel and changes
// its kind. Replacements go through the channel's owner (JXChannelOwner::replaceChannel); the
// new channel then takes the old one's owner, so later pastes, kind changes and undo of its
// edits keep working. The panel is built on the first showChannelEditor. Main thread only.

#include "JXChannelTreeModel.h"
#include "JXChannelView.h"

#include "platform/core/KeyValueObserving.h"
#include "platform/core/NotificationCenter.h"

#include <QObject>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>
#include <vector>

class JXDndArrayController;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTreeView;

// The swatch cell of the outline's "view" column: a 10 x 10 square of the row's colour
// (JXChannelTreeModel::ColorRole) centred in the cell, framed in black; nothing without a
// colour. A click on it calls the action.
class JXChannelColorCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit JXChannelColorCell(std::function<void(const QModelIndex&)> action, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The swatch square for a cell rectangle.
    static QRectF swatchRect(const QRectF& cell);

private:
    std::function<void(const QModelIndex&)> m_action;
};

class JXChannelEditorController : public QObject {
    Q_OBJECT
public:
    explicit JXChannelEditorController(QObject* parent = nullptr);
    ~JXChannelEditorController() override;

    // The array controller whose arranged objects are the elements (QObjects with "name" and
    // "channelArray"). Connect before the panel is loaded.
    void setChannelsController(JXDndArrayController* controller) { m_channelsController = controller; }
    JXDndArrayController* channelsController() const { return m_channelsController; }
    QList<QObject*> elements() const;

    void showChannelEditor();
    void loadInterface();
    void awakeFromNib();

    // Pop-up encodings.
    static qint32 interpolationModeForIndex(int index);
    static int indexForInterpolationMode(qint32 mode);
    static qint32 repeatModeForIndex(int index);
    static int indexForRepeatMode(qint32 mode);
    // A new channel of the kind at the type pop-up index (0 key-framed, 1 algebraic, 3
    // constant); nullptr for any other index.
    static JXChannelPtr newChannelForTypeIndex(int index);

    // Actions.
    void changeEditingMode();
    void changeLiveUpdate();
    void changeGridResolution();
    void copyChannel();
    void pasteChannel();
    void changeChannelType();
    void changeInterpolation();
    void changeRepeat();
    // Tag 0 tension, 1 continuity, 2 bias (to value), 3 reset all three; on every key selected
    // in the curve editor.
    void changeHermiteParam(int tag, float value);
    void changeConstantValue();
    void changeAlgebricExpression();
    void toggleShowSecondaryChannel();
    void expandOutlineView();
    void redrawChannelView();
    // Hooks for the client's notifications. A change of time redraws the curve editor; a change
    // of selection needs nothing here; a change in the channel structure of one of the elements
    // (the notification's object) reloads the outline, and one of any other object is ignored.
    void timeChangedCallback(const vorla::Notification& notification);
    void selectionChangedCallback(const vorla::Notification& notification);
    void channelStructChangedCallback(const vorla::Notification& notification);
    void extendSelectionWithKey(const JXTimePtr& key);
    void resetSelection() { m_selectedKeys.clear(); }

    JXChannelPtr channelBeingEdited() const { return m_channelBeingEdited; }
    JXChannelPtr copiedChannel() const { return m_copiedChannel; }
    JXChannelTreeModel* model() const { return m_model; }

    // Outlets (null until the panel is loaded).
    QWidget* channelEditorPanel() const { return m_panel; }
    QTreeView* elementOV() const { return m_elementOV; }
    JXChannelView* channelView() const { return m_channelView; }
    QButtonGroup* toolsMatrix() const { return m_toolsMatrix; }
    QCheckBox* liveCheckBox() const { return m_liveCheckBox; }
    QSlider* gridSlider() const { return m_gridSlider; }
    QPushButton* copyButton() const { return m_copyButton; }
    QPushButton* pasteButton() const { return m_pasteButton; }
    QComboBox* channelTypePU() const { return m_channelTypePU; }
    QStackedWidget* optionsBox() const { return m_optionsBox; }
    QWidget* keyframedView() const { return m_keyframedView; }
    QWidget* constantView() const { return m_constantView; }
    QWidget* algebricView() const { return m_algebricView; }
    QComboBox* interpModePU() const { return m_interpModePU; }
    QComboBox* repeatPU() const { return m_repeatPU; }
    QSlider* tensionSlider() const { return m_tensionSlider; }
    QSlider* continuitySlider() const { return m_continuitySlider; }
    QSlider* biasSlider() const { return m_biasSlider; }
    QPushButton* resetHermButton() const { return m_resetHermButton; }
    QLineEdit* constantValueTF() const { return m_constantValueTF; }
    QLineEdit* expressionTF() const { return m_expressionTF; }

    // Sliders hold hundredths of the Hermite parameters.
    static constexpr int hermiteSliderScale = 100;

private:
    class ViewDelegate;
    void channelChanged();
    void refreshKeyframedView();
    void refreshOptionsBox();
    void outlineSelectionChanged();
    bool replaceEditedChannel(const JXChannelPtr& newChannel);
    void reloadElements();

    QPointer<JXDndArrayController> m_channelsController;
    JXChannelTreeModel* m_model = nullptr;
    std::shared_ptr<ViewDelegate> m_viewDelegate;
    vorla::KeyValueObservationToken m_arrangedObservation;
    JXChannelPtr m_channelBeingEdited;
    JXChannelPtr m_copiedChannel;
    std::vector<JXTimePtr> m_selectedKeys;

    QPointer<QWidget> m_panel;
    QTreeView* m_elementOV = nullptr;
    JXChannelView* m_channelView = nullptr;
    QButtonGroup* m_toolsMatrix = nullptr;
    QCheckBox* m_liveCheckBox = nullptr;
    QSlider* m_gridSlider = nullptr;
    QPushButton* m_copyButton = nullptr;
    QPushButton* m_pasteButton = nullptr;
    QComboBox* m_channelTypePU = nullptr;
    QStackedWidget* m_optionsBox = nullptr;
    QWidget* m_emptyView = nullptr;
    QWidget* m_keyframedView = nullptr;
    QWidget* m_constantView = nullptr;
    QWidget* m_algebricView = nullptr;
    QComboBox* m_interpModePU = nullptr;
    QComboBox* m_repeatPU = nullptr;
    QSlider* m_tensionSlider = nullptr;
    QSlider* m_continuitySlider = nullptr;
    QSlider* m_biasSlider = nullptr;
    QPushButton* m_resetHermButton = nullptr;
    QLineEdit* m_constantValueTF = nullptr;
    QLineEdit* m_expressionTF = nullptr;
};
