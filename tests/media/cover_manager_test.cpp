// SPDX-License-Identifier: MIT
#include "media/cover_manager.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/fixtures.hpp"

namespace rk {
namespace {

namespace fs = std::filesystem;

// Repeated slashes, "." components and a trailing slash are ignored by PathKeyEqual. The hash must
// ignore them too, or equal keys would land in different buckets of a hashed map.
TEST(PathKey, EqualKeysCompareAndHashAlike) {
  const char* same[] = {"/v/a.mp4",  "/v//a.mp4", "/v/./a.mp4",
                        "/v/a.mp4/", "//v/a.mp4", "/./v/a.mp4/."};
  for (const char* key : same) {
    EXPECT_TRUE(PathKeyEqual{}("/v/a.mp4", key)) << key;
    EXPECT_EQ(PathKeyHash{}("/v/a.mp4"), PathKeyHash{}(key)) << key;
  }
  // Letter case, ".." components (which are not resolved), relative against absolute form, and an
  // extra component all keep keys apart.
  const char* other[] = {"/V/a.mp4", "/v/../v/a.mp4", "v/a.mp4", "/v/a.MP4", "/v/a.mp4/x"};
  for (const char* key : other) EXPECT_FALSE(PathKeyEqual{}("/v/a.mp4", key)) << key;

  // A leading "." is a component of its own; later ones are not.
  EXPECT_FALSE(PathKeyEqual{}("./v/a", "v/a"));
  // In "././v/./a" only the first "." stays as a component, which leaves "./v/a".
  EXPECT_TRUE(PathKeyEqual{}("./v/a", "././v/./a"));
}

// A key spelled differently finds the one entry, and insert_or_assign overwrites it in place, so
// the size stays 1.
TEST(PathKey, MapsFindEqualKeys) {
  PathKeyMap<int> map;
  map.emplace("/v/a.mp4", 1);
  EXPECT_EQ(map.count("/v//./a.mp4/"), 1U);
  map.insert_or_assign("/v/./a.mp4", 2);
  EXPECT_EQ(map.size(), 1U);
  EXPECT_EQ(map.at("/v/a.mp4"), 2);
}

TEST(ParentOf, DropsTheLastComponent) {
  struct Case {
    const char* path;
    std::optional<const char*> parent;
  };
  // parent_of works on the text alone. "v//a.jpg/" drops the slashes and gives "v", "a/.." gives
  // "a" because ".." is not resolved, a bare name gives an empty path, and root or empty input
  // gives nullopt.
  const Case cases[] = {
      {"/v/a.jpg", "/v"}, {"/a.jpg", "/"}, {"a.jpg", ""},       {"v//a.jpg/", "v"},
      {"./a.jpg", "."},   {"a/..", "a"},   {"/", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parent = parent_of(c.path);
    ASSERT_EQ(parent.has_value(), c.parent.has_value()) << c.path;
    if (parent) {
      EXPECT_EQ(parent->native(), *c.parent) << c.path;
    }
  }
}

TEST(ImageFormat, ComesFromTheLowerCasedExtension) {
  struct Case {
    const char* path;
    std::optional<ImageFormat> format;
  };
  // The extension is matched without regard to case, and jpeg maps to JPG. ".jpg" counts as a stem
  // with no extension, and only the last extension counts, so "x.jpg.txt" fails.
  const Case cases[] = {
      {"Holiday.jpg", ImageFormat::JPG},
      {"Holiday.JPG", ImageFormat::JPG},
      {"Holiday.jpeg", ImageFormat::JPG},
      {"x.PnG", ImageFormat::PNG},
      {"x.bmp", ImageFormat::BMP},
      {"x.WEBP", ImageFormat::WebP},
      {"Holiday.gif", std::nullopt},
      {"Holiday", std::nullopt},
      {".jpg", std::nullopt},
      {"x.jpg.txt", std::nullopt},
      {"x.\xff", std::nullopt},
      {"x.", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(image_format_of(c.path), c.format) << c.path;

  // WebP keeps its mixed case in JSON, while the other formats are all capitals.
  EXPECT_EQ(to_json(ImageFormat::JPG), "JPG");
  EXPECT_EQ(to_json(ImageFormat::PNG), "PNG");
  EXPECT_EQ(to_json(ImageFormat::BMP), "BMP");
  EXPECT_EQ(to_json(ImageFormat::WebP), "WebP");
}

// Only the extension and metadata that can be read are checked. A directory named d.png passes,
// the content "x" is never decoded, and a dangling link fails like a missing file.
TEST(IsSupportedImage, NeedsReadableMetadataOfAnyKind) {
  test::TempDir dir;
  test::write_file(dir / "a.jpg", "x");
  fs::create_directory(dir / "d.png");
  test::write_file(dir / "a.gif", "x");
  fs::create_symlink(dir / "gone", dir / "dangling.jpg");
  EXPECT_TRUE(is_supported_image(dir / "a.jpg"));
  EXPECT_TRUE(is_supported_image(dir / "d.png"));
  EXPECT_FALSE(is_supported_image(dir / "a.gif"));
  EXPECT_FALSE(is_supported_image(dir / "missing.jpg"));
  EXPECT_FALSE(is_supported_image(dir / "dangling.jpg"));
}

class ScanCovers : public ::testing::Test {
 protected:
  void file(const char* name, std::string_view content = "img") {
    test::write_file(dir / name, content);
  }
  fs::path at(const char* name) const { return dir / name; }

  test::TempDir dir;
  CoverManager manager;
};

// Only the top level is scanned, so sub/Inner.jpg stays unregistered. Lonely.bmp is registered
// with no video, and only Holiday.mp4 gets an entry in video_covers.
TEST_F(ScanCovers, PairsImagesWithTheirSameStemVideo) {
  file("Holiday.jpg", "12345");
  file("Holiday.png");
  file("Holiday.mp4");
  file("Lonely.bmp");
  file("Notes.txt");
  file("Anim.gif");
  file("sub/Inner.jpg");
  file("sub/Inner.mp4");

  const std::vector<CoverInfo> found = scan_covers(manager, dir.path());
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(manager.covers.size(), 3U);
  EXPECT_EQ(manager.video_covers.size(), 1U);

  const CoverInfo& jpg = manager.covers.at(at("Holiday.jpg"));
  EXPECT_EQ(jpg.name, "Holiday.jpg");
  EXPECT_EQ(jpg.size, 5U);
  EXPECT_EQ(jpg.format, ImageFormat::JPG);
  EXPECT_EQ(jpg.associated_video, at("Holiday.mp4"));
  EXPECT_EQ(manager.covers.at(at("Holiday.png")).associated_video, at("Holiday.mp4"));
  EXPECT_EQ(manager.covers.at(at("Lonely.bmp")).associated_video, std::nullopt);
  EXPECT_EQ(manager.covers.count(at("sub/Inner.jpg")), 0U);

  // Of two images of one video, the one listed later is its cover.
  fs::path last_for_video;
  // The order of `found` follows the directory listing, so the expected cover is read from it
  // rather than fixed.
  for (const CoverInfo& cover : found) {
    if (cover.associated_video) last_for_video = cover.path;
  }
  EXPECT_EQ(manager.video_covers.at(at("Holiday.mp4")), last_for_video);
  EXPECT_EQ(cover_for_video(manager, at("Holiday.mp4"))->path, last_for_video);
  EXPECT_EQ(cover_for_video(manager, at("Lonely.mp4")), std::nullopt);
}

// mp4 wins over mkv, and avi over webm, in whatever order the files were written.
TEST_F(ScanCovers, VideoExtensionsAreTriedInTheirListedOrder) {
  file("Holiday.jpg");
  file("Holiday.mkv");
  file("Holiday.mp4");
  file("Trip.jpg");
  file("Trip.webm");
  file("Trip.avi");
  scan_covers(manager, dir.path());
  EXPECT_EQ(manager.covers.at(at("Holiday.jpg")).associated_video, at("Holiday.mp4"));
  EXPECT_EQ(manager.covers.at(at("Trip.jpg")).associated_video, at("Trip.avi"));
}

// A directory named Holiday.mp4 satisfies the video lookup, but a directory named Other.jpg is not
// registered as an image.
TEST_F(ScanCovers, DirectoriesCountAsVideosButNotAsImages) {
  file("Holiday.jpg");
  fs::create_directory(at("Holiday.mp4"));
  fs::create_directory(at("Other.jpg"));
  scan_covers(manager, dir.path());
  EXPECT_EQ(manager.covers.at(at("Holiday.jpg")).associated_video, at("Holiday.mp4"));
  EXPECT_EQ(manager.covers.count(at("Other.jpg")), 0U);
  // The same-stem search of find_cover does take the directory.
  EXPECT_EQ(find_cover(manager, at("Other.mp4")), at("Other.jpg"));
}

// A missing path and a regular file used as the root both give an empty result and leave the
// manager untouched.
TEST_F(ScanCovers, UnlistableOrMissingDirectoriesGiveNothing) {
  EXPECT_TRUE(scan_covers(manager, dir / "missing").empty());
  file("a.jpg");
  EXPECT_TRUE(scan_covers(manager, at("a.jpg")).empty());
  EXPECT_TRUE(manager.covers.empty());
}

TEST_F(ScanCovers, UnreadableDirectoryGivesNothing) {
  // The test returns early, and passes, unless test::without_dac_override() holds.
  if (!test::without_dac_override()) return;
  file("locked/a.jpg");
  ::chmod(at("locked").c_str(), 0);
  EXPECT_TRUE(scan_covers(manager, at("locked")).empty());
  EXPECT_TRUE(manager.covers.empty());
}

// The second scan overwrites a.jpg's size from 1 to 3. b.jpg's entry survives because a scan never
// clears the map.
TEST_F(ScanCovers, RescanningReplacesAndKeepsEntriesOfGoneFiles) {
  file("a.jpg", "1");
  file("b.jpg", "1");
  scan_covers(manager, dir.path());
  file("a.jpg", "123");
  fs::remove(at("b.jpg"));
  scan_covers(manager, dir.path());
  EXPECT_EQ(manager.covers.at(at("a.jpg")).size, 3U);
  EXPECT_EQ(manager.covers.count(at("b.jpg")), 1U);
}

// A name that is not UTF-8 gets the fixed replacement name, gets no video even though a matching
// file exists, and cannot be turned into JSON.
TEST_F(ScanCovers, NamesThatAreNotUtf8) {
  file("bad\xff.jpg");
  file("bad\xff.mp4");
  const auto found = scan_covers(manager, dir.path());
  ASSERT_EQ(found.size(), 1U);
  EXPECT_EQ(found[0].name, "未知文件");
  // A stem that is not UTF-8 ends the video search.
  EXPECT_EQ(found[0].associated_video, std::nullopt);
  EXPECT_EQ(to_json(found[0]).error().text, "path contains invalid UTF-8 characters");
}

TEST_F(ScanCovers, JsonFormKeepsTheKeyOrder) {
  file("a.jpeg", "xyz");
  file("a.mp4");
  file("b.png");
  scan_covers(manager, dir.path());
  const std::string d = dir.path().native();
  // The keys are dumped in a fixed order (path, name, size, format, dimensions, associated_video),
  // and unset dimensions dump as null.
  EXPECT_EQ(to_json(manager.covers.at(at("a.jpeg")))->dump(),
            R"({"path":")" + d +
                R"(/a.jpeg","name":"a.jpeg","size":3,"format":"JPG",)"
                R"("dimensions":null,"associated_video":")" +
                d + R"(/a.mp4"})");
  EXPECT_EQ((*to_json(manager.covers.at(at("b.png"))))["associated_video"], nullptr);

