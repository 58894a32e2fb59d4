// The channel editor panel and the embedded channel outline on real widgets, with elements that
// own their channels (own undo manager, replacements forwarded to their channel array).
#include "JXAlertPresenter.h"
#include "NSAlert+JXBase.h"
#include "JXAlgebricChannel.h"
#include "JXChannelEditorController.h"
#include "JXConstantChannel.h"
#include "JXDndArrayController.h"
#include "JXEmbeddedChannelController.h"

#include "tests/jxbase_channels/ChannelTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

#include <cstring>

using namespace channeltest;

namespace {

// Test double for an element that owns its channels. The two Q_PROPERTY entries make the name and
// the channel array readable through Qt's property system. The element keeps its own undo manager
// and channel array and hands replacements to that array.
class TestElement : public QObject, public JXChannelOwner {
    Q_OBJECT
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(JXChannelArrayPtr channelArray READ channelArray)
public:
    explicit TestElement(QString name) : m_name(std::move(name)) {}
    QString name() const { return m_name; }
    JXChannelArrayPtr channelArray() const { return array; }
    // Nothing is cached, so there is nothing to invalidate.
    void invalidate() override {}
    // The unique_ptr keeps ownership of the manager. Callers get a raw pointer that is valid only
    // while this element lives.
    vorla::UndoManager* undoManager() const override { return manager.get(); }
    // Forwards to the array and returns its result, so a refused replacement comes back as false.
    bool replaceChannel(const JXChannelPtr& oldChannel, const JXChannelPtr& newChannel) override {
        return array->replaceChannel(oldChannel, newChannel);
    }
    // Public so that tests can read and change the channels directly, bypassing the panel.
    JXChannelArrayPtr array = std::make_shared<JXChannelArray>();
    std::unique_ptr<vorla::UndoManager> manager = std::make_unique<vorla::UndoManager>();

private:
    QString m_name;
};

// An element with a group "Position" (x, y: key-framed) and an ungrouped constant "opacity".
std::shared_ptr<TestElement> makeElement(const QString& name) {
    // Built as a shared_ptr because setChannelsOwner takes the element as a shared owner. Later
    // tests compare owner() against this object.
    auto element = std::make_shared<TestElement>(name);
    auto group = element->array->addGroupWithName("Position");
    // x gets three keys. The rubber-band and typed-value tests rely on that count: three keys
    // selected, and four after a key is typed in.
    auto x = keyframed({{0, 0}, {2, 1}, {4, 0}});
    x->setName("x");
    auto y = keyframed({{1, 1}});
    y->setName("y");
    // Both channels go into group 0 in this order, so channelAtIndex(0, 0) is x and
    // channelAtIndex(1, 0) is y.
    element->array->addChannel(x, 0);
    element->array->addChannel(y, 0);
    Q_UNUSED(group);
    // The only ungrouped channel, so channelAtIndex(0, ungrouped) is opacity, with value 0.5.
    element->array->addChannel(JXChannel::channelWithName<JXConstantChannel>("opacity", 0.5f, 3));
    // Called only after all three channels are in the array.
    element->array->setChannelsOwner(element);
    return element;
}

// Drives the real channel editor panel. The array controller supplies the elements, and the panel
// controller reads them through it.
struct PanelFixture : testing::Test {
    JXDndArrayController arrayController;
    JXChannelEditorController controller;
    std::vector<std::shared_ptr<TestElement>> elements;

