#include "log_exporter.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QTextStream>

#include "shell/product_texts.h"
#include "use_cases/file_dialogs.h"
#include "utilx/file/user_file.h"

namespace {

QString const kCsvMarker = QStringLiteral("CSV");

LogExporter::Prompts defaultPrompts() {
    LogExporter::Prompts prompts;
    prompts.saveFileName = [](QString const& caption, QString const& directory, QString const& filters,
                              QString* selectedFilter) {
        return QFileDialog::getSaveFileName(nullptr, caption, directory, filters, selectedFilter);
    };
    prompts.confirmReplace = [](QString const& fileName) {
        QMessageBox::StandardButton const answer = QMessageBox::question(
            nullptr, QCoreApplication::translate("QObject", "Export to file"),
            QCoreApplication::translate("QObject", "%1 already exists.\nDo you want to replace it?")
                .arg(QDir::toNativeSeparators(fileName)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        return answer == QMessageBox::Yes;
    };
    prompts.reportFailure = [](QString const& fileName, QString const& reason) {
        QMessageBox::warning(nullptr, QCoreApplication::translate("QObject", "Export to file"),
                             QCoreApplication::translate("QObject", "The log could not be written to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(fileName), reason));
    };
    return prompts;
}

LogExporter::Prompts& prompts() {
    static LogExporter::Prompts current = defaultPrompts();
    return current;
}

}  // namespace

void LogExporter::setPrompts(Prompts const& replacement) {
    Prompts merged = defaultPrompts();
    if (replacement.saveFileName) {
        merged.saveFileName = replacement.saveFileName;
    }
    if (replacement.confirmReplace) {
        merged.confirmReplace = replacement.confirmReplace;
    }
    if (replacement.reportFailure) {
        merged.reportFailure = replacement.reportFailure;
    }
    prompts() = merged;
}

void LogExporter::resetPrompts() { prompts() = defaultPrompts(); }

LogExporter::LogExporter(QAbstractItemModel* model) : model_(model) {}

void LogExporter::showExportDialog() {
    QString const textFilter = QCoreApplication::translate("QObject", "Text (Tab delimited) (*.txt)");
    QString const csvFilter = QCoreApplication::translate("QObject", "CSV (Comma delimited) (*.csv)");
    QString selectedFilter = textFilter;
    QString const chosen = prompts().saveFileName(
        QCoreApplication::translate("QObject", "Export to file"),
        file_dialogs::startFolder(), textFilter + ";;" + csvFilter,
        &selectedFilter);
    if (chosen.isEmpty()) {
        return;
    }

    QString content = createHeader();
    QString extension;
    if (selectedFilter.contains(kCsvMarker)) {
        extension = QStringLiteral("csv");
        content += logToCsv();
    } else {
        extension = QStringLiteral("txt");
        content += logtoText();
    }

    QString fileName = chosen;
    correctFileNameExtension(fileName, extension);
    // The dialog asked about the name the user typed only; a different file under the
    // corrected name is not replaced without asking.
    if (fileName != chosen && QFileInfo::exists(fileName) && !prompts().confirmReplace(fileName)) {
        return;
    }
    QString reason;
    if (!writeLog(fileName, content, &reason)) {
        prompts().reportFailure(fileName, reason);
    }
}

QString LogExporter::createHeader() {
    QString header;
    header += QString::fromUtf8(product::kOrganisationName) + '\n';
    header += QString::fromUtf8(product::kApplicationName) + '\n';
    header += QStringLiteral("Version ") + QString::fromUtf8(product::kApplicationVersion) + '\n';
    header += QString::fromUtf8(product::kCopyright) + '\n';
    header += '\n';
    return header;
}

QString LogExporter::logToCsv() const { return getLog(QStringLiteral(",")); }

QString LogExporter::logtoText() const { return getLog(QStringLiteral("\t")); }

QString LogExporter::getLog(QString const& delimiter) const {
    QString log;
    int const rows = model_->rowCount(QModelIndex());
    for (int row = 0; row < rows; ++row) {
        log += getRow(row, delimiter);
        log += '\n';
    }
    return log;
}

QString LogExporter::getRow(int row, QString const& delimiter) const {
    QString line;
    int const columns = model_->columnCount(QModelIndex());
    for (int column = 0; column < columns; ++column) {
        line += model_->data(model_->index(row, column), Qt::DisplayRole).toString();
        if (column < columns - 1) {
            line += delimiter;
        }
    }
    return line;
}

void LogExporter::correctFileNameExtension(QString& fileName, QString const& extension) {
    QFileInfo const info(fileName);
    QString const name = info.fileName();
    int const lastDot = name.lastIndexOf('.');
    if (lastDot < 0 || lastDot == name.size() - 1) {
        fileName += '.' + extension;
        return;
    }
    if (name.mid(lastDot + 1) == extension) {
        return;
    }
    // Everything from the first dot of the name on is replaced: "log.2024.csv" becomes "log.txt".
    QString const directory = fileName.left(fileName.size() - name.size());
    fileName = directory + name.left(name.indexOf('.')) + '.' + extension;
}

bool LogExporter::writeLog(QString const& fileName, QString const& text, QString* errorText) {
    // Encoded in full first: the user's file is replaced only by a complete, checked write.
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly | QIODevice::Text);
        QTextStream stream(&buffer);
        stream << text;
        stream.flush();
    }
    try {
        utilx::file::writeReplacing(QFile::encodeName(fileName).toStdString(), encoded.constData(),
                                    static_cast<std::size_t>(encoded.size()));
    } catch (utilx::file::UserFileError const& failure) {
        if (errorText != nullptr) {
            *errorText = QFile::decodeName(failure.what());
        }
        return false;
    }
    return true;
}
