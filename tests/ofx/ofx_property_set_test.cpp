// The test host's property suite refuses what the standard refuses, with the
// standard's statuses: a host that takes anything hides a plug-in that sets
// properties no host knows.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ofx_api/ofx_image_effect.h"
#include "ofx_api/ofx_param.h"
#include "ofx_property_set.h"
#include "ofx_property_rules.h"

namespace vox::ofxtest {
namespace {

// Calls the property suite through its C function table, as a plug-in would, and compares each
// returned status with the one expected. The first test runs a table of single calls against an
// effect descriptor's set, then checks that a parameter's default takes its type and dimension
// from the kind of parameter. The second turns to instances and images, where writes and resets
// are refused, and to how partial writes and resets change the number of values. Each set is built
// from its rules inside the test, so the tests share no property values.
struct Case {
  const char* what;
  // The suite and the handle come in as arguments, so a row can be written before its set exists,
  // and the null set row can ignore the handle it is given.
  std::function<OfxStatus(const OfxPropertySuiteV1&, OfxPropertySetHandle)> call;
  OfxStatus expected;
};

TEST(OfxPropertySuite, AnswersTheStandardsStatuses) {
  const OfxPropertySuiteV1& suite = PropertySuite();
  // The same two strings are refused for the label, whose dimension is 1, and accepted for the
  // pixel depths, which take any number. Neither names a real depth, so the accepted row also
  // shows that the suite checks type and dimension but not what a string says.
  const char* two[] = {"a", "b"};
  const double four[] = {1, 2, 3, 4};
  const int five[] = {1, 2, 3, 4, 5};
  // clang-format off
  const Case cases[] = {
      {"a property the object has not",
       [](auto& s, auto p) { return s.propSetInt(p, "OfxImageEffectPropSupportsMultipleClipDepth", 0, 1); },
       kOfxStatErrUnknown},
      {"a property of another object",
       [](auto& s, auto p) { return s.propSetInt(p, kOfxImagePropRowBytes, 0, 1); },
       kOfxStatErrUnknown},
      {"an int where a string is",
       [](auto& s, auto p) { return s.propSetInt(p, kOfxPropLabel, 0, 1); }, kOfxStatErrValue},
      {"a double read from an int",
       [](auto& s, auto p) { double d; return s.propGetDouble(p, kOfxImageEffectPropSupportsTiles, 0, &d); },
       kOfxStatErrValue},
      {"a read-only property written",
       [](auto& s, auto p) { return s.propSetString(p, kOfxPropType, 0, kOfxTypeClip); },
       kOfxStatErrValue},
      {"a read-only property reset",
       [](auto& s, auto p) { return s.propReset(p, kOfxPluginPropFilePath); }, kOfxStatErrValue},
      {"an index beyond one dimension",
       [](auto& s, auto p) { return s.propSetInt(p, kOfxImageEffectPropSupportsTiles, 1, 0); },
       kOfxStatErrBadIndex},
      {"a negative index",
       [](auto& s, auto p) { return s.propSetString(p, kOfxPropLabel, -1, "x"); },
       kOfxStatErrBadIndex},
      {"a gap in a property of any dimension",
       [](auto& s, auto p) { return s.propSetString(p, kOfxImageEffectPropSupportedContexts, 1, "x"); },
       kOfxStatErrBadIndex},
      {"more values than the dimension",
       [&](auto& s, auto p) { return s.propSetStringN(p, kOfxPropLabel, 2, two); },
       kOfxStatErrBadIndex},
      {"a value read beyond those set",
       [](auto& s, auto p) { char* v; return s.propGetString(p, kOfxImageEffectPropSupportedContexts, 0, &v); },
       kOfxStatErrBadIndex},
      {"a null set", [](auto& s, auto) { return s.propSetInt(nullptr, kOfxPropLabel, 0, 1); },
       kOfxStatErrBadHandle},
      {"a string", [](auto& s, auto p) { return s.propSetString(p, kOfxPropLabel, 0, "x"); },
       kOfxStatOK},
      {"values one by one",
       [](auto& s, auto p) { return s.propSetString(p, kOfxImageEffectPropSupportedContexts, 0, "x"); },
       kOfxStatOK},
      {"values at once", [&](auto& s, auto p) {
         return s.propSetStringN(p, kOfxImageEffectPropSupportedPixelDepths, 2, two); },
       kOfxStatOK},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new set for each row keeps a write that succeeds from reaching the rows after it. The rows
    // that expect an empty list of contexts depend on this.
    OfxPropertySetStruct effect(EffectDescriptorProps());
    EXPECT_EQ(c.call(suite, &effect), c.expected) << c.what;
  }

  // Dimensions of parameters follow their type.
  OfxPropertySetStruct point(ParamDescriptorProps(kOfxParamTypeDouble2D));
  // The count passed is what is held against the dimension, not the length of the array: 2 of the
  // four values fit a 2D double, while all 4 are beyond it.
  EXPECT_EQ(suite.propSetDoubleN(&point, kOfxParamPropDefault, 2, four), kOfxStatOK);
  EXPECT_EQ(suite.propSetDoubleN(&point, kOfxParamPropDefault, 4, four), kOfxStatErrBadIndex);
  OfxPropertySetStruct colour(ParamDescriptorProps(kOfxParamTypeRGB));
  EXPECT_EQ(suite.propSetDoubleN(&colour, kOfxParamPropDefault, 3, four), kOfxStatOK);
  OfxPropertySetStruct choice(ParamDescriptorProps(kOfxParamTypeChoice));
  EXPECT_EQ(suite.propSetIntN(&choice, kOfxParamPropDefault, 5, five), kOfxStatErrBadIndex);
  // The index is in range here, so the refusal comes from the type alone: a choice keeps its
  // default as an int.
  EXPECT_EQ(suite.propSetDouble(&choice, kOfxParamPropDefault, 0, 1.0), kOfxStatErrValue);
  OfxPropertySetStruct group(ParamDescriptorProps(kOfxParamTypeGroup));
  // A group holds no value and so has no default at all, which makes the name unknown rather than
  // the type wrong.
  EXPECT_EQ(suite.propSetInt(&group, kOfxParamPropDefault, 0, 0), kOfxStatErrUnknown);
}

// On an instance, what the standard keeps for the descriptor is read-only,
// and fewer values set leave the rest until a reset.
TEST(OfxPropertySuite, InstancesKeepTheirDescriptionAndResetToTheDefault) {
  const OfxPropertySuiteV1& suite = PropertySuite();
  OfxPropertySetStruct param(ParamInstanceProps(kOfxParamTypeChoice));
  EXPECT_EQ(suite.propSetInt(&param, kOfxParamPropAnimates, 0, 0), kOfxStatErrValue);
  EXPECT_EQ(suite.propSetString(&param, kOfxParamPropParent, 0, "group"), kOfxStatErrValue);
  EXPECT_EQ(suite.propSetInt(&param, kOfxParamPropEnabled, 0, 0), kOfxStatOK);
  const char* options[] = {"one", "two"};
  ASSERT_EQ(suite.propSetStringN(&param, kOfxParamPropChoiceOption, 2, options), kOfxStatOK);
  // Writes one value over a list of two. The second option stays, so the dimension read next is
  // still 2 and not 1.
  ASSERT_EQ(suite.propSetStringN(&param, kOfxParamPropChoiceOption, 1, options), kOfxStatOK);
  int count = 0;
  ASSERT_EQ(suite.propGetDimension(&param, kOfxParamPropChoiceOption, &count), kOfxStatOK);
  EXPECT_EQ(count, 2);
  // The default of this list is empty, so a reset takes the dimension from 2 to 0. Since count
  // still holds 2 from the read before, the 0 must come from the new call.
  ASSERT_EQ(suite.propReset(&param, kOfxParamPropChoiceOption), kOfxStatOK);
  ASSERT_EQ(suite.propGetDimension(&param, kOfxParamPropChoiceOption, &count), kOfxStatOK);
  EXPECT_EQ(count, 0);

  OfxPropertySetStruct image(ImageProps());
  // A reset counts as a write, so it is refused on what the host says of an image just as setting
  // a value would be.
  for (const char* name : {kOfxImagePropData, kOfxImagePropBounds, kOfxImagePropRowBytes}) {
    EXPECT_EQ(suite.propReset(&image, name), kOfxStatErrValue) << name;
  }
}

}  // namespace
}  // namespace vox::ofxtest
