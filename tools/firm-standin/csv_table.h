#pragma once
// A CSV file as a table of texts: fields separated by "," or ";" (whichever
// the first line has more of), double quotes around a field that holds a
// separator, a quote ("" inside) or a line break, lines ended by LF or CRLF.
// A UTF-8 byte order mark at the start is skipped.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brovask::standin {

using CsvRow = std::vector<std::string>;

// The rows of the text, blank lines left out. Fails with "the file is not
// UTF-8 text" or "line <n>: a quoted field is not closed".
Result<std::vector<CsvRow>> read_csv(std::string_view text);

}  // namespace brovask::standin
