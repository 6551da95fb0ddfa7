#pragma once
// Writes the rows of a log model into a tab-delimited text file or a CSV file chosen by the
// user, after a header with the product texts.

#include <QString>
#include <functional>

class QAbstractItemModel;

class LogExporter {
public:
    // The exporter's conversations with the user. Tests replace them; the defaults are Qt's
    // save-file dialog and message boxes.
    struct Prompts {
        // Returns the chosen name (empty when cancelled) and sets *selectedFilter.
        std::function<QString(QString const& caption, QString const& directory, QString const& filters,
                              QString* selectedFilter)>
            saveFileName;
        // Whether an existing file that the user did not name in the dialog may be replaced.
        std::function<bool(QString const& fileName)> confirmReplace;
        // Tells the user that the file could not be written, and why.
        std::function<void(QString const& fileName, QString const& reason)> reportFailure;
    };

    // Replaces the prompts of every exporter; an empty member keeps its default.
    static void setPrompts(Prompts const& prompts);
    static void resetPrompts();

    explicit LogExporter(QAbstractItemModel* model);

    // Asks for the file and format, then writes the header and every row of the model.
    void showExportDialog();

    static QString createHeader();
    QString logToCsv() const;
    QString logtoText() const;
    QString getLog(QString const& delimiter) const;
    QString getRow(int row, QString const& delimiter) const;

    // Makes fileName end in "." + extension (case-sensitive); see the .cpp for the rules.
    static void correctFileNameExtension(QString& fileName, QString const& extension);

    // Writes text into a temporary file beside fileName that replaces it only once complete,
    // so a failed write leaves any previous file as it was. On failure returns false and,
    // given errorText, says why.
    static bool writeLog(QString const& fileName, QString const& text, QString* errorText = nullptr);

private:
    QAbstractItemModel* model_;
};
