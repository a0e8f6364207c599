#include "libs/typs/settings_manager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_inifiles.h"

using namespace platform::rtl;
using namespace typs;

namespace {

// A user file and a machine-wide fallback file in a fresh folder.
class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    FDir = std::filesystem::temp_directory_path() / ("typs-settings-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(FDir);
    std::filesystem::create_directories(FDir / "user");
    std::filesystem::create_directories(FDir / "system");
    FUser = Utf8ToString((FDir / "user" / "webservice.ini").string());
    FSystem = Utf8ToString((FDir / "system" / "webservice.ini").string());
  }
  void TearDown() override { std::filesystem::remove_all(FDir); }

  std::unique_ptr<TSettingsManager> Open(bool saveOnModify = true, bool saveOnDestroy = false) const {
    return std::make_unique<TSettingsManager>(FUser, saveOnModify, saveOnDestroy, FSystem);
  }

  std::filesystem::path FDir;
  String FUser;
  String FSystem;
};

}  // namespace

TEST_F(Settings, WithoutFilesDefaultsThenTheUserFile) {
  auto settings = Open();
  EXPECT_EQ(settings->FileName(), FUser);
  EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u"http://default"), u"http://default");
  EXPECT_EQ(settings->GetSetting(u"connection", u"Port", 80), 80);
  EXPECT_TRUE(settings->GetSetting(u"connection", u"Proxy", true));
  String value = u"unchanged";
  EXPECT_FALSE(settings->TryGetSetting(u"connection", u"URL", value));
  EXPECT_EQ(value, u"unchanged");
  EXPECT_FALSE(FileExists(FUser));

  settings->SetSetting(u"connection", u"URL", u"https://qov.example:8443/api");
  EXPECT_EQ(ReadAllBytes(FUser), "[connection]\nURL=https://qov.example:8443/api\n");
  EXPECT_FALSE(FileExists(FSystem));
}

TEST_F(Settings, RoundTripThroughTheFile) {
  {
    auto settings = Open();
    settings->SetSetting(u"MainForm", u"Placement", u"Left, Top, 800, 600");
    settings->SetSetting(u"MainForm", u"Title", u"Prüfstand ✓");
    settings->SetSetting(u"MainForm", u"Width", -1234);
    settings->SetSetting(u"MainForm", u"Maximized", true);
    settings->SetSetting(u"Pages", u"Split", false);
    settings->SetSetting(u"MainForm", u"width", 640);  // names ignore letter case
  }
  EXPECT_EQ(ReadAllBytes(FUser),
            "[MainForm]\nPlacement=Left, Top, 800, 600\nTitle=Pr\xC3\xBC"
            "fstand \xE2\x9C\x93\nWidth=640\n"
            "Maximized=-1\n[Pages]\nSplit=0\n");
  auto settings = Open();
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"Placement", u""), u"Left, Top, 800, 600");
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"Title", u""), u"Prüfstand ✓");
  EXPECT_EQ(settings->GetSetting(u"MainForm", u"WIDTH", 0), 640);
  EXPECT_TRUE(settings->GetSetting(u"MainForm", u"Maximized", false));
  EXPECT_FALSE(settings->GetSetting(u"Pages", u"Split", true));
}

TEST_F(Settings, NamesAndTypedValues) {
  WriteAllBytesAtomic(FUser,
                      "; written by hand\n[connection]\nurl=http://a\nURL=http://second\nempty=\n"
                      "[values]\nminus=-1\none=1\nword=TRUE\nno=false\nzero=0\nabc=abc\nhex=$1F\nchex=0x10\n"
                      "neg=-7\n");
  auto settings = Open();
  EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://a");  // the first of the name
  EXPECT_EQ(settings->GetSetting(u"Connection", u"URL", u"none"), u"none");  // sections compare exactly
  EXPECT_EQ(settings->GetSetting(u"connection", u"empty", u"def"), u"");
  const struct {
    const char16_t* key;
    bool expected;
  } bools[] = {{u"minus", true}, {u"one", true}, {u"word", true}, {u"no", false}, {u"zero", false}};
  for (const auto& c : bools) {
    EXPECT_EQ(settings->GetSetting(u"values", c.key, !c.expected), c.expected) << StringToUtf8(c.key);
  }
  EXPECT_TRUE(settings->GetSetting(u"values", u"abc", true));
  EXPECT_FALSE(settings->GetSetting(u"values", u"abc", false));
  const struct {
    const char16_t* key;
    int32_t expected;
  } ints[] = {{u"abc", 5}, {u"hex", 31}, {u"chex", 16}, {u"neg", -7}, {u"minus", -1}, {u"missing", 5}};
  for (const auto& c : ints) EXPECT_EQ(settings->GetSetting(u"values", c.key, 5), c.expected) << StringToUtf8(c.key);
}

