// What an ANSI caller reads of the bytes the door sent: the text without its escape
// sequences (ESC [ ... final byte). Shared by the end-to-end tests.
#pragma once

#include <string>

inline std::string ShownText(const std::string& sent) {
  std::string text;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    if (sent[i] == '\x1B' && i + 1 < sent.size() && sent[i + 1] == '[') {
      i += 2;
      while (i < sent.size() && !(sent[i] >= '@' && sent[i] <= '~')) ++i;
      continue;
    }
    text += sent[i];
  }
  return text;
}
