// The property suite over strict property sets.
#include "ofx_property_set.h"

#include <stdexcept>
#include <type_traits>

namespace vox::ofxtest {
namespace {

using Property = OfxPropertySetStruct::Property;

// Links a C++ value type to the tag that Find compares. Any T other than the first three falls
// through to kPointer, so the suite's templates must be used only with int, double, std::string
// and void*.
template <typename T>
constexpr PropType TypeOf() {
  if constexpr (std::is_same_v<T, int>) return PropType::kInt;
  if constexpr (std::is_same_v<T, double>) return PropType::kDouble;
  if constexpr (std::is_same_v<T, std::string>) return PropType::kString;
  return PropType::kPointer;
}

// A given default is used as it stands, so for a fixed dimension it should list that many values.
// Otherwise zeros are made up: a double of dimension 4 with no default gets four times 0.0, while
// dimension 0 stays empty.
std::vector<PropValue> Defaults(const PropRule& rule) {
  if (!rule.dephault.empty() || rule.dimension == 0) return rule.dephault;
  PropValue zero;
  switch (rule.type) {
    case PropType::kInt:
      zero = 0;
      break;
    case PropType::kDouble:
      zero = 0.0;
      break;
    case PropType::kString:
      zero = std::string();
      break;
    case PropType::kPointer:
      // The cast makes the stored value a void*, which is what GetMany<void*> asks for.
      zero = static_cast<void*>(nullptr);
      break;
  }
  return std::vector<PropValue>(static_cast<std::size_t>(rule.dimension), zero);
}

// The property the plug-in names, or the status that refuses it.
OfxStatus Find(OfxPropertySetHandle set, const char* name, PropType type, Property*& property) {
  // The checks run from handle to name to type, and property is assigned only when all pass. An
  // absent name is kOfxStatErrUnknown, but a wrong type is kOfxStatErrValue.
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr) return kOfxStatErrUnknown;
  const auto it = set->properties.find(name);
  if (it == set->properties.end()) return kOfxStatErrUnknown;
  if (it->second.type != type) return kOfxStatErrValue;
  property = &it->second;
  return kOfxStatOK;
}

// A read-only property gives the same status as a wrong type. Only the setters come through here;
// the getters use Find and ignore write access.
OfxStatus FindWritable(OfxPropertySetHandle set, const char* name, PropType type,
                       Property*& property) {
  if (const OfxStatus s = Find(set, name, type, property); s != kOfxStatOK) return s;
  return property->plugin_writes ? kOfxStatOK : kOfxStatErrValue;
}

template <typename T>
OfxStatus SetOne(OfxPropertySetHandle set, const char* name, int index, T value) {
  Property* p = nullptr;
  if (const OfxStatus s = FindWritable(set, name, TypeOf<T>(), p); s != kOfxStatOK) return s;
  // A property of any dimension grows one value at a time.
  const auto size = static_cast<int>(p->values.size());
  // With dimension 2, indexes 0 and 1 pass and 2 is refused. With dimension 0 and three values
  // held, index 3 appends and 4 is refused, so no gaps can form.
  if (index < 0 || (p->dimension != 0 ? index >= p->dimension : index > size)) {
    return kOfxStatErrBadIndex;
  }
  if (index == size) p->values.emplace_back();
  p->values[static_cast<std::size_t>(index)] = std::move(value);
  return kOfxStatOK;
}

// The first count values; as in the standard's own host library, values
// beyond them stay.
template <typename T, typename In>
OfxStatus SetMany(OfxPropertySetHandle set, const char* name, int count, const In* values) {
  Property* p = nullptr;
  if (const OfxStatus s = FindWritable(set, name, TypeOf<T>(), p); s != kOfxStatOK) return s;
  // A count of 0 passes even with a null array and changes nothing.
  if (count < 0 || (p->dimension != 0 && count > p->dimension)) return kOfxStatErrBadIndex;
  if (count > 0 && values == nullptr) return kOfxStatErrValue;
  // Only ever grows: an open list of one value set with a count of 3 becomes three long, but a
  // list of three set with a count of 2 keeps its third value.
  if (static_cast<std::size_t>(count) > p->values.size()) {
    p->values.resize(static_cast<std::size_t>(count));
  }
  for (int i = 0; i < count; ++i) p->values[static_cast<std::size_t>(i)] = T(values[i]);
  return kOfxStatOK;
}

template <typename T, typename Out>
OfxStatus GetMany(OfxPropertySetHandle set, const char* name, int first, int count, Out* out) {
  Property* p = nullptr;
  if (const OfxStatus s = Find(set, name, TypeOf<T>(), p); s != kOfxStatOK) return s;
  if (out == nullptr) return kOfxStatErrValue;
  // The end of the read is checked against the values held, not against the dimension. With four
  // values, first 3 and count 1 pass, but first 4 does not. All checks come before the loop, so a
  // refused call leaves out untouched.
  if (first < 0 || count < 0 || first + count > static_cast<int>(p->values.size())) {
    return kOfxStatErrBadIndex;
  }
  for (int i = 0; i < count; ++i) {
    auto& value = std::get<T>(p->values[static_cast<std::size_t>(first + i)]);
    if constexpr (std::is_same_v<T, std::string>) {
      // Hands out a pointer into the set's own string, not a copy. It can dangle once the property
      // is written, reset or grown, or the set is destroyed.
      out[i] = value.data();
    } else {
      out[i] = value;
    }
  }
  return kOfxStatOK;
}

OfxStatus PropSetPointer(OfxPropertySetHandle p, const char* n, int i, void* v) {
  return SetOne<void*>(p, n, i, v);
}
OfxStatus PropSetString(OfxPropertySetHandle p, const char* n, int i, const char* v) {
  // Building a std::string from a null pointer is undefined, so null is refused before SetOne
  // makes the conversion.
  if (v == nullptr) return kOfxStatErrValue;
  return SetOne<std::string>(p, n, i, v);
}
OfxStatus PropSetDouble(OfxPropertySetHandle p, const char* n, int i, double v) {
  return SetOne<double>(p, n, i, v);
}
OfxStatus PropSetInt(OfxPropertySetHandle p, const char* n, int i, int v) {
  return SetOne<int>(p, n, i, v);
}
OfxStatus PropSetPointerN(OfxPropertySetHandle p, const char* n, int c, void* const* v) {
  return SetMany<void*>(p, n, c, v);
}
OfxStatus PropSetStringN(OfxPropertySetHandle p, const char* n, int c, const char* const* v) {
  // Every string is checked before SetMany writes, so one null entry leaves the property
  // unchanged. A null array or a negative count skips the loop and is left for SetMany to judge.
  for (int i = 0; v != nullptr && i < c; ++i) {
    if (v[i] == nullptr) return kOfxStatErrValue;
  }
  return SetMany<std::string>(p, n, c, v);
}
OfxStatus PropSetDoubleN(OfxPropertySetHandle p, const char* n, int c, const double* v) {
  return SetMany<double>(p, n, c, v);
}
OfxStatus PropSetIntN(OfxPropertySetHandle p, const char* n, int c, const int* v) {
  return SetMany<int>(p, n, c, v);
}
OfxStatus PropGetPointer(OfxPropertySetHandle p, const char* n, int i, void** v) {
  return GetMany<void*>(p, n, i, 1, v);
}
OfxStatus PropGetString(OfxPropertySetHandle p, const char* n, int i, char** v) {
  return GetMany<std::string>(p, n, i, 1, v);
}
OfxStatus PropGetDouble(OfxPropertySetHandle p, const char* n, int i, double* v) {
  return GetMany<double>(p, n, i, 1, v);
}
OfxStatus PropGetInt(OfxPropertySetHandle p, const char* n, int i, int* v) {
  return GetMany<int>(p, n, i, 1, v);
}
OfxStatus PropGetPointerN(OfxPropertySetHandle p, const char* n, int c, void** v) {
  return GetMany<void*>(p, n, 0, c, v);
}
OfxStatus PropGetStringN(OfxPropertySetHandle p, const char* n, int c, char** v) {
  return GetMany<std::string>(p, n, 0, c, v);
}
OfxStatus PropGetDoubleN(OfxPropertySetHandle p, const char* n, int c, double* v) {
  return GetMany<double>(p, n, 0, c, v);
}
OfxStatus PropGetIntN(OfxPropertySetHandle p, const char* n, int c, int* v) {
  return GetMany<int>(p, n, 0, c, v);
}

OfxStatus PropReset(OfxPropertySetHandle set, const char* name) {
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr) return kOfxStatErrUnknown;
  const auto it = set->properties.find(name);
  if (it == set->properties.end()) return kOfxStatErrUnknown;
  if (!it->second.plugin_writes) return kOfxStatErrValue;
  // Restores the number of values along with their contents, so an open list drops whatever was
  // appended beyond its default.
  it->second.values = it->second.dephault;
  return kOfxStatOK;
}

