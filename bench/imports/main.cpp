// Prints the cost of the import road and of an image upload next to their
// bare work, in one run:
//   import_ratio <template import / (strict parse + bare publish)> x
//   upload_ratio <image_upload / (write + flush of the decoded bytes)> x
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "base/base64.h"
#include "bus_fixture.h"
#include "commands/dispatcher.h"
#include "config/topology.h"
#include "files/image_upload.h"
#include "outbox/live_client.h"
#include "outbox/outbox_store.h"
#include "outbox_fixture.h"
#include "support/nats_server.h"
#include "warehouse/warehouse_test_call.h"

namespace {

using Clock = std::chrono::steady_clock;
// Both measurements sum their times over these rounds and divide by the count for the printed
// averages.
constexpr int kRounds = 5;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

// Two measurements that share nothing but the round count. The first sends imports through the
// fixture to a local server, the second writes images under a temporary folder with a state of its
// own. A failed round returns 1 before its figures are printed.
int main() {
  using namespace brovask;
  // The server is declared first and so destroyed last, after the bus client and the fixture that
  // work against it.
  test::NatsServer server;
  test::BusClient bus(server, "BROVASK_EVENTS", {"brovask.events.>"});
  test::OutboxFixture fixture;
  auto topology = load_topology(std::filesystem::path(BROVASK_SOURCE_DIR) / "config/events.json");
  if (!topology) return 1;
  fixture.state().topology = std::move(*topology);
  // Built on the bus client's connection and used for the full import as well as the bare publish,
  // so both sides of the ratio pay for the same link.
  auto client = std::make_shared<LiveClient>(bus.connection());
  {
    std::lock_guard guard(fixture.state().live_client.mutex);
    fixture.state().live_client.value = client;
  }
  fixture.set_bus(BusState::Connected);
  fixture.sign_in({{"warehouse", {"manage"}}});

  // Two files of 6,000,000 base64 characters, each standing for 4,500,000 bytes, make an argument
  // text of about 12 MB. The length is a multiple of four, so no padding is needed.
  const std::string args =
      nlohmann::json{{"input",
                      {{"template", "hendrak-v1"},
                       {"files",
                        {{{"fileName", "a.xlsx"}, {"base64", std::string(6'000'000, 'A')}},
                         {{"fileName", "b.xlsx"}, {"base64", std::string(6'000'000, 'B')}}}}}}}
          .dump();

  // The bytes and headers of one real import, for the bare publishes.
  auto sample = test::page_call(fixture.handle(), "wh_price_list_template_import", args);
  if (!sample) {
    std::fprintf(stderr, "import failed: %s\n", sample.error().message.c_str());
    return 1;
  }
  const auto receipt = nlohmann::json::parse(*sample);
  std::string payload, subject = receipt["subject"];
  HeaderList headers;
  {
    // The receipt's id is the outbox key of the sample import, which leads to the headers stored
    // with it.
    auto st = fixture.db().prepare("SELECT headers FROM outbox WHERE msg_id = ?1");
    st->bind_all(receipt["id"].get<std::string>());
    (void)st->step();
    headers = *decode_header_list(st->column_text(0));
  }
  // Keeps the data of the last message read. Only the sample import has been issued so far.
  for (const auto& m : bus.read_stream()) payload = m.data;

  Clock::duration road{}, bare{};
  for (int i = 0; i < kRounds; ++i) {
    const auto t0 = Clock::now();
    auto r = test::page_call(fixture.handle(), "wh_price_list_template_import", args);
    // One reading ends the import and starts the bare work. The results are checked after the
    // third reading, outside both times.
    const auto t1 = Clock::now();
    auto parsed = parse_call_args("wh_price_list_template_import", args);
    // Payload, subject and headers repeat in each round, and only this last argument, bare-0 to
    // bare-4, tells the publishes apart.
    auto b = client->publish(subject, payload, headers, "bare-" + std::to_string(i));
    const auto t2 = Clock::now();
    // A receipt with queued true would mean that the import had not gone out within the call, and
    // its time could not be compared with a real publish.
    if (!r || !parsed || !b || nlohmann::json::parse(*r)["queued"] != false) {
      std::fprintf(stderr, "import failed in round %d\n", i);
      return 1;
    }
    road += t1 - t0;
    bare += t2 - t1;
  }
  std::printf("import_ms %.1f ms\n", millis(road) / kRounds);
  std::printf("import_bare_ms %.1f ms\n", millis(bare) / kRounds);
  std::printf("import_ratio %.2f x\n", millis(road) / millis(bare));

  // The process id keeps the folders of two simultaneous runs apart.
  const auto dataset = std::filesystem::temp_directory_path() / ("brovask-bench-upload-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dataset / "bare");
  AppState state;
  state.dataset_images_dir = dataset;
  const std::string image(image_upload_max_bytes, 'i');
  // Base64 turns three bytes into four characters, so the upload takes in a third more text than
  // the bare write puts on disk.
  const std::string text = base64_encode(image);
  Clock::duration upload{}, write{};
  for (int i = 0; i < kRounds; ++i) {
    // The page's argument is moved into the command, as the dispatcher does.
    std::string argument = text;
    // Started after the argument was copied, so that the copy is not charged to the upload.
    const auto t0 = Clock::now();
    auto r = image_upload(state, "photo.png", std::move(argument));
    const auto t1 = Clock::now();
    const auto bare_path = dataset / "bare" / ("photo-" + std::to_string(i) + ".png");
    int fd = ::open(bare_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The flush runs only after a complete write, and a short write counts as failure. Without
    // fsync the time would mostly show a copy into the page cache.
    bool written = fd >= 0 && ::write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size()) &&
                   ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    const auto t2 = Clock::now();
    if (!r || !written) {
      std::fprintf(stderr, "upload failed in round %d\n", i);
      return 1;
    }
    upload += t1 - t0;
    write += t2 - t1;
  }
  std::filesystem::remove_all(dataset);
  std::printf("upload_ms %.1f ms\n", millis(upload) / kRounds);
  std::printf("upload_write_ms %.1f ms\n", millis(write) / kRounds);
  // A ratio of the sums over all rounds, so longer rounds weigh more: 30 ms against 20 ms in total
  // prints 1.50.
  std::printf("upload_ratio %.2f x\n", millis(upload) / millis(write));
  return 0;
}
