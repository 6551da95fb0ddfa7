// The program's entry: runs the application on the camera SDK.

#include "shell/startup.h"
#include "torv/core/library.h"

int main(int argc, char** argv) {
    return runApplication(argc, argv, SdkLifecycle{&torv::Library::Initialize, &torv::Library::Close});
}
