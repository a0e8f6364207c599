// Inspections built in code for the serializer and upload tests.
#pragma once

#include <memory>

#include "shared/types/inspection_model.h"

namespace transfer::testing {

using platform::rtl::TGUID;

// The text needs its braces, as the callers here write them.
inline TGUID Guid(const char16_t* text) { return platform::rtl::StringToGUID(text); }

// A processed M-scan of one entry with `samples` samples on a 1 x 1 grid.
inline types::TMScan SmallMScan(int samples) {
  types::TMScan scan;
  scan.Geometry.Rows = 1;
  scan.Geometry.Cols = 1;
  scan.Geometry.PitchX = typs::distance_type(0.001f);
  scan.Geometry.PitchY = typs::distance_type(0.001f);
  scan.RxDelay = typs::time_type(1e-6f);
  scan.SamplingInterval = typs::time_type(1e-8f);
  scan.GainUsedDB = 20;
  scan.ProbeCentralFrequencyHz = 15e6f;
  signal_processing::TMScanEntry entry;
  // Sample k is 0.25 times k, so three samples are 0, 0.25 and 0.5, values a float holds exactly
  // and a test can compare without tolerance.
  for (int k = 0; k < samples; ++k) entry.Samples.push_back(0.25f * static_cast<float>(k));
  scan.Scans.push_back(entry);
  return scan;
}

inline types::TCScan SmallCScan(int cols) {
  types::TCScan c;
  c.Rows = 2;
  c.Columns = cols;
  c.PitchX = 0.00125f;
  c.PitchY = 0.00125f;
  // The cell count has to stay Rows times Columns; two columns give four cells, each {7, 200}.
  c.Values.resize(static_cast<size_t>(2 * cols), {7, 200});
  return c;
}

// An inspection of `spots` weld spots; each spot has one slot with an active
// measurement (processed M-scan of 3 samples, a 2 x 2 C-scan) and a second
// empty slot.
inline std::unique_ptr<types::TInspection> MakeInspection(int spots, bool part) {
  const auto type = signal_processing::MeasurementTypeFromString(u"qelt-steel");
  // Both forms share uid, caption, times and device, so tests can compare them. The times pack the
  // date in the high half (07E7, 05, 0F is 2023-05-15) and the milliseconds of the day in the low
  // half: 3723000 is 01:02:03.
  auto insp = part ? std::make_unique<types::TInspection>(
                         Guid(u"{11111111-2222-3333-4444-555555555555}"), u"Line 4 <door>", u"notes & more", type,
                         0x07E7050F00000000LL + 3723000, 0x07E7050F00000000LL + 3724500, 3, -60, u"CET",
                         Guid(u"{AAAAAAAA-0000-0000-0000-000000000001}"), u"SN-1",
                         Guid(u"{BBBBBBBB-0000-0000-0000-000000000002}"), u"Ann",
                         Guid(u"{CCCCCCCC-0000-0000-0000-000000000003}"), u"Door",
                         Guid(u"{EEEEEEEE-0000-0000-0000-000000000005}"), u"Route",
                         Guid(u"{DDDDDDDD-0000-0000-0000-000000000004}"), 7, u"R1")
                   : std::make_unique<types::TInspection>(
                         Guid(u"{11111111-2222-3333-4444-555555555555}"), u"Line 4 <door>", u"notes & more", type,
                         0x07E7050F00000000LL + 3723000, 0x07E7050F00000000LL + 3724500, 3, -60, u"CET",
                         Guid(u"{AAAAAAAA-0000-0000-0000-000000000001}"), u"SN-1");
  auto list = std::make_unique<types::TSpotList>();
  for (int s = 0; s < spots; ++s) {
    // The constructor enters the spot in the list it is given, which is how GetSpot finds it later
    // without an add call here. Names run S1, S2 and so on.
    auto* spot = new types::TSpot(list.get(), u"S" + platform::rtl::IntToStr(s + 1), type, 0, types::sdWeldPass, u"ok");
    auto* slot = new types::TSpotSlot(spot, 0);
    new types::TSpotSlot(spot, 1);
    types::TCircleData circle;
    circle.Mode = signal_processing::gmAuto;
    circle.CPAuto.X.nullable_microns = 100;
    circle.CPAuto.Y.nullable_microns = -200;
    circle.CPAuto.Diameter.nullable_microns = 5000;
    types::TSetup setup;
    setup.FrontThickness.nullable_microns = 1000;
    typs::opt_length thick;
    thick.nullable_microns = 1200;
    // The same three-sample scan goes in twice, so raw and processed data cannot be told apart by
    // their samples, only by the kind byte of the encoded stream.
    auto* m = new types::TMeasurement(slot, u"P-9", 0x07E7050F00000000LL + 3723000, SmallMScan(3), "a=1", setup, {},
                                      circle, SmallMScan(3), SmallCScan(2), thick, typs::opt_length{},
                                      typs::opt_length{}, u"2.1", 0x10000);
    slot->SetActiveMeasurement(m);
  }
  // Moving the pointer leaves the list at the same address, so the list pointer given to each spot
  // above still holds.
  insp->AttachSpotList(std::move(list));
  return insp;
}

}  // namespace transfer::testing
