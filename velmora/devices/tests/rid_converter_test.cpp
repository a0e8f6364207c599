#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/rtl/rtl_files.h"
#include "velmora/devices/param_block.h"
#include "velmora/devices/rid_converter.h"

using namespace devices;
using platform::rtl::GUID_NULL;
using platform::rtl::StringToGUID;
using platform::rtl::TMemoryStream;
namespace fs = std::filesystem;

namespace {

const char* kInspection = "{11111111-2222-3333-4444-555555555555}";
const char* kWeld1 = "{AAAAAAAA-0000-0000-0000-000000000001}";
const char* kWeld2 = "{AAAAAAAA-0000-0000-0000-000000000002}";

TEST(ParamBlock, WritesAndReadsEachTypeThroughTheStream) {
  TParamBlock b;
  EXPECT_EQ(b.WriteStringParam(1, u""), 0);
  EXPECT_EQ(b.WriteStringParam(2, u"abc\u00E9"), 1);
  b.WriteIntegerParam(3, -7);
  b.WriteSingleParam(4, 2.5f);
  b.WriteSingleParam(5, 3.5f);
  b.WriteLongwordParam(6, 0xFFFFFFFFu);
  b.WriteGUIDParam(7, StringToGUID(platform::rtl::Str(kWeld1)));
  b.WriteSingleParam(8, std::nanf(""));
  EXPECT_EQ(b.Strings.size(), 1u);
  EXPECT_THROW(b.WriteIntegerParam(3, 1), EParamBlockError);
  try {
    b.WriteGUIDParam(7, GUID_NULL);
  } catch (const EParamBlockError& e) {
    EXPECT_EQ(e.Message(), u"Parameter 7 already exists");
  }
  EXPECT_EQ(b.GUIDs.size(), 1u);  // the refused write added nothing

  TMemoryStream s;
  b.SaveToStream(s);
  s.SetPosition(0);
  TParamBlock r;
  r.WriteIntegerParam(99, 1);  // loading clears
  r.LoadFromStream(s);
  EXPECT_EQ(r.ReadStringParam(1, u"def"), u"");
  EXPECT_EQ(r.ReadStringParam(2, u"def"), u"abc\u00E9");
  EXPECT_EQ(r.ReadStringParam(42, u"def"), u"def");
  EXPECT_EQ(r.ReadStringParam(3, u"def"), u"def");  // another type
  EXPECT_EQ(r.ReadIntegerParam(3, 0), -7);
  EXPECT_FLOAT_EQ(r.ReadSingleParam(3, 0), -7.0f);
  EXPECT_EQ(r.ReadIntegerParam(4, 0), 2);  // ties to even
  EXPECT_EQ(r.ReadIntegerParam(5, 0), 4);
  EXPECT_EQ(r.ReadIntegerParam(8, 11), 11);  // NaN is no integer
  EXPECT_FLOAT_EQ(r.ReadSingleParam(6, 0), 4294967295.0f);
  EXPECT_EQ(r.ReadLongwordParam(6, 0), 0xFFFFFFFFu);
  EXPECT_EQ(r.ReadGUIDParam(7, GUID_NULL), StringToGUID(platform::rtl::Str(kWeld1)));
  EXPECT_EQ(r.ReadGUIDParam(2, GUID_NULL), GUID_NULL);
  EXPECT_EQ(r.ReadIntegerParam(99, 5), 5);
}

TEST(ParamBlock, LegacyHeadersAndDamagedStreams) {
  // A legacy 12-byte header: one GUID field and no GUID table.
  const std::string legacy = std::string("\x0C\0\0\0\x01\0\0\0\0\0\0\0", 12) + std::string("\x07\0\x04\0\0\0\0\0", 8);
  TMemoryStream s;
  s.Data() = legacy;
  TParamBlock b;
  b.LoadFromStream(s);
  EXPECT_EQ(b.Params.size(), 1u);
  EXPECT_EQ(b.ReadGUIDParam(7, StringToGUID(platform::rtl::Str(kWeld2))), StringToGUID(platform::rtl::Str(kWeld2)));

  struct TCase {
    std::string bytes;
    bool header;  // "Invalid header structure" rather than a read error
  };
  const TCase cases[] = {
      {std::string("\x14\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16), true},
      {std::string("\x10\0\0\0\x01\0\0\0", 8), false},                         // ends in the header
      {std::string("\x10\0\0\0\xFF\xFF\xFF\x0F\0\0\0\0\0\0\0\0", 16), false},  // huge field count
      {std::string("\x10\0\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\xFF\xFF\xFF\x7F", 20), false},  // string too long
      {std::string("\x10\0\0\0\0\0\0\0\0\0\0\0\x01\0\0\0\x01\x02", 18), false},          // GUID cut short
  };
  for (const TCase& c : cases) {
    TMemoryStream m;
    m.Data() = c.bytes;
    if (c.header)
      EXPECT_THROW(b.LoadFromStream(m), EParamBlockError);
    else
      EXPECT_THROW(b.LoadFromStream(m), platform::rtl::EReadError) << c.bytes.size();
  }
}

// ".rid" files written by the independent Python writer beside this test.
class RidFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rid-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  platform::rtl::String Make(const std::string& name, const std::string& json) {
    const fs::path desc = dir_ / (name + ".json"), out = dir_ / (name + ".rid");
    std::ofstream(desc) << json;
    const fs::path script = fs::path(DEVICES_TEST_DATA) / "make_rid.py";
    // The system's interpreter: a version manager's shim found first in PATH
    // would add a second to every file.
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + out.string() + "' '" + desc.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return platform::rtl::Utf8ToString(out.string());
  }

  static std::string Info(const std::string& id = kInspection, int mode = 2) {
    return R"({"type": 241, "block": [[33, "guid", ")" + id + R"("], [34, "int", )" + std::to_string(mode) +
           R"(], [35, "text", "Unit 7"], [36, "text", "Custom"], [37, "guid", "{BBBBBBBB-0000-0000-0000-000000000001}"],
               [38, "text", "Door left"], [87, "guid", "{CCCCCCCC-0000-0000-0000-000000000001}"],
               [88, "text", "Route A"]]},
            {"type": 17, "double": 45000.75})";
  }
  static std::string Entry(const char* weld, const std::string& name) {
    return R"({"type": 242, "block": [[48, "guid", ")" + std::string(weld) + R"("], [49, "text", ")" + name + R"("]]})";
  }

  fs::path dir_;
};

