#pragma once
// The file dialogs the use cases open, behind a replaceable function so tests run without
// modal dialogs. The defaults are Qt's standard dialogs.

#include <QString>
#include <functional>

class QWidget;

namespace file_dialogs {

// parent, title, start folder or proposed name, filter list, selected filter (in and out).
using SaveFileFunction =
    std::function<QString(QWidget*, QString const&, QString const&, QString const&, QString*)>;
using OpenFileFunction = SaveFileFunction;
// Asked before an existing file is replaced; true lets the write go ahead.
using OverwriteFunction = std::function<bool(QWidget*, QString const&)>;

SaveFileFunction defaultSaveFile();
OpenFileFunction defaultOpenFile();
OverwriteFunction defaultOverwrite();

// The folder the dialogs start in: the user's documents folder, or the home folder where that does
// not exist (a dialog given a missing folder opens its parent and offers the folder's name as the
// file name), or the current folder where neither exists.
QString startFolder();

// One filter "png-Format (*.png)" per format Qt can write, in Qt's order, joined with ";;".
QString imageWriterFilters();
// The suffix named by a filter such as "png-Format (*.png)"; empty for an empty filter.
QString suffixOfFilter(QString const& filter);

}  // namespace file_dialogs
