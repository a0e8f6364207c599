#include "velmora/services/ws_revisions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "libs/typs/environment.h"
#include "platform/net/net_md5.h"
#include "platform/rtl/rtl_files.h"
#include "velmora/services/tests/ws_test_support.h"

namespace velmora::test {
namespace {

using namespace platform::rtl;
namespace fs = std::filesystem;

class RevisionsServiceTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    FCache = fs::temp_directory_path() / ("velmora-revisions-" + std::to_string(getpid()));
    fs::remove_all(FCache);
    fs::create_directories(FCache);
    FOldCache = typs::CacheFolder;
    typs::CacheFolder = Str(FCache.string() + "/");
  }
  void TearDown() override {
    typs::CacheFolder = FOldCache;
    fs::remove_all(FCache);
    ServiceTest::TearDown();
  }
  TRevision First() {
    TRevisions revisions;
    GetRevisions(revisions);
    EXPECT_FALSE(revisions.empty());
    return revisions.empty() ? TRevision{} : revisions[0];
  }
  int Downloads() {
    int n = 0;
    for (const auto& r : Requests()) n += r.path.rfind("/revisions/", 0) == 0 && r.method == "GET";
    return n;
  }

  fs::path FCache;
  String FOldCache;
};

TEST_F(RevisionsServiceTest, ListCreateDelete) {
  TRevisions revisions;
  GetRevisions(revisions);
  ASSERT_EQ(revisions.size(), 2u);
  EXPECT_EQ(revisions[0].Id, 1);
  EXPECT_EQ(revisions[0].Name, u"Initial release");
  EXPECT_EQ(revisions[0].Md5.size(), 32u);
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDateTime(2026, 9, 1, 7, 30, 0, 0, expected));
  EXPECT_DOUBLE_EQ(revisions[0].Created, expected);

  CreateRevision(u"Week 50", u"");
  EXPECT_EQ(ChildNames(Requests().back().Doc()->GetRootNode()->FindChildNode(u"Revision")), "name");
  CreateRevision(u"Week 51", u"https://mirror.example/qov");
  EXPECT_EQ(ChildNames(Requests().back().Doc()->GetRootNode()->FindChildNode(u"Revision")), "name alt_url");
  GetRevisions(revisions);
  ASSERT_EQ(revisions.size(), 4u);
  DeleteRevision(revisions[2].Id);
  EXPECT_EQ(Requests().back().method, "DELETE");
  GetRevisions(revisions);
  EXPECT_EQ(revisions.size(), 3u);

  EXPECT_EQ(MessageOf<ERevisionUpdateError>([] { CreateRevision(u"", u""); }),
            "The server refused adding a new template revision (403 Forbidden: \u201CName cannot be blank.\u201D). "
            "The change was not made.");
  EXPECT_THROW(DeleteRevision(77), ENotFound);

  Rule(
      "path=/revisions&body=<response><Revision/><Revision><id>9</id><created>someday</created><extra>1</extra>"
      "</Revision></response>");
  GetRevisions(revisions);
  ASSERT_EQ(revisions.size(), 1u) << "an element without children is skipped";
  EXPECT_EQ(revisions[0].Id, 9);
  EXPECT_EQ(revisions[0].Created, 0.0);
  Rule("path=/revisions&status=403");
  GetRevisions(revisions);
  EXPECT_TRUE(revisions.empty());
}

