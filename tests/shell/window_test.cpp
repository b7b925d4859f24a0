// The real window under Xvfb, driven by WebKitWebDriver: the page comes from
// the app: scheme, calls the backend through the bridge, receives events and
// loads local files only from the folders opened to the asset scheme.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/web_driver.h"
#include "support/xvfb.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using brovask::test::WebDriver;
using brovask::test::Xvfb;

// Gives each test its own display, driver session and data folders around the real test program,
// with the start page already loaded when the test body begins.
class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    // The name holds only the process id, so tests in one process reuse the same path, and what an
    // earlier one left must be cleared first.
    dir_ = fs::temp_directory_path() / ("brovask-window-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "opened" / "models");
    fs::create_directories(dir_ / "data");
    // The same icon is copied inside and outside the opened folder, so a difference in loading can
    // only come from where the file lies.
    fs::copy_file(fs::path(BROVASK_SOURCE_DIR) / "src/shell/icons/32x32.png", dir_ / "opened" / "sofa.png");
    fs::copy_file(fs::path(BROVASK_SOURCE_DIR) / "src/shell/icons/32x32.png", dir_ / "secret.png");
    // Four letters and ten digits make 14 bytes, the numbers behind the range checks of the asset
    // test.
    std::ofstream(dir_ / "opened" / "models" / "part.glb", std::ios::binary) << "glTF0123456789";
    fs::copy_file(fs::path(BROVASK_SOURCE_DIR) / "tests/shell/media/clip.webm", dir_ / "opened" / "clip.webm");

    xvfb_ = std::make_unique<Xvfb>();
    // A fatal failure in SetUp skips the test body but not TearDown, which copes with a driver
    // that was never made.
    ASSERT_TRUE(xvfb_->running()) << "cannot start Xvfb";
    // The data and cache folders point into the test's own tree, so stored page data does not
    // touch the user's. The last variable names the folder that the program's set-up hook opens to
    // the asset scheme.
    driver_ = std::make_unique<WebDriver>(brovask::test::WebDriverOptions{
        .binary = SHELL_WINDOW_APP,
        .env = {{"DISPLAY", xvfb_->display()},
                {"XDG_DATA_HOME", (dir_ / "data").string()},
                {"XDG_CACHE_HOME", (dir_ / "cache").string()},
                {"BROVASK_TEST_ASSETS", (dir_ / "opened").string()}},
        .log_file = dir_ / "driver.log"});
    // The scripts rely on the page's bridge object, so the page has to be loaded before run() or
    // asset() is used.
    driver_->navigate("app://localhost/index.html");
  }

  void TearDown() override {
    // The driver goes before the display its window is drawn on, and the files go last because
    // both may still use them.
    driver_.reset();
    xvfb_.reset();
    fs::remove_all(dir_);
  }

  // Runs an async script in the page: its body calls done(value).
  json run(const std::string& body) { return driver_->run(body); }

  // Asks the page itself to build the address, so the tests use the same conversion as the
  // program's pages. Dumping the path as JSON yields a quoted and escaped string that is also a
  // valid script literal.
  std::string asset(const fs::path& p) {
    return run("done(window.__BROVASK_BRIDGE__.convertFileSrc(" + json(p.string()).dump() + "));").get<std::string>();
  }

  fs::path dir_;
  std::unique_ptr<Xvfb> xvfb_;
  // Declared after xvfb_, so even without TearDown it would be destroyed first.
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(Window, PageComesFromTheAppSchemeUnderItsPolicy) {
  // Tries what the policy should stop, an inline script and eval, and records whether each ran.
  // Blocked eval throws, which leaves evalRan false. The page is fetched once more because a
  // script cannot read the response headers of its own document.
  auto page = run(R"(
    const r = await fetch('/index.html');
    window.inlineRan = false;
    const s = document.createElement('script');
    s.textContent = 'window.inlineRan = true';
    document.head.appendChild(s);
    let evalRan = false;
    try { evalRan = eval('true'); } catch (e) {}
    localStorage.setItem('brovask.lang', 'bg');
    done({href: location.href, title: document.title, csp: r.headers.get('content-security-policy'),
          secure: window.isSecureContext, uuid: typeof crypto.randomUUID === 'function' && crypto.randomUUID().length,
          subtle: typeof crypto.subtle?.digest, stored: localStorage.getItem('brovask.lang'),
          inlineRan: window.inlineRan, evalRan, missing: (await fetch('/missing.js')).status});
  )");
  EXPECT_EQ(page["href"], "app://localhost/index.html");
  EXPECT_EQ(page["title"], "Мебелна къща Бровашка");
  // The unit test of the generated context expects the same text; this one shows that it really
  // arrives as a response header.
  EXPECT_EQ(page["csp"],
            "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob: asset: "
            "asset://localhost https:; font-src 'self' data:; connect-src 'self' blob: asset: asset://localhost; "
            "media-src 'self' blob: asset: asset://localhost");
  // Browsers offer crypto.randomUUID and crypto.subtle only in a secure context, so the custom
  // scheme has to count as one.
  EXPECT_EQ(page["secure"], true);
  // A UUID is written as 32 hexadecimal digits and four hyphens; a missing function would give
  // false instead of a length.
  EXPECT_EQ(page["uuid"], 36);
  EXPECT_EQ(page["subtle"], "function");
  // Storage needs a real origin; on an opaque one, access to localStorage throws.
  EXPECT_EQ(page["stored"], "bg");
  EXPECT_EQ(page["inlineRan"], false);
  EXPECT_EQ(page["evalRan"], false);
  EXPECT_EQ(page["missing"], 404);
}

