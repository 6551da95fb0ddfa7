#include "libkelvane/acquisition/pipeline_types.h"

#include <mutex>

namespace libkelvane {

void registerPipelineMetaTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<std::function<void(void)>>("std::function<void(void)>");
        qRegisterMetaType<std::shared_ptr<TaskID>>("std::shared_ptr<libkelvane::TaskID>");
        qRegisterMetaType<std::shared_ptr<torv::ipl::Image>>("std::shared_ptr<torv::ipl::Image>");
    });
}

}  // namespace libkelvane
