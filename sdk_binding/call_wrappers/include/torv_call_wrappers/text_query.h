#pragma once
// Reading texts, byte blocks and text lists from the camera SDK, which hands them out in two
// calls: with a null buffer the function writes the size it needs, then with a buffer of that
// size it fills it.

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "torv_call_wrappers/numeric_query.h"

namespace torv::core {

namespace detail {

// The size step: query called with a null buffer, through the numeric query.
template <typename Element>
size_t QueryRequiredSize(const std::function<int(Element*, size_t*)>& query) {
    const std::function<int(size_t*)> sizeStep = [&query](size_t* size) { return query(nullptr, size); };
    return QueryNumericFromCInterfaceFunction<size_t>(sizeStep);
}

}  // namespace detail

// Reads one text. query(buffer, &size) is one SDK call of the sized-text kind; the size it
// reports counts the terminating zero. Returns the first size - 1 bytes of the filled buffer,
// unchanged: zero bytes within them stay, and the size the fill call writes back is not read.
// Failed calls go through MapLastError (a last-error code of 0 keeps the buffer as the call left
// it). An empty query raises std::bad_function_call before any SDK call; a reported size of 0
// raises std::length_error after the fill call (made with a null buffer and size 0).
std::string QueryStringFromCInterfaceFunction(const std::function<int(char*, size_t*)>& query);

// Reads one byte block of the size that query reports (no terminator): exactly that many bytes,
// zero-filled and then written by the fill call. A size of 0 gives an empty vector after a fill
// call with a null pointer and size 0. Failures as for QueryStringFromCInterfaceFunction.
template <typename Element>
std::vector<Element> QueryNumericArrayFromCInterfaceFunction(const std::function<int(Element*, size_t*)>& query) {
    // The SDK counts blocks in bytes, so only byte elements have a meaning here.
    static_assert(std::is_same_v<Element, unsigned char>, "byte blocks are read as unsigned char");
    const size_t size = detail::QueryRequiredSize(query);
    std::vector<Element> block(size);
    if (!query) {
        throw std::bad_function_call();
    }
    size_t filledSize = size;
    if (query(size == 0 ? nullptr : block.data(), &filledSize) != 0) {
        MapLastError();
    }
    return block;
}

// Reads a list of texts: count(&n) gives the number of entries, then entry(index, buffer, &size)
// is read as one text per index from 0 to n - 1, in that order (1 + 2n SDK calls). A failure at
// any step raises its exception and no partial list is returned; a count of 0 gives an empty
// list without calling entry.
std::vector<std::string> QueryStringArrayFromCInterfaceFunction(
    const std::function<int(size_t*)>& count, const std::function<int(size_t, char*, size_t*)>& entry);

}  // namespace torv::core