TEST_F(RidFile, ConvertsEntriesLayersAndCScans) {
  const auto path = Make("full", "[" + Info() + R"(, {"type": 113},
    )" + Entry(kWeld1, "W1") + R"(,
    {"type": 18, "double": 45001.5},
    {"type": 19, "block": [[64, "single", 5.5], [74, "int", 3]]},
    {"type": 20, "block": [[84, "int", 3], [85, "text", "Burnt"]]},
    {"type": 23, "block": [[50, "int", 1], [769, "single", 1.5], [770, "single", -1], [771, "single", 4.25],
                           [772, "int", 1], [774, "single", 0.1], [775, "single", 0.8], [778, "single", 2.0]]},
    {"type": 23, "crc": "bad", "block": [[50, "int", 1], [769, "single", 9]]},
    {"type": 24, "cscan": {"cols": 2, "rows": 1, "pitch": [2.5, 1.0], "samples": [[0.5, 1.5], [-0.2, 0.25]]}},
    {"type": 999, "raw": "0102"},
    {"type": 114},
    )" + Entry(kWeld2, "W2") + R"(,
    {"type": 20, "block": [[84, "int", 1]]},
    {"type": 23, "block": [[50, "int", 2], [771, "single", 3.0], [772, "int", 0]]},
    {"type": 25, "cscan": {"header": 16, "cols": 1, "rows": 1, "samples": [[1.0, 1.0]]}},
    {"type": 114},
    {"type": 20, "block": [[84, "int", 0], [85, "text", "stray"]]}
  ])");
  TRidToInspection conv;
  conv.AddReason(u"Burnt", StringToGUID(u"{DDDDDDDD-0000-0000-0000-000000000001}"));
  const auto insp = conv.ConvertFile(path, false);
  ASSERT_TRUE(insp) << platform::rtl::StringToUtf8(conv.LastError());
  EXPECT_EQ(insp->Id(), StringToGUID(platform::rtl::Str(kInspection)));
  EXPECT_EQ(insp->Caption(), u"Unit 7");
  EXPECT_EQ(insp->PartName(), u"Door left");
  EXPECT_EQ(insp->RouteName(), u"Route A");
  EXPECT_EQ(insp->Notes(), u"v3 inspection");
  EXPECT_EQ(insp->UserId(), StringToGUID(u"{03EDF6E0-21DE-4279-9F71-5BDC6259F7F4}"));
  EXPECT_EQ(insp->ModifiedCount(), 2);
  // 45000.75 is 2023-03-15 18:00; the first entry 2023-03-16 12:00 is the latest.
  EXPECT_EQ(insp->CreatedTime(), (int64_t{(2023 << 16) + (3 << 8) + 15} << 32) + 18 * 3600000);
  EXPECT_EQ(insp->ModifiedTime(), (int64_t{(2023 << 16) + (3 << 8) + 16} << 32) + 12 * 3600000);

  auto* list = insp->SpotList();
  ASSERT_EQ(list->SpotCount(), 2);
  const types::TSpot* s1 = list->GetSpot(0);
  EXPECT_EQ(s1->Caption(), u"W1");
  EXPECT_EQ(s1->Decision(), types::sdWeldFail);  // code 3
  EXPECT_EQ(s1->ReasonId(), StringToGUID(u"{DDDDDDDD-0000-0000-0000-000000000001}"));
  ASSERT_EQ(s1->NumSlots(), 1);
  const types::TMeasurement* m = s1->GetSlot(0)->ActiveMeasurement();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Circle().Mode, signal_processing::gmManual);  // mode index 1
  EXPECT_EQ(m->Circle().CPManual.X.nullable_microns, 1500);
  EXPECT_EQ(m->Circle().CPManual.Y.nullable_microns, RidNoValue);
  EXPECT_EQ(m->Circle().CPManual.Diameter.nullable_microns, 4250);
  EXPECT_EQ(m->SurfaceIndentation().nullable_microns, 100);
  EXPECT_EQ(m->FrontPlateThickness().nullable_microns, 800);
  EXPECT_EQ(m->TotalStackThickness().nullable_microns, 2000);
  const auto& cs = m->CScan();
  EXPECT_FLOAT_EQ(cs.PitchX, 0.00125f);  // 2.5 mm is out of range: both 1.25
  EXPECT_FLOAT_EQ(cs.PitchY, 0.00125f);
  ASSERT_EQ(cs.Values.size(), 2u);
  EXPECT_EQ(cs.Values[0].weight, 128);  // 127.5 to even
  EXPECT_EQ(cs.Values[0].amp, 255);
  EXPECT_EQ(cs.Values[1].weight, 0);
  EXPECT_EQ(cs.Values[1].amp, 64);
  EXPECT_EQ(m->AlgVersion(), u"v3");

  // The second layer alone: an empty first slot, then the measured one. The
  // stray decision after the last entry's end changes nothing.
  const types::TSpot* s2 = list->GetSpot(1);
  EXPECT_EQ(s2->Decision(), types::sdWeldPass);
  EXPECT_EQ(list->GetSpot(0)->Decision(), types::sdWeldFail);
  ASSERT_EQ(s2->NumSlots(), 2);
  EXPECT_EQ(s2->GetSlot(0)->MeasurementCount(), 0);
  const types::TMeasurement* m2 = s2->GetSlot(1)->ActiveMeasurement();
  ASSERT_TRUE(m2);
  EXPECT_EQ(m2->Circle().Mode, signal_processing::gmAuto);
  EXPECT_EQ(m2->FrontPlateThickness().nullable_microns, 0);  // the default 0 is a thickness...
  EXPECT_FALSE(m2->TotalStackThickness().is_defined());  // ...but no stack thickness
  EXPECT_EQ(m2->CScan().Values[0].weight, 255);

  // Only the information: no spot list, and what follows 113 is not read.
  const auto head = conv.ConvertFile(path, true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->SpotList(), nullptr);
  EXPECT_EQ(head->ModifiedCount(), 0);
}

