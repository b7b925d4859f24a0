/*
 * Checks the parts of the shell that need no window, from file access and permissions to the
 * compiled-in settings and the event queue. The Tree fixture lays real folders, files and links on
 * disk, and Bridge builds on it, so the opener is tested against the same paths as the asset
 * scope. Bridge sends each call as JSON text through the real ShellBridge, with a small dispatcher
 * and a recording opener behind it, and turns the reply back into a value or an error text.
 * Several tests are tables of cases whose failure message names the row.
 */
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/asset_scope.h"
#include "shell/bridge.h"
#include "shell/grants.h"
#include "shell/headless_host.h"
#include "state/app_state.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A folder tree made per test:
//   opened/a.png, opened/sub/b b.png, opened/link-out -> secret.png,
//   opened/link-in -> opened/a.png, secret.png, opened-sibling/c.png
class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep trees apart when tests run side by side in separate
    // processes.
    root_ = fs::temp_directory_path() / ("brovask-shell-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an aborted run with the same name has to go first, because create_symlink
    // throws when the link already exists.
    fs::remove_all(root_);
    fs::create_directories(root_ / "opened" / "sub");
    // The name begins with "opened", so a scope that compared paths as bare text prefixes would
    // wrongly take this folder for part of the opened one.
    fs::create_directories(root_ / "opened-sibling");
    write(root_ / "opened" / "a.png");
    write(root_ / "opened" / "sub" / "b b.png");
    write(root_ / "secret.png");
    write(root_ / "opened-sibling" / "c.png");
    // Both links have absolute targets and sit inside the opened folder; what tells them apart is
    // where they lead, so the scope has to judge the target and not the place of the link.
    fs::create_symlink(root_ / "secret.png", root_ / "opened" / "link-out");
    fs::create_symlink(root_ / "opened" / "a.png", root_ / "opened" / "link-in");
  }
  // remove_all deletes the links themselves and does not follow them.
  void TearDown() override { fs::remove_all(root_); }
  // The temporary stream is flushed and closed at the end of the statement, so the one-byte file
  // is on disk when the call returns.
  static void write(const fs::path& p) { std::ofstream(p) << "x"; }
  std::string url_path(const fs::path& p) const {
    return asset_url_for(p).substr(std::string("asset://localhost").size());
  }
  fs::path root_;
};

TEST_F(Tree, AssetScopeServesOnlyInsideOpenedFolders) {
  AssetScope scope;
  ASSERT_TRUE(scope.open(root_ / "opened"));
  // The temporary folder may itself be reached through a link, so the requests written by hand
  // start from the canonical path. They are joined as raw text, so dot segments and percent
  // escapes reach resolve() exactly as written.
  const std::string opened = fs::canonical(root_ / "opened").string();
  // A dot segment is refused even where it would land inside the folder, as in "/sub/../a.png".
  // Folders, missing files, an escaped zero byte, a cut-off escape such as "%2" and relative paths
  // are refused as well.
  struct Case {
    std::string request;
    bool served;
  } cases[] = {
      {url_path(root_ / "opened" / "a.png"), true},
      {url_path(root_ / "opened" / "sub" / "b b.png"), true},
      {url_path(root_ / "opened" / "link-in"), true},
      {url_path(root_ / "opened" / "link-out"), false},
      {url_path(root_ / "secret.png"), false},
      {url_path(root_ / "opened-sibling" / "c.png"), false},
      {opened + "/../secret.png", false},
      {opened + "/sub/../a.png", false},
      {opened + "%2F..%2F..%2Fsecret.png", false},
      {opened + "/%2e%2e/secret.png", false},
      {opened + "/missing.png", false},
      {opened + "/sub", false},
      {opened + "/a.png%00.txt", false},
      {opened + "/a.png%2", false},
      {"relative/a.png", false},
      // Written in other letter case: found, and the scope still decides.
      {url_path(root_ / "OPENED" / "A.PNG"), true},
      {url_path(root_ / "opened" / "SUB" / "b B.PNG"), true},
      {url_path(root_ / "opened" / "LINK-OUT"), false},
      {url_path(root_ / "Secret.png"), false},
      {url_path(root_ / "OPENED-sibling" / "c.png"), false},
      {opened + "/SUB/../A.PNG", false},
  };
  // Only whether a request resolves is compared, not the path it resolves to.
  for (const auto& c : cases) {
    auto resolved = scope.resolve(c.request);
    EXPECT_EQ(resolved.has_value(), c.served) << c.request;
  }
}