TEST_F(Window, BridgeAnswersCallsAndDeliversEvents) {
  // The script first waits for the page's own start-up to finish or stop, since it fills the
  // status texts read later. errorOf turns a rejection into its reason and a success into null, so
  // a call that should have been refused but passed shows up as null in the checks.
  auto calls = run(R"(
    const bridge = window.__BROVASK_BRIDGE__;
    // This program has no sign-in commands: the start page's start-up stops
    // at the sign-in state and says why in the status bar.
    while (document.body.dataset.ready !== 'true' && !document.getElementById('stat-error').textContent)
      await new Promise((r) => setTimeout(r, 20));
    const info = await bridge.invoke('app_info');
    const errorOf = (p) => p.then(() => null, (e) => e);
    const got = new Promise((resolve) => bridge.listen('test://ping', (m) => resolve(m.payload)));
    await new Promise((r) => setTimeout(r, 0));
    const unlisten = await bridge.listen('test://other', () => {});
    await unlisten();
    await bridge.invoke('test_emit', {event: 'test://ping', payload: {n: 1, text: "«ок» \u2028 </script>"}});
    done({info, stopped: document.getElementById('stat-error').textContent,
          ready: document.body.dataset.ready ?? null, version: document.getElementById('stat-version').textContent,
          event: await got,
          unknown: await errorOf(bridge.invoke('Snapshot')),
          badArgs: await errorOf(bridge.invoke('test_emit', {payload: 1})),
          notify: await errorOf(bridge.invoke('plugin:notification|notify', {title: 'x'})),
          fileUrl: await errorOf(bridge.invoke('plugin:opener|open_url', {url: 'file:///etc/passwd'})),
          granted: await bridge.invoke('plugin:notification|is_permission_granted')});
  )");
  EXPECT_EQ(calls["info"]["name"], "Brovask Desk");
  EXPECT_EQ(calls["info"]["version"], "0.1.3");
  // The test program's table holds only test_emit and app_info, so the sign-in query of the start
  // page finds no command.
  EXPECT_EQ(calls["stopped"], "Command auth_state not found");
  // The steps after the failed one did not run: the page never got ready.
  // The settings page, wired before the sign-in step, wrote the version.
  EXPECT_EQ(calls["ready"], nullptr);
  EXPECT_EQ(calls["version"], "v0.1.3");
  // U+2028 and a closing script tag can break a payload that is pasted into script source, so they
  // must come through as plain data along with the non-ASCII quotes.
  EXPECT_EQ(calls["event"], (json{{"n", 1}, {"text", "«ок» \u2028 </script>"}}));
  EXPECT_EQ(calls["unknown"], "Command Snapshot not found");
  // The payload is given and the event is not, so the message has to name the missing key.
  EXPECT_EQ(calls["badArgs"],
            "invalid args `event` for command `test_emit`: command test_emit missing required key event");
  // The refusals of the grants and of the opener reach the page as the plain text of the rejected
  // promise.
  EXPECT_EQ(calls["notify"], "plugin:notification|notify not allowed on window \"main\"");
  EXPECT_EQ(calls["fileUrl"], "url not allowed by the opener scope: file:///etc/passwd");
  EXPECT_EQ(calls["granted"], true);
}

