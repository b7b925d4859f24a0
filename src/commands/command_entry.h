#pragma once
// Building one row of the command table: the name, the mode, the ordered
// named arguments with their kinds, and the handler, in one line:
//
//   task<&switch_tenant>("switch_tenant", text("tenantId")),
//   in_place<&images_root>("images_root"),
//   task<&create_order>("create_order", record<CreateOrderInput>("input")),
//
// A handler takes the state (AppState& or std::shared_ptr<AppState>) and the
// decoded arguments in row order, and returns Result<nlohmann::json>,
// Result<JsonText> (its own JSON text, passed on as written), Result<void>
// (answered as null), Result<T> for a T with a to_json_text overload (its
// text form, keys in their declared order) or for a T convertible to JSON.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "state/app_state.h"

namespace brovask::table {

template <class T>
struct Key {
  std::string_view key;
};

inline constexpr Key<std::string> text(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<std::string>> opt_text(std::string_view k) { return {k}; }
inline constexpr Key<double> number(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<double>> opt_number(std::string_view k) { return {k}; }
inline constexpr Key<std::int64_t> integer(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<std::int64_t>> opt_integer(std::string_view k) { return {k}; }
inline constexpr Key<bool> boolean(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<bool>> opt_boolean(std::string_view k) { return {k}; }
inline constexpr Key<std::vector<std::string>> text_list(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<std::vector<std::string>>> opt_text_list(std::string_view k) { return {k}; }
// Any JSON value, null included (a missing key is refused); the optional
// form takes null as absent.
inline constexpr Key<nlohmann::json> json_value(std::string_view k) { return {k}; }
inline constexpr Key<std::optional<nlohmann::json>> opt_json_value(std::string_view k) { return {k}; }
template <class R> constexpr Key<R> record(std::string_view k) { return {k}; }
template <class R> constexpr Key<std::optional<R>> opt_record(std::string_view k) { return {k}; }
template <class R> constexpr Key<std::vector<R>> records(std::string_view k) { return {k}; }

namespace detail {

template <class R>
Result<Answer> to_answer(R&& result) {
  using V = typename std::remove_cvref_t<R>::value_type;
  if (!result) return std::unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<V>) return Answer(nlohmann::json(nullptr));
  else if constexpr (std::is_same_v<V, nlohmann::json> || std::is_same_v<V, JsonText>) return Answer(std::move(*result));
  // A type with its own text form (keys in their declared order) answers with it.
  else if constexpr (requires { to_json_text(*result); }) return Answer(JsonText{to_json_text(*result)});
  else return Answer(nlohmann::json(std::move(*result)));
}

template <auto Handler, class... A>
Result<Answer> call_handler(const std::shared_ptr<AppState>& state, A&&... a) {
  if constexpr (std::is_invocable_v<decltype(Handler), AppState&, A&&...>)
    return to_answer(Handler(*state, std::forward<A>(a)...));
  else
    return to_answer(Handler(state, std::forward<A>(a)...));
}

// The arguments of one call: the parsed object and, when the call came as
// text, that text.
struct CallArgs {
  const nlohmann::json& value;
  std::string_view text;
};

template <auto Handler, class Done>
Result<Answer> decode_then_call(std::string_view, const std::shared_ptr<AppState>& state, CallArgs,
                                Done&& done) {
  return std::apply([&](auto&&... a) { return call_handler<Handler>(state, std::move(a)...); },
                    std::forward<Done>(done));
}

template <auto Handler, class Done, class T, class... Rest>
Result<Answer> decode_then_call(std::string_view name, const std::shared_ptr<AppState>& state, CallArgs args,
                                Done&& done, Key<T> key, Key<Rest>... rest) {
  auto value = decode_arg<T>(args.value, args.text, name, key.key);
  if (!value) return std::unexpected(std::move(value.error()));
  return decode_then_call<Handler>(name, state, args,
                                   std::tuple_cat(std::forward<Done>(done), std::tuple<T>(std::move(*value))),
                                   rest...);
}

template <auto Handler, class... T>
CommandEntry entry(std::string_view name, CommandMode mode, Key<T>... keys) {
  return {name, mode,
          [name, keys...](const std::shared_ptr<AppState>& state, const nlohmann::json& args,
                          std::string_view args_text) {
            return decode_then_call<Handler>(name, state, CallArgs{args, args_text}, std::tuple<>{}, keys...);
          },
          {keys.key...}};
}

}  // namespace detail

template <auto Handler, class... T>
CommandEntry task(std::string_view name, Key<T>... keys) {
  return detail::entry<Handler>(name, CommandMode::Task, keys...);
}

template <auto Handler, class... T>
CommandEntry in_place(std::string_view name, Key<T>... keys) {
  return detail::entry<Handler>(name, CommandMode::InPlace, keys...);
}

}  // namespace brovask::table
