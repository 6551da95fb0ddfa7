// The call wrappers on the real SDK library: its failures (closing before initialising gives
// code 2, a null out-parameter code 8) and its own two-call text (the last error's description),
// plus small sized sources for the corners of the size protocol.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "torv/torv.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace {

using namespace torv::core;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The calling thread's last-error description, read through the text query itself.
std::string LastErrorDescription() {
    // The error query takes a code as well, so the lambda binds it and leaves the buffer and size
    // pair that the wrapper expects. The code itself is not used.
    int code = 0;
    return QueryStringFromCInterfaceFunction(
        [&code](char* text, size_t* size) { return TORV_Library_GetLastError(&code, text, size); });
}

TEST(StatusCall, FailureBecomesTheClassOfTheLastErrorWithItsDescription) {
    try {
        ExecuteCInterfaceFunction(TORV_Library_Close);
        // Reached only if the call did not throw. FAIL() records the failure and returns from the
        // test.
        FAIL() << "closing an uninitialised library succeeded";
    } catch (const NotInitializedException& e) {
        // Read after the exception was raised, so the wrapper's own look at the last error must
        // have left it in place for a second reader.
        const std::string description = LastErrorDescription();
        EXPECT_THAT(description, HasSubstr("TORV_Library_Close"));
        EXPECT_EQ(e.what(), "Error-Code: 2 (TORV_RETURN_CODE_NOT_INITIALIZED) | Error-Description: " + description);
    }
}

TEST(StatusCall, SucceedsAndCanBeRunAgain) {
    // Kept in named std::function objects so that the same object is run several times, which a
    // wrapper that used up its callable would not survive.
    const std::function<int()> initialize = TORV_Library_Initialize;
    const std::function<int()> close = TORV_Library_Close;
    ExecuteCInterfaceFunction(initialize);
    ExecuteCInterfaceFunction(initialize);
    ExecuteCInterfaceFunction(close);
    // Two initialisations need two closes: after the first close the library is still initialised,
    // after the second it is not, and a third one fails. The test so leaves the library closed,
    // which the other tests rely on when they use TORV_Library_Close as a failing call.
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized), 1);
    ExecuteCInterfaceFunction(close);
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized), 0);
    EXPECT_THROW(ExecuteCInterfaceFunction(close), NotInitializedException);
}

TEST(StatusCall, ExecuteAndMapReturnCodesRunsTheCallableOnceAndMapsItsFailure) {
    int runs = 0;
    const auto closeCall = [&runs] {
        ++runs;
        return TORV_Library_Close();
    };
    EXPECT_THROW(ExecuteAndMapReturnCodes(closeCall), NotInitializedException);
    // A wrapper that called again to find out the error would show 2 here.
    EXPECT_EQ(runs, 1);

    // Shaped like a register read: the callable fills a vector the method made beforehand.
    std::vector<unsigned char> bytes(3);
    ExecuteAndMapReturnCodes([&bytes] {
        bytes.assign({1, 2, 3});
        return 0;
    });
    EXPECT_THAT(bytes, ElementsAre(1, 2, 3));
}

TEST(StatusCall, EmptyCallableIsNoMemberOfTheFamily) {
    bool caughtAsFamily = false;
    try {
        // The braces make an empty std::function, and calling it throws std::bad_function_call.
        // The handler for the family stands first, so an exception that belonged to the family
        // would be caught there and set the flag.
        ExecuteCInterfaceFunction({});
    } catch (const Exception&) {
        caughtAsFamily = true;
    } catch (const std::bad_function_call&) {
    }
    EXPECT_FALSE(caughtAsFamily);
}

TEST(NumericQuery, FailureFollowsTheLastErrorAndSuccessIgnoresAStaleOne) {
    EXPECT_THROW(QueryNumericFromCInterfaceFunction<TORV_BOOL8>(
                     [](TORV_BOOL8*) { return TORV_Library_IsInitialized(nullptr); }),
                 InvalidArgumentException);
    // The failure above is still the thread's last error; a successful query must not see it.
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<TORV_BOOL8>(TORV_Library_IsInitialized), 0);
}

