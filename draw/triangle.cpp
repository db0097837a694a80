// Textured triangles: an integer edge walker with an affine texture mapping.
//
//   draw_textured_triangle(dst, vertices, texture)
//       fills the triangle given by vertices[0..2], in any order and either
//       winding, on a buffer with rows of 320 bytes, with texels of a 256 x 256
//       texture that repeats in both directions. Each pixel gets its texel byte
//       unchanged.
//
// Coverage: rows top.y .. bottom.y - 1, and in each row the columns
// floor(left x) .. floor(right x) - 1, where a side's x in the k-th row of a
// segment from A to B is A.x * 65536 + k * ((B.x - A.x) * 65536 / rows). Both
// sides use that one rule, so two triangles that share an edge meet on it
// without a gap and without drawing a pixel twice.
//
// Mapping: u and v (1/64 texel) are stepped down the left side in 16.16 and
// across each row in 8.8 by constant per-pixel steps, which come from the
// middle vertex's row alone. The first pixel of a row takes the left side's
// u and v for that row as they are, with no correction for the fraction of
// the left x. Texels are addressed by masks: column floor(U / 256) mod 256,
// row floor(V / 256) mod 256.
//
// Contract: every vertex within 0 <= x <= 320 and 0 <= y <= 200, u and v of
// magnitude below 2^21, and the u and v of any two vertices less than 32768
// apart. Inside these bounds every intermediate fits in 32 bits (the
// gradient's product alone is formed in 64) and every pixel written lies in
// the 320 x 200 buffer. A triangle outside them draws nothing. Three vertices
// on one row, or a middle vertex exactly on the long side, draw nothing too.
//
// The walk: after the sort, the triangle is two parts, from the top vertex's
// row to the middle vertex's and from there to the bottom (either may be
// empty: a flat top or bottom). The long side P0-P2 runs through both; the
// short side is set up afresh at the middle vertex from its exact position
// and u, v. Each part is a run of rows with both sides' values in registers
// and one counter.
//
// How it is made cheap (the flag's triangles average 17 pixels in 3 rows, so
// the set-up and the rows cost as much as the pixels):
//  - Only the low 16 bits of the 8.8 counters U and V ever reach a texel, so
//    the left side carries its u and v as one 64-bit word (the low 24 bits of
//    u's 16.16 value with 8 spare bits above, then v's), stepped by one
//    addition per row, and a row carries U and V as one word with U's low 16
//    bits at 0 and V at 32, stepped by one addition per pixel. Carries out
//    of the lower field run into its spare bits and never reach the upper
//    one: a part has at most 200 rows and a row at most 320 pixels.
//  - On processors with BMI2 one pext gathers the texel's offset (V's bits
//    8..15 above U's) from that word: a pixel is then the pext, the texel's
//    load and store and one addition. Elsewhere the offset takes two shifts,
//    two masks and an or. Either way there is no division or multiplication
//    per row or pixel; divisions: three per triangle (the middle row's
//    fraction and the two gradients), three per left segment, one per right.
//  - The contract's bounds are tested on all twelve values at once (SSE2),
//    with the exact test of the texture coordinates only for triangles
//    whose u or v leave 0 .. 32767.
//
// The state is the call's own: triangles may be drawn from several threads
// at once into buffers of their own.
#include "draw/triangle.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace draw {
namespace {

constexpr std::int32_t row_stride = 320;

// The left side's state: x in 16.16 pixels and u and v packed as below, with
// their steps per row. The right side carries x alone.
struct left_side {
  std::int32_t x, x_step;
  std::uint64_t uv, uv_step;
};
struct right_side {
  std::int32_t x, x_step;
};

// Two 16.16 texel values in one word: the low 24 bits of a at bit 0, then 8
// spare bits for a's carries, then b whole at bit 32 (its carries leave the
// word).
constexpr std::uint64_t pack24(std::int32_t a, std::int32_t b) {
  return (static_cast<std::uint32_t>(a) & 0xFFFFFFu) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(b)) << 32);
}

// Two 8.8 per-pixel steps in one word: the low 16 bits of U's at bit 0, V's
// whole at bit 32. Bits 16..31 take U's carries.
constexpr std::uint64_t pack16(std::uint32_t u, std::uint32_t v) {
  return (u & 0xFFFFu) | (static_cast<std::uint64_t>(v) << 32);
}

