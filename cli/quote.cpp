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
  // C1 controls, invisible characters, line and paragraph separators, and the whole of
  // Unicode's Bidi_Control set (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069), which
  // would reorder the rest of the message on the terminal.
  const bool control = code <= 0x9F || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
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

// Bytes the shell reads as themselves outside quotes, anywhere in a word.
bool IsShellSafe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  if (c >= 0x80) return true;  // only ever part of a printable character here
  return std::string_view("%+,-./:=@_").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string QuoteForMessage(std::string_view bytes) {
  if (bytes.empty()) return "''";
  bool plain = true;
  for (std::size_t i = 0; i < bytes.size() && plain;) {
    const std::size_t length = PrintableLength(bytes.substr(i));
    plain = length != 0 && IsShellSafe(static_cast<unsigned char>(bytes[i]));
    i += length;
  }
  if (plain) return std::string(bytes);

  // Pieces the shell joins into one word: printable runs in '...', the rest in $'...', and a
  // single quote on its own as \'.
  enum class Open { None, Single, Dollar } open = Open::None;
  std::string out;
  const auto enter = [&](Open wanted) {
    if (open == wanted) return;
    if (open != Open::None) out.push_back('\'');
    if (wanted == Open::Single) out.push_back('\'');
    if (wanted == Open::Dollar) out += "$'";
    open = wanted;
  };
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t length = PrintableLength(bytes.substr(i));
    if (length == 0) {
      enter(Open::Dollar);
      AppendEscaped(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    } else if (bytes[i] == '\'') {
      enter(Open::None);
      out += "\\'";
      ++i;
    } else {
      enter(Open::Single);
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
  enter(Open::None);
  return out;
}

}  // namespace ravelind