TEST_F(RidFile, RejectedFilesLeaveTheReasonInLastError) {
  struct TCase {
    const char* name;
    std::string json;
    const char* detail;  // a part of the message
  };
  const TCase cases[] = {
      {"nullid", "[" + Info("{00000000-0000-0000-0000-000000000000}") + "]", "Could not read inspection file"},
      {"badtime", R"([{"type": 17, "double": 1.0, "crc": "bad"}])", "Could not read inspection file"},
      {"shorttime", R"([{"type": 17, "raw": "0102"}])", "Could not read inspection file"},
      {"badentry", "[" + Info() + R"(, {"type": 242, "crc": "bad", "block": []}])", "Could not read inspection file"},
      {"longrecord", "[" + Info() + R"(, {"type": 999, "raw": "01", "length": 1000000}])", "runs past the end"},
      {"hugerecord", "[" + Info() + R"(, {"type": 5, "raw": "", "length": 4294967295}])", "runs past the end"},
      {"cscanformat", "[" + Info() + "," + Entry(kWeld1, "W") +
                          R"(, {"type": 24, "cscan": {"cols": 1, "rows": 1, "format": 2, "samples": [[1,1]]}}])",
       "Unsupported sample format"},
      {"cscanheader", "[" + Info() + "," + Entry(kWeld1, "W") + R"(, {"type": 24, "raw": "20000000000000000000000001000000"}])",
       "Invalid stream data"},
  };
  for (const TCase& c : cases) {
    TRidToInspection conv;
    EXPECT_FALSE(conv.ConvertFile(Make(c.name, c.json), false)) << c.name;
    EXPECT_NE(platform::rtl::StringToUtf8(conv.LastError()).find(c.detail), std::string::npos)
        << c.name << ": " << platform::rtl::StringToUtf8(conv.LastError());
  }
  TRidToInspection conv;
  EXPECT_FALSE(conv.ConvertFile(platform::rtl::Utf8ToString((dir_ / "missing.rid").string()), false));
  EXPECT_FALSE(conv.ConvertBytes("\x01\x02\x03\x04", u"x.rid", false));
  EXPECT_EQ(conv.LastError(), u"Could not read inspection file \"x.rid\".");
  // A grid larger than the block is the stream's read error, which passes through.
  const auto cut = Make("cut", "[" + Info() + "," + Entry(kWeld1, "W") +
                                   R"(, {"type": 24, "cscan": {"cols": 64, "rows": 64, "samples": [[1,1]]}}])");
  EXPECT_THROW(conv.ConvertFile(cut, false), platform::rtl::EReadError);
  // A complemented record type ends reading: what follows is never looked at.
  const auto ended = Make("ended", "[" + Info() + R"(, {"type": -242, "raw": ""}, {"tail": "FFFFFFFF"}])");
  EXPECT_TRUE(conv.ConvertFile(ended, false));
}

