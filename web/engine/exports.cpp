// SPDX-License-Identifier: MIT
// What the page's JavaScript calls: the worker's host (web/src/worker.js), and the line
// formatting and locale separators its main thread needs (web/src/engine_client.js), from a
// second instance of the same module.
#include <emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/click.h"
#include "engine/coin_table.h"
#include "engine/result_line.h"
#include "system_locale.h"
#include "web_host.h"

namespace {

std::unique_ptr<ravelind::web::WebHost> host;
std::string text;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void ravelind_worker_start(const char* decimalPoint,
                                                const char* groupSeparator, double budgetBytes,
                                                double initialBytes) {
  host = std::make_unique<ravelind::web::WebHost>(decimalPoint, groupSeparator, budgetBytes,
                                                  initialBytes);
}

// A calculation in each order that nobody sees, run before the first click: the browser runs
// new code in its quick first compilation and uses the optimized one only for calls that
// start after it is ready, and a search's outer levels stay in the calls they began in. The
// search also builds its tables on first use. `entry`: the weight.
EMSCRIPTEN_KEEPALIVE void ravelind_worker_warm_up(const char* entry) {
  for (const auto order : {ravelind::SearchOrder::LargeFirst, ravelind::SearchOrder::SmallFirst})
    host->RunUnseen(entry, order);
}

EMSCRIPTEN_KEEPALIVE void ravelind_worker_clicks() {
  host->RunQueuedClicks();
}

EMSCRIPTEN_KEEPALIVE double ravelind_worker_store_bytes() {
  return host->StoreBytes();
}

// The text of a kept solution line: eight counts, the term order and the separator.
EMSCRIPTEN_KEEPALIVE const char* ravelind_solution_text(const std::int32_t* counts, int order,
                                                        int decimal) {
  ravelind::CountVector vector;
  for (int k = 0; k < ravelind::kCoinCount; ++k) vector[k] = counts[k];
  ravelind::BuildSolutionLine(text, vector, static_cast<ravelind::SearchOrder>(order),
                              static_cast<char>(decimal));
  return text.c_str();
}

// The texts of `lines` kept solution lines, each ended by '\n', from their counts one line
// after another, `width` bytes a count (1, 2 or 4, little-endian), with the term order and
// separator as above; *size: the text's bytes. One call for many lines, as a copy of a
// selection needs them: a call into the module and a decoding of its text for each line
// would cost several times more than building it.
EMSCRIPTEN_KEEPALIVE const char* ravelind_solution_texts(const std::uint8_t* counts, int width,
                                                         int lines, int order, int decimal,
                                                         int* size) {
  text.clear();
  std::string line;
  ravelind::CountVector vector;
  for (int i = 0; i < lines; ++i) {
    for (int k = 0; k < ravelind::kCoinCount; ++k) {
      const std::uint8_t* count = counts + (i * ravelind::kCoinCount + k) * width;
      if (width == 1) {
        vector[k] = *count;
      } else if (width == 2) {
        vector[k] = count[0] | count[1] << 8;
      } else {
        std::uint32_t bits = 0;
        std::memcpy(&bits, count, 4);
        vector[k] = static_cast<std::int32_t>(bits);
      }
    }
    ravelind::BuildSolutionLine(line, vector, static_cast<ravelind::SearchOrder>(order),
                                static_cast<char>(decimal));
    text.append(line);
    text.push_back('\n');
  }
  *size = static_cast<int>(text.size());
  return text.data();
}

// The separators QLocale has for a language tag such as "de-DE" (UTF-8, as Qt reports them).
EMSCRIPTEN_KEEPALIVE const char* ravelind_decimal_point_of(const char* tag) {
  text.assign(ravelind::SeparatorsOfLocaleNamed(tag).decimalPoint);
  return text.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* ravelind_group_separator_of(const char* tag) {
  text.assign(ravelind::SeparatorsOfLocaleNamed(tag).groupSeparator);
  return text.c_str();
}

}  // extern "C"
