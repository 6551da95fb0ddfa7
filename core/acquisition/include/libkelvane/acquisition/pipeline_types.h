#pragma once
// Types that travel through queued signals of the display pipeline, registered with Qt under
// the names the signals use.

#include <torv/ipl/image.h>

#include <QMetaType>

#include <functional>
#include <memory>

namespace libkelvane {

// Identity of one queued conversion; compared by address only.
struct TaskID {};

// Registers "std::shared_ptr<torv::ipl::Image>", "std::function<void(void)>" and
// "std::shared_ptr<libkelvane::TaskID>", each once.
void registerPipelineMetaTypes();

}  // namespace libkelvane

Q_DECLARE_METATYPE(std::shared_ptr<torv::ipl::Image>)
Q_DECLARE_METATYPE(std::function<void(void)>)
Q_DECLARE_METATYPE(std::shared_ptr<libkelvane::TaskID>)
