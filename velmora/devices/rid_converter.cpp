/*
 * Turns the record chain of a ".rid" file into a types::TInspection. ConvertFile and ConvertBytes
 * check the size, wrap the input in a TRidBytes source and hand it to Convert, which reads the
 * records in file order, compares their CRC-32 and gathers the inspection's data and the entry
 * being read. When an entry ends, finishEntry counts it, folds in its time and, if spots are
 * wanted, passes it to AddSpotOfEntry. A rejection travels as EInvalidRidFile and leaves Convert
 * as a null result with its text in FLastError. Reasons, Cancelled and TrustedUntil are used
 * during the conversion, so they must be set before it starts.
 */
#include "velmora/devices/rid_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "libs/typs/date_time.h"
#include "libs/typs/eventlog.h"
#include "platform/rtl/rtl_files.h"
#include "platform/rtl/rtl_format.h"
#include "velmora/devices/param_block.h"

namespace devices {

using platform::rtl::EReadError;
using platform::rtl::GUID_NULL;

namespace {

// Values of the type word, the second word of a record head. A record is a length, a type, that
// many payload bytes and a check sum, and the bitwise complement of a type closes the chain.
enum : uint32_t {
  rtInfo = 241,
  rtInfoTime = 17,
  rtInfoEnd = 113,
  rtEntry = 242,
  rtEntryTime = 18,
  rtTemplate = 19,
  rtDecision = 20,
  rtLayer = 23,
  rtCScan1 = 24,
  rtCScan2 = 25,
  rtEntryEnd = 114,
};

// Stands in when the information block names no operator. An operator that is present but null
// becomes kUnknownUser instead, so the two cases stay distinguishable in the inspection.
const TGUID kDefaultOperator = platform::rtl::StringToGUID(u"{03EDF6E0-21DE-4279-9F71-5BDC6259F7F4}");
const TGUID kUnknownUser = platform::rtl::StringToGUID(u"{00000000-0000-0000-0000-000000000002}");

// Builds the value byte by byte, low byte first, so neither the alignment of p nor the host's byte
// order matters: 01 02 00 00 gives 513. The bytes go through uint8_t because a signed char of 0xFF
// would spread its sign over the upper bits.
uint32_t U32(const char* p) {
  const auto* b = reinterpret_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}

// The bits are copied, not converted: 00 00 80 3F becomes 1.0. memcpy avoids reading an integer
// through a float pointer, which the language leaves undefined.
float F32(const char* p) {
  const uint32_t bits = U32(p);
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// The low word comes first in the file, so the word at p + 4 supplies the upper 32 bits.
double F64(const char* p) {
  const uint64_t bits = U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32;
  double d;
  std::memcpy(&d, &bits, 8);
  return d;
}

// True for the complement of a listed type, for instance 0xFFFFFFEE for 17. The list also holds 21
// and 22, which Convert has no case for, so their complements end the chain as well.
bool IsEndMarker(uint32_t AType) {
  static const uint32_t kTypes[] = {17, 18, 19, 20, 21, 22, 23, 24, 25, 113, 114, 241, 242};
  for (uint32_t t : kTypes)
    if (AType == ~t) return true;
  return false;
}

// Reports a malformed block as false so that the caller can choose between rejecting the file and
// dropping the record. The block is cleared on failure, so no half-loaded parameters can be read
// from it afterwards.
bool LoadBlock(std::string_view APayload, TParamBlock& ABlock) {
  platform::rtl::TMemoryStream stream;
  stream.Data().assign(APayload);
  try {
    ABlock.LoadFromStream(stream);
    return true;
  } catch (const platform::rtl::Exception&) {
    ABlock.Clear();
    return false;
  }
}

// A value in millimetres as micrometres; -1 and -1000 (and anything that
// is not a number or does not fit) mean "not measured".
int32_t Milli(float AValue) {
  if (AValue == -1.0f || AValue == -1000.0f || !std::isfinite(AValue)) return RidNoValue;
  // Works in double and compares with the int32_t limits before the cast, because casting an
  // out-of-range value is undefined. 1.25 becomes 1250.
  const double r = std::nearbyint(static_cast<double>(AValue) * 1000.0);
  if (r < INT32_MIN || r > INT32_MAX) return RidNoValue;
  return static_cast<int32_t>(r);
}

// Maps 0..1 to 0..255 and clamps what lies outside; 0.5 gives 127.5, which rounds to the even 128
// in the default rounding mode. NaN needs its own test because it fails both comparisons and would
// reach the cast.
uint8_t SampleByte(float AValue) {
  if (std::isnan(AValue) || AValue < 0) return 0;
  if (AValue > 1) return 255;
  return static_cast<uint8_t>(std::nearbyint(AValue * 255.0f));
}

// Translates the RidNoValue marker into the model's undefined length; any other number, zero
// included, passes as a measured length.
typs::opt_length LengthOrUndefined(int32_t AMicrons) {
  return AMicrons == RidNoValue ? typs::opt_length::nan() : typs::opt_length{AMicrons};
}

// Days since 1899-12-30 to a civil date (proleptic Gregorian).
void CivilFromDays(int64_t ADays, int64_t& AYear, unsigned& AMonth, unsigned& ADay) {
  const int64_t z = ADays - 25569 + 719468;  // via 1970-01-01 to days since 0000-03-01
  // Eras are blocks of 400 years, 146097 days each. Subtracting 146096 from a negative z makes the
  // division round down, which keeps doe within 0..146096. Example: day 2 gives z 693901, era 4,
  // doe 109513, yoe 299, doy 306 and mp 10, which is 1900-01-01.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are counted from March, so the leap day falls at the end of the counted year and shifts
  // no other month. Five months from March span 153 days, hence the 153 and 5 here and in the next
  // line.
  const unsigned mp = (5 * doy + 2) / 153;
  ADay = doy - (153 * mp + 2) / 5 + 1;
  AMonth = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the counted year that began the March before, so they need one
  // year more.
  AYear = static_cast<int64_t>(yoe) + era * 400 + (AMonth <= 2 ? 1 : 0);
}

}  // namespace

int64_t PackOleDateTime(double ADays) {
  // 100-01-01 and 9999-12-31 in days since 1899-12-30.
  if (!std::isfinite(ADays) || ADays < -657434.0 || ADays >= 2958466.0) return 0;
  int64_t days = static_cast<int64_t>(std::trunc(ADays));
  // The fraction is a time of day that runs forward even for negative values: -1.25 is day -1 at
  // 06:00, or 1899-12-29 06:00. Hence the absolute value here, while the day keeps its sign.
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(ADays - std::trunc(ADays)) * 86400000.0));
  if (ms >= 86400000) days += ADays < 0 ? -1 : 1, ms -= 86400000;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  typs::TDateTimeFields f;
  f.Year = static_cast<uint16_t>(year);
  f.Month = static_cast<uint16_t>(month);
  f.Day = static_cast<uint16_t>(day);
  f.Hour = static_cast<uint16_t>(ms / 3600000);
  f.Minute = static_cast<uint16_t>(ms / 60000 % 60);
  f.Second = static_cast<uint16_t>(ms / 1000 % 60);
  f.Millisecond = static_cast<uint16_t>(ms % 1000);
  return typs::PackDateTime(f);
}

