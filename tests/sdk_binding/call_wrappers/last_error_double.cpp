#include "last_error_double.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "torv/torv_library.h"

namespace last_error_double {
namespace {

std::deque<Answer>& PendingAnswers() {
    static std::deque<Answer> answers;
    return answers;
}

std::vector<Query>& RecordedQueries() {
    static std::vector<Query> queries;
    return queries;
}

}  // namespace

void Script(std::vector<Answer> answers) {
    PendingAnswers().assign(answers.begin(), answers.end());
    RecordedQueries().clear();
}

std::vector<Answer> LastError(int code, const std::string& description) {
    const size_t size = description.size() + 1;
    return {Answer{0, code, size, std::string()}, Answer{0, code, size, description + '\0'}};
}

const std::vector<Query>& Queries() {
    return RecordedQueries();
}

}  // namespace last_error_double

extern "C" int TORV_Library_GetLastError(int* errorCode, char* text, size_t* size) {
    using namespace last_error_double;
    RecordedQueries().push_back(Query{text == nullptr, *size});
    if (PendingAnswers().empty()) {
        return 1;
    }
    const Answer answer = PendingAnswers().front();
    PendingAnswers().pop_front();
    *errorCode = answer.code;
    if (text != nullptr) {
        std::memcpy(text, answer.text.data(), std::min(answer.text.size(), *size));
    }
    *size = answer.size;
    return answer.status;
}
