// The desktop shell with one issued document in its model: the set-up hook
// opens it through the window's host, prints "opened" or the refusal, and
// ends the program.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "base/base64.h"
#include "documents/document_files.h"
#include "model/projection_store.h"
#include "shell/desktop_app.h"
#include "state/app_state.h"

int main() {
  using namespace brovask;
  DesktopBuilder builder;
  builder.setup_hook([](WindowHost& host) -> Result<void> {
    auto state = std::make_shared<AppState>();
    state->app_handle = host.shared_from_this();
    auto store = std::make_shared<ProjectionStore>(projection_new());
    DocumentView row;
    row.document_id = "doc-1";
    row.file_name = "offer-0001";
    row.content_b64 = base64_encode("<!doctype html><h1>Оферта</h1>");
    store->documents.insert_or_assign(row.document_id, row);
    *state->projection.lock() = store;
    host.manage_state(state);
    auto opened = document_open(*state, "doc-1");
    std::printf("%s\n", opened ? "opened" : opened.error().message.c_str());
    std::fflush(stdout);
    _exit(opened ? 0 : 3);
  });
  builder.invoke_handler([](Call&) { return false; });
  run_desktop(std::move(builder));
}