// The header words are stored in AData before they are checked, so after an exception AData may
// hold a header without matching samples and must not be used.
void ParseCScanBlock(std::string_view APayload, TCScanData& AData) {
  if (APayload.size() < 16) throw EReadError(u"Stream read error");
  TCScanHeader& h = AData.Header;
  h.Size = U32(APayload.data());
  h.NumColumns = static_cast<int32_t>(U32(APayload.data() + 4));
  h.NumRows = static_cast<int32_t>(U32(APayload.data() + 8));
  h.SampleFormat = U32(APayload.data() + 12);
  // The size word selects the layout: 24 bytes carry the two pitches, 16 bytes end before them and
  // take 1.25 for both. It is also the offset at which the samples start.
  if (h.Size == 24) {
    if (APayload.size() < 24) throw EReadError(u"Stream read error");
    h.PitchXf = F32(APayload.data() + 16);
    h.PitchYf = F32(APayload.data() + 20);
  } else if (h.Size == 16) {
    h.PitchXf = h.PitchYf = 1.25f;
  } else {
    throw EInvalidRidFile(u"Invalid stream data");
  }
  if (h.SampleFormat != 1) throw EInvalidRidFile(u"Unsupported sample format");
  if (h.NumColumns < 0 || h.NumRows < 0) throw EInvalidRidFile(u"Invalid stream data");
  // NaN fails both comparisons and so takes the default too.
  if (!(h.PitchXf >= 0.8f && h.PitchXf <= 2.0f)) h.PitchXf = h.PitchYf = 1.25f;
  // An X pitch out of range has already reset both values; here a bad Y pitch alone is replaced.
  // Pitches 1.0 and 0 become 1.0 and 1.25, while 3.0 and 1.0 become 1.25 and 1.25.
  if (!(std::isfinite(h.PitchYf) && h.PitchYf > 0)) h.PitchYf = 1.25f;
  // Both counts are known to be non-negative and below 2^31, so this product fits in 64 bits.
  // Moving it above the sign check would break that.
  const uint64_t points = static_cast<uint64_t>(h.NumColumns) * static_cast<uint64_t>(h.NumRows);
  // Columns x rows x 8 can pass 2^64: the count is compared with the whole
  // points that the bytes left can hold.
  if (points > (APayload.size() - h.Size) / 8) throw EReadError(u"Stream read error");
  // Allocation follows the bounds check, so a header's counts cannot demand more samples than the
  // payload holds. Bytes left over after the grid are ignored.
  AData.Weights.resize(points);
  AData.Amplitudes.resize(points);
  const char* p = APayload.data() + h.Size;
  // A point is two floats, eight bytes in all: the weight first, then the amplitude.
  for (uint64_t i = 0; i < points; ++i, p += 8) {
    AData.Weights[i] = SampleByte(F32(p));
    AData.Amplitudes[i] = SampleByte(F32(p + 4));
  }
}

