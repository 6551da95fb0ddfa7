#include "libkelvane/acquisition/process_task_list.h"

#include <QVarLengthArray>

namespace libkelvane {

std::shared_ptr<TaskID> ProcessTaskList::add() {
    auto taskId = std::make_shared<TaskID>();
    tasks_.prepend(ProcessTask{taskId, false, nullptr});
    return taskId;
}

void ProcessTaskList::complete(const std::shared_ptr<TaskID>& taskId, const std::shared_ptr<torv::ipl::Image>& image,
                               const std::function<void(const std::shared_ptr<torv::ipl::Image>&)>& deliver) {
    // Delivered after the walk, so that a receiver that clears the list cannot pull it away
    // under the walk; on the stack, so the steady state allocates nothing here.
    QVarLengthArray<std::shared_ptr<torv::ipl::Image>, 8> ready;
    bool pendingMet = false;
    // From the oldest (last) to the newest (first); removing the last element keeps the
    // indices of the ones still to visit.
    for (int index = tasks_.size() - 1; index >= 0; --index) {
        ProcessTask& task = tasks_[index];
        if (task.taskId == taskId) {
            task.done = true;
            task.image = image;
        }
        if (!task.done) {
            pendingMet = true;
        } else if (!pendingMet) {
            const std::shared_ptr<torv::ipl::Image> finished = std::move(task.image);
            tasks_.removeAt(index);
            if (finished) ready.append(finished);
        }
    }
    for (const auto& finished : ready) deliver(finished);
}

int ProcessTaskList::waiting() const {
    int count = 0;
    for (const ProcessTask& task : tasks_) {
        if (task.done && task.image) ++count;
    }
    return count;
}

}  // namespace libkelvane
