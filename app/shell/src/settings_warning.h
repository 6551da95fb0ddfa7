#pragma once
// The one way the settings code reports a value it does not use: a Warning in the log journal,
// which the log view shows and which is kept from before the log view exists.

#include <QString>

namespace settings_warning {

void Warn(QString const& message);

}  // namespace settings_warning
