// The last-error mapping against a scripted last error, for what the real SDK never reports:
// codes outside 1 to 16, code 0 after a failure, unreadable or changing last errors, odd sizes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "last_error_double.h"
#include "torv/torv_types.h"
#include "torv_call_wrappers/call_wrappers.h"

namespace {

using namespace torv::core;
using last_error_double::Answer;
using last_error_double::LastError;
using last_error_double::Queries;
using last_error_double::Script;

constexpr int kFailed = 1;

// Runs a failing call through ExecuteCInterfaceFunction; returns the type and text it raised,
// or a null type when it raised nothing.
struct Raised {
    const std::type_info* type = nullptr;
    std::string text;
};

Raised RaisedByFailedCall(int status = kFailed) {
    try {
        ExecuteCInterfaceFunction([status] { return status; });
    } catch (const std::exception& e) {
        return Raised{&typeid(e), e.what()};
    }
    return Raised{};
}

std::string Message(int code, const std::string& name, const std::string& description) {
    return "Error-Code: " + std::to_string(code) + " (" + name + ") | Error-Description: " + description;
}

class LastErrorMapping : public ::testing::Test {
protected:
    void SetUp() override { Script({}); }
};

struct CodeCase {
    int code;
    std::type_index raised;
    const char* name;
};

const CodeCase kCodeTable[] = {
    {1, typeid(InternalErrorException), "TORV_RETURN_CODE_ERROR"},
    {2, typeid(NotInitializedException), "TORV_RETURN_CODE_NOT_INITIALIZED"},
    {3, typeid(AbortedException), "TORV_RETURN_CODE_ABORTED"},
    {4, typeid(BadAccessException), "TORV_RETURN_CODE_BAD_ACCESS"},
    {5, typeid(BadAllocException), "TORV_RETURN_CODE_BAD_ALLOC"},
    {6, typeid(InternalErrorException), "TORV_RETURN_CODE_BUFFER_TOO_SMALL"},
    {7, typeid(InvalidAddressException), "TORV_RETURN_CODE_INVALID_ADDRESS"},
    {8, typeid(InvalidArgumentException), "TORV_RETURN_CODE_INVALID_ARGUMENT"},
    {9, typeid(InvalidCastException), "TORV_RETURN_CODE_INVALID_CAST"},
    {10, typeid(InvalidInstanceException), "TORV_RETURN_CODE_INVALID_HANDLE"},
    {11, typeid(NotFoundException), "TORV_RETURN_CODE_NOT_FOUND"},
    {12, typeid(OutOfRangeException), "TORV_RETURN_CODE_OUT_OF_RANGE"},
    {13, typeid(TimeoutException), "TORV_RETURN_CODE_TIMEOUT"},
    {14, typeid(NotAvailableException), "TORV_RETURN_CODE_NOT_AVAILABLE"},
    {15, typeid(NotImplementedException), "TORV_RETURN_CODE_NOT_IMPLEMENTED"},
    {16, typeid(CTILoadingException), "TORV_RETURN_CODE_CTI_LOADING_ERROR"},
    // Codes the SDK does not number have no name and no class of their own.
    {17, typeid(InternalErrorException), ""},
    {42, typeid(InternalErrorException), ""},
    {-1, typeid(InternalErrorException), ""},
    {INT_MIN, typeid(InternalErrorException), ""},
    {INT_MAX, typeid(InternalErrorException), ""},
};

TEST_F(LastErrorMapping, EveryCodeRaisesItsClassWithTheFullMessage) {
    for (const CodeCase& c : kCodeTable) {
        SCOPED_TRACE(c.code);
        Script(LastError(c.code, "what went wrong"));
        const Raised raised = RaisedByFailedCall();
        ASSERT_NE(raised.type, nullptr);
        EXPECT_EQ(std::type_index(*raised.type), c.raised) << raised.type->name();
        EXPECT_EQ(raised.text, Message(c.code, c.name, "what went wrong"));
    }
}

TEST_F(LastErrorMapping, CodeZeroAfterAFailureCountsAsSuccess) {
    Script(LastError(0, "nothing"));
    EXPECT_EQ(RaisedByFailedCall().type, nullptr);
    EXPECT_EQ(Queries().size(), 2u);
}

TEST_F(LastErrorMapping, OnlyTheLastErrorCodeDecidesNeverTheStatus) {
    for (const int status : {1, -1, 5, 13, INT_MIN, INT_MAX}) {
        SCOPED_TRACE(status);
        Script(LastError(13, "late"));
        const Raised raised = RaisedByFailedCall(status);
        ASSERT_NE(raised.type, nullptr);
        EXPECT_EQ(*raised.type, typeid(TimeoutException));
        EXPECT_EQ(raised.text, Message(13, "TORV_RETURN_CODE_TIMEOUT", "late"));
    }
}

TEST_F(LastErrorMapping, QueriesSizeWithNullBufferThenFillsABufferOfThatSize) {
    Script(LastError(11, "no such node"));
    RaisedByFailedCall();
    ASSERT_EQ(Queries().size(), 2u);
    EXPECT_TRUE(Queries()[0].textWasNull);
    EXPECT_EQ(Queries()[0].sizeOnEntry, 0u);
    EXPECT_FALSE(Queries()[1].textWasNull);
    EXPECT_EQ(Queries()[1].sizeOnEntry, std::strlen("no such node") + 1);
}

TEST_F(LastErrorMapping, UnreadableLastErrorRaisesInternalErrorWithTheFixedText) {
    struct Case {
        const char* what;
        std::vector<Answer> script;
        size_t queries;
    };
    const Case cases[] = {
        {"size query fails", {Answer{1, 13, 5, ""}, Answer{0, 13, 5, "late"}}, 1},
        {"size query fails negatively", {Answer{-7, 13, 5, ""}}, 1},
        {"text query fails", {Answer{0, 13, 5, ""}, Answer{1, 13, 5, "late"}}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script(c.script);
        const Raised raised = RaisedByFailedCall();
        ASSERT_NE(raised.type, nullptr);
        EXPECT_EQ(*raised.type, typeid(InternalErrorException));
        EXPECT_EQ(raised.text, "Could not query the last error!");
        EXPECT_EQ(Queries().size(), c.queries);
    }
}

TEST_F(LastErrorMapping, SecondQueryDecidesWhenTheCodeChangesBetweenQueries) {
    Script({Answer{0, 13, 6, ""}, Answer{0, 11, 6, std::string("moved", 6)}});
    Raised raised = RaisedByFailedCall();
    ASSERT_NE(raised.type, nullptr);
    EXPECT_EQ(*raised.type, typeid(NotFoundException));
    EXPECT_EQ(raised.text, Message(11, "TORV_RETURN_CODE_NOT_FOUND", "moved"));

    // ... down to success when the second query says 0.
    Script({Answer{0, 13, 6, ""}, Answer{0, 0, 6, std::string("moved", 6)}});
    EXPECT_EQ(RaisedByFailedCall().type, nullptr);
}

TEST_F(LastErrorMapping, SizeZeroGivesNullBufferAndNoDescription) {
    Script({Answer{0, 4, 0, ""}, Answer{0, 4, 0, ""}});
    const Raised raised = RaisedByFailedCall();
    ASSERT_EQ(Queries().size(), 2u);
    EXPECT_TRUE(Queries()[1].textWasNull);
    EXPECT_EQ(Queries()[1].sizeOnEntry, 0u);
    ASSERT_NE(raised.type, nullptr);
    EXPECT_EQ(*raised.type, typeid(BadAccessException));
    EXPECT_EQ(raised.text, "Error-Code: 4 (TORV_RETURN_CODE_BAD_ACCESS) | Error-Description: ");
}

TEST_F(LastErrorMapping, DescriptionEndsAtFirstZeroAndNeverPassesTheBuffer) {
    struct Case {
        const char* what;
        Answer fill;
        std::string description;
    };
    const Case cases[] = {
        {"zero inside the text", Answer{0, 8, 9, std::string("left\0right", 10)}, "left"},
        {"unterminated buffer", Answer{0, 8, 4, "abcdefgh"}, "abcd"},
        {"shorter than announced", Answer{0, 8, 9, std::string("ab\0", 3)}, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Script({Answer{0, 8, c.fill.size, ""}, c.fill});
        EXPECT_EQ(RaisedByFailedCall().text, Message(8, "TORV_RETURN_CODE_INVALID_ARGUMENT", c.description));
    }
}

// Each wrapper, made to fail once through its (first) SDK call.
struct WrapperForm {
    const char* name;
    std::function<void(int status)> runFailing;
};

const WrapperForm kWrapperForms[] = {
    {"ExecuteCInterfaceFunction", [](int status) { ExecuteCInterfaceFunction([status] { return status; }); }},
    {"ExecuteAndMapReturnCodes", [](int status) { ExecuteAndMapReturnCodes([status] { return status; }); }},
    {"QueryNumericFromCInterfaceFunction",
     [](int status) { QueryNumericFromCInterfaceFunction<size_t>([status](size_t*) { return status; }); }},
    {"QueryStringFromCInterfaceFunction",
     [](int status) { QueryStringFromCInterfaceFunction([status](char*, size_t*) { return status; }); }},
    {"QueryNumericArrayFromCInterfaceFunction",
     [](int status) {
         QueryNumericArrayFromCInterfaceFunction<unsigned char>([status](unsigned char*, size_t*) { return status; });
     }},
    {"QueryStringArrayFromCInterfaceFunction",
     [](int status) {
         QueryStringArrayFromCInterfaceFunction([status](size_t*) { return status; },
                                                [](size_t, char*, size_t*) { return 0; });
     }},
};

TEST_F(LastErrorMapping, EveryWrapperMapsFailuresAndLeavesSuccessUnread) {
    for (const WrapperForm& form : kWrapperForms) {
        SCOPED_TRACE(form.name);
        Script(LastError(3, "wait ended"));
        try {
            form.runFailing(-1);
            ADD_FAILURE() << "nothing raised";
        } catch (const AbortedException& e) {
            EXPECT_STREQ(e.what(), Message(3, "TORV_RETURN_CODE_ABORTED", "wait ended").c_str());
        }

        // A successful call never reads the last error, stale or not. (The size-0 text is the
        // text query's own failure, after its calls succeeded.)
        Script(LastError(3, "stale"));
        try {
            form.runFailing(0);
        } catch (const std::length_error&) {
        }
        EXPECT_TRUE(Queries().empty());
    }
}

TEST_F(LastErrorMapping, ValueQueriesReturnWhatAFailedCallWroteWhenTheCodeIsZero) {
    Script(LastError(0, ""));
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<TORV_BOOL8>([](TORV_BOOL8* v) { *v = 2; return 1; }), 2);
    Script(LastError(0, ""));
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<long long>([](long long* v) { *v = -5; return -1; }), -5);
    Script(LastError(0, ""));
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<double>([](double* v) { *v = 2.5; return 1; }), 2.5);
    Script(LastError(0, ""));
    EXPECT_EQ(QueryNumericFromCInterfaceFunction<void*>([](void**) { return 1; }), nullptr);
}

