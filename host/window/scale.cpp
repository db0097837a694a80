#include "host/window/scale.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "display/vga.h"

namespace window_host {

rect fit_picture(std::int32_t width, std::int32_t height) {
  if (width < 1 || height < 1) return {0, 0, 0, 0};
  // Widths and heights stay far below 2^29, so the products cannot overflow.
  std::int32_t w = width;
  std::int32_t h = (width * 3 + 2) / 4;
  if (h > height) {
    h = height;
    w = (height * 4 + 1) / 3;
    if (w > width) w = width;  // rounding up must not leave the window
  }
  return {(width - w) / 2, (height - h) / 2, w, h};
}

void build_axis(std::int32_t src, std::int32_t dst, std::span<tap> out) {
  // In units where an output pixel is src long and a source pixel dst long,
  // output pixel i spans [i * src, (i + 1) * src) and source pixel s spans
  // [s * dst, (s + 1) * dst). 64-bit: 65535 * 65535 does not fit 32 bits.
  const std::int64_t out_step = src;
  const std::int64_t in_step = dst;
  for (std::int32_t i = 0; i < dst; i++) {
    const std::int64_t start = i * out_step;
    const std::int64_t end = start + out_step;
    const std::int64_t s = start / in_step;
    const std::int64_t boundary = (s + 1) * in_step;
    std::uint16_t weight = full_weight;
    if (boundary < end) {
      // Straddles s and s + 1; boundary < end <= src * dst keeps s + 1 < src.
      weight = static_cast<std::uint16_t>(((boundary - start) * full_weight + out_step / 2) / out_step);
    }
    out[i] = {static_cast<std::uint16_t>(s), weight};
  }
}

void build_lut(const std::uint8_t* dac, pack_fn pack, const void* format, std::uint32_t lut[256]) {
  for (int i = 0; i < 256; i++) {
    const std::uint8_t* c = dac + 3 * i;
    lut[i] = pack(display::widen_dac(c[0]), display::widen_dac(c[1]), display::widen_dac(c[2]), format);
  }
}

namespace {

// What each of the count source pixels of an axis reaches: the window pixels
// whose tap starts in it, and the blended one before it. Taps rise, so each
// reach is one interval.
std::vector<reach> reaches(const std::vector<tap>& taps, std::int32_t count) {
  std::vector<reach> out(static_cast<std::size_t>(count), reach{-1, -1});
  const auto touch = [&out](std::int32_t source, std::int32_t i) {
    reach& r = out[static_cast<std::size_t>(source)];
    if (r.first < 0) r.first = i;
    r.end = i + 1;
  };
  for (std::int32_t i = 0; i < static_cast<std::int32_t>(taps.size()); i++) {
    touch(taps[i].source, i);
    if (taps[i].weight != full_weight) touch(taps[i].source + 1, i);
  }
  return out;
}

}  // namespace

void plan_scaling(scale_plan& plan, std::int32_t width, std::int32_t height) {
  plan.picture = fit_picture(width, height);
  const auto w = static_cast<std::size_t>(plan.picture.w);
  const auto h = static_cast<std::size_t>(plan.picture.h);
  plan.columns.assign(w, tap{0, full_weight});
  plan.rows.assign(h, tap{0, full_weight});
  plan.scratch.assign(2 * (w + scratch_slack), 0);
  plan.runs.clear();
  plan.longest_run = 0;
  plan.column_reach.clear();
  plan.row_reach.clear();
  if (w == 0 || h == 0) return;
  build_axis(display::screen_width, plan.picture.w, plan.columns);
  build_axis(display::screen_height, plan.picture.h, plan.rows);
  // The runs, when every source column is enlarged: then each output column
  // lies wholly in one source column or straddles one boundary, in order.
  if (plan.picture.w >= display::screen_width) {
    plan.runs.assign(display::screen_width, run{0, full_weight});
    for (const tap& t : plan.columns) {
      run& r = plan.runs[t.source];
      if (t.weight == full_weight)
        r.whole = static_cast<std::uint16_t>(r.whole + 1);
      else
        r.edge = t.weight;
      plan.longest_run = std::max<std::int32_t>(plan.longest_run, r.whole);
    }
  }
  if (plan.picture.w >= display::screen_width && plan.picture.h >= display::screen_height) {
    plan.column_reach = reaches(plan.columns, display::screen_width);
    plan.row_reach = reaches(plan.rows, display::screen_height);
  }
}

namespace {

// One source row through the palette and the column table into a 32-bit row.
// Enlarged, the row is walked by source pixel: its colour is looked up once,
// written to the output columns wholly inside it, then blended with the next
// source pixel's into the boundary column, if there is one. With at most four
// such columns (factors below 5) four are always written and the pointer
// moves on by the true count; the scratch rows have room for the overshoot.
// Reduced (a window narrower than 320), every column is looked up on its own.
void scale_row(const std::uint8_t* source, const std::uint32_t lut[256], const scale_plan& plan, std::uint32_t* dest) {
  if (plan.runs.empty()) {
    const tap* col = plan.columns.data();
    const std::int32_t count = plan.picture.w;
    for (std::int32_t x = 0; x < count; x++) {
      const std::uint32_t here = lut[source[col[x].source]];
      dest[x] = col[x].weight == full_weight ? here : blend(here, lut[source[col[x].source + 1]], col[x].weight);
    }
    return;
  }
  const run* r = plan.runs.data();
  std::uint32_t colour = lut[source[0]];
  for (std::int32_t s = 0; s < display::screen_width; s++, r++) {
    const std::uint32_t next = s + 1 < display::screen_width ? lut[source[s + 1]] : colour;
    if (plan.longest_run <= 4) {
      dest[0] = colour;
      dest[1] = colour;
      dest[2] = colour;
      dest[3] = colour;
      dest += r->whole;
    } else {
      for (std::int32_t n = r->whole; n > 0; n--) *dest++ = colour;
    }
    if (r->edge != full_weight) *dest++ = blend(colour, next, r->edge);
    colour = next;
  }
}

// Window columns [from, to) of one source row, for an enlarged plan, where
// from and to are the reach of source columns (scale_plan::column_reach): by
// source pixel as scale_row does, but starting with the boundary column of
// the source pixel before, if from is one.
void scale_row_part(const std::uint8_t* source, const std::uint32_t lut[256], const scale_plan& plan,
                    std::int32_t from, std::int32_t to, std::uint32_t* dest) {
  const tap start = plan.columns[static_cast<std::size_t>(from)];
  const std::int32_t last = plan.columns[static_cast<std::size_t>(to - 1)].source;
  std::int32_t s = start.source;
  if (start.weight != full_weight) {
    *dest++ = blend(lut[source[s]], lut[source[s + 1]], start.weight);
    s++;
  }
  for (; s <= last; s++) {
    const run r = plan.runs[static_cast<std::size_t>(s)];
    const std::uint32_t colour = lut[source[s]];
    for (std::int32_t n = r.whole; n > 0; n--) *dest++ = colour;
    // A boundary column after the last source pixel has its pixel + 1 inside the axis.
    if (r.edge != full_weight) *dest++ = blend(colour, lut[source[s + 1]], r.edge);
  }
}

// Two scaled rows blended byte by byte into dest: the same sums as blend(),
// written over bytes so the compiler turns the loop into vector code.
void blend_rows(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t weight, std::uint8_t* dest,
                std::int32_t bytes) {
  const std::uint32_t rest = full_weight - weight;
  for (std::int32_t i = 0; i < bytes; i++)
    dest[i] = static_cast<std::uint8_t>((upper[i] * weight + lower[i] * rest) >> 8);
}

// Source rows scaled to window columns [from, to) of the picture, each made
// once, in the scratch row of its parity: the window rows ask for source rows
// in rising order, at most two at a time (s and s + 1), and those two never
// share a parity. The whole width goes through scale_row's runs; a part of it
// is looked up column by column.
struct scaled_rows {
  const std::uint8_t* frame;
  const std::uint32_t* lut;
  const scale_plan& plan;
  std::int32_t from;
  std::int32_t to;
  std::uint32_t* scratch[2];
  std::int32_t held[2] = {-1, -1};