TEST_F(Settings, SavingKeepsWhatTheStoreDoesNotHold) {
  WriteAllBytesAtomic(FUser, "; keep me\n[a]\nx=1\n\n[b]\ny=2\n");
  auto settings = Open();
  // Meanwhile another program adds a key and a section.
  TIniFile(FUser).WriteString(u"c", u"other", u"theirs");
  settings->SetSetting(u"a", u"z", u"3");
  EXPECT_EQ(ReadAllBytes(FUser), "; keep me\n[a]\nx=1\nz=3\n\n[b]\ny=2\n[c]\nother=theirs\n");
}

TEST_F(Settings, AnEmptyValueRemovesTheKeyForGood) {
  WriteAllBytesAtomic(FUser, "[connection]\nURL=http://old\nProxy=1\n");
  {
    auto settings = Open();
    settings->SetSetting(u"connection", u"url", u"");
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u"none"), u"none");
    EXPECT_EQ(ReadAllBytes(FUser), "[connection]\nProxy=1\n");
  }
  EXPECT_EQ(Open()->GetSetting(u"connection", u"URL", u"none"), u"none");  // not back after a restart

  // Removed and set again before a save: the new value stays.
  {
    auto settings = Open(false, true);
    settings->SetSetting(u"connection", u"Proxy", u"");
    settings->SetSetting(u"connection", u"PROXY", u"0");
  }
  EXPECT_EQ(ReadAllBytes(FUser), "[connection]\nProxy=0\n");
}

TEST_F(Settings, MachineWideFallbackIsReadNeverWritten) {
  const std::string machine = "[connection]\nURL=http://site-server\nProxy=0\n";
  WriteAllBytesAtomic(FSystem, machine);
  {
    auto settings = Open();
    EXPECT_EQ(settings->FileName(), FSystem);
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://site-server");
    settings->SetSetting(u"connection", u"Proxy", true);
    EXPECT_EQ(settings->FileName(), FUser);
    EXPECT_EQ(settings->GetSetting(u"connection", u"URL", u""), u"http://site-server");
  }
  EXPECT_EQ(ReadAllBytes(FSystem), machine);
  EXPECT_EQ(ReadAllBytes(FUser), "[connection]\nURL=http://site-server\nProxy=-1\n");

  // From now on the user's own file is read.
  TIniFile(FSystem).WriteString(u"connection", u"URL", u"http://moved");
  EXPECT_EQ(Open()->GetSetting(u"connection", u"URL", u""), u"http://site-server");
}

TEST_F(Settings, SaveOnDestroyOnlyWithoutSaveOnModify) {
  {
    auto settings = Open(false, true);
    settings->SetSetting(u"s", u"k", u"v");
    EXPECT_FALSE(FileExists(FUser));
  }
  EXPECT_EQ(ReadAllBytes(FUser), "[s]\nk=v\n");

  {
    auto settings = Open(false, false);
    settings->SetSetting(u"s", u"k", u"changed");
  }
  EXPECT_EQ(ReadAllBytes(FUser), "[s]\nk=v\n");  // never saved

  {
    auto settings = Open(true, true);  // saves on every change instead
    settings->SetSetting(u"s", u"k", u"w");
    EXPECT_EQ(ReadAllBytes(FUser), "[s]\nk=w\n");
    WriteAllBytesAtomic(FUser, "[s]\nk=edited\n");
  }
  EXPECT_EQ(ReadAllBytes(FUser), "[s]\nk=edited\n");  // not written again on destroy

  auto settings = Open(false, false);
  settings->SetSetting(u"s", u"k", u"explicit");
  settings->SaveToDisk();
  WriteAllBytesAtomic(FUser, "[s]\nk=reloaded\n");
  settings->LoadFromDisk();
  EXPECT_EQ(settings->GetSetting(u"s", u"k", u""), u"reloaded");
}

TEST_F(Settings, RefusedWriteRaisesAndTheStoreKeepsTheValue) {
  WriteAllBytesAtomic(Utf8ToString((FDir / "plain").string()), "a file, not a folder");
  TSettingsManager settings(Utf8ToString((FDir / "plain" / "ui-settings.ini").string()), true, false, u"");
  EXPECT_THROW(settings.SetSetting(u"s", u"k", u"v"), EIniFileException);
  EXPECT_EQ(settings.GetSetting(u"s", u"k", u""), u"v");
  EXPECT_THROW(settings.SetSetting(u"s", u"k", u"two\nlines"), EIniFileException);
}
