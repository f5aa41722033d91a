// The bundle's fonts: found beside the executable that holds the framework or in the folder a format
// names, registered by extension, and looked for only once per process however many panels open.
#include "TempFolder.h"

#include <BundleFonts.h>
#include <PanelController.h>

#include <AppKit/Bundle.h>
#include <AppKit/Font.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace detail = oru::ui::detail;

const fs::path kBundle = fs::path(ORU_BUNDLE_FOLDER) / "Sorvanta.component";

class FontFolder : public ::testing::Test {
 protected:
  void copyFont(const std::string& name) const { fs::copy_file(ORU_TEST_FONT_FILE, folder / name); }
  void write(const std::string& name, const std::string& text) const { std::ofstream(folder / name) << text; }

  const oru::test::TempFolder folder{"oru-ui-fonts"};
};

TEST_F(FontFolder, RegistersOtfAndTtfEntriesOfAnyCaseAndNothingElse) {
  copyFont("Upper.OTF");
  copyFont("lower.ttf");
  copyFont("Mixed.Ttf");
  copyFont("font.txt");         // a font, but not by its name
  copyFont("font.otf.bak");
  copyFont("otf");
  write("broken.ttf", "not a font");
  fs::create_directory(folder / "folder.otf");
  EXPECT_EQ(detail::registerFontsIn(folder.path()), 3);
}

TEST_F(FontFolder, AMissingOrEmptyFolderRegistersNothing) {
  EXPECT_EQ(detail::registerFontsIn(folder.path()), 0);
  EXPECT_EQ(detail::registerFontsIn(folder / "missing"), 0);
  copyFont("file.otf");
  EXPECT_EQ(detail::registerFontsIn(folder / "file.otf"), 0);  // a file, not a folder
}

TEST(BundleFonts, ThePluginsFontsAreInResourcesBesideItsExecutable) {
  const fs::path executable = kBundle / "Contents" / "x86_64-linux" / "Sorvanta.so";
  void* library = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const void* factory = dlsym(library, "SorvantaFactory");
  ASSERT_NE(factory, nullptr);

  const auto resources = detail::resourcesFolderOf(factory);
  ASSERT_TRUE(resources);
  EXPECT_EQ(fs::weakly_canonical(*resources), fs::weakly_canonical(kBundle / "Contents" / "Resources"));
  EXPECT_EQ(detail::registerFontsIn(*resources), 1) << "the bundle ships one font";
  dlclose(library);
}

TEST(BundleFonts, OutsideABundleThereIsNoResourcesFolder) {
  static const int anchor = 0;
  const auto resources = detail::resourcesFolderOf(&anchor);
  ASSERT_TRUE(resources);
  EXPECT_FALSE(fs::exists(*resources));
  EXPECT_FALSE(detail::resourcesFolderOf(nullptr));
}

TEST(BundleFonts, OnlyTheFirstPanelOfTheProcessLooksForFonts) {
  const oru::ui::PanelController first(nullptr, {960, 330}, "fonts");
  EXPECT_EQ(detail::bundleFontAttempts(), 1);
  const oru::ui::PanelController second(nullptr, {960, 330}, "fonts");
  oru::ui::registerBundleFonts();
  EXPECT_EQ(detail::bundleFontAttempts(), 1);
}

// A format whose host names the bundle registers the fonts of the folder it gives; the panels it then
// builds look for none of their own.
TEST(BundleFonts, AFolderGivenBeforeTheFirstPanelIsTheOneRegistered) {
  if (detail::bundleFontAttempts() > 0 || appkit::Font::named("Inconsolata", 12)) {
    GTEST_SKIP() << "needs a process of its own, as ctest runs each test";
  }
  const oru::test::TempFolder resources{"oru-ui-resources"};
  fs::copy_file(ORU_TEST_FONT_FILE, resources / "Inconsolata.otf");
  oru::ui::registerBundleFonts(resources.path());
  EXPECT_EQ(detail::bundleFontAttempts(), 1);
  EXPECT_TRUE(appkit::Font::named("Inconsolata", 12)) << "the given folder's font is registered";

  const oru::ui::PanelController panel(nullptr, {960, 330}, "fonts");
  oru::ui::registerBundleFonts(resources / "other");
  EXPECT_EQ(detail::bundleFontAttempts(), 1);
}

}  // namespace