// An older unit keeps local times without a zone: the offset stored with
// the inspection is the one in force at its own time, summer or winter,
// whatever the season of the import.
TEST_F(RidFile, TheTimeZoneBiasIsTheOneInForceAtTheInspectionsTime) {
  const char* saved = std::getenv("TZ");
  const std::string former = saved ? saved : "";
  setenv("TZ", "America/Adak", 1);
  tzset();
  struct TCase {
    double days;
    int32_t bias;
  } cases[] = {{45000.75, 540},   // 2023-03-15 18:00, summer time (UTC-9)
               {44910.75, 600},   // 2022-12-15 18:00, winter time (UTC-10)
               {45235.5, 600}};   // 2023-11-05 12:00, the day the clocks went back
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.days);
    const auto path = Make("tz", std::string(R"([{"type": 241, "block": [[33, "guid", ")") + kInspection +
                                     R"("]]}, {"type": 17, "double": )" + std::to_string(c.days) + "}]");
    TRidToInspection conv;
    const auto insp = conv.ConvertFile(path, false);
    ASSERT_TRUE(insp) << platform::rtl::StringToUtf8(conv.LastError());
    EXPECT_EQ(insp->TzBias(), c.bias);
  }
  if (saved)
    setenv("TZ", former.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

TEST(RidDates, OleDaysToPackedDateTimes) {
  EXPECT_EQ(PackOleDateTime(0.0), int64_t{(1899 << 16) + (12 << 8) + 30} << 32);
  EXPECT_EQ(PackOleDateTime(-1.25), (int64_t{(1899 << 16) + (12 << 8) + 29} << 32) + 6 * 3600000);
  EXPECT_EQ(PackOleDateTime(std::nan("")), 0);
  EXPECT_EQ(PackOleDateTime(1e300), 0);
  EXPECT_EQ(PackOleDateTime(60.0), int64_t{(1900 << 16) + (2 << 8) + 28} << 32);
}

}  // namespace

