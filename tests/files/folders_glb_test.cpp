/*
 * Checks the commands that tell the page where the image folders lie and which element codes a
 * family has, by calling them as the page does and comparing the JSON text that comes back. The
 * folder test only sets fields of an AppState, while the GLB tests write real dataset trees and
 * point dataset_images_dir at one of them. The expected code lists therefore follow from the file
 * names written in SetUp.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "files/dataset_folder.h"
#include "files/glb_elements.h"
#include "state/app_state.h"
#include "warehouse/warehouse_test_call.h"

namespace brovask {
namespace {

using nlohmann::json;

TEST(ImageFolders, AnswerEachFolderAsTextOrNull) {
  auto state = std::make_shared<AppState>();
  for (const char* command : {"images_root", "hendrak_images_root", "zelt_images_root"})
    EXPECT_EQ(test::page_call(state, command, "{}"), "null") << command;
  state->dataset_images_dir = "/data/Дивани";
  state->hendrak_images_dir = std::string("/data/h\xff" "x");
  state->zelt_images_dir = "/data/zelt";
  EXPECT_EQ(test::page_call(state, "images_root", "{}"), json("/data/Дивани").dump());
  // The byte 0xFF cannot occur in UTF-8, so the answer carries U+FFFD in its place.
  EXPECT_EQ(test::page_call(state, "hendrak_images_root", "{}"), json("/data/h\uFFFDx").dump());
  EXPECT_EQ(test::page_call(state, "zelt_images_root", "{}"), json("/data/zelt").dump());
}

// Two datasets: one with the models path as written, one with it in other
// letter case, as a case-insensitive file system hands it over.
class GlbElements : public test::DatasetFolder {
 protected:
  void SetUp() override {
    DatasetFolder::SetUp();
    const std::string models = std::string(hendrak_models_path) + "/";
    // ALTO sorts before Alto, as L is 0x4C and l is 0x6C, so the family "alto", which equals
    // neither name, gets U1.
    write(models + "ALTO/glb/HENDRAK_ALTO_U1.glb");
    write(models + "Alto/glb/HENDRAK_Alto_C2.glb");
    // Of the files in this folder, 1l gives 1L, a2 and A2 fall together into one A2, and OTHER_b
    // stays whole because OTHER is not the family. The others must give nothing: an empty code, a
    // prefix or extension in the wrong letter case, another file type, a name that is not UTF-8.
    write(models + "nova/GLB/HENDRAK_NOVA_1l.glb");
    write(models + "nova/GLB/HENDRAK_nova_a2.glb");
    write(models + "nova/GLB/HENDRAK_NOVA_A2.glb");
    write(models + "nova/GLB/HENDRAK_OTHER_b.glb");
    write(models + "nova/GLB/HENDRAK_Nova_.glb");
    write(models + "nova/GLB/HENDRAK_.glb");
    write(models + "nova/GLB/hendrak_nova_X.glb");
    write(models + "nova/GLB/HENDRAK_nova_Y.GLB");
    write(models + "nova/GLB/notes.txt");
    write(models + "nova/GLB/HENDRAK_nova_\xff.glb");
    write(models + "bare/readme.txt");
    write("other/seed-data/companies FINAL product/Hendrak/DATA/Models/Alto/glb/HENDRAK_ALTO_k9.glb");
  }
};

TEST_F(GlbElements, ListTheCodesOfTheFamilyFolder) {
  auto state = std::make_shared<AppState>();
  EXPECT_EQ(test::page_call(state, "glb_elements", R"({"family":"alto"})"), "[]");
  state->dataset_images_dir = root_;
  struct Case {
    const char* family;
    // An empty list is written as json::array(), since empty braces would make a null that dumps
    // as "null" and not "[]".
    json codes;
  } cases[] = {
      {"alto", {"U1"}},          // no exact name: the first match in byte order
      {"Alto", {"C2"}},          // the exact name first
      {"ALTO", {"U1"}},
      {" Al-to. ", {"C2"}},      // blanks and punctuation dropped
      {"Nova", {"1L", "A2", "OTHER_B"}},
      {"Дивани", json::array()},  // nothing left of the family
      {"", json::array()},
      {"Missing", json::array()},
      {"bare", json::array()},    // no glb folder
  };
  for (const auto& c : cases) {
    auto answer = test::page_call(state, "glb_elements", json{{"family", c.family}}.dump());
    ASSERT_TRUE(answer) << c.family;
    EXPECT_EQ(*answer, c.codes.dump()) << c.family;
  }
  state->dataset_images_dir = root_ / "other";
  EXPECT_EQ(test::page_call(state, "glb_elements", R"({"family":"alto"})"), R"(["K9"])");
  state->dataset_images_dir = root_ / "missing";
  EXPECT_EQ(test::page_call(state, "glb_elements", R"({"family":"alto"})"), "[]");
}

}  // namespace
}  // namespace brovask
