/*
 * Value types for vectors, rotations, colours and rectangles, with the float helpers that go with
 * them. Simple arithmetic is inline and mostly constexpr, while the rotation work that needs
 * trigonometry is declared here and defined in math.cpp. Quaternion turns Vector3 values, and Rect
 * hands out its corners and size as Vector2. Vector division is plain float division, so code that
 * may meet a zero divisor has to test for it first.
 */
#pragma once

#include <cmath>
#include <compare>

namespace arcon::engine {

inline constexpr float kPi = 3.1415927f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;

struct Vector2 {
    float x = 0;
    float y = 0;

    constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2& operator+=(Vector2 o) { return *this = *this + o; }
    constexpr Vector2& operator-=(Vector2 o) { return *this = *this - o; }
    // Exact comparison of the floats, with no tolerance: two values reached by different
    // calculations can differ in the last bit.
    constexpr bool operator==(const Vector2&) const = default;

    float Length() const { return std::sqrt(x * x + y * y); }
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    // Here t is not clamped: from 0 to 10 with t = 1.5 gives 15, whereas the scalar Lerp below
    // would stop at 10.
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) { return a + (b - a) * t; }
    static float Distance(Vector2 a, Vector2 b) { return (a - b).Length(); }
};

struct Vector3 {
    float x = 0;
    float y = 0;
    float z = 0;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue = 0) : x(xValue), y(yValue), z(zValue) {}
    // Explicit, so a 2D value never becomes a 3D one unnoticed; z keeps its default of 0.
    constexpr explicit Vector3(Vector2 v) : x(v.x), y(v.y) {}

    constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr bool operator==(const Vector3&) const = default;
    constexpr Vector2 XY() const { return {x, y}; }

    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    static constexpr Vector3 One() { return {1, 1, 1}; }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The order of the arguments matters, since swapping them negates the result: x cross y is +z,
    // y cross x is -z.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
};

// Rotation as a unit quaternion. Euler angles are in degrees and applied in the order z, then x, then y
// (the convention of the engines whose scenes the layouts describe); EulerAngles() returns each angle in
// [0, 360).
struct Quaternion {
    float x = 0;
    float y = 0;
    float z = 0;
    // With w = 1 a default-constructed quaternion is the identity, which Identity() relies on.
    float w = 1;

    static constexpr Quaternion Identity() { return {}; }
    static Quaternion AngleAxis(float degrees, Vector3 axis);
    static Quaternion Euler(float xDeg, float yDeg, float zDeg);
    static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }

    Vector3 EulerAngles() const;
    // The conjugate equals the inverse only at unit length. For {0, 0, 0, 2} it returns the same
    // value, and their product has w = 4 instead of 1, so normalise first.
    Quaternion Inverse() const { return {-x, -y, -z, w}; }
    Quaternion Normalized() const;

    // The right operand acts first: (a * b) * v turns v by b and then by a.
    Quaternion operator*(const Quaternion& q) const;
    // The formula assumes unit length; otherwise the result is not a pure rotation.
    Vector3 operator*(Vector3 v) const;
    // Compares components, not rotations: q and its negation turn vectors identically but are
    // unequal.
    bool operator==(const Quaternion&) const = default;
};

// Normalises an angle in degrees into [0, 360).
float NormalizeAngle(float degrees);

struct Color {
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;

    constexpr bool operator==(const Color&) const = default;
    // Limits t to 0..1, so the result stays between the two colours.
    static constexpr Color Lerp(Color from, Color to, float t) {
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                from.a + (to.a - from.a) * t};
    }
    static constexpr Color White() { return {1, 1, 1, 1}; }
    static constexpr Color Clear() { return {0, 0, 0, 0}; }
};

// An axis-aligned rectangle: position of its lower-left corner and its size.
struct Rect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;

    constexpr Vector2 Min() const { return {x, y}; }
    constexpr Vector2 Max() const { return {x + width, y + height}; }
    constexpr Vector2 Size() const { return {width, height}; }
    constexpr Vector2 Center() const { return {x + width / 2, y + height / 2}; }
    // All four edges count as inside, so a point on the border shared by two adjacent rectangles
    // is in both. A negative width or height contains nothing.
    constexpr bool Contains(Vector2 p) const {
        return p.x >= x && p.y >= y && p.x <= x + width && p.y <= y + height;
    }
    constexpr bool operator==(const Rect&) const = default;
};

// If lo exceeds hi, a value below lo gives lo and any other number gives hi. NaN fails both tests
// and is returned unchanged.
inline constexpr float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline constexpr float Clamp01(float v) { return Clamp(v, 0.0f, 1.0f); }
inline constexpr float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }

}  // namespace arcon::engine