TEST_F(Window, PageCannotLeaveTheAppOrigin) {
  // A blocked window.open returns null. The target is a loopback address, so the test depends on
  // no outside network.
  auto opened = run("done(window.open('https://127.0.0.1:9/') === null);");
  EXPECT_EQ(opened, true);
  // A refused navigation leaves the page in place: the script below still answers.
  auto stayed = run(R"(
    location.href = 'https://127.0.0.1:9/';
    await window.__BROVASK_BRIDGE__.invoke('plugin:notification|is_permission_granted');
    await new Promise((r) => requestAnimationFrame(r));
    done(location.href);
  )");
  // Setting location.href only starts a navigation. The bridge call and the animation frame give
  // it time to be refused or to take hold before the address is read.
  EXPECT_EQ(stayed, "app://localhost/index.html");
}

TEST_F(Window, AssetSchemeServesOnlyTheOpenedFolders) {
  // Converting a path to an address checks nothing, so files outside the folder get one too; the
  // refusal comes when the address is loaded.
  const std::string inside = asset(dir_ / "opened" / "sofa.png");
  const std::string outside = asset(dir_ / "secret.png");
  const std::string opened = asset(dir_ / "opened");
  const std::string model = asset(dir_ / "opened" / "models" / "part.glb");
  // Addresses are spliced into the script as JSON literals between the raw string pieces. A URL
  // parser resolves a plain "/../" before the request is sent, whereas dots joined by "%2F" stay
  // inside one segment and reach the scheme as text, so both forms are tried.
  auto files = run(R"(
    const load = (src) => new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img.naturalWidth);
      img.onerror = () => resolve('refused');
      img.src = src;
    });
    const status = (url, init) => fetch(url, init).then((r) => r.status, () => 'refused');
    const ranged = await fetch()" + json(model).dump() + R"(, {headers: {Range: 'bytes=4-7'}});
    const whole = await fetch()" + json(model).dump() + R"();
    done({inside: await load()" + json(inside).dump() + R"(),
          outside: await load()" + json(outside).dump() + R"(),
          dotdot: await status()" + json(opened + "%2F..%2Fsecret.png").dump() + R"(),
          dotdotPlain: await status()" + json(opened + "/../secret.png").dump() + R"(),
          outsideFetch: await status()" + json(outside).dump() + R"(),
          rangeStatus: ranged.status, rangeBody: await ranged.text(),
          contentRange: ranged.headers.get('content-range'),
          type: whole.headers.get('content-type'), size: (await whole.arrayBuffer()).byteLength,
          web: await status('https://127.0.0.1:9/x.glb')});
  )");
  // The natural width of the 32 x 32 icon shows that the image was decoded and not merely
  // answered.
  EXPECT_EQ(files["inside"], 32);
  // An image element gives no status, just an error event; the fetches below show the 403 behind
  // it.
  EXPECT_EQ(files["outside"], "refused");
  EXPECT_EQ(files["dotdot"], 403);
  EXPECT_EQ(files["dotdotPlain"], 403);
  EXPECT_EQ(files["outsideFetch"], 403);
  // Both ends of a byte range count, so 4-7 is four bytes: it skips "glTF" and yields "0123",
  // reported as part of 14.
  EXPECT_EQ(files["rangeStatus"], 206);
  EXPECT_EQ(files["rangeBody"], "0123");
  EXPECT_EQ(files["contentRange"], "bytes 4-7/14");
  EXPECT_EQ(files["type"], "model/gltf-binary");
  EXPECT_EQ(files["size"], 14);
  // connect-src lists no https: source, so the policy makes the fetch reject. Images are
  // different, since img-src does allow https:.
  EXPECT_EQ(files["web"], "refused");
}

