/*
 * Checks how read_app_config turns environment variables and folder searches into settings. The
 * environment, the working folder and the executable's path are injected through ConfigSources, so
 * the tests leave the process's own environment alone. Folder tests build a temporary tree, place
 * marker folders in it and compare the folder found with the expected one. They cover the order of
 * the search, overrides, and folders that other accounts own or can write to.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>

#include <fstream>
#include <map>

namespace brovask {
namespace {

namespace fs = std::filesystem;

using Env = std::map<std::string, std::string>;

// The smallest environment that read_app_config accepts. Tests start from a copy of it and add or
// remove single variables, so a failure can be traced to that change.
const Env kRequired = {{"NATS_URL", "tls://127.0.0.1:4222"},
                       {"NATS_USER", "desk"},
                       {"NATS_PASSWORD", "secret"},
                       {"NATS_CA_FILE", "certs/ca.pem"}};

// A folder tree made for one test, removed after it.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the six X characters in the buffer it is given, so the pattern has to be a
    // writable string and not a literal.
    std::string pattern = (fs::temp_directory_path() / "brovask-config-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    // Resolves links in the path of the temporary folder, so that expected paths built on root()
    // are in canonical form.
    root_ = fs::canonical(root_);
  }
  ~TempTree() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  // Creates missing parents too and accepts a folder that already exists, so tests can plant
  // overlapping paths in any order.
  fs::path dir(const fs::path& rel) const {
    fs::create_directories(root_ / rel);
    return root_ / rel;
  }
  void file(const fs::path& rel) const {
    // The parents come first, because opening an output stream does not create folders.
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << "x";
  }

 private:
  fs::path root_;
};

// The lambdas hold copies, so the result stays valid when env is a temporary. Leaving out cwd or
// exe stands for a process where that path is not known.
ConfigSources sources(const Env& env, std::optional<fs::path> cwd = std::nullopt,
                      std::optional<fs::path> exe = std::nullopt) {
  return ConfigSources{
      .getenv = [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        // An absent name gives nullopt and an empty value gives an empty string. The tests depend
        // on this difference.
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      .working_dir = [cwd] { return cwd; },
      .executable = [exe] { return exe; },
  };
}

// Takes the map by value, so kRequired stays unchanged. A name that is already there is
// overwritten.
Env with(Env env, std::initializer_list<std::pair<const std::string, std::string>> changes) {
  for (const auto& [k, v] : changes) env[k] = v;
  return env;
}

Env without(Env env, std::initializer_list<std::string> names) {
  for (const auto& n : names) env.erase(n);
  return env;
}

TEST(AppConfig, FirstMissingRequiredVariableIsReported) {
  // The byte 0xff does not occur in UTF-8, so this value is set but cannot be read as text, and it
  // has to be reported like a missing one.
  const std::string bad_utf8 = "tls://\xff\xfe";
  struct Case {
    const char* what;
    Env env;
    const char* missing;
  } cases[] = {
      {"all unset", {}, "NATS_URL"},
      {"url and user unset", without(kRequired, {"NATS_URL", "NATS_USER"}), "NATS_URL"},
      {"user unset", without(kRequired, {"NATS_USER"}), "NATS_USER"},
      {"password unset", without(kRequired, {"NATS_PASSWORD"}), "NATS_PASSWORD"},
      {"ca file unset", without(kRequired, {"NATS_CA_FILE"}), "NATS_CA_FILE"},
      {"url not UTF-8", with(kRequired, {{"NATS_URL", bad_utf8}}), "NATS_URL"},
  };
  for (const Case& c : cases) {
    auto r = read_app_config(sources(c.env));
    ASSERT_FALSE(r) << c.what;
    // With both NATS_URL and NATS_USER unset the report names NATS_URL, so the order of the checks
    // is part of what is tested.
    EXPECT_EQ(r.error().name, c.missing) << c.what;
  }
  EXPECT_EQ(MissingEnvVar{"NATS_USER"}.text(),
            "missing env var NATS_USER: run `set -a; source .env; set +a` before launching the desktop app");
}

TEST(AppConfig, ValuesAreKeptAsSetAndDefaultsFillTheRest) {
  // With neither a working folder nor an executable, the searches have no place to start, and this
  // part depends on variables alone.
  auto defaults = read_app_config(sources(kRequired));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->nats_url, "tls://127.0.0.1:4222");
  EXPECT_EQ(defaults->nats_user, "desk");
  EXPECT_EQ(defaults->nats_password, "secret");
  EXPECT_EQ(defaults->nats_ca_file, "certs/ca.pem");
  EXPECT_EQ(defaults->bus_config_path, "config/events.json");
  EXPECT_EQ(defaults->auth_base_url, "http://127.0.0.1:8081/api/auth");
  EXPECT_FALSE(defaults->sqlite_path);

  auto set = read_app_config(sources(with(kRequired, {{"NATS_PASSWORD", ""},
                                                      {"BUS_CONFIG", ""},
                                                      {"AUTH_BASE_URL", " http://auth.local/api/ "},
                                                      {"SQLITE_PATH", ""}})));
  ASSERT_TRUE(set);
  // Empty is a value: an empty password satisfies the required variable, and an empty BUS_CONFIG
  // does not fall back to the default.
  EXPECT_EQ(set->nats_password, "");
  EXPECT_EQ(set->bus_config_path, "");
  // The spaces and the final slash survive, so the reader does not trim or normalize.
  EXPECT_EQ(set->auth_base_url, " http://auth.local/api/ ");
  // A path that is set but empty differs from the unset one above, which leaves the optional
  // empty.
  ASSERT_TRUE(set->sqlite_path);
  EXPECT_EQ(*set->sqlite_path, "");

  // An optional variable that is not UTF-8 counts as unset.
  auto odd = read_app_config(sources(with(kRequired, {{"BUS_CONFIG", "\xc3("}, {"SQLITE_PATH", "\xed\xa0\x80"}})));
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->bus_config_path, "config/events.json");
  EXPECT_FALSE(odd->sqlite_path);
}

// Relative to whichever folder the upward search is looking at. The spaces are part of the folder
// name.
constexpr const char* kHendrak = "full-data/final product companies/Hendrak-Real-Data";
constexpr const char* kZelt = "full-data/final product companies/Zelt-Real-Data";

TEST(ImageFolders, PartnerFoldersAreFoundUpwardFromTheWorkingFolder) {
  TempTree t;
  t.dir(fs::path(kHendrak) / "product-images");
  t.dir("other/full-data/final product companies/Hendrak-Real-Data");  // no marker: does not qualify
  t.file(fs::path("other/a") / kZelt / "zelt-images");                  // marker is a file: does not qualify
  const fs::path cwd = t.dir("other/a/b");

  auto c = read_app_config(sources(kRequired, cwd));
  ASSERT_TRUE(c);
  // The search climbs from other/a/b through other/a and other to the root. In other the partner
  // folder exists without its product-images marker, so it is passed over. The result is the
  // partner folder itself, not the marker inside it.
  EXPECT_EQ(c->hendrak_images_dir, t.root() / kHendrak);
  EXPECT_FALSE(c->zelt_images_dir);

  EXPECT_EQ(find_partner_images_dir(t.root() / "other", kHendrak, "product-images"), t.root() / kHendrak);
  // A start folder that does not exist gives no result instead of an error.
  EXPECT_FALSE(find_partner_images_dir("/nonexistent/deeper", kHendrak, "product-images"));
}

// Both folders are planted where a search from the root would find them, and the "unset" case
// proves it. The other cases therefore show that an override stops the search, even when it names
// a missing folder, a relative path or nothing at all.
TEST(ImageFolders, OverridesAreStoredAsSetWithoutSearching) {
  TempTree t;
  t.dir(fs::path(kZelt) / "zelt-images");
  t.dir("seed-data/vimest-scraper/data/images");
  struct Case {
    const char* what;
    Env env;
    std::optional<fs::path> zelt, dataset;
  } cases[] = {
      {"missing folders", with(kRequired, {{"BROVASK_ZELT_IMAGES_ROOT", "/no/such/zelt"}, {"BROVASK_IMAGES_ROOT", "rel/images"}}),
       fs::path("/no/such/zelt"), fs::path("rel/images")},
      {"empty texts", with(kRequired, {{"BROVASK_ZELT_IMAGES_ROOT", ""}, {"BROVASK_IMAGES_ROOT", ""}}), fs::path(),
       fs::path()},
      {"unset", kRequired, t.root() / kZelt, t.root()},
  };
  for (const Case& c : cases) {
    auto r = read_app_config(sources(c.env, t.root()));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->zelt_images_dir, c.zelt) << c.what;
    EXPECT_EQ(r->dataset_images_dir, c.dataset) << c.what;
  }
}

TEST(ImageFolders, DatasetFolderFromWorkingFolderThenExecutable) {
  TempTree t;
  const fs::path app = t.dir("app/bin");
  t.dir("app/bin/seed-data/vimest-scraper/data/images");
  t.dir("work/vimest-scraper/data/images");  // short marker, no seed-data: qualifies
  const fs::path deep = t.dir("work/x/y");
  // Has no marker in itself or above it within the tree. The one under app/bin is no ancestor, so
  // a search from here has to go on to the executable.
  const fs::path lonely = t.dir("lonely");

  struct Case {
    // In the first case both places would match: the climb from work/x/y reaches work, and app/bin
    // has a marker too. The result shows that the working folder is tried first.
    const char* what;
    std::optional<fs::path> cwd;
    std::optional<fs::path> expected;
  } cases[] = {
      {"working folder wins", deep, t.root() / "work"},
      {"beside the executable", lonely, app},
      {"no working folder", std::nullopt, app},
  };
  for (const Case& c : cases) {
    // The executable file is not created, since its path serves just to name the folder beside it.
    auto r = read_app_config(sources(kRequired, c.cwd, app / "brovask-desk"));
    ASSERT_TRUE(r) << c.what;
    EXPECT_EQ(r->dataset_images_dir, c.expected) << c.what;
  }

  // Partner folders are never searched from the executable's folder.
  t.dir(fs::path("app/bin") / kHendrak / "product-images");
  auto r = read_app_config(sources(kRequired, lonely, app / "brovask-desk"));
  ASSERT_TRUE(r);
  // The partner folder now lies beside the executable, and the working folder leads to none, so an
  // empty result shows that the fallback applies to the dataset alone.
  EXPECT_FALSE(r->hendrak_images_dir);

  // The nearer of the two markers wins; both are tried at each level.
  t.dir("work/x/seed-data/vimest-scraper/data/images");
  // work/x now has the long marker and work the short one. Climbing once per marker, the short one
  // first, would stop at work; trying both at each level stops at work/x.
  EXPECT_EQ(find_seed_images_dir(deep), t.root() / "work/x");
}

// A searched folder counts only when every folder from it down to its marker
// is the operator's (or root's) and closed to others' writing; the walk
// passes over the rest to the next folder up.
TEST(ImageFolders, FoldersOthersCanChangeArePassedOver) {
  // Bits, so that one case can name several searches. Spoiling full-data hits both partner
  // searches but not the dataset's, which runs through seed-data.
  enum Found : unsigned { kHendrakFound = 1, kZeltFound = 2, kDatasetFound = 4 };
  enum class Spoil { OthersWrite, OtherOwner, OtherOwnersLink };
  struct Case {
    // An empty text spoils the nearer folder itself, which lies on the path of all three searches.
    const char* at;  // below the nearer folder
    Spoil spoil;
    unsigned passed_over;
  } cases[] = {
      {"", Spoil::OthersWrite, kHendrakFound | kZeltFound | kDatasetFound},
      {"full-data", Spoil::OthersWrite, kHendrakFound | kZeltFound},
      {"full-data/final product companies/Hendrak-Real-Data/product-images", Spoil::OthersWrite, kHendrakFound},
      {"full-data/final product companies/Zelt-Real-Data", Spoil::OthersWrite, kZeltFound},
      {"seed-data/vimest-scraper/data/images", Spoil::OthersWrite, kDatasetFound},
      {"", Spoil::OtherOwner, kHendrakFound | kZeltFound | kDatasetFound},
      {"full-data/final product companies", Spoil::OtherOwner, kHendrakFound | kZeltFound},
      {"seed-data/vimest-scraper", Spoil::OtherOwner, kDatasetFound},
      {"seed-data", Spoil::OtherOwnersLink, kDatasetFound},
  };
  const bool root = ::geteuid() == 0;
  if (!root) std::cout << "[  SKIPPED ] folders of another account: giving a folder away needs root\n";
  for (const Case& c : cases) {
    // Changing an owner needs root, so without it just the cases on write permission run, and the
    // message above says that the others were left out.
    if (c.spoil != Spoil::OthersWrite && !root) continue;
    SCOPED_TRACE(std::string(c.at) + " spoiled " + std::to_string(static_cast<int>(c.spoil)));
    TempTree t;
    // Two complete trees, one at the root and one in near. A search that passes over the nearer
    // tree has the outer one to find, so the result tells which was used.
    for (const char* base : {".", "near"}) {
      t.dir(fs::path(base) / kHendrak / "product-images");
      t.dir(fs::path(base) / kZelt / "zelt-images");
      t.dir(fs::path(base) / "seed-data/vimest-scraper/data/images");
    }
    const fs::path near = t.root() / "near";
    const fs::path spoiled = near / c.at;
    switch (c.spoil) {
      case Spoil::OthersWrite:
        // Adds the one bit and keeps the rest, so nothing but writing by others changes.
        fs::permissions(spoiled, fs::perms::others_write, fs::perm_options::add);
        break;
      case Spoil::OtherOwner:
        // The test runs as root here, so any other user id makes the folder neither the operator's
        // nor root's.
        ASSERT_EQ(::chown(spoiled.c_str(), 4242, 4242), 0);
        break;
      case Spoil::OtherOwnersLink:
        // The real folder moves aside and keeps its owner, and a link takes its place. lchown then
        // changes the link itself, where chown would follow it to the target, so the link's owner
        // alone has to disqualify the path.
        fs::rename(spoiled, near / "moved");
        fs::create_directory_symlink(near / "moved", spoiled);
        ASSERT_EQ(::lchown(spoiled.c_str(), 4242, 4242), 0);
        break;
    }
    auto r = read_app_config(sources(kRequired, t.dir("near/work")));
    ASSERT_TRUE(r);
    // Picks the outer tree for a search whose bit is set and the nearer one otherwise. With the
    // product-images folder spoiled, the first partner is expected below the root and the second
    // still below near.
    auto expected = [&](unsigned which, const fs::path& below) {
      return (c.passed_over & which ? t.root() : near) / below;
    };
    EXPECT_EQ(r->hendrak_images_dir, expected(kHendrakFound, kHendrak));
    EXPECT_EQ(r->zelt_images_dir, expected(kZeltFound, kZelt));
    // The dataset setting is the folder that holds seed-data, so nothing is appended here.
    EXPECT_EQ(r->dataset_images_dir, c.passed_over & kDatasetFound ? t.root() : near);
  }
}

// An override set to an empty text is stored as an empty path, and usable_folder treats that like
// no setting. Other paths pass through unchanged: imgs is relative and is not resolved.
TEST(ImageFolders, EmptyPathIsNoFolder) {
  EXPECT_EQ(usable_folder(std::nullopt), std::nullopt);
  EXPECT_EQ(usable_folder(fs::path()), std::nullopt);
  EXPECT_EQ(usable_folder(fs::path("imgs")), fs::path("imgs"));
}

}  // namespace
}  // namespace brovask
