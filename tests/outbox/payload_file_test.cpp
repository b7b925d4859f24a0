// Large payloads in files of their own: where they stand, when they go, the
// sweep, and crashes between the steps (child processes killed on real files).
#include "outbox/payload_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "caches/cache_file.h"
#include "config/topology.h"
#include "outbox/outbox_store.h"
#include "outbox/publish.h"
#include "outbox_fixture.h"

namespace brovask {
namespace {

namespace fs = std::filesystem;
using test::OutboxFixture;

// The tests store, send, park, discard and sweep outbox messages on a fresh fixture, then compare
// the row, the payload table and the folder on disk after each step. The crash tests add a forked
// process with its own connection to the same cache. It reports lines through one pipe and can be
// held back by a byte on another, so the parent chooses the step at which SIGKILL falls. The
// parent then inspects what is left through the fixture's connection, before or after a sweep.
const std::string kLarge = std::string(kPayloadFileMinBytes, 'L');

// A missing or unreadable file reads as an empty string, so comparing the result with a payload
// also fails when the file is absent.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

fs::path folder_of(OutboxFixture& f) { return f.dir() / "desk-cache.sqlite3-payloads"; }

// Sorted, because a directory is iterated in no fixed order and the callers compare whole lists.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error code makes a folder that does not exist an empty list instead of an exception; small
  // payloads may never create it.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Where the fixture's cache keeps the payload file of a message id.
fs::path file_of(OutboxFixture& f, std::string_view msg_id) { return payload_file_for(f.db(), msg_id)->path(); }

// A failed ASSERT here leaves only this helper, and the calling test runs on. Inserting a known id
// must also count as success, since one test calls this twice with the same id.
void insert_queued(OutboxFixture& f, const std::string& id, const std::string& payload) {
  auto r = outbox_insert(f.db(), id, "cmd.price.set", payload, {}, kOutboxQueued, "warehouse.price.set", "c-" + id);
  ASSERT_TRUE(r) << r.error().text();
}

// Walks one payload through its whole life for each storage place: insert, batch read, load, sent
// mark. The reading calls must give the same bytes back wherever they stood.
TEST(PayloadFile, APayloadStandsInItsRowBesideItOrInAFileByItsSize) {
  enum class Where { Row, Table, File };
  struct Case {
    std::size_t size;
    Where where;
  };
  // The sizes sit on both sides of each border: 2048 bytes still fit the row and 2049 go to the
  // table, while one byte below kPayloadFileMinBytes stays in the table and the constant itself is
  // the first size in a file.
  for (const Case& c : {Case{2048, Where::Row}, Case{2049, Where::Table}, Case{kPayloadFileMinBytes - 1, Where::Table},
                        Case{kPayloadFileMinBytes, Where::File}, Case{12'000'000, Where::File}}) {
    // A fixture per case leaves a single row in the outbox, which is why the SELECTs below need no
    // WHERE.
    OutboxFixture f;
    const std::string payload(c.size, 'p');
    insert_queued(f, "m-1", payload);
    SCOPED_TRACE(c.size);
    auto in_row = f.db().prepare("SELECT length(payload) FROM outbox");
    ASSERT_TRUE(in_row && *in_row->step());
    EXPECT_EQ(in_row->column_integer(0), c.where == Where::Row ? static_cast<std::int64_t>(c.size) : 0);
    EXPECT_EQ(f.payload_rows("m-1"), c.where == Where::Table ? 1 : 0);
    const bool in_file = c.where == Where::File;
    // The whole folder is compared, so a leftover beside the payload file would fail as well.
    EXPECT_EQ(files_in(folder_of(f)), in_file ? std::vector<std::string>{file_of(f, "m-1").filename().string()}
                                              : std::vector<std::string>{});
    if (in_file) {
      EXPECT_EQ(read_file(file_of(f, "m-1")), payload);
    }
    EXPECT_EQ(f.row("m-1")->payload, payload);
    auto batch = outbox_queued_batch(f.db());
    ASSERT_TRUE(batch && batch->size() == 1u);
    QueuedMessage m = std::move(batch->front());
    // The batch hands over a file-backed message with an empty payload, and outbox_load_payload
    // fills it in. For the smaller sizes the payload is there already and must survive that call
    // unchanged.
    EXPECT_EQ(m.payload.empty(), in_file);
    auto loaded = outbox_load_payload(f.db(), m);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(m.payload, payload);
    EXPECT_FALSE(m.defect);
    // Sent, the row keeps none of it.
    ASSERT_TRUE(outbox_mark_sent(f.db(), "m-1"));
    auto after = f.db().prepare("SELECT length(payload) FROM outbox");
    ASSERT_TRUE(after && *after->step());
    EXPECT_EQ(after->column_integer(0), 0);
    EXPECT_EQ(f.payload_rows("m-1"), 0);
    EXPECT_TRUE(files_in(folder_of(f)).empty());
  }
}

// A parked row can be queued again and sent, so its payload must outlive the parking; sent and
// discarded rows have no more use for theirs.
TEST(PayloadFile, TheFileStaysWhileItsRowIsPendingAndGoesWithTheSentMarkOrADiscard) {
  enum class Op { MarkSent, Discard, Park, ParkThenRequeue };
  struct Case {
    Op op;
    bool file_stays;
  };
  for (const Case& c : {Case{Op::MarkSent, false}, Case{Op::Discard, false}, Case{Op::Park, true},
                        Case{Op::ParkThenRequeue, true}}) {
    OutboxFixture f;
    insert_queued(f, "m-1", kLarge);
    // The dereferenced calls assert the value they return and not merely that no error came back.
    switch (c.op) {
      case Op::MarkSent: ASSERT_TRUE(outbox_mark_sent(f.db(), "m-1")); break;
      case Op::Discard: ASSERT_TRUE(*outbox_discard(f.db(), "m-1")); break;
      case Op::Park: ASSERT_TRUE(*outbox_park(f.db(), "m-1", "why")); break;
      case Op::ParkThenRequeue:
        ASSERT_TRUE(*outbox_park(f.db(), "m-1", "why"));
        ASSERT_TRUE(*outbox_requeue_failed(f.db(), "m-1"));
        break;
    }
    SCOPED_TRACE(static_cast<int>(c.op));
    // The path follows from the message id alone, so it can still be asked for after a discard.
    EXPECT_EQ(fs::exists(file_of(f, "m-1")), c.file_stays);
    if (c.file_stays) {
      EXPECT_EQ(f.row("m-1")->payload, kLarge);
    }
  }
}

TEST(PayloadFile, AKnownMessageIdKeepsItsRowAndItsFile) {
  OutboxFixture f;
  insert_queued(f, "m-1", kLarge);
  // The repeated insert succeeds but must not overwrite: the file still holds the 'L' bytes, not
  // the 'X' bytes.
  insert_queued(f, "m-1", std::string(kPayloadFileMinBytes, 'X'));
  EXPECT_EQ(read_file(file_of(f, "m-1")), kLarge);
  // A row stored without its payload does not take one from a later call.
  ASSERT_TRUE(outbox_insert(f.db(), "m-2", "cmd.a", "{}", {}, kOutboxSent, "t", std::nullopt));
  insert_queued(f, "m-2", kLarge);
  EXPECT_FALSE(fs::exists(file_of(f, "m-2")));
  EXPECT_EQ(f.row("m-2")->state, "sent");
}

// The three rows are read into one batch while their files are intact, and the files are disturbed
// afterwards. Loading must tell apart a file that is missing, a row that is no longer to be sent
// and a file that cannot be read.
TEST(PayloadFile, ABatchRowWhoseFileIsGoneOrUnreadable) {
  OutboxFixture f;
  insert_queued(f, "gone", kLarge);
  insert_queued(f, "sent", kLarge);
  insert_queued(f, "folder", kLarge);
  auto batch = outbox_queued_batch(f.db());
  ASSERT_TRUE(batch && batch->size() == 3u);
  fs::remove(file_of(f, "gone"));
  // Sent by another thread after the batch was read: its file went with the mark.
  ASSERT_TRUE(outbox_mark_sent(f.db(), "sent"));
  fs::remove(file_of(f, "folder"));
  // A directory under the file's name exists but cannot be read as a file, which forces a read
  // error whatever user runs the test.
  fs::create_directory(file_of(f, "folder"));

  for (QueuedMessage& m : *batch) {
    auto loaded = outbox_load_payload(f.db(), m);
    // None of the three cases is an error of the call itself; what is wrong with one message
    // travels in that message, so the rest of the batch can go on.
    ASSERT_TRUE(loaded) << loaded.error().text();
    SCOPED_TRACE(m.msg_id);
    if (m.msg_id == "gone") {
      // Still queued and nothing to read: the drain parks it as a row without data.
      EXPECT_TRUE(*loaded);
      EXPECT_TRUE(m.payload.empty());
      EXPECT_FALSE(m.defect);
    } else if (m.msg_id == "sent") {
      // False tells the caller to skip the message, because its row is no longer queued.
      EXPECT_FALSE(*loaded);
    } else {
      EXPECT_TRUE(*loaded);
      ASSERT_TRUE(m.defect);
      EXPECT_TRUE(m.defect->starts_with("cache error: cannot read the payload file ")) << *m.defect;
    }
  }
}

TEST(PayloadFile, TheSweepRemovesTheFilesOfRowsThatAreGoneOrDone) {
  OutboxFixture f;
  insert_queued(f, "queued", kLarge);
  insert_queued(f, "failed", kLarge);
  ASSERT_TRUE(*outbox_park(f.db(), "failed", "why"));
  insert_queued(f, "answered", kLarge);
  // An answer moves a row without touching its file.
  f.exec("UPDATE outbox SET state = 'applied' WHERE msg_id = 'answered'");
  const fs::path folder = folder_of(f);
  std::ofstream(file_of(f, "no-row")) << "left by a crash";
  std::ofstream(folder / "notes.txt") << "not ours";
  std::ofstream(folder / "zz.payload") << "not a name of ours";

  auto swept = payload_files_sweep(f.db());
  ASSERT_TRUE(swept) << swept.error().text();
  // The two are the file of "answered", whose row is done, and the file of "no-row", which has no
  // row. Queued and failed rows keep theirs, and names that do not fit the scheme are left alone,
  // even with the .payload ending.
  EXPECT_EQ(*swept, 2u);
  std::vector<std::string> expected{file_of(f, "failed").filename().string(),
                                    file_of(f, "queued").filename().string(), "notes.txt", "zz.payload"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files_in(folder), expected);
  // No folder: nothing to do.
  fs::remove_all(folder);
  // The fallback of 99 makes an error fail the comparison instead of passing as zero files.
  EXPECT_EQ(payload_files_sweep(f.db()).value_or(99), 0u);
}

TEST(PayloadFile, ThePayloadFolderIsClosedToOthersWhenItIsWrittenOrSwept) {
  // Under a strict umask such as 077 the folder would come out closed by itself. With 022 the
  // modes 0700 and 0600 can only come from the code under test. The umask belongs to the whole
  // process, so the old one is put back at the end.
  const mode_t usual = ::umask(022);
  OutboxFixture f;
  const fs::path folder = folder_of(f);
  insert_queued(f, "first", kLarge);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(file_of(f, "first")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // A folder that an earlier version left open is closed by the next write...
  fs::permissions(folder, fs::perms(0755));
  insert_queued(f, "second", kLarge);
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  // ... and by the sweep at start.
  fs::permissions(folder, fs::perms(0755));
  ASSERT_TRUE(payload_files_sweep(f.db()));
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  ::umask(usual);
}

// Runs `body` in a child process with a connection of its own to the
// fixture's cache; the child reports on `report` and then waits to be killed.
class Child {
 public:
  // Sets up one pipe for each direction before the fork. The child opens its own connection after
  // it, since an SQLite connection must not be carried across a fork.
  Child(const fs::path& cache, std::function<void(std::shared_ptr<Database>, int report, int go)> body) {
    int up[2], down[2];
    if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      ::close(up[0]);
      ::close(down[1]);
      auto db = cache_open_migrate(cache);
      // Leaves without running the exit handlers and destructors inherited from the parent. The
      // parent then reads an empty line.
      if (!db) ::_exit(3);
      body(std::move(*db), up[1], down[0]);
      // The child must never return into the copied test code, which would run the rest of the
      // suite a second time.
      for (;;) ::pause();
    }
    ::close(up[1]);
    ::close(down[0]);
    // The parent has closed its copy of the write end, so a child that dies ends read_line instead
    // of leaving it blocked.
    from_ = up[0];
    to_ = down[1];
  }
  // Also covers a test that an ASSERT ends early; a child killed before has pid_ at -1 and is not
  // signalled again.
  ~Child() {
    if (pid_ > 0) kill();
    ::close(from_);
    ::close(to_);
  }
  // The next report line, without its line break.
  std::string read_line() {
    // Reads byte by byte so that nothing after the line break is taken from the pipe.
    std::string line;
    char c;
    while (::read(from_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  void go() { [[maybe_unused]] auto n = ::write(to_, "g", 1); }
  // A crash: nothing flushed, nothing closed.
  void kill() {
    ::kill(pid_, SIGKILL);
    // Waiting for the end matters: only then are the child's file locks surely released and the
    // cache ready to inspect.
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int from_ = -1;
  int to_ = -1;
};

// The line break ends the report for read_line, so a text with a break inside would arrive cut.
void report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] auto n = ::write(fd, text.data(), text.size());
}

// Blocks until go() writes its byte or the parent's end closes; the byte itself is not looked at.
void wait_for_go(int fd) {
  char c;
  [[maybe_unused]] auto n = ::read(fd, &c, 1);
}

// The command road of a child: the bus offline, so the command is queued.
Result<CommandReceipt> queue_in_child(std::shared_ptr<Database> db, std::size_t display_bytes) {
  auto state = std::make_shared<AppState>();
  *state->shared_db.lock() = std::move(db);
  auto topology = parse_topology(test::kTestTopology, "config/events.json");
  if (!topology) return fail(topology.error().text());
  state->topology = std::move(*topology);
  return bus_publish(*state, Topic::WarehouseCompanyCatalogPublish, test::catalog_publish_data(display_bytes));
}

TEST(PayloadFileCrash, ACrashBeforeTheRowCommitsLeavesOnlyAFileThatTheSweepRemoves) {
  OutboxFixture f;
  const fs::path cache = f.dir() / "desk-cache.sqlite3";
  Child child(cache, [](std::shared_ptr<Database> db, int out, int go) {
    // Sent once the cache is open and migrated, so the parent's write lock cannot get in the way
    // of that.
    report(out, "ready");
    wait_for_go(go);
    auto r = queue_in_child(std::move(db), 2 * kPayloadFileMinBytes);
    report(out, r ? "queued" : r.error().message);
  });
  ASSERT_EQ(child.read_line(), "ready");
  // The parent holds the write lock: the child's row waits for it, its file does not.
  f.exec("BEGIN IMMEDIATE");
  child.go();
  const fs::path folder = folder_of(f);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The file appearing shows that the child has passed the file step and is held at the row. The
  // 30 seconds only bound a failing run.
  while (files_in(folder).empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(files_in(folder).size(), 1u);
  // The kill must come before the COMMIT, which would release the lock and let the child store its
  // row.
  child.kill();
  f.exec("COMMIT");

  EXPECT_TRUE(f.rows().empty());
  auto swept = payload_files_sweep(f.db());
  ASSERT_TRUE(swept) << swept.error().text();
  EXPECT_EQ(*swept, 1u);
  EXPECT_TRUE(files_in(folder).empty());
}

TEST(PayloadFileCrash, ACrashAfterTheRowCommitsKeepsTheWholeCommand) {
  OutboxFixture f;
  const fs::path cache = f.dir() / "desk-cache.sqlite3";
  Child child(cache, [](std::shared_ptr<Database> db, int out, int) {
    auto r = queue_in_child(std::move(db), 2 * kPayloadFileMinBytes);
    // The report follows the return of the publish call, so once the parent has the id the row is
    // committed.
    report(out, r ? r->id : r.error().message);
  });
  const std::string id = child.read_line();
  child.kill();

  // The sweep runs first to show that it spares the file of a queued row, as it would at the next
  // start.
  ASSERT_TRUE(payload_files_sweep(f.db()));
  auto row = f.row(id);
  ASSERT_TRUE(row) << id;
  EXPECT_EQ(row->state, "queued");
  const auto envelope = nlohmann::json::parse(row->payload);
  EXPECT_EQ(envelope["id"], id);
  EXPECT_EQ(envelope["data"], test::catalog_publish_data(2 * kPayloadFileMinBytes));
}

TEST(PayloadFileCrash, AWriteCutShortLeavesNeitherFileNorRow) {
  OutboxFixture f;
  const fs::path cache = f.dir() / "desk-cache.sqlite3";
  Child child(cache, [](std::shared_ptr<Database> db, int out, int) {
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with EFBIG, the "File too large" expected below.
    std::signal(SIGXFSZ, SIG_IGN);
    // Set in the child after its cache is open, so the 65536-byte cap touches neither the
    // migration nor the parent.
    rlimit limit{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto r = outbox_insert(*db, "m-1", "cmd.a", kLarge, {}, kOutboxQueued, "t", std::nullopt);
    report(out, r ? "stored" : r.error().text());
  });
  const std::string text = child.read_line();
  EXPECT_TRUE(text.starts_with("cache error: cannot write the payload file ")) << text;
  EXPECT_TRUE(text.ends_with(": File too large")) << text;
  child.kill();
  EXPECT_TRUE(f.rows().empty());
  EXPECT_TRUE(files_in(folder_of(f)).empty());
}

}  // namespace
}  // namespace brovask
