// Where a light stands and where it looks, as layer-to-world matrices.
#include "scene/light_pose.h"

#include <cmath>
#include <numbers>

namespace vox::scene {
namespace {

// Turns a light's position and aim into a 4 x 4 matrix for row vectors. PoseLight chooses the
// route: angles multiplied out as three rotations, or an aim direction completed to three
// perpendicular axes by cross products. Both routes end in FromAxes, which writes the axes and
// position as rows. The functions share no state.
Vec3 Cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(Vec3 v) {
  return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec3 Scaled(Vec3 v, double s) {
  return {v.x * s, v.y * s, v.z * s};
}

// 3 x 3 product for row vectors: a then b.
void Multiply3(const double a[3][3], const double b[3][3], double out[3][3]) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    }
  }
}

// Starting from the identity leaves the last column at 0, 0, 0, 1, as the rows fill only the first
// three.
A_Matrix4 FromAxes(Vec3 x, Vec3 y, Vec3 z, Vec3 position) {
  A_Matrix4 m = IdentityMatrix();
  const Vec3 rows[4] = {x, y, z, position};
  for (int r = 0; r < 4; ++r) {
    m.mat[r][0] = rows[r].x;
    m.mat[r][1] = rows[r].y;
    m.mat[r][2] = rows[r].z;
  }
  return m;
}

}  // namespace

A_Matrix4 IdentityMatrix() {
  A_Matrix4 m{};
  for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
  return m;
}

A_Matrix4 TranslationMatrix(Vec3 position) {
  return FromAxes({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, position);
}

A_Matrix4 LookAtMatrix(Vec3 position, Vec3 point_of_interest) {
  const Vec3 aim{point_of_interest.x - position.x, point_of_interest.y - position.y,
                 point_of_interest.z - position.z};
  const double aim_length = Length(aim);
  // Without a direction the division below would be by zero.
  if (aim_length == 0.0) return TranslationMatrix(position);
  const Vec3 z = Scaled(aim, 1.0 / aim_length);
  Vec3 x = Cross({0, 1, 0}, z);
  const double x_length = Length(x);
  // World down and a vertical z are parallel, so their product vanishes and cannot be scaled to
  // unit length. For z = (0, 1, 0) this picks x = (1, 0, 0), and y becomes (0, 0, -1).
  x = x_length < 1e-12 ? Vec3{1, 0, 0} : Scaled(x, 1.0 / x_length);
  // Already of unit length, since z and x are perpendicular unit vectors.
  const Vec3 y = Cross(z, x);
  return FromAxes(x, y, z, position);
}

A_Matrix4 OrientedMatrix(Vec3 position, double x_degrees, double y_degrees, double z_degrees) {
  const double to_radians = std::numbers::pi / 180.0;
  const double ax = x_degrees * to_radians, ay = y_degrees * to_radians,
               az = z_degrees * to_radians;
  const double rx[3][3] = {
      {1, 0, 0}, {0, std::cos(ax), std::sin(ax)}, {0, -std::sin(ax), std::cos(ax)}};
  const double ry[3][3] = {
      {std::cos(ay), 0, -std::sin(ay)}, {0, 1, 0}, {std::sin(ay), 0, std::cos(ay)}};
  const double rz[3][3] = {
      {std::cos(az), std::sin(az), 0}, {-std::sin(az), std::cos(az), 0}, {0, 0, 1}};
  double rxy[3][3];
  double r[3][3];
  // The order matters: with 90 degrees about x and then y, the layer's y axis goes to world z and
  // on to world x; swapped, it would stop at world z.
  Multiply3(rx, ry, rxy);
  Multiply3(rxy, rz, r);
  return FromAxes({r[0][0], r[0][1], r[0][2]}, {r[1][0], r[1][1], r[1][2]},
                  {r[2][0], r[2][1], r[2][2]}, position);
}

// Orientation wins when both aims are set.
A_Matrix4 PoseLight(const SceneLight& light, Vec3 default_target) {
  return light.orientation
             ? OrientedMatrix(light.position, light.orientation->x, light.orientation->y,
                              light.orientation->z)
             : LookAtMatrix(light.position, light.point_of_interest.value_or(default_target));
}

}  // namespace vox::scene
