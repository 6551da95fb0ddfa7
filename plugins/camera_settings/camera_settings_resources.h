#pragma once
// Registers the plugin's images (the five page icons) once per process.
void registerCameraSettingsResources();
