// How histograms and pixel lines read their per-channel lists, against scripted histogram and
// pixel-line functions that take the place of the library's own in this test: the real
// library never reports zero channels, empty lists or a size that changes between the two
// calls of a list.

#include <torv/ipl/exception.h>
#include <torv/ipl/histogram.h>
#include <torv/ipl/pixel_line.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drives the replaced list functions. A test sets the channels, the code under test reads them
// through List, and the log in calls shows which requests were made. The length of that log also
// decides whether a call sizes or fills, so clearing it restarts the pairing.
struct ScriptedLists {
    std::vector<std::vector<std::uint32_t>> channels; // per channel: its list
    // Left at 0, it makes each filling call claim that it wrote nothing, whatever it really
    // copied.
    std::size_t secondCallCount = 0;                  // what the filling call writes back
    // Counts from 0 over the logged list calls; -1 matches no index, so nothing fails.
    int failAtListCall = -1;                          // index of the list call that fails
    std::vector<std::string> calls;
};

ScriptedLists script;
// Only the addresses of these three objects are used, as distinct non-null handles; their values
// are never read.
int imageObject;
int histogramObject;
int lineObject;

TORV_IPL_RETURN_CODE_t Ok() {
    return static_cast<TORV_IPL_RETURN_CODE_t>(0);
}

// Bins are 64-bit and pixel-line values 32-bit, so one template serves both and widens the
// scripted 32-bit numbers where needed.
template <typename T>
TORV_IPL_RETURN_CODE_t List(std::size_t channel, T* entries, std::size_t* count) {
    // Taken before the call is logged, so the first list call has index 0.
    const int index = static_cast<int>(script.calls.size());
    // Logged before a possible failure, so a failing call also counts. The number is the count as
    // the caller passed it in.
    script.calls.push_back(std::string(entries == nullptr ? "null" : "data") + " " + std::to_string(*count));
    if (index == script.failAtListCall) {
        return static_cast<TORV_IPL_RETURN_CODE_t>(6);
    }
    const auto& list = script.channels.at(channel);
    // The current call is already in the log, so an odd length means sizing and an even one
    // filling. The null address cannot tell them apart, since an empty list is filled with a null
    // address too.
    if (script.calls.size() % 2 == 1) { // the sizing call of a pair
        *count = list.size();
        return Ok();
    }
    // Copies no more than the caller announced room for. The count reported afterwards comes from
    // the script and need not match the entries copied.
    for (std::size_t i = 0; i < list.size() && i < *count; ++i) {
        entries[i] = list[i];
    }
    *count = script.secondCallCount;
    return Ok();
}

} // namespace

