#pragma once
// The conversions in flight, in the order their buffers were taken. Conversions finish in any
// order on the pool; their images leave strictly in acquisition order.

#include "libkelvane/acquisition/pipeline_types.h"

#include <torv/ipl/image.h>

#include <QList>

#include <functional>
#include <memory>

namespace libkelvane {

class ProcessTaskList {
public:
    struct ProcessTask {
        std::shared_ptr<TaskID> taskId;
        bool done = false;
        std::shared_ptr<torv::ipl::Image> image;  // empty until done, or when processing failed
    };

    // A new task for the newest buffer; returns its identity.
    std::shared_ptr<TaskID> add();
    // Records the result of taskId (ignored when it is no longer listed) and hands every image
    // whose older tasks have all finished to deliver, oldest first. A failed task (no image)
    // leaves without delivery and lets the ones behind it follow.
    void complete(const std::shared_ptr<TaskID>& taskId, const std::shared_ptr<torv::ipl::Image>& image,
                  const std::function<void(const std::shared_ptr<torv::ipl::Image>&)>& deliver);
    // Forgets every task; their results are ignored when they arrive.
    void clear() { tasks_.clear(); }
    int size() const { return tasks_.size(); }
    // Finished images still held back for an older task.
    int waiting() const;

private:
    QList<ProcessTask> tasks_;  // newest first
};

}  // namespace libkelvane
