// The mapping of failed image-library calls to exceptions. The library's last-error query is
// scripted here, so codes the real library never reports (0, 9, unknown ones) and a failing
// query can be shown.

#include <torv/ipl/exception.h>
#include <torv_call_wrappers/exceptions.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace {

// Holds what the replaced last-error query answers and counts how often it is asked. A test fills
// in code and text, lets a call fail through ExecuteAndMapReturnCodes, and checks the exception
// built from these answers. The defaults describe a query that succeeds with code 0 and no text.
struct ScriptedLastError {
    int code = 0;
    std::string text;
    bool terminate = true;      // whether the text is delivered with its terminating zero
    // Zero switches the failure off, because the position within a pair is only ever 1 or 2.
    int failOnCall = 0;         // 1 or 2: that call of a pair returns non-zero
    int calls = 0;
};

ScriptedLastError script;

} // namespace

extern "C" TORV_IPL_RETURN_CODE_t TORV_IPL_Library_GetLastError(TORV_IPL_RETURN_CODE_t* code, char* text,
                                                               size_t* size) {
    ++script.calls;
    // One lookup is two calls, the first for the size and the second for the text. The running
    // count 1, 2, 3, 4 becomes 1, 2, 1, 2.
    const int callOfPair = (script.calls - 1) % 2 + 1;
    // A scripted failure returns before any output is written, so the caller's code and size keep
    // what they held.
    if (script.failOnCall == callOfPair) {
        return static_cast<TORV_IPL_RETURN_CODE_t>(1);
    }
    *code = static_cast<TORV_IPL_RETURN_CODE_t>(script.code);
    // The size includes the terminating zero when one is delivered: "abc" needs 4 bytes, or 3
    // without it. An empty text needs 0, even with terminate set.
    const size_t needed = script.text.empty() ? 0 : script.text.size() + (script.terminate ? 1 : 0);
    if (text == nullptr) {
        *size = needed;
        return static_cast<TORV_IPL_RETURN_CODE_t>(0);
    }
    // The copy is limited by the caller's buffer as well as by the text, and the size is not
    // written back here.
    std::memcpy(text, script.text.data(), std::min(*size, script.text.size()));
    // The zero is written only where it fits: for "abc" a buffer of 4 gets it at index 3, a buffer
    // of 3 does not.
    if (script.terminate && *size > script.text.size()) {
        text[script.text.size()] = '\0';
    }
    return static_cast<TORV_IPL_RETURN_CODE_t>(0);
}

namespace {

using torv::ipl::ExecuteAndMapReturnCodes;

class ErrorMappingTest : public ::testing::Test {
protected:
    // The script is shared by the tests of this file, so each one must start from the defaults.
    void SetUp() override { script = ScriptedLastError{}; }