TEST_F(Tree, AssetScopeRefusesToOpenWhatIsNotAFolder) {
  AssetScope scope;
  EXPECT_FALSE(scope.open(""));
  EXPECT_FALSE(scope.open(root_ / "secret.png"));
  EXPECT_FALSE(scope.open(root_ / "missing"));
  // A refused open() must leave no trace in the list of folders.
  EXPECT_TRUE(scope.folders().empty());
  // secret.png exists on disk, so this refusal comes from the empty scope and not from a missing
  // file.
  EXPECT_FALSE(scope.resolve(url_path(root_ / "secret.png")));
}

TEST(AssetUrl, EncodesEveryByteOutsideTheUnreservedSet) {
  // Encoding works on UTF-8 bytes, so one Cyrillic letter gives two escapes: "Д" is D0 94 and
  // becomes "%D0%94". Slashes stay as they are, while "#" has to become "%23" or it would start a
  // fragment.
  EXPECT_EQ(asset_url_for("/data/Дивани/a b#1.png"),
            "asset://localhost/data/%D0%94%D0%B8%D0%B2%D0%B0%D0%BD%D0%B8/a%20b%231.png");
  // Decoding the encoded path must give back the very text that went in.
  auto decoded = percent_decode("/data/%D0%94%D0%B8%D0%B2%D0%B0%D0%BD%D0%B8/a%20b%231.png");
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, "/data/Дивани/a b#1.png");
}

