#pragma once
// One job of the batch window: the stamps of its photographs (each with a menu button shown while
// the pointer is over the stamp, and the photograph's file name as its tool tip), under them a line
// for each photograph that could not be read, naming it with the decoder's reason (its stamp is the
// unreadable card), the job's options bound to the job both ways, its status image and tool tip once
// processed, and a button that shows its output in the file manager. The item is
// marked while its job is processed and highlighted while selected.
//
// The job menu of stamp i merges the job into the previous one (first stamp only), splits it before
// that photograph (any other stamp) or removes that photograph (jobs of more than one). None of
// them is offered while the batch runs: the list must stay as processing found it.
//
// Threads: the main thread.

#include "VOBatchJob.h"
#include "VOBatchManager.h"
#include "VOBatchThumbView.h"

#include <QFrame>
#include <QMenu>
#include <QPointer>

#include <array>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class VOBatchCollectionItem : public QFrame {
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY displayStateChanged)
    Q_PROPERTY(bool marked READ isMarked NOTIFY displayStateChanged)
public:
    static constexpr int stampCount = 7;
    static constexpr int menuButtonTagOffset = VOBatchThumbView::menuButtonTagOffset;

    explicit VOBatchCollectionItem(VOBatchManager* manager, QWidget* parent = nullptr);
    ~VOBatchCollectionItem() override;

    // The job the item shows (not owned: the manager's list keeps it).
    VOBatchJob* representedObject() const { return m_job; }
    void setRepresentedObject(VOBatchJob* job);
    VOBatchManager* batchManager() const { return m_manager; }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    // The job is being processed.
    bool isMarked() const;

    // The stamp with tag 0 to 6, or its menu button with tag 100 to 106; null for other tags.
    QWidget* viewWithTag(int tag) const;
    VOBatchThumbView* thumbView(int index) const;

    // The job menu of the stamp whose button has this tag (photograph index: tag mod 10). The
    // caller owns it.
    QMenu* makeJobMenu(int tag);
    // Pops the job menu of the button up below it; the menu goes when it closes.
    void showMenu(QAbstractButton* sender);
    QMenu* currentMenu() const { return m_menu; }

    // The job menu's actions; refused (with a log line) while the batch runs.
    void merge(int tag);
    void split(int tag);
    void remove(int tag);
    // Shows the job's image, else its document package, in the file manager; nothing without either.
    void revealOutput();

    QLabel* statusView() const { return m_status; }
    // The lines naming the photographs that could not be read; hidden when there are none.
    QLabel* unreadableView() const { return m_unreadable; }
    QPushButton* revealButton() const { return m_reveal; }

signals:
    void displayStateChanged();
    // A click on the item (not on one of its controls), with the keyboard modifiers of the click.
    void clicked(VOBatchCollectionItem* item, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool editingRefused(const char* what) const;
    void updateStamps();
    void updateOptions();
    void updateState();
    void layoutStamps();

    QPointer<VOBatchJob> m_job;
    QPointer<VOBatchManager> m_manager;
    QPointer<QMenu> m_menu;
    bool m_selected = false;
    QWidget* m_stamps = nullptr;
    std::array<VOBatchThumbView*, stampCount> m_thumbs{};
    QCheckBox* m_savesOutput = nullptr;
    QCheckBox* m_createsDocument = nullptr;
    QCheckBox* m_autoAligns = nullptr;
    QCheckBox* m_removesGhosts = nullptr;
    QComboBox* m_outputFormat = nullptr;
    QComboBox* m_preset = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_unreadable = nullptr;
    QPushButton* m_reveal = nullptr;
    QList<QMetaObject::Connection> m_jobConnections;
};
