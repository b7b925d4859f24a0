// The console page in the real program: facts published on the bus reach the
// live feed as text, credentials stay hidden in the detail dialog and the
// export, the export lands in the download folder, and the command queue
// follows a command through a stopped bus, its restart and the service's
// answer.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "signed_in_suite.h"

namespace brovask::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// The whole text of a file that a download has finished writing (it ends
// with a line feed); empty when none arrived in time.
std::string finished_text(const fs::path& file) {
  // Waits up to 20 seconds, 400 rounds of 50 ms. A file that is still growing is read again from
  // the start in the next round.
  for (int i = 0; i < 400; ++i) {
    if (fs::is_regular_file(file)) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      // The closing line feed is the only sign of completion, so callers must offer text that ends
      // with one. A partial write that happens to stop at a line feed would be taken as whole.
      if (!text.str().empty() && text.str().back() == '\n') return text.str();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

// An account created with a password and a PIN.
Fact account_fact(const std::string& email, const std::string& username) {
  return Fact{"iam.account.create", 2,
              {{"actorUserId", PageHarness::admin_user().userId},
               {"actorEmail", "ana@brovask.bg"},
               {"email", email},
               {"password", "tainaparola-42"},
               {"name", "Петър Иванов"},
               {"role", "operator"},
               {"pin", "9876"},
               {"username", username}}};
}

// The files of a folder whose names start with `prefix`.
std::vector<fs::path> files_of(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> found;
  // With an error code, a folder that does not exist yet gives an empty result instead of an
  // exception, which lets callers poll before the first download.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

class ConsolePage : public SignedInSuite<ConsolePage> {
 protected:
  static bool holds(const std::string& condition) { return page().window().wait_until(condition); }
  // A dumped JSON string is also a valid script literal, with quotes and backslashes escaped, so
  // any text can be placed in a script this way.
  static std::string js(const std::string& text) { return json(text).dump(); }

  // The first feed row whose type is `type` (newest first), as a script expression.
  static std::string row_of(const std::string& type) {
    // Rows without a type element are skipped by the optional chaining. The expression gives
    // undefined when no row matches, so it can serve as a condition by itself.
    return "[...document.querySelectorAll('#feed-list .feed-item')].find((r) => "
           "r.querySelector('.feed-type')?.textContent === " + js(type) + ")";
  }

  // The outbox entry of the newest command on `topic`, or null.
  static json newest_command(const std::string& topic) {
    // Stays null when no entry has the topic. Creation times are compared as text, and on a tie
    // the entry listed first is kept.
    json newest;
    for (const auto& entry : page().invoke("commands_list"))
      if (entry.value("topic", "") == topic && (newest.is_null() || entry["createdAt"] > newest["createdAt"]))
        newest = entry;
    return newest;
  }
  // Offers `text` for download under `name`, as a page script does.
  static void offer(const std::string& name, const std::string& text) {
    // The text becomes a blob behind a temporary link, and clicking the link starts an ordinary
    // download under the given name. Returning null gives the evaluation a plain result.
    page().window().eval("((name, text) => { const a = document.createElement('a'); "
                         "a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'})); a.download = name; "
                         "document.body.append(a); a.click(); a.remove(); return null; })(" +
                         js(name) + ", " + js(text) + ")");
  }
  static void set_filter(const std::string& text) {
    // Assigning the value fires no event, so input is dispatched to make the feed apply the
    // filter.
    page().window().eval("((input) => { input.value = " + js(text) +
                         "; input.dispatchEvent(new Event('input')); return null; })"
                         "(document.getElementById('feed-search'))");
  }

  static bool command_reaches(const std::string& id, const std::string& state) {
    // Polls for up to 30 seconds. The state must be seen in one of the polls: one that the command
    // passes through between two of them is missed, so callers should wait for states that last.
    for (int i = 0; i < 600; ++i) {
      for (const auto& entry : page().invoke("commands_list"))
        if (entry.value("id", "") == id && entry.value("state", "") == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
};

TEST_F(ConsolePage, APublishedFactAppearsInTheFeed) {
  const std::uint64_t seq = page().publish(Fact{"warehouse.category.created", 1,
      {{"categoryId", "6a1f0c2e-4a55-4c1e-9d0a-5f2e7a9c0101"}, {"name", "Табуретки"}}});
  // The row is tested first so that the && stops before querySelector while the fact has not
  // arrived. The sequence is shown with a hash sign, so 12 reads "#12".
  const std::string row = row_of("warehouse.category.created") + " && " + row_of("warehouse.category.created") +
                          ".querySelector('.feed-seq').textContent === " + js("#" + std::to_string(seq));
  ASSERT_TRUE(holds(row)) << page().window().eval("document.getElementById('feed-list').textContent").dump();
  EXPECT_EQ(page().window().eval(row_of("warehouse.category.created") + ".querySelector('.feed-ver').textContent"), "v1");
}

TEST_F(ConsolePage, MarkupInASourceShowsAsText) {
  // If this were inserted as markup, the broken image would run its handler and change the title.
  // Both traces are checked below: the element and the title.
  const std::string source = "<img src=x id=injected onerror=\"document.title='owned'\">";
  Fact fact{"warehouse.category.created", 1,
            {{"categoryId", "6a1f0c2e-4a55-4c1e-9d0a-5f2e7a9c0102"}, {"name", "Пейки"}}};
  fact.source = source;
  page().publish(fact);
  // The meta line holds more than the source, so only its start is compared. Waiting for it also
  // ensures the row is drawn before the absence of the image is checked.
  ASSERT_TRUE(holds("[...document.querySelectorAll('#feed-list .feed-meta')].some((m) => m.textContent.startsWith(" +
                    js(source) + "))"));
  EXPECT_EQ(page().window().eval("document.querySelectorAll('#feed-list img, #injected').length"), 0);
  EXPECT_NE(page().window().eval("document.title"), "owned");
}

TEST_F(ConsolePage, CredentialsOfAnAccountFactAreHiddenInTheDetail) {
  page().publish(account_fact("petar@brovask.bg", "petar"));
  ASSERT_TRUE(holds(row_of("iam.account.create")));
  // The comma makes the expression yield null instead of the undefined that click returns.
  page().window().eval("(" + row_of("iam.account.create") + ").click(), null");
  ASSERT_TRUE(holds("document.getElementById('feed-event-dialog').open"));
  const json detail = json::parse(page().window().eval("document.getElementById('feed-event-json').textContent")
                                      .get<std::string>());
  // Only the secret values are masked; the keys remain, and the username and email next to them
  // stay readable.
  EXPECT_EQ(detail["data"]["password"], "***");
  EXPECT_EQ(detail["data"]["pin"], "***");
  EXPECT_EQ(detail["data"]["username"], "petar");
  EXPECT_EQ(detail["data"]["email"], "petar@brovask.bg");
  // Closed again so that the dialog does not cover the page for a later test.
  page().window().eval("document.getElementById('feed-event-close').click(), null");
}

TEST_F(ConsolePage, TheExportLandsInTheDownloadFolderWithCredentialsHidden) {
  page().publish(account_fact("export-check@brovask.bg", "maria"));
  ASSERT_TRUE(holds("document.getElementById('feed-list').textContent.includes('iam.account.create')"));
  // The address occurs in this fact alone, so the filter narrows the feed to one row and the
  // export can be checked for an exact count. The counter shows matches before the slash and has
  // to start with 1.
  set_filter("export-check@brovask.bg");
  ASSERT_TRUE(holds("document.getElementById('feed-count').textContent.startsWith('1/')"))
      << page().window().eval("document.getElementById('feed-count').textContent").dump();
  const fs::path downloads = page().dir() / "home" / "Downloads";
  page().window().eval("document.getElementById('feed-export').click(), null");
  std::vector<fs::path> exported;
  // The file name has a variable part, so the folder is polled for the prefix. Finding the name is
  // not enough, as the file may still be in the middle of being written; finished_text waits for
  // its end.
  for (int i = 0; i < 400 && exported.empty(); ++i) {
    exported = files_of(downloads, "event-feed-");
    if (exported.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(exported.size(), 1u) << page().window().log();
  EXPECT_TRUE(exported[0].filename().string().ends_with(".jsonl"));
  const std::string text = finished_text(exported[0]);
  ASSERT_FALSE(text.empty());
  // One line feed means one event: the export follows the filter and leaves out the other facts in
  // the feed.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const json envelope = json::parse(text);
  EXPECT_EQ(envelope["type"], "iam.account.create");
  EXPECT_EQ(envelope["data"]["email"], "export-check@brovask.bg");
  EXPECT_EQ(envelope["data"]["password"], "***");
  EXPECT_EQ(envelope["data"]["pin"], "***");
  // The filter is cleared so that later tests see their own rows in the feed.
  set_filter("");
}

TEST_F(ConsolePage, DownloadsNeverReplaceAFileNorLeaveTheirFolder) {
  const fs::path downloads = page().dir() / "home" / "Downloads";
  struct Case {
    const char* offered;
    fs::path lands;  // relative to the test's folder
  };
  // The order matters: the second notes.txt becomes notes-1.txt only because the first is already
  // there. For "../x.jsonl" the folder part is dropped and just the last name is used.
  const Case cases[] = {
      {"notes.txt", "home/Downloads/notes.txt"},
      {"notes.txt", "home/Downloads/notes-1.txt"},
      {"../x.jsonl", "home/Downloads/x.jsonl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offered);
    offer(c.offered, std::string("from ") + c.offered + "\n");
    EXPECT_EQ(finished_text(page().dir() / c.lands), std::string("from ") + c.offered + "\n") << page().window().log();
  }
  // This is where the offered path would have led had its parent step been followed from the
  // download folder.
  EXPECT_FALSE(fs::exists(page().dir() / "home" / "x.jsonl"));

  // The desktop's own list names another folder: the next download goes there.
  fs::create_directories(page().dir() / "config");
  // The stream is a temporary, so it is closed at the end of the statement and the setting is on
  // disk before the next download is offered.
  std::ofstream(page().dir() / "config" / "user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << (page().dir() / "Изтегляния").string() << "\"\n";
  offer("named.txt", "named\n");
  EXPECT_EQ(finished_text(page().dir() / "Изтегляния" / "named.txt"), "named\n") << page().window().log();
  // Removed so that later downloads use the default folder again.
  fs::remove(page().dir() / "config" / "user-dirs.dirs");
}

TEST_F(ConsolePage, TheQueueFollowsACommandThroughAStoppedBus) {
  const std::string user = PageHarness::admin_user().userId;
  page().bus().stop();
  // The page has to notice the loss first; a command given while the connection still counts as
  // live might not be queued.
  ASSERT_TRUE(holds("document.getElementById('conn-badge').dataset.state !== 'connected'"));
  const json receipt = page().invoke("account_set_role", {{"userId", user}, {"role", "manager"}});
  ASSERT_FALSE(receipt.contains("error")) << receipt.dump();
  // The outbox entry supplies both the id to follow and the correlation id that the service's
  // answer must carry.
  const json queued = newest_command("iam.account.role");
  ASSERT_EQ(queued.value("state", ""), "queued") << queued.dump();
  EXPECT_TRUE(holds("document.getElementById('queue-badge').textContent === '1 на опашка офлайн'"))
      << page().window().eval("document.getElementById('queue-badge').textContent").dump();
  EXPECT_EQ(page().window().eval("document.getElementById('queue-badge').dataset.state"), "pending");

  page().bus().start();
  // The queued command is sent after the restart without another request. The answer is published
  // only once it counts as sent, in the order a real service would follow.
  ASSERT_TRUE(command_reaches(queued["id"], "sent"));
  // The correlation id passed here links the fact to the command, which then moves from sent to
  // applied and leaves the queue badge idle.
  page().publish(Fact{"iam.user.role.changed", 1, {{"userId", user}, {"email", "ana@brovask.bg"}, {"role", "manager"}}},
                 queued["correlationId"]);
  const std::string cell = "document.querySelector('#commands-body .command-state[data-state=\"applied\"]')";
  EXPECT_TRUE(holds(cell + "?.textContent === 'приложени'"));
  EXPECT_TRUE(holds("document.getElementById('queue-badge').dataset.state === 'idle'"));

  // This time the bus is running, so the same kind of command can reach sent without a stop in
  // between.
  const json second = page().invoke("account_set_role", {{"userId", user}, {"role", "admin"}});
  ASSERT_FALSE(second.contains("error")) << second.dump();
  const json sent = newest_command("iam.account.role");
  ASSERT_TRUE(command_reaches(sent["id"], "sent"));
  // The rejection concerns a category, not a role, yet it still settles the role command: the
  // correlation id decides the match. The toast names the command's own topic and takes the reason
  // from the fact.
  page().publish(Fact{"warehouse.category.rejected", 1,
                      {{"categoryId", "6a1f0c2e-4a55-4c1e-9d0a-5f2e7a9c0103"},
                       {"name", "Роля"},
                       {"reason", "няма такава роля"}}},
                 sent["correlationId"]);
  EXPECT_TRUE(holds("!document.getElementById('command-toast').hidden && "
                    "document.getElementById('command-toast').textContent === "
                    "'iam.account.role беше отхвърлена: няма такава роля'"))
      << page().window().eval("document.getElementById('command-toast').textContent").dump();
  // Only the rejected command counts as needing attention; the applied one before it does not add
  // to the number.
  EXPECT_TRUE(holds("document.getElementById('queue-badge').textContent === '1 искат внимание'"))
      << page().window().eval("document.getElementById('queue-badge').textContent").dump();
}

}  // namespace
}  // namespace brovask::test
