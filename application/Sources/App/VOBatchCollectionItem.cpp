/*
 * Builds one job's row of the batch window in three columns: the stamps with their hidden menu
 * buttons above a label of unreadable photographs, a grid of option controls, and the status image
 * with the reveal button. setRepresentedObject connects the job's three signals to updateStamps,
 * updateOptions and updateState and runs all three, so the row shows the job it holds. The
 * controls write back to the job, and updateOptions blocks their signals while it reads from the
 * job so that nothing echoes. The manager's processingChanged also drives updateState. Each click
 * builds the job menu anew from the button's tag, and its actions pass editingRefused before they
 * change the manager's list or the job.
 */
#include "VOBatchCollectionItem.h"

#include <QHash>

#include "VOBatchJob.h"
#include "VOBatchManager.h"
#include "VOBatchThumbView.h"
#include "VOFileRevealer.h"

#include "VOApplicationServices.h"
#include "VODocumentStrings.h"
#include "VOPresetsManager.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Each stamp is a 68-pixel square with a 4-pixel gap between stamps; with stampCount 7 the strip
// is 7 * 68 + 6 * 4 = 500 pixels wide and 68 high.
constexpr int kStampSide = 68;
constexpr int kStampGap = 4;
// The menu button's side; layoutStamps puts the button inside its stamp's top right corner.
constexpr int kMenuButtonSide = 18;

using VODocumentStrings::localized;

// Read once per name: every job's item asks again at each change of its state.
QPixmap statusPixmap(const QString& name) {
    // Kept for the life of the process and shared by every item; a name whose resource does not
    // load is stored as a null pixmap, so it is not looked up again.
    static QHash<QString, QPixmap> loaded;
    // An empty name gives a null pixmap and is never cached.
    if (name.isEmpty()) return {};
    if (const auto found = loaded.constFind(name); found != loaded.constEnd()) return *found;
    // Without a main bundle the name is cached as a null pixmap.
    const auto bundle = vorla::Bundle::mainBundle();
    const QPixmap pixmap = bundle ? QPixmap(bundle->pathForResource(name, QStringLiteral("png"))) : QPixmap();
    loaded.insert(name, pixmap);
    return pixmap;
}

// A menu of the job list: the wheel changes its choice only once the menu has the focus (a click
// or the Tab key gives it); otherwise the wheel goes on to the list around it, which scrolls, so
// that scrolling through the jobs changes no job's options on the way. The wheel never gives it
// the focus.
class OptionMenu : public QComboBox {
public:
    // StrongFocus lets a click or Tab give the menu the focus, but not the wheel, which wheelEvent
    // relies on.
    explicit OptionMenu(QWidget* parent) : QComboBox(parent) { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (!hasFocus()) {
            // An ignored wheel event goes on to the parent widgets, so the list around the menu
            // scrolls instead.
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }
};

} // namespace