// A caption added twice keeps the later id. The lookup compares the whole decision text, so the
// caption must match it exactly.
void TRidToInspection::AddReason(StringView ACaption, const TGUID& AId) { FReasonMap[String(ACaption)] = AId; }

// The bytes of a ".rid" file, taken front to back. Only a small window of
// the file is held at a time (or one record's payload, at most the file):
// the conversion's memory follows the inspection it builds, not the file.
class TRidBytes {
 public:
  virtual ~TRidBytes() = default;
  uint64_t Remaining() const { return FRemaining; }
  // The next ACount bytes (at most Remaining()), valid until the next call.
  virtual std::string_view Take(size_t ACount) = 0;
  // As with Take, ACount must not exceed Remaining(). The implementations do not test this;
  // Convert does before it calls them.
  virtual void Skip(uint64_t ACount) = 0;

 protected:
  // Bytes not yet handed out or skipped, including those a source has already buffered. Derived
  // classes set it at construction and lower it in both Take and Skip.
  uint64_t FRemaining = 0;
};

namespace {

// Hands out views straight into the caller's bytes without copying, so those bytes must outlive
// this object and the views.
class TRidMemoryBytes : public TRidBytes {
 public:
  explicit TRidMemoryBytes(std::string_view AData) : FData(AData) { FRemaining = AData.size(); }
  std::string_view Take(size_t ACount) override {
    const std::string_view taken = FData.substr(0, ACount);
    Skip(ACount);
    return taken;
  }
  void Skip(uint64_t ACount) override {
    FData.remove_prefix(static_cast<size_t>(ACount));
    FRemaining -= ACount;
  }

 private:
  std::string_view FData;
};

// Reads through a 64 KiB window in which FStart..FEnd marks the bytes fetched but not yet taken.
// The descriptor's position stands right behind those bytes, and Take, Skip and Fill must all keep
// it so, or the records that follow are read from the wrong place.
class TRidFileBytes : public TRidBytes {
 public:
  // AFd is open on a regular file of ASize bytes; it stays the caller's.
  TRidFileBytes(int AFd, uint64_t ASize, const String& ARejected) : FFd(AFd), FRejected(ARejected) {
    FRemaining = ASize;
    FWindow.resize(kWindow);
  }
  std::string_view Take(size_t ACount) override {
    if (ACount > FEnd - FStart) {
      if (ACount > kWindow) {
        // A record larger than the window (a C-scan): read on its own.
        FLarge.resize(ACount);
        // The start of the record may already be in the window, and the descriptor is past it, so
        // those bytes are copied first and just the rest is read.
        const size_t held = FEnd - FStart;
        std::memcpy(FLarge.data(), FWindow.data() + FStart, held);
        FStart = FEnd = 0;
        // Needed and largest amount are equal here: a byte read beyond the record would land in
        // FLarge and be lost to the next call.
        Fill(FLarge.data() + held, ACount - held, ACount - held);
        FRemaining -= ACount;
        return std::string_view(FLarge.data(), ACount);
      }
      // Moves the unread bytes to the front to make room; the ranges can overlap, hence memmove.
      // This is what invalidates an earlier view.
      std::memmove(FWindow.data(), FWindow.data() + FStart, FEnd - FStart);
      FEnd -= FStart;
      FStart = 0;
      // Asks for the missing bytes but accepts a full window. With 5 bytes held and 8 wanted, it
      // needs 3 and takes up to 65531, which spares later calls a read.
      FEnd += Fill(FWindow.data() + FEnd, ACount - FEnd, kWindow - FEnd);
    }
    const std::string_view taken(FWindow.data() + FStart, ACount);
    FStart += ACount;
    FRemaining -= ACount;
    return taken;
  }
  void Skip(uint64_t ACount) override {
    const uint64_t held = FEnd - FStart;
    if (ACount <= held) {
      FStart += static_cast<size_t>(ACount);
    } else {
      FStart = FEnd = 0;
      // The held bytes count towards the skip, so the seek covers the remainder: with 1000 held,
      // skipping 5000 seeks 4000. Seeking past the end of a regular file succeeds, so a file that
      // has shrunk shows up at the next read.
      if (::lseek(FFd, static_cast<off_t>(ACount - held), SEEK_CUR) < 0) throw EInvalidRidFile(FRejected);
    }
    FRemaining -= ACount;
  }