// Both threads fail over and over with different codes. If the last error were shared, one thread
// would now and then read the other's code and raise the wrong class.
TEST(StatusCall, ThreadsFailingAtOnceEachGetTheirOwnLastError) {
    constexpr int kRounds = 2000;
    // Plain integers are enough: each is written by one thread and read only after join().
    int wrongOnCloser = 0;
    int wrongOnQuerier = 0;
    std::thread closer([&] {
        for (int i = 0; i < kRounds; ++i) {
            try {
                ExecuteCInterfaceFunction(TORV_Library_Close);
                ++wrongOnCloser;
            } catch (const NotInitializedException&) {
            } catch (...) {
                // Counts an exception of any other class. It also keeps the exception inside the
                // thread function, since one that escaped would end the whole process.
                ++wrongOnCloser;
            }
        }
    });
    std::thread querier([&] {
        for (int i = 0; i < kRounds; ++i) {
            try {
                QueryNumericFromCInterfaceFunction<TORV_BOOL8>(
                    [](TORV_BOOL8*) { return TORV_Library_IsInitialized(nullptr); });
                ++wrongOnQuerier;
            } catch (const InvalidArgumentException&) {
            } catch (...) {
                ++wrongOnQuerier;
            }
        }
    });
    closer.join();
    querier.join();
    EXPECT_EQ(wrongOnCloser, 0);
    EXPECT_EQ(wrongOnQuerier, 0);
}

// Sends a value through the wrapper by way of a callable that stores it and reports success, so
// the result shows what the wrapper does to it on the way out.
template <typename T>
T Written(T value) {
    return QueryNumericFromCInterfaceFunction<T>([value](T* out) {
        *out = value;
        return 0;
    });
}

// The callable reports success without touching its out-parameter, so the result is whatever the
// wrapper had put there beforehand.
template <typename T>
T Unwritten() {
    return QueryNumericFromCInterfaceFunction<T>([](T*) { return 0; });
}

TEST(NumericQuery, ValuesOfEveryWidthComeBackUnconverted) {
    // The values 2 and -1 would become 1 if the wrapper turned the flag into a bool on the way.
    EXPECT_EQ(Written<TORV_BOOL8>(2), 2);
    EXPECT_EQ(Written<TORV_BOOL8>(-1), -1);
    EXPECT_EQ(Written<int>(-7), -7);
    EXPECT_EQ(Written<size_t>(std::numeric_limits<size_t>::max()), std::numeric_limits<size_t>::max());
    EXPECT_EQ(Written<long long>(std::numeric_limits<long long>::min()), std::numeric_limits<long long>::min());
    EXPECT_EQ(Written<unsigned long long>(std::numeric_limits<unsigned long long>::max()),
              std::numeric_limits<unsigned long long>::max());
    // Needs more than 32 bits, so a detour through a narrower integer would return 0.
    EXPECT_EQ(Written<unsigned long long>(1ull << 40), 1ull << 40);
    // -0.0 equals 0.0 in a comparison, so only the sign bit shows whether it came back unchanged.
    EXPECT_TRUE(std::signbit(Written<double>(-0.0)));
    // Too small for a float: a conversion on the way would flush it to zero, just as the maximum
    // below would become infinite.
    EXPECT_EQ(Written<double>(std::numeric_limits<double>::denorm_min()), std::numeric_limits<double>::denorm_min());
    EXPECT_EQ(Written<double>(std::numeric_limits<double>::max()), std::numeric_limits<double>::max());
    int object = 0;
    EXPECT_EQ(Written<void*>(&object), &object);
}

TEST(NumericQuery, UnwrittenValuesAreZero) {
    EXPECT_EQ(Unwritten<TORV_BOOL8>(), 0);
    EXPECT_EQ(Unwritten<long long>(), 0);
    EXPECT_EQ(Unwritten<unsigned long long>(), 0u);
    EXPECT_EQ(Unwritten<size_t>(), 0u);
    const double unwritten = Unwritten<double>();
    EXPECT_EQ(unwritten, 0.0);
    EXPECT_FALSE(std::signbit(unwritten));
    EXPECT_EQ(Unwritten<TORV_NODE*>(), nullptr);
}

// A sized source: announces a size to a null buffer, then writes its bytes (never more than the
// size it is given) and writes back a size of its own choosing.
struct SizedSource {
    SizedSource(size_t announcedSize, std::string writtenBytes, size_t writtenBackSize)
        : announced(announcedSize), bytes(std::move(writtenBytes)), writtenBack(writtenBackSize) {}

    // The size given in answer to a null buffer, terminator included where the source stands for a
    // text.
    size_t announced;
    std::string bytes;
    // Stored in the size after filling. It may differ from the announced size, to show which of
    // the two the wrapper goes by.
    size_t writtenBack;

    struct Call {
        bool bufferWasNull;
        size_t sizeOnEntry;
    };
    // One entry per call in order, taken before the size is overwritten, so the tests can check
    // the arguments the wrapper passed in.
    std::vector<Call> calls;

