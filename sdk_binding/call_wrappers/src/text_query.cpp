#include "torv_call_wrappers/text_query.h"

#include <stdexcept>

namespace torv::core {

std::string QueryStringFromCInterfaceFunction(const std::function<int(char*, size_t*)>& query) {
    const size_t size = detail::QueryRequiredSize(query);

    // The string itself is the zero-filled buffer, so a text costs one allocation.
    std::string text(size, '\0');
    if (!query) {
        throw std::bad_function_call();
    }
    size_t filledSize = size;
    if (query(size == 0 ? nullptr : text.data(), &filledSize) != 0) {
        MapLastError();
    }
    if (size == 0) {
        // A size always counts the terminating zero; 0 leaves no room for a text.
        throw std::length_error("QueryStringFromCInterfaceFunction: the SDK reported a text size of 0");
    }
    text.resize(size - 1);
    return text;
}

std::vector<std::string> QueryStringArrayFromCInterfaceFunction(
    const std::function<int(size_t*)>& count, const std::function<int(size_t, char*, size_t*)>& entry) {
    const size_t entries = QueryNumericFromCInterfaceFunction<size_t>(count);
    std::vector<std::string> texts;
    for (size_t index = 0; index < entries; ++index) {
        const std::function<int(char*, size_t*)> atIndex = [&entry, &index](char* buffer, size_t* size) {
            return entry(index, buffer, size);
        };
        texts.push_back(QueryStringFromCInterfaceFunction(atIndex));
    }
    return texts;
}

}  // namespace torv::core
