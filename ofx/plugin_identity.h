// What the plug-in calls itself and its clips and extra parameters, shared by
// the description and the render so that the names cannot drift apart.
#pragma once

namespace vox::ofx {

inline constexpr char kPluginIdentifier[] = "com.orvenna.Voxamere";
inline constexpr char kPluginGrouping[] = "Distort";
inline constexpr char kDropClipName[] = "Drop";
// The composition file whose lights stand in for the composition's.
inline constexpr char kCompFileParam[] = "composition_file";
inline constexpr char kCompFileLabel[] = "合成文件";
// What the plug-in hands the host: the result, or one of the surface's passes.
inline constexpr char kOutputParam[] = "output";

}  // namespace vox::ofx
