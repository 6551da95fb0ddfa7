/*
 * Wraps Qt's file dialogs and an overwrite question as callables, and supplies the start folder
 * and the filter list to pass to them. suffixOfFilter takes apart the entries that
 * imageWriterFilters builds, so the two must change together. Nothing here keeps state between
 * calls.
 */
#include "use_cases/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QMessageBox>
#include <QStandardPaths>
#include <QStringList>

namespace file_dialogs {

SaveFileFunction defaultSaveFile() {
    return [](QWidget* parent, QString const& title, QString const& dir, QString const& filter,
              QString* selected) { return QFileDialog::getSaveFileName(parent, title, dir, filter, selected); };
}

OpenFileFunction defaultOpenFile() {
    return [](QWidget* parent, QString const& title, QString const& dir, QString const& filter,
              QString* selected) { return QFileDialog::getOpenFileName(parent, title, dir, filter, selected); };
}

OverwriteFunction defaultOverwrite() {
    // Only Yes counts as consent, and No is the default button, so pressing Enter keeps the
    // existing file.
    return [](QWidget* parent, QString const& fileName) {
        return QMessageBox::question(parent, QObject::tr("Confirm Save As"),
                                     QObject::tr("%1 already exists.\nDo you want to replace it?").arg(fileName),
                                     QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    };
}

QString startFolder() {
    for (QString const& folder :
         {QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()}) {
        // writableLocation may return an empty string or a folder that does not exist, hence both
        // tests.
        if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
            return folder;
        }
    }
    return QDir::currentPath();
}

QString imageWriterFilters() {
    QStringList filters;
    for (QByteArray const& format : QImageWriter::supportedImageFormats()) {
        // arg() fills both places, so png becomes "png-Format (*.png)".
        filters << QStringLiteral("%1-Format (*.%1)").arg(QString::fromLatin1(format));
    }
    return filters.join(QStringLiteral(";;"));
}

QString suffixOfFilter(QString const& filter) {
    // "png-Format (*.png)" splits into "png-Format (*" and "png)"; dropping the bracket leaves
    // "png". An empty filter yields one piece and so an empty suffix.
    QStringList const pieces = filter.split(QLatin1Char('.'));
    if (pieces.size() < 2) {
        return QString();
    }
    QString suffix = pieces.at(1);
    suffix.remove(QLatin1Char(')'));
    return suffix;
}

}  // namespace file_dialogs
