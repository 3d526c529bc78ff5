// SPDX-License-Identifier: MIT
#include "quote.h"

#include <cstdint>

namespace ravelind {
namespace {

// The length of the UTF-8 sequence at `text` when it is valid and prints, 0 otherwise.
std::size_t PrintableLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool invalid = overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF);
  // C1 controls, and the invisible and direction-changing characters a terminal would obey.
  const bool control = code <= 0x9F || (code >= 0x200B && code <= 0x200F) ||
                       (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) ||
                       code == 0xFEFF;
  return invalid || control ? 0 : length;
}

void AppendEscaped(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      break;
  }
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + (c >> 6)));
  out.push_back(static_cast<char>('0' + ((c >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (c & 7)));
}

}  // namespace

std::string QuoteForMessage(std::string_view bytes) {
  if (bytes.empty()) return "''";
  bool printable = true;
  for (std::size_t i = 0; i < bytes.size() && printable;) {
    const std::size_t length = PrintableLength(bytes.substr(i));
    printable = length != 0;
    i += length;
  }
  if (printable) return std::string(bytes);

  std::string out = "$'";
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = PrintableLength(bytes.substr(i));
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (bytes[i] == '\'' || bytes[i] == '\\') out.push_back('\\');
    out.append(bytes.substr(i, length));
    i += length;
  }
  out.push_back('\'');
  return out;
}

}  // namespace ravelind
