#include "host/window/scale.h"

#include <algorithm>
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

// Two scaled rows blended byte by byte into dest: the same sums as blend(),
// written over bytes so the compiler turns the loop into vector code.
void blend_rows(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t weight, std::uint8_t* dest,
                std::int32_t bytes) {
  const std::uint32_t rest = full_weight - weight;
  for (std::int32_t i = 0; i < bytes; i++)
    dest[i] = static_cast<std::uint8_t>((upper[i] * weight + lower[i] * rest) >> 8);
}

// Source rows scaled to the picture's width, each made once, in the scratch
// row of its parity: the window rows ask for source rows in rising order, at
// most two at a time (s and s + 1), and those two never share a parity.
struct scaled_rows {
  const std::uint8_t* frame;
  const std::uint32_t* lut;
  const scale_plan& plan;
  std::uint32_t* scratch[2];
  std::int32_t held[2] = {-1, -1};

  scaled_rows(const std::uint8_t* f, const std::uint32_t* l, scale_plan& p)
      : frame(f), lut(l), plan(p),
        scratch{p.scratch.data(), p.scratch.data() + p.picture.w + static_cast<std::int32_t>(scratch_slack)} {}

  const std::uint32_t* row(std::int32_t s) {
    const int slot = s & 1;
    if (held[slot] != s) {
      scale_row(frame + s * display::screen_width, lut, plan, scratch[slot]);
      held[slot] = s;
    }
    return scratch[slot];
  }
};

// Window row y of the picture into line (its column 0 of that row).
void draw_row(scaled_rows& rows, std::int32_t y, std::uint8_t* line) {
  const tap r = rows.plan.rows[static_cast<std::size_t>(y)];
  const std::uint32_t* upper = rows.row(r.source);
  const std::int32_t count = rows.plan.picture.w;
  if (r.weight == full_weight) {
    std::memcpy(line, upper, static_cast<std::size_t>(count) * sizeof(std::uint32_t));
    return;
  }
  const std::uint32_t* lower = rows.row(r.source + 1);
  blend_rows(reinterpret_cast<const std::uint8_t*>(upper), reinterpret_cast<const std::uint8_t*>(lower), r.weight, line,
             count * 4);
}

}  // namespace

void scale_picture(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, const surface& image) {
  if (plan.picture.w <= 0 || plan.picture.h <= 0) return;
  scaled_rows rows(frame, lut, plan);
  for (std::int32_t y = 0; y < plan.picture.h; y++) draw_row(rows, y, image.at(0, y));
}

void scale_frame(const std::uint8_t* frame, const std::uint32_t lut[256], scale_plan& plan, const surface& window) {
  if (plan.picture.w <= 0 || plan.picture.h <= 0) return;
  scale_picture(frame, lut, plan, {window.at(plan.picture.x, plan.picture.y), window.pitch});
}

rect run_rect(const scale_plan& plan, const source_run& run) {
  const std::int32_t first = plan.column_reach[run.first].first;
  const std::int32_t end = plan.column_reach[run.last].end;
  const reach down = plan.row_reach[run.row];
  return {plan.picture.x + first, plan.picture.y + down.first, end - first, down.end - down.first};
}

namespace {

// One window row of a run: window columns [from, to) of a row that is
// source row `upper` (blended: weight/256 of upper and the rest of lower),
// by source pixel as scale_row does. A row between two source rows is made
// from the colour of each source pixel blended once, since it is the same
// across the columns that pixel covers; a column on a boundary between two
// source pixels is blended across first, then down, exactly as scale_frame
// makes it.
template <bool blended>
void draw_line(const std::uint8_t* upper, const std::uint8_t* lower, std::uint32_t weight, const std::uint32_t lut[256],
               const scale_plan& plan, std::int32_t from, std::int32_t to, std::uint32_t* dest) {
  const auto colour = [&](std::int32_t s) {
    if constexpr (blended) {
      return blend(lut[upper[s]], lut[lower[s]], weight);
    } else {
      return lut[upper[s]];
    }
  };
  // The boundary column between source pixels s and s + 1.
  const auto edge = [&](std::int32_t s, std::uint32_t across) {
    const std::uint32_t top = blend(lut[upper[s]], lut[upper[s + 1]], across);
    if constexpr (blended) {
      return blend(top, blend(lut[lower[s]], lut[lower[s + 1]], across), weight);
    } else {
      return top;
    }
  };
  const tap start = plan.columns[static_cast<std::size_t>(from)];
  const std::int32_t last = plan.columns[static_cast<std::size_t>(to - 1)].source;
  std::int32_t s = start.source;
  if (start.weight != full_weight) {
    *dest++ = edge(s, start.weight);
    s++;
  }
  for (; s <= last; s++) {
    const run r = plan.runs[static_cast<std::size_t>(s)];
    const std::uint32_t c = colour(s);
    for (std::int32_t n = r.whole; n > 0; n--) *dest++ = c;
    // A boundary column after the last source pixel has its pixel + 1 inside the axis.
    if (r.edge != full_weight) *dest++ = edge(s, r.edge);
  }
}

}  // namespace

void scale_changes(const std::uint8_t* frame, const std::uint32_t lut[256], const scale_plan& plan,
                   const std::vector<source_run>& runs, const std::vector<point>& at, const surface& image) {
  // Each run on its own, window row by window row, straight into the image:
  // the rows wholly inside one source row are drawn once and copied.
  for (std::size_t i = 0; i < runs.size(); i++) {
    const source_run& run = runs[i];
    const std::int32_t from = plan.column_reach[run.first].first;
    const std::int32_t to = plan.column_reach[run.last].end;
    const reach down = plan.row_reach[run.row];
    const auto bytes = static_cast<std::size_t>(to - from) * sizeof(std::uint32_t);
    std::uint8_t* line = image.at(at[i].x, at[i].y);
    const std::uint8_t* drawn_whole = nullptr;  // the last row drawn wholly inside one source row
    std::int32_t drawn_source = -1;
    for (std::int32_t y = down.first; y < down.end; y++, line += image.pitch) {
      const tap r = plan.rows[static_cast<std::size_t>(y)];
      const std::uint8_t* upper = frame + r.source * display::screen_width;
      auto* dest = reinterpret_cast<std::uint32_t*>(line);
      if (r.weight != full_weight) {
        draw_line<true>(upper, upper + display::screen_width, r.weight, lut, plan, from, to, dest);
      } else if (drawn_source == r.source) {
        std::memcpy(line, drawn_whole, bytes);
      } else {
        draw_line<false>(upper, nullptr, full_weight, lut, plan, from, to, dest);
        drawn_whole = line;
        drawn_source = r.source;
      }
    }
  }
}

}  // namespace window_host