 private:
  static constexpr size_t kWindow = 64 << 10;
  // Reads at least ANeed and at most AMost bytes into ATo; the file that
  // ends sooner has changed since its size was taken.
  size_t Fill(char* ATo, size_t ANeed, size_t AMost) {
    // Limits the read to what is still unfetched of the size taken at opening, so bytes appended
    // meanwhile are left alone.
    AMost = static_cast<size_t>(std::min<uint64_t>(AMost, FRemaining - (FEnd - FStart)));
    size_t got = 0;
    // Stops as soon as the need is met instead of filling the buffer. An interrupted read is
    // repeated; end of file or another error before that point rejects the file.
    while (got < ANeed) {
      const ssize_t n = ::read(FFd, ATo + got, AMost - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw EInvalidRidFile(FRejected);
      got += static_cast<size_t>(n);
    }
    return got;
  }

  int FFd;
  String FRejected;
  std::string FWindow, FLarge;
  size_t FStart = 0, FEnd = 0;
};

// Adds one finished entry to AList as a spot with up to two slots. The objects made with new are
// tied to their parent through the constructor and are not deleted here. ASequence counts from 1.
void AddSpotOfEntry(types::TSpotList* AList, const TMeasurementEntry& e, int32_t ASequence,
                    const std::map<String, TGUID>& AReasons) {
  const signal_processing::TMeasurementType weld{};  // weld, imagel, steel
  // Decision holds the file's code plus one. Codes 0 and 3 therefore mean fail, 1 and 4 pass, and
  // 2, 5 or no valid code unknown.
  const types::TSpotDecision decision = (e.Decision == 1 || e.Decision == 4)   ? types::sdWeldFail
                                        : (e.Decision == 2 || e.Decision == 5) ? types::sdWeldPass
                                                                               : types::sdUnknown;
  // A text without a registered reason still reaches the spot as text, with a null reason id.
  const auto reason = AReasons.find(e.DecisionText);
  auto* spot = new types::TSpot(AList, e.WeldDescription, weld, e.WeldId, ASequence, GUID_NULL, u"",
                                typs::opt_length::nan(), typs::opt_length::nan(), typs::opt_length::nan(),
                                types::UndefinedLimit, types::UndefinedLimit, types::UndefinedLimit,
                                types::UndefinedLimit, types::UndefinedLimit, types::UndefinedLimit,
                                types::UndefinedLimit, reason == AReasons.end() ? GUID_NULL : reason->second, 0,
                                decision, e.DecisionText, u"", u"");
  const int64_t stamp = PackOleDateTime(e.TimeStamp);
  auto addLayer = [&](uint16_t ASlot, const TCScanData& cs, int32_t AFront, int32_t AIndent, int32_t AStack) {
    // The slot is created before the scan is looked at, so that a layer without columns leaves an
    // empty slot and the numbering keeps its place.
    auto* slot = new types::TSpotSlot(spot, ASlot);
    if (!cs.HasColumns()) return;
    signal_processing::TCircleData circle;
    circle.Clear();
    signal_processing::TCircle c;
    c.X = typs::opt_length{cs.CircleX};
    c.Y = typs::opt_length{cs.CircleY};
    c.Diameter = typs::opt_length{cs.CircleDiam};
    // Modes other than 1 and 2 leave the circle data as Clear() set it, and the coordinates in c
    // are then dropped.
    if (cs.CircleMode == 1) {
      circle.Mode = signal_processing::gmAuto;
      circle.CPAuto = c;
    } else if (cs.CircleMode == 2) {
      circle.Mode = signal_processing::gmManual;
      circle.CPManual = c;
    }
    signal_processing::TCScan scan;
    scan.Columns = cs.Header.NumColumns;
    scan.Rows = cs.Header.NumRows;
    scan.PitchX = cs.Header.PitchXf / 1000.0f;
    scan.PitchY = cs.Header.PitchYf / 1000.0f;
    scan.Values.resize(cs.Weights.size());
    // Pairs the two arrays by index; ParseCScanBlock gives both the same size.
    for (size_t k = 0; k < cs.Weights.size(); ++k) scan.Values[k] = {cs.Weights[k], cs.Amplitudes[k]};
    signal_processing::TSetup setup;
    setup.Clear();
    signal_processing::TBeadData bead;
    bead.Clear();
    // The stack thickness is treated more strictly than the other two lengths: 0 and RidNoValue
    // both become undefined, whereas a front plate or indentation of 0 stays a measured zero.
    auto* m = new types::TMeasurement(slot, u"", stamp, signal_processing::TMScan(), "", setup, bead, circle,
                                      signal_processing::TMScan(), scan, LengthOrUndefined(AFront),
                                      AStack >= 1 ? typs::opt_length{AStack} : typs::opt_length::nan(),
                                      LengthOrUndefined(AIndent), u"v3", 0);
    slot->SetActiveMeasurement(m);
  };
  // Slots are numbered from 0 without gaps: a second layer alone still
  // needs the (empty) first slot before it.
  if (e.cs1.HasColumns() || e.cs2.HasColumns()) addLayer(0, e.cs1, e.FrontPlate1, e.Indentation1, e.StackThickness1);
  if (e.cs2.HasColumns()) addLayer(1, e.cs2, e.FrontPlate2, e.Indentation2, e.StackThickness2);
}

String TooLarge(const String& ARejected, uint64_t ASize) {
  return ARejected + u" " +
         platform::rtl::Format(u"The file holds %d bytes; a unit writes at most %d.",
                               {static_cast<int64_t>(ASize), static_cast<int64_t>(MaxRidFileSize)});
}

}  // namespace

// The flag can select two of the three ways of reading; TRidRead::Modifications needs the other
// overload.
std::unique_ptr<types::TInspection> TRidToInspection::ConvertFile(StringView APath, bool AIgnoreSpots) {
  return ConvertFile(APath, AIgnoreSpots ? TRidRead::Information : TRidRead::Everything);
}

std::unique_ptr<types::TInspection> TRidToInspection::ConvertFile(StringView APath, TRidRead ARead) {
  FLastError.clear();
  const String rejected = platform::rtl::Format(u"Could not read inspection file \"%s\".", {String(APath)});
  // O_NONBLOCK: a pipe put in the file's place must not hang the open.
  const int fd = ::open(platform::rtl::SysPath(APath).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The checks use the open descriptor rather than the path, so the file examined is the one that
  // is read even if the path is replaced in between.
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Said, so that a pipe or a device chosen by its name is told from a file.
    const String why = fd < 0                  ? platform::rtl::Utf8ToString(std::strerror(errno)) + u"."
                       : S_ISDIR(st.st_mode)   ? String(u"It is a folder, not a file.")
                                               : String(u"It is not a regular file.");
    if (fd >= 0) ::close(fd);
    FLastError = rejected + u" " + why;
    return nullptr;
  }
  // Closes the descriptor on the returns below and when an EReadError passes through.
  // TRidFileBytes does not close it.
  struct TClose {
    int Fd;
    ~TClose() { ::close(Fd); }
  } closer{fd};
  ::fcntl(fd, F_SETFL, 0);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > MaxRidFileSize) {
    FLastError = TooLarge(rejected, size);
    return nullptr;
  }
  TRidFileBytes bytes(fd, size, rejected);
  return Convert(bytes, rejected, ARead);
}

