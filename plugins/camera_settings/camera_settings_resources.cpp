#include "camera_settings_resources.h"

#include <QtGlobal>

// Outside every namespace, as Qt requires.
static void initCameraSettingsResources() { Q_INIT_RESOURCE(camera_settings); }

void registerCameraSettingsResources() {
    static const bool registered = (initCameraSettingsResources(), true);
    (void)registered;
}