// Reports how many values are held now, not the rule's dimension: an open list with two entries
// gives 2. It needs no type, so it looks the name up without Find.
OfxStatus PropGetDimension(OfxPropertySetHandle set, const char* name, int* count) {
  if (set == nullptr) return kOfxStatErrBadHandle;
  if (name == nullptr) return kOfxStatErrUnknown;
  const auto it = set->properties.find(name);
  if (it == set->properties.end()) return kOfxStatErrUnknown;
  if (count == nullptr) return kOfxStatErrValue;
  *count = static_cast<int>(it->second.values.size());
  return kOfxStatOK;
}

// Entries are matched to the suite's fields by position. A single getter and its N form have the
// same signature, so swapping those two would compile and then take an index for a count.
const OfxPropertySuiteV1 kPropertySuite{
    PropSetPointer, PropSetString,  PropSetDouble,   PropSetInt,     PropSetPointerN,
    PropSetStringN, PropSetDoubleN, PropSetIntN,     PropGetPointer, PropGetString,
    PropGetDouble,  PropGetInt,     PropGetPointerN, PropGetStringN, PropGetDoubleN,
    PropGetIntN,    PropReset,      PropGetDimension};

}  // namespace

const OfxPropertySuiteV1& PropertySuite() {
  return kPropertySuite;
}

}  // namespace vox::ofxtest

