// SPDX-License-Identifier: MIT
#include "shell/assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "shell/embedded.hpp"

namespace rk::shell {
namespace {

// Copies the bytes into a string so bodies can be compared and printed as text.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The keys the embedded page document names: its script bundle, style sheet and icon.
struct PageKeys {
  std::string script, style, icon;
};

// Reads the embedded page document and takes each key from the first tag that matches. A field
// stays empty when its tag is missing, which callers then assert against.
PageKeys page_keys() {
  AssetTable table(web_asset_files());
  auto page = table.get("/index.html");
  // EXPECT rather than ASSERT, because this helper returns a value. A missing page yields an empty
  // document and so three empty keys.
  EXPECT_NE(page, nullptr);
  const std::string html = page ? text_of(*page) : "";
  std::smatch match;
  PageKeys keys;
  // Only a src under /assets/ ending in .js is taken.
  if (std::regex_search(html, match, std::regex(R"(<script[^>]*src="(/assets/[^"]+\.js)\")")))
    keys.script = match[1];
  if (std::regex_search(html, match,
                        std::regex(R"(<link[^>]*stylesheet[^>]*href="(/assets/[^"]+\.css)\")")))
    keys.style = match[1];
  // The icon's href may be any path, not only one under /assets/.
  if (std::regex_search(html, match, std::regex(R"(<link[^>]*rel="icon"[^>]*href="([^"]+)\")")))
    keys.icon = match[1];
  return keys;
}

TEST(EmbeddedPage, DocumentNamesItsHashedBundleStyleSheetAndIcon) {
  const AssetTable table(web_asset_files());
  const PageKeys keys = page_keys();
  ASSERT_FALSE(keys.script.empty());
  ASSERT_FALSE(keys.style.empty());
  ASSERT_FALSE(keys.icon.empty());
  // The bundle's name must be index- followed by letters, digits, '_' or '-', then .js.
  EXPECT_TRUE(std::regex_match(keys.script, std::regex(R"(/assets/index-[A-Za-z0-9_-]+\.js)")))
      << keys.script;
  for (const std::string& key :
       {keys.script, keys.style, keys.icon, std::string("/placeholder-cover.jpg")}) {
    // Served as itself, not by the fall-back to the page.
    const auto served = serve_asset(table, key);
    ASSERT_TRUE(served.has_value()) << key;
    // Any fall-back reports /index.html as its key, so an equal key shows the asset answered as
    // itself.
    EXPECT_EQ(served->key, key);
  }
  // The table's first entry must be the page document.
  EXPECT_EQ(std::string(table.entries().front().key), "/index.html");
}

TEST(EmbeddedPage, RequestPathsAreAnsweredWithTheirAssetOrThePage) {
  const AssetTable table(web_asset_files());
  const PageKeys keys = page_keys();
  // The page body is read directly so that fall-back answers can be compared with it byte for
  // byte.
  const std::string page = text_of(*table.get("/index.html"));
  struct Case {
    std::string path, key, type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/index", "/index.html", "text/html"},  // ".html" appended
      {keys.script, keys.script, "text/javascript"},
      {keys.style, keys.style, "text/css"},
      {keys.icon, keys.icon, "image/svg+xml"},
      {"/placeholder-cover.jpg", "/placeholder-cover.jpg", "image/jpeg"},
      {"/placeholder-cover.jpg/", "/placeholder-cover.jpg", "image/jpeg"},   // one trailing "/"
      {"/placeholder%2Dcover.jpg", "/placeholder-cover.jpg", "image/jpeg"},  // percent-decoded
      {"/folder/video", "/index.html", "text/html"},  // names nothing: the page
      {"/assets/missing.js", "/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    // For answers that resolve to the page, the body must be the page's bytes and not merely carry
    // its key.
    if (c.key == "/index.html") {
      EXPECT_EQ(text_of(*served->bytes), page) << c.path;
    }
  }
}

TEST(EmbeddedPage, PlaceholderIsAJpegOf300By200) {
  auto jpeg = AssetTable(web_asset_files()).get("/placeholder-cover.jpg");
  ASSERT_NE(jpeg, nullptr);
  ASSERT_GT(jpeg->size(), 4u);
  EXPECT_EQ((*jpeg)[0], 0xFF);
  EXPECT_EQ((*jpeg)[1], 0xD8);
  // The frame header (SOF0..SOF2) holds height then width.
  bool found = false;
  // Scanning starts past the two start bytes. Requiring i + 8 < size keeps the reads at i + 5
  // through i + 8 in range.
  for (std::size_t i = 2; i + 8 < jpeg->size(); ++i) {
    // Markers C0 through C2 open a frame header: a two-byte length, one precision byte, then
    // big-endian height and width.
    if ((*jpeg)[i] == 0xFF && (*jpeg)[i + 1] >= 0xC0 && (*jpeg)[i + 1] <= 0xC2) {
      // For example, height bytes 0x00 0xC8 give 0 * 256 + 200 = 200.
      EXPECT_EQ((*jpeg)[i + 5] * 256 + (*jpeg)[i + 6], 200);
      EXPECT_EQ((*jpeg)[i + 7] * 256 + (*jpeg)[i + 8], 300);
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);
}

TEST(EmbeddedPage, EachEntryIsDecodedOnceAndSharedByEveryLookup) {
  const AssetTable table(web_asset_files());
  const std::string key = page_keys().script;
  // Requests arrive on the web view's thread or the HTTP server's; all of them share one copy.
  std::vector<AssetBytes> seen(8);
  std::vector<std::thread> threads;
  // Each thread writes only its own element of seen, and the vector is never resized, so the
  // captured references stay valid.
  for (AssetBytes& bytes : seen) threads.emplace_back([&] { bytes = table.get(key); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen.front(), nullptr);
  EXPECT_FALSE(seen.front()->empty());
  // Equal pointers show that one decoded buffer is handed to every caller rather than one copy per
  // lookup.
  for (const AssetBytes& bytes : seen) EXPECT_EQ(bytes.get(), seen.front().get());
  EXPECT_EQ(serve_asset(table, key)->bytes.get(), seen.front().get());
  // An unknown key yields a null pointer, not an empty buffer.
  EXPECT_EQ(table.get("/nope.js"), nullptr);
}

std::vector<std::uint8_t> compress(const std::string& text) {
  // The slack of 16 bytes goes beyond Brotli's stated bound. size is passed in as the buffer's
  // capacity and comes back as the length written.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<std::uint8_t> out(size);
  // Quality 5 with the default window; the call returns false when encoding fails.
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    out.data()));
  // Trims the buffer to the bytes the encoder actually wrote.
  out.resize(size);
  return out;
}

TEST(AssetLookup, FallsBackThroughHtmlAndIndexAndFailsOnlyWithoutThePage) {
  const auto page = compress("page"), about = compress("about"), docs = compress("docs");
  // These four bytes do not form a stream that decodes.
  const std::vector<std::uint8_t> corrupt = {0x1b, 0xff, 0x00, 0x42};
  // The entries point into the vectors above, which must outlive the table.
  const EmbeddedFile files[] = {{"/index.html", page.data(), page.size()},
                                {"/about.html", about.data(), about.size()},
                                {"/docs/index.html", docs.data(), docs.size()},
                                {"/broken.js", corrupt.data(), corrupt.size()}};
  const AssetTable table(files);
  struct Case {
    const char* path;
    const char* body;
  } cases[] = {{"/about", "about"},
               {"/docs", "docs"},
               {"/docs/", "docs"},
               {"/x/y", "page"},
               {"/%61bout", "about"}};
  // /about gains .html; /docs and /docs/ reach /docs/index.html; /x/y names nothing and gets the
  // page; %61 decodes to 'a', so /%61bout becomes /about.
  for (const Case& c : cases) {
    auto served = serve_asset(table, c.path);
    ASSERT_TRUE(served.has_value()) << c.path;
    EXPECT_EQ(text_of(*served->bytes), c.body) << c.path;
  }
  // A stream that does not decode answers nothing for its key, also when asked again; the
  // request gets the page.
  EXPECT_EQ(table.get("/broken.js"), nullptr);
  EXPECT_EQ(table.get("/broken.js"), nullptr);
  EXPECT_EQ(text_of(*serve_asset(table, "/broken.js")->bytes), "page");

  // subspan(1) drops /index.html. With no page to fall back to, a key that names nothing yields no
  // answer at all.
  const AssetTable without_page(std::span<const EmbeddedFile>(files).subspan(1));
  EXPECT_FALSE(serve_asset(without_page, "/missing").has_value());
}

TEST(AssetLookup, PercentDecodingAndContentTypes) {
  // Both %20 and a lowercase %2f decode, the latter to a slash.
  EXPECT_EQ(percent_decode("/a%20b%2fc"), "/a b/c");
  // Escapes that are not two hex digits, such as %zz and a trailing %4, are kept as they stand.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // The three escaped bytes are the UTF-8 encoding of 中, and decoding yields them unchanged.
  EXPECT_EQ(percent_decode("%E4%B8%AD"), "中");
  struct Case {
    const char* key;
    const char* type;
  } cases[] = {{"/index.html", "text/html"},
               {"/a/b.JS", "text/javascript"},
               {"/s.css", "text/css"},
               {"/f.svg", "image/svg+xml"},
               {"/p.jpeg", "image/jpeg"},
               {"/i.png", "image/png"},
               {"/noext", "application/octet-stream"},
               {"/dir.d/file", "application/octet-stream"}};
  // The extension is matched without regard to case (.JS). A dot in a directory name does not
  // count as an extension.
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.key), c.type) << c.key;
}

}  // namespace
}  // namespace rk::shell
