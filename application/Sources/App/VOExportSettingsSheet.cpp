#include "VOExportSettingsSheet.h"

#include "VOAppPanels.h"
#include "VOAppWindowSideFactory.h"
#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOInspectorBinder.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "NSApplication+QuorBase.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/UserDefaultsController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using VODocumentStrings::localized;

// The output types in the renderer's order (its outputType is the combo box's index).
QComboBox* makeOutputTypeBox(VODocument* document, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("outputType"));
    for (const char* key : {"output_type_jpeg", "output_type_tiff8", "output_type_tiff16", "output_type_exr",
                            "output_type_hdr"})
        box->addItem(localized(key));
    VOInspectorBinder::bindIndex(box, document, QStringLiteral("renderer.outputType"));
    return box;
}

// A user setting shown by a control and written back through the shared defaults controller.
QVariant settingValue(const QString& key) {
    return vorla::UserDefaultsController::shared().value(key);
}
void setSetting(const QString& key, const QVariant& value) {
    vorla::UserDefaultsController::shared().setValue(key, value);
}

// The extensions an output file may carry (the renderer's, and the long or short form of each).
const QStringList& outputExtensions() {
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("tiff"),
                                        QStringLiteral("tif"), QStringLiteral("exr"),  QStringLiteral("hdr")};
    return extensions;
}

} // namespace

// ---- Settings sheet --------------------------------------------------------------------------------

VOExportSettingsSheet::VOExportSettingsSheet(VODocument* document, QWidget* parent)
    : QDialog(parent), m_document(document) {
    setObjectName(QStringLiteral("VOExportSettingsSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(makeHeader());
    layout->addWidget(makeFormatRow());
    layout->addWidget(makeWebSettings());
    layout->addStretch(1);
    layout->addLayout(makeButtons());

    // The caption's length decides whether a short-message service can take the export.
    auto updateLength = [this] {
        const bool fits = !m_document || m_document->exportMessageLengthOK();
        m_exportButton->setEnabled(fits && (!m_document || m_document->canExport()));
        m_captionTooLong->setVisible(!fits);
    };
    connect(document, &VODocument::exportPhotoCaptionChanged, this, updateLength);
    connect(document, &VODocument::exportServiceChanged, this, updateLength);
    connect(document, &VODocument::exportServiceChanged, this, [this] { updateForService(); });
    updateLength();
    updateForService();
}

QLayout* VOExportSettingsSheet::makeHeader() {
    auto* header = new QHBoxLayout;
    m_logo = new QLabel(this);
    m_logo->setObjectName(QStringLiteral("exportLogo"));
    m_logo->setFixedSize(48, 48);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("exportDestinationName"));
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    header->addWidget(m_logo);
    header->addWidget(m_title, 1);
    return header;
}

QWidget* VOExportSettingsSheet::makeFormatRow() {
    // The format, for the services that take any file.
    auto* formatRow = new QWidget(this);
    formatRow->setObjectName(QStringLiteral("formatRow"));
    auto* formatLayout = new QHBoxLayout(formatRow);
    formatLayout->setContentsMargins(0, 0, 0, 0);
    formatLayout->addWidget(new QLabel(localized("export_format"), formatRow));
    formatLayout->addWidget(makeOutputTypeBox(m_document, formatRow), 1);
    VOInspectorBinder::bindEnabled(formatRow, m_document, QStringLiteral("exportUserCanChooseFormat"));
    return formatRow;
}

QWidget* VOExportSettingsSheet::makeWebSettings() {
    // The size and the caption, for web services.
    VODocument* document = m_document;
    auto* web = new QWidget(this);
    web->setObjectName(QStringLiteral("webSettings"));
    auto* form = new QFormLayout(web);
    form->setContentsMargins(0, 0, 0, 0);
    m_sizing = new QComboBox(web);
    m_sizing->setObjectName(QStringLiteral("outputSizing"));
    for (const char* key : {"output_size_640", "output_size_1280", "output_size_2048", "output_size_full"})
        m_sizing->addItem(localized(key));
    connect(m_sizing, &QComboBox::currentIndexChanged, this, [](int index) {
        if (index >= 0) setSetting(VODefaultsKeys::OutputSizing, index);
    });
    form->addRow(localized("export_size"), m_sizing);
    auto* caption = new QLineEdit(web);
    caption->setObjectName(QStringLiteral("exportPhotoCaption"));
    caption->setText(document->exportPhotoCaption());
    connect(caption, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (m_document) m_document->setExportPhotoCaption(text);
    });
    connect(document, &VODocument::exportPhotoCaptionChanged, caption, [this, caption] {
        if (m_document && caption->text() != m_document->exportPhotoCaption())
            caption->setText(m_document->exportPhotoCaption());
    });
    form->addRow(localized("export_caption"), caption);
    m_captionTooLong = new QLabel(localized("export_caption_too_long"), web);
    m_captionTooLong->setObjectName(QStringLiteral("captionTooLong"));
    form->addRow(m_captionTooLong);
    VOInspectorBinder::bindVisible(web, document, QStringLiteral("exportsToWeb"));
    return web;
}

