/*
 * Builds file names for images saved in a row, from a chosen base name plus time, date and counter
 * appendices, and runs the dialog that sets them up. Dialog edits change the live members at once,
 * so getFileName uses them even before OK; OK stores them and Cancel reloads the stored ones.
 * updateFileName derives the full name and both text fields from the base name, sequence, counter
 * and type, and has to run after a change to them. The texts of the three appendix buttons double
 * as state and must match m_appendixSequence.
 */
#include "use_cases/save_image_sequence_use_case.h"

#include <QCheckBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QVBoxLayout>
#include <QVariant>
#include <algorithm>
#include <limits>
#include <optional>

#include "shell/restored_settings.h"
#include "shell/settings.h"

namespace {

QString const kGroup = QStringLiteral("SaveImageSequenceUseCase");

}  // namespace

SaveImageSequenceUseCase::SaveImageSequenceUseCase(QWidget* parent) : libkelvane::UseCaseController(nullptr) {
    m_dialog = new QDialog(parent);
    // The widgets must exist before restoreSettings, which writes the loaded values into them.
    initializeDialog();
    restoreSettings();
    // The dialog's own signals cover closing it with Escape or from the window frame, which bypass
    // the button box.
    connect(m_dialog, &QDialog::accepted, this, &SaveImageSequenceUseCase::onAccepted);
    connect(m_dialog, &QDialog::rejected, this, &SaveImageSequenceUseCase::onRejected);
}

SaveImageSequenceUseCase::~SaveImageSequenceUseCase() {
    // Has to come before the delete, because it reads the line edit inside the dialog. For the
    // same reason a parent widget must outlive this object.
    saveSettings();
    // The dialog belongs to the parent widget when there is one; without one it is ours.
    if (m_dialog->parent() == nullptr) {
        delete m_dialog;
    }
}

void SaveImageSequenceUseCase::initializeDialog() {
    m_dialog->setWindowTitle(tr("Settings for automatic image names"));
    m_dialog->setWindowFlags(m_dialog->windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* layout = new QVBoxLayout(m_dialog);
    auto* groupBox = new QGroupBox(m_dialog);
    auto* grid = new QGridLayout(groupBox);
    grid->setSpacing(10);

    m_enableCheckBox = new QCheckBox(tr("Enable automatic image name generation for saved images"), groupBox);
    grid->addWidget(m_enableCheckBox, 0, 0, 1, 3);

    grid->addWidget(new QLabel(tr("Filename:"), groupBox), 1, 0);
    m_fileNameEdit = new QLineEdit(groupBox);
    // Read-only, since updateFileName overwrites the text; the name itself comes from the file
    // dialog or the stored settings.
    m_fileNameEdit->setReadOnly(true);
    grid->addWidget(m_fileNameEdit, 1, 1, 1, 3);
    m_fileNameButton = new QPushButton(QStringLiteral("..."), groupBox);
    grid->addWidget(m_fileNameButton, 1, 4);

    grid->addWidget(new QLabel(tr("Preview:"), groupBox), 2, 0);
    m_previewEdit = new QLineEdit(groupBox);
    m_previewEdit->setReadOnly(true);
    grid->addWidget(m_previewEdit, 2, 1, 1, 3);

    m_addCounterButton = new QPushButton(tr("Add counter"), groupBox);
    m_addTimeButton = new QPushButton(tr("Add time"), groupBox);
    m_addDateButton = new QPushButton(tr("Add date"), groupBox);
    grid->addWidget(m_addCounterButton, 3, 1);
    grid->addWidget(m_addTimeButton, 3, 2);
    grid->addWidget(m_addDateButton, 3, 3);
    m_resetCounterButton = new QPushButton(tr("Reset counter"), groupBox);
    grid->addWidget(m_resetCounterButton, 4, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, m_dialog);
    layout->addWidget(groupBox);
    layout->addWidget(buttons);

    // The buttons call the handlers directly instead of QDialog::accept and reject, so the
    // handlers have to close the dialog themselves.
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveImageSequenceUseCase::onAccepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &SaveImageSequenceUseCase::onRejected);
    connect(m_enableCheckBox, &QCheckBox::toggled, this, &SaveImageSequenceUseCase::onEnableCheckBoxToggled);
    connect(m_fileNameButton, &QPushButton::pressed, this, &SaveImageSequenceUseCase::onFileNameButtonPressed);
    connect(m_addCounterButton, &QPushButton::pressed, this, &SaveImageSequenceUseCase::onAddCounterButtonPressed);
    connect(m_addTimeButton, &QPushButton::pressed, this, &SaveImageSequenceUseCase::onAddTimeButtonPressed);
    connect(m_addDateButton, &QPushButton::pressed, this, &SaveImageSequenceUseCase::onAddDateButtonPressed);
    connect(m_resetCounterButton, &QPushButton::pressed, this,
            &SaveImageSequenceUseCase::onResetCounterButtonPressed);
}

bool SaveImageSequenceUseCase::isActive() const { return m_active; }