// A row's start counters from the left side's packed 16.16 u and v: their
// bits 8..23, which are U's and V's low 16 bits.
constexpr std::uint64_t row_start(std::uint64_t uv) { return (uv >> 8) & 0x0000FFFF'0000FFFFu; }

// The texel offset (V & FF00h) + ((U & FF00h) >> 8) from a row's packed word.
struct portable_offset {
  static std::uint64_t of(std::uint64_t w) { return ((w >> 32) & 0xFF00u) | ((w >> 8) & 0xFFu); }
};

#if defined(__x86_64__) && defined(__GNUC__)
// The same with one pext: bits 8..15 (U's) to 0..7, bits 40..47 (V's) to 8..15.
// Only reached on processors that have BMI2.
struct pext_offset {
  static std::uint64_t of(std::uint64_t w) {
    std::uint64_t offset;
    asm("pextq %2, %1, %0" : "=r"(offset) : "r"(w), "r"(std::uint64_t{0x0000FF00'0000FF00u}));
    return offset;
  }
};
#endif

// A segment of the right side from its upper end a to its lower end b, rows
// (> 0) rows high: x starts at a's and steps by ((b.x - a.x) * 65536) / rows.
[[gnu::always_inline]] inline void setup_right_edge(right_side& right, const tex_vertex& a,
                                                    const tex_vertex& b, std::int32_t rows) {
  right.x = a.x * 65536;
  right.x_step = ((b.x - a.x) * 65536) / rows;
}

// As setup_right_edge, and u and v along the side in 16.16 texels.
[[gnu::always_inline]] inline void setup_left_edge(left_side& left, const tex_vertex& a,
                                                   const tex_vertex& b, std::int32_t rows) {
  left.x = a.x * 65536;
  left.x_step = ((b.x - a.x) * 65536) / rows;
  const std::int32_t left_u = a.u * 1024;
  const std::int32_t left_u_step = ((b.u - a.u) * 1024) / rows;
  const std::int32_t left_v = a.v * 1024;
  const std::int32_t left_v_step = ((b.v - a.v) * 1024) / rows;
  left.uv = pack24(left_u, left_v);
  left.uv_step = pack24(left_u_step, left_v_step);
}

// A texture coordinate moved up by 2^21 - 1 in unsigned arithmetic: it lies
// in 0 .. 2^22 - 2 exactly when the coordinate's magnitude is below 2^21, and
// differences between moved coordinates are the coordinates' own.
constexpr std::uint32_t biased(std::int32_t c) {
  return static_cast<std::uint32_t>(c) + ((1u << 21) - 1);
}

// Three texture coordinates each of magnitude below 2^21 and at most 32767
// apart: the largest moved one in range, and the spread from the smallest.
constexpr bool coordinates_in_range(std::int32_t a, std::int32_t b, std::int32_t c) {
  const std::uint32_t lo = std::min({biased(a), biased(b), biased(c)});
  const std::uint32_t hi = std::max({biased(a), biased(b), biased(c)});
  return hi <= (1u << 22) - 2 && hi - lo <= 32767u;
}

// The texture coordinates' part of the contract, in full.
bool texture_in_range(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  return coordinates_in_range(p0.u, p1.u, p2.u) && coordinates_in_range(p0.v, p1.v, p2.v);
}

// The contract, in any order of the vertices. Columns and rows are compared
// as unsigned, so one test per value also turns away a negative one.
bool within_contract_in_full(const tex_vertex& p0, const tex_vertex& p1, const tex_vertex& p2) {
  for (const tex_vertex* p : {&p0, &p1, &p2})
    if (static_cast<std::uint32_t>(p->x) > 320u || static_cast<std::uint32_t>(p->y) > 200u) return false;
  return texture_in_range(p0, p1, p2);
}

// Texture coordinates that all lie in 0 .. 32767, as the flag's do, meet
// their part of the contract by that alone, so a triangle whose twelve
// values all lie in 0 .. (320, 200, 32767, 32767) passes with one test of
// each value; only the others take the full test.
#if defined(__SSE2__)
[[gnu::always_inline]] inline bool within_contract(const tex_vertex* v) {
  // The three records as rows of four lanes (x, y, u, v); a lane is out of
  // the quick bounds when it is above its limit or negative (sign bit set).
  const auto load = [v](int i) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v[i]));
  };
  const __m128i a = load(0), b = load(1), c = load(2);
  const __m128i limit = _mm_setr_epi32(320, 200, 32767, 32767);
  const __m128i above = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(a, limit), _mm_cmpgt_epi32(b, limit)),
                                     _mm_cmpgt_epi32(c, limit));
  const __m128i out = _mm_or_si128(above, _mm_or_si128(_mm_or_si128(a, b), c));
  // Bit 31 of each lane is the top bit of its byte 3.
  if ((_mm_movemask_epi8(out) & 0x8888) == 0) return true;
  return within_contract_in_full(v[0], v[1], v[2]);
}
#else
inline bool within_contract(const tex_vertex* v) {
  for (int i = 0; i < 3; ++i)
    if (static_cast<std::uint32_t>(v[i].x) > 320u || static_cast<std::uint32_t>(v[i].y) > 200u ||
        static_cast<std::uint32_t>(v[i].u | v[i].v) > 32767u)
      return within_contract_in_full(v[0], v[1], v[2]);
  return true;
}
#endif