    // The array controller is given QObject pointers wrapped in QVariants. It does not own them,
    // so the elements vector is what keeps each element alive.
    void setElements(int count) {
        elements.clear();
        QVariantList content;
        for (int i = 0; i < count; ++i) {
            elements.push_back(makeElement(QStringLiteral("element %1").arg(i)));
            content.append(QVariant::fromValue(static_cast<QObject*>(elements.back().get())));
        }
        arrayController.setContent(content);
    }
    // Content is set before the controller is wired to the array controller. The panel is then
    // shown and exposed, so later geometry, grabs and mouse clicks act on laid-out widgets.
    void SetUp() override {
        setElements(1);
        controller.setChannelsController(&arrayController);
        controller.showChannelEditor();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(controller.channelEditorPanel()));
    }
    JXChannelTreeModel& model() { return *controller.model(); }
    // Returns an invalid index when the channel is not in the outline.
    QModelIndex rowOf(const JXChannelPtr& channel) { return model().indexForChannel(channel); }
    // ClearAndSelect together with Rows replaces any previous selection with the whole row.
    // Setting the current index as well moves the outline's cursor there, and the tests then read
    // channelBeingEdited.
    void select(const JXChannelPtr& channel) {
        const QModelIndex row = rowOf(channel);
        ASSERT_TRUE(row.isValid());
        controller.elementOV()->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
        controller.elementOV()->setCurrentIndex(row);
    }
    // group is a group index, or JXChannelArray::ungrouped for channels outside any group.
    JXChannelPtr channel(int element, quint32 index, quint32 group) {
        return elements[size_t(element)]->array->channelAtIndex(index, group);
    }
    // Selects every key shown in the curve editor with a rubber band across it.
    void selectAllKeysInView() {
        JXChannelView* view = controller.channelView();
        // Bounds wide enough that every key of the edited channel lies inside the view. grab()
        // renders the view once before any mouse events arrive.
        view->setDisplayedBounds({-1, -2, 12, 4});
        view->grab();
        // Events go through sendEvent, so each one is handled synchronously before send returns.
        const auto send = [&](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, p, view->mapToGlobal(p), button, buttons, Qt::NoModifier);
            QApplication::sendEvent(view, &event);
        };
        // The band runs from 1.5 px inside the top-left corner to 1.5 px inside the bottom-right
        // corner, covering nearly the whole view.
        const QPointF from(1.5, 1.5), to(view->width() - 1.5, view->height() - 1.5);
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // During the drag the button argument is NoButton while the buttons state still holds the
        // left button, as for a real drag.
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
};

// Checks the panel's object name, that it is a tool window, and that every named outlet widget
// exists among its children.
TEST_F(PanelFixture, PanelIsBuiltWithItsOutlets) {
    QWidget* panel = controller.channelEditorPanel();
    EXPECT_EQ(panel->objectName(), "JXChannelEditorPanel");
    EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Tool));
    for (const char* name : {"elementOV", "channelView", "liveCheckBox", "copyButton", "pasteButton", "channelTypePU",
                             "optionsBox", "keyframedView", "constantView", "algebricView", "interpModePU",
                             "repeatPU", "tensionSlider", "continuitySlider", "biasSlider", "resetHermButton",
                             "constantValueTF", "expressionTF"})
        EXPECT_NE(panel->findChild<QWidget*>(name), nullptr) << name;
    // Tool 0 is checked by default.
    EXPECT_EQ(controller.toolsMatrix()->checkedId(), 0);
    EXPECT_EQ(controller.elementOV()->indentation(), 9);
    // Index 3 of the type pop-up is the constant kind. Later tests select it by that index.
    EXPECT_EQ(controller.channelTypePU()->itemText(3), "Constant");
    EXPECT_FALSE(controller.copyButton()->isEnabled()); // nothing edited yet
    // The screen grab only has to succeed. Its contents are not checked.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    EXPECT_FALSE(shot.isNull());
}

