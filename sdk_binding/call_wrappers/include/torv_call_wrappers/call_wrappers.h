#pragma once
// Every way the camera SDK binding calls the SDK's C interface: the exception family, the
// last-error mapping, and the wrappers for status calls, values, texts, byte blocks and text
// lists. Each wrapper takes one SDK call as a function object, makes it on the caller's thread,
// keeps no state and takes no lock.

#include "torv_call_wrappers/exceptions.h"
#include "torv_call_wrappers/numeric_query.h"
#include "torv_call_wrappers/return_code_mapping.h"
#include "torv_call_wrappers/status_call.h"
#include "torv_call_wrappers/text_query.h"