TEST_F(RevisionsServiceTest, CacheDownloadAndVerification) {
  const TRevision revision = First();
  const String fileName = GetRevisionCacheFileName(revision);
  EXPECT_EQ(fileName, GetRevisionCacheRoot() + u"/" + FClient->ServerIdForCache() + u"/revision-1.gz");
  EXPECT_EQ(GetRevisionCacheRoot(), Str(FCache.string() + "/revisions"));
  EXPECT_EQ(GetRevisionCacheFileSize(revision), -1);
  EXPECT_FALSE(IsRevisionCached(revision, false));

  ClearLog();
  ASSERT_TRUE(DownloadRevision(revision));
  EXPECT_EQ(Downloads(), 1);
  EXPECT_TRUE(IsRevisionCached(revision, true));
  const int64_t size = GetRevisionCacheFileSize(revision);
  EXPECT_GT(size, 20);
  // The file is the server's gzip answer byte for byte.
  const RawByteString bytes = ReadAllBytes(fileName);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x1F);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1]), 0x8B);
  FILE* gz = popen(("gzip -t '" + SysPath(fileName) + "'").c_str(), "r");
  EXPECT_EQ(pclose(gz), 0) << "gzip accepts it";

  ClearLog();
  ASSERT_TRUE(DownloadRevision(revision));
  EXPECT_EQ(Downloads(), 0) << "a verified copy needs no request";

  // A server that writes its checksums in small letters still matches.
  Control("/_control/services?revision_md5_case=lower");
  const TRevision lower = First();
  ASSERT_EQ(Utf8ToString(lower.Md5), LowerCase(Utf8ToString(revision.Md5)));
  ClearLog();
  EXPECT_TRUE(DownloadRevision(lower));
  EXPECT_EQ(Downloads(), 0);
  EXPECT_TRUE(IsRevisionCached(lower, true));

  // A corrupted copy fails, is deleted and fetched again; the file changed
  // since its checksum was known, so also the quick check reads it again.
  for (bool verify : {true, false}) {
    WriteAllBytesAtomic(fileName, bytes.substr(0, bytes.size() - 3) + "xyz");
    EXPECT_FALSE(IsRevisionCached(revision, verify));
    EXPECT_FALSE(FileExists(fileName));
    ClearLog();
    ASSERT_TRUE(DownloadRevision(revision));
    EXPECT_EQ(Downloads(), 1);
    EXPECT_EQ(ReadAllBytes(fileName), bytes);
  }
}

// A server reset with the same identity hands out the same ids for other
// files: a copy cached from before is not the revision now listed under its
// id, also without verification, and is fetched again.
TEST_F(RevisionsServiceTest, ACopyCachedFromBeforeTheServerWasMadeAnewIsNotLocal) {
  const TRevision before = First();
  ASSERT_TRUE(DownloadRevision(before));
  const RawByteString old = ReadAllBytes(GetRevisionCacheFileName(before));
  ASSERT_TRUE(IsRevisionCached(before, false));
  Control("/_control/services?revisions_remade=1");
  const TRevision now = First();
  ASSERT_EQ(now.Id, before.Id);
  ASSERT_NE(now.Md5, before.Md5);
  EXPECT_FALSE(IsRevisionCached(now, false));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(now)));
  ClearLog();
  ASSERT_TRUE(DownloadRevision(now));
  EXPECT_EQ(Downloads(), 1);
  EXPECT_NE(ReadAllBytes(GetRevisionCacheFileName(now)), old);
  EXPECT_TRUE(IsRevisionCached(now, false));
  EXPECT_TRUE(IsRevisionCached(now, true));
}

TEST_F(RevisionsServiceTest, FailedDownloadsLeaveNoFileUnderTheCacheName) {
  const TRevision revision = First();
  Rule("path=/revisions/1&status=500&body=oops");
  EXPECT_FALSE(DownloadRevision(revision));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(revision)));
  // The connection breaks in the middle of the file.
  Rule("path=/revisions/1&drop=1&count=3");  // every attempt
  EXPECT_FALSE(DownloadRevision(revision));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(revision)));
  EXPECT_TRUE(fs::is_empty(SysPath(GetRevisionCacheDir()))) << "no partial file stays behind";
  EXPECT_TRUE(DownloadRevision(revision));
}