using vox::ofxtest::PropRule;
using vox::ofxtest::PropValue;

// Current values and defaults start as equal copies, and PropReset later returns to the second.
// Adding a name again replaces the whole property, values included, so tables are added before
// values are set.
void OfxPropertySetStruct::Add(const std::vector<PropRule>& rules) {
  for (const PropRule& rule : rules) {
    std::vector<PropValue> dephault = vox::ofxtest::Defaults(rule);
    properties[rule.name] = {rule.type, rule.dimension, rule.plugin_writes, dephault, dephault};
  }
}

// The host's way in, past the plug-in's write access. It replaces the whole list without checking
// type or dimension, so the caller must pass values of the property's type. An unknown name
// throws, since that is a mistake in the host and not in the plug-in.
void OfxPropertySetStruct::Set(const std::string& name, std::vector<PropValue> values) {
  const auto it = properties.find(name);
  if (it == properties.end()) throw std::logic_error("the host set no property " + name);
  it->second.values = std::move(values);
}

// The property must exist in both sets, or this throws. The values are copied, so later changes to
// one set do not reach the other.
void OfxPropertySetStruct::CopyFrom(const OfxPropertySetStruct& other, const std::string& name) {
  Set(name, other.Values(name));
}

const std::vector<PropValue>& OfxPropertySetStruct::Values(const std::string& name) const {
  const auto it = properties.find(name);
  if (it == properties.end()) throw std::logic_error("no property " + name);
  return it->second.values;
}

// An index out of range throws std::out_of_range, and so does a negative one, which the cast turns
// into a huge number. A property of another type throws std::bad_variant_access. Int and Double do
// the same.
std::string OfxPropertySetStruct::String(const std::string& name, int index) const {
  return std::get<std::string>(Values(name).at(static_cast<std::size_t>(index)));
}

// Meant for open lists; one with no entries gives an empty vector.
std::vector<std::string> OfxPropertySetStruct::Strings(const std::string& name) const {
  std::vector<std::string> out;
  for (const PropValue& v : Values(name)) out.push_back(std::get<std::string>(v));
  return out;
}

int OfxPropertySetStruct::Int(const std::string& name, int index) const {
  return std::get<int>(Values(name).at(static_cast<std::size_t>(index)));
}

double OfxPropertySetStruct::Double(const std::string& name, int index) const {
  return std::get<double>(Values(name).at(static_cast<std::size_t>(index)));
}
