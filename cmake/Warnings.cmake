# Warning set shared by every target of ours.
add_library(vox_warnings INTERFACE)
target_compile_options(vox_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion
  $<$<BOOL:${VOX_WERROR}>:-Werror>)