// Builds the row once; nothing job-specific shows until setRepresentedObject, and the closing
// updateState leaves every option disabled while there is no job.
VOBatchCollectionItem::VOBatchCollectionItem(VOBatchManager* manager, QWidget* parent)
    : QFrame(parent), m_manager(manager) {
    setAutoFillBackground(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(12);

    // The stamps and their menu buttons are siblings, found by tag.
    m_stamps = new QWidget(this);
    // The strip's width is stampCount stamps plus stampCount - 1 gaps, the same arithmetic
    // layoutStamps uses to place them.
    m_stamps->setFixedSize(stampCount * kStampSide + (stampCount - 1) * kStampGap, kStampSide);
    for (int i = 0; i < stampCount; ++i) {
        auto* thumb = new VOBatchThumbView(m_stamps);
        thumb->setTag(i);
        m_thumbs[size_t(i)] = thumb;
        auto* button = new QToolButton(m_stamps);
        // A button's tag is its stamp index plus menuButtonTagOffset, so viewWithTag finds it
        // among the strip's children and makeJobMenu recovers the index as tag mod 10.
        button->setProperty("tag", i + menuButtonTagOffset);
        button->setText(QStringLiteral("\u25BE"));
        button->setAutoRaise(false);
        // NoFocus keeps the buttons out of the Tab order.
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        // The lambda captures its own button, so showMenu gets the sender whose tag names the
        // stamp.
        connect(button, &QToolButton::clicked, this, [this, button] { showMenu(button); });
    }
    layoutStamps();
    auto* photographs = new QVBoxLayout;
    photographs->setSpacing(2);
    photographs->addWidget(m_stamps);
    m_unreadable = new QLabel(this);
    m_unreadable->setObjectName(QStringLiteral("unreadablePhotographs"));
    m_unreadable->setWordWrap(true);
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The unreadable lines wrap within the strip's width, so they never make the row wider than
    // the stamps.
    m_unreadable->setMaximumWidth(m_stamps->width());
    m_unreadable->hide();
    photographs->addWidget(m_unreadable);
    row->addLayout(photographs);

    auto* options = new QGridLayout;
    options->setHorizontalSpacing(10);
    options->setVerticalSpacing(2);
    m_savesOutput = new QCheckBox(localized("batchitem_option_saves_output"), this);
    m_createsDocument = new QCheckBox(localized("batchitem_option_creates_document"), this);
    m_autoAligns = new QCheckBox(localized("batchitem_option_auto_aligns"), this);
    m_removesGhosts = new QCheckBox(localized("batchitem_option_removes_ghosts"), this);
    m_outputFormat = new OptionMenu(this);
    // Formats 0 to 4; each item's data is its format number, which updateOptions finds again with
    // findData.
    for (int type = 0; type <= 4; ++type)
        m_outputFormat->addItem(VODocumentStrings::localized(QStringLiteral("batchitem_format_%1").arg(type)), type);
    m_preset = new OptionMenu(this);
    // The presets are read once, when the item is built; each item carries its list index as
    // qint64 data, and a preset without an id is labelled by its 1-based position, so the third
    // one shows 3.
    const QVariantList presets = VOApplicationServices::sharedAppController()->presetsManager()->presets();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const QString id = presets[i].toMap().value(QStringLiteral("id")).toString();
        m_preset->addItem(id.isEmpty() ? QString::number(i + 1) : VODocumentStrings::localized(id), qint64(i));
    }
    options->addWidget(m_savesOutput, 0, 0);
    options->addWidget(m_outputFormat, 0, 1);
    options->addWidget(m_createsDocument, 1, 0);
    options->addWidget(m_preset, 1, 1);
    options->addWidget(m_autoAligns, 2, 0);
    options->addWidget(m_removesGhosts, 2, 1);
    row->addLayout(options);
    row->addStretch(1);

    auto* state = new QVBoxLayout;
    m_status = new QLabel(this);
    m_status->setFixedSize(16, 16);
    m_reveal = new QPushButton(localized("batchitem_reveal"), this);
    connect(m_reveal, &QPushButton::clicked, this, &VOBatchCollectionItem::revealOutput);
    state->addWidget(m_status, 0, Qt::AlignRight);
    state->addWidget(m_reveal);
    row->addLayout(state);

    // The controls write the job's options.
    connect(m_savesOutput, &QCheckBox::toggled, this, [this](bool on) { if (m_job) m_job->setSavesOutput(on); });
    connect(m_createsDocument, &QCheckBox::toggled, this, [this](bool on) { if (m_job) m_job->setCreatesDocument(on); });
    connect(m_autoAligns, &QCheckBox::toggled, this, [this](bool on) { if (m_job) m_job->setAutoAligns(on); });
    connect(m_removesGhosts, &QCheckBox::toggled, this, [this](bool on) { if (m_job) m_job->setRemovesGhosts(on); });
    // An index of -1 (no current item) writes nothing to the job.
    connect(m_outputFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_job && index >= 0) m_job->setOutputFormat(m_outputFormat->itemData(index).toInt());
    });
    connect(m_preset, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_job && index >= 0) m_job->setPresetIndex(m_preset->itemData(index).toLongLong());
    });
    // processingChanged refreshes the status and the options' enabled state even when the job's
    // own state stays the same.
    if (m_manager)
        connect(m_manager, &VOBatchManager::processingChanged, this, &VOBatchCollectionItem::updateState);
    updateState();
}

// An open job menu is closed before the item goes.
VOBatchCollectionItem::~VOBatchCollectionItem() {
    if (m_menu) m_menu->close();
}

void VOBatchCollectionItem::setRepresentedObject(VOBatchJob* job) {
    // Setting the same job again does nothing; otherwise the old job's connections are cut first,
    // so its signals no longer reach this row.
    if (job == m_job) return;
    for (const auto& connection : m_jobConnections) disconnect(connection);
    m_jobConnections.clear();
    m_job = job;
    if (job) {
        m_jobConnections << connect(job, &VOBatchJob::stampsChanged, this, &VOBatchCollectionItem::updateStamps)
                         << connect(job, &VOBatchJob::optionsChanged, this, &VOBatchCollectionItem::updateOptions)
                         << connect(job, &VOBatchJob::stateChanged, this, &VOBatchCollectionItem::updateState);
    }
    // All three refreshes run for a null job too: the stamps clear, the options disable, and the
    // controls keep their last values.
    updateStamps();
    updateOptions();
    updateState();
}

