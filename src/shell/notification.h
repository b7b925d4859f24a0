#pragma once
// Desktop notifications through the session's notification server.
#include <string_view>

#include "base/error.h"

namespace brovask {

// Shows a notification with `title` and `body` on behalf of `app_name` and
// waits for the server's answer; fails with the server's or the bus's reason.
// The title is plain text; the body is escaped for servers that read markup
// in it, so it always shows as written. Any thread.
Result<void> show_desktop_notification(std::string_view app_name, std::string_view title, std::string_view body);

}  // namespace brovask