// Per-pixel step (8.8 texels) of one texture coordinate across a row. e is
// 65536 times the coordinate's change from the middle vertex to the long
// side along the middle row, d that distance in 16.16 pixels.
std::int32_t pixel_step(std::int32_t e, std::int32_t d) {
  const std::int64_t g = (std::int64_t{e} * 1024) / d;  // |d| >= 4096: fits 32 bits
  return static_cast<std::int32_t>(g) >> 8;
}

// Fills the pixels from `begin` up to `end` (count of them, count > 0) from
// the packed counters w, stepped by `step` after each pixel. By two: an odd
// count starts with one pixel.
template <class Offset>
[[gnu::always_inline]] inline void fill_span(std::uint8_t* begin, std::uint8_t* end,
                                             std::int32_t count, std::uint64_t w,
                                             std::uint64_t step, const std::uint8_t* texture) {
  if (count & 1) {
    *begin++ = texture[Offset::of(w)];
    w += step;
  }
  while (begin != end) {
    begin[0] = texture[Offset::of(w)];
    w += step;
    begin[1] = texture[Offset::of(w)];
    w += step;
    begin += 2;
  }
}

// rows (> 0) rows from `row` on, each filled between the two sides and
// followed by both sides' steps; the sides and `row` are left where the next
// row would start.
template <class Offset>
[[gnu::always_inline]] inline void fill_rows(std::uint8_t*& row, std::int32_t rows, left_side& left,
                                             right_side& right, std::uint64_t pixel_step_uv,
                                             const std::uint8_t* texture) {
  std::int32_t left_x = left.x, right_x = right.x;
  std::uint64_t uv = left.uv;
  do {
    const std::int32_t xl = left_x >> 16, xr = right_x >> 16;
    const std::int32_t count = xr - xl;
    if (count > 0)
      fill_span<Offset>(row + xl, row + xr, count, row_start(uv), pixel_step_uv, texture);
    row += row_stride;
    left_x += left.x_step;
    right_x += right.x_step;
    uv += left.uv_step;
  } while (--rows != 0);
  left.x = left_x;
  right.x = right_x;
  left.uv = uv;
}

// One part of the triangle: the short side's segment from a to b, rows high
// (none for a flat top or bottom), and its rows.
template <class Offset, bool middle_on_left>
[[gnu::always_inline]] inline void fill_part(std::uint8_t*& row, left_side& left, right_side& right,
                                             const tex_vertex& a, const tex_vertex& b,
                                             std::int32_t rows, std::uint64_t pixel_step_uv,
                                             const std::uint8_t* texture) {
  if (rows == 0) return;
  if (middle_on_left)
    setup_left_edge(left, a, b, rows);
  else
    setup_right_edge(right, a, b, rows);
  fill_rows<Offset>(row, rows, left, right, pixel_step_uv, texture);
}

// The triangle's two parts: from the top vertex's row to the middle one's
// (upper rows, none for a flat top) and from there to the bottom (lower rows,
// none for a flat bottom). The long side P0-P2 runs through both; the short
// side starts afresh at the middle vertex, from its exact position and u, v.
// With the middle vertex on the left, the short side is the left one.
template <class Offset, bool middle_on_left>
[[gnu::always_inline]] inline void fill_parts(std::uint8_t* row, const tex_vertex& p0,
                                              const tex_vertex& p1, const tex_vertex& p2,
                                              std::int32_t upper, std::int32_t lower,
                                              std::uint64_t pixel_step_uv,
                                              const std::uint8_t* texture) {
  left_side left;
  right_side right;
  if (middle_on_left)
    setup_right_edge(right, p0, p2, upper + lower);
  else
    setup_left_edge(left, p0, p2, upper + lower);
  fill_part<Offset, middle_on_left>(row, left, right, p0, p1, upper, pixel_step_uv, texture);
  fill_part<Offset, middle_on_left>(row, left, right, p1, p2, lower, pixel_step_uv, texture);
}

