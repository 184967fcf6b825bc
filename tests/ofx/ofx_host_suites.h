// The suites the test host answers: image effect, parameters, memory,
// threads and messages (and properties, from the property sets).
#pragma once

#include <string>

namespace vox::ofxtest {

// The suite of that name at version 1, or null.
const void* SuiteNamed(const std::string& name);

}  // namespace vox::ofxtest
