// The words a status the effect returns is reported in, by the command line
// and the OpenFX plug-in alike.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "effect/failure.h"

namespace vox {
namespace {

struct StatusCase {
  PF_Err status;
  const char* words;
};

// Every status the effect returns has words of its own; a host's own status
// is named as the host's, with its number.
TEST(StatusText, EveryStatusInWordsWithItsNumber) {
  const StatusCase cases[] = {
      {PF_Err_OUT_OF_MEMORY, "out of memory"},
      {PF_Err_INTERNAL_STRUCT_DAMAGED, "damaged internal data"},
      {PF_Err_INVALID_INDEX, "parameter index"},
      {PF_Err_UNRECOGNIZED_PARAM_TYPE, "parameter type"},
      {PF_Err_INVALID_CALLBACK, "callback is missing"},
      {PF_Err_BAD_CALLBACK_PARAM, "cannot use"},
      {PF_Interrupt_CANCEL, "interrupted"},
      {61, "the host reported"},
  };
  std::set<std::string> texts;
  for (const StatusCase& c : cases) {
    const std::string text = StatusText(c.status);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(c.words), std::string::npos);
    EXPECT_NE(text.find("(status " + std::to_string(c.status) + ")"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(cases));
}

}  // namespace
}  // namespace vox
