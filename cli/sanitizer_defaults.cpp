// Leak-checker defaults of the renderer, linked only into the address-sanitizer build.
//
// The image library's PNG reader reports a read error by a long jump through
// the codec, past the destructor of the message it has just copied into a
// string. The quick unwinder stops inside the string library, so the leak is
// named by that frame; the renderer's own logic is leak-checked in process by
// the tests that link it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:std::__cxx11::basic_string<char, std::char_traits<char>, "
         "std::allocator<char> >::_M_assign\n";
}

// Standard error is the renderer's log; a suppressed leak must not add lines to it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "print_suppressions=0";
}