QLayout* VOExportSettingsSheet::makeButtons() {
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(localized("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    m_exportButton = new QPushButton(localized("export_sheet_export"), this);
    m_exportButton->setObjectName(QStringLiteral("continueButton"));
    m_exportButton->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(m_exportButton);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_exportButton, &QPushButton::clicked, this, &QDialog::accept);
    return buttons;
}

void VOExportSettingsSheet::updateForService() {
    if (!m_document) return;
    m_title->setText(VODocumentStrings::localized(QStringLiteral("export_sheet_title"))
                         .arg(m_document->exportDestinationName()));
    const QString logo = m_document->exportLogo();
    const auto bundle = vorla::Bundle::mainBundle();
    const QString path = logo.isEmpty() || !bundle ? QString() : bundle->pathForResource(logo, QStringLiteral("png"));
    m_logo->setPixmap(path.isEmpty() ? QPixmap() : QPixmap(path).scaled(48, 48, Qt::KeepAspectRatio,
                                                                         Qt::SmoothTransformation));
    m_logo->setVisible(!path.isEmpty());
    {
        // The size shown is the setting's (it may have changed since the sheet was last shown).
        const QSignalBlocker blocker(m_sizing);
        const int sizing = settingValue(VODefaultsKeys::OutputSizing).toInt();
        m_sizing->setCurrentIndex(sizing >= 0 && sizing < m_sizing->count() ? sizing : 0);
    }
    const int height = int(m_document->exportSheetHeight());
    setMinimumSize(420, height);
    resize(std::max(width(), 420), std::max(height, sizeHint().height()));
}

// ---- Save panel accessory --------------------------------------------------------------------------

VOSaveImageAccessory::VOSaveImageAccessory(VODocument* document, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VOSaveImageAccessory"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(localized("export_format"), this));
    layout->addWidget(makeOutputTypeBox(document, this));
    auto* editor = new QCheckBox(localized("export_open_in_editor"), this);
    editor->setObjectName(QStringLiteral("outputOpenInExternalEditor"));
    editor->setChecked(settingValue(VODefaultsKeys::OutputOpenInExternalEditor).toBool());
    connect(editor, &QCheckBox::toggled, this,
            [](bool on) { setSetting(VODefaultsKeys::OutputOpenInExternalEditor, on); });
    layout->addWidget(editor);
    layout->addStretch(1);
}

// ---- Progress sheet --------------------------------------------------------------------------------

VOGenericProgressSheet::VOGenericProgressSheet(const QString& title, bool cancellable, std::function<void()> cancel,
                                               QWidget* parent)
    : QDialog(parent), m_cancelHandler(std::move(cancel)) {
    setObjectName(QStringLiteral("VOGenericProgressSheet"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(title, this);
    label->setObjectName(QStringLiteral("genericProgressTitle"));
    layout->addWidget(label);
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("genericProgressBar"));
    bar->setRange(0, 0); // indeterminate: the bar animates
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* buttons = new QHBoxLayout;
    m_cancel = new QPushButton(localized("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setEnabled(cancellable);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // One request is enough: the render gives up at its next step.
        m_cancel->setEnabled(false);
        if (m_cancelHandler) m_cancelHandler();
    });
    setMinimumWidth(360);
}

void VOGenericProgressSheet::finish() {
    m_finishing = true;
    m_cancelHandler = nullptr;
    done(0);
}

void VOGenericProgressSheet::reject() {
    if (m_finishing) {
        QDialog::reject();
        return;
    }
    // Escape and the window's close button ask the render to stop; the sheet stays until it has.
    if (m_cancel->isEnabled()) m_cancel->click();
}

// ---- Controller ------------------------------------------------------------------------------------

VOExportSettingsSheetController::VOExportSettingsSheetController() = default;

VOExportSettingsSheetController::~VOExportSettingsSheetController() {
    dropWindows();
}

void VOExportSettingsSheetController::setDocument(VODocumentAbstraction* document) {
    auto* concrete = dynamic_cast<VODocument*>(document);
    if (concrete == m_document.data()) return;
    dropWindows();
    m_document = concrete;
}

VODocumentAbstraction* VOExportSettingsSheetController::document() const {
    return m_document.data();
}

void VOExportSettingsSheetController::dropWindows() {
    // A sheet or panel still open ends unanswered: its end does nothing once the windows are gone.
    if (m_sheet) {
        VOExportSettingsSheet* sheet = m_sheet;
        m_sheet = nullptr;
        delete sheet;
    }
    if (m_savePanel) {
        QFileDialog* panel = m_savePanel;
        m_savePanel = nullptr;
        m_accessory = nullptr;
        delete panel;
    }
    if (m_progress) {
        VOGenericProgressSheet* progress = m_progress;
        m_progress = nullptr;
        progress->finish();
        delete progress;
    }
}

QWidget* VOExportSettingsSheetController::documentWindow() const {
    if (m_document)
        if (QWidget* content = VOAppWindowSideFactory::contentForEditor(m_document->previewEditor()))
            return content->window();
    return QApplication::activeWindow();
}

void VOExportSettingsSheetController::showSheet() {
    if (!m_document) return;
    QWidget* window = documentWindow();
    if (!m_sheet) m_sheet = new VOExportSettingsSheet(m_document, window);
    m_sheet->updateForService();
    // Shown already: it ends once, for the export asked for last.
    if (m_sheet->isVisible()) {
        m_sheet->raise();
        return;
    }
    const QPointer<VOExportSettingsSheetController> self(this);
    jx_beginSheet(m_sheet, window, [self](int code) {
        // The sheet has closed; the export goes on from the event loop, so the render's progress
        // sheet comes after this one.
        QTimer::singleShot(0, self.data(), [self, code] {
            if (self) self->sheetDidEnd(code);
        });
    });
}

void VOExportSettingsSheetController::sheetDidEnd(int code) {
    if (!m_document) return;
    try {
        if (code == QDialog::Accepted)
            m_document->continueExport(this);
        else
            m_document->cancelExport(this);
    } catch (const vorla::Exception& exception) {
        // A programming error of the export (a service this system cannot deliver to); the
        // application goes on.
        JXLogError("export ended with an exception: {}", QString::fromUtf8(exception.what()));
    }
}

QString VOExportSettingsSheetController::fileNameWithExtension(const QString& name, const QString& extension) {
    if (name.isEmpty() || extension.isEmpty()) return name;
    // A name already in the format, in any of its spellings ("x.jpeg", "x.TIF"), stays as typed.
    if (VOAppPanels::hasExtensionOfFormat(name, extension)) return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = name;
    if (dot > 0 && outputExtensions().contains(name.mid(dot + 1).toLower())) base = name.left(dot);
    return base + QLatin1Char('.') + extension;
}

bool VOExportSettingsSheetController::runImageSavePanel(const VOSavePanelRequest& request,
                                                        std::function<void(const QString& path)> completion) {
    if (!m_document) return false;
    QWidget* window = documentWindow();
    // A new panel for each export; the old one is no longer needed.
    if (m_savePanel) {
        QFileDialog* old = m_savePanel;
        m_savePanel = nullptr;
        old->deleteLater();
    }
    VOSavePanelRequest panelRequest = request;
    if (panelRequest.title.isEmpty()) panelRequest.title = localized("export_save_title");
    // The name is selected below with the extension of the format the accessory shows.
    panelRequest.fileName.clear();
    QFileDialog* panel = VOAppPanels::makeSavePanel(window, panelRequest);
    panel->setObjectName(QStringLiteral("VOImageSavePanel"));
    m_savePanel = panel;

    // The accessory below the panel's own controls, for this panel only.
    auto* accessory = new VOSaveImageAccessory(m_document, panel);
    m_accessory = accessory;
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(accessory, grid->rowCount(), 0, 1, grid->columnCount());
    else if (panel->layout())
        panel->layout()->addWidget(accessory);

    const QString extension = request.allowedExtensions.value(0);
    panel->selectFile(fileNameWithExtension(request.fileName, extension));
    updateImageSavePanel(extension);

    const QPointer<VOExportSettingsSheetController> self(this);
    const QPointer<QFileDialog> guard(panel);
    jx_beginSheet(panel, window, [self, guard, completion = std::move(completion)](int code) {
        QString path;
        if (guard && code == QDialog::Accepted) {
            path = guard->selectedFiles().value(0);
            // The file carries an extension of the format it is written in; a name typed with
            // another spelling of it keeps that spelling.
            const QString wanted = guard->defaultSuffix();
            if (!path.isEmpty() && !wanted.isEmpty() && !VOAppPanels::hasExtensionOfFormat(path, wanted))
                path += QLatin1Char('.') + wanted;
        }
        if (self && self->m_accessory) {
            VOSaveImageAccessory* accessory = self->m_accessory;
            self->m_accessory = nullptr;
            accessory->hide();
            accessory->deleteLater();
        }
        // The export goes on once the panel has closed.
        QTimer::singleShot(0, QCoreApplication::instance(), [completion, path] { completion(path); });
    });
    return true;
}

void VOExportSettingsSheetController::updateImageSavePanel(const QString& extension) {
    if (!m_savePanel || extension.isEmpty()) return;
    // The name typed so far keeps its stem and takes the new extension, unless it is already in
    // the format. Taken before the filter changes: the dialog gives the name the filter's own
    // spelling when its filter changes.
    auto* name = m_savePanel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? name->text() : QString();
    m_savePanel->setDefaultSuffix(extension);
    m_savePanel->setNameFilter(QStringLiteral("*.%1").arg(extension));
    if (name) {
        const QString renamed = fileNameWithExtension(typed, extension);
        if (renamed != name->text()) name->setText(renamed);
    }
}

bool VOExportSettingsSheetController::beginProgressSheet(const QString& title, bool cancellable,
                                                         std::function<void()> cancel) {
    if (!m_document) return false;
    endProgressSheet();
    QWidget* window = documentWindow();
    auto* sheet = new VOGenericProgressSheet(title, cancellable, std::move(cancel), window);
    m_progress = sheet;
    jx_beginSheet(sheet, window, nullptr);
    return true;
}

void VOExportSettingsSheetController::endProgressSheet() {
    if (!m_progress) return;
    VOGenericProgressSheet* sheet = m_progress;
    m_progress = nullptr;
    sheet->finish();
    sheet->deleteLater();
}
