// Where a light stands and where it looks: layer-to-world matrices in the
// composition's world, the same for every host that poses a scene's lights.
#pragma once

#include "host_api/suites.h"
#include "scene/scene.h"

namespace vox::scene {

// World space: x right, y down, z away from the viewer. Matrices apply to row
// vectors: rows 0..2 are the layer's x, y, z axes in world space, row 3 its
// position.
A_Matrix4 IdentityMatrix();
A_Matrix4 TranslationMatrix(Vec3 position);
// The z axis (row 2) points from position toward point_of_interest; x is
// world-down x z (level, in the world's x-z plane) and y = z x x, so an aim
// straight into the screen gives the identity axes. When z is vertical, x is
// world x. A point of interest equal to position gives the identity axes.
A_Matrix4 LookAtMatrix(Vec3 position, Vec3 point_of_interest);
// Orientation in degrees applied to the layer's axes as rotations about world
// x, then world y, then world z: M = Rx * Ry * Rz * T for row vectors. A
// rotation by +a about an axis turns the next axis toward the one after it:
// about x turns y toward z, about y turns z toward x, about z turns x toward y.
A_Matrix4 OrientedMatrix(Vec3 position, double x_degrees, double y_degrees, double z_degrees);

// The light's matrix: its orientation where it has one, else aimed at its
// point of interest, else at default_target.
A_Matrix4 PoseLight(const SceneLight& light, Vec3 default_target);

}  // namespace vox::scene