TEST_F(LastErrorMapping, FailedFillWithCodeZeroKeepsTheBufferAsTheCallLeftIt) {
    // Announces 6 bytes, then fails after writing two letters.
    const auto partialFill = [](char* buffer, size_t* size) {
        if (buffer == nullptr) {
            *size = 6;
            return 0;
        }
        std::memcpy(buffer, "ab", 2);
        return 1;
    };
    Script(LastError(0, ""));
    EXPECT_EQ(QueryStringFromCInterfaceFunction(partialFill), std::string("ab\0\0\0", 5));

    const auto blockFill = [](unsigned char* block, size_t* size) {
        if (block == nullptr) {
            *size = 3;
            return 0;
        }
        block[0] = 0xFF;
        return 1;
    };
    Script(LastError(0, ""));
    EXPECT_EQ(QueryNumericArrayFromCInterfaceFunction<unsigned char>(blockFill),
              (std::vector<unsigned char>{0xFF, 0, 0}));
}

TEST_F(LastErrorMapping, ExceptionsOfTheCallPassThroughWithoutReadingTheLastError) {
    Script(LastError(13, "unused"));
    EXPECT_THROW(ExecuteCInterfaceFunction([]() -> int { throw std::out_of_range("own"); }), std::out_of_range);
    EXPECT_THROW(QueryNumericFromCInterfaceFunction<int>([](int*) -> int { throw std::out_of_range("own"); }),
                 std::out_of_range);
    EXPECT_THROW(ExecuteAndMapReturnCodes([]() -> int { throw std::out_of_range("own"); }), std::out_of_range);
    EXPECT_TRUE(Queries().empty());
}

TEST_F(LastErrorMapping, EmptyFunctionObjectsRaiseBeforeAnyCall) {
    Script(LastError(13, "unused"));
    EXPECT_THROW(ExecuteCInterfaceFunction({}), std::bad_function_call);
    EXPECT_THROW(QueryNumericFromCInterfaceFunction<int>({}), std::bad_function_call);
    EXPECT_THROW(QueryStringFromCInterfaceFunction({}), std::bad_function_call);
    EXPECT_THROW(QueryNumericArrayFromCInterfaceFunction<unsigned char>({}), std::bad_function_call);
    EXPECT_THROW(QueryStringArrayFromCInterfaceFunction({}, [](size_t, char*, size_t*) { return 0; }),
                 std::bad_function_call);
    EXPECT_TRUE(Queries().empty());
}

}  // namespace