    template <typename Element>
    int operator()(Element* buffer, size_t* size) {
        calls.push_back(Call{buffer == nullptr, *size});
        if (buffer == nullptr) {
            *size = announced;
            return 0;
        }
        // The smaller of both lengths keeps the copy inside the buffer and inside bytes. When
        // bytes is shorter, the rest of the buffer stays as the wrapper prepared it.
        std::memcpy(buffer, bytes.data(), std::min(bytes.size(), *size));
        *size = writtenBack;
        return 0;
    }
};

TEST(TextQuery, ReadsExactlySizeMinusOneBytesOfTheBuffer) {
    struct Case {
        const char* what;
        SizedSource source;
        std::string text;
    };
    // The explicit lengths keep zero bytes that a plain literal would end at. In the third case 6
    // bytes are announced but only "ab" and a terminator written, and the text still has 6 - 1 = 5
    // bytes, the last three of them zero.
    const Case cases[] = {
        {"size 1 is the empty text", {1, std::string(1, '\0'), 1}, ""},
        {"five letters", {6, std::string("hello\0", 6), 6}, "hello"},
        {"shorter than announced", {6, std::string("ab\0", 3), 3}, std::string("ab\0\0\0", 5)},
        {"zero bytes stay", {5, std::string("a\0b\0\0", 5), 5}, std::string("a\0b\0", 4)},
        {"size written back is not read", {6, std::string("hello\0", 6), 2}, "hello"},
        {"bytes taken as they are", {4, "\xC3\xA9\xFF", 4}, "\xC3\xA9\xFF"},
    };
    // Copied on purpose: the source records its calls, while the table is const.
    for (Case c : cases) {
        SCOPED_TRACE(c.what);
        SizedSource& source = c.source;
        // The lambda refers to the source, since passing the object itself would record the calls
        // in a copy inside the std::function.
        EXPECT_EQ(QueryStringFromCInterfaceFunction([&source](char* b, size_t* s) { return source(b, s); }), c.text);
        ASSERT_EQ(source.calls.size(), 2u);
        EXPECT_TRUE(source.calls[0].bufferWasNull);
        EXPECT_EQ(source.calls[0].sizeOnEntry, 0u);
        EXPECT_FALSE(source.calls[1].bufferWasNull);
        EXPECT_EQ(source.calls[1].sizeOnEntry, source.announced);
    }
}

TEST(TextQuery, SizeZeroFailsWithLengthErrorAfterAFillCallWithNullBuffer) {
    // Both calls report success, so the exception does not come from a return code. It comes from
    // the size itself: 0 leaves no room even for the terminator, while the empty text has size 1.
    SizedSource source{0, "", 0};
    EXPECT_THROW(QueryStringFromCInterfaceFunction([&source](char* b, size_t* s) { return source(b, s); }),
                 std::length_error);
    ASSERT_EQ(source.calls.size(), 2u);
    EXPECT_TRUE(source.calls[1].bufferWasNull);
    EXPECT_EQ(source.calls[1].sizeOnEntry, 0u);
}

TEST(TextQuery, FailedFillRaisesTheMappedException) {
    int calls = 0;
    EXPECT_THROW(QueryStringFromCInterfaceFunction([&calls](char* buffer, size_t* size) {
                     ++calls;
                     if (buffer == nullptr) {
                         *size = 8;
                         return 0;
                     }
                     // The size call succeeded with 8, so the failure first appears on the fill
                     // call. The library is not initialised here, which makes the close fail.
                     return TORV_Library_Close();
                 }),
                 NotInitializedException);
    // One size call and one fill call: a failed fill is not tried again.
    EXPECT_EQ(calls, 2);
}

TEST(ByteBlockQuery, ReturnsExactlyTheAnnouncedBytes) {
    // Announces 4 bytes, writes 2 and writes back the size 2. The result still has 4 bytes, the
    // unwritten ones zero, so the announced size decides the length.
    SizedSource source{4, "\x01\x02", 2};
    EXPECT_THAT(QueryNumericArrayFromCInterfaceFunction<unsigned char>(
                    [&source](unsigned char* b, size_t* s) { return source(b, s); }),
                ElementsAre(1, 2, 0, 0));

    // Unlike for a text, size 0 is a valid answer here and gives an empty block, though the fill
    // call is still made.
    SizedSource empty{0, "", 0};
    EXPECT_TRUE(QueryNumericArrayFromCInterfaceFunction<unsigned char>(
                    [&empty](unsigned char* b, size_t* s) { return empty(b, s); })
                    .empty());
    ASSERT_EQ(empty.calls.size(), 2u);
    EXPECT_TRUE(empty.calls[1].bufferWasNull);
    EXPECT_EQ(empty.calls[1].sizeOnEntry, 0u);
}