TEST_F(PanelFixture, OutlineFlattensOneElementAndShowsSeveral) {
    // Warning mode reports model inconsistencies as warnings instead of aborting the test.
    QAbstractItemModelTester tester(&model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // With a single element, the element row is left out and its group and ungrouped channel sit
    // at the top level.
    ASSERT_EQ(model().rowCount(), 2); // the group, then the ungrouped channel
    EXPECT_EQ(model().index(0, 0).data().toString(), "Position");
    EXPECT_EQ(model().index(1, 0).data().toString(), "opacity");
    EXPECT_EQ(model().rowCount(model().index(0, 0)), 2);
    EXPECT_TRUE(model().index(0, 0).data(Qt::FontRole).value<QFont>().bold());
    // Column 2 holds the value text, right-aligned. The check masks out any vertical alignment
    // flags.
    EXPECT_EQ(model().index(1, 2).data().toString(), "0.5");
    EXPECT_EQ(model().index(1, 2).data(Qt::TextAlignmentRole).toInt() & Qt::AlignRight, int(Qt::AlignRight));

    // With two elements, each element becomes a top-level row with a purple foreground. Its group
    // and opacity rows become its two children.
    setElements(2); // the array controller announces the change; the outline reloads
    ASSERT_EQ(model().rowCount(), 2);
    EXPECT_EQ(model().index(0, 0).data().toString(), "element 0");
    EXPECT_EQ(model().index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(128, 0, 128));
    EXPECT_EQ(model().rowCount(model().index(0, 0)), 2);
}

TEST_F(PanelFixture, ElementsChangedIsLogged) {
    // Captures log messages so that the "Elements changed" lines can be searched.
    vorla::test::LogCapture log(true);
    setElements(2);
    EXPECT_TRUE(log.messages().join('\n').contains("Elements changed"));
    log.clear();
    // Moving arranged object 1 to index 0 logs again and reorders the outline, so element 1 now
    // comes first.
    arrayController.moveObjectsInArrangedObjectsFromIndexes({1}, 0);
    EXPECT_TRUE(log.messages().join('\n').contains("Elements changed"));
    EXPECT_EQ(model().index(0, 0).data().toString(), "element 1");
}

TEST_F(PanelFixture, NotificationHooks) {
    // A structure change of one of the elements reloads the outline; of another object, not.
    elements[0]->array->addChannel(JXChannel::channelWithName<JXConstantChannel>("gain", 1.0f, 3));
    ASSERT_EQ(model().rowCount(), 2);
    TestElement stranger(QStringLiteral("stranger"));
    // Notifications about an object that is not one of the elements, or with a null object, leave
    // the outline as it is.
    controller.channelStructChangedCallback({QStringLiteral("changed"), &stranger, {}});
    controller.channelStructChangedCallback({QStringLiteral("changed"), nullptr, {}});
    EXPECT_EQ(model().rowCount(), 2);
    // Only a notification naming a shown element reloads the outline, which then shows the new
    // gain row third.
    controller.channelStructChangedCallback({QStringLiteral("changed"), elements[0].get(), {}});
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(model().index(2, 0).data().toString(), "gain");

    // A change of time redraws the curve editor; a change of selection changes nothing.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    controller.channelView()->installEventFilter(&counter);
    // Pending paints are flushed before the counter is reset, so only paints caused by the
    // callbacks below are counted.
    QApplication::processEvents();
    counter.paints = 0;
    controller.selectionChangedCallback({});
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    controller.timeChangedCallback({});
    QApplication::processEvents();
    EXPECT_GE(counter.paints, 1);
    controller.channelView()->removeEventFilter(&counter);
}

TEST_F(PanelFixture, ConstantKindReplacesAKeyFramedChannel) {
    // A key-framed channel shows the key-framed options, keeps tool 0 enabled and shows type index
    // 0.
    const JXChannelPtr x = channel(0, 0, 0);
    select(x);
    EXPECT_EQ(controller.channelBeingEdited(), x);
    EXPECT_EQ(controller.optionsBox()->currentWidget(), controller.keyframedView());
    EXPECT_TRUE(controller.toolsMatrix()->button(0)->isEnabled());
    EXPECT_EQ(controller.channelTypePU()->currentIndex(), 0);

    controller.channelTypePU()->setCurrentIndex(3);
    // Replaces the channel at the same slot with a fresh constant channel named "no name". The
    // editor, the curve view and the options page all switch to the new channel. Only tool 2 stays
    // enabled.
    controller.changeChannelType();
    const JXChannelPtr replaced = channel(0, 0, 0);
    ASSERT_NE(replaced, x);
    ASSERT_NE(std::dynamic_pointer_cast<JXConstantChannel>(replaced), nullptr);
    EXPECT_EQ(replaced->name(), "no name");
    EXPECT_EQ(controller.channelBeingEdited(), replaced);
    EXPECT_EQ(controller.channelView()->primaryChannel(), replaced);
    EXPECT_EQ(controller.optionsBox()->currentWidget(), controller.constantView());
    EXPECT_FALSE(controller.toolsMatrix()->button(0)->isEnabled());
    EXPECT_FALSE(controller.toolsMatrix()->button(1)->isEnabled());
    EXPECT_TRUE(controller.toolsMatrix()->button(2)->isEnabled());
    EXPECT_EQ(controller.channelTypePU()->currentIndex(), 3);
}

TEST_F(PanelFixture, ReplacedChannelsKeepTheOwner) {
    // Copying the constant opacity enables Paste. Pasting onto y replaces y with a constant
    // channel.
    const JXChannelPtr opacity = channel(0, 0, JXChannelArray::ungrouped);
    select(opacity);
    controller.copyChannel();
    EXPECT_TRUE(controller.pasteButton()->isEnabled());
    select(channel(0, 1, 0)); // y
    controller.pasteChannel();
    const JXChannelPtr first = channel(0, 1, 0);
    ASSERT_NE(std::dynamic_pointer_cast<JXConstantChannel>(first), nullptr);
    // A second paste replaces the pasted channel again. The displaced channel's owner is cleared
    // to null.
    controller.pasteChannel(); // a second paste on the pasted channel
    const JXChannelPtr second = channel(0, 1, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(controller.channelBeingEdited(), second);
    EXPECT_EQ(first->owner(), nullptr);

    // A kind change, then key edits that undo through the element's manager.
    controller.channelTypePU()->setCurrentIndex(0);
    controller.changeChannelType();
    auto keyFramed = std::dynamic_pointer_cast<JXKeyFramedChannel>(channel(0, 1, 0));
    ASSERT_NE(keyFramed, nullptr);
    EXPECT_EQ(keyFramed->owner().get(), static_cast<JXChannelOwner*>(elements[0].get()));
    // Clears the undo history left by the earlier replacements, so canUndo reflects only the key
    // edit below.
    elements[0]->manager->removeAllActions();
    keyFramed->setValueForKeyframe(3, JXTime(1.0f));
    // Spins the event loop briefly before the undo history is checked.
    vorla::test::spinFor(20);
    ASSERT_TRUE(elements[0]->manager->canUndo());
    // The fresh channel had no keys, so undoing the single added key leaves zero.
    elements[0]->manager->undo();
    EXPECT_EQ(keyFramed->keyframeCount(), 0u);
    // Type index 1 gives an algebraic channel.
    controller.channelTypePU()->setCurrentIndex(1);
    controller.changeChannelType();
    EXPECT_NE(std::dynamic_pointer_cast<JXAlgebricChannel>(channel(0, 1, 0)), nullptr);
}

TEST_F(PanelFixture, HermiteSlidersActOnSelectedKeys) {
    auto x = std::dynamic_pointer_cast<JXKeyFramedChannel>(channel(0, 0, 0));
    // A block with reserved bytes set, to see they survive a reset.
    _RLHermiteParam marked;
    marked.tension = 0.3f;
    marked.bias = 0.2f;
    marked.continuity = 0.1f;
    for (int i = 0; i < 6; ++i) marked.reserved[i] = float(i + 1);
    for (const JXTimePtr& key : x->allKeyframes()) x->modifyHermiteParam(&marked, *key);
    select(x);
    const std::vector<QByteArray> before = x->hermiteValues();
    // With no key selected, the sliders are disabled and changeHermiteParam leaves every block
    // unchanged.
    EXPECT_FALSE(controller.tensionSlider()->isEnabled());
    controller.changeHermiteParam(0, 0.9f); // no key selected: nothing
    EXPECT_EQ(x->hermiteValues(), before);

    selectAllKeysInView();
    ASSERT_EQ(controller.channelView()->selectedKeys().size(), 3u);
    EXPECT_TRUE(controller.tensionSlider()->isEnabled());
    // The slider shows tension scaled by 100: a tension of 0.3 shows as 30.
    EXPECT_EQ(controller.tensionSlider()->value(), 30);
    // Parameter 1 sets continuity on every selected key and leaves tension at 0.3.
    controller.changeHermiteParam(1, -0.5f);
    for (const QByteArray& block : x->hermiteValues()) {
        _RLHermiteParam p;
        // hermiteValues returns raw byte blocks, which are copied into the struct to read the
        // fields.
        std::memcpy(&p, block.constData(), sizeof p);
        EXPECT_FLOAT_EQ(p.continuity, -0.5f);
        EXPECT_FLOAT_EQ(p.tension, 0.3f);
    }
    // Parameter 3 resets tension, continuity and bias to 0 but keeps the reserved bytes as they
    // were. The tension slider then reads 0.
    controller.changeHermiteParam(3, 0.0f);
    for (const QByteArray& block : x->hermiteValues()) {
        _RLHermiteParam p;
        std::memcpy(&p, block.constData(), sizeof p);
        EXPECT_EQ(p.tension, 0.0f);
        EXPECT_EQ(p.continuity, 0.0f);
        EXPECT_EQ(p.bias, 0.0f);
        EXPECT_EQ(std::memcmp(p.reserved, marked.reserved, sizeof p.reserved), 0);
    }
    EXPECT_EQ(controller.tensionSlider()->value(), 0);
}

TEST_F(PanelFixture, InterpolationAndRepeatPopUps) {
    struct Case {
        int index;
        qint32 mode;
    };
    // Pop-up index to interpolation mode: 0→1, 1→0, 2→2. Out-of-range indexes such as 7 or -1 fall
    // back to mode 1.
    for (const Case c : {Case{0, 1}, Case{1, 0}, Case{2, 2}, Case{7, 1}, Case{-1, 1}})
        EXPECT_EQ(JXChannelEditorController::interpolationModeForIndex(c.index), c.mode) << c.index;
    // The reverse mapping: mode 0→index 1, 1→0, 2→2. An unknown mode such as 9 maps to index 0.
    for (const Case c : {Case{1, 0}, Case{0, 1}, Case{2, 2}, Case{0, 9}})
        EXPECT_EQ(JXChannelEditorController::indexForInterpolationMode(c.mode), c.index) << c.mode;
    // Repeat indexes 0 to 2 map to the same mode. Out-of-range values on either side map to 0.
    for (int i : {0, 1, 2}) EXPECT_EQ(JXChannelEditorController::repeatModeForIndex(i), i);
    EXPECT_EQ(JXChannelEditorController::repeatModeForIndex(3), 0);
    EXPECT_EQ(JXChannelEditorController::indexForRepeatMode(5), 0);
    // Type index 2 yields no channel.
    EXPECT_EQ(JXChannelEditorController::newChannelForTypeIndex(2), nullptr);

    auto x = std::dynamic_pointer_cast<JXKeyFramedChannel>(channel(0, 0, 0));
    select(x);
    // Interpolation index 1 is the linear mode, and repeat index 2 is ping-pong.
    controller.interpModePU()->setCurrentIndex(1);
    controller.changeInterpolation();
    EXPECT_EQ(x->keyFrameChannelMode(), JXKeyFrameChannelModeLinear);
    controller.repeatPU()->setCurrentIndex(2);
    controller.changeRepeat();
    EXPECT_EQ(x->repeatMode(), JXRepeatModePingPong);
}

TEST_F(PanelFixture, ExpressionsAndConstants) {
    auto algebraic = std::make_shared<JXAlgebricChannel>("expr");
    // expression() returns the stored form of the parsed text. The panel is expected to show that
    // form.
    ASSERT_TRUE(algebraic->setExpression("t*2"));
    const QString canonical = algebraic->expression();
    // Swapping the channel through the array sends no notification, so the owner is set here and
    // the model is reloaded by hand.
    ASSERT_TRUE(elements[0]->array->replaceChannel(channel(0, 1, 0), algebraic));
    algebraic->setOwner(elements[0]);
    controller.model()->reload();
    select(algebraic);
    EXPECT_EQ(controller.optionsBox()->currentWidget(), controller.algebricView());
    // An algebraic channel shows the algebraic page and type index 1.
    EXPECT_EQ(controller.channelTypePU()->currentIndex(), 1);
    EXPECT_EQ(controller.expressionTF()->text(), canonical);

    // A refused expression: the real alert (shown without blocking, modal to the panel), read and
    // answered, and the old expression kept.
    controller.expressionTF()->setText("2 * (t +");
    // The refused expression raises an alert that does not block. The loop polls for it, first as
    // the active modal widget and then among visible top-level message boxes.
    controller.changeAlgebricExpression();
    QMessageBox* box = nullptr;
    QElapsedTimer waited;
    waited.start();
    while (!box && waited.elapsed() < 60000) { // a guard against a hang
        QCoreApplication::processEvents();
        box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* candidate = qobject_cast<QMessageBox*>(widget); candidate && candidate->isVisible())
                    box = candidate;
        }
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Bad Expression");
    EXPECT_EQ(box->informativeText(), "Algebric expression is not correctly formatted.");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), "OK");
    // Clicking the single OK button dismisses the alert. The channel keeps its earlier expression.
    box->buttons().front()->click();
    EXPECT_EQ(algebraic->expression(), canonical);

    controller.expressionTF()->setText("  1 +  t ");
    // Extra spaces are accepted, and the field is rewritten with the stored form. With t = 2, 1 +
    // t gives 3.
    controller.changeAlgebricExpression();
    EXPECT_EQ(controller.expressionTF()->text(), algebraic->expression());
    EXPECT_FLOAT_EQ(algebraic->valueForTime(JXTime(2.0f)), 3.0f);

    const JXChannelPtr opacity = channel(0, 0, JXChannelArray::ungrouped);
    select(opacity);
    EXPECT_EQ(controller.optionsBox()->currentWidget(), controller.constantView());
    EXPECT_EQ(controller.constantValueTF()->text(), "0.5");
    controller.constantValueTF()->setText("0.75");
    controller.changeConstantValue();
    EXPECT_FLOAT_EQ(opacity->value(), 0.75f);
    // Text that does not parse sets the constant to 0 and does not keep the old value.
    controller.constantValueTF()->setText("abc");
    controller.changeConstantValue();
    EXPECT_FLOAT_EQ(opacity->value(), 0.0f);
}

