/*
 * Runs update checks and installs against a loopback HTTPS host and compares the answers and error
 * texts word for word. The fixture sets up a temporary program file, and setup() points the
 * updater at that file, the host's manifest and a key made for the run. A check leaves the release
 * it found in state_.pending_update; an install takes it from there, or checks for itself when the
 * slot is empty, so the order of calls within a test matters. The installs run in this process are
 * all refused; the one that succeeds runs in a child process, because it replaces its process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "base/base64.h"
#include "shell/headless_host.h"
#include "state/app_state.h"
#include "support/child_process.h"
#include "support/golden.h"
#include "update_standin.h"
#include "updater/app_commands.h"
#include "updater/semver.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::manifest_json;
using testing::MinisignKeys;
using testing::release_comment;
using testing::UpdateStandin;

// mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string,
// and that same string is then the path returned. The caller owns the folder and removes it.
fs::path make_temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "brovask-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// A file that cannot be opened gives an empty string, not an error. A caller for whom a missing
// file matters has to check for that itself.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are written
// out before the next step reads the file. An existing file is truncated and keeps its mode.
void write_file(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Directory iteration has no specified order, so the names are sorted to make them comparable.
// Every entry is listed, which is how the install tests notice a temporary file left beside the
// program.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The seed is fixed, so each call starts the same sequence: the same length gives the same bytes,
// and a shorter result is a prefix of a longer one. Only the low eight bits of each generated
// number are kept.
std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Key pairs made once per run: the release key and a stranger's.
struct RunKeys {
  // Must stay the first member: members are initialised in declaration order, and both key pairs
  // are generated inside this folder.
  fs::path dir = make_temp_dir();
  MinisignKeys release = MinisignKeys::generate(dir / "release");
  MinisignKeys other = MinisignKeys::generate(dir / "other");
  ~RunKeys() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};
// The static is built on first use and destroyed at program exit, so the key pairs are generated
// at most once per process and their folder lasts until the tests are over.
const RunKeys& run_keys() {
  static const RunKeys keys;
  return keys;
}
const MinisignKeys& release_keys() { return run_keys().release; }
const MinisignKeys& other_keys() { return run_keys().other; }

// The key id that minisign wrote into the comment of the public-key file.
std::string printed_key_id(const MinisignKeys& keys) {
  constexpr std::string_view lead = "untrusted comment: minisign public key ";
  const std::string& text = keys.public_key_file;
  if (!text.starts_with(lead)) throw std::runtime_error("unexpected public-key file: " + text);
  // Takes what lies between the 39-character lead and the first line break; the Base64 line of the
  // key follows after that.
  return text.substr(lead.size(), text.find('\n') - lead.size());
}

// The first four arguments are pasted in as raw JSON, so a text needs its own quotes ("\"0.2.0\"")
// and an absent value is the word null. Results are compared as text, which fixes key order and
// spacing too. The current version is written in and has to match the one in setup().
std::string answer(const std::string& available, const std::string& version, const std::string& notes,
                   const std::string& error, bool configured = true) {
  return R"({"available":)" + available + R"(,"currentVersion":"0.1.3","availableVersion":)" + version +
         R"(,"notes":)" + notes + R"(,"error":)" + error + R"(,"updaterConfigured":)" +
         (configured ? "true" : "false") + "}";
}

// Checks the received running totals: rising, ending at the package size,
// with the announced size (or none) in every event.
void expect_running_totals(const std::vector<json>& events, std::size_t size, bool announced) {
  ASSERT_FALSE(events.empty());
  std::uint64_t last = 0;
  for (const auto& e : events) {
    ASSERT_TRUE(e.is_object()) << e.dump();
    // The comparison starts from 0 and is strict, so an event that reports nothing received, or
    // repeats the previous total, fails as well. The number of events is left open.
    EXPECT_GT(e.at("received").get<std::uint64_t>(), last) << e.dump();
    last = e.at("received").get<std::uint64_t>();
    // at() throws when the key is missing, so a download of unknown size has to send "total" as an
    // explicit null and may not leave it out.
    if (announced)
      EXPECT_EQ(e.at("total"), json(size)) << e.dump();
    else
      EXPECT_TRUE(e.at("total").is_null()) << e.dump();
  }
  EXPECT_EQ(last, size);
}

// Gives each test its own folder, loopback host, application state and event-recording host.
// state_ lives through all the calls of one test, so a test that loops over cases has to think
// about what the previous case left in pending_update and in the recorded events.
class UpdaterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_temp_dir();
    fs::create_directories(dir_ / "app");
    // The program sits alone in its own folder, so the folder's listing shows whatever an install
    // adds. Mode 0750 is unlike the usual defaults, so a replacement that did not carry the mode
    // over would show.
    exe_ = dir_ / "app" / "brovask-desk";
    write_file(exe_, "the running program");
    fs::permissions(exe_, fs::perms(0750));
    host_ = std::make_shared<HeadlessHost>();
    // The same object is shared with the code under test, so the events it emits can be read back
    // through host_.
    state_.app_handle = host_;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Null endpoints mean the loopback host's own manifest; an empty array is not null and is passed
  // on as it is. The CA file is needed because the host's certificate chains to its own authority.
  // The settings are returned by value, so a test can alter them for one call.
  UpdaterSetup setup(json endpoints = nullptr, const MinisignKeys& keys = release_keys()) {
    UpdaterSetup s;
    if (endpoints.is_null()) endpoints = json::array({server_.url("/latest.json")});
    s.plugins["updater"] = {{"pubkey", keys.pubkey_setting()}, {"endpoints", endpoints}};
    s.environment.current_version = "0.1.3";
    s.environment.executable = exe_;
    s.environment.ca_file = UpdateStandin::ca_file();
    return s;
  }

  // A release 0.2.0 whose package is `bytes` with the signature file `signature`.
  void offer(const std::string& bytes, const std::string& signature, testing::PackageOptions options = {}) {
    // The manifest written here names version 0.2.0, which is also what MinisignKeys::sign puts
    // into the signed comment by default. The two have to agree, or an install would stop at the
    // version comparison.
    server_.add_package("brovask-desk", bytes, options);
    server_.set_manifest(manifest_json("0.2.0", "Faster start-up", server_.url("/pkg/brovask-desk"), signature));
  }

  // Events add up over several installs in one test, so tests that examine totals in a loop call
  // clear_events() before each case.
  std::vector<json> progress_events() const {
    std::vector<json> out;
    for (const auto& e : host_->events_named("updater://progress")) out.push_back(e.payload);
    return out;
  }

  fs::path dir_, exe_;
  UpdateStandin server_;
  AppState state_;
  std::shared_ptr<HeadlessHost> host_;
};

TEST(ReleaseVersion, ComparesBySemanticVersionPrecedence) {
  struct Case {
    const char *lower, *higher;
  };
  // The pairs cover the places where comparing as text goes wrong: 0.1.9 is below 0.1.10 because 9
  // < 10 as numbers, a pre-release is below its release, a shorter list of identifiers is below
  // its extension, and a numeric identifier (alpha.1) is below an alphabetic one (alpha.beta).
  for (const Case& c : std::initializer_list<Case>{{"0.1.3", "0.1.4"},
                                                   {"0.1.9", "0.1.10"},
                                                   {"0.9.0", "0.10.0"},
                                                   {"1.99.99", "2.0.0"},
                                                   {"1.0.0-rc.1", "1.0.0"},
                                                   {"1.0.0-alpha", "1.0.0-alpha.1"},
                                                   {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
                                                   {"1.0.0-beta.2", "1.0.0-beta.11"},
                                                   {"1.0.0-beta.11", "1.0.0-rc.1"}}) {
    auto lo = parse_release_version(c.lower), hi = parse_release_version(c.higher);
    ASSERT_TRUE(lo && hi) << c.lower << " / " << c.higher;
    EXPECT_LT(*lo, *hi) << c.lower << " < " << c.higher;
    EXPECT_GT(*hi, *lo) << c.higher << " > " << c.lower;
  }
  // A leading "v" is accepted and build metadata takes no part in the comparison, so both texts
  // are the same version.
  EXPECT_EQ(*parse_release_version("v1.2.3+build.5"), *parse_release_version("1.2.3"));
  // Nothing is trimmed or repaired: spaces, leading zeros and empty identifiers are refused. The
  // last number exceeds the 64-bit maximum of 18446744073709551615 and must be refused, not
  // wrapped round to a small version.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-a..b", "1.2.3-01", "1.2.3+",
                          " 1.2.3", "1.2.3 ", "-1.2.3", "99999999999999999999.0.0"})
    EXPECT_FALSE(parse_release_version(bad)) << '"' << bad << '"';
}

TEST_F(UpdaterTest, CheckAnswersWhatTheManifestOffers) {
  struct Case {
    const char* version;
    json notes;
    std::string expected;
  };
  // The running version is 0.1.3. 0.1.3-rc.2 ranks below it and is not offered, while 0.1.4-rc.1
  // ranks above it and is, so pre-releases are not held back. A line break in the notes has to
  // come out as an escaped \n in the answer.
  const std::vector<Case> cases = {
      {"0.1.3", "same", answer("false", "null", "null", "null")},
      {"0.1.2", "older", answer("false", "null", "null", "null")},
      {"0.1.3-rc.2", "a pre-release of the running version", answer("false", "null", "null", "null")},
      {"0.2.0", "Faster start-up\nFewer clicks",
       answer("true", "\"0.2.0\"", "\"Faster start-up\\nFewer clicks\"", "null")},
      {"0.1.4-rc.1", nullptr, answer("true", "\"0.1.4-rc.1\"", "null", "null")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    {
      // A check that finds nothing leaves an earlier release in the slot, so without this reset
      // the result would depend on the order of the cases. The inner braces release the mutex
      // before the check, which stores into the same slot.
      std::lock_guard lock(state_.pending_update.mutex);
      state_.pending_update.value = nullptr;
    }
    // No package is published at this address: a check reads the manifest and the signature text
    // but does not download.
    server_.set_manifest(
        manifest_json(c.version, c.notes, server_.url("/pkg/brovask-desk"),
                      release_keys().sign("package", release_comment(c.version))));
    auto answered = check_for_update_with(state_, setup());
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(answered->text, c.expected);
    // The interface's update tests answer their checks with this one.
    if (std::string_view(c.version) == "0.2.0") test::expect_golden("tests/updater/golden/check_answer.json", answered->text);
    std::lock_guard lock(state_.pending_update.mutex);
    const bool found = c.expected.starts_with(R"({"available":true)");
    // The slot has to agree with the answer: filled when a release is available, and empty
    // otherwise.
    ASSERT_EQ(state_.pending_update.value != nullptr, found);
    if (found) {
      EXPECT_EQ(state_.pending_update.value->version, c.version);
      EXPECT_EQ(state_.pending_update.value->url, server_.url("/pkg/brovask-desk"));
    }
  }
}

TEST_F(UpdaterTest, FailedCheckIsReportedInTheAnswerAndKeepsTheReleaseFound) {
  const std::string manifest_url = server_.url("/latest.json");
  // These manifests are written by hand, so the signature file is Base64-encoded here, the form in
  // which a manifest carries it.
  const std::string sig = base64_encode(release_keys().sign("package"));
  struct Case {
    std::string name;
    std::string manifest;
    int status;
    std::string error;  // the answer's error text; empty: an unreachable endpoint
  };
  // Some cases are wrong in two ways and so fix the order of judgement. "gone" is not JSON either,
  // but status 404 is what gets reported; the "latest" manifest has no platforms either, but its
  // version is named first. The last two have one fault each: a good signature with a plain http
  // address, and an https address without a signature.
  const std::vector<Case> cases = {
      {"status", "gone", 404, "the release manifest at " + manifest_url + " answered with status 404"},
      {"not JSON", "<html>", 200, "the release manifest at " + manifest_url + " is not valid: it is not a JSON object"},
      {"bad version", R"({"version":"latest","platforms":{}})", 200,
       "the release manifest at " + manifest_url + " is not valid: \"version\" latest is not a semantic version"},
      {"no package here", R"({"version":"0.2.0","platforms":{"windows-x86_64":{}}})", 200,
       "release 0.2.0 has no package for " + std::string(kUpdatePlatform)},
      {"plain http package",
       json({{"version", "0.2.0"},
             {"platforms", {{std::string(kUpdatePlatform), {{"url", "http://127.0.0.1/p"}, {"signature", sig}}}}}})
           .dump(),
       200,
       "the release manifest at " + manifest_url + " is not valid: the package address of " +
           std::string(kUpdatePlatform) + " is missing or not an https address"},
      {"unsigned",
       json({{"version", "0.2.0"}, {"platforms", {{std::string(kUpdatePlatform), {{"url", manifest_url}}}}}}).dump(),
       200,
       "the release manifest at " + manifest_url + " is not valid: the signature of " + std::string(kUpdatePlatform) +
           " is missing or not a text"},
  };
  // Put in place directly, so that the checks below have a release to preserve. No lock is taken
  // because no other thread is running yet.
  auto kept = std::make_shared<AvailableUpdate>(AvailableUpdate{"0.1.9", std::nullopt, "https://127.0.0.1/", ""});
  state_.pending_update.value = kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_manifest_text(c.manifest, c.status);
    auto answered = check_for_update_with(state_, setup());
    // A failed fetch or an unreadable manifest is not an error result: the call succeeds and
    // carries the reason in the answer's "error" field.
    ASSERT_TRUE(answered) << answered.error().message;
    EXPECT_EQ(answered->text, answer("false", "null", "null", json(c.error).dump()));
  }
  // An endpoint that does not answer, then one that does: the first readable
  // manifest decides.
  auto unreachable = check_for_update_with(state_, setup(json::array({testing::closed_https_url()})));
  ASSERT_TRUE(unreachable);
  // Only the beginning is compared, because the port, and with it the rest of the text, can differ
  // from run to run.
  EXPECT_TRUE(unreachable->text.find(R"("error":"cannot fetch the release manifest from https://127.0.0.1:)") !=
              std::string::npos)
      << unreachable->text;
  // Compares pointers, so the very same object must still be there; a new release with equal
  // contents would fail.
  EXPECT_EQ(state_.pending_update.value, kept);

  server_.set_manifest(manifest_json("0.2.0", nullptr, server_.url("/pkg/brovask-desk"), release_keys().sign("x")));
  auto second = check_for_update_with(state_, setup(json::array({testing::closed_https_url(), manifest_url})));
  ASSERT_TRUE(second);
  // Once a later endpoint has given a readable manifest, the failure of the earlier one is not
  // reported: the error is null.
  EXPECT_EQ(second->text, answer("true", "\"0.2.0\"", "null", "null"));
}

TEST_F(UpdaterTest, WithoutUpdaterSettingsTheCheckContactsNoEndpoint) {
  const json endpoints = json::array({server_.url("/latest.json")});
  // The raw string needs the delimiter x because the text itself contains a closing parenthesis
  // followed by a quote, which would end a plain one early.
  const std::string not_configured =
      answer("false", "null", "null",
             R"x("updater not configured in this build (release builds embed the updater key and endpoint)")x", false);
  // What counts as not configured: no updater entry, an entry that is not an object, a key of
  // white space only (U+3000 is the ideographic space), an empty endpoint list, and an endpoint
  // given as a bare text instead of a list.
  std::vector<PluginSettings> unconfigured = {
      {},
      {{"updater", "on"}},
      {{"updater", {{"pubkey", " \t\u3000"}, {"endpoints", endpoints}}}},
      {{"updater", {{"pubkey", release_keys().pubkey_setting()}, {"endpoints", json::array()}}}},
      {{"updater", {{"pubkey", release_keys().pubkey_setting()}, {"endpoints", endpoints[0]}}}},
  };
  for (const auto& plugins : unconfigured) {
    UpdaterSetup s = setup();
    s.plugins = plugins;
    auto answered = check_for_update_with(state_, s);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->text, not_configured) << json(plugins).dump();
  }
  // This build carries no updater settings.
  auto compiled = check_for_update(state_);
  ASSERT_TRUE(compiled);
  EXPECT_EQ(compiled->text, not_configured);
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdaterTest, CheckFailsWhenTheUpdaterCannotBeBuilt) {
  struct Case {
    json pubkey, endpoints;
    std::string error;
  };
  const std::string url = server_.url("/latest.json");
  // Settings that are present but malformed give an error result, unlike absent ones, which give
  // an answer with updaterConfigured false. In the last case the first endpoint is good, yet the 5
  // after it spoils the whole list; the empty request log below confirms that the good one was not
  // tried.
  const std::vector<Case> cases = {
      {"not base64!", json::array({url}), "updater unavailable: the public key is not Base64"},
      {base64_encode("untrusted comment: x\nAAAA\n"), json::array({url}),
       "updater unavailable: the public key is not a minisign public-key file"},
      {release_keys().pubkey_setting(), json::array({"http://127.0.0.1/latest.json"}),
       "updater unavailable: the update endpoint \"http://127.0.0.1/latest.json\" is not an https address"},
      {release_keys().pubkey_setting(), json::array({""}),
       "updater unavailable: the update endpoint \"\" is not an https address"},
      {release_keys().pubkey_setting(), json::array({url, 5}),
       "updater unavailable: the update endpoint 5 is not an https address"},
  };
  for (const Case& c : cases) {
    UpdaterSetup s = setup();
    s.plugins["updater"] = {{"pubkey", c.pubkey}, {"endpoints", c.endpoints}};
    auto answered = check_for_update_with(state_, s);
    ASSERT_FALSE(answered) << answered->text;
    EXPECT_EQ(answered.error().message, c.error);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(UpdaterTest, PackagesThatDoNotCheckAreRefusedAndChangeNothing) {
  const std::string package = random_bytes(100'000);
  std::string tampered = package;
  // Flips a single bit, so the length stays the same and the download still runs to its announced
  // end; only the signature can tell the difference.
  tampered[5000] ^= 1;
  const std::string signature = release_keys().sign(package);
  std::string altered_comment = signature;
  // 13 is the length of "version:0.2.0", eight characters for "version:" and five for the number.
  // The signature over the file stays valid, but minisign's global signature also covers the
  // trusted comment, so that one no longer matches.
  altered_comment.replace(altered_comment.find("version:0.2.0"), 13, "version:0.2.1");
  struct Case {
    std::string name;
    std::string bytes, signature;
    std::string error;
    bool refused_by_check = false;  // the signature does not even read
  };
  const std::vector<Case> cases = {
      {"tampered", tampered, signature, "update install failed: the package's signature does not match its contents"},
      {"stranger's key", package, other_keys().sign(package),
       "update install failed: the package was signed with key " + printed_key_id(other_keys()) +
           ", not with the release key " + printed_key_id(release_keys())},
      {"altered trusted comment", package, altered_comment,
       "update install failed: the signature's trusted comment does not match its global signature"},
      {"legacy signature", package, release_keys().sign(package, release_comment("0.2.0"), true),
       "the release manifest at " + server_.url("/latest.json") + " is not valid: the signature of " +
           std::string(kUpdatePlatform) +
           ": the signature is in the legacy minisign form, which is not accepted (sign with prehashing)",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->clear_events();
    server_.add_package("brovask-desk", c.bytes);
    server_.set_manifest(manifest_json("0.2.0", nullptr, server_.url("/pkg/brovask-desk"), c.signature));
    auto checked = check_for_update_with(state_, setup());
    ASSERT_TRUE(checked);
    if (c.refused_by_check)
      EXPECT_EQ(checked->text, answer("false", "null", "null", json(c.error).dump()));
    else
      ASSERT_EQ(checked->text, answer("true", "\"0.2.0\"", "null", "null"));

    // After a successful check this installs the release just kept. In the legacy case the check
    // kept nothing, so the install checks again and returns the same sentence as its error.
    auto installed = install_update_with(state_, setup());
    ASSERT_FALSE(installed);
    if (c.refused_by_check) {
      EXPECT_EQ(installed.error().message, c.error);
    } else {
      EXPECT_EQ(installed.error().message, c.error);
      // The totals reach the full size even though the package is refused: the signature is judged
      // on the complete download.
      expect_running_totals(progress_events(), c.bytes.size(), true);
    }
    EXPECT_EQ(read_file(exe_), "the running program");
    EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0750));
    EXPECT_EQ(folder_names(dir_ / "app"), std::vector<std::string>{"brovask-desk"});
    std::lock_guard lock(state_.pending_update.mutex);
    // A failed install also empties the slot, so the next case starts without a release.
    EXPECT_EQ(state_.pending_update.value, nullptr);
  }
}

// Whoever controls the manifest answer can offer any signed package under any
// version: only the version and platform in the signed comment count.
TEST_F(UpdaterTest, OnlyANewerReleaseSignedForThisPlatformIsInstalled) {
  const std::string package = random_bytes(30'000);
  const std::string platform(kUpdatePlatform);
  // Picks a platform that is sure to differ from the running one: linux-x86_64 when that is
  // linux-aarch64, and linux-aarch64 otherwise.
  const std::string other_platform = platform == "linux-aarch64" ? "linux-x86_64" : "linux-aarch64";
  // Begins with the quote that closes the signed comment quoted in front of it in the expected
  // messages.
  const std::string form = R"(" does not read "version:<semantic version> platform:<platform>")";
  struct Case {
    std::string name;
    std::string offered, comment;
    bool kept;  // installed from an earlier check's release, without checking again
    std::string error;
  };
  // Each signature is genuine for its bytes and comment, so only the comment's contents can cause
  // the refusal. Offered as 99.0.0, the old release passes the check, since 99.0.0 is above 0.1.3,
  // and is stopped when the signed 0.1.0 is compared with the offer. In the kept cases offer and
  // comment agree, which leaves only the comparison with the running version.
  const std::vector<Case> cases = {
      {"an old release offered as 99.0.0", "99.0.0", release_comment("0.1.0"), false,
       "update install failed: the package is signed as version 0.1.0, not as the offered 99.0.0"},
      {"another platform's package", "0.2.0", release_comment("0.2.0", other_platform), false,
       "update install failed: the package is signed for " + other_platform + ", not for " + platform},
      {"minisign's own comment", "0.2.0", "timestamp:1700000000\tfile:brovask-desk\thashed", false,
       "update install failed: the package's signed comment \"timestamp:1700000000\tfile:brovask-desk\thashed" + form},
      {"fields in another order", "0.2.0", "platform:" + platform + " version:0.2.0", false,
       "update install failed: the package's signed comment \"platform:" + platform + " version:0.2.0" + form},
      {"a field more", "0.2.0", release_comment("0.2.0") + " channel:beta", false,
       "update install failed: the package's signed comment \"" + release_comment("0.2.0") + " channel:beta" + form},
      {"no semantic version", "0.2.0", "version:latest platform:" + platform, false,
       "update install failed: the package's signed comment \"version:latest platform:" + platform + form},
      {"the running version, kept", "0.1.3", release_comment("0.1.3"), true,
       "update install failed: the package's version 0.1.3 is not newer than the running 0.1.3"},
      {"an older version, kept", "0.1.0", release_comment("0.1.0"), true,
       "update install failed: the package's version 0.1.0 is not newer than the running 0.1.3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_->clear_events();
    const std::string signature = release_keys().sign(package, c.comment);
    server_.add_package("brovask-desk", package);
    if (c.kept) {
      std::lock_guard lock(state_.pending_update.mutex);
      // Put straight into the slot, because a check would not keep a version that is not newer
      // than the running one. The lock ends with this branch, before the install needs the slot.
      state_.pending_update.value = std::make_shared<AvailableUpdate>(
          AvailableUpdate{c.offered, std::nullopt, server_.url("/pkg/brovask-desk"), signature});
    } else {
      server_.set_manifest(manifest_json(c.offered, nullptr, server_.url("/pkg/brovask-desk"), signature));
    }
    // Where nothing was put into the slot it is empty, since the previous case's failed install
    // used its release up. The install then fetches the manifest itself.
    auto installed = install_update_with(state_, setup());
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, c.error);
    // Compared as a boolean so that a failure prints this short message and not the bytes of the
    // package.
    EXPECT_TRUE(read_file(exe_) == "the running program") << "the executable was replaced";
    EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0750));
    EXPECT_EQ(folder_names(dir_ / "app"), std::vector<std::string>{"brovask-desk"});
    // Restores the contents, so that one case that did replace the program does not make the
    // following ones fail too.
    write_file(exe_, "the running program");
  }
}

TEST_F(UpdaterTest, KeptReleaseIsInstalledWithoutCheckingAgain) {
  std::string package = random_bytes(40'000);
  const std::string signature = release_keys().sign(package);
  package[0] ^= 1;  // so that the install stops at the signature check
  offer(package, signature);
  auto first = check_for_update_with(state_, setup());
  ASSERT_TRUE(first);
  ASSERT_EQ(first->text, answer("true", "\"0.2.0\"", "\"Faster start-up\"", "null"));

  // The server now offers nothing newer; the release found stays kept.
  server_.set_manifest(manifest_json("0.1.3", nullptr, server_.url("/pkg/brovask-desk"), signature));
  auto second = check_for_update_with(state_, setup());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->text, answer("false", "null", "null", "null"));

  auto installed = install_update_with(state_, setup());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "update install failed: the package's signature does not match its contents");
  // The two manifest requests belong to the two checks. The install added only the package
  // request, which shows that it used the release from the first check.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{"/latest.json", "/latest.json", "/pkg/brovask-desk"}));

  // The failed install used the kept release up; the next one checks again.
  auto again = install_update_with(state_, setup());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "no update available");
}

TEST_F(UpdaterTest, InstallWithoutAReleaseFailsWithTheReason) {
  const std::string url = server_.url("/latest.json");
  struct Case {
    std::string name;
    std::string manifest;
    int status;
    std::string pubkey;
    std::string error;
  };
  // A blank key is an error for an install, whereas a check reports it as not configured. None of
  // these cases finds a release, so the slot stays empty and each install has to do its own check.
  const std::vector<Case> cases = {
      {"nothing newer", manifest_json("0.1.3", nullptr, url, release_keys().sign("x", release_comment("0.1.3"))).dump(), 200,
       release_keys().pubkey_setting(), "no update available"},
      {"failed check", "", 503, release_keys().pubkey_setting(),
       "the release manifest at " + url + " answered with status 503"},
      {"no key", "", 200, "  ", "updater unavailable: no public key is configured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_manifest_text(c.manifest, c.status);
    UpdaterSetup s = setup();
    s.plugins["updater"]["pubkey"] = c.pubkey;
    auto installed = install_update_with(state_, s);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().message, c.error);
  }
  EXPECT_EQ(read_file(exe_), "the running program");
  EXPECT_TRUE(progress_events().empty());
}

TEST_F(UpdaterTest, SecondInstallWhileOneRunsIsRefused) {
  std::string package = random_bytes(40'000);
  const std::string signature = release_keys().sign(package);
  package[0] ^= 1;
  offer(package, signature, {.content_length = true, .held = true});

  Result<void> first;
  std::thread installing([&] { first = install_update_with(state_, setup()); });
  // From here on the first install is certainly in its download and stays there, so the second
  // call meets a running install without depending on timing.
  server_.wait_for_held_request();
  auto second = install_update_with(state_, setup());
  // Releasing and joining come before the assertions: a failed ASSERT returns from the test, and
  // destroying a thread that is still joinable ends the whole program. The join also makes it
  // correct to read first, which the other thread writes.
  server_.release_packages();
  installing.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "update install already in progress");
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message, "update install failed: the package's signature does not match its contents");

  // Once the first install has ended, installing is possible again.
  auto third = install_update_with(state_, setup());
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().message, "update install failed: the package's signature does not match its contents");
}

TEST_F(UpdaterTest, DownloadFailureIsReportedWithItsStatus) {
  // Nothing was added under this name, so the host answers 404. The signature text is well formed,
  // so the check accepts the release and the failure comes from the download; the body of the 404
  // must not count as progress.
  server_.set_manifest(manifest_json("0.2.0", nullptr, server_.url("/pkg/missing"), release_keys().sign("x")));
  auto installed = install_update_with(state_, setup());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().message, "update install failed: Download request failed with status: 404");
  EXPECT_TRUE(progress_events().empty());
  EXPECT_EQ(folder_names(dir_ / "app"), std::vector<std::string>{"brovask-desk"});
}

// The whole road in a child process, since a successful install replaces the
// process that runs it: the child is a copy of a small program that runs
// install_update; the package is another program, which leaves a marker.
TEST_F(UpdaterTest, UpdateIsInstalledOverTheProgramAndStarted) {
  const std::string new_build = read_file(BROVASK_UPDATER_NEW_BUILD);
  ASSERT_FALSE(new_build.empty());
  for (const bool content_length : {true, false}) {
    SCOPED_TRACE(content_length ? "with Content-Length" : "without Content-Length");
    // Each round starts from the old program again, since the first one leaves the new build at
    // exe_. The marker is removed as well, or the second round could pass on the first round's
    // file.
    fs::remove_all(dir_ / "app");
    fs::create_directories(dir_ / "app");
    fs::copy_file(BROVASK_UPDATER_INSTALL_CHILD, exe_);
    fs::permissions(exe_, fs::perms(0750));
    const fs::path marker = dir_ / "marker";
    fs::remove(marker);
    offer(new_build, release_keys().sign(new_build), {.content_length = content_length});

    const std::vector<std::string> argv = {exe_.string(),
                                           "--manifest",
                                           server_.url("/latest.json"),
                                           "--pubkey",
                                           release_keys().pubkey_setting(),
                                           "--ca",
                                           UpdateStandin::ca_file().string(),
                                           "--version",
                                           "0.1.3",
                                           "--marker",
                                           marker.string()};
    // The new program takes over the same process, so r.out holds the output of both programs and
    // the status is the new one's.
    auto r = test::run_child(argv, {{"HOME", dir_.string()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("new build running\n"), std::string::npos) << r.out;
    // The new program was started with the old one's arguments.
    std::string expected_marker = "new build ran with";
    // Starts at 1 because the marker lists only the arguments, not the program path in argv[0].
    for (std::size_t i = 1; i < argv.size(); ++i) expected_marker += " " + argv[i];
    EXPECT_EQ(read_file(marker), expected_marker + "\n");
    EXPECT_EQ(read_file(exe_), new_build);
    EXPECT_EQ(fs::status(exe_).permissions(), fs::perms(0750));
    EXPECT_EQ(folder_names(dir_ / "app"), std::vector<std::string>{"brovask-desk"});

    std::vector<json> events;
    std::istringstream lines(r.out);
    // The child prints each event as a line with this prefix followed by its JSON payload. Other
    // lines, such as "new build running", are skipped.
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("event updater://progress "))
        events.push_back(json::parse(line.substr(std::string_view("event updater://progress ").size())));
    expect_running_totals(events, new_build.size(), content_length);
  }
}

}  // namespace
}  // namespace brovask
