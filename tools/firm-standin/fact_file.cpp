/*
 * Turns a text of one JSON object per line into checked facts. read_fact_file loads the whole file
 * and hands it to parse_fact_lines, which strips and skips lines and gives the rest to parse_line;
 * the first error ends the run and no facts are returned.
 */
#include "fact_file.h"

#include <fstream>
#include <sstream>

#include "base/json_read.h"

namespace brovask::standin {
namespace {

Result<FactLine> parse_line(std::string_view text, std::size_t number) {
  auto where = [&](std::string what) { return fail("line " + std::to_string(number) + ": " + what); };
  auto value = parse_json(text);
  if (!value) return where(value.error().message);
  if (!value->is_object()) return where("a fact line is one JSON object");
  FactLine fact;
  fact.line = number;
  // A known key with a wrong type or range falls through to the last branch and fails like an
  // unknown one. Version 0, -1 and 4294967296 are all refused, which leaves 0 free to mean "not
  // given" below.
  for (const auto& [key, member] : value->items()) {
    if (key == "topic" && member.is_string()) fact.topic = member.get<std::string>();
    else if (key == "version" && member.is_number_unsigned() && member.get<std::uint64_t>() > 0 &&
             member.get<std::uint64_t>() <= UINT32_MAX)
      fact.version = member.get<std::uint32_t>();
    else if (key == "tenant" && member.is_string() && !member.get_ref<const std::string&>().empty())
      fact.tenant = member.get<std::string>();
    else if (key == "data" && member.is_object()) fact.data = member;
    else return where("unexpected or malformed member \"" + key + "\"");
  }
  if (fact.topic.empty()) return where("\"topic\" is missing");
  if (fact.version == 0) return where("\"version\" is missing");
  // `data` starts as JSON null, so this catches its absence.
  if (!fact.data.is_object()) return where("\"data\" is missing");
  return fact;
}

}  // namespace

Result<std::vector<FactLine>> parse_fact_lines(std::string_view text) {
  std::vector<FactLine> facts;
  std::size_t number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Counted before the skip test, so comments and blank lines keep error numbers true to the
    // file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos || line.front() == '#') continue;
    auto fact = parse_line(line, number);
    if (!fact) return std::unexpected(fact.error());
    facts.push_back(std::move(*fact));
  }
  return facts;
}

Result<std::vector<FactLine>> read_fact_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return parse_fact_lines(text.str());
}

}  // namespace brovask::standin