// What the pages make themselves (blob: images, fetches and videos) and the
// videos of the opened folders pass the policy. The web view's media player
// reads no custom scheme: a video at its asset address is let through by the
// policy (no violation) but not played (MEDIA_ERR_SRC_NOT_SUPPORTED here);
// fetched through the asset scheme and played from a blob: address it loads. clip.webm is four 32 x 24 VP8 frames:
//   gst-launch-1.0 videotestsrc num-buffers=4 pattern=ball ! video/x-raw,width=32,height=24,framerate=4/1 \
//     ! vp8enc deadline=1 ! webmmux ! filesink location=clip.webm
TEST_F(Window, PolicyLetsBlobImagesBlobFetchesAndOpenedVideosThrough) {
  const std::string video = asset(dir_ / "opened" / "clip.webm");
  // The violation listener is set before anything loads, so it catches reports from each step
  // after it. The canvas measures 5 x 3 so that the decoded image can be recognised by its size,
  // and play() settles on the metadata alone, which already carries the video's dimensions.
  auto loaded = run(R"(
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
    const canvas = document.createElement('canvas');
    canvas.width = 5;
    canvas.height = 3;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = '#a0522d';
    ctx.fillRect(0, 0, 5, 3);
    const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    const url = URL.createObjectURL(png);
    const img = await new Promise((resolve) => {
      const el = new Image();
      el.onload = () => resolve(el.naturalWidth + 'x' + el.naturalHeight);
      el.onerror = () => resolve('refused');
      el.src = url;
    });
    const fetched = await fetch(url).then(async (r) => ({status: r.status, type: r.headers.get('content-type'),
                                                         same: (await r.arrayBuffer()).byteLength === png.size}),
                                          (e) => 'refused: ' + e.message);
    const play = (src) => new Promise((resolve) => {
      const v = document.createElement('video');
      v.muted = true;
      v.preload = 'metadata';
      v.onloadedmetadata = () => resolve({width: v.videoWidth, height: v.videoHeight});
      v.onerror = () => resolve('error ' + (v.error && v.error.code));
      v.src = src;
      document.body.appendChild(v);
    });
    const direct = await play()" + json(video).dump() + R"();
    const clip = await fetch()" + json(video).dump() + R"().then((r) => r.blob());
    const fromBlob = await play(URL.createObjectURL(clip));
    // Violation reports are queued as tasks: let them arrive.
    await new Promise((r) => setTimeout(r, 50));
    done({img, fetched, direct, clipType: clip.type, fromBlob, violations});
  )");
  EXPECT_EQ(loaded["img"], "5x3");
  // "same" compares the fetched length with that of the image made on the canvas, so a truncated
  // body would be noticed.
  EXPECT_EQ(loaded["fetched"], (json{{"status", 200}, {"type", "image/png"}, {"same", true}}));
  // The blob takes its type from the response, so this also checks the type the asset scheme sends
  // for ".webm".
  EXPECT_EQ(loaded["clipType"], "video/webm");
  EXPECT_EQ(loaded["fromBlob"], (json{{"width", 32}, {"height", 24}}));
  // An empty list shows that the policy blocked none of the loads, so a video that fails at its
  // asset address was stopped by the player.
  EXPECT_EQ(loaded["violations"], json::array());
}

// The last steps of start-up fail with status 101 and their texts.
TEST(Startup, FailuresOfTheApplicationEndWithStatus101) {
  // No driver is involved here: the program is started directly, so its exit status and error
  // output can be read.
  const fs::path data = fs::temp_directory_path() / ("brovask-startup-" + std::to_string(getpid()));
  // No DISPLAY is named in this base, which is what the first run relies on.
  const std::map<std::string, std::string> base = {{"XDG_DATA_HOME", (data / "data").string()},
                                                   {"XDG_CACHE_HOME", (data / "cache").string()}};

  auto no_display = brovask::test::run_child({SHELL_WINDOW_APP}, base);
  EXPECT_EQ(no_display.status, 101);
  // The whole error output is compared, so one extra line from the program would fail the test.
  EXPECT_EQ(no_display.err, "error while running brovask-desk: cannot open the display\n");

  // The second run needs a working display, or the program would stop at the first failure and
  // never reach its set-up hook.
  Xvfb x;
  ASSERT_TRUE(x.running());
  auto env = base;
  env["DISPLAY"] = x.display();
  // The hook fails with this value as its message, so the same words must close the expected
  // output after the two prefixes the shell puts before them.
  env["BROVASK_TEST_SETUP_FAILS"] = "cannot resolve the app data dir: no home";
  auto hook = brovask::test::run_child({SHELL_WINDOW_APP}, env);
  EXPECT_EQ(hook.status, 101);
  EXPECT_EQ(hook.err, "Failed to setup app: error encountered during setup hook: cannot resolve the app data dir: no home\n");
  // Removing a path that does not exist is no error, so this holds even if neither run got as far
  // as creating its folders.
  fs::remove_all(data);
}

}  // namespace
