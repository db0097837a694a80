// The page's programs' pow, from a table recorded when the page is built
// (host/web/web_maths.cpp says why; host/web/pow_recorder.cpp writes the
// table's source).
#pragma once

struct web_pow_call {
  double x, y, result;
};

extern "C" {
extern const web_pow_call web_pow_table[];
extern const int web_pow_table_size;
}