  // Changes go into a clone, so the manager's own entry is left as it was. Dimensions dump as a
  // two-element array.
  CoverInfo cover = manager.covers.at(at("b.png")).clone();
  cover.dimensions = std::pair{640U, 480U};
  EXPECT_EQ((*to_json(cover))["dimensions"].dump(), "[640,480]");
  cover.associated_video = "v\xfe.mp4";
  EXPECT_EQ(to_json(cover).error().text, "path contains invalid UTF-8 characters");
}

// The registered png is used while it exists, even though a jpg was added later. Once the png is
// gone, the same-stem search finds the jpg, and with both gone the result is nullopt.
TEST_F(ScanCovers, FindCoverPrefersTheRegisteredImageWhileItLasts) {
  file("Holiday.png");
  file("Holiday.mp4");
  scan_covers(manager, dir.path());
  file("Holiday.jpg");
  EXPECT_EQ(find_cover(manager, at("Holiday.mp4")), at("Holiday.png"));
  fs::remove(at("Holiday.png"));
  EXPECT_EQ(find_cover(manager, at("Holiday.mp4")), at("Holiday.jpg"));
  fs::remove(at("Holiday.jpg"));
  EXPECT_EQ(find_cover(manager, at("Holiday.mp4")), std::nullopt);
}

TEST_F(ScanCovers, FindCoverSearchesSameStemImagesInListedOrder) {
  file("a.b.webp");
  file("a.b.png");
  file("a.b.jpeg");
  file("c.BMP");
  // jpeg is tried before png, and png before webp, and the stem "a.b" keeps its inner dot.
  EXPECT_EQ(find_cover(manager, at("a.b.mp4")), at("a.b.jpeg"));
  fs::remove(at("a.b.jpeg"));
  EXPECT_EQ(find_cover(manager, at("a.b.mp4")), at("a.b.png"));
  // Only the lower-case candidate is built; this file system tells the cases apart.
  EXPECT_EQ(find_cover(manager, at("c.mp4")), std::nullopt);
  // "/" has no stem and a name that is not UTF-8 gives no candidates, so both return nullopt.
  EXPECT_EQ(find_cover(manager, "/"), std::nullopt);
  EXPECT_EQ(find_cover(manager, at("bad\xff.mp4")), std::nullopt);
}

}  // namespace
}  // namespace rk