QString SaveImageSequenceUseCase::getFileName() {
    // Rebuilt on each call so that the time and date are current. The counter moves on afterwards:
    // with counter 7 this call gives "run_7.png" and the next one "run_8.png". It rises even when
    // the sequence holds no counter appendix.
    updateFileName();
    QString const name = m_nameWithoutType + QLatin1Char('.') + m_fileType;
    ++m_counter;
    return name;
}

void SaveImageSequenceUseCase::openSaveImageSequenceSettings() {
    // Storing first makes the present state, including a counter advanced since the last store,
    // the one that Cancel returns to.
    saveSettings();
    restoreSettings();
    m_dialog->show();
}

void SaveImageSequenceUseCase::saveSettings() {
    QVariantList sequence;
    // The list order is kept, because it is the order of the parts in the file name.
    for (int appendix : m_appendixSequence) {
        sequence << appendix;
    }
    QMap<QString, QVariant> values;
    values.insert(QStringLiteral("active"), m_active);
    values.insert(QStringLiteral("fileNameShort"), m_fileNameEdit->text());
    values.insert(QStringLiteral("counter"), m_counter);
    values.insert(QStringLiteral("fileNameWithoutType"), m_nameWithoutType);
    values.insert(QStringLiteral("fileTypeStr"), m_fileType);
    values.insert(QStringLiteral("fileNameShortStr"), m_baseName);
    values.insert(QStringLiteral("appendixSequence"), sequence);
    Settings::instance()->setValues(kGroup, values);
}

void SaveImageSequenceUseCase::restoreSettings() {
    // A value that is missing or skipped as unusable takes its default, as on a first start.
    RestoredSettings const stored(kGroup);
    m_active = stored.boolean(QStringLiteral("active")).value_or(false);
    // The counter only counts up from 0 and is reset to 0.
    m_counter = stored.integer(QStringLiteral("counter"), 0, std::numeric_limits<int>::max()).value_or(0);
    // Only a type the file dialog offers (or none): the type ends every file name, so a path in
    // it would send the images elsewhere.
    QString const typeKey = QStringLiteral("fileTypeStr");
    m_fileType = stored.text(typeKey).value_or(QString());
    if (!m_fileType.isEmpty() && !QImageWriter::supportedImageFormats().contains(m_fileType.toLatin1())) {
        stored.skip(typeKey, QStringLiteral("it is not a type images are saved in"));
        m_fileType.clear();
    }
    m_baseName = stored.text(QStringLiteral("fileNameShortStr")).value_or(QString());

    // Every button goes back to "Add" first; the loop below switches those whose appendix is in
    // the stored sequence. toggleAppendix decides by these texts, so a stale one would make it add
    // or remove wrongly.
    m_addCounterButton->setText(tr("Add counter"));
    m_addDateButton->setText(tr("Add date"));
    m_addTimeButton->setText(tr("Add time"));
    m_appendixSequence.clear();
    QString const sequenceKey = QStringLiteral("appendixSequence");
    QVariantList const list = stored.list(sequenceKey).value_or(QVariantList());
    for (int index = 0; index < list.size(); ++index) {
        std::optional<qlonglong> const appendix = RestoredSettings::wholeNumber(list.at(index));
        // The range test relies on Time being the lowest and Counter the highest enum value. An
        // unusable element is skipped alone; the others keep their order.
        if (!appendix || *appendix < static_cast<int>(SaveImageSequenceAppendix::Time) ||
            *appendix > static_cast<int>(SaveImageSequenceAppendix::Counter)) {
            stored.skip(sequenceKey, QStringLiteral("element %1 is not the number of an appendix (0, 1 or 2)")
                                         .arg(index + 1));
            continue;
        }
        m_appendixSequence << static_cast<int>(*appendix);
        if (*appendix == static_cast<int>(SaveImageSequenceAppendix::Time)) {
            m_addTimeButton->setText(tr("Remove time"));
        } else if (*appendix == static_cast<int>(SaveImageSequenceAppendix::Date)) {
            m_addDateButton->setText(tr("Remove date"));
        } else {
            m_addCounterButton->setText(tr("Remove counter"));
        }
    }
    updateFileName();
    bool const active = m_active;
    m_enableCheckBox->setChecked(active);
    // setChecked emits toggled only when the state changes. On a first start the box is already
    // unchecked and active is false, so no signal comes and only this call disables the fields.
    enableWidgets(active);
    m_active = active;
}