  scaled_rows(const std::uint8_t* f, const std::uint32_t* l, scale_plan& p, std::int32_t first, std::int32_t end)
      : frame(f), lut(l), plan(p), from(first), to(end),
        scratch{p.scratch.data(), p.scratch.data() + p.picture.w + static_cast<std::int32_t>(scratch_slack)} {}

  // Window column from + i of source row s is row(s)[i].
  const std::uint32_t* row(std::int32_t s) {
    const int slot = s & 1;
    if (held[slot] != s) {
      const std::uint8_t* source = frame + s * display::screen_width;
      std::uint32_t* dest = scratch[slot];
      if (from == 0 && to == plan.picture.w) {
        scale_row(source, lut, plan, dest);
      } else {
        scale_row_part(source, lut, plan, from, to, dest);
      }
      held[slot] = s;
    }
    return scratch[slot];
  }
};

// Window row y, the columns of rows, into line (which points at the
// picture's column 0 of that row).
void draw_row_part(scaled_rows& rows, std::int32_t y, std::uint8_t* line) {
  const tap r = rows.plan.rows[static_cast<std::size_t>(y)];
  const std::uint32_t* upper = rows.row(r.source);
  const std::int32_t count = rows.to - rows.from;
  line += rows.from * 4;
  if (r.weight == full_weight) {
    std::memcpy(line, upper, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    return;
  }
  const std::uint32_t* lower = rows.row(r.source + 1);
  blend_rows(reinterpret_cast<const std::uint8_t*>(upper), reinterpret_cast<const std::uint8_t*>(lower), r.weight, line,
             count * 4);
}

std::uint8_t* picture_line(const scale_plan& plan, std::uint8_t* pixels, std::int32_t pitch, std::int32_t y) {
  return pixels + static_cast<std::ptrdiff_t>(plan.picture.y + y) * pitch + plan.picture.x * 4;
}

}  // namespace

void scale_frame(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, std::uint8_t* pixels,
                 std::int32_t pitch) {
  const rect dst = plan.picture;
  if (dst.w <= 0 || dst.h <= 0) return;
  scaled_rows rows(frame, lut, plan, 0, dst.w);
  for (std::int32_t y = 0; y < dst.h; y++) draw_row_part(rows, y, picture_line(plan, pixels, pitch, y));
}

namespace {

std::uint64_t word_at(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

}  // namespace

std::int32_t find_changes(const std::uint8_t* before, const std::uint32_t before_lut[256], const std::uint8_t* frame,
                          const std::uint32_t lut[256], std::vector<source_run>& runs) {
  runs.clear();
  std::int32_t covered = 0;
  // The indices whose colour changed. While none did, only the indices that
  // differ can be changes: the frame is compared eight pixels a word, and
  // only a word's differing bytes are looked up. Otherwise a pixel whose
  // index stayed changed only if its colour did.
  bool recoloured[256];
  bool any_recoloured = false;
  for (int i = 0; i < 256; i++) {
    recoloured[i] = before_lut[i] != lut[i];
    any_recoloured = any_recoloured || recoloured[i];
  }
  static_assert(display::screen_width % 8 == 0);
  for (std::int32_t y = 0; y < display::screen_height; y++) {
    const std::uint8_t* was = before + y * display::screen_width;
    const std::uint8_t* now = frame + y * display::screen_width;
    std::int32_t first = -1;
    std::int32_t last = -1;
    const auto close_run = [&] {
      runs.push_back({static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(last)});
      covered += last - first + 1;
    };
    const auto pixel_changed = [&](std::int32_t x) {
      if (first >= 0 && x - last > merge_gap) {
        close_run();
        first = -1;
      }
      if (first < 0) first = x;
      last = x;
    };
    for (std::int32_t x = 0; x < display::screen_width; x += 8) {
      std::uint64_t differ = word_at(was + x) ^ word_at(now + x);
      if (any_recoloured) {
        // An equal index may show a new colour.
        bool keeps_colours = differ == 0;
        for (std::int32_t i = 0; i < 8 && keeps_colours; i++) keeps_colours = !recoloured[now[x + i]];
        if (keeps_colours) continue;
        for (std::int32_t i = 0; i < 8; i++) {
          const std::int32_t at = x + i;
          if (was[at] == now[at] ? recoloured[now[at]] : before_lut[was[at]] != lut[now[at]]) pixel_changed(at);
        }
        continue;
      }
      // Only the bytes that differ, lowest address first.
      while (differ != 0) {
        const int bit = std::endian::native == std::endian::little ? std::countr_zero(differ) : 63 - std::countl_zero(differ);
        const std::int32_t i = std::endian::native == std::endian::little ? bit / 8 : 7 - bit / 8;
        differ &= ~(std::uint64_t{0xff} << (bit / 8 * 8));
        const std::int32_t at = x + i;
        if (before_lut[was[at]] != lut[now[at]]) pixel_changed(at);
      }
    }
    if (first >= 0) close_run();
  }
  return covered;
}

void scale_changes(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, std::uint8_t* pixels,
                   std::int32_t pitch, const std::vector<source_run>& runs, std::vector<rect>& rects) {
  rects.clear();
  // Each run is drawn on its own: its few columns of the two or three source
  // rows it needs, then its window rows.
  for (const source_run& run : runs) {
    const reach across{plan.column_reach[run.first].first, plan.column_reach[run.last].end};
    const reach down = plan.row_reach[run.row];
    scaled_rows rows(frame, lut, plan, across.first, across.end);
    for (std::int32_t y = down.first; y < down.end; y++) draw_row_part(rows, y, picture_line(plan, pixels, pitch, y));
    rects.push_back({plan.picture.x + across.first, plan.picture.y + down.first, across.end - across.first,
                     down.end - down.first});
  }
}

}  // namespace window_host