// APath serves the error messages alone and is not opened. The data is viewed, not copied, so it
// must stay valid during the call.
std::unique_ptr<types::TInspection> TRidToInspection::ConvertBytes(std::string_view AData, StringView APath,
                                                                  bool AIgnoreSpots) {
  FLastError.clear();
  const String rejected = platform::rtl::Format(u"Could not read inspection file \"%s\".", {String(APath)});
  if (AData.size() > MaxRidFileSize) {
    FLastError = TooLarge(rejected, AData.size());
    return nullptr;
  }
  TRidMemoryBytes bytes(AData);
  return Convert(bytes, rejected, AIgnoreSpots ? TRidRead::Information : TRidRead::Everything);
}

std::unique_ptr<types::TInspection> TRidToInspection::Convert(TRidBytes& ABytes, const String& ARejected,
                                                              TRidRead ARead) {
  const String& rejected = ARejected;
  const bool spots = ARead == TRidRead::Everything, entryTimes = ARead != TRidRead::Information;
  TInspectionInformation info;
  // Each entry becomes its spot once it ends (or the next one starts): only
  // the entry being read is held besides the spots made so far.
  std::unique_ptr<types::TSpotList> list = spots ? std::make_unique<types::TSpotList>() : nullptr;
  // Empty between entries. Records of an entry are let through just while it is set, which is why
  // the cases below may dereference it without a test.
  std::optional<TMeasurementEntry> current;
  int32_t entries = 0;
  int64_t latestEntry = 0, trustedEntry = 0;
  const auto trusted = [&](int64_t ATime) { return TrustedUntil == 0 || ATime <= TrustedUntil; };
  // Reset before reading, so a conversion rejected in the loop reports 0 and not the time of an
  // earlier file.
  FTrustedModified = 0;
  // Runs when the next entry starts, at an entry's end record and once after the loop; with no
  // open entry it does nothing, so these calls cannot count an entry twice.
  const auto finishEntry = [&] {
    if (!current) return;
    if (Cancelled && Cancelled()) throw EInvalidRidFile(u"Operation terminated");
    // Tested before counting: 100000 entries are accepted and the next one rejects the file.
    if (entries >= MaxRidEntries)
      throw EInvalidRidFile(rejected + u" " +
                            platform::rtl::Format(u"It holds more than %d measurement entries, more than a unit "
                                                  u"writes for one inspection.",
                                                  {static_cast<int64_t>(MaxRidEntries)}));
    ++entries;
    const int64_t time = PackOleDateTime(current->TimeStamp);
    latestEntry = std::max(latestEntry, time);
    if (trusted(time)) trustedEntry = std::max(trustedEntry, time);
    if (list) AddSpotOfEntry(list.get(), *current, entries, FReasonMap);
    current.reset();
  };
  try {
    if (ABytes.Remaining() < 4 || U32(ABytes.Take(4).data()) != RidMagic) throw EInvalidRidFile(rejected);
    // Offset of the current record's head in the file, kept for the error message.
    uint64_t pos = 4;
    for (;;) {
      // Running out of bytes for another head is a normal end, so a chain without an end marker is
      // accepted.
      if (ABytes.Remaining() < 8) break;
      const std::string_view head = ABytes.Take(8);
      const uint32_t length = U32(head.data());
      const uint32_t type = U32(head.data() + 4);
      // Must come before the length check: the length word of an end marker is not looked at and
      // need not fit the file.
      if (IsEndMarker(type)) break;
      if (Cancelled && Cancelled()) throw EInvalidRidFile(u"Operation terminated");
      // Every record, even one that is skipped, must fit with its check sum.
      if (uint64_t{length} + 4 > ABytes.Remaining())
        throw EInvalidRidFile(rejected + u" " +
                              platform::rtl::Format(u"The record at offset %d runs past the end of the file.",
                                                    {static_cast<int64_t>(pos)}));
      // Head, payload and check sum: a payload of 8 bytes advances the offset by 20. Widening the
      // length first keeps the sum from wrapping at 32 bits, as in the check above.
      pos += 8 + uint64_t{length} + 4;
      const bool entryRecord = type == rtEntryTime || type == rtTemplate || type == rtDecision || type == rtLayer ||
                               type == rtCScan1 || type == rtCScan2 || type == rtEntryEnd;
      const bool wanted = type == rtInfo || type == rtInfoTime || type == rtInfoEnd ||
                          (type == rtEntry && entryTimes) ||
                          // Reading the entries' times, the records that would
                          // reject the file are checked too: a copy told the
                          // latest can be converted.
                          (current && (spots ? entryRecord
                                             : type == rtEntryTime || type == rtEntryEnd || type == rtTemplate ||
                                                   type == rtDecision));
      if (!wanted) {
        // Skipped unread: the payload and its check sum.
        ABytes.Skip(uint64_t{length} + 4);
        continue;
      }
      const std::string_view record = ABytes.Take(size_t{length} + 4);
      const std::string_view payload = record.substr(0, length);
      const uint32_t stored = U32(record.data() + length);
      // The type's bytes from the value: taking the record may have moved the window.
      const Bytef typeBytes[4] = {static_cast<Bytef>(type), static_cast<Bytef>(type >> 8),
                                  static_cast<Bytef>(type >> 16), static_cast<Bytef>(type >> 24)};
      // The check sum covers the type as four little-endian bytes and then the payload; the length
      // is not part of it. The second call continues from the first result.
      uint32_t crc = static_cast<uint32_t>(crc32(0, typeBytes, 4));
      crc = static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(length)));
      // Kept as a flag because the response differs by record: some types reject the file, while a
      // damaged layer or C-scan is dropped and a damaged entry time is replaced.
      const bool crcOk = crc == stored;
      TParamBlock block;
      switch (type) {
        case rtInfo: {
          // A block that fails to load comes back cleared, so the inspection id reads as null.
          // Unless a later information record supplies one, the check after the loop rejects the
          // file.
          LoadBlock(payload, block);
          TInspectionInformation& i = info;
          i.InspectionId = block.ReadGUIDParam(33, GUID_NULL);
          const int32_t mode = block.ReadIntegerParam(34, 0);
          i.InspectionMode = static_cast<uint8_t>(mode == 3 ? 1 : mode);
          i.OperatorId = block.ReadGUIDParam(32, kDefaultOperator);
          i.UnitNumber = block.ReadStringParam(35, u"");
          i.CustomName = block.ReadStringParam(36, u"");
          i.PartId = block.ReadGUIDParam(37, GUID_NULL);
          i.PartDescription = block.ReadStringParam(38, u"");
          i.InspOrderId = block.ReadGUIDParam(87, GUID_NULL);
          i.InspOrderDescription = block.ReadStringParam(88, u"");
          i.PercentageComplete = block.ReadIntegerParam(89, -1);
          break;
        }
        case rtInfoTime:
          // The length is tested before F64 reads eight bytes from the payload.
          if (length != 8 || !crcOk) throw EInvalidRidFile(rejected);
          info.TimeStamp = F64(payload.data());
          break;
        case rtInfoEnd:
          // Leaves the switch and the loop at once; a break would end just the switch and go on to
          // the entries.
          if (ARead == TRidRead::Information) goto done;
          break;
        case rtEntry: {
          if (!crcOk || !LoadBlock(payload, block)) throw EInvalidRidFile(rejected);
          // The previous entry may lack an end record, so it is finished before emplace()
          // overwrites it.
          finishEntry();
          current.emplace();
          // A new id on each reading, so it cannot be used to match entries between two
          // conversions of the same file.
          current->MeasurementId = platform::rtl::CreateGUID();
          current->WeldId = block.ReadGUIDParam(48, GUID_NULL);
          current->WeldDescription = block.ReadStringParam(49, u"");
          break;
        }
        case rtEntryTime:
          // A damaged time does not reject the file. The entry gets 0.0, the same value as an
          // entry with no time record, and still counts.
          current->TimeStamp = (length == 8 && crcOk) ? F64(payload.data()) : 0.0;
          break;
        case rtTemplate: {
          if (!crcOk || !LoadBlock(payload, block)) throw EInvalidRidFile(rejected);
          TMeasurementEntry& e = *current;
          e.HasTemplate = true;
          e.SetupSize = block.ReadSingleParam(64, 0);
          e.MinSize = block.ReadSingleParam(65, 0);
          e.p1 = block.ReadSingleParam(66, 0);
          e.p2 = block.ReadSingleParam(67, 0);
          e.p3 = block.ReadSingleParam(68, 0);
          e.Safety = block.ReadIntegerParam(69, 0);
          e.Stack3T = block.ReadIntegerParam(70, 0);
          e.Chisel = block.ReadIntegerParam(71, 0);
          e.RobotId = block.ReadGUIDParam(72, GUID_NULL);
          e.RobotDesc = block.ReadStringParam(73, u"");
          e.Schedule = block.ReadIntegerParam(74, 0);
          e.MinIndent = block.ReadSingleParam(76, 0);
          e.MaxIndent = block.ReadSingleParam(77, 0);
          break;
        }
        case rtDecision: {
          if (!crcOk || !LoadBlock(payload, block)) throw EInvalidRidFile(rejected);
          const int32_t code = block.ReadIntegerParam(84, -1);
          // Shifted by one so that 0 can mean no decision: code 0 is stored as 1 and code 5 as 6,
          // while a missing code (-1) or one above 5 becomes 0.
          current->Decision = code >= 0 && code <= 5 ? code + 1 : 0;
          current->DecisionText = block.ReadStringParam(85, u"");
          current->DecisionTimeStamp = block.ReadSingleParam(86, 0);
          break;
        }
        case rtLayer: {
          // A damaged block or a layer number other than 1 and 2 costs this record alone; the
          // entry goes on with the values it had.
          if (!crcOk || !LoadBlock(payload, block)) break;
          const int32_t layer = block.ReadIntegerParam(50, 0);
          if (layer != 1 && layer != 2) break;
          TMeasurementEntry& e = *current;
          TCScanData& cs = layer == 1 ? e.cs1 : e.cs2;
          cs.CircleX = Milli(block.ReadSingleParam(769, 0));
          cs.CircleY = Milli(block.ReadSingleParam(770, 0));
          const float diameter = block.ReadSingleParam(771, 0);
          const double d = std::isfinite(diameter) ? std::nearbyint(static_cast<double>(diameter) * 1000.0) : 0.0;
          // Clamps before the cast: negative or non-finite diameters become 0 and huge ones
          // INT32_MAX. 5.2 becomes 5200.
          cs.CircleDiam = d <= 0 ? 0 : d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
          // Stored plus one, so index 0 becomes mode 1 (automatic) and 1 becomes mode 2 (manual),
          // as AddSpotOfEntry expects. Mode 0 is left for a layer whose diameter is 0.
          const int32_t modeIndex = block.ReadIntegerParam(772, 0);
          // Only indexes 0 and 1 name a mode; the largest index must not wrap to one.
          cs.CircleMode = cs.CircleDiam == 0 ? 0 : modeIndex == INT32_MAX ? INT32_MAX : modeIndex + 1;
          (layer == 1 ? e.Indentation1 : e.Indentation2) = Milli(block.ReadSingleParam(774, -1000));
          (layer == 1 ? e.FrontPlate1 : e.FrontPlate2) = Milli(block.ReadSingleParam(775, 0));
          (layer == 1 ? e.StackThickness1 : e.StackThickness2) = Milli(block.ReadSingleParam(778, 0));
          break;
        }
        case rtCScan1:
        case rtCScan2:
          // A wrong check sum loses this scan alone, but a block with a good check sum and a
          // malformed body throws and ends the conversion.
          if (crcOk) ParseCScanBlock(payload, type == rtCScan1 ? current->cs1 : current->cs2);
          break;
        case rtEntryEnd:
          current->Enabled = current->cs1.HasColumns() || current->cs2.HasColumns();
          // Records after the end of an entry belong to no entry until the
          // next one starts.
          finishEntry();
          break;
        default:
          break;
      }
    }
  done:
    // Counts a last entry that had no end record. It stays inside the try because finishEntry can
    // throw on cancellation or on the entry limit.
    finishEntry();
    if (info.InspectionId == GUID_NULL) throw EInvalidRidFile(rejected);
  } catch (const EInvalidRidFile& e) {
    FLastError = e.Message();
    return nullptr;
  }

  // The inspection.
  const int64_t created = PackOleDateTime(info.TimeStamp);
  // An entry without a usable time contributes nothing later than the creation time, so the
  // modification time is never before the creation time.
  const int64_t modified = std::max(created, latestEntry);
  // The same maximum, but over times that pass the TrustedUntil test; a creation time beyond it
  // counts as 0.
  FTrustedModified = std::max(trusted(created) ? created : 0, trustedEntry);
  // The offset in force when the inspection was made: the server places its
  // times by it, and today's may belong to the other season.
  int32_t bias = 0;
  typs::TDateTimeFields createdFields;
  // Tries the offset at the creation time first, then the current one, and settles for 0 with a
  // warning when both fail. An invalid creation time goes straight to the second step.
  const bool placed = typs::UnpackDateTime(created, createdFields) && typs::GetLocalTimeBiasAt(createdFields, bias);
  if (!placed && !typs::GetLocalTimeBias(bias)) {
    bias = 0;
    typs::WriteLogEntry(typs::llWarn, u"RID-CONVERTER", u"Could not get local time bias.  Using 0 minutes.", u"");
  }
  const signal_processing::TMeasurementType weld{};  // weld, imagel, steel
  const TInspectionInformation& i = info;
  // In mode 2 the inspection is named by the unit number and carries the part and order; in other
  // modes it takes the custom name and those fields stay null or empty.
  const bool partMode = i.InspectionMode == 2;
  auto inspection = std::make_unique<types::TInspection>(
      i.InspectionId, partMode ? i.UnitNumber : i.CustomName, u"v3 inspection", weld, created, modified, entries,
      bias, u"", GUID_NULL, u"", i.OperatorId == GUID_NULL ? kUnknownUser : i.OperatorId, u"Unknown",
      partMode ? i.PartId : GUID_NULL, partMode ? i.PartDescription : String(),
      partMode ? i.InspOrderId : GUID_NULL, partMode ? i.InspOrderDescription : String(), GUID_NULL, 0, u"");
  // Ownership of the spots moves to the inspection. Without a list the inspection still carries
  // the entry count, which is 0 when just the information was read.
  if (list) inspection->AttachSpotList(std::move(list));
  return inspection;
}

}  // namespace devices
