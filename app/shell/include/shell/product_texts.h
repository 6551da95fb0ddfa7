#pragma once
// The product's own texts, one set for the whole application: start-up sets them as the
// application information, the about dialog and the log export header show them.

namespace product {

// The organisation: also the folder of the per-user settings file.
inline constexpr char kOrganisationName[] = "Vyn";
// The name shown to the user: window title, version output, about dialog.
inline constexpr char kApplicationName[] = "VYN Kelvane";
inline constexpr char kApplicationVersion[] = "1.4.4.10";
inline constexpr char kCopyright[] = "Copyright (C) 2016-2026 Vyn. All rights reserved.";
// The name of the settings file, kept apart from the displayed name so that renaming the
// product does not lose anybody's settings.
inline constexpr char kSettingsApplicationName[] = "kelvane";

}  // namespace product