namespace {

TEST(CScanBlock, AGridWhoseByteCountWrapsIsAReadErrorNotAnAllocation) {
  // (2^30 + 23170) x (2^31 - 46339) points: times 8 it wraps 2^64 to
  // 537552 bytes, which this block holds.
  std::string payload(24, '\0');
  const uint32_t header[] = {24, (1u << 30) + 23170u, (1u << 31) - 46339u, 1};
  std::memcpy(payload.data(), header, sizeof header);
  const float pitch[] = {1.25f, 1.25f};
  std::memcpy(payload.data() + 16, pitch, sizeof pitch);
  payload.append(537552, '\0');
  TCScanData data;
  EXPECT_THROW(ParseCScanBlock(payload, data), platform::rtl::EReadError);
  EXPECT_TRUE(data.Weights.empty());
}

TEST_F(RidFile, LargestCircleModeAndCancelWithinAFile) {
  std::string entries;
  for (int i = 0; i < 50; ++i)
    entries += "," + Entry(kWeld1, "W" + std::to_string(i)) +
               R"(, {"type": 23, "block": [[50, "int", 1], [771, "single", 2.0], [772, "int", 2147483647]]},
                  {"type": 24, "cscan": {"cols": 1, "rows": 1, "samples": [[1, 1]]}}, {"type": 114})";
  const auto path = Make("many", "[" + Info() + entries + "]");
  TRidToInspection conv;
  const auto insp = conv.ConvertFile(path, false);
  ASSERT_TRUE(insp) << platform::rtl::StringToUtf8(conv.LastError());
  ASSERT_EQ(insp->SpotList()->SpotCount(), 50);
  const auto* m = insp->SpotList()->GetSpot(0)->Slots()[0]->ActiveMeasurement();
  EXPECT_EQ(m->Circle().Mode, signal_processing::gmNone);

  // Cancel asked for while the file is read, and while its spots are made.
  for (int after : {3, 210}) {
    int asked = 0;
    conv.Cancelled = [&] { return ++asked > after; };
    EXPECT_FALSE(conv.ConvertFile(path, false)) << after;
    EXPECT_EQ(conv.LastError(), u"Operation terminated");
    EXPECT_EQ(asked, after + 1);
  }
}

}  // namespace


// ".rid" files too large to make through the Python writer, written here
// record by record.
namespace {

std::string RidRecord(uint32_t AType, const std::string& APayload) {
  std::string r(8, '\0');
  const uint32_t head[] = {static_cast<uint32_t>(APayload.size()), AType};
  std::memcpy(r.data(), head, 8);
  r += APayload;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(&AType), 4);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(APayload.data()), static_cast<uInt>(APayload.size()));
  const uint32_t stored = static_cast<uint32_t>(crc);
  r.append(reinterpret_cast<const char*>(&stored), 4);
  return r;
}