void SaveImageSequenceUseCase::updateFileName() {
    // Starts over from the base name, so repeated calls do not pile up appendices. With base
    // "/data/run", the sequence Time, Counter and counter 7, the result is like
    // "/data/run_14-05-09_7".
    m_nameWithoutType = m_baseName;
    for (int appendix : m_appendixSequence) {
        switch (appendix) {
            case static_cast<int>(SaveImageSequenceAppendix::Time):
                // Hyphens instead of colons, which Windows does not allow in file names.
                m_nameWithoutType += QLatin1Char('_') + QTime::currentTime().toString(QStringLiteral("hh-mm-ss"));
                break;
            case static_cast<int>(SaveImageSequenceAppendix::Date):
                m_nameWithoutType += QLatin1Char('_') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
                break;
            case static_cast<int>(SaveImageSequenceAppendix::Counter):
                m_nameWithoutType += QLatin1Char('_') + QString::number(m_counter);
                break;
            default:
                break;
        }
    }
    m_previewEdit->setText(m_nameWithoutType + QLatin1Char('.') + m_fileType);
    // Shows only what follows the last slash: "/data/run" appears as "run". The preview above
    // keeps the full path.
    int const slash = m_baseName.lastIndexOf(QLatin1Char('/'));
    m_fileNameEdit->setText(slash < 0 ? m_baseName : m_baseName.mid(slash + 1));
}

void SaveImageSequenceUseCase::enableWidgets(bool on) {
    // The enable checkbox is not in this list: once disabled, it could not be used to switch the
    // feature back on.
    for (QWidget* widget : {static_cast<QWidget*>(m_fileNameEdit), static_cast<QWidget*>(m_previewEdit),
                            static_cast<QWidget*>(m_fileNameButton), static_cast<QWidget*>(m_addCounterButton),
                            static_cast<QWidget*>(m_addTimeButton), static_cast<QWidget*>(m_addDateButton),
                            static_cast<QWidget*>(m_resetCounterButton)}) {
        widget->setEnabled(on);
    }
}

void SaveImageSequenceUseCase::onEnableCheckBoxToggled(bool on) {
    enableWidgets(on);
    m_active = on;
}

void SaveImageSequenceUseCase::onFileNameButtonPressed() {
    QString selectedFilter;
    QString name = m_saveFile(nullptr, tr("Select filename"), file_dialogs::startFolder(),
                              file_dialogs::imageWriterFilters(), &selectedFilter);
    // A cancelled dialog gives no name and no filter: the stored name and type stay.
    if (name.isEmpty()) {
        return;
    }
    // The type follows the chosen filter, not the typed ending. With the png filter,
    // "/data/run.png" is cut to the base "/data/run", so that appendices go before the ending. The
    // comparison is case-sensitive: "/data/run.PNG" stays whole and later names end in ".PNG" plus
    // the appendices and ".png".
    m_fileType = file_dialogs::suffixOfFilter(selectedFilter);
    QString const ending = QLatin1Char('.') + m_fileType;
    if (name.endsWith(ending, Qt::CaseSensitive)) {
        name.chop(ending.size());
    }
    m_baseName = name;
    updateFileName();
}

void SaveImageSequenceUseCase::toggleAppendix(QPushButton* button, SaveImageSequenceAppendix appendix,
                                              QString const& addText, QString const& removeText) {
    // The button text tells whether the appendix is in use, so addText and removeText must equal
    // the texts set in initializeDialog and restoreSettings. A new appendix goes to the end:
    // removing the time from Time, Counter and adding it again gives Counter, Time.
    if (button->text() == addText) {
        m_appendixSequence.append(static_cast<int>(appendix));
        button->setText(removeText);
    } else if (button->text() == removeText) {
        m_appendixSequence.removeOne(static_cast<int>(appendix));
        button->setText(addText);
    }
    updateFileName();
}

void SaveImageSequenceUseCase::onAddCounterButtonPressed() {
    toggleAppendix(m_addCounterButton, SaveImageSequenceAppendix::Counter, tr("Add counter"), tr("Remove counter"));
}

void SaveImageSequenceUseCase::onAddTimeButtonPressed() {
    toggleAppendix(m_addTimeButton, SaveImageSequenceAppendix::Time, tr("Add time"), tr("Remove time"));
}

void SaveImageSequenceUseCase::onAddDateButtonPressed() {
    toggleAppendix(m_addDateButton, SaveImageSequenceAppendix::Date, tr("Add date"), tr("Remove date"));
}

void SaveImageSequenceUseCase::onResetCounterButtonPressed() {
    // Takes effect at once, but lasts only if accepted: onRejected brings back a higher stored
    // counter.
    m_counter = 0;
    updateFileName();
}

void SaveImageSequenceUseCase::onAccepted() {
    // Must come before close(): closing a visible QDialog rejects it, which runs onRejected and
    // reloads the stored settings. Saved first, they are the values just accepted.
    saveSettings();
    if (m_dialog->isVisible()) {
        m_dialog->close();
    }
}

void SaveImageSequenceUseCase::onRejected() {
    // Every other change is dropped, but the counter never goes back: saves made since the
    // last store have used the names in between, and repeating them would overwrite images.
    int const current = m_counter;
    restoreSettings();
    // With 12 stored and 15 reached by saving, Cancel keeps 15. With 12 stored and the counter
    // reset to 0, Cancel returns to 12.
    m_counter = std::max(m_counter, current);
    // restoreSettings built the preview with the stored counter, so it is rebuilt with the final
    // one.
    updateFileName();
    // close() emits rejected and so enters this method again; by then the dialog is hidden, and
    // this test ends the recursion.
    if (m_dialog->isVisible()) {
        m_dialog->close();
    }
}
