// The message suite: text for the user, by kind.
#pragma once

#include "ofx_api/ofx_core.h"

inline constexpr char kOfxMessageSuite[] = "OfxMessageSuite";

inline constexpr char kOfxMessageFatal[] = "OfxMessageFatal";
inline constexpr char kOfxMessageError[] = "OfxMessageError";
inline constexpr char kOfxMessageMessage[] = "OfxMessageMessage";
inline constexpr char kOfxMessageLog[] = "OfxMessageLog";
inline constexpr char kOfxMessageQuestion[] = "OfxMessageQuestion";

extern "C" {

struct OfxMessageSuiteV1 {
  // handle: an effect instance or null; format is printf-like.
  OfxStatus (*message)(void* handle, const char* messageType, const char* messageId,
                       const char* format, ...);
};

}  // extern "C"