    // Runs a failing call and returns the thrown exception's dynamic type and message.
    static std::pair<std::type_index, std::string> Fail(int status = 1) {
        try {
            ExecuteAndMapReturnCodes([&] { return static_cast<TORV_IPL_RETURN_CODE_t>(status); });
        } catch (const std::exception& e) {
            // Catching by reference keeps the derived object, so typeid yields the class that was
            // thrown and not std::exception.
            return {typeid(e), e.what()};
        }
        // ADD_FAILURE does not leave the function, so a value must follow. The type void equals no
        // expected exception class.
        ADD_FAILURE() << "a failed call returned normally";
        return {typeid(void), ""};
    }
};

// The last error is asked for only after a non-zero status; a success must cost no extra library
// call.
TEST_F(ErrorMappingTest, SuccessfulCallMakesNoLastErrorQuery) {
    int value = 0;
    ExecuteAndMapReturnCodes([&] {
        value = 42;
        return static_cast<TORV_IPL_RETURN_CODE_t>(0);
    });
    EXPECT_EQ(value, 42);
    EXPECT_EQ(script.calls, 0);
}

struct CodeCase {
    int code;
    std::type_index type;
    const char* name;
};

TEST_F(ErrorMappingTest, LastErrorCodeChoosesClassAndName) {
    using namespace torv::ipl;
    // Codes without a class of their own fall back to the base: 0, 1 and 9 still have a name,
    // while 13 and -1 have an empty one and give "13 ()" and "-1 ()" in the message.
    const CodeCase cases[] = {
        {0, typeid(Exception), "TORV_IPL_RETURN_CODE_SUCCESS"},
        {1, typeid(Exception), "TORV_IPL_RETURN_CODE_ERROR"},
        {2, typeid(InvalidHandleException), "TORV_IPL_RETURN_CODE_INVALID_HANDLE"},
        {3, typeid(IOException), "TORV_IPL_RETURN_CODE_IO_ERROR"},
        {4, typeid(BufferTooSmallException), "TORV_IPL_RETURN_CODE_BUFFER_TOO_SMALL"},
        {5, typeid(InvalidArgumentException), "TORV_IPL_RETURN_CODE_INVALID_ARGUMENT"},
        {6, typeid(OutOfRangeException), "TORV_IPL_RETURN_CODE_OUT_OF_RANGE"},
        {7, typeid(ImageFormatNotSupportedException), "TORV_IPL_RETURN_CODE_IMAGE_FORMAT_NOT_SUPPORTED"},
        {8, typeid(ImageFormatInterpretationException), "TORV_IPL_RETURN_CODE_FORMAT_INTERPRETATION_ERROR"},
        {9, typeid(Exception), "zarnTypeRETURN_CODE_NOT_SUPPORTED"},
        {10, typeid(NotPermittedException), "zarnTypeRETURN_CODE_NOT_PERMITTED"},
        {11, typeid(BusyException), "zarnTypeRETURN_CODE_BUSY"},
        {12, typeid(TimeoutException), "zarnTypeRETURN_CODE_TIMEOUT"},
        {13, typeid(Exception), ""},
        {-1, typeid(Exception), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // No reset is needed between rounds, because the call count only matters when failOnCall
        // is set.
        script.code = c.code;
        script.text = "abc";
        const auto [type, message] = Fail();
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(message, "[Error-Code: " + std::to_string(c.code) + " (" + c.name + ") | Error-Description: abc]");
        EXPECT_EQ(StringFromTORV_IPL_RETURN_CODE(static_cast<TORV_IPL_RETURN_CODE_t>(c.code)), c.name);
    }
}

// Status 2 alone would suggest InvalidHandleException. The scripted last error is 6, and that
// decides class, number and name.
TEST_F(ErrorMappingTest, ClassFollowsLastErrorNotTheCallsStatus) {
    script.code = 6;
    script.text = "offset 9 beyond 4 rows";
    const auto [type, message] = Fail(/*status=*/2);
    EXPECT_EQ(type, typeid(torv::ipl::OutOfRangeException));
    EXPECT_EQ(message,
              "[Error-Code: 6 (TORV_IPL_RETURN_CODE_OUT_OF_RANGE) | Error-Description: offset 9 beyond 4 rows]");
}

TEST_F(ErrorMappingTest, EmptyTextLeavesDescriptionEmpty) {
    script.code = 5;
    const auto [type, message] = Fail();
    EXPECT_EQ(message, "[Error-Code: 5 (TORV_IPL_RETURN_CODE_INVALID_ARGUMENT) | Error-Description: ]");
    // A reported size of 0 does not cut the lookup short: the second call is made all the same.
    EXPECT_EQ(script.calls, 2);
}

// The script reports 4 bytes and writes no zero after them, so the message must take its length
// from the size and not search for an end.
TEST_F(ErrorMappingTest, UnterminatedTextIsNotReadBeyondItsSize) {
    script.code = 3;
    script.text = "disk";
    script.terminate = false;
    const auto [type, message] = Fail();
    EXPECT_EQ(message, "[Error-Code: 3 (TORV_IPL_RETURN_CODE_IO_ERROR) | Error-Description: disk]");
}

// Code 2 would map to InvalidHandleException, but if either call fails neither code nor text is
// used. With failing = 2 the code had already arrived and is still dropped.
TEST_F(ErrorMappingTest, FailedLastErrorQueryThrowsBaseWithFixedText) {
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        // Restarts the call count, so that the next round begins at the first call of a pair.
        SetUp();
        script.code = 2;
        script.text = "lost";
        script.failOnCall = failing;
        const auto [type, message] = Fail();
        EXPECT_EQ(type, typeid(torv::ipl::Exception));
        EXPECT_EQ(message, "Could not query the last error!");
    }
}

// The inner handler gets the first chance. If the image-library exceptions derived from
// torv::core::Exception, it would take this one and the outer handler would see nothing.
TEST_F(ErrorMappingTest, FamilyIsCaughtByItsBaseAndNeverAsSdkException) {
    script.code = 7;
    bool caughtAsSdk = false;
    bool caughtAsIpl = false;
    try {
        try {
            ExecuteAndMapReturnCodes([] { return static_cast<TORV_IPL_RETURN_CODE_t>(7); });
        } catch (const torv::core::Exception&) {
            caughtAsSdk = true;
        }
    } catch (const torv::ipl::Exception&) {
        caughtAsIpl = true;
    }
    EXPECT_FALSE(caughtAsSdk);
    EXPECT_TRUE(caughtAsIpl);
}

} // namespace