void VOBatchCollectionItem::setSelected(bool selected) {
    // Repaints and notifies only on a real change; displayStateChanged is the NOTIFY of both
    // selected and marked.
    if (selected == m_selected) return;
    m_selected = selected;
    update();
    emit displayStateChanged();
}

// Marked follows the job's own processing flag, not the manager's.
bool VOBatchCollectionItem::isMarked() const {
    return m_job && m_job->processing();
}

QWidget* VOBatchCollectionItem::viewWithTag(int tag) const {
    // Searches only the stamp strip's children.
    return VOBatchThumbView::viewWithTag(m_stamps, tag);
}

VOBatchThumbView* VOBatchCollectionItem::thumbView(int index) const {
    // An index out of 0 to 6 gives null instead of reaching past the array.
    return index >= 0 && index < stampCount ? m_thumbs[size_t(index)] : nullptr;
}

void VOBatchCollectionItem::layoutStamps() {
    for (int i = 0; i < stampCount; ++i) {
        // Stamp i starts at x = i * 72: stamp 2 covers 144 to 211, and its button sits at x = 211
        // - 18 - 1 = 192, y = 2.
        const QRect slot(i * (kStampSide + kStampGap), 0, kStampSide, kStampSide);
        m_thumbs[size_t(i)]->setGeometry(slot);
        // The button sits in the stamp's top right corner, within the stamp's bounds.
        if (QWidget* button = viewWithTag(i + menuButtonTagOffset))
            button->setGeometry(slot.right() - kMenuButtonSide - 1, slot.top() + 2, kMenuButtonSide, kMenuButtonSide);
    }
}

void VOBatchCollectionItem::updateStamps() {
    // With no job every list is empty, so every stamp clears and hides and the unreadable label
    // hides.
    const QList<QImage> stamps = m_job ? m_job->stamps() : QList<QImage>();
    const QStringList paths = m_job ? m_job->sourcePaths() : QStringList();
    const QMap<QString, QString> unreadable = m_job ? m_job->unreadableSources() : QMap<QString, QString>();
    for (int i = 0; i < stampCount; ++i) {
        VOBatchThumbView* thumb = m_thumbs[size_t(i)];
        // A stamp shows only while the job has an image at its index; later stamps hide.
        const bool shown = i < stamps.size();
        thumb->setImage(shown ? stamps[i] : QImage());
        // The stamp names its photograph, and why it could not be read.
        const QString path = paths.value(i);
        // paths.value(i) is empty past the list's end, so such a stamp's tool tip is empty.
        const QString name = QFileInfo(path).fileName();
        // The lookup uses the full path, and an unreadable source reads as its name, a colon and
        // the reason.
        thumb->setToolTip(unreadable.contains(path) ? QStringLiteral("%1: %2").arg(name, unreadable.value(path)) : name);
        thumb->setVisible(shown);
    }
    // The lines join with newlines into one label.
    const QStringList lines = m_job ? m_job->unreadableLines() : QStringList();
    m_unreadable->setText(lines.join(QLatin1Char('\n')));
    m_unreadable->setVisible(!lines.isEmpty());
}

void VOBatchCollectionItem::updateOptions() {
    // Without a job the controls keep their last values; updateState has already disabled them.
    if (!m_job) return;
    // Blocking each control's signals keeps these writes from flowing back into the job through
    // the constructor's connections.
    const QSignalBlocker b1(m_savesOutput), b2(m_createsDocument), b3(m_autoAligns), b4(m_removesGhosts),
        b5(m_outputFormat), b6(m_preset);
    m_savesOutput->setChecked(m_job->savesOutput());
    m_createsDocument->setChecked(m_job->createsDocument());
    m_autoAligns->setChecked(m_job->autoAligns());
    m_removesGhosts->setChecked(m_job->removesGhosts());
    // findData gives -1 for a value absent from the menu, which leaves the menu with no current
    // item.
    m_outputFormat->setCurrentIndex(m_outputFormat->findData(m_job->outputFormat()));
    m_preset->setCurrentIndex(m_preset->findData(m_job->presetIndex()));
}

void VOBatchCollectionItem::updateState() {
    const QString image = m_job ? m_job->statusImage() : QString();
    m_status->setPixmap(statusPixmap(image));
    // The shown image's name is kept on the label as a property.
    m_status->setProperty("imageName", image);
    m_status->setToolTip(m_job ? m_job->statusToolTip() : QString());
    // Reveal is enabled once the job has either output path, image or document.
    m_reveal->setEnabled(m_job && (!m_job->outputImagePath().isEmpty() || !m_job->outputDocumentPath().isEmpty()));
    // The options of a job being processed are read already; they stay as they are meanwhile.
    const bool editable = m_job && !m_job->processing();
    // Without a job every option is disabled too.
    for (QWidget* control : std::initializer_list<QWidget*>{m_savesOutput, m_createsDocument, m_autoAligns,
                                                            m_removesGhosts, m_outputFormat, m_preset})
        control->setEnabled(editable);
    // The repaint picks up a change of the marked frame.
    update();
    emit displayStateChanged();
}

