# Warning set shared by every target of ours.
add_library(vox_warnings INTERFACE)
if(MSVC)
  target_compile_options(vox_warnings INTERFACE /W4 /permissive- $<$<BOOL:${VOX_WERROR}>:/WX>)
else()
  target_compile_options(vox_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion
    $<$<BOOL:${VOX_WERROR}>:-Werror>)
endif()