TEST(ByteBlockQuery, ReadsTheSdksLastErrorTextWithItsTerminator) {
    // Called directly, without a wrapper, to leave a fresh error for the queries below.
    ASSERT_NE(TORV_Library_IsInitialized(nullptr), 0);
    int code = 0;
    const std::vector<unsigned char> block = QueryNumericArrayFromCInterfaceFunction<unsigned char>(
        [&code](unsigned char* data, size_t* size) {
            // The error text follows the same two-call protocol, so it can be read as bytes once
            // the pointer type is adapted.
            return TORV_Library_GetLastError(&code, reinterpret_cast<char*>(data), size);
        });
    EXPECT_EQ(code, TORV_RETURN_CODE_INVALID_ARGUMENT);
    const std::string description = LastErrorDescription();
    // The byte block keeps the terminator that the text query cuts off, hence one byte more.
    ASSERT_EQ(block.size(), description.size() + 1);
    EXPECT_EQ(std::string(block.begin(), block.end() - 1), description);
    EXPECT_EQ(block.back(), 0);
}

// An indexed text source over a list, recording (index, buffer was null) per call.
struct IndexedTexts {
    std::vector<std::string> texts;
    std::vector<std::pair<size_t, bool>> calls;

    int operator()(size_t index, char* buffer, size_t* size) {
        calls.emplace_back(index, buffer == nullptr);
        // at() throws for an index beyond the list, so a wrapper that ran past the announced count
        // would fail the test and not read foreign memory.
        const std::string& text = texts.at(index);
        if (buffer == nullptr) {
            *size = text.size() + 1;
        } else {
            std::memcpy(buffer, text.c_str(), std::min(text.size() + 1, *size));
        }
        return 0;
    }
};

TEST(TextListQuery, ReadsEachIndexInOrderSizeFirst) {
    // Holds an empty entry and a repeated one, so a wrapper that dropped blanks or merged
    // duplicates would return fewer than three.
    IndexedTexts source{{"/opt/a.cti", "", "/opt/a.cti"}, {}};
    const auto entries = QueryStringArrayFromCInterfaceFunction(
        [](size_t* count) {
            *count = 3;
            return 0;
        },
        [&source](size_t i, char* b, size_t* s) { return source(i, b, s); });
    EXPECT_THAT(entries, ElementsAre("/opt/a.cti", "", "/opt/a.cti"));
    using Call = std::pair<size_t, bool>;
    // For each index the size is asked with a null buffer and the text fetched at once, before the
    // next index is touched.
    EXPECT_THAT(source.calls, ElementsAre(Call{0, true}, Call{0, false}, Call{1, true}, Call{1, false}, Call{2, true},
                                          Call{2, false}));
}

TEST(TextListQuery, CountZeroNeverCallsTheEntryFunction) {
    // The entry function is empty and would throw if it were called, so a plain empty result
    // proves that it was not.
    EXPECT_TRUE(QueryStringArrayFromCInterfaceFunction([](size_t*) { return 0; }, {}).empty());
}

TEST(TextListQuery, FailureAtOneIndexRaisesAndStopsTheList) {
    IndexedTexts source{{"first", "second", "third"}, {}};
    EXPECT_THROW(QueryStringArrayFromCInterfaceFunction(
                     [](size_t* count) {
                         *count = 3;
                         return 0;
                     },
                     [&source](size_t i, char* b, size_t* s) {
                         // Lets the size call for index 1 succeed and fails only its fill call, so
                         // the list breaks off in the middle of an entry.
                         return i == 1 && b != nullptr ? TORV_Library_IsInitialized(nullptr) : source(i, b, s);
                     }),
                 InvalidArgumentException);
    for (const auto& call : source.calls) {
        // Index 2 must not appear among the calls: the first failure ends the list.
        EXPECT_NE(call.first, 2u);
    }
}

TEST(TextListQuery, FailedCountRaisesTheMappedException) {
    // The count function fails by closing the uninitialised library, so the exception is due to
    // the count alone; the entry function would have reported success.
    EXPECT_THROW(QueryStringArrayFromCInterfaceFunction([](size_t*) { return TORV_Library_Close(); },
                                                        [](size_t, char*, size_t*) { return 0; }),
                 NotInitializedException);
}

TEST(TextListQuery, EmptyEntryFunctionRaisesOnlyWhenThereAreEntries) {
    // A count of 1 forces a call of the empty function. The error appears at that call and is not
    // raised in advance, as the test with count zero shows.
    EXPECT_THROW(QueryStringArrayFromCInterfaceFunction(
                     [](size_t* count) {
                         *count = 1;
                         return 0;
                     },
                     {}),
                 std::bad_function_call);
}

}  // namespace