TEST_F(RevisionsServiceTest, UnreadableCacheFileIsNotVerified) {
  TRevision revision = First();
  revision.Md5 = "D41D8CD98F00B204E9800998ECF8427E";  // the MD5 of no bytes at all
  ForceDirectories(GetRevisionCacheDir());
  const String fileName = GetRevisionCacheFileName(revision);
  // A file that exists but cannot be read, for every user: reading the
  // process's own memory from address 0 fails.
  fs::create_symlink("/proc/self/mem", SysPath(fileName));
  ASSERT_TRUE(FileExists(fileName));
  EXPECT_THROW(ReadAllBytes(fileName), EReadError);
  EXPECT_FALSE(IsRevisionCached(revision, true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(SysPath(fileName))));
}

TEST_F(RevisionsServiceTest, ClearingRemovesFoldersOnly) {
  ASSERT_TRUE(DownloadRevision(First()));
  ForceDirectories(GetRevisionV3CacheRoot() + u"/{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}");
  WriteAllBytesAtomic(GetRevisionV3CacheRoot() + u"/{5F0C2A7E-3B1D-4C8E-9A26-D41B7E93C0F5}/p.bin", "x");
  WriteAllBytesAtomic(GetRevisionCacheRoot() + u"/notes.txt", "kept");
  ClearRevisionCache();
  EXPECT_FALSE(DirectoryExists(GetRevisionCacheDir()));
  EXPECT_TRUE(fs::is_empty(SysPath(GetRevisionV3CacheRoot())));
  EXPECT_TRUE(FileExists(GetRevisionCacheRoot() + u"/notes.txt"));
  ClearRevisionCache();  // nothing left to do
}

// A revision that matches its checksum but inflates a thousandfold: the
// download stores it as it came (the cap acts where it is unpacked), and
// its checksum is computed in blocks, never from the whole file in memory.
TEST_F(RevisionsServiceTest, GzipBombIsDownloadedAsItIs) {
  const int id = std::stoi(Control("/_control/services?revision_bomb=64"));
  TRevisions revisions;
  GetRevisions(revisions);
  ASSERT_EQ(revisions.back().Id, id);
  const TRevision bomb = revisions.back();
  ASSERT_TRUE(DownloadRevision(bomb));
  EXPECT_TRUE(IsRevisionCached(bomb, true));
  EXPECT_LT(GetRevisionCacheFileSize(bomb), 1 << 20);
  EXPECT_EQ(platform::net::MD5FileHashAsHex(GetRevisionCacheFileName(bomb)),
            platform::net::MD5HashAsHex(ReadAllBytes(GetRevisionCacheFileName(bomb))));
}

int64_t MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A server sending a byte every 200 ms renews the stall limit with each
// byte; the minimum rate ends the download, and nothing is cached.
TEST_F(RevisionsServiceTest, TricklingDownloadEndsAtTheMinimumRate) {
  const TRevision revision = First();
  FClient->SetMinDownloadRate(100);
  FClient->SetMinDownloadRateWindow(500);
  Rule("path=/revisions/1&trickle=200&count=-1");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(DownloadRevision(revision));
  // Left alone the answer takes 200 s; each try ends after about a window.
  EXPECT_LT(MsSince(start), 20000);
  EXPECT_FALSE(IsRevisionCached(revision, false));
  EXPECT_FALSE(FileExists(GetRevisionCacheFileName(revision) + u".part"));
}

// Cancel from another thread (the progress dialog's) ends a download that
// the rate alone would not end, and the client works on afterwards.
TEST_F(RevisionsServiceTest, CancelEndsADownload) {
  const TRevision revision = First();
  FClient->SetMinDownloadRate(0);
  Rule("path=/revisions/1&trickle=200&count=-1");
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    // Once the server holds the request, the download is under way.
    while (!done && Downloads() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    FClient->Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  const bool ok = DownloadRevision(revision);
  done = true;
  canceller.join();
  EXPECT_FALSE(ok);
  EXPECT_LT(MsSince(start), 20000);
  EXPECT_EQ(Downloads(), 1) << "a cancelled download is not repeated";
  FClient->ClearCancel();
  TRevisions revisions;
  GetRevisions(revisions);
  EXPECT_FALSE(revisions.empty()) << "the client still works";
}

}  // namespace
}  // namespace velmora::test
