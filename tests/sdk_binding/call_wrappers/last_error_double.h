#pragma once
// A scripted stand-in for the SDK's TORV_Library_GetLastError, linked into the mapping tests in
// place of the real library, for last errors the real SDK never reports.

#include <cstddef>
#include <string>
#include <vector>

namespace last_error_double {

// One answer to one query. The double writes code to *errorCode; given a buffer, it copies
// text (zero bytes and all, at most *size bytes of it); then it writes size to *size and
// returns status.
struct Answer {
    int status = 0;
    int code = 0;
    size_t size = 0;
    std::string text;
};

// What one query was asked.
struct Query {
    bool textWasNull = true;
    size_t sizeOnEntry = 0;
};

// Replaces the script and forgets earlier queries. A query beyond the script fails (status 1).
void Script(std::vector<Answer> answers);

// The usual two answers of an SDK that holds code and description.
std::vector<Answer> LastError(int code, const std::string& description);

// Every query made since the last Script, in order.
const std::vector<Query>& Queries();

}  // namespace last_error_double
