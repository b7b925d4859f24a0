#pragma once
// The firm's answer to one command: the facts a real service would publish
// for it, built from the command's data and what the firm knows, each
// payload checked against the schema registry before it leaves.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "envelope/topic.h"
#include "firm_state.h"

namespace brovask::standin {

struct Command {
  std::string id;  // the command's event id
  std::string topic;
  nlohmann::json data;
  std::optional<std::string> tenant;  // from its subject or its tenant tag
};

struct AnswerFact {
  Topic topic;
  nlohmann::json data;
};

struct Answer {
  std::vector<AnswerFact> facts;
  // Why nothing is published (no fact answers this case), for the log.
  std::string note;
};

// True for the command topics that the firm's services answer.
bool answers_topic(std::string_view topic);

// The answer to a command of such a topic. A refusal goes out as the
// family's ".rejected" fact with its reason where the family has one, else
// as a note; so does a built payload that fails its schema check.
Answer answer_command(const FirmState& state, const Command& command);

}  // namespace brovask::standin