// The magic and an information record naming the inspection.
std::string RidStart() {
  std::string block(16, '\0');
  const uint32_t header[] = {16, 1, 0, 1};  // one field, no strings, one GUID
  std::memcpy(block.data(), header, sizeof header);
  const uint8_t field[8] = {33, 0, 4, 0, 0, 0, 0, 0};  // 33 = the inspection id, GUID 0
  block.append(reinterpret_cast<const char*>(field), 8);
  block.append("\x11\x11\x11\x11\x22\x22\x33\x33\x44\x44\x55\x55\x55\x55\x55\x55", 16);
  return std::string("\xDF\xCF\xBF\xAF", 4) + RidRecord(241, block);
}

class RidBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("rid-bounds-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  platform::rtl::String Write(const std::string& name, const std::string& bytes) {
    const fs::path file = dir_ / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return platform::rtl::Utf8ToString(file.string());
  }
  fs::path dir_;
};

// A file larger than a unit writes is refused before it is read; so is
// anything that is no regular file (a pipe must not hang the import).
TEST_F(RidBounds, FilesBeyondTheCapOrNotRegularAreRefusedUnread) {
  // Sparse files: the start of a sound inspection, then one skipped record
  // that pads the file to the size wanted.
  const auto padded = [&](const std::string& name, uint64_t size) {
    std::string bytes = RidStart();
    const uint64_t payload = size - bytes.size() - 12;
    const uint32_t head[] = {static_cast<uint32_t>(payload), 999};
    bytes.append(reinterpret_cast<const char*>(head), 8);
    const platform::rtl::String path = Write(name, bytes);
    fs::resize_file(dir_ / name, size);
    return path;
  };
  TRidToInspection conv;
  EXPECT_TRUE(conv.ConvertFile(padded("at-cap.rid", MaxRidFileSize), false)) << platform::rtl::StringToUtf8(conv.LastError());
  EXPECT_FALSE(conv.ConvertFile(padded("beyond.rid", MaxRidFileSize + 1), false));
  EXPECT_NE(conv.LastError().find(u"67108865 bytes; a unit writes at most 67108864."), platform::rtl::String::npos)
      << platform::rtl::StringToUtf8(conv.LastError());

  fs::create_directories(dir_ / "folder.rid");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.rid").c_str(), 0600), 0);
  const std::pair<const char*, const char16_t*> refused[] = {{"folder.rid", u"It is a folder, not a file."},
                                                              {"pipe.rid", u"It is not a regular file."},
                                                              {"missing.rid", u"No such file or directory."}};
  for (const auto& [name, why] : refused) {
    const auto path = platform::rtl::Utf8ToString((dir_ / name).string());
    EXPECT_FALSE(conv.ConvertFile(path, false)) << name;
    EXPECT_EQ(conv.LastError(), u"Could not read inspection file \"" + path + u"\". " + why) << name;
  }
  // A device by the name of an inspection file is refused unread too.
  EXPECT_FALSE(conv.ConvertFile(u"/dev/zero", false));
  EXPECT_EQ(conv.LastError(), u"Could not read inspection file \"/dev/zero\". It is not a regular file.");
}

// Records larger than the reader's window (a big C-scan) and many small
// ones around them read the same from a file as from memory.
TEST_F(RidBounds, RecordsAcrossTheReadWindowReadAsFromMemory) {
  std::string bytes = RidStart();
  std::string entry(16, '\0');
  entry[0] = 16;
  std::string cscan(16, '\0');
  const uint32_t header[] = {16, 96, 96, 1};
  std::memcpy(cscan.data(), header, sizeof header);
  for (int i = 0; i < 96 * 96; ++i) {
    const float sample[2] = {static_cast<float>(i % 256) / 255.0f, 1.0f};
    cscan.append(reinterpret_cast<const char*>(sample), 8);
  }
  size_t lastScan = 0;
  for (int i = 0; i < 3000; ++i) {
    bytes += RidRecord(242, entry);
    if (i % 1000 == 7) lastScan = bytes.size(), bytes += RidRecord(24, cscan);
    bytes += RidRecord(999, std::string(static_cast<size_t>(i % 37), 'x')) + RidRecord(114, "");
  }
  TRidToInspection conv;
  const auto fromFile = conv.ConvertFile(Write("window.rid", bytes), false);
  const auto fromMemory = conv.ConvertBytes(bytes, u"window.rid", false);
  ASSERT_TRUE(fromFile && fromMemory);
  ASSERT_EQ(fromFile->SpotList()->SpotCount(), 3000);
  for (int i : {7, 1007, 2007}) {
    const auto& file = fromFile->SpotList()->GetSpot(i)->GetSlot(0)->ActiveMeasurement()->CScan().Values;
    const auto& memory = fromMemory->SpotList()->GetSpot(i)->GetSlot(0)->ActiveMeasurement()->CScan().Values;
    ASSERT_EQ(file.size(), 96u * 96u);
    ASSERT_EQ(memory.size(), file.size());
    for (size_t k = 0; k < file.size(); ++k) ASSERT_EQ(file[k].weight, memory[k].weight) << i << " " << k;
    EXPECT_EQ(file[255].weight, 255);
  }
  // A file cut inside a record is rejected, not read past its end.
  const std::string cut = bytes.substr(0, lastScan + 40000);
  EXPECT_FALSE(conv.ConvertFile(Write("cut.rid", cut), false));
  EXPECT_NE(conv.LastError().find(u"runs past the end"), platform::rtl::String::npos);
}