extern "C" {

// Reports code 6 without text whatever went wrong, so a failed call in this test surfaces as
// OutOfRangeException.
TORV_IPL_RETURN_CODE_t TORV_IPL_Library_GetLastError(TORV_IPL_RETURN_CODE_t* code, char*, size_t* size) {
    *code = static_cast<TORV_IPL_RETURN_CODE_t>(6);
    *size = 0;
    return Ok();
}

// The handle points to a plain int that was never allocated, so the matching destruct has nothing
// to free.
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Construct(TORV_IPL_IMAGE_HANDLE, TORV_IPL_HISTOGRAM_HANDLE* handle) {
    *handle = reinterpret_cast<TORV_IPL_HISTOGRAM_HANDLE>(&histogramObject);
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_Destruct(TORV_IPL_HISTOGRAM_HANDLE) {
    return Ok();
}
// Leaves the output untouched; the tests here check no histogram format.
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelFormat(TORV_IPL_HISTOGRAM_HANDLE, TORV_IPL_PIXEL_FORMAT*) {
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetNumChannels(TORV_IPL_HISTOGRAM_HANDLE, size_t* count) {
    *count = script.channels.size();
    return Ok();
}
// The sum starts at 1000 and the count at 2000, each plus the channel number, so a swapped query
// or channel shows in the result.
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelSumForChannel(TORV_IPL_HISTOGRAM_HANDLE, size_t channel,
                                                               uint64_t* sum) {
    *sum = 1000 + channel;
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetPixelCountForChannel(TORV_IPL_HISTOGRAM_HANDLE, size_t channel,
                                                                 uint64_t* count) {
    *count = 2000 + channel;
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_Histogram_GetBinsForChannel(TORV_IPL_HISTOGRAM_HANDLE, size_t channel,
                                                           uint64_t* bins, size_t* count) {
    return List(channel, bins, count);
}

TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Construct(TORV_IPL_IMAGE_HANDLE, uint32_t, uint32_t,
                                                   TORV_IPL_PIXEL_LINE_HANDLE* handle) {
    *handle = reinterpret_cast<TORV_IPL_PIXEL_LINE_HANDLE>(&lineObject);
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_Destruct(TORV_IPL_PIXEL_LINE_HANDLE) {
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetNumChannels(TORV_IPL_PIXEL_LINE_HANDLE, size_t* count) {
    *count = script.channels.size();
    return Ok();
}
TORV_IPL_RETURN_CODE_t TORV_IPL_PixelLine_GetValuesForChannel(TORV_IPL_PIXEL_LINE_HANDLE, size_t channel,
                                                             uint32_t* values, size_t* count) {
    return List(channel, values, count);
}

// The fixture's image carries the address of an int, so its release has to end here and not in the
// real library.
TORV_IPL_RETURN_CODE_t TORV_IPL_Image_Destruct(TORV_IPL_IMAGE_HANDLE) {
    return Ok();
}

} // extern "C"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ListReadingTest : public ::testing::Test {
protected:
    void SetUp() override { script = ScriptedLists{}; }

    torv::ipl::Image image{reinterpret_cast<TORV_IPL_IMAGE_HANDLE>(&imageObject)};
};

// Only list calls are logged, so an empty log proves that no list was asked for when the channel
// count is 0.
TEST_F(ListReadingTest, NoChannelsGiveNoEntriesAndNoPerChannelCalls) {
    EXPECT_THAT(torv::ipl::Histogram(image).Channels(), IsEmpty());
    EXPECT_THAT(torv::ipl::PixelLine(image, torv::ipl::Horizontal, 0).Channels(), IsEmpty());
    EXPECT_THAT(script.calls, IsEmpty());
}

TEST_F(ListReadingTest, EmptyListIsStillFilledWithANullAddress) {
    // One channel that holds an empty list, unlike no channel at all: the result has one entry
    // with no bins.
    script.channels = {{}};
    const auto histogram = torv::ipl::Histogram(image).Channels();
    ASSERT_EQ(histogram.size(), 1u);
    EXPECT_THAT(histogram[0].bins, IsEmpty());
    // The filling call is made even for size 0, with the null address and the count 0 again.
    EXPECT_THAT(script.calls, ElementsAre("null 0", "null 0"));

    // Empties the log so that the pixel line's calls are checked on their own.
    script.calls.clear();
    const auto line = torv::ipl::PixelLine(image, torv::ipl::Vertical, 0).Channels();
    ASSERT_EQ(line.size(), 1u);
    EXPECT_THAT(line[0].values, IsEmpty());
    EXPECT_THAT(script.calls, ElementsAre("null 0", "null 0"));
}

TEST_F(ListReadingTest, ListsKeepTheSizeOfTheFirstCall) {
    script.channels = {{5, 6, 7}, {8}};
    // The first channel is sized as 3 and the filling call then claims 1. The reader must keep all
    // three entries and not shrink the list to the later count.
    script.secondCallCount = 1; // the library claims fewer entries when filling
    const auto histogram = torv::ipl::Histogram(image).Channels();
    ASSERT_EQ(histogram.size(), 2u);
    EXPECT_EQ(histogram[0].pixelSum, 1000u);
    EXPECT_EQ(histogram[0].pixelCount, 2000u);
    EXPECT_THAT(histogram[0].bins, ElementsAre(5, 6, 7));
    EXPECT_EQ(histogram[1].pixelSum, 1001u);
    EXPECT_THAT(histogram[1].bins, ElementsAre(8));

    script.calls.clear();
    const auto line = torv::ipl::PixelLine(image, torv::ipl::Horizontal, 0).Channels();
    ASSERT_EQ(line.size(), 2u);
    EXPECT_THAT(line[0].values, ElementsAre(5, 6, 7));
    EXPECT_THAT(line[1].values, ElementsAre(8));
}

// The first channel has been read completely when the second one fails, yet the exception leaves
// the caller without a partial result.
TEST_F(ListReadingTest, FailureAtALaterChannelReturnsNothing) {
    script.channels = {{1}, {2}};
    // Indexes 0 and 1 belong to the first channel, 2 and 3 to the second.
    script.failAtListCall = 3; // the filling call of the second channel
    EXPECT_THROW(torv::ipl::Histogram(image).Channels(), torv::ipl::OutOfRangeException);
    // The log holds four calls by now. Without clearing it the next index would be 4, and the
    // scripted failure at 3 would not occur again.
    script.calls.clear();
    EXPECT_THROW(torv::ipl::PixelLine(image, torv::ipl::Horizontal, 0).Channels(), torv::ipl::OutOfRangeException);
}

} // namespace
