// The application with a camera SDK that refuses to start: shows what the user sees then.

#include "shell/startup.h"
#include "torv_call_wrappers/exceptions.h"

int main(int argc, char** argv) {
    SdkLifecycle sdk{[] { throw torv::core::NotInitializedException("no producer could be loaded (code 2)"); },
                     [] {}};
    return runApplication(argc, argv, sdk);
}
