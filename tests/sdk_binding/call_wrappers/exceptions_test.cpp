// The exception family and the return-code names.
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>

#include "torv_call_wrappers/exceptions.h"

namespace {

using namespace torv::core;

using Family = std::tuple<InternalErrorException, NotInitializedException, AbortedException, BadAccessException,
                          BadAllocException, InvalidAddressException, InvalidArgumentException, InvalidCastException,
                          InvalidInstanceException, NotFoundException, OutOfRangeException, TimeoutException,
                          NotAvailableException, NotImplementedException, CTILoadingException>;

template <typename A, typename... Members>
constexpr bool DerivesFromNoSibling(std::tuple<Members...>*) {
    return ((std::is_same_v<A, Members> || !std::is_base_of_v<Members, A>)&&...);
}

template <typename... Members>
constexpr bool AllSiblings(std::tuple<Members...>* family) {
    return (DerivesFromNoSibling<Members>(family) && ...);
}

// A handler for one kind must never catch another.
static_assert(AllSiblings(static_cast<Family*>(nullptr)));
static_assert(std::tuple_size_v<Family> == 15);

template <typename T>
class ExceptionFamily : public ::testing::Test {};

template <typename... Members>
struct AsTypes;
template <typename... Members>
struct AsTypes<std::tuple<Members...>> {
    using type = ::testing::Types<Members...>;
};
TYPED_TEST_SUITE(ExceptionFamily, AsTypes<Family>::type);

TYPED_TEST(ExceptionFamily, IsCaughtByItsBasesWithItsTextUnchanged) {
    const std::string texts[] = {"", "first line\nsecond line\r\n"};
    for (const std::string& text : texts) {
        try {
            throw TypeParam(text);
        } catch (const Exception& e) {
            EXPECT_EQ(typeid(e), typeid(TypeParam));
            EXPECT_EQ(e.what(), text);
        }
    }
    try {
        throw TypeParam("from a C text");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "from a C text");
    }
    EXPECT_THROW(throw TypeParam(""), std::exception);
}

TEST(ReturnCodeToString, NamesCodesZeroToSixteenAndNothingElse) {
    const char* const names[] = {
        "TORV_RETURN_CODE_SUCCESS",          "TORV_RETURN_CODE_ERROR",
        "TORV_RETURN_CODE_NOT_INITIALIZED",  "TORV_RETURN_CODE_ABORTED",
        "TORV_RETURN_CODE_BAD_ACCESS",       "TORV_RETURN_CODE_BAD_ALLOC",
        "TORV_RETURN_CODE_BUFFER_TOO_SMALL", "TORV_RETURN_CODE_INVALID_ADDRESS",
        "TORV_RETURN_CODE_INVALID_ARGUMENT", "TORV_RETURN_CODE_INVALID_CAST",
        "TORV_RETURN_CODE_INVALID_HANDLE",   "TORV_RETURN_CODE_NOT_FOUND",
        "TORV_RETURN_CODE_OUT_OF_RANGE",     "TORV_RETURN_CODE_TIMEOUT",
        "TORV_RETURN_CODE_NOT_AVAILABLE",    "TORV_RETURN_CODE_NOT_IMPLEMENTED",
        "TORV_RETURN_CODE_CTI_LOADING_ERROR",
    };
    for (int code = 0; code <= 16; ++code) {
        EXPECT_EQ(ReturnCodeToString(code), names[code]) << code;
    }
    for (const int code : {17, 100, INT_MAX, -1, -16, INT_MIN}) {
        EXPECT_EQ(ReturnCodeToString(code), "") << code;
    }
}

}  // namespace
