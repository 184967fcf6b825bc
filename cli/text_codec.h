// The effect's interface texts are GBK (code page 936); the terminal wants UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vox::cli {

// Throws RenderError when the system has no converter or the bytes are not GBK.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace vox::cli