// Answers true to refuse: always without a job or a manager, with a warning while the manager
// processes, and false otherwise.
bool VOBatchCollectionItem::editingRefused(const char* what) const {
    if (!m_job || !m_manager) return true;
    if (!m_manager->processing()) return false;
    JXLogWarning("{} refused: the batch is being processed", QString::fromLatin1(what));
    return true;
}

QMenu* VOBatchCollectionItem::makeJobMenu(int tag) {
    // The photograph index is the tag's last digit: button tag 103 gives index 3.
    const int index = tag % 10;
    // Without a manager the menu is built as if the batch were running, so every action is
    // disabled.
    const bool running = !m_manager || m_manager->processing();
    auto* menu = new QMenu(this);
    QAction* merge = menu->addAction(localized("batchitem_menu_merge"), this, [this, tag] { this->merge(tag); });
    merge->setData(index);
    // Merge is offered only on stamp 0, split only on the others; the enabled states are fixed
    // when the menu is built.
    merge->setEnabled(index == 0 && !running);
    QAction* split = menu->addAction(localized("batchitem_menu_split"), this, [this, tag] { this->split(tag); });
    split->setData(index);
    split->setEnabled(index != 0 && !running);
    menu->addSeparator();
    QAction* remove = menu->addAction(localized("batchitem_menu_remove"), this, [this, tag] { this->remove(tag); });
    remove->setData(index);
    // Remove needs at least two photographs, so this menu never empties a job.
    remove->setEnabled(m_job && m_job->sourcePaths().size() > 1 && !running);
    return menu;
}

void VOBatchCollectionItem::showMenu(QAbstractButton* sender) {
    if (!sender) return;
    // A previous menu closes first, so an item has at most one job menu open.
    if (m_menu) m_menu->close();
    m_menu = makeJobMenu(sender->property("tag").toInt());
    // The menu deletes itself when closed, and m_menu, a QPointer, turns null then.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    // Pops up 24 pixels below the button's top left corner.
    m_menu->popup(sender->mapToGlobal(QPoint(0, 24)));
}

// Only the first photograph's menu offers it: the whole job joins the previous one.
void VOBatchCollectionItem::merge(int /*tag*/) {
    if (editingRefused("merging")) return;
    m_manager->mergeJobWithPrevious(m_job);
}

void VOBatchCollectionItem::split(int tag) {
    if (editingRefused("splitting")) return;
    // Splits at the photograph's index, tag mod 10.
    m_manager->splitJob(m_job, tag % 10);
}

void VOBatchCollectionItem::remove(int tag) {
    if (editingRefused("removing a photograph")) return;
    // Checked again here, because the menu's enabled states were fixed when it was built.
    if (m_job->sourcePaths().size() <= 1) return;
    m_job->removeSourceAtIndex(tag % 10);
}

void VOBatchCollectionItem::revealOutput() {
    if (!m_job) return;
    // The image path wins when both exist.
    const QString path =
        m_job->outputImagePath().isEmpty() ? m_job->outputDocumentPath() : m_job->outputImagePath();
    if (path.isEmpty()) return;
    VOFileRevealer::reveal(path);
}

void VOBatchCollectionItem::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by 1.5 so a 3-pixel frame stays inside the widget's rect.
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QColor fill = palette().color(QPalette::Base);
    // When selected, the box is first filled with the base colour and the translucent highlight is
    // painted over it, so the highlight blends with the base and not with what lies under the
    // item.
    if (m_selected) {
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlphaF(0.35f);
        painter.fillPath([&] {
            QPainterPath path;
            path.addRoundedRect(box, 6, 6);
            return path;
        }(), fill);
        fill = highlight;
    }
    painter.setBrush(fill);
    // Marked while processed: a wide orange frame.
    painter.setPen(isMarked() ? QPen(QColor(240, 150, 30), 3) : QPen(palette().color(QPalette::Mid), 1));
    painter.drawRoundedRect(box, 6, 6);
    // QFrame then draws its own frame over the rounded box.
    QFrame::paintEvent(event);
}

void VOBatchCollectionItem::mousePressEvent(QMouseEvent* event) {
    // A left click is taken whole and reported with its modifiers, which VOBatchCollectionView
    // uses for Ctrl and Shift selection; other buttons go to QFrame.
    if (event->button() == Qt::LeftButton) {
        emit clicked(this, event->modifiers());
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}
