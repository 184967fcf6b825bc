# Turns the UTF-8 setting VOX_MAKER_LINE into the GBK literal of the about text.
# Done at configure time so that a line the code page cannot hold stops the
# configure with a reason instead of reaching the host as mojibake.

# Printable ASCII stays readable; every other byte, the quote and the backslash
# are escaped, and a hex digit after an escape is escaped too so that it cannot
# run into it.
function(vox_escaped_literal hex out_var)
  string(LENGTH "${hex}" length)
  set(literal "")
  set(after_escape FALSE)
  set(at 0)
  while(at LESS length)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR code "0x${byte}")
    string(ASCII ${code} char)
    if(code LESS 32 OR code GREATER 126 OR code EQUAL 34 OR code EQUAL 92
       OR (after_escape AND char MATCHES "[0-9A-Fa-f]"))
      string(APPEND literal "\\x${byte}")
      set(after_escape TRUE)
    else()
      string(APPEND literal "${char}")
      set(after_escape FALSE)
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
  set(${out_var} "\"${literal}\"" PARENT_SCOPE)
endfunction()

function(vox_generate_maker_line header)
  set(utf8_file "${CMAKE_CURRENT_BINARY_DIR}/maker_line.utf8")
  set(gbk_file "${CMAKE_CURRENT_BINARY_DIR}/maker_line.gbk")
  file(WRITE "${utf8_file}" "${VOX_MAKER_LINE}")
  file(READ "${utf8_file}" utf8_hex HEX)

  # One line: a carriage return or other control byte would break the about
  # text's line structure.
  string(REGEX MATCH "^(..)*(0[0-9a-f]|1[0-9a-f]|7f)" control "${utf8_hex}")
  if(control)
    message(FATAL_ERROR "VOX_MAKER_LINE must be a single line without control characters")
  endif()

  find_program(VOX_ICONV iconv)
  if(NOT VOX_ICONV)
    message(FATAL_ERROR "iconv is needed to convert VOX_MAKER_LINE to GBK (code page 936)")
  endif()
  execute_process(
    COMMAND "${VOX_ICONV}" -f UTF-8 -t CP936
    INPUT_FILE "${utf8_file}" OUTPUT_FILE "${gbk_file}"
    RESULT_VARIABLE status ERROR_VARIABLE reason)
  if(NOT status EQUAL 0)
    string(STRIP "${reason}" reason)
    message(FATAL_ERROR
      "VOX_MAKER_LINE \"${VOX_MAKER_LINE}\" cannot be written in GBK (code page 936): ${reason}")
  endif()
  file(READ "${gbk_file}" gbk_hex HEX)

  vox_escaped_literal("${gbk_hex}" gbk_literal)
  vox_escaped_literal("${utf8_hex}" utf8_literal)
  file(CONFIGURE OUTPUT "${header}" CONTENT
"// Generated from VOX_MAKER_LINE at configure time; edit the setting, not this file.
#pragma once

namespace vox {

inline constexpr char kMakerLine[] = @gbk_literal@;  // GBK, as the host receives it
inline constexpr char kMakerLineUtf8[] = @utf8_literal@;

}  // namespace vox
" @ONLY)
endfunction()
