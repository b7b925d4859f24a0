/*
 * Splits text into rows in one pass over its bytes, with a single flag for being inside quotes.
 * The separator is fixed from the first line before the pass starts, and a row is stored when its
 * line ends outside quotes.
 */
#include "csv_table.h"

#include <algorithm>

#include "base/unicode.h"

namespace brovask::standin {

Result<std::vector<CsvRow>> read_csv(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!is_valid_utf8(text)) return fail("the file is not UTF-8 text");
  const std::string_view first = text.substr(0, text.find('\n'));
  // A tie goes to the comma: "a;b;c,d" gives ";" by 2 to 1, "a;b,c" gives ",".
  const char separator = std::count(first.begin(), first.end(), ';') > std::count(first.begin(), first.end(), ',') ? ';' : ',';

  std::vector<CsvRow> rows;
  CsvRow row;
  std::string field;
  bool quoted = false, any = false;
  std::size_t line = 1, quote_line = 0;
  auto end_row = [&] {
    row.push_back(std::move(field));
    field.clear();
    // `any` tells a line holding just "" (kept, one empty field) from a blank one (dropped).
    const bool blank = row.size() == 1 && row[0].empty() && !any;
    if (!blank) rows.push_back(std::move(row));
    row.clear();
    any = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Must come before the closing test: "a""b" yields a"b.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        if (c == '\n') ++line;
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
      any = true;
      quote_line = line;
    } else if (c == separator) {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\n') {
      ++line;
      end_row();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    } else {
      field += c;
    }
  }
  if (quoted) return fail("line " + std::to_string(quote_line) + ": a quoted field is not closed");
  // Stores a last row that has no line break.
  if (!field.empty() || !row.empty() || any) end_row();
  return rows;
}

}  // namespace brovask::standin
