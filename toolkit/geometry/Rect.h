/// @file
/// Axis-aligned rectangles: ARect with 16.16 edges and IRect in whole units.
/// Both are half-open: left <= x < right, top <= y < bottom. A rectangle is
/// empty when right <= left or bottom <= top, inverted when left > right or
/// top > bottom. The integer part of an edge rounds toward minus infinity,
/// and whole-unit widths and heights are differences of integer parts.
///
/// Operands of the overload families reach the edges like this: one scalar
/// goes to all four edges; two (h, v) go h to left and right, v to top and
/// bottom; four go to left, top, right, bottom; a point's x goes to left and
/// right and its y to top and bottom; a rectangle goes edge by edge. A
/// number's meaning follows its type (see Var.h); multiplying by an int is a
/// plain product of the raw value, dividing by an int truncates toward zero.
#pragma once

#include <cstdint>

#include "platform/QOBJExport.h"
#include "platform/SystemHooks.h"
#include "toolkit/geometry/Point.h"
#include "toolkit/geometry/Var.h"

struct APoint3D;

/// A rectangle in whole units, half-open like ARect.
struct QOBJ_EXPORT IRect {
  int32_t left;    ///< Left edge, inclusive.
  int32_t top;     ///< Top edge, inclusive.
  int32_t right;   ///< Right edge, exclusive.
  int32_t bottom;  ///< Bottom edge, exclusive.

  /// True when all four edges are equal.
  bool operator==(const IRect&) const = default;
};

/// Flags of Align and AlignOutside. Top wins over bottom and right over left.
///@{
constexpr unsigned long kAlignCenter = 0x02;
constexpr unsigned long kAlignTop = 0x04;
constexpr unsigned long kAlignRight = 0x08;
constexpr unsigned long kAlignBottom = 0x10;
constexpr unsigned long kAlignLeft = 0x20;
///@}

/// A rectangle with 16.16 fixed-point edges (see the file's notes).
class QOBJ_EXPORT ARect {
 public:
  AVar left;    ///< Left edge, inclusive.
  AVar top;     ///< Top edge, inclusive.
  AVar right;   ///< Right edge, exclusive.
  AVar bottom;  ///< Bottom edge, exclusive.

  /// Leaves the edges unset.
  ARect() = default;

  /// True when all four edges are equal, to the raw value.
  bool operator==(const ARect&) const = default;

  /// Sets the four edges (left, top, right, bottom), or copies another
  /// rectangle's; each number is read as its type says (see Var.h).
  ///@{
  void Set(const AVar& l, const AVar& t, const AVar& r, const AVar& b);
  void Set(long l, long t, long r, long b);
  void Set(int l, int t, int r, int b);
  void Set(float l, float t, float r, float b);
  void Set(const ARect& o);
  ///@}
  /// The edges of a whole-unit rectangle.
  ARect& operator=(const IRect& r);
  /// (0, 0) to the point.
  ARect& operator=(const APoint& p);
  /// The integer parts of the edges.
  operator IRect() const;
  /// (Width(), Height()), with their checks.
  operator IPoint() const;
  /// The whole-unit width and height as 16.16 values, without checks.
  operator APoint() const;

  /// Whole-unit width (height): the difference of the edges' integer parts.
  /// An inverted rectangle signals the debug hook and gives the same
  /// arithmetic all the same.
  ///@{
  int Width() const {
    if (IsInverted()) Sys_BreakToDebugger();
    return right.IntPart() - left.IntPart();
  }
  int Height() const {
    if (IsInverted()) Sys_BreakToDebugger();
    return bottom.IntPart() - top.IntPart();
  }
  ///@}
  /// Raw (right - left, bottom - top).
  APoint Size() const;
  /// Whole-unit width times height, a 32-bit product that wraps; no check.
  int Area() const {
    return int32_t(uint32_t(right.IntPart() - left.IntPart()) *
                   uint32_t(bottom.IntPart() - top.IntPart()));
  }
  /// True when right <= left or bottom <= top.
  bool IsEmpty() const { return right <= left || bottom <= top; }
  /// True when left > right or top > bottom.
  bool IsInverted() const { return left > right || top > bottom; }

