#include "platform/engine/math.h"

namespace arcon::engine {

float NormalizeAngle(float degrees) {
    float r = std::fmod(degrees, 360.0f);
    if (r < 0) r += 360.0f;
    // fmod of a tiny negative number plus 360 rounds to 360 itself.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
    float len = axis.Length();
    if (len == 0) return Identity();
    axis = axis / len;
    float half = degrees * kDegToRad * 0.5f;
    float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quaternion Quaternion::Euler(float xDeg, float yDeg, float zDeg) {
    // Applied to a vector: first z, then x, then y, so q = qy * qx * qz.
    Quaternion qx = AngleAxis(xDeg, {1, 0, 0});
    Quaternion qy = AngleAxis(yDeg, {0, 1, 0});
    Quaternion qz = AngleAxis(zDeg, {0, 0, 1});
    return (qy * qx * qz).Normalized();
}

Vector3 Quaternion::EulerAngles() const {
    // Inverse of Euler(): rotation matrix of q = Ry * Rx * Rz.
    float sinX = 2.0f * (w * x - y * z);
    sinX = Clamp(sinX, -1.0f, 1.0f);
    float ex = 0, ey = 0, ez = 0;
    if (std::fabs(sinX) > 0.99999f) {
        // Gimbal lock: put the whole remaining rotation into y.
        ex = std::asin(sinX);
        ey = std::atan2(2.0f * (w * y - x * z), 1.0f - 2.0f * (y * y + z * z));
        ez = 0;
    } else {
        ex = std::asin(sinX);
        ey = std::atan2(2.0f * (x * z + w * y), 1.0f - 2.0f * (x * x + y * y));
        ez = std::atan2(2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z));
    }
    return {NormalizeAngle(ex * kRadToDeg), NormalizeAngle(ey * kRadToDeg), NormalizeAngle(ez * kRadToDeg)};
}

Quaternion Quaternion::Normalized() const {
    float n = std::sqrt(x * x + y * y + z * z + w * w);
    if (n == 0) return Identity();
    return {x / n, y / n, z / n, w / n};
}

Quaternion Quaternion::operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
}

Vector3 Quaternion::operator*(Vector3 v) const {
    Vector3 u{x, y, z};
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
}

}  // namespace arcon::engine