TEST(Grants, AllowOnlyTheListedShellCallsOnTheMainWindow) {
  const auto grants = main_window_grants();
  // Command, window and page must each pass. The last two rows repeat the allowed listen call and
  // change just one of the others, which is enough for a refusal.
  struct Case {
    const char* command;
    const char* window;
    bool own_page;
    bool allowed;
  } cases[] = {
      {"plugin:event|listen", "main", true, true},
      {"plugin:event|unlisten", "main", true, true},
      {"plugin:opener|open_url", "main", true, true},
      {"plugin:opener|open_path", "main", true, true},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:notification|is_permission_granted", "main", true, true},
      {"plugin:notification|notify", "main", true, false},
      {"plugin:updater|check", "main", true, false},
      {"plugin:shell|execute", "main", true, false},
      {"plugin:event|listen", "other", true, false},
      {"plugin:event|listen", "main", false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_grant(grants, c.command, c.window, c.own_page).has_value(), c.allowed) << c.command << " " << c.window;
  // The window test expects this same text to reach the page, so the two have to change together.
  EXPECT_EQ(check_grant(grants, "plugin:notification|notify", "main", true).error().message,
            "plugin:notification|notify not allowed on window \"main\"");
}

// The bridge with an opener that only records, and a dispatcher that knows "known".
class Bridge : public Tree {
 protected:
  Bridge()
      : bridge_(main_window_grants(),
                [](Call& call) {
                  // Returning false leaves the call unanswered here and makes the bridge reply
                  // that the command was not found.
                  if (call.command != "known") return false;
                  // The reply tells whether the bridge attached a state to the call, which lets a
                  // test watch manage_state() take effect.
                  call.reply(json{{"state", call.state != nullptr}});
                  return true;
                },
                ShellBridge::Opener{[this](std::string_view u) { opened_.emplace_back(u); return Result<void>{}; },
                                    [this](const fs::path& p) { opened_.push_back(p.string()); return Result<void>{}; },
                                    [this](const fs::path& p) { opened_.push_back("reveal " + p.string()); return Result<void>{}; }}) {}

  // Sends a call as the window "main" and returns its answer. The callback writes to a local
  // variable, so the reply has to arrive before receive() returns; without one the check fails and
  // the caller gets an ordinary error instead of an empty optional.
  Result<json> call(std::string_view command, const json& args, bool own_page = true) {
    std::optional<Result<json>> answer;
    bridge_.receive(command, args.dump(), "main", own_page, [&](Result<Answer> r) { answer = answer_value(std::move(r)); });
    EXPECT_TRUE(answer.has_value()) << command;
    return answer.value_or(fail("no answer"));
  }

  // Declared before bridge_, so it is built before and destroyed after the bridge whose opener
  // writes to it.
  std::vector<std::string> opened_;
  ShellBridge bridge_;
};

TEST_F(Bridge, RoutesProgramCommandsAndAnswersUnknownNames) {
  EXPECT_EQ(*call("known", json::object()), (json{{"state", false}}));
  bridge_.manage_state(std::make_shared<AppState>());
  EXPECT_EQ(*call("known", json::object()), (json{{"state", true}}));
  // Names are matched by exact letter case, so "Known" is a different command from "known".
  EXPECT_EQ(call("Known", json::object()).error().message, "Command Known not found");
  // The refusal of a foreign page outranks both a command the dispatcher knows and a shell call
  // that is granted to the main window.
  EXPECT_EQ(call("known", json::object(), false).error().message, kForeignPageRefusal);
  EXPECT_EQ(call("plugin:event|listen", json{{"event", "bus://status"}}, false).error().message, kForeignPageRefusal);
}

TEST_F(Bridge, KeepsTheListenersOfThePage) {
  auto first = call("plugin:event|listen", json{{"event", "bus://status"}});
  auto second = call("plugin:event|listen", json{{"event", "bus://status"}});
  ASSERT_TRUE(first && second);
  // Two listeners of the same event need different ids, or removing one could take the other with
  // it.
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(bridge_.has_listener("bus://status"));
  EXPECT_FALSE(bridge_.has_listener("bus://feed"));
  ASSERT_TRUE(call("plugin:event|unlisten", json{{"event", "bus://status"}, {"eventId", *first}}));
  // The event still counts as listened to until its last listener is gone.
  EXPECT_TRUE(bridge_.has_listener("bus://status"));
  ASSERT_TRUE(call("plugin:event|unlisten", json{{"event", "bus://status"}, {"eventId", *second}}));
  EXPECT_FALSE(bridge_.has_listener("bus://status"));
  ASSERT_TRUE(call("plugin:event|listen", json{{"event", "bus://feed"}}));
  // Drops the listeners at once, with no unlisten call from the page.
  bridge_.reset_listeners();
  EXPECT_FALSE(bridge_.has_listener("bus://feed"));
}

TEST_F(Bridge, OpenerKeepsToItsScopes) {
  // open_path draws on the bridge's asset scope, so the folder has to be opened here before a path
  // inside it can pass.
  ASSERT_TRUE(bridge_.asset_scope().open(root_ / "opened"));
  for (const char* url : {"https://brovask.bg", "http://brovask.bg/a", "mailto:desk@brovask.bg", "tel:+359888"})
    EXPECT_TRUE(call("plugin:opener|open_url", json{{"url", url}})) << url;
  // "https:" has an allowed scheme but nothing after it, and that is refused too.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/index.html", "https:"})
    EXPECT_FALSE(call("plugin:opener|open_url", json{{"url", url}})) << url;

  EXPECT_TRUE(call("plugin:opener|open_path", json{{"path", (root_ / "opened" / "a.png").string()}}));
  EXPECT_FALSE(call("plugin:opener|open_path", json{{"path", (root_ / "secret.png").string()}}));
  EXPECT_FALSE(call("plugin:opener|open_path", json{{"path", (root_ / "opened" / "link-out").string()}}));
  // The path operator joins ".." without resolving it, so the bridge receives the dots as written.
  EXPECT_FALSE(call("plugin:opener|open_path", json{{"path", (root_ / "opened" / ".." / "secret.png").string()}}));
  EXPECT_EQ(call("plugin:opener|open_path", json::object()).error().message,
            "invalid args `path` for command `plugin:opener|open_path`: command plugin:opener|open_path missing "
            "required key path");
  EXPECT_EQ(*call("plugin:notification|is_permission_granted", json::object()), json(true));

  // Accepted calls appear in the order they were made, four addresses and then one path. A refused
  // call that still reached the opener would show up here as an extra entry.
  std::vector<std::string> expected = {"https://brovask.bg", "http://brovask.bg/a", "mailto:desk@brovask.bg",
                                       "tel:+359888", (root_ / "opened" / "a.png").string()};
  EXPECT_EQ(opened_, expected);
}

TEST(UpdaterConfigured, NeedsAKeyAndAtLeastOneEndpoint) {
  // The key must be text with more than white space in it, Unicode spaces included, and the
  // endpoints a non-empty array. The array's elements are not examined, so [5] passes.
  struct Case {
    const char* label;
    const char* updater;  // null: no entry
    bool configured;
  } cases[] = {
      {"valid", R"({"pubkey":"RWQ=","endpoints":["https://brovask.bg/latest.json"]})", true},
      {"endpoint of any kind", R"({"pubkey":"RWQ=","endpoints":[5]})", true},
      {"blank key", R"({"pubkey":" \t ","endpoints":["x"]})", false},
      {"key of unicode spaces", "{\"pubkey\":\"\u00a0\u2003\",\"endpoints\":[\"x\"]}", false},
      {"key not text", R"({"pubkey":5,"endpoints":["x"]})", false},
      {"no endpoints", R"({"pubkey":"RWQ="})", false},
      {"empty endpoints", R"({"pubkey":"RWQ=","endpoints":[]})", false},
      {"endpoints as text", R"({"pubkey":"RWQ=","endpoints":"https://x"})", false},
      {"not an object", R"("updater")", false},
      {"no entry", nullptr, false},
  };
  for (const auto& c : cases) {
    PluginSettings plugins;
    // A null row leaves the settings without an "updater" entry, which differs from an entry
    // holding a JSON null.
    if (c.updater) plugins["updater"] = json::parse(c.updater);
    EXPECT_EQ(updater_configured(plugins), c.configured) << c.label;
  }
  // A development build embeds neither key nor address.
  EXPECT_FALSE(updater_configured(compiled_plugin_settings()));
}

TEST(GeneratedContext, HoldsTheCompiledInConfiguration) {
  AppContext context = generated_context(build_embedded_assets());
  EXPECT_EQ(context.identity.name, "Brovask Desk");
  EXPECT_EQ(context.identity.version, (SemanticVersion{0, 1, 3}));
  EXPECT_EQ(context.shell_config.identifier, "bg.brovask.desk");
  const auto& main = context.main_window();
  EXPECT_EQ(main.url, "index.html");
  // The size counts UTF-8 bytes: 19 Cyrillic letters of two bytes each and two spaces make 40.
  EXPECT_EQ(main.title.size(), 40u);
  EXPECT_EQ((std::vector<int>{main.width, main.height, main.min_width, main.min_height}), (std::vector<int>{1360, 860, 980, 640}));
  EXPECT_TRUE(main.center);
  EXPECT_EQ(page_security_policy(context),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: "
            "asset://localhost https:; font-src 'self' data:; connect-src 'self' blob: asset: asset://localhost; "
            "media-src 'self' blob: asset: asset://localhost");
  ASSERT_TRUE(context.default_window_icon.has_value());
  EXPECT_EQ(context.default_window_icon->width, 32u);
  // Four bytes for each pixel, so 32 x 32 x 4 = 4096.
  EXPECT_EQ(context.default_window_icon->rgba.size(), 32u * 32u * 4u);

  auto index = context.assets.read("/index.html");
  ASSERT_TRUE(index.has_value());
  // The window title and the title in the embedded page are kept in two places and must agree.
  EXPECT_NE(index->find("<title>" + main.title + "</title>"), std::string::npos);
  EXPECT_FALSE(context.assets.read("/missing.html").has_value());
}

TEST(GeneratedContext, InjectedScriptHashesJoinThePolicy) {
  EmbeddedAssets assets;
  // The hashes are given bare; the policy adds the "sha256-" prefix and the quotes. They join
  // default-src, which governs scripts because the policy has no script-src of its own.
  assets.script_hashes = {"abc=", "def="};
  AppContext context = generated_context(std::move(assets));
  EXPECT_TRUE(page_security_policy(context).starts_with("default-src 'self' 'sha256-abc=' 'sha256-def='; style-src"));
}

TEST(MimeTypes, FollowTheExtension) {
  // The letter case of the extension does not matter, as ".JS" and ".WebM" show. A dot in a folder
  // name starts no extension, so "/a.dir/noext" gets the fallback type.
  EXPECT_EQ(mime_type_for("/index.html"), "text/html");
  EXPECT_EQ(mime_type_for("/assets/index-1.JS"), "text/javascript");
  EXPECT_EQ(mime_type_for("/m/sofa.glb"), "model/gltf-binary");
  EXPECT_EQ(mime_type_for("/img/a.webp"), "image/webp");
  EXPECT_EQ(mime_type_for("/media/turn.WebM"), "video/webm");
  EXPECT_EQ(mime_type_for("/media/turn.mp4"), "video/mp4");
  EXPECT_EQ(mime_type_for("/a.dir/noext"), "application/octet-stream");
}

TEST(HeadlessHost, RecordsEventsFromAnyThreadAndRunsPostedTasksInOrder) {
  HeadlessHost host;
  std::thread emitter([&] {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.emit("bus://queue", json(i)));
  });
  // Waiting comes before the join, so the events are collected while the other thread may still be
  // emitting.
  auto events = host.wait_for_events("bus://queue", 3);
  emitter.join();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[2].payload, json(2));

  std::vector<int> ran;
  // The first task posts 3 while 2 is already queued, so 3 goes behind it and the order is 1, 2,
  // 3. The count of three includes the task added during the run.
  host.post_to_main([&] {
    ran.push_back(1);
    host.post_to_main([&] { ran.push_back(3); });
  });
  host.post_to_main([&] { ran.push_back(2); });
  // Posting only queues; nothing runs until run_posted() is called.
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(host.run_posted(), 3u);
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

  // From here the host reports failed emits, which lets tests reach the error path of code that
  // sends events.
  host.set_emit_fails(true);
  EXPECT_FALSE(host.emit("bus://queue", json(3)));
  EXPECT_FALSE(host.open_asset_folder(""));
  EXPECT_FALSE(host.open_url("file:///etc/passwd"));
}

}  // namespace
}  // namespace brovask