  /// Sets the width and height (one argument: both), keeping left and top;
  /// true when the result is empty.
  ///@{
  bool SetSize(const ARect& o);
  bool SetSize(const APoint& p);
  bool SetSize(const AVar& w, AVar& h);
  bool SetSize(const AVar& side);
  bool SetSize(long w, long h);
  bool SetSize(long side);
  bool SetSize(int w, int h);
  bool SetSize(int side);
  ///@}
  /// As SetSize above; the new right and bottom go through single precision.
  ///@{
  bool SetSize(float w, float h);
  bool SetSize(float side);
  ///@}
  /// Moves the rectangle, without resizing, so that its top-left corner is
  /// at the point.
  ///@{
  void MoveTopLeftTo(const AVar& x, const AVar& y);
  void MoveTopLeftTo(const APoint& p);
  ///@}
  /// Moves the rectangle, without resizing, so that its centre is at the
  /// point. An odd raw size puts the extra 1/65536 right of (below) the centre.
  ///@{
  void MoveCenterTo(const AVar& cx, const AVar& cy);
  void MoveCenterTo(const APoint& p);
  ///@}
  /// Each edge down to a whole unit.
  void Floor() {
    constexpr uint32_t kWholeBits = 0xFFFF0000u;
    left.raw = int32_t(uint32_t(left.raw) & kWholeBits);
    top.raw = int32_t(uint32_t(top.raw) & kWholeBits);
    right.raw = int32_t(uint32_t(right.raw) & kWholeBits);
    bottom.raw = int32_t(uint32_t(bottom.raw) & kWholeBits);
  }
  /// Shrinks onto the grid of 2^n whole units.
  void AlignToGrid(int n);

  /// Adds to the edges, the operand reaching them as the file's notes say.
  ///@{
  ARect& operator+=(int d);
  void Add(int h, int v);
  void Add(int l, int t, int r, int b);
  ARect& operator+=(long d);
  void Add(long h, long v);
  void Add(long l, long t, long r, long b);
  ARect& operator+=(float d);
  void Add(float h, float v);
  void Add(float l, float t, float r, float b);
  ARect& operator+=(const AVar& d);
  void Add(const AVar& h, const AVar& v);
  void Add(const AVar& l, const AVar& t, const AVar& r, const AVar& b);
  ARect& operator+=(const APoint& p);
  ARect& operator+=(const ARect& o);
  ///@}

  /// Subtracts from the edges, the operand reaching them as the file's notes say.
  ///@{
  ARect& operator-=(int d);
  void Sub(int h, int v);
  void Sub(int l, int t, int r, int b);
  ARect& operator-=(long d);
  void Sub(long h, long v);
  void Sub(long l, long t, long r, long b);
  ARect& operator-=(float d);
  void Sub(float h, float v);
  void Sub(float l, float t, float r, float b);
  ARect& operator-=(const AVar& d);
  void Sub(const AVar& h, const AVar& v);
  void Sub(const AVar& l, const AVar& t, const AVar& r, const AVar& b);
  ARect& operator-=(const APoint& p);
  ARect& operator-=(const ARect& o);
  ///@}

  /// Multiplies the edges: by an int a plain product of the raw value, by a
  /// fixed or float number a fixed multiply.
  ///@{
  ARect& operator*=(int d);
  void Mul(int h, int v);
  void Mul(int l, int t, int r, int b);
  ARect& operator*=(long d);
  void Mul(long h, long v);
  void Mul(long l, long t, long r, long b);
  ARect& operator*=(float d);
  void Mul(float h, float v);
  void Mul(float l, float t, float r, float b);
  ARect& operator*=(const AVar& d);
  void Mul(const AVar& h, const AVar& v);
  void Mul(const AVar& l, const AVar& t, const AVar& r, const AVar& b);
  ARect& operator*=(const APoint& p);
  ARect& operator*=(const ARect& o);
  ///@}

  /// Divides the edges (by an int truncating toward zero). A zero int divisor
  /// signals the debug hook and leaves that edge as it was; a zero fixed or
  /// float divisor saturates (0 / 0 gives 0).
  ///@{
  ARect& operator/=(int d);
  void Div(int h, int v);
  void Div(int l, int t, int r, int b);
  ARect& operator/=(long d);
  void Div(long h, long v);
  void Div(long l, long t, long r, long b);
  ARect& operator/=(float d);
  void Div(float h, float v);
  void Div(float l, float t, float r, float b);
  ARect& operator/=(const AVar& d);
  void Div(const AVar& h, const AVar& v);
  void Div(const AVar& l, const AVar& t, const AVar& r, const AVar& b);
  ARect& operator/=(const APoint& p);
  ARect& operator/=(const ARect& o);
  ///@}

