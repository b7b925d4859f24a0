// Files in the real program's window: an image stored by `image_upload`
// draws from its asset address below `images_root`, and a 3D element is
// served at the viewer's address although the folders and the file on disk
// are written in other letter case.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/base64.h"
#include "support/page_suite.h"

namespace brovask::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path& images_dir() {
  static const fs::path dir = fs::temp_directory_path() / ("brovask-files-window-" + std::to_string(getpid()));
  return dir;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The smallest valid binary glTF: the 12-byte header and one JSON chunk
// holding only the asset version, padded with blanks to 4 bytes.
std::string minimal_glb() {
  std::string chunk = R"({"asset":{"version":"2.0"}})";
  while (chunk.size() % 4 != 0) chunk.push_back(' ');
  std::string glb = "glTF";
  put_u32(glb, 2);
  put_u32(glb, static_cast<std::uint32_t>(12 + 8 + chunk.size()));
  put_u32(glb, static_cast<std::uint32_t>(chunk.size()));
  glb += "JSON";
  return glb + chunk;
}

const fs::path kModels = "seed-data/Companies final product/hendrak/data/models";

class FilesWindow : public PageSuite<FilesWindow> {
 public:
  static PageHarnessOptions options() {
    fs::remove_all(images_dir());
    // On disk as the dataset came from a file system that ignores letter case.
    fs::create_directories(images_dir() / kModels / "Alto" / "GLB");
    std::ofstream(images_dir() / kModels / "Alto" / "GLB" / "HENDRAK_Alto_K1.glb", std::ios::binary) << minimal_glb();
    PageHarnessOptions o;
    o.env["BROVASK_IMAGES_ROOT"] = images_dir().string();
    return o;
  }

 protected:
  static void TearDownTestSuite() {
    PageSuite<FilesWindow>::TearDownTestSuite();
    fs::remove_all(images_dir());
  }

  static std::string asset_url(const std::string& path) {
    return page().window().eval("window.__BROVASK_BRIDGE__.convertFileSrc(" + json(path).dump() + ")");
  }
};

TEST_F(FilesWindow, AnUploadedImageDrawsFromItsAssetAddress) {
  const std::string png = file_bytes(fs::path(BROVASK_SOURCE_DIR) / "src/shell/icons/32x32.png");
  ASSERT_FALSE(png.empty());
  const json stored = page().invoke("image_upload", {{"filename", "sofa.png"}, {"dataBase64", base64_encode(png)}});
  ASSERT_TRUE(stored.is_string()) << stored;
  const json root = page().invoke("images_root");
  ASSERT_EQ(root, images_dir().string());
  EXPECT_EQ(file_bytes(images_dir() / stored.get<std::string>()), png);

  const std::string url = asset_url(root.get<std::string>() + "/" + stored.get<std::string>());
  const json drawn = page().window().run(R"(
    const img = document.createElement('img');
    img.onload = () => done({width: img.naturalWidth, height: img.naturalHeight});
    img.onerror = () => done('refused');
    img.src = )" + json(url).dump() + R"(;
    document.body.appendChild(img);
  )");
  EXPECT_EQ(drawn, (json{{"width", 32}, {"height", 32}})) << url;
}

TEST_F(FilesWindow, AModelIsServedAtTheViewersAddressInOtherLetterCase) {
  // The viewer writes the family as typed and the code upper-cased.
  const std::string url = asset_url(images_dir().string() + "/" + kModels.string() + "/alto/glb/HENDRAK_alto_K1.glb");
  const json fetched = page().window().run(R"(
    const r = await fetch()" + json(url).dump() + R"();
    const bytes = Array.from(new Uint8Array(await r.arrayBuffer()));
    done({status: r.status, type: r.headers.get('content-type'), bytes});
  )");
  EXPECT_EQ(fetched["status"], 200) << url;
  EXPECT_EQ(fetched["type"], "model/gltf-binary");
  std::string bytes;
  for (const auto& b : fetched["bytes"]) bytes.push_back(static_cast<char>(b.get<int>()));
  EXPECT_EQ(bytes, minimal_glb());
}

}  // namespace
}  // namespace brovask::test