// Sanitizers shadow every byte and keep freed memory a while: there the
// process's memory says nothing about the code's.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRidMemoryIsMeasured = false;
#else
constexpr bool kRidMemoryIsMeasured = true;
#endif

int64_t RidStatusKb(const char* AKey) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(AKey, 0) == 0) return std::atoll(line.c_str() + std::strlen(AKey));
  return 0;
}

// Entries of 40 bytes each (an entry record with an empty block and its
// end): the conversion holds only the spots it makes (416 bytes of the
// inspection model each), never the whole file or a second copy of every
// entry, and a file of more entries than a unit writes is refused before its
// spots outgrow the file many times over. The peak is the kernel's
// high-water mark, reset before converting.
TEST_F(RidBounds, MemoryFollowsTheSpotsNotTheFile) {
  if (!kRidMemoryIsMeasured) GTEST_SKIP() << "memory is not measured under sanitizers";
  std::string empty(16, '\0');
  empty[0] = 16;
  const std::string entry = RidRecord(242, empty) + RidRecord(114, "");
  ASSERT_EQ(entry.size(), 40u);
  const auto fileOf = [&](const char* name, int count) {
    std::string bytes = RidStart();
    bytes.reserve(bytes.size() + size_t(count) * entry.size());
    for (int i = 0; i < count; ++i) bytes += entry;
    return std::make_pair(Write(name, bytes), static_cast<int64_t>(bytes.size()));
  };
  const auto peakOf = [&](const platform::rtl::String& path, TRidToInspection& conv,
                          std::unique_ptr<types::TInspection>& out) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const int64_t before = RidStatusKb("VmRSS:");
    out = conv.ConvertFile(path, false);
    return (RidStatusKb("VmHWM:") - before) * 1024;
  };
  {
    const auto [path, size] = fileOf("most.rid", MaxRidEntries);
    TRidToInspection conv;
    std::unique_ptr<types::TInspection> inspection;
    const int64_t grown = peakOf(path, conv, inspection);
    ASSERT_TRUE(inspection) << platform::rtl::StringToUtf8(conv.LastError());
    EXPECT_EQ(inspection->SpotList()->SpotCount(), MaxRidEntries);
    EXPECT_LE(grown, 12 * size + (32 << 20)) << grown / size << " times the file's size";
  }
  {
    // 640,000 bare entries (25.6 MB) once took a gigabyte: refused now, with
    // no more held than the entries allowed.
    const auto [path, size] = fileOf("many.rid", 640000);
    TRidToInspection conv;
    std::unique_ptr<types::TInspection> inspection;
    const int64_t grown = peakOf(path, conv, inspection);
    EXPECT_FALSE(inspection);
    EXPECT_NE(platform::rtl::StringToUtf8(conv.LastError()).find("more than 100000 measurement entries"),
              std::string::npos)
        << platform::rtl::StringToUtf8(conv.LastError());
    EXPECT_LE(grown, 2 * size + (32 << 20)) << grown / size << " times the file's size";
  }
}

}  // namespace
