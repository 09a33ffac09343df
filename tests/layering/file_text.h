// A source or build file's whole text, and its code alone, for the scans of the source tree.
#pragma once

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tavro::layering {

// Reads files whole and blanks what is not code, so that text searches do not match words inside
// comments or literals. code_only works on a copy of the text it is given and overwrites
// characters instead of removing them, so offsets in the result match the original. A file that
// cannot be opened reads as an empty string.
inline std::string file_text(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text with comments, string and character literals blanked (line breaks kept).
inline std::string code_only(const std::string& text) {
  std::string out = text;
  enum { Code, Line, Block, Str, Chr, Raw } state = Code;
  std::string raw_end;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    const char next = i + 1 < out.size() ? out[i + 1] : '\0';
    switch (state) {
      case Code:
        if (c == '/' && next == '/') state = Line, out[i] = ' ';
        else if (c == '/' && next == '*') state = Block, out[i] = ' ';
        else if (c == 'R' && next == '"' && (i == 0 || !std::isalnum(static_cast<unsigned char>(out[i - 1])))) {
          // The end mark is built from the literal's own delimiter: R"re( ends at )re", so a plain
          // )" inside it does not close it.
          const std::size_t open = out.find('(', i + 2);
          raw_end = ")" + out.substr(i + 2, open - i - 2) + "\"";
          state = Raw;
        } else if (c == '"') state = Str;
        else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(out[i - 1])))) state = Chr;
        break;
      case Line:
        if (c == '\n') state = Code;
        else out[i] = ' ';
        break;
      case Block:
        if (c == '*' && next == '/') out[i] = out[i + 1] = ' ', ++i, state = Code;
        else if (c != '\n') out[i] = ' ';
        break;
      case Str:
      case Chr:
        // An escape is blanked as a pair, so the quote in \" does not end the literal.
        if (c == '\\') out[i] = ' ', out[i + 1] = ' ', ++i;
        else if (c == (state == Str ? '"' : '\'')) state = Code;
        else if (c != '\n') out[i] = ' ';
        break;
      case Raw:
        // Moves to the mark's last character and lets the loop step past it; otherwise its quote
        // would open a new string.
        if (out.compare(i, raw_end.size(), raw_end) == 0) i += raw_end.size() - 1, state = Code;
        else if (c != '\n') out[i] = ' ';
        break;
    }
  }
  return out;
}

}  // namespace tavro::layering
