#pragma once
// The export's windows: the settings sheet ("VOExportSettingsSheet": destination, output format,
// and for web services the size and caption), the image save panel with its accessory
// ("VOSaveImageAccessory": the output format and whether the external editor opens the file), and
// the progress sheet of the blocking render ("VOGenericProgressSheet"). All are window-modal on the
// document window and non-native, so they look and behave alike on every desktop.
//
// VOExportSettingsSheetController is what a windowed document gets as its export-settings
// controller: it shows the settings sheet and ends it through the document's continueExport /
// cancelExport, runs the save panel (kept after it closes, so that output-type changes still reach
// it; the accessory goes with each panel) and the progress sheet (made for each render).
#include "VOExportSettingsServices.h"

#include <QDialog>
#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>


class QComboBox;
class QLabel;
class QLayout;
class QPushButton;
class VODocument;

// The settings the export shows before it renders; its controls are bound to the document and its
// renderer. Export ends it with code 1, Cancel (or Escape) with 0.
class VOExportSettingsSheet : public QDialog {
    Q_OBJECT
public:
    explicit VOExportSettingsSheet(VODocument* document, QWidget* parent = nullptr);
    // Follows the document's service: title, logo and height.
    void updateForService();

private:
    // The parts of the sheet, top to bottom: the service's logo and title, the output format, the
    // web services' size and caption with its length warning, then Cancel and Export.
    QLayout* makeHeader();
    QWidget* makeFormatRow();
    QWidget* makeWebSettings();
    QLayout* makeButtons();

    QPointer<VODocument> m_document;
    QLabel* m_logo = nullptr;
    QLabel* m_title = nullptr;
    QComboBox* m_sizing = nullptr;
    QLabel* m_captionTooLong = nullptr;
    QPushButton* m_exportButton = nullptr;
};

// The save panel's accessory: the output format (the renderer's output type) and the setting that
// opens the written file in the external editor.
class VOSaveImageAccessory : public QWidget {
    Q_OBJECT
public:
    explicit VOSaveImageAccessory(VODocument* document, QWidget* parent = nullptr);
};

// The render's progress: its title, an animated bar and a cancel button. Escape presses the cancel
// button; nothing else closes it but the end of the render.
class VOGenericProgressSheet : public QDialog {
    Q_OBJECT
public:
    VOGenericProgressSheet(const QString& title, bool cancellable, std::function<void()> cancel,
                           QWidget* parent = nullptr);
    QPushButton* cancelButton() const { return m_cancel; }
    // Closes the sheet (the render has ended).
    void finish();

protected:
    void reject() override;

private:
    QPushButton* m_cancel = nullptr;
    std::function<void()> m_cancelHandler;
    bool m_finishing = false;
};

class VOExportSettingsSheetController : public QObject, public VOExportSettingsServices {
    Q_OBJECT
public:
    VOExportSettingsSheetController();
    ~VOExportSettingsSheetController() override;

    // A new document drops the windows made for the old one (an open sheet or panel is closed).
    void setDocument(VODocumentAbstraction* document) override;
    VODocumentAbstraction* document() const override;
    void setShouldCloseDocument(bool closes) override { m_shouldCloseDocument = closes; }
    bool shouldCloseDocument() const { return m_shouldCloseDocument; }
    void showSheet() override;
    bool runImageSavePanel(const VOSavePanelRequest& request,
                           std::function<void(const QString& path)> completion) override;
    void updateImageSavePanel(const QString& extension) override;
    bool beginProgressSheet(const QString& title, bool cancellable, std::function<void()> cancel) override;
    void endProgressSheet() override;

    VOExportSettingsSheet* sheet() const { return m_sheet; }
    // The panel of the last image export (it stays after closing); null before the first.
    QFileDialog* imageSavePanel() const { return m_savePanel; }
    VOGenericProgressSheet* progressSheet() const { return m_progress; }
    // The window the sheets attach to: the document's window, else the active window.
    QWidget* documentWindow() const;

    // The name with its output-file extension replaced by (or, without one, followed by) `extension`.
    static QString fileNameWithExtension(const QString& name, const QString& extension);

private:
    void sheetDidEnd(int code);
    void dropWindows();

    QPointer<VODocument> m_document;
    bool m_shouldCloseDocument = false;
    QPointer<VOExportSettingsSheet> m_sheet;
    QPointer<QFileDialog> m_savePanel;
    QPointer<VOSaveImageAccessory> m_accessory;
    QPointer<VOGenericProgressSheet> m_progress;
};
