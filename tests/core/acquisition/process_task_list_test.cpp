// Conversions finish in any order; their images leave in acquisition order.

#include <libkelvane/acquisition/process_task_list.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using libkelvane::ProcessTaskList;
using libkelvane::TaskID;
using ImagePtr = std::shared_ptr<torv::ipl::Image>;

class TaskOrder : public ::testing::Test {
protected:
    void Complete(const std::shared_ptr<TaskID>& id, const ImagePtr& image) {
        list_.complete(id, image, [this](const ImagePtr& delivered) { delivered_.push_back(delivered); });
    }

    static ImagePtr Image() { return std::make_shared<torv::ipl::Image>(); }

    ProcessTaskList list_;
    std::vector<ImagePtr> delivered_;
};

TEST_F(TaskOrder, ResultsLeaveOldestFirstWhateverOrderTheyFinishIn) {
    const auto oldest = list_.add();
    const auto middle = list_.add();
    const auto newest = list_.add();
    const ImagePtr a = Image(), b = Image(), c = Image();

    Complete(newest, c);
    EXPECT_TRUE(delivered_.empty()) << "the newest waits for the two older ones";
    Complete(oldest, a);
    EXPECT_EQ(delivered_, std::vector<ImagePtr>({a}));
    Complete(middle, b);
    EXPECT_EQ(delivered_, std::vector<ImagePtr>({a, b, c}));
    EXPECT_EQ(list_.size(), 0);
}

TEST_F(TaskOrder, AFailedTaskLeavesWithoutAnImageAndReleasesTheOnesBehindIt) {
    const auto first = list_.add();
    const auto second = list_.add();
    const ImagePtr b = Image();
    Complete(second, b);
    Complete(first, nullptr);
    EXPECT_EQ(delivered_, std::vector<ImagePtr>({b}));
    EXPECT_EQ(list_.size(), 0);
}

TEST_F(TaskOrder, ResultsOfForgottenTasksAreIgnored) {
    const auto stale = list_.add();
    list_.clear();
    const auto fresh = list_.add();
    Complete(stale, Image());
    EXPECT_TRUE(delivered_.empty());
    EXPECT_EQ(list_.size(), 1);
    const ImagePtr image = Image();
    Complete(fresh, image);
    EXPECT_EQ(delivered_, std::vector<ImagePtr>({image}));
}

}  // namespace