template <class Offset>
[[gnu::always_inline]] inline void walk(std::uint8_t* dst, const tex_vertex* vertices,
                                        const std::uint8_t* texture) {
  if (!within_contract(vertices)) return;

  const tex_vertex* p0 = &vertices[0];
  const tex_vertex* p1 = &vertices[1];
  const tex_vertex* p2 = &vertices[2];

  // Top to bottom, exchanging only on a strictly greater y.
  const tex_vertex* swap;
  if (p0->y > p1->y) swap = p0, p0 = p1, p1 = swap;
  if (p0->y > p2->y) swap = p0, p0 = p2, p2 = swap;
  if (p1->y > p2->y) swap = p1, p1 = p2, p2 = swap;
  const std::int32_t height = p2->y - p0->y;
  if (height == 0) return;

  // Where the long side P0-P2 crosses the middle row, as a fraction of the
  // height (0 .. 65536), and the middle vertex's distance from it there.
  const std::int32_t t = ((p1->y - p0->y) * 65536) / height;
  std::int32_t d = t * (p2->x - p0->x) + (p0->x - p1->x) * 65536;
  if (d == 0) return;  // collinear

  // A middle vertex closer than 1/16 pixel to the long side would make the
  // gradients arbitrarily steep: the quotients would leave 32 bits and the
  // per-pixel sums overflow. Treat it as 1/16 pixel away, keeping the side.
  const bool middle_on_left = d > 0;
  if (d > 0 && d < 4096) d = 4096;
  if (d < 0 && d > -4096) d = -4096;

  const auto du = static_cast<std::uint32_t>(
      pixel_step(t * (p2->u - p0->u) + (p0->u - p1->u) * 65536, d));
  const auto dv = static_cast<std::uint32_t>(
      pixel_step(t * (p2->v - p0->v) + (p0->v - p1->v) * 65536, d));
  const std::uint64_t pixel_step_uv = pack16(du, dv);

  std::uint8_t* row = dst + row_stride * p0->y;
  const std::int32_t upper = p1->y - p0->y;
  const std::int32_t lower = p2->y - p1->y;
  if (middle_on_left)
    fill_parts<Offset, true>(row, *p0, *p1, *p2, upper, lower, pixel_step_uv, texture);
  else
    fill_parts<Offset, false>(row, *p0, *p1, *p2, upper, lower, pixel_step_uv, texture);
}

void draw_portable(std::uint8_t* dst, const tex_vertex* vertices, const std::uint8_t* texture) {
  walk<portable_offset>(dst, vertices, texture);
}

#if defined(__x86_64__) && defined(__GNUC__)
void draw_pext(std::uint8_t* dst, const tex_vertex* vertices, const std::uint8_t* texture) {
  walk<pext_offset>(dst, vertices, texture);
}
#endif

using draw_function = void (*)(std::uint8_t*, const tex_vertex*, const std::uint8_t*);

draw_function fastest_available() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("bmi2")) return draw_pext;
#endif
  return draw_portable;
}

void choose_and_draw(std::uint8_t* dst, const tex_vertex* vertices, const std::uint8_t* texture);

// The walker for this processor, chosen on the first triangle: the pointer
// starts at a constant, so it is right whenever the first call comes, also
// from a static initialiser. Every thread that chooses chooses the same.
std::atomic<draw_function> chosen{choose_and_draw};

void choose_and_draw(std::uint8_t* dst, const tex_vertex* vertices, const std::uint8_t* texture) {
  const draw_function walker = fastest_available();
  chosen.store(walker, std::memory_order_relaxed);
  walker(dst, vertices, texture);
}

}  // namespace

void draw_textured_triangle(std::uint8_t* dst, const tex_vertex* vertices,
                            const std::uint8_t* texture) {
  chosen.load(std::memory_order_relaxed)(dst, vertices, texture);
}

namespace detail {

void draw_textured_triangle_portable(std::uint8_t* dst, const tex_vertex* vertices,
                                     const std::uint8_t* texture) {
  draw_portable(dst, vertices, texture);
}

}  // namespace detail
}  // namespace draw