  /// The rectangle with the operand added, subtracted, multiplied or divided
  /// as by the operators above; the z of an APoint3D plays no part.
  ///@{
  ARect operator+(const APoint3D& p) const;
  ARect operator+(const APoint& p) const;
  ARect operator+(const ARect& o) const;
  ARect operator+(const AVar& d) const;
  ARect operator-(const APoint3D& p) const;
  ARect operator-(const APoint& p) const;
  ARect operator-(const ARect& o) const;
  ARect operator-(const AVar& d) const;
  ARect operator*(const APoint& p) const;
  ARect operator*(const ARect& o) const;
  ARect operator*(const AVar& d) const;
  ARect operator/(const AVar& d) const;
  ARect operator/(const APoint& p) const;
  ARect operator/(const ARect& o) const;
  ///@}

  /// Intersection; an axis that does not overlap collapses to zero extent
  /// at o's left (top) edge.
  ARect& operator&=(const ARect& o);
  /// Clamps to (0, 0)-p; may leave the rectangle inverted.
  ARect& operator&=(const APoint& p);
  /// Grows to hold o as well.
  void Union(const ARect& o);
  /// Grows to hold the point, as an inclusive box; a rectangle of four zero
  /// edges holds no point yet.
  ///@{
  void Union(const APoint& p);
  void Union(AVar x, AVar y);
  void Union(const APoint3D& p);
  ///@}
  /// Merges a neighbour that shares a whole edge; true when merged.
  bool Join(const ARect& o);
  /// Becomes the inclusive bounding box of the points; a count below 1
  /// gives (0, 0, 0, 0).
  ///@{
  void PointsUnion(const APoint* points, int count);
  void PointsUnion(const APoint3D* points, int count);
  void PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4);
  ///@}
  /// Bounding box of the corners clipped to clip; true when not empty. Cross-checked
  /// against PointsUnion_DEBUG, whose result it returns.
  bool PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const APoint3D* p4,
                   const ARect* clip);
  /// The same box found the plain way; true when not empty.
  bool PointsUnion_DEBUG(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3,
                         const APoint3D* p4, const ARect* clip);
  /// Bounding box of a triangle clipped to clip; true when not empty.
  bool PointsUnion(const APoint3D* p1, const APoint3D* p2, const APoint3D* p3, const ARect* clip);
  /// Cuts hole out of source into up to 4 pieces (room for 4 needed);
  /// returns how many. The receiver is not used.
  int RemoveRect(const ARect& hole, const ARect& source, ARect* pieces) const;
  /// Moves, without resizing, into bounds, once per axis.
  void Pin(const ARect& bounds);
  /// Scales about the origin to fit area less 2 units; returns the scale.
  /// A zero width or height leaves the rectangle as it is and returns 1.0.
  AVar ResizeToFit(const APoint& area, bool snap);
  /// Inside ref, the aligned edge moved in by inset whole units.
  void Align(const ARect& ref, unsigned long flags, int inset);
  /// Outside ref, gap whole units away.
  void AlignOutside(const ARect& ref, unsigned long flags, int gap);
  /// src mapped from the frame from into the frame to, edge by matching edge.
  void MapRect(const ARect& src, const ARect& from, const ARect& to);
};

static_assert(sizeof(ARect) == 16);

/// Clips a and b, which have the same size, each to its own bounds, keeping
/// them the same size.
QOBJ_EXPORT void ClipRects(ARect& a, const ARect& aBounds, ARect& b, const ARect& bBounds);

/// Scratch ring of 16 rectangles for callers that need a temporary.
extern QOBJ_EXPORT ARect _tempRect[16];
/// The ring's next slot, 0 to 15.
extern QOBJ_EXPORT int32_t _nxtTempRectIndex;
/// The next slot of the ring; the index advances and wraps after 16.
QOBJ_EXPORT ARect& ARect_NextTempRect();