TEST_F(PanelFixture, RecordingAlertPresenterIsUsed) {
    auto recorder = std::make_shared<JXRecordingAlertPresenter>();
    // While the scope lives, alerts go to the recorder instead of real message boxes. The recorder
    // keeps each one's text and parent window.
    JXScopedAlertPresenter scope(recorder);
    auto algebraic = std::make_shared<JXAlgebricChannel>("expr");
    ASSERT_TRUE(elements[0]->array->replaceChannel(channel(0, 1, 0), algebraic));
    controller.model()->reload();
    select(algebraic);
    controller.expressionTF()->setText(")(");
    controller.changeAlgebricExpression();
    ASSERT_EQ(recorder->shown.size(), 1u);
    EXPECT_EQ(recorder->shown[0].messageText, "Bad Expression");
    // The alert's window is the editor panel.
    EXPECT_EQ(recorder->shown[0].window.data(), controller.channelEditorPanel());
}

TEST_F(PanelFixture, SwatchClickShowsTheChannelAsSecondary) {
    const JXChannelPtr x = channel(0, 0, 0);
    select(x);
    QTreeView* outline = controller.elementOV();
    // The swatch is the cell in the "view" column of the channel's row. It has no colour until the
    // channel is shown as secondary.
    const QModelIndex swatch = rowOf(x).siblingAtColumn(model().columnForIdentifier("view"));
    EXPECT_FALSE(swatch.data(JXChannelTreeModel::ColorRole).isValid());
    const QPoint centre = outline->visualRect(swatch).center();
    // The first click on the swatch adds x to the curve view as a secondary channel. x stays
    // primary, and the cell takes the channel's colour.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_TRUE(controller.channelView()->isSecondaryChannel(x));
    EXPECT_EQ(swatch.data(JXChannelTreeModel::ColorRole).value<QColor>(), x->channelColor());
    EXPECT_EQ(controller.channelView()->primaryChannel(), x);
    // The swatch is drawn: a 10 x 10 square of the channel's colour in the middle of the cell.
    const QImage cell = outline->viewport()->grab(outline->visualRect(swatch)).toImage();
    // The middle pixel of the grabbed cell has to be the swatch colour.
    const QRgb middle = cell.pixel(cell.width() / 2, cell.height() / 2);
    EXPECT_EQ(QColor(middle).rgb(), x->channelColor().rgb());
    // A second click removes x from the secondary channels again.
    QTest::mouseClick(outline->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_FALSE(controller.channelView()->isSecondaryChannel(x));
}

// ---- The embedded outline -------------------------------------------------------------------

struct EmbeddedFixture : testing::Test {
    // The outline is declared before the controller, so the controller is destroyed first.
    QTreeView outline;
    JXEmbeddedChannelController controller;
    std::vector<std::shared_ptr<TestElement>> elements;

    void SetUp() override {
        // The same tree view serves as both outline and container. Both are set before
        // awakeFromNib sets the outline up.
        controller.setChannelOV(&outline);
        controller.setChannelOVContainer(&outline);
        controller.awakeFromNib();
        outline.resize(300, 200);
        outline.show();
    }
    // Unlike the panel fixture, this never clears the vector. Each call appends new elements.
    void setElements(int count) {
        QVariantList list;
        for (int i = 0; i < count; ++i) {
            elements.push_back(makeElement(QStringLiteral("element %1").arg(i)));
            list.append(QVariant::fromValue(static_cast<QObject*>(elements.back().get())));
        }
        // setProperty returns true only for a declared Q_PROPERTY, so this also checks that
        // "elements" is one. Any other name would silently create a dynamic property.
        ASSERT_TRUE(controller.setProperty("elements", list));
        controller.update();
        controller.expandOutlineView();
    }
};

TEST_F(EmbeddedFixture, EmptyListShowsNothing) {
    // With no elements set, update produces an empty model. The outline still gets indentation 9.
    controller.update();
    EXPECT_EQ(controller.model()->rowCount(), 0);
    EXPECT_EQ(controller.channelOutlineView(), &outline);
    EXPECT_EQ(outline.indentation(), 9);
}

TEST_F(EmbeddedFixture, TypedValuesAreSetAtTheCurrentTime) {
    setElements(1);
    QAbstractItemModelTester tester(controller.model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    // Typed values create or change keys at this time, 3.25.
    ASSERT_TRUE(controller.setProperty("currentTime", 3.25f));
    JXChannelTreeModel& model = *controller.model();
    EXPECT_TRUE(outline.isExpanded(model.index(0, 0)));
    const QModelIndex group = model.index(0, 0);
    const QModelIndex xValue = model.index(0, 1, group);
    const QModelIndex opacityValue = model.index(1, 1);

    // Only value cells of channels are editable.
    EXPECT_FALSE(model.flags(group.siblingAtColumn(1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 0, group)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(xValue) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 0, group), "renamed"));

    auto x = std::dynamic_pointer_cast<JXKeyFramedChannel>(elements[0]->array->channelAtIndex(0, 0));
    // x had three keys. Typing 7.5 adds a fourth key at 3.25, and the controller's ignore flag is
    // cleared again afterwards.
    EXPECT_TRUE(model.setData(xValue, "7.5"));
    ASSERT_EQ(x->keyframeCount(), 4u);
    EXPECT_TRUE(x->isKeyframe(JXTime(3.25f)));
    EXPECT_FLOAT_EQ(x->valueForKeyframe(JXTime(3.25f)), 7.5f);
    EXPECT_FALSE(controller.ignoresChannelChanged());

    auto opacity = elements[0]->array->channelAtIndex(0, JXChannelArray::ungrouped);
    EXPECT_TRUE(model.setData(opacityValue, "0.25"));
    EXPECT_FLOAT_EQ(opacity->value(), 0.25f);
    // Unparsable text is still accepted. It sets 0, which then displays as "0".
    EXPECT_TRUE(model.setData(opacityValue, "abc"));
    EXPECT_FLOAT_EQ(opacity->value(), 0.0f);
    EXPECT_EQ(model.data(opacityValue).toString(), "0");

    // Edited through the outline's own editor.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    outline.setCurrentIndex(opacityValue);
    // edit() opens the delegate's line editor, which takes focus and shows the current text.
    // setModelData commits the new text through the same setData path.
    outline.edit(opacityValue);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "0");
    editor->setText("0.5");
    outline.itemDelegateForIndex(opacityValue)->setModelData(editor, &model, opacityValue);
    EXPECT_FLOAT_EQ(opacity->value(), 0.5f);
}

TEST_F(EmbeddedFixture, ElementRowsTakeTheirBackground) {
    setElements(2);
    JXChannelTreeModel& model = *controller.model();
    ASSERT_EQ(model.rowCount(), 2);
    // Element rows get a light lavender background, and channel rows get none. A pixel near the
    // row's right edge shows the colour was actually painted.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::BackgroundRole).value<QColor>().rgb(), QColor(204, 204, 230).rgb());
    EXPECT_FALSE(model.data(model.index(0, 0, model.index(0, 0)), Qt::BackgroundRole).isValid());
    const QImage image = outline.viewport()->grab().toImage();
    const QRect row = outline.visualRect(model.index(0, 0));
    EXPECT_EQ(QColor(image.pixel(row.right() - 2, row.center().y())), QColor(204, 204, 230));
}

} // namespace

#include "ChannelPanelTests.moc"
